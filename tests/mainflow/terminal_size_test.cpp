// A terminal smaller than the screen, on the real binary in a real
// pseudo-terminal: at start the one short line that fits the very terminal
// it names; at an end while it is small, a fresh line for what comes next.
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/pty_screen.h"
#include "support/temp_directory.h"

extern char** environ;

namespace linemend {
namespace {

using testing::PtyOptions;
using testing::PtyRun;
using testing::PtyRunGuard;
using testing::ScreenShot;
using testing::TempDirectory;

PtyOptions optionsIn(const std::string& directory, int rows, int columns) {
  PtyOptions options;
  options.workingDirectory = directory;
  options.rows = rows;
  options.columns = columns;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "COMSPEC=", 8) != 0 && std::strncmp(*entry, "TERM=", 5) != 0) {
      options.environment.emplace_back(*entry);
    }
  }
  options.environment.push_back("TERM=xterm-256color");
  return options;
}

std::string noticeFor(int rows, int columns) {
  return "linemend: needs 80 x 25, now " + std::to_string(columns) + " x " + std::to_string(rows);
}

struct SizeCase {
  const char* name;
  int rows;
  int columns;
  const char* message;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.name;
}

class TooSmallAtStart : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TooSmallAtStart, GetsOneLineThatFitsItAndStatus255) {
  const SizeCase& c = GetParam();
  TempDirectory dir;
  testing::writeFile(dir.file("story.txt"), "a story.\r\n");
  PtyRun run =
      testing::startProgramOnPty({LINEMEND_BINARY}, optionsIn(dir.path, c.rows, c.columns));
  PtyRunGuard guard{run};
  EXPECT_EQ(testing::waitForExit(run), 255);
  EXPECT_EQ(run.transcript, std::string(c.message) + "\r\n");
  EXPECT_LE(std::strlen(c.message), static_cast<std::size_t>(c.columns));
  const ScreenShot shot = testing::takeScreenShot(run);
  EXPECT_EQ(testing::trimmedRowText(shot, 1), c.message);
  EXPECT_EQ(testing::trimmedRowText(shot, 2), "") << "the message wrapped";
  EXPECT_EQ(shot.cursorRow, 2);
  EXPECT_EQ(shot.cursorColumn, 1);
  EXPECT_EQ(testing::readFile(dir.file("story.txt")), "a story.\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TooSmallAtStart,
    ::testing::Values(SizeCase{"Small", 20, 60, "linemend: needs 80 x 25, now 60 x 20"},
                      SizeCase{"OneColumnShort", 25, 79, "linemend: needs 80 x 25, now 79 x 25"},
                      SizeCase{"OneRowShort", 24, 80, "linemend: needs 80 x 25, now 80 x 24"},
                      SizeCase{"FortyWide", 10, 40, "linemend: needs 80 x 25, now 40 x 10"},
                      SizeCase{"NarrowerStill", 10, 30, "needs 80 x 25, now 30 x 10"}),
    [](const ::testing::TestParamInfo<SizeCase>& p) { return p.param.name; });

// The terminal shrinks while the pass is held at the deletion; the run then
// ends with the notice in place of its last screen, and the shell's prompt
// comes on the next line, not after the notice.
TEST(TooSmallAtTheEnd, LeavesTheCursorOnAFreshLine) {
  TempDirectory dir;
  testing::writeFile(dir.file("story.txt"), "the last words of the story.");
  PtyRun run = testing::startProgramOnPty({LINEMEND_BINARY}, optionsIn(dir.path, 25, 80));
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "story.txt");
  ASSERT_TRUE(testing::waitForText(run, "END? story.txt"));
  std::vector<long> deletions{SYS_unlinkat, SYS_renameat, SYS_renameat2, SYS_linkat};
#ifdef SYS_unlink
  deletions.push_back(SYS_unlink);
#endif
#ifdef SYS_rename
  deletions.push_back(SYS_rename);
#endif
  ASSERT_TRUE(testing::holdAtSystemCall(run, "\r", deletions)) << "never came to the replacement";
  testing::resizeTerminal(run, 20, 60);
  testing::releaseHeldChild(run);
  ASSERT_EQ(testing::waitForExit(run), 0);
  EXPECT_EQ(testing::readFile(dir.file("story.txt")), "the last words of the story. ");

  const ScreenShot ended = testing::takeScreenShot(run);
  EXPECT_EQ(testing::trimmedRowText(ended, 1), noticeFor(20, 60));
  EXPECT_EQ(ended.cursorRow, 2);
  EXPECT_EQ(ended.cursorColumn, 1);
  EXPECT_TRUE(ended.cursorVisible);
  testing::showOnTerminal(run, "$ ");
  const ScreenShot prompt = testing::takeScreenShot(run);
  EXPECT_EQ(testing::trimmedRowText(prompt, 1), noticeFor(20, 60));
  EXPECT_EQ(testing::rowText(prompt, 2).substr(0, 2), "$ ");
}

}  // namespace
}  // namespace linemend
