/*
 * Checks how a typed file request turns into a file choice. The three rules for the entry (the ALL
 * rewrite, the appended "*.*" and the last separator) are tested by themselves, then together
 * through requestFile(). Such a test first gives ScriptedProgram its files and keys, because
 * requestFile() reads the keys while it runs, and then compares the request records, the output
 * bytes or the rows of the screen model. Both suites of whole answers go through expectChoice();
 * the answers that need C:'s root to be the test folder stand in a suite of their own, which is
 * skipped where it is not.
 */
#include "request/request_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mainflow/program_fixture.h"
#include "records/fault.h"
#include "request/dos_pattern.h"
#include "request/match_list.h"
#include "support/request_rows.h"

namespace linemend {
namespace {

using testing::kExpectedRequestRows;
using testing::ScriptedProgram;

// The rewritten text is the whole entry after the rule, so an entry that the rule does not touch
// still appears in capitals.
struct RewriteCase {
  const char* name;
  Text typed;
  Text rewritten;
};

class AllRule : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(AllRule, RewritesTheEntry) {
  EXPECT_EQ(applyAllRule(GetParam().typed), GetParam().rewritten);
}

// The last three characters count, in either case, and are replaced where they stand: "small"
// loses "all", keeps "SM" and becomes "SM*.*". A dot before them stays, which gives "REPORT.*.*"
// with two dots; RequestFileFault below shows what such a name leads to. Only ASCII letters are
// capitalised: the byte E9 comes out unchanged on both sides of the "T".
INSTANTIATE_TEST_SUITE_P(Entries, AllRule,
                         ::testing::Values(RewriteCase{"All", "all", "*.*"},
                                           RewriteCase{"Directory", "C:\\AB\\ALL", "C:\\AB\\*.*"},
                                           RewriteCase{"EndsInAll", "small", "SM*.*"},
                                           RewriteCase{"Extension", "REPORT.ALL", "REPORT.*.*"},
                                           RewriteCase{"TooShort", "al", "AL"},
                                           RewriteCase{"AllAtTheStart", "allen", "ALLEN"},
                                           RewriteCase{"AllInTheMiddle", "balls", "BALLS"},
                                           RewriteCase{"OneBeforeAll", "xall", "X*.*"},
                                           RewriteCase{"NoRule", "hist1", "HIST1"},
                                           RewriteCase{"MixedCase", "d:\\win\\aLl", "D:\\WIN\\*.*"},
                                           RewriteCase{"HighBytesKept", "\xe9t\xe9", "\xe9T\xe9"}),
                         [](const ::testing::TestParamInfo<RewriteCase>& p) {
                           return std::string(p.param.name);
                         });

// Here the entry is given in capitals, the form in which applyAllRule() leaves it.
struct PartialCase {
  const char* name;
  Text entry;
  bool appended;
};

class PartialNameRule : public ::testing::TestWithParam<PartialCase> {};

TEST_P(PartialNameRule, DecidesWhetherToAppend) {
  EXPECT_EQ(wantsAllFilesAppended(GetParam().entry), GetParam().appended);
}

// A star anywhere, even in the directory part, rules out the append. Otherwise the cases fit a
// test for a dot as the fourth character from the end: "HIST1.TXT" has one there and is left
// alone, while "HIS.TX" has "S" there and gets the append. An entry shorter than four characters
// is judged by its first character, so ".AB" is left alone and "A.B" is not.
INSTANTIATE_TEST_SUITE_P(Entries, PartialNameRule,
                         ::testing::Values(PartialCase{"Name", "HIS", true},
                                           PartialCase{"ThreeLetterExtension", "HIST1.TXT", false},
                                           PartialCase{"Star", "HI*", false},
                                           PartialCase{"StarInDirectory", "A*\\B", false},
                                           PartialCase{"Directory", "D:\\WIN\\NE", true},
                                           PartialCase{"TwoLetterExtension", "HIS.TX", true},
                                           PartialCase{"ShortTestsTheFirst", ".AB", false},
                                           PartialCase{"ShortName", "A.B", true},
                                           PartialCase{"OneCharacter", "X", true}),
                         [](const ::testing::TestParamInfo<PartialCase>& p) {
                           return std::string(p.param.name);
                         });

// prefixLength counts from 1, so the position of the last separator is also the length of the
// drive and directory part, and 0 means that there is no separator.
struct SeparatorCase {
  const char* name;
  Text entry;
  int prefixLength;
};

class SeparatorScan : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(SeparatorScan, FindsTheLastSeparator) {
  EXPECT_EQ(lastSeparatorPosition(GetParam().entry), GetParam().prefixLength);
}

// Each round adds five characters with two separators. Fifty rounds therefore give 100 separators,
// the last of them at position 250, just before the "H".
std::string manyUpAndDown(int times) {
  std::string entry;
  for (int i = 0; i < times; ++i) entry += "A\\..\\";
  return entry + "H*.*";
}

// Backslash, slash and colon all count, and the one furthest right wins whatever its kind: in
// "A\B:C" it is the colon, at 4. In "D:\WIN\NE*.*" the second backslash is the 7th character, so
// the name starts after 7.
INSTANTIATE_TEST_SUITE_P(
    Entries, SeparatorScan,
    ::testing::Values(SeparatorCase{"DriveAndDirectories", "D:\\WIN\\NE*.*", 7},
                      SeparatorCase{"Root", "\\X", 1}, SeparatorCase{"None", "HIS*.*", 0},
                      SeparatorCase{"Empty", "", 0}, SeparatorCase{"DriveOnly", "D:NEWS", 2},
                      SeparatorCase{"TrailingSeparator", "C:\\AB\\", 6},
                      SeparatorCase{"ColonAfterBackslash", "A\\B:C", 4},
                      SeparatorCase{"Slash", "SUB/HI*.*", 4},
                      SeparatorCase{"SlashAfterBackslash", "C:\\SUB/X\\Y/Z", 11},
                      // More than 99 separators still end at the last one.
                      SeparatorCase{"OverNinetyNine", manyUpAndDown(50), 250}),
    [](const ::testing::TestParamInfo<SeparatorCase>& p) { return std::string(p.param.name); });

// One run of the request screen. The typed text holds every answer of the run, each ended by "\r":
// first the entry, then the choice from the list where one is shown. The other fields are what the
// records must hold afterwards.
struct RequestCase {
  const char* name;
  std::vector<std::string> files;  // host paths below the start folder
  std::string typed;
  Text entry;
  Text filePath;
  Text pathPrefix;
  Text bareName;
  int prefixLength;
  bool listShown;
};

// The start folder is C:'s root on POSIX only; on Windows C: is the real
// drive, whose root holds none of the test's files.
#ifdef _WIN32
constexpr bool kStartFolderIsRootOfC = false;
#else
// A constant rather than an #ifdef around the tests, so that they are compiled on both platforms
// and report themselves as skipped on Windows.
constexpr bool kStartFolderIsRootOfC = true;
#endif

// Files and keys must be in place before requestFile() is called, since it looks up the entry and
// reads the answers within that one call.
void expectChoice(const RequestCase& c) {
  ScriptedProgram run;
  for (const std::string& file : c.files) {
    const auto slash = file.rfind('/');
    if (slash != std::string::npos) {
      // create_directory() makes one level only, so a case can use a folder directly below the
      // start folder but no deeper one. A folder that already exists is no error, so several files
      // may share it.
      std::filesystem::create_directory(run.drive.file(file.substr(0, slash)));
    }
    testing::writeFile(run.drive.file(file), "text");
  }
  run.type(c.typed);
  run.requestFile();
  const RequestRecords& request = run.request();
  EXPECT_EQ(request.entry, c.entry);
  EXPECT_EQ(request.fileChoice.filePath, c.filePath);
  EXPECT_EQ(request.fileChoice.pathPrefix, c.pathPrefix);
  EXPECT_EQ(request.fileChoice.bareName, c.bareName);
  // With Enter alone the prefix length is not compared; the 0 in that case only fills the field.
  if (!c.entry.empty()) {
    EXPECT_EQ(request.prefixLength, c.prefixLength);
  }
  // The heading in the output tells whether the match list was shown, which the records alone
  // would not reveal: an exact name and a chosen one leave the same kind of choice.
  EXPECT_EQ(run.shown().find(kListHeading) != std::string::npos, c.listShown);
}

class RequestFile : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestFile, LeavesTheChoice) {
  expectChoice(GetParam());
}

// Kept apart from RequestFile because these entries name paths from the root, and the files of a
// case are found there only if the start folder is that root.
class RequestFileFromTheRoot : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestFileFromTheRoot, LeavesTheChoice) {
  if (!kStartFolderIsRootOfC) GTEST_SKIP() << "C:'s root is the real drive's";
  expectChoice(GetParam());
}

// The lower-case host name is deliberate: choosing it must leave "HIST2.TXT" in capitals.
const std::vector<std::string> kHistories = {"HIST1.TXT", "hist2.txt"};
const std::vector<std::string> kSubHistory = {"sub/HIST1.TXT"};

// The cases fix the order of the steps. The ALL rewrite comes first, so "small" lists SM*.*
// although a file SMALL exists. An entry that then matches a file stands as typed, so "al" picks
// AL without a list. Otherwise "*.*" is appended and the list is shown: "sub\hi" becomes
// "SUB\HI*.*", and choice 1 joins the prefix "SUB\" to "HIST1.TXT". Leaving the list with Enter
// empties filePath and bareName but keeps the prefix, as "C:" shows.
INSTANTIATE_TEST_SUITE_P(
    Answers, RequestFile,
    ::testing::Values(
        RequestCase{"EnterAlone", kHistories, "\r", "", "", "", "", 0, false},
        RequestCase{"ExactName", kHistories, "hist1.txt\r", "HIST1.TXT", "HIST1.TXT", "",
                    "HIST1.TXT", 0, false},
        RequestCase{"PartialName", kHistories, "his\r2\r", "HIS*.*", "HIST2.TXT", "", "HIST2.TXT",
                    0, true},
        RequestCase{"PartialNameLeftWithoutChoice", kHistories, "his\r\r", "HIS*.*", "", "", "", 0,
                    true},
        RequestCase{"NameWithoutExtension",
                    {"HIST1.TXT"},
                    "hist1\r1\r",
                    "HIST1*.*",
                    "HIST1.TXT",
                    "",
                    "HIST1.TXT",
                    0,
                    true},
        RequestCase{"EndsInAll",
                    {"SMALL", "SMART.TXT"},
                    "small\r1\r",
                    "SM*.*",
                    "SMALL",
                    "",
                    "SMALL",
                    0,
                    true},
        RequestCase{"SevenCharacters",
                    {"HISTORY1.TXT"},
                    "history\r1\r",
                    "HISTORY*.*",
                    "HISTORY1.TXT",
                    "",
                    "HISTORY1.TXT",
                    0,
                    true},
        RequestCase{"QuestionMarkNamesTheFile",
                    {"HIST"},
                    "hist?\r",
                    "HIST?",
                    "HIST?",
                    "",
                    "HIST?",
                    0,
                    false},
        RequestCase{"All", kHistories, "all\r1\r", "*.*", "HIST1.TXT", "", "HIST1.TXT", 0, true},
        // "ALL" counts only as the last three characters.
        RequestCase{"AllAtTheStart",
                    {"ALLEN.TXT", "HIST1.TXT"},
                    "allen\r1\r",
                    "ALLEN*.*",
                    "ALLEN.TXT",
                    "",
                    "ALLEN.TXT",
                    0,
                    true},
        RequestCase{"AllInTheMiddle",
                    {"BALLS.TXT", "HIST1.TXT"},
                    "balls\r1\r",
                    "BALLS*.*",
                    "BALLS.TXT",
                    "",
                    "BALLS.TXT",
                    0,
                    true},
        RequestCase{"ShorterThanAll", {"AL", "ALLEN.TXT"}, "al\r", "AL", "AL", "", "AL", 0, false},
        RequestCase{"OneBeforeAll",
                    {"XALL", "XY.TXT", "HIST1.TXT"},
                    "xall\r2\r",
                    "X*.*",
                    "XY.TXT",
                    "",
                    "XY.TXT",
                    0,
                    true},
        RequestCase{"Subdirectory", kSubHistory, "sub\\hi\r1\r", "SUB\\HI*.*", "SUB\\HIST1.TXT",
                    "SUB\\", "HIST1.TXT", 4, true},
        RequestCase{"SubdirectoryExact", kSubHistory, "sub\\hist1.txt\r", "SUB\\HIST1.TXT",
                    "SUB\\HIST1.TXT", "SUB\\", "HIST1.TXT", 4, false},
        RequestCase{"DriveAlone", {"NOTE.TXT"}, "c:\r\r", "C:", "", "C:", "", 2, true},
        RequestCase{"SlashSubdirectory", kSubHistory, "sub/hi\r1\r", "SUB/HI*.*", "SUB/HIST1.TXT",
                    "SUB/", "HIST1.TXT", 4, true}),
    [](const ::testing::TestParamInfo<RequestCase>& p) { return std::string(p.param.name); });

// The prefix keeps the separators as they were typed, so "c:/sub/hist1.txt" gives "C:/SUB/", and
// both spellings have length 7.
INSTANTIATE_TEST_SUITE_P(
    Answers, RequestFileFromTheRoot,
    ::testing::Values(RequestCase{"DirectoryAll", kSubHistory, "c:\\sub\\all\r1\r", "C:\\SUB\\*.*",
                                  "C:\\SUB\\HIST1.TXT", "C:\\SUB\\", "HIST1.TXT", 7, true},
                      // An empty last part: nothing to compare, so always the list.
                      RequestCase{"DirectoryAlone", kSubHistory, "c:\\sub\\\r1\r", "C:\\SUB\\",
                                  "C:\\SUB\\HIST1.TXT", "C:\\SUB\\", "HIST1.TXT", 7, true},
                      RequestCase{"Root", {"X"}, "\\x\r", "\\X", "\\X", "\\", "X", 1, false},
                      RequestCase{"SlashSubdirectoryExact", kSubHistory, "c:/sub/hist1.txt\r",
                                  "C:/SUB/HIST1.TXT", "C:/SUB/HIST1.TXT", "C:/SUB/", "HIST1.TXT", 7,
                                  false}),
    [](const ::testing::TestParamInfo<RequestCase>& p) { return std::string(p.param.name); });

// A filePath built with "/" must name the file in the directory that was
// searched, not one of the same name beside it.
TEST(RequestFile, SlashAnswerNamesTheSearchedDirectory) {
  if (!kStartFolderIsRootOfC) GTEST_SKIP() << "C:'s root is the real drive's";
  ScriptedProgram run;
  std::filesystem::create_directory(run.drive.file("sub"));
  // The same name in the start folder is the wrong file that a lost directory part would lead to.
  testing::writeFile(run.drive.file("HIST1.TXT"), "root");
  testing::writeFile(run.drive.file("sub/HIST1.TXT"), "sub");
  run.type("sub/hi\r1\r");
  run.requestFile();
  // The choice still reads "SUB/HIST1.TXT" here. preparePattern() puts the drive and root in front
  // and turns the slash into a backslash; the expected text starts at "C:\" only because the start
  // folder is the root.
  const PreparedPath prepared =
      preparePattern(run.program->files, run.request().fileChoice.filePath, PatternUse::file);
  EXPECT_EQ(prepared.text, "C:\\SUB\\HIST1.TXT");
  // The prefix ends in its separator, so a name can be appended directly. A file named this way
  // must land in the same directory as the chosen one.
  const PreparedPath workFile = preparePattern(
      run.program->files, run.request().fileChoice.pathPrefix + "XYZXYZ", PatternUse::file);
  EXPECT_EQ(workFile.text, "C:\\SUB\\XYZXYZ");
}

TEST(RequestFile, OtherDrivesKeepTheirPrefix) {
  ScriptedProgram run;
  testing::TempDirectory driveD;
  // D: is mapped to a folder of the test's own, so its root is known on every platform and no skip
  // is needed.
  addDrive(run.program->files, 'D', driveD.path);
  testing::writeFile(driveD.file("NEWS"), "news");
  std::filesystem::create_directory(driveD.file("win"));
  testing::writeFile(driveD.file("win/NEWS.TXT"), "a");
  testing::writeFile(driveD.file("win/NEAR.TXT"), "b");
  // Keys for both calls: the first reads up to the first "\r", the second takes the entry and the
  // choice that remain.
  run.type("d:news\rd:\\win\\ne\r2\r");

  run.requestFile();
  EXPECT_EQ(run.request().entry, "D:NEWS");
  EXPECT_EQ(run.request().prefixLength, 2);
  EXPECT_EQ(run.request().fileChoice.filePath, "D:NEWS");
  EXPECT_EQ(run.request().fileChoice.pathPrefix, "D:");
  EXPECT_EQ(run.request().fileChoice.bareName, "NEWS");
  // This has to be checked before the second call, which does show the list.
  EXPECT_EQ(run.shown().find(kListHeading), std::string::npos);

  run.requestFile();
  EXPECT_EQ(run.request().entry, "D:\\WIN\\NE*.*");
  EXPECT_EQ(run.request().prefixLength, 7);
  // Choice 2 is NEWS.TXT although it was written first, so the list must place NEAR.TXT ahead of
  // it.
  EXPECT_EQ(run.request().fileChoice.filePath, "D:\\WIN\\NEWS.TXT");
  EXPECT_EQ(run.request().fileChoice.pathPrefix, "D:\\WIN\\");
  EXPECT_EQ(run.request().fileChoice.bareName, "NEWS.TXT");
}

// The prompt has no line end, because the echo of the answer follows it on the same line; callers
// append that echo.
std::string requestScreenBytes() {
  std::string bytes;
  for (std::string_view row : kExpectedRequestRows) bytes += std::string(row) + "\r\n";
  return bytes + "HIT ENTER TO END? ";
}

// Redirected output gets the rows as lines: the 80-character row is one line
// like the others.
TEST(RequestFile, WritesTheScreenRows) {
  ScriptedProgram run;
  run.type("\r");
  run.requestFile();
  EXPECT_EQ(run.shown(), requestScreenBytes() + "\r\n");
}

TEST(RequestFile, NotFoundShowsTheNoticeAndAsksAgain) {
  ScriptedProgram run;
  testing::writeFile(run.drive.file("HIST1.TXT"), "x");
  // A mark in a slot that this search has no match for. It must be gone at the end, which shows
  // that a search clears old matches.
  run.request().matchList.slots[7] = "KEPT";
  // Four answers: an entry without a match, a wrong and then a right answer to the notice, and an
  // entry that names a file.
  run.type("qqq\rabc\r\rhist1.txt\r");
  run.requestFile();
  // The notice accepts Enter but not "abc", which brings "Redo from start". The repeated question
  // lacks the name, since only the text from " NOT FOUND" on is asked again. After Enter the whole
  // request screen is written once more.
  const std::string expected = requestScreenBytes() + "qqq\r\n" +
                               "\r\n\r\n   QQQ*.* NOT FOUND - HIT ENTER? abc\r\n" +
                               "\r\nRedo from start\r\n NOT FOUND - HIT ENTER? \r\n" +
                               requestScreenBytes() + "hist1.txt\r\n";
  EXPECT_EQ(run.shown(), expected);
  EXPECT_EQ(run.request().fileChoice.filePath, "HIST1.TXT");
  EXPECT_TRUE(run.request().matchList.slots[7].empty());
}

TEST(RequestFile, EnterAloneLeavesTheMatchList) {
  ScriptedProgram run;
  // Both values are marks: Enter alone must end the request before a search resets the slots or
  // the count.
  run.request().matchList.slots[7] = "KEPT";
  run.request().matchList.matchCount = 9;
  run.type("\r");
  run.requestFile();
  EXPECT_EQ(run.request().matchList.slots[7], "KEPT");
  EXPECT_EQ(run.request().matchList.matchCount, 9);
}

// Model rows always have the full width, so expected text needs its trailing blanks. resize()
// would also cut longer text, so pass at most one row.
std::string padded(std::string text) {
  text.resize(kScreenColumns, ' ');
  return text;
}

TEST(RequestScreenLayout, RowsOfTheTableAreTheScreenRows) {
  ScriptedProgram run;
  run.typeOnModel("\r");
  run.requestFile();
  // Screen rows count from 1 and the table from 0. A row of the full 80 characters must not cost
  // an extra line, or every row after it would be one too low.
  for (int row = 1; row <= 20; ++row) {
    EXPECT_EQ(run.modelRow(row), padded(std::string(kExpectedRequestRows[row - 1])))
        << "row " << row;
  }
  EXPECT_EQ(run.modelRow(21), padded("HIT ENTER TO END? "));
  for (int row = 22; row <= kScreenRows; ++row) EXPECT_EQ(run.modelRow(row), padded(""));
  EXPECT_EQ(run.program->console.state.cursorRow, 22);
  EXPECT_EQ(run.program->console.state.cursorColumn, 1);
}

TEST(RequestScreenLayout, NotFoundNoticeOnTheBottomRow) {
  ScriptedProgram run;
  run.typeOnModel("qqq\r");
  // The script ends after the first answer, so the notice finds no key and the Fault leaves the
  // screen as it was while waiting.
  EXPECT_THROW(run.requestFile(), Fault);  // no answer to the notice
  EXPECT_EQ(run.modelRow(21), padded("HIT ENTER TO END? qqq"));
  EXPECT_EQ(run.modelRow(22), padded(""));
  EXPECT_EQ(run.modelRow(23), padded(""));
  // Enter moves the cursor from row 21 to 22, and the two empty lines before the notice take it to
  // 24. The notice is 33 characters long, which puts the cursor at column 34.
  EXPECT_EQ(run.modelRow(24), padded("   QQQ*.* NOT FOUND - HIT ENTER? "));
  EXPECT_EQ(run.program->console.state.cursorRow, 24);
  EXPECT_EQ(run.program->console.state.cursorColumn, 34);
}

// An answer past column 80 runs into the next row; a notice longer than
// the rest of the row wraps and scrolls.
TEST(RequestScreenLayout, LongAnswerAndLongNotice) {
  ScriptedProgram run;
  std::string typed;
  // Each ".\" stays in the start folder, so the entry grows long while only the name QQQ is
  // missing.
  for (int i = 0; i < 30; ++i) typed += ".\\";
  typed += "QQQ";  // 63 characters: one more than row 21 holds after the prompt
  run.typeOnModel(typed + "\r");
  EXPECT_THROW(run.requestFile(), Fault);
  // Two rows scrolled: one by the second empty line, one by the notice's wrap.
  for (int row = 1; row <= 18; ++row) {
    EXPECT_EQ(run.modelRow(row), padded(std::string(kExpectedRequestRows[row + 1])))
        << "row " << row;
  }
  // The prompt takes 18 of the 80 columns and leaves 62; the 63rd character starts the next row.
  // Two scrolls then move rows 21 and 22 up to 19 and 20.
  EXPECT_EQ(run.modelRow(19), "HIT ENTER TO END? " + typed.substr(0, 62));
  EXPECT_EQ(run.modelRow(20), padded(typed.substr(62)));
  EXPECT_EQ(run.modelRow(21), padded(""));
  EXPECT_EQ(run.modelRow(22), padded(""));
  // Three blanks, 63 typed characters, "*.*" and " NOT FOUND " make exactly 80, so the notice
  // breaks before the dash.
  EXPECT_EQ(run.modelRow(23), "   " + typed + "*.* NOT FOUND ");
  EXPECT_EQ(run.modelRow(24), padded("- HIT ENTER? "));
}

struct BadNameCase {
  const char* name;
  std::vector<std::string> files;
  std::string typed;
  int error;
};

class RequestFileFault : public ::testing::TestWithParam<BadNameCase> {};

TEST_P(RequestFileFault, StopsTheRun) {
  ScriptedProgram run;
  for (const std::string& file : GetParam().files) testing::writeFile(run.drive.file(file), "x");
  run.type(GetParam().typed);
  // A plain try block instead of EXPECT_THROW, because the error number inside the Fault is
  // checked as well.
  try {
    run.requestFile();
    ADD_FAILURE() << "no fault";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.error, GetParam().error);
  }
}

// In the first three cases a file with a similar name exists, yet the name itself is refused.
// "his.tx" matches nothing and becomes "HIS.TX*.*", and "report.all" becomes "REPORT.*.*", each
// with a second dot. Seven characters still pass, as SevenCharacters above shows, because the star
// is then the 8th.
INSTANTIATE_TEST_SUITE_P(
    Answers, RequestFileFault,
    ::testing::Values(
        // The appended "*" is the 9th name character, so its "." is a second one.
        BadNameCase{"EightCharacters", {"HISTORY1.TXT"}, "history1\r", error::badFileName},
        BadNameCase{"TwoLetterExtension", {"HIST1.TXT"}, "his.tx\r", error::badFileName},
        BadNameCase{"AllExtension", {"REPORT.TXT"}, "report.all\r", error::badFileName},
        BadNameCase{"NoSuchDrive", {"HIST1.TXT"}, "q:x\r", error::noSuchDrive},
        BadNameCase{"ForbiddenCharacter", {"HIST1.TXT"}, "a+b\r", error::badFileName}),
    [](const ::testing::TestParamInfo<BadNameCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace linemend
