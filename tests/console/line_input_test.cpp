// Prompted reads on a real pseudo-terminal: keys typed as a user types them,
// the screen read back through libvterm.
#include "console/line_input.h"

#include <poll.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/screen_output.h"
#include "platform/terminal_mode.h"
#include "support/pty_screen.h"

namespace linemend {
namespace {

using testing::PtyRun;
using testing::PtyRunGuard;
using testing::ScreenShot;

// Runs prompted text and number reads in a child process on a pseudo-terminal, while the parent
// types keys and compares what comes back. The child sends the answer through a pipe, in the table
// cases with the output position after it; the parent also gathers the exit status, the final
// screen and the raw bytes written. The order matters on both sides: the parent types only once
// the child shows that it is ready, and reads the pipe only after closing its own write end and
// seeing the child exit.
enum class Read { text, number };

struct ReadCase {
  const char* name;
  int row;
  int column;
  std::string before;  // printText at the position first, as a caller would
  Read read;
  std::string prompt;
  std::string typed;
  std::string answer;               // a number as its decimal digits
  std::map<int, std::string> rows;  // every row not named must be empty
  // The console's own output position once the read returns, not the terminal's cursor; it travels
  // in the report behind the answer.
  int endRow;
  int endColumn;
  // Bell bytes expected in the whole transcript, so 0 also means that the keys typed must stay
  // silent.
  int bells;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

// gtest builds the test's name from this, so the names in the table have to be unique and made of
// letters, digits or underscores.
std::string caseName(const ::testing::TestParamInfo<ReadCase>& param) {
  return param.param.name;
}

// Where the child stops for the parent. With beforeRead the keys are already waiting when the
// prompt is printed; with afterRead the child stays alive after its answer, so the parent can
// still look at the screen.
enum class Hold { none, beforeRead, afterRead };

bool waitForTyping() {
  // Waits up to ten seconds on standard input. poll gives 0 on a timeout and -1 on an error, and
  // both count as nothing typed. The bytes are not taken here, so they stay for the prompted read.
  pollfd typed{0, POLLIN, 0};
  return poll(&typed, 1, 10000) == 1;
}

// The child: a console on the pty as the program sets it up, one prompted
// read, then the answer and the output position into the report pipe. With
// a hold it waits for the parent to type, before the prompt or before it ends.
int readOnConsole(const ReadCase& c, int reportFd, Hold hold) {
  auto console = std::make_unique<Console>();
  openConsole(*console, 0, 1);
  enterKeyMode(0);
  answerOutsideEvents();
  clearScreen(*console);
  if (hold == Hold::beforeRead) {
    printText(*console, "READY");
    locateCursor(*console, 1, 1);
    presentConsole(*console);
    // Status 3 says that no key came in time and 4 that the report was not written whole, so a
    // failing status check tells which step stopped.
    if (!waitForTyping()) return 3;
    // Five blanks cover the five letters of READY, so row 1 is empty again before the read.
    printText(*console, "     ");
    locateCursor(*console, 1, 1);
  }
  locateCursor(*console, c.row, c.column);
  printText(*console, c.before);
  std::string report = c.read == Read::text ? inputText(*console, c.prompt)
                                            : std::to_string(inputNumber(*console, c.prompt));
  // The answer, a line feed, then row and column: "hist1" read on row 5 is reported as "hist1\n6
  // 1".
  report += "\n" + std::to_string(console->state.cursorRow) + " " +
            std::to_string(console->state.cursorColumn);
  // Presented before the hold, so the parent sees the finished screen while the child still waits.
  presentConsole(*console);
  // The parent empties the pipe only after this process has exited, so the report has to fit in
  // the pipe's buffer. An answer of 255 bytes and two numbers is far below that.
  if (write(reportFd, report.data(), report.size()) != static_cast<ssize_t>(report.size()))
    return 4;
  if (hold == Hold::afterRead && !waitForTyping()) return 3;
  return 0;
}

struct Outcome {
  int status = -1;
  std::string report;
  ScreenShot shot;
  // The bytes as the child wrote them, kept because a bell leaves no mark in the screen's cells.
  std::string transcript;
};

// Reads until end of file, which comes only when no process holds the write end any more. A read
// error ends the loop too, with the bytes so far returned.
std::string readAll(int fd) {
  std::string all;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<std::size_t>(n));
  return all;
}

// Runs the read; `typist` types once the child is ready for it.
template <typename Typist>
Outcome runRead(const ReadCase& c, Hold hold, Typist typist) {
  int report[2];
  // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function that returns void.
  EXPECT_EQ(pipe(report), 0);
  PtyRun run = testing::startFunctionOnPty([&] {
    close(report[0]);
    return readOnConsole(c, report[1], hold);
  });
  PtyRunGuard guard{run};
  // Without this close the parent would itself keep the pipe open, and readAll would wait for an
  // end that never comes.
  close(report[1]);
  // A failed ASSERT inside the typist leaves only the typist; the steps below still run.
  typist(run);
  Outcome outcome;
  outcome.status = testing::waitForExit(run);
  outcome.report = readAll(report[0]);
  close(report[0]);
  outcome.shot = testing::takeScreenShot(run);
  outcome.transcript = run.transcript;
  return outcome;
}

void expectScreen(const ReadCase& c, const Outcome& outcome) {
  // Goes over the whole screen and not just the named rows, so stray output anywhere fails the
  // case.
  for (int row = 1; row <= kScreenRows; ++row) {
    const auto named = c.rows.find(row);
    const std::string expected = named == c.rows.end() ? std::string() : named->second;
    // Blanks at the end of a row are cut before comparing. The prompt is followed by "? ", yet a
    // row with nothing typed is expected to end in "?".
    EXPECT_EQ(testing::trimmedRowText(outcome.shot, row), expected) << "row " << row;
  }
}

// 16 characters and "? " take 18 cells, so from column 1 the typed bytes begin in column 19 and 62
// of them fill the row. The counts in the cases below rest on this.
const std::string kEnd = "HIT ENTER TO END";
const std::string kNotFound = " NOT FOUND - HIT ENTER";
const std::string kNumberPrompt = "PICK";

std::string times(int n, char c) {
  return std::string(static_cast<std::size_t>(n), c);
}

// The long cases follow from 80 cells to a row. With 255 bytes, 62 + 80 + 80 leave 33 for row 4,
// and the 256th byte rings instead. From column 70 only 11 cells remain, which take " NOT FOUND "
// and send the rest to row 6. At the bottom, 70 bytes are 62 and 8: the wrap scrolls once and
// Enter once more, so the prompt begun on row 24 ends on row 22. An arrow, function or Alt key
// rings once for its whole sequence, not once for each byte.
const ReadCase kReadCases[] = {
    {"EnterAlone", 21, 1, "", Read::text, kEnd, "\r", "", {{21, kEnd + "?"}}, 22, 1, 0},
    {"AnswerAsTyped",
     5,
     1,
     "",
     Read::text,
     kEnd,
     "hist1\r",
     "hist1",
     {{5, kEnd + "? hist1"}},
     6,
     1,
     0},
    {"CommaRefused",
     5,
     1,
     "",
     Read::text,
     kEnd,
     "HIST1, D:NEWS\rhist1\r",
     "hist1",
     {{5, kEnd + "? HIST1, D:NEWS"}, {7, "Redo from start"}, {8, kEnd + "? hist1"}},
     9,
     1,
     0},
    {"QuotedComma",
     5,
     1,
     "",
     Read::text,
     kEnd,
     "\"A, B\"\r",
     "A, B",
     {{5, kEnd + "? \"A, B\""}},
     6,
     1,
     0},
    {"BlanksAround", 5, 1, "", Read::text, kEnd, "   M  \r", "M", {{5, kEnd + "?    M"}}, 6, 1, 0},
    {"QuoteNeverClosed",
     5,
     1,
     "",
     Read::text,
     kEnd,
     "\" OPEN\r",
     " OPEN",
     {{5, kEnd + "? \" OPEN"}},
     6,
     1,
     0},
    {"NumberRefusedAfterCallerText",
     3,
     1,
     "   HIS",
     Read::number,
     kNotFound,
     "abc\r\r",
     "0",
     {{3, "   HIS" + kNotFound + "? abc"}, {5, "Redo from start"}, {6, kNotFound + "?"}},
     7,
     1,
     0},
    {"NumberWithTextAfterRefused",
     5,
     1,
     "",
     Read::number,
     kNumberPrompt,
     "12abc\r12   \r",
     "12",
     {{5, "PICK? 12abc"}, {7, "Redo from start"}, {8, "PICK? 12"}},
     9,
     1,
     0},
    {"NumberWithBlankInside",
     5,
     1,
     "",
     Read::number,
     kNumberPrompt,
     "1 2\r",
     "12",
     {{5, "PICK? 1 2"}},
     6,
     1,
     0},
    {"NumberHalfwayToEven",
     5,
     1,
     "",
     Read::number,
     kNumberPrompt,
     "2.5\r",
     "2",
     {{5, "PICK? 2.5"}},
     6,
     1,
     0},
    {"NumberBased",
     5,
     1,
     "",
     Read::number,
     kNumberPrompt,
     "&H10\r",
     "16",
     {{5, "PICK? &H10"}},
     6,
     1,
     0},
    {"NumberTooLarge",
     5,
     1,
     "",
     Read::number,
     kNumberPrompt,
     "32768\r7\r",
     "7",
     {{5, "PICK? 32768"}, {7, "Error 06 occurred"}, {8, "Redo from start"}, {9, "PICK? 7"}},
     10,
     1,
     0},
    {"NumberTypeMarkDoesNotFit",
     5,
     1,
     "",
     Read::number,
     kNumberPrompt,
     "1.5%\r-3\r",
     "-3",
     {{5, "PICK? 1.5%"}, {7, "Error 13 occurred"}, {8, "Redo from start"}, {9, "PICK? -3"}},
     10,
     1,
     0},
    {"PromptAtColumn70Wraps",
     5,
     70,
     "",
     Read::text,
     kNotFound,
     "ok\r",
     "ok",
     {{5, times(69, ' ') + " NOT FOUND"}, {6, "- HIT ENTER? ok"}},
     7,
     1,
     0},
    {"The255thByteFitsThe256thRings",
     1,
     1,
     "",
     Read::text,
     kEnd,
     times(254, 'X') + "YZ\r",
     times(254, 'X') + "Y",
     {{1, kEnd + "? " + times(62, 'X')},
      {2, times(80, 'X')},
      {3, times(80, 'X')},
      {4, times(32, 'X') + "Y"}},
     5,
     1,
     1},
    {"BackspaceAtStartOfWrappedRow",
     1,
     1,
     "",
     Read::text,
     kEnd,
     times(62, 'A') + "B\x7f\x08" + "C\r",
     times(61, 'A') + "C",
     {{1, kEnd + "? " + times(61, 'A') + "C"}},
     2,
     1,
     0},
    {"BackspaceFromPendingWrap",
     1,
     1,
     "",
     Read::text,
     kEnd,
     times(62, 'A') + "\x7f" + "D\r",
     times(61, 'A') + "D",
     {{1, kEnd + "? " + times(61, 'A') + "D"}},
     2,
     1,
     0},
    {"BackspaceOverManyRows",
     1,
     1,
     "",
     Read::text,
     kEnd,
     times(150, 'A') + times(100, '\x7f') + "\r",
     times(50, 'A'),
     {{1, kEnd + "? " + times(50, 'A')}},
     2,
     1,
     0},
    {"BackspaceOnEmptyLineLeavesPrompt",
     5,
     1,
     "",
     Read::text,
     kEnd,
     "\x7f\x08ok\r",
     "ok",
     {{5, kEnd + "? ok"}},
     6,
     1,
     0},
    {"KeysWithoutByteRing",
     5,
     1,
     "",
     Read::text,
     kEnd,
     "a\x1b[Ab\x1b[D\x1bOP\x1b[3~c\r",
     "abc",
     {{5, kEnd + "? abc"}},
     6,
     1,
     4},
    {"ShiftedFunctionKeysRingOnce",
     5,
     1,
     "",
     Read::text,
     kEnd,
     "a\x1bO2Pb\x1bO5Q\x1bO6P\x1bO1;5Qc\r",
     "abc",
     {{5, kEnd + "? abc"}},
     6,
     1,
     4},
    {"AltKeysRing",
     5,
     1,
     "",
     Read::text,
     kEnd,
     "\x1bxq\x1b"
     "1\r",
     "q",
     {{5, kEnd + "? q"}},
     6,
     1,
     2},
    {"ControlCIgnored",
     5,
     1,
     "",
     Read::text,
     kEnd,
     "a\x03\x1a\tb\r",
     "ab",
     {{5, kEnd + "? ab"}},
     6,
     1,
     0},
    {"HighBytesIgnored",
     5,
     1,
     "",
     Read::text,
     kEnd,
     "a\xc3\xa9\x80\xffz\r",
     "az",
     {{5, kEnd + "? az"}},
     6,
     1,
     0},
    {"TypingScrollsAtTheBottom",
     24,
     1,
     "",
     Read::text,
     kEnd,
     times(70, 'W') + "\r",
     times(70, 'W'),
     {{22, kEnd + "? " + times(62, 'W')}, {23, times(8, 'W')}},
     24,
     1,
     0},
};

class PromptedRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PromptedRead, ShowsAndReadsAsTyped) {
  const ReadCase& c = GetParam();
  const Outcome outcome = runRead(c, Hold::none, [&c](PtyRun& run) {
    // Typing starts only when the child is waiting at its prompt; keys typed ahead have their own
    // test below.
    ASSERT_TRUE(testing::waitForTypingCursor(run));
    testing::typeKeys(run, c.typed);
  });
  // A child that failed has no report worth comparing, so the test stops here.
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.report,
            c.answer + "\n" + std::to_string(c.endRow) + " " + std::to_string(c.endColumn));
  expectScreen(c, outcome);
  // Counted in the transcript and compared exactly, so a bell too many fails as well as one
  // missing.
  EXPECT_EQ(std::count(outcome.transcript.begin(), outcome.transcript.end(), '\a'), c.bells);
}

INSTANTIATE_TEST_SUITE_P(Table, PromptedRead, ::testing::ValuesIn(kReadCases), caseName);

TEST(PromptedReadAlone, KeysTypedBeforeThePromptAreTakenInOrder) {
  // Only the position, the kind of read and the prompt are used; the results are checked by hand
  // below, so the other fields stay empty.
  const ReadCase c{"", 5, 1, "", Read::text, kEnd, "", "", {}, 0, 0, 0};
  const Outcome outcome = runRead(c, Hold::beforeRead, [](PtyRun& run) {
    ASSERT_TRUE(testing::waitForText(run, "READY"));
    // The up arrow between "hi" and "st1" rings and adds nothing, Backspace takes the 1, and 2
    // replaces it: hist2. The literal is split after \x7f because the 2 would otherwise be read as
    // one more hex digit.
    testing::typeKeys(run,
                      "hi\x1b[Ast1\x7f"
                      "2\r");
  });
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.report, "hist2\n6 1");
  EXPECT_EQ(testing::trimmedRowText(outcome.shot, 5), kEnd + "? hist2");
  EXPECT_EQ(std::count(outcome.transcript.begin(), outcome.transcript.end(), '\a'), 1);
}

TEST(PromptedReadAlone, CursorIsAnUnderlineOnlyWhileTyping) {
  const ReadCase c{"", 5, 1, "", Read::text, kEnd, "", "", {}, 0, 0, 0};
  const Outcome outcome = runRead(c, Hold::afterRead, [](PtyRun& run) {
    ASSERT_TRUE(testing::waitForTypingCursor(run));
    // Fills row 5 from column 19 to column 80 exactly, without a byte on row 6.
    testing::typeKeys(run, times(62, 'A'));
    // In the pending-wrap state the cursor waits where the next byte goes.
    ASSERT_TRUE(testing::waitForScreen(run, [](const ScreenShot& shot) {
      return shot.cursorRow == 6 && shot.cursorColumn == 1 && shot.cursorVisible;
    }));
    // B lands on row 6, column 1. The first Backspace takes it and the second takes the A in
    // column 80, which leaves 61 in columns 19 to 79.
    testing::typeKeys(run, "B\x7f\x7f");
    // Back over the wrap: the cell in column 80 is blank and the cursor on it.
    ASSERT_TRUE(testing::waitForScreen(run, [](const ScreenShot& shot) {
      // The cursor counts from 1 but the cells from 0, so rows[4][79] is row 5, column 80.
      return shot.cursorRow == 5 && shot.cursorColumn == 80 && shot.rows[4][79] == U' ' &&
             shot.rows[4][78] == U'A';
    }));
    const ScreenShot typing = testing::takeScreenShot(run);
    EXPECT_TRUE(typing.cursorVisible);
    EXPECT_EQ(typing.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
    testing::typeKeys(run, "\r");
    EXPECT_TRUE(testing::waitForScreen(run, [](const ScreenShot& shot) {
      return !shot.cursorVisible && testing::trimmedRowText(shot, 5).back() == 'A';
    }));
    // This key is no part of the answer: it ends the child's hold. Without it the child would give
    // up after ten seconds with status 3.
    testing::typeKeys(run, "q");
  });
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.report, times(61, 'A') + "\n6 1");
}

TEST(PromptedReadAlone, ResizeWhileTypingRedrawsAndGoesOn) {
  const ReadCase c{"", 5, 1, "", Read::text, kEnd, "", "", {}, 0, 0, 0};
  const Outcome outcome = runRead(c, Hold::none, [](PtyRun& run) {
    ASSERT_TRUE(testing::waitForTypingCursor(run));
    testing::typeKeys(run, "ab");
    // Both letters must be on the screen before the wipe, or a late echo could pass for the
    // repaint.
    ASSERT_TRUE(testing::waitForText(run, "? ab"));
    // The terminal loses what it showed; the resize must paint it all again.
    const char wipe[] = "\x1b[2J";
    // Goes straight into the emulator, so the child does not learn that its screen is gone. The
    // size less one leaves out the closing NUL.
    vterm_input_write(run.vterm, wipe, sizeof wipe - 1);
    testing::resizeTerminal(run, 26, 90);
    ASSERT_TRUE(testing::waitForText(run, kEnd + "? ab"));
    // The line begun before the resize has to survive it: c joins ab, and the report says abc.
    testing::typeKeys(run, "c\r");
  });
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.report, "abc\n6 1");
}

// A terminal that cannot place its cursor gets the plain stream; what is
// typed there shows key by key, Backspace as back, blank, back.
struct DumbTerminal {
  const char* name;
  const char* term;  // nullptr: no TERM at all
};

void PrintTo(const DumbTerminal& c, std::ostream* out) {
  *out << c.name;
}

class TypingOnADumbTerminal : public ::testing::TestWithParam<DumbTerminal> {};

TEST_P(TypingOnADumbTerminal, EachKeyShowsBeforeTheNextIsTyped) {
  const char* term = GetParam().term;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  PtyRun run = testing::startFunctionOnPty([&] {
    close(report[0]);
    // An empty TERM and a missing one are separate cases, so only nullptr unsets it. This happens
    // in the child and before openConsole, so the console opens under the setting being tested.
    if (term) {
      setenv("TERM", term, 1);
    } else {
      unsetenv("TERM");
    }
    auto console = std::make_unique<Console>();
    openConsole(*console, 0, 1);
    enterKeyMode(0);
    answerOutsideEvents();
    clearScreen(*console);
    const std::string answer = inputText(*console, kEnd);
    presentConsole(*console);
    return write(report[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size())
               ? 0
               : 4;
  });
  PtyRunGuard guard{run};
  close(report[1]);
  // Compares everything written since the start, so a single cursor or clearing sequence would
  // fail it, even one sent by clearScreen.
  const auto transcriptIs = [&run](const std::string& expected) {
    return testing::waitForScreen(
        run, [&](const ScreenShot&) { return run.transcript == expected; },
        std::chrono::seconds(10));
  };
  std::string shown = kEnd + "? ";
  ASSERT_TRUE(transcriptIs(shown)) << run.transcript;
  struct Key {
    const char* typed;
    const char* shows;
  };
  // A Backspace on the empty line shows nothing: the key after it proves it.
  const Key keys[] = {{"\x7f", ""},      {"h", "h"},   {"i", "i"}, {"\x7f", "\b \b"}, {"s", "s"},
                      {"\x08", "\b \b"}, {"\x01", ""}, {"t", "t"}, {"\r", "\r\n"}};
  for (const Key& key : keys) {
    testing::typeKeys(run, key.typed);
    shown += key.shows;
    // Nothing new is expected, so waiting would prove nothing; the full comparison after the next
    // key catches any stray byte.
    if (*key.shows == '\0') continue;
    ASSERT_TRUE(transcriptIs(shown)) << "after " << ::testing::PrintToString(key.typed) << ": "
                                     << ::testing::PrintToString(run.transcript);
  }
  EXPECT_EQ(testing::waitForExit(run), 0);
  // h and i are typed, i is taken back, s is typed and taken back, the control byte is ignored and
  // t follows: "ht".
  EXPECT_EQ(readAll(report[0]), "ht");
  close(report[0]);
  EXPECT_EQ(run.transcript, shown);
  EXPECT_EQ(testing::trimmedRowText(testing::takeScreenShot(run), 1), kEnd + "? ht");
}

INSTANTIATE_TEST_SUITE_P(Terms, TypingOnADumbTerminal,
                         ::testing::Values(DumbTerminal{"Dumb", "dumb"}, DumbTerminal{"Empty", ""},
                                           DumbTerminal{"Unset", nullptr}),
                         [](const ::testing::TestParamInfo<DumbTerminal>& p) {
                           return p.param.name;
                         });

}  // namespace
}  // namespace linemend
