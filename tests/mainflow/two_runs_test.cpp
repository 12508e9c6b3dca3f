// Runs that are not alone in their folder. Each run holds its work file for
// its whole life, so another run never takes it for a left-over; and the
// original goes only while XYZXYZ still leads to the very file this run
// wrote. After every run each file holds its original bytes or its
// complete cleaned text, and the exit status says which.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "records/fault.h"
#include "support/cleaned_text.h"
#include "support/program_launch.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// A's reads held long enough to be caught in the pass.
std::vector<std::string> slowReads() {
  return {"strace", "-o", "/dev/null", "-e", "trace=read", "-e", "inject=read:delay_exit=20000"};
}

bool shownError(const Finished& run, int error) {
  return run.shown.find(errorOccurred(error) + " in module LINEMEND") != std::string::npos;
}

struct HeldCase {
  const char* name;
  const char* second;  // the file the second run asks for
};

void PrintTo(const HeldCase& c, std::ostream* out) {
  *out << c.name;
}

class HeldWorkFile : public ::testing::TestWithParam<HeldCase> {};

// The second run finds the first one's XYZXYZ, still empty or not, while
// the first is stopped in its pass: it leaves it alone and stops before
// its screen is cleared.
TEST_P(HeldWorkFile, IsLeftAloneByASecondRun) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  const HeldCase& c = GetParam();
  TempDirectory dir;
  // Dropped bytes first: the work file stays empty for a while.
  const std::string first = std::string(20 * 512, '\0') + storyText(60 * 512);
  const std::string second = storyText(3000);
  writeFile(dir.file("a.txt"), first);
  writeFile(dir.file("b.txt"), second);
  writeFile(dir.file("notes.txt"), "left alone\r\n");
  Launch launchA = launchIn(dir.path, "a.txt\n");
  launchA.before = slowReads();
  ProgramProcess a = start(launchA);
  ASSERT_TRUE(waitForHeldFile(dir.file("XYZXYZ"), a));
  signalProgram(a, SIGSTOP);
  const auto others = snapshot(dir.path, "a.txt");
  const std::string heldBytes = readFile(dir.file("XYZXYZ"));

  const Finished b = runProgram(launchIn(dir.path, std::string(c.second) + "\n"));

  EXPECT_EQ(b.status, 255);
  EXPECT_NE(b.shown.find("Error 70 occurred in module LINEMEND at address 0003:011C"),
            std::string::npos)
      << b.shown;
  EXPECT_EQ(b.shown.find(cleanedText(second).substr(0, 40)), std::string::npos)
      << "stopped before the pass";
  EXPECT_EQ(readFile(dir.file("XYZXYZ")), heldBytes) << "nothing written";
  EXPECT_EQ(snapshot(dir.path, "a.txt"), others) << "nothing else changed";
  signalProgram(a, SIGCONT);
  const Finished runA = finish(a);
  EXPECT_EQ(runA.status, 0) << runA.shown;
  EXPECT_EQ(readFile(dir.file("a.txt")), cleanedText(first));
  EXPECT_EQ(readFile(dir.file("b.txt")), second);
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
}

INSTANTIATE_TEST_SUITE_P(TwoRuns, HeldWorkFile,
                         ::testing::Values(HeldCase{"anotherFileOfTheFolder", "b.txt"},
                                           HeldCase{"theSameFile", "a.txt"}),
                         [](const ::testing::TestParamInfo<HeldCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

// Two runs started together, the first held at one of its steps: whatever
// the order they meet in, nothing is lost and every status tells the truth.
struct RaceCase {
  const char* name;
  const char* hold;  // the tracer's filter and injection for the first run
  bool sameFile;
};

void PrintTo(const RaceCase& c, std::ostream* out) {
  *out << c.name;
}

class StartedTogether : public ::testing::TestWithParam<RaceCase> {};

TEST_P(StartedTogether, LoseNothing) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  const RaceCase& c = GetParam();
  // Dropped bytes first: the first run's work file stays empty a while.
  const std::string originalA = std::string(120 * 512, '\x01') + storyText(30 * 512);
  const std::string originalB = storyText(7 * 512 + 100);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDirectory dir;
    writeFile(dir.file("a.txt"), originalA);
    writeFile(dir.file("b.txt"), originalB);
    Launch launchA = launchIn(dir.path, "a.txt\n");
    launchA.before = {"strace", "-o",  "/dev/null", "-e", "inject=read:delay_exit=20000",
                      "-e",     c.hold};
    const std::string secondName = c.sameFile ? "a.txt" : "b.txt";
    ProgramProcess a = start(launchA);
    // Every other round the second run waits until the first one is past
    // the start-up screen and at its files.
    if (round % 2 == 1) waitForFile(dir.file("XYZXYZ"), a);
    ProgramProcess b = start(launchIn(dir.path, secondName + "\n"));
    const Finished runA = finish(a);
    const Finished runB = finish(b);

    const std::string cleanedA = cleanedText(originalA);
    const std::string cleanedB = cleanedText(originalB);
    const std::string nowA = bytesOr(dir.file("a.txt"), "(missing)");
    const std::string nowB = bytesOr(dir.file("b.txt"), "(missing)");
    const std::string work = bytesOr(dir.file("XYZXYZ"), "(missing)");
    for (const Finished* run : {&runA, &runB}) {
      EXPECT_TRUE(run->status == 0 || run->status == 255) << run->shown;
      if (run->status == 255) {
        EXPECT_TRUE(shownError(*run, 70) || shownError(*run, 53) || shownError(*run, 75))
            << run->shown;
      }
    }
    if (c.sameFile) {
      // One clean of the text, or a second one over the first's result.
      const bool anyDone = runA.status == 0 || runB.status == 0;
      EXPECT_EQ(nowA == originalA, !anyDone) << runA.shown << runB.shown;
      EXPECT_TRUE(nowA == originalA || nowA == cleanedA || nowA == cleanedText(cleanedA));
    } else {
      EXPECT_EQ(nowA, runA.status == 0 ? cleanedA : originalA) << runA.shown;
      EXPECT_EQ(nowB, runB.status == 0 ? cleanedB : originalB) << runB.shown;
    }
    EXPECT_EQ(nowB == originalB || nowB == cleanedB, true);
    // A work file left behind holds a complete cleaned text of a run that
    // said it failed.
    if (work != "(missing)") {
      const bool failed = runA.status == 255 || runB.status == 255;
      EXPECT_TRUE(failed);
      EXPECT_TRUE(work == cleanedA || work == cleanedB) << work.size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    TwoRuns, StartedTogether,
    ::testing::Values(
        RaceCase{"heldAfterMakingTheWorkFile", "inject=fchmod:delay_enter=400000:when=1", false},
        RaceCase{"heldBeforeTheLock", "inject=flock:delay_enter=400000", false},
        RaceCase{"heldAtTheDeletion", "inject=unlinkat:delay_enter=400000", false},
        RaceCase{"heldAtTheRename", "inject=renameat2:delay_enter=400000", false},
        RaceCase{"sameFileHeldAfterMakingTheWorkFile", "inject=fchmod:delay_enter=400000:when=1",
                 true},
        RaceCase{"sameFileHeldBeforeTheLock", "inject=flock:delay_enter=400000", true},
        RaceCase{"sameFileHeldAtTheDeletion", "inject=unlinkat:delay_enter=400000", true},
        RaceCase{"sameFileHeldAtTheRename", "inject=renameat2:delay_enter=400000", true}),
    [](const ::testing::TestParamInfo<RaceCase>& testCase) {
      return std::string(testCase.param.name);
    });

// Between the pass and the deletion another process takes XYZXYZ away,
// puts another file there, gives it a second name or changes what it holds:
// the original stays, and whatever the run finds is not its own stays too.
struct ReplacedCase {
  const char* name;
  const char* change;            // a shell command run in the folder
  const char* workAfter;         // what XYZXYZ holds then; nullptr: missing; "" the cleaned text
  const char* address;           // of the refusal
  const char* keptAs = nullptr;  // another name that holds the cleaned text afterwards
};

void PrintTo(const ReplacedCase& c, std::ostream* out) {
  *out << c.name;
}

class WorkFileReplaced : public ::testing::TestWithParam<ReplacedCase> {};

TEST_P(WorkFileReplaced, KeepsTheOriginal) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  const ReplacedCase& c = GetParam();
  TempDirectory dir;
  const std::string original = storyText(20 * 512 + 77);
  const std::string cleaned = cleanedText(original);
  writeFile(dir.file("story.txt"), original);
  Launch launch = launchIn(dir.path, "story.txt\n");
  // Held once the work file is written out, until the change is made.
  launch.before = {"strace",
                   "-o",
                   "/dev/null",
                   "-P",
                   dir.file("XYZXYZ"),
                   "-e",
                   "trace=fsync",
                   "-e",
                   "inject=fsync:delay_exit=5000000:when=1"};
  ProgramProcess process = start(launch);
  ASSERT_TRUE(waitForShown(process, redirectedEcho(cleaned)));
  ASSERT_EQ(::system(("cd '" + dir.path + "' && " + c.change).c_str()), 0);
  const Finished run = finish(process);

  EXPECT_EQ(run.status, 255);
  EXPECT_NE(
      run.shown.find(std::string("Error 75 occurred in module LINEMEND at address ") + c.address),
      std::string::npos)
      << run.shown;
  EXPECT_EQ(readFile(dir.file("story.txt")), original);
  if (c.workAfter == nullptr) {
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  } else {
    EXPECT_EQ(readFile(dir.file("XYZXYZ")), *c.workAfter ? std::string(c.workAfter) : cleaned);
  }
  if (c.keptAs) {
    EXPECT_EQ(readFile(dir.file(c.keptAs)), cleaned);
  }
}

INSTANTIATE_TEST_SUITE_P(
    TwoRuns, WorkFileReplaced,
    ::testing::Values(
        ReplacedCase{"removed", "rm XYZXYZ", nullptr, "0003:0156"},
        ReplacedCase{"replacedByAnotherFile", "printf other > x.new && mv x.new XYZXYZ", "other",
                     "0003:0156"},
        ReplacedCase{"replacedByACopy", "cp XYZXYZ x.new && mv x.new XYZXYZ", "", "0003:0156"},
        // Its own name goes with the run; the second one is another's.
        ReplacedCase{"givenASecondName", "ln XYZXYZ keep.txt", nullptr, "0003:0156", "keep.txt"},
        // Still the run's own file, so taken away with what was done to it.
        ReplacedCase{"appendedTo", "echo appended >> XYZXYZ", nullptr, "0003:0156"},
        ReplacedCase{"cutShort", "truncate -s 10 XYZXYZ", nullptr, "0003:0156"},
        ReplacedCase{"rewrittenInPlace",
                     "printf XYZ | dd of=XYZXYZ bs=1 seek=100 conv=notrunc status=none", nullptr,
                     "0003:0157"}),
    [](const ::testing::TestParamInfo<ReplacedCase>& testCase) {
      return std::string(testCase.param.name);
    });

}  // namespace
}  // namespace linemend
