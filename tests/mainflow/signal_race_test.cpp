// Signals that come together while the pass runs, and a run at a small
// stack limit, on the real binary in a real pseudo-terminal: the
// terminal's settings afterwards are exactly those it had before the run.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

#include "support/cleaned_text.h"
#include "support/program_launch.h"
#include "support/pty_screen.h"
#include "support/sanitizers.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using namespace std::chrono_literals;
using testing::cleanedText;
using testing::fileExists;
using testing::kSanitized;
using testing::PtyOptions;
using testing::PtyRun;
using testing::PtyRunGuard;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

std::string longText() {
  // Its echo on the terminal lasts well past the moment the signals come.
  std::string text;
  while (text.size() < (16u << 20)) {
    text += "a line of text.  with  blanks\tand a tab\r\n\r\nand one more line!\r\n";
  }
  return text;
}

// The binary through a shell that first notes the terminal's settings as
// they are before the run, and sets the stack limit when asked to.
PtyRun startNoting(const std::string& directory, const std::string& settingsFile,
                   int stackKiB = 0) {
  PtyOptions options;
  options.workingDirectory = directory;
  std::string script = "stty -g > '" + settingsFile + "' && ";
  if (stackKiB > 0) script += "ulimit -s " + std::to_string(stackKiB) + " && ";
  script += "exec \"$0\"";
  return testing::startProgramOnPty({"/bin/sh", "-c", script, LINEMEND_BINARY}, options);
}

// The settings of the terminal as `stty -g` gives them now.
std::string settingsNow(PtyRun& run) {
  const char* slave = ::ptsname(run.master);
  if (slave == nullptr) return "(no terminal)";
  const std::string command = std::string("stty -g < '") + slave + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(stty failed)";
  std::string settings;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) settings += chunk;
  ::pclose(pipe);
  return settings;
}

// Until the program has read from the chosen file: the pass is under way,
// past the moment the work file is made and taken.
bool waitForPassUnderWay(PtyRun& run, const std::string& chosen) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && !run.exited) {
    if (testing::passUnderWay(run.pid, chosen)) return true;
    testing::pumpOutput(run, 1ms);
  }
  return false;
}

// Until the program is stopped (SIGSTOP taken); false once it ended.
bool waitForStopped(PtyRun& run) {
  const std::string statPath = "/proc/" + std::to_string(run.pid) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline && !run.exited) {
    const std::string stat = testing::bytesOr(statPath, "");
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd != std::string::npos && stat.compare(nameEnd, 3, ") T") == 0) return true;
    testing::pumpOutput(run, 1ms);
  }
  return false;
}

// A shell's "kill %1" on a stopped job sends SIGTERM and SIGCONT at once.
// The job is stopped in the middle of its pass first, so that the pass is
// still under way when they come, however fast it runs.
struct RaceCase {
  const char* name;
  int first;
  int second;
  int round;  // rounds run side by side
};

void PrintTo(const RaceCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr int kRunsPerRound = 10;

class EndedAndContinuedTogether : public ::testing::TestWithParam<RaceCase> {};

TEST_P(EndedAndContinuedTogether, TheTerminalIsGivenBackExactly) {
  const RaceCase& c = GetParam();
  TempDirectory dir;
  TempDirectory scratch;
  const std::string original = longText();
  for (int attempt = 0; attempt < kRunsPerRound; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt + 1));
    writeFile(dir.file("story.txt"), original);
    const std::string before = scratch.file("before");
    PtyRun run = startNoting(dir.path, before);
    PtyRunGuard guard{run};
    ASSERT_TRUE(testing::waitForTypingCursor(run));
    testing::typeKeys(run, "story.txt\r");
    ASSERT_TRUE(waitForPassUnderWay(run, dir.file("story.txt"))) << "the pass never started";
    testing::signalChild(run, SIGSTOP);
    ASSERT_TRUE(waitForStopped(run)) << "the pass ended before it was stopped";
    testing::signalChild(run, c.first);
    testing::signalChild(run, c.second);
    ASSERT_EQ(testing::waitForExit(run, 30s), 128 + SIGTERM);
    EXPECT_EQ(settingsNow(run), readFile(before));
    EXPECT_TRUE(testing::takeScreenShot(run).cursorVisible);
    EXPECT_EQ(readFile(dir.file("story.txt")), original);
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(DuringThePass, EndedAndContinuedTogether,
                         ::testing::Values(RaceCase{"termThenCont1", SIGTERM, SIGCONT, 1},
                                           RaceCase{"termThenCont2", SIGTERM, SIGCONT, 2},
                                           RaceCase{"termThenCont3", SIGTERM, SIGCONT, 3},
                                           RaceCase{"termThenCont4", SIGTERM, SIGCONT, 4},
                                           RaceCase{"contThenTerm1", SIGCONT, SIGTERM, 1},
                                           RaceCase{"contThenTerm2", SIGCONT, SIGTERM, 2},
                                           RaceCase{"contThenTerm3", SIGCONT, SIGTERM, 3},
                                           RaceCase{"contThenTerm4", SIGCONT, SIGTERM, 4}),
                         [](const ::testing::TestParamInfo<RaceCase>& param) {
                           return std::string(param.param.name);
                         });

// The display's drawing and the pass's writer thread (whose stack the same
// limit sizes) fit in 32 KiB of stack.
TEST(SmallStack, AWholeRunOnATerminalCompletesAt32KiB) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs more stack than that";
  TempDirectory dir;
  TempDirectory scratch;
  std::string original;
  while (original.size() < 200 * 512) original += "words  and\tmore words.  the end\r\n\r\n";
  writeFile(dir.file("story.txt"), original);
  const std::string before = scratch.file("before");
  PtyRun run = startNoting(dir.path, before, 32);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "story.txt\r");
  EXPECT_EQ(testing::waitForExit(run, 60s), 0);
  EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  EXPECT_EQ(settingsNow(run), readFile(before));
}

// A failure stop before the deletion has removed its work file by the time
// it waits for its key, so a hang-up then leaves the folder as it was.
TEST(FailureStopWaiting, ASignalLeavesTheFolderAsItWas) {
  TempDirectory dir;
  const std::string original = "a story. and more\r\n";
  writeFile(dir.file("story.txt"), original, 0444);
  PtyOptions options;
  options.workingDirectory = dir.path;
  PtyRun run = testing::startProgramOnPty({LINEMEND_BINARY}, options);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "story.txt\r");
  ASSERT_TRUE(testing::waitForText(run, "Hit any key to return to system"));
  testing::signalChild(run, SIGHUP);
  EXPECT_EQ(testing::waitForExit(run, 30s), 128 + SIGHUP);
  EXPECT_EQ(readFile(dir.file("story.txt")), original);
  EXPECT_FALSE(testing::fileExists(dir.file("XYZXYZ")));
}

}  // namespace
}  // namespace linemend
