// Every run ends with the chosen file unchanged, or with the complete cleaned
// text under the chosen file's exact host name; only after a successful
// deletion may the complete cleaned text sit in XYZXYZ instead; no other
// file is ever changed. These runs of the real binary put a left-over work
// file, other users, limits, kills and a folder that changes in its way.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/cleaned_text.h"
#include "support/program_launch.h"
#include "support/sanitizers.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// A left-over XYZXYZ: an empty plain one gives way to a fresh work file; any
// other is refused before the pass, and nothing on disk changes.
struct LeftoverCase {
  const char* name;
  const char* content;  // of XYZXYZ
  unsigned mode;
  const char* kind;  // "file", "link" (second name of OTHER.TXT), "symlink", "folder", "fifo"
  int error;         // 0: the run succeeds
};

void PrintTo(const LeftoverCase& c, std::ostream* out) {
  *out << c.name;
}

class Leftover : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(Leftover, IsNeverWrittenThrough) {
  const LeftoverCase& c = GetParam();
  TempDirectory dir;
  const std::string original = storyText(3000);
  writeFile(dir.file("story.txt"), original);
  writeFile(dir.file("notes.txt"), "left alone\r\n");
  const std::string work = dir.file("XYZXYZ");
  const std::string kind = c.kind;
  if (kind == "file" || kind == "link") writeFile(work, c.content, c.mode);
  if (kind == "link") {
    ASSERT_EQ(::link(work.c_str(), dir.file("other.txt").c_str()), 0);
  }
  if (kind == "symlink") {
    ASSERT_EQ(::symlink("notes.txt", work.c_str()), 0);
  }
  if (kind == "folder") {
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
  }
  if (kind == "fifo") {
    ASSERT_EQ(::mkfifo(work.c_str(), 0600), 0);
  }
  const auto others = snapshot(dir.path, "story.txt");

  const Finished run = runProgram(launchIn(dir.path, "story.txt\n"));

  EXPECT_EQ(snapshot(dir.path, "story.txt"), others) << "no other file changed";
  if (c.error == 0) {
    EXPECT_EQ(run.status, 0) << run.shown;
    EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
    EXPECT_FALSE(fileExists(work));
    return;
  }
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.shown.find("Error " + std::to_string(c.error) + " occurred"), std::string::npos)
      << run.shown;
  EXPECT_EQ(run.shown.find(cleanedText(original).substr(0, 40)), std::string::npos)
      << "refused before the pass";
  EXPECT_EQ(readFile(dir.file("story.txt")), original);
  if (kind == "file" || kind == "link") {
    EXPECT_EQ(readFile(work), c.content);
    EXPECT_EQ(statOf(work).mode, c.mode);
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkFile, Leftover,
    ::testing::Values(LeftoverCase{"empty", "", 0644, "file", 0},
                      LeftoverCase{"holdingText", "the only copy", 0600, "file", 75},
                      LeftoverCase{"emptySecondName", "", 0640, "link", 0},
                      LeftoverCase{"secondNameHoldingText", "other text", 0640, "link", 75},
                      LeftoverCase{"readOnly", "", 0444, "file", 75},
                      LeftoverCase{"symbolicLink", "", 0, "symlink", 53},
                      LeftoverCase{"folder", "", 0, "folder", 53},
                      LeftoverCase{"fifo", "", 0, "fifo", 53}),
    [](const ::testing::TestParamInfo<LeftoverCase>& testCase) {
      return std::string(testCase.param.name);
    });

// A left-over of another user, run as root and as an ordinary user.
struct OwnerCase {
  const char* name;
  bool asNobody;
  const char* content;
  int error;
};

void PrintTo(const OwnerCase& c, std::ostream* out) {
  *out << c.name;
}

class LeftoverOfAnotherUser : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(LeftoverOfAnotherUser, IsNeverTakenOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
  const OwnerCase& c = GetParam();
  TempDirectory dir(Reach::everyone);
  const unsigned runner = c.asNobody ? kNobody : 0;
  const unsigned stranger = c.asNobody ? 0 : kNobody;
  ASSERT_EQ(::chown(dir.path.c_str(), runner, runner), 0);
  const std::string original = storyText(3000);
  writeFile(dir.file("story.txt"), original, 0640);
  ASSERT_EQ(::chown(dir.file("story.txt").c_str(), runner, runner), 0);
  // Writable by all, so nothing but the rule stops the program using it.
  writeFile(dir.file("XYZXYZ"), c.content, 0666);
  ASSERT_EQ(::chmod(dir.file("XYZXYZ").c_str(), 0666), 0);
  ASSERT_EQ(::chown(dir.file("XYZXYZ").c_str(), stranger, stranger), 0);
  const auto others = snapshot(dir.path, "story.txt");

  Launch launch = launchIn(dir.path, "story.txt\n");
  launch.user = c.asNobody ? kNobody : 0;
  const Finished run = runProgram(launch);

  EXPECT_EQ(snapshot(dir.path, "story.txt"), others);
  if (c.error == 0) {
    EXPECT_EQ(run.status, 0) << run.shown;
    EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
    const Stat cleaned = statOf(dir.file("story.txt"));
    EXPECT_EQ(cleaned.owner, runner);
    EXPECT_EQ(cleaned.mode, 0640u);
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
    return;
  }
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.shown.find("Error 75 occurred"), std::string::npos) << run.shown;
  EXPECT_EQ(run.shown.find(cleanedText(original).substr(0, 40)), std::string::npos);
  EXPECT_EQ(readFile(dir.file("story.txt")), original);
  EXPECT_EQ(readFile(dir.file("XYZXYZ")), c.content);
  EXPECT_EQ(statOf(dir.file("XYZXYZ")).owner, stranger);
}

INSTANTIATE_TEST_SUITE_P(WorkFile, LeftoverOfAnotherUser,
                         ::testing::Values(OwnerCase{"emptyAsRoot", false, "", 0},
                                           OwnerCase{"holdingTextAsRoot", false, "their text", 75},
                                           OwnerCase{"emptyAsOrdinaryUser", true, "", 0},
                                           OwnerCase{"holdingTextAsOrdinaryUser", true,
                                                     "their text", 75}),
                         [](const ::testing::TestParamInfo<OwnerCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

// A read-only chosen file stops the run before anything is replaced, and the
// run takes its work file away again: the folder is as it was.
TEST(WorkFileAttributes, ReadOnlyChosenFileLeavesTheFolderAsItWas) {
  TempDirectory dir;
  const std::string original = storyText(3000);
  writeFile(dir.file("story.txt"), original, 0444);
  const auto others = snapshot(dir.path, "story.txt");

  const Finished run = runProgram(launchIn(dir.path, "story.txt\n"));

  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.shown.find("Error 75 occurred"), std::string::npos) << run.shown;
  EXPECT_EQ(readFile(dir.file("story.txt")), original);
  EXPECT_EQ(statOf(dir.file("story.txt")).mode, 0444u);
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  EXPECT_EQ(snapshot(dir.path, "story.txt"), others);
}

TEST(WorkFileAttributes, TheCleanedFileGetsTheChosenFilesModeOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  TempDirectory dir;
  const std::string original = storyText(3000);
  writeFile(dir.file("story.txt"), original, 0604);
  ASSERT_EQ(::chmod(dir.file("story.txt").c_str(), 0604), 0);
  ASSERT_EQ(::chown(dir.file("story.txt").c_str(), 4321, 4322), 0);

  const Finished run = runProgram(launchIn(dir.path, "story.txt\n"));

  EXPECT_EQ(run.status, 0) << run.shown;
  EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
  const Stat cleaned = statOf(dir.file("story.txt"));
  EXPECT_EQ(cleaned.mode, 0604u);
  EXPECT_EQ(cleaned.owner, 4321u);
  EXPECT_EQ(cleaned.group, 4322u);
}

// The program at /bin/true with its ELF machine field made another's.
std::string programOfAnotherMachine() {
  std::string image = readFile("/bin/true");
  if (image.size() > 19) {
    image[18] = static_cast<char>(image[18] ^ 0x5a);
    image[19] = static_cast<char>(image[19] ^ 0x01);
  }
  return image;
}

// A COMSPEC that cannot run is found out before anything is deleted: it
// must be a file the host itself would start, and the run leaves no work
// file behind.
TEST(WorkFileInterpreter, OneThatCannotRunStopsBeforeTheDeletion) {
  TempDirectory dir;
  TempDirectory tools;
  writeFile(tools.file("not-runnable"), "#!/bin/sh\nexit 0\n", 0644);
  writeFile(tools.file("notes.txt"), "just text, marked as a program\n", 0755);
  writeFile(tools.file("empty"), "", 0755);
  writeFile(tools.file("half-header"),
            "\x7f"
            "EL",
            0755);
  writeFile(tools.file("elf-stub"),
            std::string("\x7f"
                        "ELF\x02\x01\x01",
                        7) +
                std::string(17, '\0'),
            0755);
  writeFile(tools.file("another-machine"), programOfAnotherMachine(), 0755);
  writeFile(tools.file("no-interpreter"), "#!/no/such/interpreter\nexit 0\n", 0755);
  writeFile(tools.file("interpreter-not-runnable"),
            "#!" + tools.file("not-runnable") + "\nexit 0\n", 0755);
  writeFile(tools.file("no-interpreter-named"), "#!\nexit 0\n", 0755);
  ASSERT_EQ(::mkdir(tools.file("folder").c_str(), 0755), 0);
  const std::string original = storyText(3000);
  for (const char* comspec :
       {"not-runnable", "missing", "notes.txt", "empty", "half-header", "folder", "elf-stub",
        "another-machine", "no-interpreter", "interpreter-not-runnable", "no-interpreter-named"}) {
    SCOPED_TRACE(comspec);
    writeFile(dir.file("story.txt"), original);
    std::remove(dir.file("XYZXYZ").c_str());
    Launch launch = launchIn(dir.path, "story.txt\n");
    launch.comspec = tools.file(comspec);
    const Finished run = runProgram(launch);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.shown.find("Error 05 occurred in module LINEMEND at address 0003:0174"),
              std::string::npos)
        << run.shown;
    EXPECT_EQ(readFile(dir.file("story.txt")), original);
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  }
}

// A program of the host's own format is started as it is. It leaves the
// rename undone, so the run puts the cleaned text under the chosen name
// itself and says that the rename failed.
TEST(WorkFileInterpreter, AProgramOfTheHostsFormatRuns) {
  TempDirectory dir;
  TempDirectory tools;
  const std::string original = storyText(3000);
  writeFile(dir.file("story.txt"), original);
  // A program that leaves the rename undone: the check after it tells.
  std::filesystem::copy_file("/bin/true", tools.file("true"));
  Launch launch = launchIn(dir.path, "story.txt\n");
  launch.comspec = tools.file("true");
  const Finished run = runProgram(launch);
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.shown.find("Error 53 occurred in module LINEMEND at address 0003:0173"),
            std::string::npos)
      << run.shown;
  EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
}

// The pass, slowed down by a tracer that holds every read, while the folder
// changes under it.
struct RaceCase {
  const char* name;
  const char* change;       // a shell command run in the drive once the pass is under way
  const char* chosenAfter;  // what the chosen name must hold afterwards
  const char* workFolder;   // where XYZXYZ is left, when the name no longer leads to it
};

void PrintTo(const RaceCase& c, std::ostream* out) {
  *out << c.name;
}

// A run whose every read is held a while, so the pass is still under way
// when the test acts.
Launch slowPassIn(const std::string& folder, const std::string& typed) {
  Launch launch = launchIn(folder, typed);
  launch.before = {
      "strace", "-o", "/dev/null", "-e", "trace=read", "-e", "inject=read:delay_exit=20000"};
  return launch;
}

class ChangedDuringThePass : public ::testing::TestWithParam<RaceCase> {};

TEST_P(ChangedDuringThePass, NothingIsDeleted) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  const RaceCase& c = GetParam();
  TempDirectory dir;
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  const std::string original = storyText(40 * 512);
  writeFile(dir.file("sub/story.txt"), original);
  writeFile(dir.file("sub/notes.txt"), "left alone\r\n");

  const Launch launch = slowPassIn(dir.path, "sub\\story.txt\n");
  ProgramProcess process = start(launch);
  ASSERT_TRUE(waitForFile(dir.file("sub/XYZXYZ"), process));
  ASSERT_EQ(::system(("cd '" + dir.path + "' && " + c.change).c_str()), 0);
  const auto others = snapshot(dir.path, "");
  const Finished run = finish(process);

  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.shown.find("Error 53 occurred"), std::string::npos) << run.shown;
  EXPECT_EQ(bytesOr(dir.file("sub/story.txt"), "(missing)"), c.chosenAfter);
  EXPECT_EQ(bytesOr(dir.file(std::string(c.workFolder) + "/XYZXYZ"), "(missing)"),
            c.workFolder == std::string("sub") ? "(missing)" : cleanedText(original));
  auto after = snapshot(dir.path, "");
  after.erase(std::string(c.workFolder) + "/XYZXYZ");
  auto before = others;
  before.erase(std::string(c.workFolder) + "/XYZXYZ");
  EXPECT_EQ(after, before) << "no other file changed";
}

INSTANTIATE_TEST_SUITE_P(
    WorkFile, ChangedDuringThePass,
    ::testing::Values(RaceCase{"savedOverByAnEditor",
                               "printf 'saved' > sub/.story.new && mv sub/.story.new sub/story.txt",
                               "saved", "sub"},
                      RaceCase{"folderSwapped",
                               "mv sub sub.old && mkdir sub && printf 'new folder' > sub/story.txt",
                               "new folder", "sub.old"}),
    [](const ::testing::TestParamInfo<RaceCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST(WorkFileRace, AFileAppendedToDuringThePassIsNotDeleted) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  TempDirectory dir;
  const std::string original = storyText(40 * 512);
  writeFile(dir.file("story.txt"), original);
  const Launch launch = slowPassIn(dir.path, "story.txt\n");
  ProgramProcess process = start(launch);
  ASSERT_TRUE(waitForFile(dir.file("XYZXYZ"), process));
  ASSERT_EQ(::system(("printf 'more' >> '" + dir.file("story.txt") + "'").c_str()), 0);
  const Finished run = finish(process);

  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.shown.find("Error 53 occurred"), std::string::npos) << run.shown;
  EXPECT_EQ(readFile(dir.file("story.txt")), original + "more");
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
}

// The work file cut short while the pass is under way: its later writes
// leave a file of the size written, with a run of zeros where the text was.
// What it holds is compared with what was written, so the original stays.
TEST(WorkFileRace, AWorkFileCutDuringThePassIsFound) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  TempDirectory dir;
  const std::string original = storyText(40 * 512);
  writeFile(dir.file("story.txt"), original);
  const Launch launch = slowPassIn(dir.path, "story.txt\n");
  ProgramProcess process = start(launch);
  ASSERT_TRUE(waitForFile(dir.file("XYZXYZ"), process));
  ASSERT_TRUE(waitForFileSize(dir.file("XYZXYZ"), 1024, process));
  ASSERT_EQ(::truncate(dir.file("XYZXYZ").c_str(), 0), 0);
  const Finished run = finish(process);

  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.shown.find("Error 75 occurred in module LINEMEND at address 0003:0157"),
            std::string::npos)
      << run.shown;
  EXPECT_EQ(readFile(dir.file("story.txt")), original);
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
}

// A read that fails part way: the blocks before it were cleaned and echoed,
// the chosen file is kept, the failure is reported and the work file is
// taken away again.
TEST(WorkFileRace, AReadThatFailsPartWayKeepsTheChosenFile) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  for (const int failing : {2, 20, 67, 70}) {
    TempDirectory dir;
    const std::string original = storyText(80 * 512);
    writeFile(dir.file("story.txt"), original);
    Launch launch = launchIn(dir.path, "story.txt\n");
    launch.before = {"strace",
                     "-o",
                     "/dev/null",
                     "-P",
                     dir.file("story.txt"),
                     "-e",
                     "trace=read",
                     "-e",
                     "inject=read:error=EIO:when=" + std::to_string(failing)};
    const Finished run = runProgram(launch);

    EXPECT_EQ(run.status, 255) << failing;
    EXPECT_NE(run.shown.find("Error 57 occurred"), std::string::npos) << run.shown;
    EXPECT_EQ(readFile(dir.file("story.txt")), original) << failing;
    const std::string read = original.substr(0, static_cast<std::size_t>(failing - 1) * 512);
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ"))) << failing;
    // The echo ends with the last block read, and the report follows it.
    const std::string echo = testing::redirectedEcho(cleanedText(read));
    const std::size_t echoAt = run.shown.find(echo);
    ASSERT_NE(echoAt, std::string::npos) << failing;
    EXPECT_EQ(run.shown.substr(echoAt + echo.size(), 19), "\r\nError 57 occurred") << failing;
  }
}

// A write of the work file that fails part way: the echo ends with the
// refused block, the chosen file is kept, the work file is taken away.
TEST(WorkFileRace, AWriteThatFailsPartWayKeepsTheChosenFile) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  for (const int failing : {1, 30, 64, 65, 129}) {
    TempDirectory dir;
    const std::string original = storyText(200 * 512);
    writeFile(dir.file("story.txt"), original);
    Launch launch = launchIn(dir.path, "story.txt\n");
    launch.before = {"strace", "-f",
                     "-o",     "/dev/null",
                     "-P",     dir.file("XYZXYZ"),
                     "-e",     "trace=write",
                     "-e",     "inject=write:error=EIO:when=" + std::to_string(failing)};
    const Finished run = runProgram(launch);

    EXPECT_EQ(run.status, 255) << failing;
    EXPECT_EQ(readFile(dir.file("story.txt")), original) << failing;
    const std::string cleaned = cleanedText(original);
    const auto blocks = static_cast<std::size_t>(failing) * 512;
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ"))) << failing;
    const std::string echo = testing::redirectedEcho(cleaned.substr(0, blocks));
    const std::size_t echoAt = run.shown.find(echo);
    ASSERT_NE(echoAt, std::string::npos) << failing;
    EXPECT_EQ(run.shown.substr(echoAt + echo.size(), 19), "\r\nError 57 occurred") << failing;
  }
}

// A rename that did not take effect is never reported as done; the run puts
// the cleaned text under the chosen name in the folder it was in.
TEST(WorkFileRename, AFolderSwappedBeforeTheRenameIsFileNotFound) {
  TempDirectory dir;
  TempDirectory tools;
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  const std::string original = storyText(3000);
  writeFile(dir.file("sub/story.txt"), original);
  const std::string script = tools.file("interpreter");
  writeFile(script, "#!/bin/sh\nmv sub sub.old && mkdir sub && printf x > sub/STORY.TXT\n", 0755);
  Launch launch = launchIn(dir.path, "sub\\story.txt\n");
  launch.comspec = script;

  const Finished run = runProgram(launch);

  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.shown.find("Error 53 occurred"), std::string::npos) << run.shown;
  EXPECT_EQ(readFile(dir.file("sub.old/story.txt")), cleanedText(original));
  EXPECT_FALSE(fileExists(dir.file("sub.old/XYZXYZ")));
  EXPECT_EQ(readFile(dir.file("sub/STORY.TXT")), "x");
}

// What a SIGKILL leaves.
enum class Left {
  original,      // the chosen name holds the original, XYZXYZ the cleaned text beside it
  cleaned,       // the chosen name holds the cleaned text
  onlyWorkFile,  // the chosen name is gone, XYZXYZ holds the cleaned text
};

// Killed before the replacement, between an interpreter's deletion and its
// rename, and just after the rename.
struct KillCase {
  const char* name;
  const char* interpreter;  // script body; nullptr: the built-in one under a tracer
  const char* inject;       // for the tracer
  Left left;
};

void PrintTo(const KillCase& c, std::ostream* out) {
  *out << c.name;
}

class KilledAroundTheRename : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledAroundTheRename, KeepsTheCleanedText) {
  const KillCase& c = GetParam();
  if (!c.interpreter && !tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  TempDirectory dir;
  TempDirectory tools;
  const std::string original = storyText(3000);
  writeFile(dir.file("story.txt"), original);
  writeFile(dir.file("notes.txt"), "left alone\r\n");
  const auto others = snapshot(dir.path, "story.txt");
  Launch launch = launchIn(dir.path, "story.txt\n");
  if (c.interpreter)
    useInterpreterScript(launch, tools.path, c.interpreter);
  else {
    launch.before = {"strace", "-o", "/dev/null", "-e", c.inject};
  }

  const Finished run = runProgram(launch);

  EXPECT_EQ(run.status, 128 + SIGKILL) << run.shown;
  EXPECT_EQ(snapshot(dir.path, "story.txt"), others);
  switch (c.left) {
    case Left::original:
      EXPECT_EQ(readFile(dir.file("story.txt")), original);
      EXPECT_EQ(readFile(dir.file("XYZXYZ")), cleanedText(original));
      break;
    case Left::cleaned:
      EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
      EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
      break;
    case Left::onlyWorkFile:
      EXPECT_FALSE(fileExists(dir.file("story.txt")));
      EXPECT_EQ(readFile(dir.file("XYZXYZ")), cleanedText(original));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkFile, KilledAroundTheRename,
    ::testing::Values(KillCase{"interpreterKillsBeforeRenaming", "kill -KILL $PPID", nullptr,
                               Left::onlyWorkFile},
                      KillCase{"interpreterKillsAfterRenaming",
                               "mv XYZXYZ story.txt && kill -KILL $PPID", nullptr, Left::cleaned},
                      KillCase{"builtInKilledAtTheReplacement", nullptr,
                               "inject=rename,renameat,renameat2:signal=KILL", Left::original},
                      KillCase{"builtInKilledJustAfterTheReplacement", nullptr,
                               "inject=fsync:signal=KILL:when=2", Left::cleaned}),
    [](const ::testing::TestParamInfo<KillCase>& testCase) {
      return std::string(testCase.param.name);
    });

// The two channels and the standard three are all a complete run needs:
// the work file's hold is its channel's own handle.
TEST(WorkFileLimits, FiveFileDescriptorsAreEnough) {
  TempDirectory dir;
  const std::string original = storyText(3000);
  writeFile(dir.file("story.txt"), original);
  writeFile(dir.file("notes.txt"), "left alone\r\n");
  const auto others = snapshot(dir.path, "story.txt");
  Launch launch = launchIn(dir.path, "story.txt\n");
  launch.openFiles = 5;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime opens two files of its own to check the start
  // of the pass's writer thread.
  launch.openFiles = 7;
#endif

  const Finished run = runProgram(launch);

  EXPECT_EQ(run.status, 0) << run.shown;
  EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  EXPECT_EQ(snapshot(dir.path, "story.txt"), others);
}

// Where no second thread may start, the pass writes the work file itself.
// The limit counts every process of the user, so the run has a user of its
// own that nothing else on the machine runs as.
TEST(WorkFileLimits, APassWithoutASecondThreadCleansTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDirectory dir(Reach::everyone);
  const unsigned user = userOfItsOwn();
  ASSERT_EQ(::chown(dir.path.c_str(), user, user), 0);
  const std::string original = storyText(100 * 512);
  writeFile(dir.file("story.txt"), original);
  ASSERT_EQ(::chown(dir.file("story.txt").c_str(), user, user), 0);
  Launch launch = launchIn(dir.path, "story.txt\n");
  launch.user = user;
  launch.processes = 1;

  const Finished run = runProgram(launch);

  EXPECT_EQ(run.status, 0) << run.shown;
  EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
  EXPECT_NE(run.shown.find(testing::redirectedEcho(cleanedText(original))), std::string::npos);
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
}

// The CPUs this test may use, lowest first.
std::vector<int> allowedCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  return cpus;
}

// The pass reads, filters, echoes and writes in one flow, with one CPU, with
// two and with every one it may use. The echo goes into a pipe nobody reads
// until the pass is caught in the middle, stuck on its output.
TEST(WorkFileLimits, ThePassRunsOnOneThreadWhateverTheCpus) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime runs threads of its own";
  const std::vector<int> cpus = allowedCpus();
  std::vector<std::vector<int>> confinements = {{}};
  if (!cpus.empty()) confinements.push_back({cpus[0]});
  if (cpus.size() >= 2) confinements.push_back({cpus[0], cpus[1]});
  for (const std::vector<int>& confined : confinements) {
    SCOPED_TRACE(confined.size());
    TempDirectory dir;
    const std::string original = storyText(1 << 20);
    writeFile(dir.file("story.txt"), original);
    Launch launch = launchIn(dir.path, "story.txt\n");
    launch.cpus = confined;
    int transcript = -1;
    ProgramProcess process = start(launch, &transcript);

    ASSERT_TRUE(waitForStuckOutput(process, process.pid));
    EXPECT_EQ(threadCount(process.pid), 1);

    const std::string shown = readToEnd(transcript);
    EXPECT_EQ(finish(process).status, 0);
    EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
    EXPECT_NE(shown.find(testing::redirectedEcho(cleanedText(original))), std::string::npos);
  }
}

// A file-size limit is a full disk: error 61, the report complete, the
// original kept and the partial work file taken away.
TEST(WorkFileLimits, AFileSizeLimitIsADiskFull) {
  TempDirectory dir;
  const std::string original = storyText(20000);
  writeFile(dir.file("story.txt"), original);
  Launch launch = launchIn(dir.path, "story.txt\n");
  launch.fileSize = 4096;

  const Finished run = runProgram(launch);

  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.shown.find("Error 61 occurred in module LINEMEND at address "), std::string::npos);
  EXPECT_EQ(readFile(dir.file("story.txt")), original);
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
}

// A host call after the pass that fails: whatever the call, the chosen name
// holds the original or the cleaned text, no work file is left beside an
// original, the fault is reported, and the folder works for the next run.
struct AfterPassFault {
  const char* name;
  const char* inject;         // for the tracer
  const char* interpreter;    // COMSPEC's script body; nullptr: the built-in one
  bool workFileOnly = false;  // only the calls on XYZXYZ
};

void PrintTo(const AfterPassFault& c, std::ostream* out) {
  *out << c.name;
}

// story.txt cleaned under a tracer that acts at the case's call.
Launch afterPassLaunch(const TempDirectory& dir, const TempDirectory& tools,
                       const AfterPassFault& c) {
  Launch launch = launchIn(dir.path, "story.txt\n");
  if (c.interpreter) useInterpreterScript(launch, tools.path, c.interpreter);
  launch.before = {"strace", "-o", "/dev/null", "-e", c.inject};
  if (c.workFileOnly) launch.before.insert(launch.before.end() - 2, {"-P", dir.file("XYZXYZ")});
  return launch;
}

class FaultAfterThePass : public ::testing::TestWithParam<AfterPassFault> {};

TEST_P(FaultAfterThePass, KeepsTheOriginalOrTheCleanedText) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  const AfterPassFault& c = GetParam();
  TempDirectory dir;
  TempDirectory tools;
  const std::string original = storyText(8 * 512 + 100);
  const std::string cleaned = cleanedText(original);
  writeFile(dir.file("story.txt"), original);
  writeFile(dir.file("notes.txt"), "left alone\r\n");
  const auto others = snapshot(dir.path, "story.txt");
  const Launch launch = afterPassLaunch(dir, tools, c);

  const Finished run = runProgram(launch);

  const std::string chosen = bytesOr(dir.file("story.txt"), "(missing)");
  EXPECT_TRUE(chosen == original || chosen == cleaned) << chosen.substr(0, 80);
  EXPECT_EQ(run.status, 255) << run.shown;
  EXPECT_NE(run.shown.find(" occurred in module LINEMEND at address "), std::string::npos)
      << run.shown;
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  EXPECT_EQ(snapshot(dir.path, "story.txt"), others);
  if (chosen == original) {
    Launch again = launchIn(dir.path, "story.txt\n");
    again.comspec = launch.comspec;
    const Finished second = runProgram(again);
    EXPECT_EQ(second.status, 0) << second.shown;
    EXPECT_EQ(readFile(dir.file("story.txt")), cleaned);
  }
}

constexpr const char* kRenames = "mv XYZXYZ story.txt";

INSTANTIATE_TEST_SUITE_P(
    WorkFile, FaultAfterThePass,
    ::testing::Values(
        AfterPassFault{"modeRefused", "inject=fchmod:error=EIO:when=2", nullptr},
        AfterPassFault{"flushFails", "inject=fsync:error=EIO:when=1", nullptr},
        AfterPassFault{"flushFindsTheDiskFull", "inject=fsync:error=ENOSPC:when=1", nullptr},
        AfterPassFault{"readBackFails", "inject=pread64:error=EIO", nullptr, true},
        AfterPassFault{"replacementFails", "inject=rename,renameat,renameat2:error=EIO", nullptr},
        AfterPassFault{"replacementRefused", "inject=rename,renameat,renameat2:error=EACCES",
                       nullptr},
        AfterPassFault{"replacementAcrossDevices", "inject=rename,renameat,renameat2:error=EXDEV",
                       nullptr},
        AfterPassFault{"folderFlushAfterTheReplacement", "inject=fsync:error=EIO:when=2", nullptr},
        AfterPassFault{"interpreterModeRefused", "inject=fchmod:error=EIO:when=2", kRenames},
        AfterPassFault{"interpreterFlushFails", "inject=fsync:error=EIO:when=1", kRenames},
        AfterPassFault{"interpreterFolderFlushBeforeTheDeletion", "inject=fsync:error=EIO:when=2",
                       kRenames},
        AfterPassFault{"interpreterDeletionFails", "inject=unlinkat:error=EIO:when=1", kRenames},
        AfterPassFault{"interpreterCannotStart", "inject=clone,clone3,vfork:error=EAGAIN",
                       kRenames},
        AfterPassFault{"interpreterFolderFlushAfterTheRename", "inject=fsync:error=EIO:when=3",
                       kRenames}),
    [](const ::testing::TestParamInfo<AfterPassFault>& testCase) {
      return std::string(testCase.param.name);
    });

// Killed at each host call after the pass: the chosen name never goes
// without the cleaned text, and the only way the text may be left under
// XYZXYZ alone is a kill inside an interpreter's run, between its
// deletion and its rename.
class KilledAfterThePass : public ::testing::TestWithParam<AfterPassFault> {};

TEST_P(KilledAfterThePass, NeverLosesTheChosenName) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  const AfterPassFault& c = GetParam();
  TempDirectory dir;
  TempDirectory tools;
  const std::string original = storyText(8 * 512 + 100);
  const std::string cleaned = cleanedText(original);
  writeFile(dir.file("story.txt"), original);
  const Launch launch = afterPassLaunch(dir, tools, c);

  const Finished run = runProgram(launch);

  EXPECT_EQ(run.status, 128 + SIGKILL) << run.shown;
  const std::string chosen = bytesOr(dir.file("story.txt"), "(missing)");
  EXPECT_TRUE(chosen == original || chosen == cleaned) << chosen.substr(0, 80);
  if (chosen == cleaned) {
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  } else {
    EXPECT_EQ(bytesOr(dir.file("XYZXYZ"), ""), cleaned);
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkFile, KilledAfterThePass,
    ::testing::Values(
        AfterPassFault{"atTheMode", "inject=fchmod:signal=KILL:when=2", nullptr},
        AfterPassFault{"atTheFlush", "inject=fsync:signal=KILL:when=1", nullptr},
        AfterPassFault{"atTheReadBack", "inject=pread64:signal=KILL", nullptr, true},
        AfterPassFault{"atTheReplacement", "inject=rename,renameat,renameat2:signal=KILL", nullptr},
        AfterPassFault{"atTheFolderFlush", "inject=fsync:signal=KILL:when=2", nullptr},
        AfterPassFault{"interpreterAtTheFlush", "inject=fsync:signal=KILL:when=1", kRenames},
        AfterPassFault{"interpreterAtTheFolderFlush", "inject=fsync:signal=KILL:when=2", kRenames},
        AfterPassFault{"interpreterAtTheLastFolderFlush", "inject=fsync:signal=KILL:when=3",
                       kRenames}),
    [](const ::testing::TestParamInfo<AfterPassFault>& testCase) {
      return std::string(testCase.param.name);
    });

// What COMSPEC's program does instead of the rename, and what the run then
// leaves: the cleaned text under the chosen name, put there by the run
// itself from the file it holds, unless something else took the name.
struct InterpreterOutcome {
  const char* name;
  const char* interpreter;  // script body, run in the folder
  const char* chosenAfter;  // nullptr: the cleaned text
  bool workFileLeft;        // XYZXYZ still holds the cleaned text
  int status;
};

void PrintTo(const InterpreterOutcome& c, std::ostream* out) {
  *out << c.name;
}

class InterpreterLeaves : public ::testing::TestWithParam<InterpreterOutcome> {};

TEST_P(InterpreterLeaves, TheCleanedTextUnderTheChosenName) {
  const InterpreterOutcome& c = GetParam();
  TempDirectory dir;
  TempDirectory tools;
  const std::string original = storyText(3000);
  const std::string cleaned = cleanedText(original);
  writeFile(dir.file("story.txt"), original);
  writeFile(dir.file("notes.txt"), "left alone\r\n");
  const auto others = snapshot(dir.path, "story.txt");
  Launch launch = launchIn(dir.path, "story.txt\n");
  useInterpreterScript(launch, tools.path, c.interpreter);

  const Finished run = runProgram(launch);

  EXPECT_EQ(run.status, c.status) << run.shown;
  EXPECT_EQ(bytesOr(dir.file("story.txt"), "(missing)"), c.chosenAfter ? c.chosenAfter : cleaned);
  EXPECT_EQ(bytesOr(dir.file("XYZXYZ"), "(missing)"), c.workFileLeft ? cleaned : "(missing)");
  EXPECT_EQ(snapshot(dir.path, "story.txt"), others);
}

INSTANTIATE_TEST_SUITE_P(
    WorkFile, InterpreterLeaves,
    ::testing::Values(InterpreterOutcome{"renamed", "mv XYZXYZ story.txt", nullptr, false, 0},
                      InterpreterOutcome{"nothingDone", "exit 0", nullptr, false, 255},
                      InterpreterOutcome{"failedWithAMessage", "echo 'cannot rename' >&2; exit 1",
                                         nullptr, false, 255},
                      // Another process took the work file away: the run's hold still has it.
                      InterpreterOutcome{"workFileRemoved", "rm XYZXYZ", nullptr, false, 255},
                      InterpreterOutcome{"renamedElsewhere", "mv XYZXYZ kept.bak && rm kept.bak",
                                         nullptr, false, 255},
                      // The chosen name was taken by something else: left alone.
                      InterpreterOutcome{"nameTakenByAnother", "printf junk > story.txt", "junk",
                                         true, 255}),
    [](const ::testing::TestParamInfo<InterpreterOutcome>& testCase) {
      return std::string(testCase.param.name);
    });

// As root a file of another user comes back as that user's, or the run
// stops before the replacement with the original kept.
TEST(WorkFileAttributes, AnOwnerRootCannotGiveBackStopsTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  TempDirectory dir;
  const std::string original = storyText(3000);
  writeFile(dir.file("story.txt"), original);
  ASSERT_EQ(::chown(dir.file("story.txt").c_str(), 1000, 1000), 0);
  Launch launch = launchIn(dir.path, "story.txt\n");
  launch.before = {"strace", "-o", "/dev/null", "-e", "inject=fchown:error=EPERM"};

  const Finished run = runProgram(launch);

  EXPECT_EQ(run.status, 255) << run.shown;
  EXPECT_NE(run.shown.find("Error 75 occurred in module LINEMEND at address 0003:0151"),
            std::string::npos)
      << run.shown;
  EXPECT_EQ(readFile(dir.file("story.txt")), original);
  EXPECT_EQ(statOf(dir.file("story.txt")).owner, 1000u);
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
}

}  // namespace
}  // namespace linemend
