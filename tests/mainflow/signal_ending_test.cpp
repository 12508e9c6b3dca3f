// What a signal leaves, on the real binary with redirected input and output:
// a run ended before the chosen file is deleted takes away its own partial
// work file and nothing else; from the deletion on the work file stays; a
// signal ignored at start stays ignored; interrupted calls are retried; and
// a small stack limit is no reason to stop.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "support/cleaned_text.h"
#include "support/program_launch.h"
#include "support/sanitizers.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Every read held a while, so the pass is still under way when the test acts.
const std::vector<std::string> kSlowReads = {
    "strace", "-o", "/dev/null", "-e", "trace=read", "-e", "inject=read:delay_exit=20000"};

// A signal that ends the run, sent by the test during the pass or by the
// tracer at a chosen call.
enum class Left { nothing, othersFile, cleanedText };
enum class Chosen { original, cleaned };

struct EndingCase {
  const char* name;
  int signalNumber;
  const char* inject;                 // nullptr: sent by the test once the pass is under way
  bool replaceWorkFile;               // another file put under the work file's name first
  Left workFileLeft;                  // what XYZXYZ holds afterwards
  Chosen chosen;                      // what the chosen name holds afterwards
  const char* interpreter = nullptr;  // COMSPEC's script body; nullptr: the built-in one
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.name;
}

class EndedBySignal : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndedBySignal, LeavesTheOriginalOrTheOnlyCopy) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  const EndingCase& c = GetParam();
  TempDirectory dir;
  const std::string original = storyText(60 * 512);
  writeFile(dir.file("story.txt"), original);
  writeFile(dir.file("notes.txt"), "left alone\r\n");
  Launch launch = launchIn(dir.path, "story.txt\n");
  TempDirectory tools;
  if (c.interpreter) useInterpreterScript(launch, tools.path, c.interpreter);
  if (c.inject) {
    launch.before = {"strace", "-o", "/dev/null", "-e", c.inject};
  } else {
    launch.before = kSlowReads;
  }
  ProgramProcess run = start(launch);
  if (!c.inject) {
    ASSERT_TRUE(waitForFile(dir.file("XYZXYZ"), run)) << "the pass never started";
    const pid_t program = tracedProgram(run.pid);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(waitForPassUnderWay(run, program, dir.file("story.txt")));
    if (c.replaceWorkFile) {
      ASSERT_EQ(::rename(dir.file("XYZXYZ").c_str(), dir.file("moved").c_str()), 0);
      writeFile(dir.file("XYZXYZ"), "someone else's\r\n");
    }
    ASSERT_EQ(::kill(program, c.signalNumber), 0);
  }

  const Finished ended = finish(run);
  EXPECT_EQ(ended.status, 128 + c.signalNumber) << ended.shown;
  EXPECT_EQ(bytesOr(dir.file("story.txt"), "(missing)"),
            c.chosen == Chosen::original ? original : cleanedText(original));
  switch (c.workFileLeft) {
    case Left::nothing:
      EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
      break;
    case Left::othersFile:
      EXPECT_EQ(readFile(dir.file("XYZXYZ")), "someone else's\r\n");
      EXPECT_TRUE(fileExists(dir.file("moved")));
      break;
    case Left::cleanedText:
      EXPECT_EQ(readFile(dir.file("XYZXYZ")), cleanedText(original));
      break;
  }
  EXPECT_EQ(readFile(dir.file("notes.txt")), "left alone\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    WorkFile, EndedBySignal,
    ::testing::Values(
        EndingCase{"termDuringThePass", SIGTERM, nullptr, false, Left::nothing, Chosen::original},
        EndingCase{"hangUpDuringThePass", SIGHUP, nullptr, false, Left::nothing, Chosen::original},
        EndingCase{"termAfterTheWorkFileWasReplaced", SIGTERM, nullptr, true, Left::othersFile,
                   Chosen::original},
        EndingCase{"hangUpAfterTheWorkFileWasReplaced", SIGHUP, nullptr, true, Left::othersFile,
                   Chosen::original},
        // The work file's flush to the disk, the last step before the deletion.
        EndingCase{"termAtTheFlushBeforeTheDeletion", SIGTERM, "inject=fsync:signal=TERM:when=1",
                   false, Left::nothing, Chosen::original},
        // The built-in interpreter's rename replaces the original in one
        // step: ended as it is asked for, the run leaves the original.
        EndingCase{"termAtTheReplacement", SIGTERM,
                   "inject=rename,renameat,renameat2:error=EINTR:signal=TERM", false, Left::nothing,
                   Chosen::original},
        EndingCase{"hangUpAtTheReplacement", SIGHUP,
                   "inject=rename,renameat,renameat2:error=EINTR:signal=HUP", false, Left::nothing,
                   Chosen::original},
        // From COMSPEC's deletion until its program is done the end waits.
        EndingCase{"termAtTheInterpretersDeletion", SIGTERM, "inject=unlinkat:signal=TERM:when=1",
                   false, Left::nothing, Chosen::cleaned, "mv XYZXYZ story.txt"},
        EndingCase{"hangUpAtTheInterpretersDeletion", SIGHUP, "inject=unlinkat:signal=HUP:when=1",
                   false, Left::nothing, Chosen::cleaned, "mv XYZXYZ story.txt"},
        // The program renamed nothing: the run puts the text back, then ends.
        EndingCase{"termWhileTheInterpreterFails", SIGTERM, "inject=unlinkat:signal=TERM:when=1",
                   false, Left::nothing, Chosen::cleaned, "exit 3"}),
    [](const ::testing::TestParamInfo<EndingCase>& param) {
      return std::string(param.param.name);
    });

// A signal ignored when the run starts (nohup, or a shell's trap '') stays
// ignored: the run goes on to its normal end.
struct IgnoredCase {
  const char* name;
  int signalNumber;
  bool throughNohup;  // else ignored by the parent before the start
};

void PrintTo(const IgnoredCase& c, std::ostream* out) {
  *out << c.name;
}

class IgnoredAtStart : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredAtStart, TheRunCompletes) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  const IgnoredCase& c = GetParam();
  TempDirectory dir;
  const std::string original = storyText(60 * 512);
  writeFile(dir.file("story.txt"), original);
  Launch launch = launchIn(dir.path, "story.txt\n");
  launch.before = kSlowReads;
  if (c.throughNohup) {
    launch.before.emplace_back("nohup");
  } else {
    launch.ignored = {c.signalNumber};
  }
  ProgramProcess run = start(launch);
  ASSERT_TRUE(waitForFile(dir.file("XYZXYZ"), run)) << "the pass never started";
  const pid_t program = tracedProgram(run.pid);
  ASSERT_GT(program, 0);
  ASSERT_TRUE(waitForPassUnderWay(run, program, dir.file("story.txt")));
  ASSERT_EQ(::kill(program, c.signalNumber), 0);

  const Finished ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.shown;
  EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStart,
                         ::testing::Values(IgnoredCase{"hangUpUnderNohup", SIGHUP, true},
                                           IgnoredCase{"hangUpIgnored", SIGHUP, false},
                                           IgnoredCase{"termIgnored", SIGTERM, false},
                                           IgnoredCase{"stopIgnored", SIGTSTP, false}),
                         [](const ::testing::TestParamInfo<IgnoredCase>& param) {
                           return std::string(param.param.name);
                         });

// The interpreter gets the break signals at their defaults, unless they were
// ignored when the run started.
bool ignoredIn(const std::string& status, int signalNumber) {
  const std::size_t at = status.find("SigIgn:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
  return ((mask >> (signalNumber - 1)) & 1) != 0;
}

TEST(IgnoredAtStart, BreakSignalsStayIgnoredForTheInterpreter) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "ignored at start" : "at their defaults at start");
    TempDirectory dir;
    TempDirectory tools;
    writeFile(dir.file("story.txt"), "a story.\r\n");
    Launch launch = launchIn(dir.path, "story.txt\n");
    launch.comspec = tools.file("interpreter");
    writeFile(
        launch.comspec,
        "#!/bin/sh\ncat /proc/$$/status > '" + tools.file("status") + "'\nmv XYZXYZ story.txt\n",
        0755);
    if (ignored) launch.ignored = {SIGINT, SIGQUIT};
    ProgramProcess run = start(launch);
    const Finished ended = finish(run);
    EXPECT_EQ(ended.status, 0) << ended.shown;
    EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText("a story.\r\n"));
    ASSERT_TRUE(fileExists(tools.file("status")));
    const std::string status = readFile(tools.file("status"));
    EXPECT_EQ(ignoredIn(status, SIGINT), ignored);
    EXPECT_EQ(ignoredIn(status, SIGQUIT), ignored);
  }
}

// An interrupted flush or cut is tried again, not a refusal.
TEST(InterruptedCalls, AreRetried) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  for (const char* inject :
       {"inject=fsync:error=EINTR:when=1", "inject=fsync:error=EINTR:when=1..3",
        "inject=ftruncate:error=EINTR:when=1"}) {
    SCOPED_TRACE(inject);
    TempDirectory dir;
    const std::string original = storyText(20 * 512);
    writeFile(dir.file("story.txt"), original);
    Launch launch = launchIn(dir.path, "story.txt\n");
    // The work file is cut on the pass's writer thread.
    launch.before = {"strace", "-f", "-o", "/dev/null", "-e", inject};
    ProgramProcess run = start(launch);
    const Finished ended = finish(run);
    EXPECT_EQ(ended.status, 0) << ended.shown;
    EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  }
}

// The large buffers are not on the stack: a whole run fits in 32 KiB of it,
// the pass's writer thread's stack (sized by the same limit) included.
TEST(SmallStack, AWholeRunCompletesAt32KiB) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs more stack than that";
  TempDirectory dir;
  const std::string original = storyText(300 * 512);
  writeFile(dir.file("story.txt"), original);
  Launch launch = launchIn(dir.path, "story.txt\n");
  launch.stack = 32 * 1024;
  ProgramProcess run = start(launch);
  const Finished ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.shown;
  EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  EXPECT_NE(ended.shown.find(testing::redirectedEcho(cleanedText(original))), std::string::npos);
}

}  // namespace
}  // namespace linemend
