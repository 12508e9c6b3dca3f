// The list of tests as ctest prints it, one line per test in make test:
// short names, no dumps of parameter bytes.
#include <gtest/gtest.h>

#include <string>

#include "shipping/shell_command.h"

namespace linemend {
namespace {

TEST(TestList, EveryNameIsShortAndCarriesNoValueDump) {
  const testing::CommandResult list =
      testing::runCommand("cd " + testing::shellQuoted(LINEMEND_BUILD_DIR) + " && ctest -N");
  ASSERT_EQ(list.status, 0) << list.output;
  int tests = 0;
  std::size_t from = 0;
  while (from < list.output.size()) {
    std::size_t end = list.output.find('\n', from);
    if (end == std::string::npos) end = list.output.size();
    const std::string line = list.output.substr(from, end - from);
    from = end + 1;
    if (line.find("Test #") == std::string::npos) continue;
    ++tests;
    // A run pads every name to the longest one and adds some 45 columns, so
    // this keeps each line of a run within 160.
    EXPECT_LE(line.size(), 120u) << line.substr(0, 150);
    EXPECT_EQ(line.find("GetParam()"), std::string::npos) << line.substr(0, 150);
  }
  EXPECT_GT(tests, 100);
}

}  // namespace
}  // namespace linemend
