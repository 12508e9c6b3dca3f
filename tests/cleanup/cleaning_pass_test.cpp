/*
 * Runs whole cleaning passes on real files in a temporary folder that serves as drive C:, then
 * checks the folder, the echo and the way the run ended. A typical test sets the command
 * interpreter, writes a host file, chooses it by its DOS name and calls the fixture's clean(),
 * which turns an exit or a fault into an Ending. The pass reads the chosen file, writes the
 * cleaned text to the work file XYZXYZ, deletes the original and has a RENAME command bring the
 * work file under the old name. The fault tests stop it at one step of that path and check which
 * files survive. The terminal tests near the end run on a pseudo-terminal instead, where the
 * screen and cursor left behind can be examined.
 */
#include "cleanup/cleaning_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cleanup/file_channels.h"
#include "cleanup/pass_fixture.h"
#include "cleanup/rename_command.h"
#include "platform/terminal_mode.h"
#include "support/channel_bytes.h"
#include "support/cleaned_text.h"
#include "support/pty_screen.h"
#include "support/temp_directory.h"
#include "support/tmpfs.h"

namespace linemend::testing {
namespace {

// Directory iteration has no fixed order, so the names are sorted before they are returned.
// Callers compare the complete list, which makes a forgotten work file fail the test as surely as
// a missing result does.
std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(directory)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Printable text without doubled blanks or marks, so the filter keeps it as it is.
std::string plainText(std::size_t size) {
  std::string text;
  // The letters repeat every 26 bytes, and 512 is not a multiple of 26: byte 512 is 's', since 512
  // = 19 * 26 + 18. A block that was repeated or lost would therefore change the text.
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

// The texts are std::string so that a case can be put together from pieces and hold any byte. The
// name becomes the test's suffix, which GoogleTest wants unique within the suite and made of
// letters and digits.
struct PassCase {
  const char* name;
  std::string content;
  std::string cleaned;
};

class CleanedContent : public ::testing::TestWithParam<PassCase> {};

// The chosen file ends up holding the cleaned text under its own name, the
// echo is that text without its line feeds, and nothing else is left behind.
TEST_P(CleanedContent, ReplacesTheChosenFile) {
  // A null setting selects the built-in interpreter, so the outcome does not depend on the
  // environment the tests are started from. It has to stand before the pass runs and lasts to the
  // end of the test.
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  writeFile(run.drive.file("hist1.txt"), GetParam().content);
  // The choice is made in DOS upper case while the host file is in lower case, so the pass has to
  // match names without regard to case.
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  ASSERT_TRUE(ending.exited) << "fault " << ending.error;
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(namesIn(run.drive.path), std::vector<std::string>{"hist1.txt"});
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), GetParam().cleaned);
  EXPECT_EQ(run.shown(), redirectedEcho(GetParam().cleaned));
}

// In "typical" the two blanks become one, the letter after the full stop becomes a capital and
// three line ends shrink to one. A full stop gains a blank even before a line end, hence "keep.
// \r\n". Ctrl-Z, byte 0x1a, ends the text wherever it stands, and none is written to the result.
// Sizes 512, 513 and 1024 sit at the edges of the 512-byte channel blocks. The literals are split
// after \x1a because a hex escape takes in every hex digit that follows, and "after" and "dropped"
// both start with one.
INSTANTIATE_TEST_SUITE_P(
    Pass, CleanedContent,
    ::testing::Values(PassCase{"typical", "hello.  world\r\n\r\n\r\nline two",
                               "hello. World\r\nline two"},
                      PassCase{"empty", "", ""},
                      PassCase{"ctrlZFirst",
                               "\x1a"
                               "after",
                               ""},
                      PassCase{"ctrlZInTheMiddle",
                               "keep.\r\n\x1a"
                               "dropped\r\n",
                               "keep. \r\n"},
                      PassCase{"exactlyOneBlock", plainText(512), plainText(512)},
                      PassCase{"exactlyTwoBlocks", plainText(1024), plainText(1024)},
                      PassCase{"oneByteOverABlock", plainText(513), plainText(513)},
                      PassCase{"ctrlZStartsTheSecondBlock", plainText(512) + "\x1a" + plainText(10),
                               plainText(512)},
                      PassCase{"noEndMarkAdded", "end.", "end. "}),
    [](const ::testing::TestParamInfo<PassCase>& testCase) {
      return std::string(testCase.param.name);
    });

// One file under two names: hostName is the spelling in the host folder, bareName the DOS name by
// which the pass is told to find it.
struct NameCase {
  const char* name;
  const char* hostName;
  const char* bareName;
};

class HostNameKept : public ::testing::TestWithParam<NameCase> {};

// The rename command carries just the DOS name, so the host spelling has to survive by other
// means. In the longName case the file must come back as "chapter one.txt" and not as
// CHAPTE~1.TXT.
TEST_P(HostNameKept, AfterTheBuiltInRename) {
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  writeFile(run.drive.file(GetParam().hostName), "a  b");
  // A neighbour in the same folder shows that the deletion and the rename touch the chosen file
  // alone.
  writeFile(run.drive.file("other.txt"), "untouched");
  run.choose("", GetParam().bareName);

  const Ending ending = run.clean();

  ASSERT_TRUE(ending.exited) << "fault " << ending.error;
  EXPECT_EQ(ending.status, 0);
  std::vector<std::string> expected{GetParam().hostName, "other.txt"};
  // namesIn returns sorted names, so the expected list is sorted the same way and a new case may
  // use a host name that falls after "other.txt".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(run.drive.path), expected);
  EXPECT_EQ(readFile(run.drive.file(GetParam().hostName)), "a b");
  EXPECT_EQ(readFile(run.drive.file("other.txt")), "untouched");
}

INSTANTIATE_TEST_SUITE_P(Pass, HostNameKept,
                         ::testing::Values(NameCase{"lowerCase", "hist1.txt", "HIST1.TXT"},
                                           NameCase{"mixedCase", "Notes.Txt", "NOTES.TXT"},
                                           NameCase{"longName", "chapter one.txt", "CHAPTE~1.TXT"}),
                         [](const ::testing::TestParamInfo<NameCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

class PermissionsKept : public ::testing::TestWithParam<unsigned> {};

// The work file starts out with mode 0600, so the chosen file's mode has to be carried over to it.
// The 0600 case would pass without that step; the other three would not.
TEST_P(PermissionsKept, OnTheCleanedFile) {
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  writeFile(run.drive.file("hist1.txt"), "x", GetParam());
  run.choose("", "HIST1.TXT");

  ASSERT_TRUE(run.clean().exited);
  EXPECT_EQ(permissionsOf(run.drive.file("hist1.txt")), GetParam());
}

// Each mode here lets the owner write, because a read-only chosen file is refused at the deletion
// with error 75 and has a test of its own.
INSTANTIATE_TEST_SUITE_P(Pass, PermissionsKept, ::testing::Values(0600u, 0640u, 0664u, 0755u),
                         [](const ::testing::TestParamInfo<unsigned>& p) {
                           std::ostringstream mode;
                           // std::oct prints no leading zero, so the text supplies it: 0640 gives
                           // "mode0640".
                           mode << "mode0" << std::oct << p.param;
                           return mode.str();
                         });

struct PrefixCase {
  const char* name;
  // Ends in its separator, because prefix and bare name are joined with nothing put between them.
  const char* pathPrefix;
};

class InTheChosenDirectory : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(InTheChosenDirectory, TheWorkFileLiesBesideTheChosenFile) {
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  std::filesystem::create_directory(run.drive.file("sub"));
  writeFile(run.drive.file("sub/hist1.txt"), "one  two");
  // A file of the same name at the root catches a lost prefix: the pass would then work on this
  // one and leave the two blanks in sub/hist1.txt.
  writeFile(run.drive.file("hist1.txt"), "top level");
  run.choose(GetParam().pathPrefix, "HIST1.TXT");

  const Ending ending = run.clean();

  ASSERT_TRUE(ending.exited) << "fault " << ending.error;
  EXPECT_EQ(namesIn(run.drive.file("sub")), std::vector<std::string>{"hist1.txt"});
  EXPECT_EQ(readFile(run.drive.file("sub/hist1.txt")), "one two");
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), "top level");
}

// Four spellings of one folder: relative to the current directory, from the root, with the drive
// letter, and with a forward slash. They must all lead to the same host directory, for the work
// file and for the rename.
INSTANTIATE_TEST_SUITE_P(Pass, InTheChosenDirectory,
                         ::testing::Values(PrefixCase{"relative", "SUB\\"},
                                           PrefixCase{"fromTheRoot", "\\SUB\\"},
                                           PrefixCase{"withDrive", "C:\\SUB\\"},
                                           PrefixCase{"forwardSlash", "SUB/"}),
                         [](const ::testing::TestParamInfo<PrefixCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

struct LeftoverCase {
  const char* name;
  const char* hostName;
  const char* content;
  int error;  // 0: the run succeeds
};

class LeftoverWorkFile : public ::testing::TestWithParam<LeftoverCase> {};

// An empty one is removed; one that holds anything may be the only copy of
// a text and is refused before the screen is cleared.
TEST_P(LeftoverWorkFile, IsRemovedWhenEmptyAndRefusedOtherwise) {
  const LeftoverCase& leftover = GetParam();
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  openDetachedDisplay(run.records->console.display);  // a screen to look at
  writeFile(run.drive.file(leftover.hostName), leftover.content);
  writeFile(run.drive.file("hist1.txt"), "short");
  printText(run.records->console, "PREVIOUS SCREEN");
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  // On success the folder must hold the cleaned file alone, so the empty leftover is gone
  // whichever way its name was spelled, and so is the work file the pass made for itself.
  if (leftover.error == 0) {
    ASSERT_TRUE(ending.exited) << "fault " << ending.error;
    EXPECT_EQ(namesIn(run.drive.path), std::vector<std::string>{"hist1.txt"});
    return;
  }
  EXPECT_EQ(ending.error, leftover.error);
  // Error 75 also comes from other refusals, such as deleting a read-only file. The operation
  // recorded with the fault shows that this one came from the check for a leftover.
  EXPECT_EQ(ending.where.operation, faultAt::openOutputLeftover.operation);
  // "PREVIOUS SCREEN" is 15 characters long. Finding it still in row 1 proves that the fault came
  // before the screen was cleared.
  EXPECT_EQ(run.screenRow(1).substr(0, 15), "PREVIOUS SCREEN");
  EXPECT_EQ(readFile(run.drive.file(leftover.hostName)), leftover.content);
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), "short");
}

INSTANTIATE_TEST_SUITE_P(Pass, LeftoverWorkFile,
                         ::testing::Values(LeftoverCase{"emptyUpperCase", "XYZXYZ", "", 0},
                                           LeftoverCase{"emptyLowerCase", "xyzxyz", "", 0},
                                           LeftoverCase{"textUpperCase", "XYZXYZ", "only copy", 75},
                                           LeftoverCase{"textLowerCase", "xyzxyz", "only copy",
                                                        75}),
                         [](const ::testing::TestParamInfo<LeftoverCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

// Faults in the two opens come before the screen is cleared and change no file.
TEST(PassOpening, ReadOnlyWorkFileIsRefusedBeforeTheScreenIsCleared) {
  PassFixture run;
  openDetachedDisplay(run.records->console.display);  // a screen to look at
  // This leftover is read-only as well as filled. No interpreter is set, since the pass stops long
  // before it needs one.
  writeFile(run.drive.file("XYZXYZ"), "left over", 0444);
  writeFile(run.drive.file("hist1.txt"), "original");
  printText(run.records->console, "PREVIOUS SCREEN");
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  EXPECT_FALSE(ending.exited);
  EXPECT_EQ(ending.error, 75);
  EXPECT_EQ(run.screenRow(1).substr(0, 15), "PREVIOUS SCREEN");
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), "original");
  EXPECT_EQ(readFile(run.drive.file("XYZXYZ")), "left over");
  // The chosen file was opened on channel 1 before the work file was refused, and a handle of zero
  // or more means the channel is still open. clean() reports the fault without closing the
  // channels.
  EXPECT_TRUE(run.records->channels.channels[1].handle >= 0) << "channel 1 stays for the stop";
}

// The pass has the file open for input on channel 1 when it asks for the same file as output,
// which is error 55. The file holds text, so a leftover check made first would have given 75; the
// test for open files has to precede it. The two blanks in the text would show if it had been
// cleaned.
TEST(PassOpening, ChoosingTheWorkFileItselfIsRefused) {
  PassFixture run;
  openDetachedDisplay(run.records->console.display);  // a screen to look at
  writeFile(run.drive.file("XYZXYZ"), "its  own text");
  printText(run.records->console, "PREVIOUS SCREEN");
  run.choose("", "XYZXYZ");

  const Ending ending = run.clean();

  EXPECT_FALSE(ending.exited);
  EXPECT_EQ(ending.error, 55);
  EXPECT_EQ(run.screenRow(1).substr(0, 15), "PREVIOUS SCREEN");
  EXPECT_EQ(namesIn(run.drive.path), std::vector<std::string>{"XYZXYZ"});
  EXPECT_EQ(readFile(run.drive.file("XYZXYZ")), "its  own text");
}

// The chosen file is opened before the work file is made. In the opposite order a mistyped name
// would leave an empty XYZXYZ behind.
TEST(PassOpening, MissingChosenFileIsFileNotFound) {
  PassFixture run;
  run.choose("", "GONE.TXT");

  const Ending ending = run.clean();

  EXPECT_EQ(ending.error, 53);
  EXPECT_TRUE(namesIn(run.drive.path).empty()) << "no work file is made";
}

TEST(PassDeletion, ReadOnlyChosenFileStaysAndTheWorkFileHoldsTheCleanedText) {
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  // Mode 0444 allows reading, so the pass gets through all of the cleaning and is stopped only
  // when it comes to delete the file.
  writeFile(run.drive.file("hist1.txt"), "read  only.text", 0444);
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  EXPECT_FALSE(ending.exited);
  EXPECT_EQ(ending.error, 75);
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), "read  only.text");
  EXPECT_EQ(permissionsOf(run.drive.file("hist1.txt")), 0444u);
  // The cleaned text remains in XYZXYZ beside the untouched original. Another pass in this folder
  // would be refused for as long as that filled work file lies there.
  EXPECT_EQ(readFile(run.drive.file("XYZXYZ")), "read only. Text");
  EXPECT_EQ(run.shown(), "read only. Text") << "the whole echo came before the deletion";
}

// The names of a path prefix that makes the rename command 125 characters:
// "C:\" and eleven directories of eight letters, then HIST1.TXT.
std::string deepPrefix(const std::string& root, std::string& hostDirectory) {
  // The prefix comes to 3 + 11 * 9 = 102 characters. "RENAME " adds 7, XYZXYZ 6, the blank 1 and
  // HIST1.TXT 9, which makes 125; HIST.TXT is one shorter and gives 124.
  std::string prefix = "C:\\";
  hostDirectory = root;
  for (int level = 1; level <= 11; ++level) {
    // Adding 10000 keeps the number at five digits, dir10001 to dir10011. Each name is then eight
    // characters long and serves as its own DOS name, with no shortened form that could change the
    // count.
    const std::string name = "dir" + std::to_string(10000 + level);
    hostDirectory += "/" + name;
    // create_directory makes one level only and needs the parent to exist, so the folders are made
    // from the top down. After the loop hostDirectory names the deepest one.
    std::filesystem::create_directory(hostDirectory);
    prefix += upperCased(name) + "\\";
  }
  return prefix;
}

// A rename command of 125 characters is refused before anything is
// replaced; one of 124 runs.
struct LengthCase {
  const char* name;
  const char* hostName;
  const char* dosName;
  std::size_t commandLength;
  bool runs;
};

class PassRenameLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(PassRenameLength, Is124CharactersAtMost) {
  const LengthCase& c = GetParam();
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  std::string directory;
  const std::string prefix = deepPrefix(run.drive.path, directory);
  writeFile(directory + "/" + c.hostName, "deep  down");
  run.choose(prefix, c.dosName);
  // Checks the length before the pass runs, so that a change to the prefix or the work file's name
  // cannot quietly move the cases away from the limit.
  ASSERT_EQ(renameCommandText(run.records->choice).size(), c.commandLength);

  const Ending ending = run.clean();

  if (c.runs) {
    ASSERT_TRUE(ending.exited) << "fault " << ending.error;
    EXPECT_EQ(namesIn(directory), std::vector<std::string>{c.hostName});
    EXPECT_EQ(readFile(directory + "/" + c.hostName), "deep down");
  } else {
    EXPECT_FALSE(ending.exited);
    EXPECT_EQ(ending.error, 5);
    // Both blanks are still there: the refusal came before the original was deleted, although the
    // cleaned text needs this command to reach its final name.
    EXPECT_EQ(readFile(directory + "/" + c.hostName), "deep  down");
  }
}

INSTANTIATE_TEST_SUITE_P(
    PassRenameCommand, PassRenameLength,
    ::testing::Values(LengthCase{"tooLong", "hist1.txt", "HIST1.TXT", 125, false},
                      LengthCase{"atTheLimit", "hist.txt", "HIST.TXT", 124, true}),
    [](const ::testing::TestParamInfo<LengthCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST(PassRenameCommand, NamesAreWorkFileThenBareName) {
  FileChoice choice;
  choice.pathPrefix = "C:\\TEXTS\\";
  choice.bareName = "HIST1.TXT";
  choice.filePath = choice.pathPrefix + choice.bareName;
  EXPECT_EQ(renameCommandText(choice), "RENAME C:\\TEXTS\\XYZXYZ HIST1.TXT");
  // filePath keeps its old value here, and the expected command has no path. The text is therefore
  // built from the prefix and the bare name. The second name never has a path, because the DOS
  // RENAME command accepts one in its first argument only.
  choice.pathPrefix.clear();
  EXPECT_EQ(renameCommandText(choice), "RENAME XYZXYZ HIST1.TXT");
}

// A script standing in for a command interpreter of the user's own.
std::string interpreterScript(const TempDirectory& where, const std::string& body) {
  const std::string path = where.file("interpreter");
  // The script needs its execute bits: an interpreter file without them is turned down with error
  // 5, as the notExecutable case shows.
  writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
  return path;
}

// The script reports success and does nothing, so the exit status proves nothing and the pass has
// to look for the file itself. By then the original is deleted, which is why the pass must put the
// cleaned text in place before it reports the fault.
TEST(PassInterpreter, ARenameThatDidNotHappenIsFileNotFoundWithStatus255) {
  PassFixture run;
  // Declared after the fixture because the script lies in its scratch folder; the setting is then
  // also destroyed before that folder.
  const ComspecSetting doesNothing(interpreterScript(run.scratch, "exit 0").c_str());
  writeFile(run.drive.file("hist1.txt"), "some  text");
  run.choose("", "HIST1.TXT");

  // Carries the fault on to the end of the program, so this Ending has both the error and the exit
  // status. After clean() a fault leaves exited false.
  const Ending ending = run.cleanToTheEnd();

  EXPECT_EQ(ending.error, 53);
  // A chosen file that is missing at the start gives error 53 too; the operation tells the two
  // apart.
  EXPECT_EQ(ending.where.operation, faultAt::renameNotDone.operation);
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.status, 255);
  // The run itself has put the cleaned text under the chosen name.
  EXPECT_EQ(namesIn(run.drive.path), std::vector<std::string>{"hist1.txt"});
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), "some text");
  // Searched for rather than compared, because the echo of the cleaned text comes before the
  // message in the same output.
  EXPECT_NE(run.shown().find("Error 53 occurred in module LINEMEND at address 0003:0173"),
            std::string::npos);
}

TEST(PassInterpreter, IsHandedSlashCAndTheCommandText) {
  PassFixture run;
  const std::string seen = run.scratch.file("arguments");
  // The script writes each argument followed by a bar, then does the rename itself, since
  // otherwise the run would end with error 53. The quoted "$@" keeps arguments whole, so two bars
  // mean two arguments: /C, and the entire command text with its blanks.
  const ComspecSetting recorder(
      interpreterScript(run.scratch, "printf '%s|' \"$@\" > '" + seen + "'\n" + "mv '" +
                                         run.drive.file("XYZXYZ") + "' '" +
                                         run.drive.file("hist1.txt") + "'")
          .c_str());
  writeFile(run.drive.file("hist1.txt"), "some  text");
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  ASSERT_TRUE(ending.exited) << "fault " << ending.error;
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(readFile(seen), "/C|RENAME XYZXYZ HIST1.TXT|");
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), "some text");
}

TEST(PassInterpreter, ACopyUnderTheChosenNameCountsAsDone) {
  PassFixture run;
  // cp gives the chosen name a new file and leaves XYZXYZ where it is. The pass must therefore
  // accept a result that is not the work file itself; the test does not say what becomes of the
  // work file.
  const ComspecSetting copier(interpreterScript(run.scratch, "cp '" + run.drive.file("XYZXYZ") +
                                                                 "' '" +
                                                                 run.drive.file("hist1.txt") + "'")
                                  .c_str());
  writeFile(run.drive.file("hist1.txt"), "some  text");
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  ASSERT_TRUE(ending.exited) << "fault " << ending.error;
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), "some text");
}

struct InterpreterCase {
  const char* name;
  const char* file;  // under the scratch folder; nullptr: the folder itself
  const char* body;  // nullptr: no such file
  unsigned mode;
};

class UnrunnableInterpreter : public ::testing::TestWithParam<InterpreterCase> {};

// Found out before anything is deleted: the chosen file stays as it was.
TEST_P(UnrunnableInterpreter, IsBadUseBeforeTheDeletion) {
  const InterpreterCase& c = GetParam();
  PassFixture run;
  // A null file name selects the scratch folder itself, which exists but cannot be run. A null
  // body leaves the path as it is, so "no-such-interpreter" stays missing.
  const std::string path = c.file ? run.scratch.file(c.file) : run.scratch.path;
  if (c.body) writeFile(path, c.body, c.mode);
  const ComspecSetting interpreter(path.c_str());
  writeFile(run.drive.file("hist1.txt"), "some  text");
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  EXPECT_FALSE(ending.exited);
  EXPECT_EQ(ending.error, 5);
  // A command that is too long also gives error 5, so the operation is needed to show that the
  // interpreter was the cause.
  EXPECT_EQ(ending.where.operation, faultAt::interpreterMissing.operation);
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), "some  text");
  // The cleaning was finished and its result is kept, still with the owner-only mode the work file
  // was created with.
  EXPECT_EQ(readFile(run.drive.file("XYZXYZ")), "some text");
  EXPECT_EQ(permissionsOf(run.drive.file("XYZXYZ")), 0600u);
}

INSTANTIATE_TEST_SUITE_P(
    Pass, UnrunnableInterpreter,
    ::testing::Values(InterpreterCase{"missing", "no-such-interpreter", nullptr, 0},
                      InterpreterCase{"aFolder", nullptr, nullptr, 0},
                      InterpreterCase{"notExecutable", "interpreter", "#!/bin/sh\n", 0644}),
    [](const ::testing::TestParamInfo<InterpreterCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST(PassDiskFull, StopsWithDiskFullAndKeepsTheOriginal) {
  SmallTmpfs disk(64 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.whyNot;
  // 40 KiB fits on the 64 KiB disk once but not twice, so the space runs out while the work file
  // is being written. The plain text passes the filter unchanged, which lets the partial result be
  // compared directly with the start of the original.
  const std::string original = plainText(40 * 1024);
  writeFile(disk.path() + "/hist1.txt", original);
  PassFixture run(disk.path());
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  EXPECT_FALSE(ending.exited);
  EXPECT_EQ(ending.error, 61);
  EXPECT_EQ(readFile(disk.path() + "/hist1.txt"), original);
  const std::string partial = readFile(disk.path() + "/XYZXYZ");
  EXPECT_LT(partial.size(), original.size());
  EXPECT_EQ(partial, original.substr(0, partial.size())) << "what was written stays";
  EXPECT_LT(run.records->channels.channels[2].handle, 0) << "the work file is closed first";
}

// On the terminal: the pass clears the screen, the echo starts at row 1,
// column 1 with each carriage return as one cell, and the end leaves that
// screen with the cursor shown where the echo stopped.
TEST(PassOnTerminal, EchoesOnACleanScreenAndLeavesItThere) {
  TempDirectory drive;
  writeFile(drive.file("hist1.txt"), "hello.  world\r\n\r\nline two");
  // The lambda's return value is what waitForExit reports: 0 for the normal end, 100 plus the
  // error number for a fault, and 1 if cleanFile returned, which it must not do, since the pass
  // ends by throwing ProgramExit.
  PtyRun run = startFunctionOnPty([&drive] {
    const ComspecSetting builtIn(nullptr);
    auto records = std::make_unique<PassRecords>();
    setUpDrives(records->files, drive.path);
    openConsole(records->console, 0, 1);
    enterKeyMode(0);
    clearScreen(records->console);
    // The old text is put in row 3, below the single row the echo fills, so the check of rows 2 to
    // 25 finds it if the screen was not cleared.
    locateCursor(records->console, 3, 1);
    printText(records->console, "PREVIOUS SCREEN");
    records->choice = FileChoice{"HIST1.TXT", "", "HIST1.TXT"};
    try {
      cleanFile(records->console, records->files, records->channels, records->filter,
                records->choice);
    } catch (const ProgramExit& exit) {
      return exit.status;
    } catch (const Fault& fault) {
      return 100 + fault.error;
    }
    return 1;
  });
  PtyRunGuard guard{run};

  EXPECT_EQ(waitForExit(run), 0);

  const ScreenShot shot = takeScreenShot(run);
  // "hello. World" takes 12 cells, the carriage return 1 and "line two" 8, so 21 cells are filled
  // and the cursor must stand in column 22. The file keeps its line feed; only the echo drops it.
  const std::string echo = "hello. World\rline two";
  EXPECT_EQ(trimmedRowText(shot, 1), utf8Of(glyphsOf(echo)));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(trimmedRowText(shot, row), "") << "row " << row;
  EXPECT_EQ(shot.cursorRow, 1);
  EXPECT_EQ(shot.cursorColumn, static_cast<int>(echo.size()) + 1);
  EXPECT_TRUE(shot.cursorVisible);
  // enterKeyMode changed the terminal for single keys, and the end of the program has to undo that
  // for whatever uses the terminal next.
  EXPECT_TRUE(terminalModes(run).canonical);
  EXPECT_EQ(readFile(drive.file("hist1.txt")), "hello. World\r\nline two");
}

// The normal end writes what the channels hold, leaves the screen as it is
// and shows the cursor at the output position.
TEST(NormalEnd, ClosesTheChannelsAndLeavesTheScreen) {
  TempDirectory drive;
  PtyRun run = startFunctionOnPty([&drive] {
    auto records = std::make_unique<PassRecords>();
    setUpDrives(records->files, drive.path);
    openConsole(records->console, 0, 1);
    enterKeyMode(0);
    clearScreen(records->console);
    locateCursor(records->console, 5, 20);
    printText(records->console, "LAST WORDS");
    openOutput(records->channels, records->files, "OUT.TXT", 9);
    // Seven bytes do not fill a block, so they wait in the channel's buffer. They reach OUT.TXT
    // only if endProgram closes the channels before it throws.
    writeBytes(records->channels, 9, "pending");
    try {
      endProgram(records->console, records->channels);
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return 1;
  });
  PtyRunGuard guard{run};

  EXPECT_EQ(waitForExit(run), 0);

  const ScreenShot shot = takeScreenShot(run);
  EXPECT_EQ(trimmedRowText(shot, 5), std::string(19, ' ') + "LAST WORDS");
  EXPECT_EQ(shot.cursorRow, 5);
  // Output started in column 20 and "LAST WORDS" is ten characters long, which puts the cursor in
  // column 30.
  EXPECT_EQ(shot.cursorColumn, 30);
  EXPECT_TRUE(shot.cursorVisible);
  const TerminalModes modes = terminalModes(run);
  EXPECT_TRUE(modes.canonical);
  EXPECT_TRUE(modes.echo);
  EXPECT_EQ(readFile(drive.file("OUT.TXT")), "pending");
}

TEST(NormalEnd, RedirectedOutputGetsNothingMore) {
  PassFixture run;
  printText(run.records->console, "shown");
  Ending ending;
  try {
    endProgram(run.records->console, run.records->channels);
  } catch (const ProgramExit& exit) {
    ending.exited = true;
    ending.status = exit.status;
  }
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.status, 0);
  // An exact comparison: a cursor sequence or line end written to redirected output at the end
  // would fail here.
  EXPECT_EQ(run.shown(), "shown");
}

}  // namespace
}  // namespace linemend::testing
