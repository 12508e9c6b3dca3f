// The script behind make test: every run goes ahead, and the last line
// counts them all. Runs here are targets of a small makefile of the test's
// own that print what ctest and test-windows print.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "shipping/shell_command.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

const std::string kScript = std::string(LINEMEND_SOURCE_DIR) + "/scripts/test-runs.sh";

// Each target prints its line and exits with its status.
constexpr char kMakefile[] =
    "clean-run:\n\t@echo '100% tests passed, 0 tests failed out of 5'\n"
    "failing-run:\n\t@echo '90% tests passed, 1 tests failed out of 10'; exit 8\n"
    "windows-run:\n\t@echo 'windows: 7 passed, 2 failed'; exit 1\n"
    "broken-run:\n\t@echo 'undefined reference'; exit 1\n"
    "no-tests-run:\n\t@echo 'No tests were found!!!'\n";

struct RunsCase {
  const char* name;
  std::vector<const char*> runs;
  const char* lastLine;
  int status;
};

void PrintTo(const RunsCase& c, std::ostream* out) {
  *out << c.name;
}

class TestRuns : public ::testing::TestWithParam<RunsCase> {};

TEST_P(TestRuns, EndWithOneLineThatCountsThemAll) {
  const RunsCase& c = GetParam();
  testing::TempDirectory folder;
  testing::writeFile(folder.file("runs.mk"), kMakefile);
  std::string command = "cd " + testing::shellQuoted(folder.path) + " && sh " +
                        testing::shellQuoted(kScript) + " 'make -f runs.mk'";
  for (const char* run : c.runs) command += std::string(" ") + run;
  const testing::CommandResult result = testing::runCommand(command);
  EXPECT_EQ(result.status, c.status) << result.output;
  const std::string last = "\n" + std::string(c.lastLine) + "\n";
  ASSERT_GE(result.output.size(), last.size()) << result.output;
  EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last) << result.output;
  // Every run had its turn, also after one failed.
  for (const char* run : c.runs) {
    EXPECT_NE(result.output.find(std::string("  ") + run + ":"), std::string::npos) << run;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, TestRuns,
    ::testing::Values(
        RunsCase{"OneCleanRun", {"clean-run"}, "5 passed, 0 failed", 0},
        RunsCase{"FailedTestsAreCounted", {"failing-run", "clean-run"}, "14 passed, 1 failed", 1},
        RunsCase{"TheWindowsFormCounts", {"clean-run", "windows-run"}, "12 passed, 2 failed", 1},
        RunsCase{"ARunThatDidNotBuildIsOneFailure",
                 {"broken-run", "clean-run"},
                 "5 passed, 1 failed",
                 1},
        RunsCase{"ARunWithoutTestsCountsNothing",
                 {"no-tests-run", "clean-run"},
                 "5 passed, 0 failed",
                 0}),
    [](const ::testing::TestParamInfo<RunsCase>& p) { return p.param.name; });

}  // namespace
}  // namespace linemend
