// The line editor with its keys from a redirected standard input (a real
// file, read as either host reads one) and its echo in the 80 x 25 model of
// a terminal display drawn nowhere, so both hosts run it without a terminal.
// A display drawn nowhere rings no bell: a byte past the 255th is checked by
// what it leaves unchanged; the bell itself is checked on a pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/line_input.h"
#include "console/screen_output.h"
#include "platform/key_reader.h"
#include "records/fault.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using namespace std::string_literals;

// A console whose keyboard is a file holding the typed bytes.
struct KeyedConsole {
  testing::TempDirectory folder;
  std::unique_ptr<Console> console = std::make_unique<Console>();
  int inputFd = -1;

  explicit KeyedConsole(std::string_view typed) {
    testing::writeFile(folder.file("typed"), typed);
    inputFd = ::open(folder.file("typed").c_str(), O_RDONLY);
    openDetachedConsole(*console);
    openKeyboard(console->keyboard, inputFd);
  }
  KeyedConsole(const KeyedConsole&) = delete;
  KeyedConsole& operator=(const KeyedConsole&) = delete;
  // Closed before the folder goes: Windows keeps an open file from removal.
  ~KeyedConsole() {
    if (inputFd >= 0) ::close(inputFd);
  }
};

std::string rowOf(const Console& console, int row) {
  const auto* start = console.cells.data() + (row - 1) * kScreenColumns;
  return std::string(start, start + kScreenColumns);
}

std::string padded(std::string text) {
  text.resize(kScreenColumns, ' ');
  return text;
}

std::string times(int count, char c) {
  return std::string(static_cast<std::size_t>(count), c);
}

void expectModel(const Console& console, const std::map<int, std::string>& rows, int cursorRow,
                 int cursorColumn) {
  for (int row = 1; row <= kScreenRows; ++row) {
    const auto named = rows.find(row);
    EXPECT_EQ(rowOf(console, row), padded(named == rows.end() ? "" : named->second))
        << "row " << row;
  }
  EXPECT_EQ(console.state.cursorRow, cursorRow);
  EXPECT_EQ(console.state.cursorColumn, cursorColumn);
}

enum class Read { text, number };

struct KeysCase {
  const char* name;
  int row;  // where the prompt starts
  int column;
  Read read;
  std::string prompt;
  std::string typed;
  std::optional<std::string> answer;  // a number as its digits; nothing: the input ends first
  std::map<int, std::string> rows;    // every row not named stays blank
  int cursorRow;
  int cursorColumn;
};

void PrintTo(const KeysCase& c, std::ostream* out) {
  *out << c.name;
}

class LineEditorKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(LineEditorKeys, EchoAnswerAndOutputPosition) {
  const KeysCase& c = GetParam();
  KeyedConsole keyed(c.typed);
  Console& console = *keyed.console;
  ASSERT_TRUE(inputRedirected(console));
  locateCursor(console, c.row, c.column);
  try {
    const std::string answer = c.read == Read::text
                                   ? inputText(console, c.prompt)
                                   : std::to_string(inputNumber(console, c.prompt));
    EXPECT_EQ(std::optional<std::string>(answer), c.answer);
  } catch (const Fault& fault) {
    EXPECT_FALSE(c.answer.has_value()) << "error " << fault.error;
    EXPECT_EQ(fault.error, error::inputPastEnd);
  }
  expectModel(console, c.rows, c.cursorRow, c.cursorColumn);
}

const std::string kEnd = "HIT ENTER TO END";
const std::string kAsked = kEnd + "? ";  // the typed bytes begin in column 19
const std::string kPick = "   ENTER NUMBER OF FILE, M FOR MORE OR HIT ENTER FOR MAIN MENU";

INSTANTIATE_TEST_SUITE_P(
    Table, LineEditorKeys,
    ::testing::Values(
        KeysCase{"TypedBytesAreEchoed",
                 5,
                 1,
                 Read::text,
                 kEnd,
                 "hist1\r",
                 "hist1",
                 {{5, kAsked + "hist1"}},
                 6,
                 1},
        KeysCase{"EnterAlone", 21, 1, Read::text, kEnd, "\r", "", {{21, kAsked}}, 22, 1},
        KeysCase{"LineFeedEndsTheLine",
                 5,
                 1,
                 Read::text,
                 kEnd,
                 "hist1\n",
                 "hist1",
                 {{5, kAsked + "hist1"}},
                 6,
                 1},
        KeysCase{"BackspaceAtTheStart",
                 5,
                 1,
                 Read::text,
                 kEnd,
                 "\b\bAB\r",
                 "AB",
                 {{5, kAsked + "AB"}},
                 6,
                 1},
        KeysCase{"BackspaceTakesTheLastByte",
                 5,
                 1,
                 Read::text,
                 kEnd,
                 "ABC\b\bX\r",
                 "AX",
                 {{5, kAsked + "AX"}},
                 6,
                 1},
        // 62 bytes fill row 5 and leave the pending wrap.
        KeysCase{"BackspaceInThePendingWrap",
                 5,
                 1,
                 Read::text,
                 kEnd,
                 times(62, 'x') + "\b",
                 std::nullopt,
                 {{5, kAsked + times(61, 'x')}},
                 5,
                 80},
        KeysCase{"BackspaceBackOverTheWrap",
                 5,
                 1,
                 Read::text,
                 kEnd,
                 times(63, 'x') + "\b\b",
                 std::nullopt,
                 {{5, kAsked + times(61, 'x')}},
                 5,
                 80},
        // 18 + 255 cells: rows 1 to 3 full, 33 on row 4.
        KeysCase{"The256thByteIsDropped",
                 1,
                 1,
                 Read::text,
                 kEnd,
                 times(256, 'x') + "\r",
                 times(255, 'x'),
                 {{1, kAsked + times(62, 'x')},
                  {2, times(80, 'x')},
                  {3, times(80, 'x')},
                  {4, times(33, 'x')}},
                 5,
                 1},
        KeysCase{"AFullLineTakesAByteAfterBackspace",
                 1,
                 1,
                 Read::text,
                 kEnd,
                 times(255, 'x') + "Y\bZ\r",
                 times(254, 'x') + "Z",
                 {{1, kAsked + times(62, 'x')},
                  {2, times(80, 'x')},
                  {3, times(80, 'x')},
                  {4, times(32, 'x') + "Z"}},
                 5,
                 1},
        // Tab, Escape, Ctrl-C, Ctrl-Z, NUL, the bell byte and bytes above 127.
        KeysCase{"OtherBytesAreIgnored",
                 5,
                 1,
                 Read::text,
                 kEnd,
                 "A\t\x1b\x03\x1a\x00\x07\x80\xff"
                 "B\r"s,
                 "AB",
                 {{5, kAsked + "AB"}},
                 6,
                 1},
        KeysCase{"DeleteIsTyped",
                 5,
                 1,
                 Read::text,
                 kEnd,
                 "A\x7f\r",
                 "A\x7f",
                 {{5, kAsked + "A\x7f"}},
                 6,
                 1},
        KeysCase{"InputEndsBeforeEnter",
                 5,
                 1,
                 Read::text,
                 kEnd,
                 "hist",
                 std::nullopt,
                 {{5, kAsked + "hist"}},
                 5,
                 23},
        // The line feed after a carriage return belongs to it: no empty line.
        KeysCase{"RefusedThenCrLfAnswer",
                 5,
                 1,
                 Read::text,
                 kEnd,
                 "HIST1, D:NEWS\r\nhist1\r\n",
                 "hist1",
                 {{5, kAsked + "HIST1, D:NEWS"}, {7, "Redo from start"}, {8, kAsked + "hist1"}},
                 9,
                 1},
        KeysCase{"PromptWrapsFromColumn70",
                 5,
                 70,
                 Read::text,
                 kEnd,
                 "A\r",
                 "A",
                 {{5, times(69, ' ') + "HIT ENTER T"}, {6, "O END? A"}},
                 7,
                 1},
        KeysCase{"TypingScrollsAtTheBottom",
                 24,
                 1,
                 Read::text,
                 kEnd,
                 times(63, 'x') + "\r",
                 times(63, 'x'),
                 {{22, kAsked + times(62, 'x')}, {23, "x"}},
                 24,
                 1},
        // Any byte from 32 to 127 is typed; the number is judged after Enter.
        KeysCase{"LettersTypedForANumber",
                 5,
                 1,
                 Read::number,
                 kPick,
                 "abc\r7\r",
                 "7",
                 {{5, kPick + "? abc"}, {7, "Redo from start"}, {8, kPick + "? 7"}},
                 9,
                 1},
        KeysCase{"NumberOutOfRange",
                 5,
                 1,
                 Read::number,
                 kPick,
                 "32768\r5\r",
                 "5",
                 {{5, kPick + "? 32768"},
                  {7, "Error 06 occurred"},
                  {8, "Redo from start"},
                  {9, kPick + "? 5"}},
                 10,
                 1},
        KeysCase{"NumberInputEndsBeforeEnter",
                 5,
                 1,
                 Read::number,
                 kPick,
                 "12",
                 std::nullopt,
                 {{5, kPick + "? 12"}},
                 5,
                 67}),
    [](const ::testing::TestParamInfo<KeysCase>& p) { return std::string(p.param.name); });

// Each read takes its own line and leaves the rest of the input for the next.
TEST(LineEditorKeys, EachReadTakesOneLine) {
  KeyedConsole keyed("A\r\nB\r\n");
  Console& console = *keyed.console;
  locateCursor(console, 5, 1);
  EXPECT_EQ(inputText(console, kEnd), "A");
  expectModel(console, {{5, kAsked + "A"}}, 6, 1);
  EXPECT_EQ(inputText(console, kEnd), "B");
  expectModel(console, {{5, kAsked + "A"}, {6, kAsked + "B"}}, 7, 1);
}

}  // namespace
}  // namespace linemend
