// The screen rules over the 80 x 25 model, and the byte stream of a
// redirected standard output.
#include "console/screen_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/fault.h"
#include "records/run_copy.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

// Drives the console's printing calls through tables of small step functions and compares what
// they leave behind. One group uses a detached console, where the result is the 80 x 25 cell array
// plus the cursor, and column 81 stands for a full row whose wrap is still pending. Another opens
// the console on a temporary file and compares bytes; there is no screen there, and a running byte
// count decides where a line end goes in. Cases start from a fresh console, so the expected state
// follows from their own calls. The last test holds two line-feed filters to one simple reference.
std::string rowOf(const Console& console, int row) {
  const auto* start = console.cells.data() + (row - 1) * kScreenColumns;
  return std::string(reinterpret_cast<const char*>(start), kScreenColumns);
}

// Blanks fill the text up to 80 cells, so an expected "" stands for a wholly blank row. Expected
// texts must not be longer than a row, since resize would cut them.
std::string padded(std::string text) {
  text.resize(kScreenColumns, ' ');
  return text;
}

// Row r filled with its own letter, so a scroll shows which row went where.
void fillRows(Console& console) {
  // Row 1 gets 'A', row 24 'X' and row 25 'Y'. A full row only leaves a wrap pending, and the next
  // locateCursor drops it, so even filling row 25 scrolls nothing.
  for (int row = 1; row <= kScreenRows; ++row) {
    locateCursor(console, row, 1);
    printText(console, std::string(kScreenColumns, static_cast<char>('A' + row - 1)));
  }
}

// One table entry: the calls to run on a fresh console and the state they must leave.
struct ModelCase {
  const char* name;
  std::function<void(Console&)> steps;
  // Rows count from 1. A row that is not listed is not checked.
  std::vector<std::pair<int, std::string>> rows;  // row, its 80 cells (padded with blanks)
  int cursorRow;
  // 81 means that column 80 is written and the move to the next row is still to come.
  int cursorColumn;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name for a failed
// case; without it the report would show the raw bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* out) {
  *out << c.name;
}

class ScreenModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ScreenModel, Rules) {
  const ModelCase& c = GetParam();
  auto console = std::make_unique<Console>();
  openDetachedConsole(*console);
  c.steps(*console);
  for (const auto& [row, text] : c.rows) {
    EXPECT_EQ(rowOf(*console, row), padded(text)) << "row " << row;
  }
  // The position needs its own check: a pending wrap and a completed one can leave the same cells.
  EXPECT_EQ(console->state.cursorRow, c.cursorRow);
  EXPECT_EQ(console->state.cursorColumn, c.cursorColumn);
}

const std::string k80(80, 'x');
// Two letters, so the expected rows show that the split falls exactly after byte 80.
const std::string k100 = std::string(80, 'a') + std::string(20, 'b');

INSTANTIATE_TEST_SUITE_P(
    Table, ScreenModel,
    ::testing::Values(
        ModelCase{"ExactRowThenLineEndLeavesNoEmptyRow",
                  [](Console& s) {
                    // The 80 bytes leave the cursor at column 81, and the line end then completes
                    // that wrap instead of adding a second move. "next" therefore lands on row 2,
                    // not row 3.
                    printLine(s, k80);
                    printText(s, "next");
                  },
                  {{1, k80}, {2, "next"}},
                  2,
                  5},
        ModelCase{"ByteInColumn80ThenNextByteWraps",
                  [](Console& s) {
                    // "1" still fits, as 80 + 1 - 1 = 80. The wrap happens only when "2" arrives,
                    // which goes to row 6, column 1.
                    locateCursor(s, 5, 80);
                    printText(s, "1");
                    printText(s, "2");
                  },
                  {{5, std::string(79, ' ') + "1"}, {6, "2"}},
                  6,
                  2},
        ModelCase{"PendingWrapStaysOnTheRow",
                  [](Console& s) {
                    // Without a further byte the cursor stays on row 5; wrapping at once would
                    // report row 6, column 1.
                    locateCursor(s, 5, 80);
                    printText(s, "1");
                  },
                  {{5, std::string(79, ' ') + "1"}, {6, ""}},
                  5,
                  81},
        ModelCase{"TenBytesInColumn75GoToTheNextRow",
                  [](Console& s) {
                    // The text would end in column 75 + 10 - 1 = 84, so it moves to row 4 as a
                    // whole and row 3 stays blank.
                    locateCursor(s, 3, 75);
                    printText(s, "0123456789");
                  },
                  {{3, ""}, {4, "0123456789"}},
                  4,
                  11},
        ModelCase{"TextThatFillsTheRestOfTheRowFits",
                  [](Console& s) {
                    // The limiting case of the fit rule: 71 + 10 - 1 = 80, so the text stays and
                    // leaves a pending wrap.
                    locateCursor(s, 3, 71);
                    printText(s, "0123456789");
                  },
                  {{3, std::string(70, ' ') + "0123456789"}, {4, ""}},
                  3,
                  81},
        ModelCase{"HundredBytesFromColumn1",
                  [](Console& s) { printText(s, k100); },
                  {{1, std::string(80, 'a')}, {2, std::string(20, 'b')}},
                  2,
                  21},
        ModelCase{"HundredBytesFromColumn30StartWithALineEnd",
                  [](Console& s) {
                    // A text longer than a row cannot fit anywhere, yet away from column 1 it
                    // still gets a line end first. It then fills row 2 and puts its last 20 bytes
                    // on row 3.
                    locateCursor(s, 1, 30);
                    printText(s, k100);
                  },
                  {{1, ""}, {2, std::string(80, 'a')}, {3, std::string(20, 'b')}},
                  3,
                  21},
        ModelCase{"EachTextIsTestedByItself",
                  [](Console& s) {
                    // Printed as one text, "abcde" would end in column 81 and move down whole. As
                    // three texts, "ab" and "cd" fill columns 77 to 80, and only "e" goes to row
                    // 3.
                    locateCursor(s, 2, 77);
                    printText(s, "ab");
                    printText(s, "cd");
                    printText(s, "e");
                  },
                  {{2, std::string(76, ' ') + "abcd"}, {3, "e"}},
                  3,
                  2},
        ModelCase{"EmptyTextWritesNothingEvenInPendingWrap",
                  [](Console& s) {
                    // Column 81 must survive the empty text: the pending wrap is completed by a
                    // byte or a line end, not by the call itself.
                    printText(s, k80);
                    printText(s, "");
                  },
                  {{1, k80}, {2, ""}},
                  1,
                  81},
        ModelCase{"EmptyLineInColumn1LeavesAnEmptyRow",
                  [](Console& s) {
                    // endLine has already moved to row 2, column 1, so the empty line is a real
                    // one and moves on to row 3.
                    printText(s, "top");
                    endLine(s);
                    printLine(s, "");
                    printText(s, "after");
                  },
                  {{1, "top"}, {2, ""}, {3, "after"}},
                  3,
                  6},
        ModelCase{"EmptyLineInPendingWrapMovesOnlyOnce",
                  [](Console& s) {
                    // Here the cursor is at column 81 of row 1, so the empty line's end merely
                    // completes the wrap. This is the counterpart to the case above, where column
                    // 1 gives an empty row.
                    printText(s, k80);
                    printLine(s, "");
                    printText(s, "after");
                  },
                  {{1, k80}, {2, "after"}},
                  2,
                  6},
        ModelCase{"LineEndOnRow24ScrollsAndKeepsRow25",
                  [](Console& s) {
                    // Rows 1 to 24 move up by one: 'A' is lost, 'X' goes from row 24 to row 23 and
                    // row 24 becomes blank. Row 25 is outside the scrolled area and keeps its 'Y'.
                    fillRows(s);
                    locateCursor(s, 24, 10);
                    endLine(s);
                  },
                  {{1, std::string(80, 'B')},
                   {23, std::string(80, 'X')},
                   {24, ""},
                   {25, std::string(80, 'Y')}},
                  24,
                  1},
        ModelCase{"WrapOnRow24ScrollsAndKeepsRow25",
                  [](Console& s) {
                    // "!" replaces the last 'X' without scrolling. The scroll comes with "?", so
                    // row 23 must show the row with "!" already in it.
                    fillRows(s);
                    locateCursor(s, 24, 80);
                    printText(s, "!");
                    printText(s, "?");
                  },
                  {{1, std::string(80, 'B')},
                   {23, std::string(79, 'X') + "!"},
                   {24, "?"},
                   {25, std::string(80, 'Y')}},
                  24,
                  2},
        ModelCase{"LineEndOnRow25ScrollsTheAreaAbove",
                  [](Console& s) {
                    // Row 25 has no row below it. The line end scrolls rows 1 to 24 and puts the
                    // cursor on row 24, leaving row 25 as it was.
                    fillRows(s);
                    locateCursor(s, 25, 5);
                    endLine(s);
                  },
                  {{1, std::string(80, 'B')},
                   {23, std::string(80, 'X')},
                   {24, ""},
                   {25, std::string(80, 'Y')}},
                  24,
                  1},
        ModelCase{"TextOnRow25WrapsIntoTheScrolledArea",
                  [](Console& s) {
                    // The first 80 bytes overwrite the 'Y' row. The wrap then scrolls the area
                    // above and goes on upwards, on row 24, with the other 20 bytes.
                    fillRows(s);
                    locateCursor(s, 25, 1);
                    printText(s, k100);
                  },
                  {{23, std::string(80, 'X')},
                   {24, std::string(20, 'b')},
                   {25, std::string(80, 'a')}},
                  24,
                  21},
        ModelCase{"ManyLinesScrollRow25NeverMoves",
                  [](Console& s) {
                    locateCursor(s, 25, 1);
                    printText(s, "STATUS");
                    locateCursor(s, 1, 1);
                    for (int i = 0; i < 100; ++i) printLine(s, "line " + std::to_string(i));
                  },
                  {{1, "line 77"}, {23, "line 99"}, {24, ""}, {25, "STATUS"}},
                  24,
                  1},
        ModelCase{"CarriageReturnAndLineFeedTakeOneCellEach",
                  [](Console& s) { printText(s, "a\rb\nc"); },
                  {{1, "a\rb\nc"}, {2, ""}},
                  1,
                  6},
        ModelCase{"ClearScreenBlanksEverythingAndHomes",
                  [](Console& s) {
                    // Unlike a scroll, clearing covers row 25 too, which is why that row is among
                    // those checked.
                    fillRows(s);
                    clearScreen(s);
                  },
                  {{1, ""}, {12, ""}, {24, ""}, {25, ""}},
                  1,
                  1},
        ModelCase{"LocateDoesNotChangeTheScreen",
                  [](Console& s) {
                    // The target is the last cell of the screen; reaching it must neither write
                    // there nor scroll.
                    printText(s, "keep");
                    locateCursor(s, 25, 80);
                  },
                  {{1, "keep"}, {25, ""}},
                  25,
                  80},
        ModelCase{"PutCharacterHasNoFitRule",
                  [](Console& s) {
                    // Bytes sent one at a time fill columns 79 and 80 before wrapping. printText
                    // would move "wxyz" down whole, because 79 + 4 - 1 = 82.
                    locateCursor(s, 1, 79);
                    for (char c : std::string("wxyz")) putCharacter(s, static_cast<std::uint8_t>(c));
                  },
                  {{1, std::string(78, ' ') + "wx"}, {2, "yz"}},
                  2,
                  3},
        ModelCase{"ListCellNumber7",
                  [](Console& s) { printListCell(s, 7, "NOTES.TXT"); },
                  {{1, "   7  NOTES.TXT     "}},
                  1,
                  21},
        ModelCase{"ListCellNumber2000FillsFourColumns",
                  [](Console& s) { printListCell(s, 2000, "A.B"); },
                  {{1, "2000  A.B"}},
                  1,
                  21},
        ModelCase{"ListCellTwelveCharacterNameGetsTwoBlanks",
                  [](Console& s) {
                    // A cell is 4 columns of number, 2 blanks and 14 columns of name, 20 in all.
                    // The "|" shows where it ends: column 21, after the two blanks that pad a
                    // 12-character name.
                    printListCell(s, 1, "ABCDEFGH.TXT");
                    printText(s, "|");
                  },
                  {{1, "   1  ABCDEFGH.TXT  |"}},
                  1,
                  22},
        ModelCase{"ListCellFifteenCharacterNameIsCutAt14",
                  [](Console& s) {
                    // The 15th character is dropped, so the cell keeps its 20 columns and "|"
                    // follows the name directly.
                    printListCell(s, 12, "ABCDEFGHIJKLMNO");
                    printText(s, "|");
                  },
                  {{1, "  12  ABCDEFGHIJKLMN|"}},
                  1,
                  22},
        ModelCase{"ListCellFiveDigitsGetAPercentMark",
                  [](Console& s) {
                    // A number too wide for its 4 columns is printed in full behind a percent
                    // mark. That takes 6 columns, so the cell grows to 22 and "|" lands in column
                    // 23.
                    printListCell(s, 12345, "X");
                    printText(s, "|");
                  },
                  {{1, "%12345  X             |"}},
                  1,
                  24},
        ModelCase{"ListCellsFourToARowThenTwo",
                  [](Console& s) {
                    printLine(s, "LIST");
                    for (int n = 1; n <= 6; ++n) {
                      printListCell(s, n, "F" + std::to_string(n) + ".TXT");
                      // Four cells fill 4 x 20 = 80 columns, so the line end after the fourth
                      // completes a pending wrap and leaves no blank row. The one after the sixth
                      // ends a half-filled row.
                      if (n % 4 == 0 || n == 6) endLine(s);
                    }
                  },
                  {{1, "LIST"},
                   {2, "   1  F1.TXT        " "   2  F2.TXT        " "   3  F3.TXT        "
                       "   4  F4.TXT        "},
                   {3, "   5  F5.TXT        " "   6  F6.TXT        "},
                   {4, ""}},
                  4,
                  1},
        ModelCase{"ListCellsHaveNoFitRule",
                  [](Console& s) {
                    // Ten columns remain for a 20-column cell. It is split after "C.TX" and goes
                    // on in the next row, where printText would have moved a text of that length
                    // down whole.
                    locateCursor(s, 1, 71);
                    printListCell(s, 3, "C.TXT");
                  },
                  {{1, std::string(70, ' ') + "   3  C.TX"}, {2, "T         "}},
                  2,
                  11}),
    [](const ::testing::TestParamInfo<ModelCase>& param) { return std::string(param.param.name); });

// A plain row and column pair; the test of valid corners further down uses it as well.
struct BadPlace {
  int row;
  int column;
};

class LocateOutside : public ::testing::TestWithParam<BadPlace> {};

TEST_P(LocateOutside, IsError5AndLeavesThePositionAlone) {
  auto console = std::make_unique<Console>();
  openDetachedConsole(*console);
  // A position other than the home position, so a failed call that resets the cursor would be
  // noticed as well.
  locateCursor(*console, 7, 9);
  try {
    locateCursor(*console, GetParam().row, GetParam().column);
    // FAIL returns from the test function, so the position checks below run only after a fault was
    // caught.
    FAIL() << "no fault";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.error, error::badUse);
    EXPECT_EQ(fault.where.subsystem, subsystem::console);
  }
  // The fault has to come before either coordinate is stored; a half-done move would show here.
  EXPECT_EQ(console->state.cursorRow, 7);
  EXPECT_EQ(console->state.cursorColumn, 9);
}

// Values just outside the bounds, plus one with both coordinates negative. Column 81 is refused
// here although printing can leave the cursor there.
INSTANTIATE_TEST_SUITE_P(Bounds, LocateOutside,
                         ::testing::Values(BadPlace{26, 1}, BadPlace{1, 81}, BadPlace{0, 5},
                                           BadPlace{5, 0}, BadPlace{-1, -1}),
                         [](const ::testing::TestParamInfo<BadPlace>& p) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so a minus sign becomes "m": -1, -1 gives "rowm1colm1".
                           const auto part = [](int n) {
                             return n < 0 ? "m" + std::to_string(-n) : std::to_string(n);
                           };
                           return "row" + part(p.param.row) + "col" + part(p.param.column);
                         });

TEST(LocateInside, CornersAreAccepted) {
  auto console = std::make_unique<Console>();
  openDetachedConsole(*console);
  // The extreme valid values of both ranges, which pins the limits from the inside.
  for (const BadPlace place :
       {BadPlace{1, 1}, BadPlace{25, 80}, BadPlace{25, 1}, BadPlace{1, 80}}) {
    EXPECT_NO_THROW(locateCursor(*console, place.row, place.column));
    EXPECT_EQ(console->state.cursorRow, place.row);
    EXPECT_EQ(console->state.cursorColumn, place.column);
  }
}

// A redirected standard output: what lands in the file.
struct StreamCase {
  const char* name;
  std::function<void(Console&)> steps;
  std::string bytes;
};

void PrintTo(const StreamCase& c, std::ostream* out) {
  *out << c.name;
}

class RedirectedStream : public ::testing::TestWithParam<StreamCase> {};

// Runs the steps on a console whose output is a regular file and returns the file's content. The
// return value is built before the local directory object is destroyed, so the file is read while
// that object still lives.
std::string streamOf(const std::function<void(Console&)>& steps) {
  testing::TempDirectory directory;
  const std::string path = directory.file("out");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // An EXPECT, because GoogleTest's ASSERT macros return without a value and do not compile in a
  // function that returns a string.
  EXPECT_GE(fd, 0);
  auto console = std::make_unique<Console>();
  const int input = ::open("/dev/null", O_RDONLY);
  openConsole(*console, input, fd);
  // Confirms that the console took the byte-stream path; otherwise the comparison would be about
  // terminal output.
  EXPECT_TRUE(outputRedirected(*console));
  steps(*console);
  // Has to come before the close and the read, so that output the console still holds can reach
  // the file.
  presentConsole(*console);
  ::close(fd);
  ::close(input);
  return testing::readFile(path);
}

TEST_P(RedirectedStream, Bytes) {
  EXPECT_EQ(streamOf(GetParam().steps), GetParam().bytes);
}

const std::string k75(75, 'p');

INSTANTIATE_TEST_SUITE_P(
    Table, RedirectedStream,
    ::testing::Values(StreamCase{"LineEndIsCrLf",
                                 [](Console& s) {
                                   // The empty line adds a bare CR LF of its own, hence two line
                                   // ends in a row.
                                   printLine(s, "ABC");
                                   printLine(s, "");
                                 },
                                 "ABC\r\n\r\n"},
                      StreamCase{"NothingWrapsAt80", [](Console& s) { printText(s, k100); }, k100},
                      StreamCase{"FirstTextOfTheRunNeverGetsALineEnd",
                                 [](Console& s) { printText(s, k100 + k100); }, k100 + k100},
                      StreamCase{"TextThatDoesNotFitGetsALineEndFirst",
                                 [](Console& s) {
                                   // 75 + 10 = 85 is more than 80, so CR LF goes out before the
                                   // second text.
                                   printText(s, k75);
                                   printText(s, "0123456789");
                                 },
                                 k75 + "\r\n0123456789"},
                      StreamCase{"TextThatJustFits",
                                 [](Console& s) {
                                   // 70 + 10 = 80 is still allowed; the limit itself counts as
                                   // fitting.
                                   printText(s, std::string(70, 'q'));
                                   printText(s, "0123456789");
                                 },
                                 std::string(70, 'q') + "0123456789"},
                      StreamCase{"AfterALongTextEveryTextStartsALine",
                                 [](Console& s) {
                                   // The count stands at 100, so "x" gets a line end first. That
                                   // resets the count, and "y" then follows "x" on the same line.
                                   printText(s, k100);
                                   printText(s, "x");
                                   printText(s, "y");
                                 },
                                 k100 + "\r\nxy"},
                      StreamCase{"EmptyTextNeverBreaks",
                                 [](Console& s) {
                                   // Even with the count past 80, a text without bytes must not
                                   // bring out the line end that is due.
                                   printText(s, k100);
                                   printText(s, "");
                                 },
                                 k100},
                      StreamCase{"ClearAndLocateWriteNothingAndKeepTheCount",
                                 [](Console& s) {
                                   // Neither call may reset the count of 75 or write bytes; the
                                   // ten digits still get their line end, as they would without
                                   // the two calls.
                                   printText(s, k75);
                                   clearScreen(s);
                                   locateCursor(s, 1, 1);
                                   printText(s, "0123456789");
                                 },
                                 k75 + "\r\n0123456789"},
                      StreamCase{"CarriageReturnsAndLineFeedsCountAsBytes",
                                 [](Console& s) {
                                   // 39 + 2 + 37 = 78 bytes, and three more make 81, so a line end
                                   // is due. If the CR LF inside the text were left out of the
                                   // count, or reset it, "abc" would still fit.
                                   printText(s,
                                             std::string(39, 'r') + "\r\n" + std::string(37, 'n'));
                                   printText(s, "abc");
                                 },
                                 std::string(39, 'r') + "\r\n" + std::string(37, 'n') + "\r\nabc"},
                      StreamCase{"LineEndResetsTheCount",
                                 [](Console& s) {
                                   // The count starts again at 0 after the first line, so 75 + 5 =
                                   // 80 fits. Without the reset the second text would already
                                   // break.
                                   printLine(s, k75);
                                   printText(s, k75);
                                   printText(s, "12345");
                                 },
                                 k75 + "\r\n" + k75 + "12345"},
                      StreamCase{"PutCharacterHasNoFitRule",
                                 [](Console& s) {
                                   // 200 single bytes pass the 80 mark without a line end, as on
                                   // the screen model.
                                   for (int i = 0; i < 200; ++i) putCharacter(s, 'c');
                                 },
                                 std::string(200, 'c')},
                      StreamCase{"ListCellsAreBytesWithoutFitRule",
                                 [](Console& s) {
                                   // 75 + 20 = 95, yet no line end is put before the cell; the
                                   // only one comes from endLine.
                                   printText(s, k75);
                                   printListCell(s, 7, "NOTES.TXT");
                                   endLine(s);
                                 },
                                 k75 + "   7  NOTES.TXT     \r\n"},
                      StreamCase{"BytesAbove126PassUnchanged",
                                 [](Console& s) { printText(s, "\x01\x7f\x80\xff"); },
                                 "\x01\x7f\x80\xff"}),
    [](const ::testing::TestParamInfo<StreamCase>& param) {
      return std::string(param.param.name);
    });

TEST(RedirectedStreamVolume, MoreThanTheBufferArrivesWhole) {
  std::string expected;
  const std::string line(64, 'v');
  const std::string got = streamOf([&](Console& s) {
    // 5000 lines of 64 bytes plus CR LF make 330,000 bytes, enough to show a loss or a repeat
    // between separate writes.
    for (int i = 0; i < 5000; ++i) printLine(s, line);
  });
  for (int i = 0; i < 5000; ++i) expected += line + "\r\n";
  EXPECT_EQ(got, expected);
}

// A redirected standard output has no screen: only the byte count of the
// fit rule follows the text, and the model is left as it was.
TEST(RedirectedStreamModel, OnlyTheLineCountFollowsTheText) {
  auto console = std::make_unique<Console>();
  const int input = ::open("/dev/null", O_RDONLY);
  const int output = ::open("/dev/null", O_WRONLY);
  // /dev/null is not a terminal, so this console also works as a redirected one.
  openConsole(*console, input, output);
  // A copy taken after opening, so the later comparison covers just the printing calls.
  const ScreenCells before = console->cells;
  printText(*console, k100);
  // The count is not brought back to 0 at column 80; it is the length since the last line end.
  EXPECT_EQ(console->stream.lineBytes, 100u);
  endLine(*console);
  EXPECT_EQ(console->stream.lineBytes, 0u);
  EXPECT_EQ(console->cells, before);
  ::close(input);
  ::close(output);
}

TEST(EchoSqueeze, BothWaysDropTheLineFeedsAndNothingElse) {
  // Line feeds at every place of a 64-byte step and of its 16-byte parts,
  // alone, in pairs and filling whole steps; every count up to three steps.
  using Squeeze = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint8_t*);
  // Both functions share one signature and must give the same result for the same input.
  const Squeeze ways[] = {squeezeLineFeeds, squeezeLineFeedsBySixteens};
  std::vector<std::string> texts;
  // Line feeds sit at this place in successive 64-byte steps. The second text adds one right
  // behind the first, so place 63 gives a pair at 63 and 64, across a step border.
  for (std::size_t place = 0; place < 64; ++place) {
    std::string text(200, 'k');
    for (std::size_t at = place; at < text.size(); at += 64) text[at] = '\n';
    texts.push_back(text);
    text[(place + 1) % 200] = '\n';
    texts.push_back(text);
  }
  // Nothing but line feeds: the kept length must be 0 at every count.
  texts.push_back(std::string(200, '\n'));
  std::string mixed;
  // Every third byte is a line feed and the others hold their own index. Index 10 is a line feed
  // too, next to the one at 9, and indexes from 128 on give bytes with the top bit set.
  for (std::size_t at = 0; at < 200; ++at) mixed += at % 3 == 0 ? '\n' : static_cast<char>(at);
  texts.push_back(mixed);
  for (const std::string& text : texts) {
    // 0 to 192 covers the empty input, whole 64-byte steps and every partial step between them.
    for (std::size_t count = 0; count <= 192; ++count) {
      std::string expected = text.substr(0, count);
      std::erase(expected, '\n');
      std::vector<std::uint8_t> in(text.begin(), text.begin() + static_cast<long>(count));
      // Both buffers reach kRunCopyRoom bytes past count. Only the first kept bytes of the output
      // are compared; what lies behind them does not matter.
      in.resize(count + kRunCopyRoom, '\n');
      for (const Squeeze way : ways) {
        std::vector<std::uint8_t> out(count + kRunCopyRoom, 0);
        const std::size_t kept = way(in.data(), count, out.data());
        // An ASSERT, so the first mismatch ends the test instead of repeating itself over
        // thousands of combinations.
        ASSERT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(kept)), expected)
            << count << " bytes";
      }
    }
  }
}

}  // namespace
}  // namespace linemend
