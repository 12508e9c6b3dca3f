// make demo's script as a new user meets it: on a terminal it runs LINEMEND
// on copies of the samples and ends with LINEMEND's own status; without a
// terminal it says that it needs one and sets nothing up.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "shipping/shell_command.h"
#include "support/pty_screen.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using namespace std::chrono_literals;

const std::string kScript = std::string(LINEMEND_SOURCE_DIR) + "/scripts/demo.sh";

int entriesOf(const std::string& folder) {
  int count = 0;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* item = ::readdir(dir)) {
      if (std::string(item->d_name) != "." && std::string(item->d_name) != "..") ++count;
    }
    ::closedir(dir);
  }
  return count;
}

// The LINEMEND the demo started on the terminal whose session leader is
// `session`; -1 while there is none.
pid_t linemendIn(pid_t session) {
  std::error_code failed;
  const auto binary = std::filesystem::canonical(LINEMEND_BINARY, failed);
  DIR* processes = ::opendir("/proc");
  if (!processes) return -1;
  pid_t found = -1;
  while (const dirent* item = ::readdir(processes)) {
    if (item->d_name[0] < '1' || item->d_name[0] > '9') continue;
    const std::string process = std::string("/proc/") + item->d_name;
    if (std::filesystem::read_symlink(process + "/exe", failed) != binary || failed) continue;
    // The session is field 6, after the parenthesised name.
    std::ifstream stat(process + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) continue;
    std::istringstream fields(line.substr(nameEnd + 2));
    std::string state;
    long parent = 0;
    long group = 0;
    long sessionId = 0;
    if (fields >> state >> parent >> group >> sessionId && sessionId == session) {
      found = static_cast<pid_t>(std::stol(item->d_name));
      break;
    }
  }
  ::closedir(processes);
  return found;
}

// Until that LINEMEND sleeps waiting for a key, as its failure stop does
// once the keys typed during its pause are thrown away.
bool waitForLinemendKeyWait(testing::PtyRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t program = linemendIn(run.pid);
    if (program > 0 && testing::waitsForInput(program, program, 0)) return true;
    testing::pumpOutput(run, 1ms);
  }
  return false;
}

struct RedirectedCase {
  const char* name;
  const char* redirection;
};

void PrintTo(const RedirectedCase& c, std::ostream* out) {
  *out << c.name;
}

class DemoWithoutTerminal : public ::testing::TestWithParam<RedirectedCase> {};

TEST_P(DemoWithoutTerminal, SaysItNeedsOneAndMakesNothing) {
  testing::TempDirectory parent;
  const testing::CommandResult run = testing::runCommand(
      "sh " + testing::shellQuoted(kScript) + " " + testing::shellQuoted(LINEMEND_BINARY) + " " +
      testing::shellQuoted(parent.path) + " " + GetParam().redirection);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("demo: LINEMEND needs a terminal"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Error 62"), std::string::npos) << run.output;
  EXPECT_EQ(entriesOf(parent.path), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoWithoutTerminal,
    ::testing::Values(RedirectedCase{"InputFromDevNull", "</dev/null"},
                      RedirectedCase{"OutputAlsoElsewhere", "2>&1 </dev/null >/dev/null"}),
    [](const ::testing::TestParamInfo<RedirectedCase>& p) { return p.param.name; });

// Typed keys from the terminal but the screen going elsewhere: no demo either.
TEST(DemoOnTerminal, WithItsOutputInAFileSaysItNeedsATerminal) {
  testing::TempDirectory parent;
  testing::TempDirectory scratch;
  testing::PtyOptions options;
  options.standardOutputFile = scratch.file("shown");
  testing::PtyRun run =
      testing::startProgramOnPty({"/bin/sh", kScript, LINEMEND_BINARY, parent.path}, options);
  testing::PtyRunGuard guard{run};
  EXPECT_EQ(testing::waitForExit(run, 30s), 1) << run.transcript;
  EXPECT_NE(run.transcript.find("demo: LINEMEND needs a terminal"), std::string::npos)
      << run.transcript;
  EXPECT_EQ(entriesOf(parent.path), 0);
}

struct TerminalCase {
  const char* name;
  const char* typed;  // at the request screen
  bool failureStop;   // a key ends its wait
  int status;
};

void PrintTo(const TerminalCase& c, std::ostream* out) {
  *out << c.name;
}

class DemoOnTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(DemoOnTerminal, EndsWithTheStatusLinemendEndedWith) {
  const TerminalCase& c = GetParam();
  testing::TempDirectory parent;
  testing::PtyRun run =
      testing::startProgramOnPty({"/bin/sh", kScript, LINEMEND_BINARY, parent.path});
  testing::PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "Press Enter to start LINEMEND.")) << run.transcript;
  EXPECT_EQ(entriesOf(parent.path), 1) << "one scratch folder";
  testing::typeKeys(run, "\r");
  ASSERT_TRUE(testing::waitForTypingCursor(run, 30s)) << run.transcript;
  testing::typeKeys(run, c.typed);
  if (c.failureStop) {
    ASSERT_TRUE(testing::waitForText(run, "Hit any key to return to system"));
    ASSERT_TRUE(waitForLinemendKeyWait(run));
    testing::typeKeys(run, "x");
  }
  EXPECT_EQ(testing::waitForExit(run, 30s), c.status) << run.transcript;
  EXPECT_NE(run.transcript.find("LINEMEND ended with exit status " + std::to_string(c.status)),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoOnTerminal,
    ::testing::Values(TerminalCase{"EnterAloneEndsWithZero", "\r", false, 0},
                      TerminalCase{"FailureStopEndsWith255", "q:x\r", true, 255}),
    [](const ::testing::TestParamInfo<TerminalCase>& p) { return p.param.name; });

}  // namespace
}  // namespace linemend
