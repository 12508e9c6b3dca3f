/*
 * Checks how matching file names are sorted, listed in pages and chosen from. The first tests call
 * sortMatches on a hand-made MatchList. The others create files on a scripted drive, queue the
 * keys to be typed, and then call requestFile, which asks for a name, gathers and sorts the
 * matches, and asks a question below each page. Keys must be queued before the call, since running
 * out of them ends it with a fault. Output is checked as a stream of text through shown(), or row
 * by row on a screen model after typeOnModel.
 */
#include "request/match_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mainflow/program_fixture.h"
#include "records/fault.h"
#include "request/request_screen.h"

namespace linemend {
namespace {

using testing::ScriptedProgram;

// Builds a list the way the program holds it: names start at slot 1 and slot 0 stays empty, so
// that a slot's index is the number shown beside the name.
MatchList listOf(const std::vector<Text>& names) {
  MatchList list;
  for (std::size_t i = 0; i < names.size(); ++i) list.slots[i + 1] = names[i];
  list.matchCount = static_cast<int>(names.size());
  return list;
}

// Returns the names in slots 1 to matchCount, leaving out slot 0 and whatever lies beyond the
// count.
std::vector<Text> slotsOf(const MatchList& list) {
  return std::vector<Text>(list.slots.begin() + 1, list.slots.begin() + 1 + list.matchCount);
}

// The name becomes part of the test's name, where googletest takes only letters and digits, so it
// has no blanks.
struct SortCase {
  const char* name;
  std::vector<Text> given;
  std::vector<Text> sorted;
};

class SortMatches : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortMatches, PutsTheNamesInTextOrder) {
  MatchList list = listOf(GetParam().given);
  sortMatches(list);
  EXPECT_EQ(slotsOf(list), GetParam().sorted);
  // An empty text sorts before any name, so a sort that took in slot 0 would still look ordered;
  // this checks that no name moved into it.
  EXPECT_TRUE(list.slots[0].empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, SortMatches,
    ::testing::Values(
        SortCase{"SearchOrder", {"C.TXT", "A.TXT", "B.TXT"}, {"A.TXT", "B.TXT", "C.TXT"}},
        // "." (46) comes before "1" (49).
        SortCase{"DotBeforeDigit", {"A1.TXT", "A.TXT"}, {"A.TXT", "A1.TXT"}},
        SortCase{"ShorterFirst", {"ABC", "AB"}, {"AB", "ABC"}},
        SortCase{"OneName", {"ONLY.TXT"}, {"ONLY.TXT"}},
        // Bytes above 127 count as unsigned: after every letter.
        SortCase{"HighBytesLast", {"\xC9T.TXT", "Z.TXT", "A.TXT"}, {"A.TXT", "Z.TXT", "\xC9T.TXT"}},
        SortCase{"SmallestLast", {"D", "C", "B", "A"}, {"A", "B", "C", "D"}}),
    [](const ::testing::TestParamInfo<SortCase>& p) { return std::string(p.param.name); });

// Fills every slot in reverse order. The numbers are padded to four digits so that text order and
// number order agree; without the padding F10 would come before F2.
TEST(SortMatches, SortsAFullTableGivenBackwards) {
  std::vector<Text> names;
  for (int i = kMostMatches; i >= 1; --i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    names.emplace_back(name);
  }
  MatchList list = listOf(names);
  sortMatches(list);
  // Strictly less, so a name copied over its neighbour would be noticed too. The loop ends one
  // short because it looks at slot k + 1.
  for (int k = 1; k < kMostMatches; ++k) ASSERT_LT(list.slots[k], list.slots[k + 1]);
  EXPECT_EQ(list.slots[1], "F0001.TXT");
  EXPECT_EQ(list.slots[kMostMatches], "F2000.TXT");
}

// Creates n001.txt, n002.txt and so on. With three digits, sorted position k is file number k for
// up to 999 files, which lets a test work out the expected name from the number typed.
void makeNumberedFiles(ScriptedProgram& run, int count) {
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "n%03d.txt", i);
    testing::writeFile(run.drive.file(name), "text\r\n");
  }
}

// An empty chosen means that the request ended without a file.
struct AnswerCase {
  const char* name;
  int files;
  std::string answers;  // typed at the page questions, each ended with Enter
  std::string chosen;   // filePath afterwards
};

class PageAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(PageAnswer, ChoosesTheExpectedFile) {
  ScriptedProgram run;
  makeNumberedFiles(run, GetParam().files);
  // The first answer, n, is the file name asked for, which the request widens to N*.*; the answers
  // of the case then go to the page questions.
  run.type("n\r" + GetParam().answers);
  run.requestFile();
  EXPECT_EQ(run.request().entry, "N*.*");
  EXPECT_EQ(run.request().fileChoice.filePath, GetParam().chosen);
  EXPECT_EQ(run.request().matchList.matchCount, GetParam().files);
}

// An answer is rounded to a whole number, with halves going to the even neighbour: 2.5 gives 2 and
// 3.5 gives 4. A page has 80 cells, so 150 of 200 picks a name that has not been shown yet. Zero
// goes on to the next names, and after the last page that ends the request with no file. The
// answer "1,2" is refused and the question is put again, so the 3 after it counts.
INSTANTIATE_TEST_SUITE_P(
    Answers, PageAnswer,
    ::testing::Values(AnswerCase{"EnterAlone", 3, "\r", ""},
                      AnswerCase{"Number", 20, "12\r", "N012.TXT"},
                      AnswerCase{"NumberThenLetters", 20, "12X\r", "N012.TXT"},
                      AnswerCase{"RoundsUp", 20, "0.6\r", "N001.TXT"},
                      AnswerCase{"HalfGoesToEvenBelow", 20, "2.5\r", "N002.TXT"},
                      AnswerCase{"HalfGoesToEvenAbove", 20, "3.5\r", "N004.TXT"},
                      AnswerCase{"RoundsToNothing", 3, "0.4\r", ""},
                      AnswerCase{"NotYetShown", 200, "150\r", "N150.TXT"},
                      AnswerCase{"BeyondTheCount", 3, "4\r", ""},
                      AnswerCase{"LargestWholeNumber", 3, "32767\r", ""},
                      AnswerCase{"MoreAfterTheLastPage", 3, "M\r", ""},
                      AnswerCase{"LowerCaseM", 3, "m\r", ""}, AnswerCase{"Negative", 3, "-3\r", ""},
                      AnswerCase{"Word", 3, "NONE\r", ""},
                      AnswerCase{"BlanksAroundM", 3, "   M  \r", ""},
                      AnswerCase{"ZeroGoesOnBelow", 100, "0\r2\r", "N002.TXT"},
                      AnswerCase{"MoreThenChoose", 100, "M\r95\r", "N095.TXT"},
                      AnswerCase{"MoreThenMore", 100, "M\rM\r", ""},
                      AnswerCase{"RefusedThenChosen", 3, "1,2\r3\r", "N003.TXT"}),
    [](const ::testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

// Here the answer is given without its Enter, which the test adds, unlike the answers in
// AnswerCase.
struct FaultCase {
  const char* name;
  std::string answer;
  int error;
};

class PageAnswerFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PageAnswerFault, EndsTheRunWithTheError) {
  ScriptedProgram run;
  makeNumberedFiles(run, 3);
  run.type("n\r" + GetParam().answer + "\r");
  try {
    run.requestFile();
    ADD_FAILURE() << "no fault";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.error, GetParam().error);
  }
}

// The whole numbers allowed run from -32768 to 32767, so the first two cases lie just one outside.
// 1E400 is already beyond what a double can hold, whose largest value is about 1.8E308.
INSTANTIATE_TEST_SUITE_P(
    Answers, PageAnswerFault,
    ::testing::Values(FaultCase{"AboveTheRange", "32768", error::overflow},
                      FaultCase{"BelowTheRange", "-32769", error::overflow},
                      FaultCase{"TooLargeForDouble", "1E400", error::overflow},
                      FaultCase{"TypeMarkDoesNotFit", "5.5%", error::typeMismatch}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

// Makes one cell of 20 characters: the number in four places, two blanks, and the name padded to
// 14. Four cells therefore fill a row of 80 characters.
std::string cellText(int number, const std::string& name) {
  char cell[32];
  std::snprintf(cell, sizeof cell, "%4d  %-14s", number, name.c_str());
  return cell;
}

// On redirected output the list is the same lines as on the screen, each
// ended with 13 10.
TEST(ListMatches, WritesTheNoticeThePageAndTheQuestion) {
  ScriptedProgram run;
  makeNumberedFiles(run, 6);
  run.type("n\r\r");
  run.requestFile();
  std::string expected = "\r\n\r\n   SORTING... PLEASE WAIT\r\n";
  expected += "LIST OF MATCHING FILES SORTED BY NAME\r\n\r\n";
  // Four cells make a row, so the fifth name begins a new line. The second row is not full and is
  // ended before the closing rows.
  for (int k = 1; k <= 4; ++k) expected += cellText(k, "N00" + std::to_string(k) + ".TXT");
  expected += "\r\n";
  for (int k = 5; k <= 6; ++k) expected += cellText(k, "N00" + std::to_string(k) + ".TXT");
  expected += "\r\n\r\nNO MORE FILES TO LIST\r\n\r\n";
  expected += "   ENTER NUMBER OF FILE, M FOR MORE OR HIT ENTER FOR MAIN MENU? \r\n";
  const std::string shown = run.shown();
  ASSERT_GE(shown.size(), expected.size());
  // Compares only the end of the output, so what was printed before the sorting notice does not
  // matter. The size check above keeps the subtraction from wrapping around.
  EXPECT_EQ(shown.substr(shown.size() - expected.size()), expected);
}

TEST(ListMatches, MoreAfterTheLastNameLeavesAFreshHeading) {
  ScriptedProgram run;
  makeNumberedFiles(run, 2);
  run.type("n\rM\r");
  run.requestFile();
  // M prints a new heading even though no names are left, and the request then ends, so the output
  // stops right after the heading.
  const std::string tail = "MENU? M\r\nLIST OF MATCHING FILES SORTED BY NAME\r\n\r\n";
  const std::string shown = run.shown();
  ASSERT_GE(shown.size(), tail.size());
  EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail);
}

TEST(ListMatches, OtherAnswersGoOnBelowTheQuestion) {
  ScriptedProgram run;
  makeNumberedFiles(run, 81);
  // The answer 0 goes on to cell 81 directly under the question, without the new heading that M
  // would bring.
  run.type("n\r0\r\r");
  run.requestFile();
  const std::string tail = "MENU? 0\r\n" + cellText(81, "N081.TXT") +
                           "\r\n\r\nNO MORE FILES TO LIST\r\n\r\n"
                           "   ENTER NUMBER OF FILE, M FOR MORE OR HIT ENTER FOR MAIN MENU? \r\n";
  const std::string shown = run.shown();
  ASSERT_GE(shown.size(), tail.size());
  EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail);
}

TEST(ListMatches, GathersAtMostTwoThousandNames) {
  ScriptedProgram run;
  std::set<std::string> created;
  // Three more files than the list can hold. Which three are left out depends on the order of the
  // host, so the checks below ask only that each name was created and that the order is right.
  for (int i = 1; i <= kMostMatches + 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "N%04d.TXT", i);
    testing::writeFile(run.drive.file(name), "");
    created.insert(name);
  }
  for (int i = 1; i <= 5; ++i) {
    testing::writeFile(run.drive.file("Q" + std::to_string(i) + ".TXT"), "");
  }
  // Keys for two requests: n with the choice of number 2000, then q with Enter alone at its page
  // question.
  run.type("n\r2000\rq\r\r");

  run.requestFile();
  // This is a reference, so after the second request the same variable shows the new list.
  const MatchList& list = run.request().matchList;
  ASSERT_EQ(list.matchCount, kMostMatches);
  for (int k = 1; k <= kMostMatches; ++k) {
    EXPECT_EQ(created.count(list.slots[k]), 1U) << list.slots[k];
    if (k < kMostMatches) {
      EXPECT_LT(list.slots[k], list.slots[k + 1]);
    }
  }
  EXPECT_EQ(run.request().fileChoice.filePath, list.slots[kMostMatches]);

  // A later, shorter list counts only its own names.
  run.requestFile();
  EXPECT_EQ(run.request().entry, "Q*.*");
  EXPECT_EQ(list.matchCount, 5);
  // Slot 6 held a name from the longer list before, so this shows that names beyond the new count
  // are cleared and not just left uncounted.
  EXPECT_TRUE(list.slots[6].empty());
  // Enter alone must also clear the path chosen in the first request.
  EXPECT_TRUE(run.request().fileChoice.filePath.empty());
}

TEST(ListMatches, OneMatchIsListedAlone) {
  ScriptedProgram run;
  testing::writeFile(run.drive.file("HIST1.TXT"), "x");
  // Even a single match is not taken by itself; it is listed and has to be chosen with 1.
  run.type("hist1\r1\r");
  run.requestFile();
  EXPECT_EQ(run.request().matchList.matchCount, 1);
  EXPECT_EQ(run.request().fileChoice.filePath, "HIST1.TXT");
  EXPECT_NE(run.shown().find(cellText(1, "HIST1.TXT") + "\r\n\r\nNO MORE FILES TO LIST\r\n"),
            std::string::npos);
}

using Rows = std::map<int, std::string>;

// Checks every row of the screen, padded with blanks to full width. A row that is not in the map
// must be empty, so leftovers from an earlier page make the test fail.
void expectModel(const ScriptedProgram& run, const Rows& rows) {
  for (int row = 1; row <= kScreenRows; ++row) {
    const auto it = rows.find(row);
    std::string want = it == rows.end() ? "" : it->second;
    want.resize(kScreenColumns, ' ');
    EXPECT_EQ(run.modelRow(row), want) << "row " << row;
  }
}

// Joins the cells from first to last, both included. It adds no line ends, so a caller should ask
// for at most four cells, one row's worth.
std::string cellsRow(int first, int last) {
  std::string row;
  char name[32];
  for (int k = first; k <= last; ++k) {
    std::snprintf(name, sizeof name, "N%03d.TXT", k);
    row += cellText(k, name);
  }
  return row;
}

const std::string kQuestionRow = "   ENTER NUMBER OF FILE, M FOR MORE OR HIT ENTER FOR MAIN MENU? ";

TEST(ListLayout, SixNames) {
  ScriptedProgram run;
  makeNumberedFiles(run, 6);
  run.typeOnModel("n\r\r");
  run.requestFile();
  // Row 2 below the heading, row 5 below the cells and row 7 above the question are left out of
  // the map and must therefore be blank.
  expectModel(run, {{1, "LIST OF MATCHING FILES SORTED BY NAME"},
                    {3, cellsRow(1, 4)},
                    {4, cellsRow(5, 6)},
                    {6, "NO MORE FILES TO LIST"},
                    {8, kQuestionRow}});
  // The Enter that answers the question on row 8 moves the cursor to the start of row 9.
  EXPECT_EQ(run.program->console.state.cursorRow, 9);
  EXPECT_EQ(run.program->console.state.cursorColumn, 1);
}

// A full last page: the closing rows and the question scroll it up.
TEST(ListLayout, EightyNamesScrollTheClosingRowsIn) {
  ScriptedProgram run;
  makeNumberedFiles(run, 80);
  run.typeOnModel("n\r\r");
  run.requestFile();
  // Two rows scrolled for the closing rows, one for the answer's line end.
  Rows rows;
  // Cells 1 to 80 first stood on rows 3 to 22. After three rows of scrolling the heading and cells
  // 1 to 4 are gone, row 1 shows cells 5 to 8, and row 19 shows cells 77 to 80.
  for (int row = 1; row <= 19; ++row) rows[row] = cellsRow(row * 4 + 1, row * 4 + 4);
  rows[21] = "NO MORE FILES TO LIST";
  rows[23] = kQuestionRow;
  expectModel(run, rows);
  EXPECT_EQ(run.program->console.state.cursorRow, 24);
}

TEST(ListLayout, MoreAfterAFullLastPageLeavesTheHeading) {
  ScriptedProgram run;
  makeNumberedFiles(run, 80);
  run.typeOnModel("n\rM\r");
  run.requestFile();
  // Exactly 80 names leave nothing for a second page, yet M still clears the screen and prints the
  // heading, with the cursor waiting on row 3.
  expectModel(run, {{1, "LIST OF MATCHING FILES SORTED BY NAME"}});
  EXPECT_EQ(run.program->console.state.cursorRow, 3);
  EXPECT_TRUE(run.request().fileChoice.filePath.empty());
}

TEST(ListLayout, EightyOneNamesGiveASecondPage) {
  ScriptedProgram run;
  makeNumberedFiles(run, 81);
  // M leads to the second page, where the last, empty answer ends the request. Cell 81 stands on
  // row 3 because each page starts again under its own heading.
  run.typeOnModel("n\rM\r\r");
  run.requestFile();
  expectModel(run, {{1, "LIST OF MATCHING FILES SORTED BY NAME"},
                    {3, cellsRow(81, 81)},
                    {5, "NO MORE FILES TO LIST"},
                    {7, kQuestionRow}});
}

// The question after cell 80 stands on row 24; running out of answers there
// leaves the first page as it was shown.
TEST(ListLayout, FirstPageOfEightyOne) {
  ScriptedProgram run;
  makeNumberedFiles(run, 81);
  run.typeOnModel("n\r");
  EXPECT_THROW(run.requestFile(), Fault);
  Rows rows = {{1, "LIST OF MATCHING FILES SORTED BY NAME"}, {24, kQuestionRow}};
  // Row 3 holds cells 1 to 4 and row 22 holds cells 77 to 80. No closing rows follow, since one
  // name is still to come.
  for (int row = 3; row <= 22; ++row) rows[row] = cellsRow((row - 3) * 4 + 1, (row - 2) * 4);
  expectModel(run, rows);
  EXPECT_EQ(run.program->console.state.cursorRow, 24);
  // The question is 64 characters long with its last blank, so the cursor waits in column 65.
  EXPECT_EQ(run.program->console.state.cursorColumn, 65);
}

TEST(ListLayout, TwoThousandNamesMakeTwentyFivePages) {
  ScriptedProgram run;
  for (int i = 1; i <= kMostMatches; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "N%04d.TXT", i);
    testing::writeFile(run.drive.file(name), "");
  }
  std::string typed = "n\r";
  // Page 1 comes up without an M, so 24 of them reach page 25; 2000 names at 80 to a page fill it
  // exactly.
  for (int page = 1; page < 25; ++page) typed += "M\r";
  run.typeOnModel(typed);
  EXPECT_THROW(run.requestFile(), Fault);  // the answers ran out at the 25th question
  // The 25th page is full: cells 1921 to 2000, scrolled up by its closing rows.
  Rows rows;
  char name[32];
  for (int row = 1; row <= 20; ++row) {
    std::string cells;
    // Row 1 holds cells 1921 to 1924 and row 20 holds cells 1997 to 2000. That is one row lower
    // than in the test with 80 names, because no Enter follows the question to scroll the screen a
    // third time.
    for (int k = 1920 + (row - 1) * 4 + 1; k <= 1920 + row * 4; ++k) {
      std::snprintf(name, sizeof name, "N%04d.TXT", k);
      cells += cellText(k, name);
    }
    rows[row] = cells;
  }
  rows[22] = "NO MORE FILES TO LIST";
  rows[24] = kQuestionRow;
  expectModel(run, rows);
}

}  // namespace
}  // namespace linemend
