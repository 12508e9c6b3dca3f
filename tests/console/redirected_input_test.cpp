// Prompted reads when standard input or standard output is not a terminal:
// answers piped in, output written as plain bytes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "console/line_input.h"
#include "console/screen_output.h"
#include "platform/terminal_mode.h"
#include "records/fault.h"
#include "support/pty_screen.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

// Checks prompted reads whose input is a pipe or whose output is a file: the answer, the exact
// bytes written, and the fault raised when the input ends too soon. A pipe is filled and its write
// end closed before the console opens on it, so the read meets the end of input right after the
// last byte. Output is compared only after the console has been presented. Two tests at the end
// redirect one side alone, with the screen model or a real terminal on the other.
int pipeWith(std::string_view input) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  // Nobody reads the pipe yet, so the input must fit in its buffer; the longest one here is 301
  // bytes.
  const ssize_t written = write(ends[1], input.data(), input.size());
  // While a write end stayed open, a read past the last byte would wait instead of finding the
  // end.
  close(ends[1]);
  if (written != static_cast<ssize_t>(input.size())) {
    close(ends[0]);
    return -1;
  }
  return ends[0];
}

// A console whose input is a pipe holding `input` and whose output is a file.
struct RedirectedConsole {
  // Declared first and so destroyed last, after the destructor's body has closed the output file
  // inside it.
  testing::TempDirectory directory;
  std::unique_ptr<Console> console = std::make_unique<Console>();
  int in = -1;
  int out = -1;
  explicit RedirectedConsole(std::string_view input) {
    in = pipeWith(input);
    out = open(directory.file("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    openConsole(*console, in, out);
  }
  ~RedirectedConsole() {
    close(in);
    close(out);
  }
  // Presents the console first, so output still waiting there reaches the file. The result holds
  // everything since the console was opened, not just the last read.
  std::string output() {
    presentConsole(*console);
    return testing::readFile(directory.file("output"));
  }
};

enum class Read { text, number };

struct PipedCase {
  const char* name;
  Read read;
  std::string input;
  std::string answer;  // a number as its decimal digits
  // The whole file byte for byte, prompt and line ends included.
  std::string output;
};

void PrintTo(const PipedCase& c, std::ostream* out) {
  *out << c.name;
}

std::string caseName(const ::testing::TestParamInfo<PipedCase>& param) {
  return param.param.name;
}

const std::string kPrompt = "HIT ENTER TO END";
const std::string kEcho = kPrompt + "? ";

// Where "rest" follows the line it must stay unread and out of the output. Piped bytes are taken
// singly and not as keys: of an up arrow only the Escape is dropped, leaving "[A", and byte 127 is
// kept, while \b still removes a byte. A removed byte never reaches the output, so "ab\bc\bd" is
// written as "ad". An empty line answers a number with 0.
const PipedCase kPipedCases[] = {
    {"CarriageReturn", Read::text, "hist1\rrest", "hist1", kEcho + "hist1\r\n"},
    {"LineFeed", Read::text, "hist1\nrest", "hist1", kEcho + "hist1\r\n"},
    {"CarriageReturnLineFeed", Read::text, "hist1\r\nrest", "hist1", kEcho + "hist1\r\n"},
    {"EmptyLine", Read::text, "\n", "", kEcho + "\r\n"},
    {"RefusedThenAnswered", Read::text, "HIST1, D:NEWS\r\nhist1\r\n", "hist1",
     kEcho + "HIST1, D:NEWS\r\n\r\nRedo from start\r\n" + kEcho + "hist1\r\n"},
    {"BackspaceRemovesLastByte", Read::text, "ab\bc\bd\n", "ad", kEcho + "ad\r\n"},
    {"ByteDelIsPartOfTheLine", Read::text, "a\x7f\n", "a\x7f", kEcho + "a\x7f\r\n"},
    {"OtherBytesIgnored", Read::text, "a\tb\x1b[A\x03\xe9\n", "ab[A", kEcho + "ab[A\r\n"},
    {"LongLineStopsAt255", Read::text, std::string(300, 'X') + "\n", std::string(255, 'X'),
     kEcho + std::string(255, 'X') + "\r\n"},
    {"Number", Read::number, "12\r\n", "12", kEcho + "12\r\n"},
    {"NumberTooLarge", Read::number, "32768\n7\n", "7",
     kEcho + "32768\r\n\r\nError 06 occurred\r\nRedo from start\r\n" + kEcho + "7\r\n"},
    {"NumberTypeMark", Read::number, "1.5%\r-2\r", "-2",
     kEcho + "1.5%\r\n\r\nError 13 occurred\r\nRedo from start\r\n" + kEcho + "-2\r\n"},
    {"NumberRefused", Read::number, "abc\r\n\r\n", "0",
     kEcho + "abc\r\n\r\nRedo from start\r\n" + kEcho + "\r\n"},
};

class PipedAnswer : public ::testing::TestWithParam<PipedCase> {};

TEST_P(PipedAnswer, ReadsTheLineAndWritesItWhole) {
  const PipedCase& c = GetParam();
  RedirectedConsole redirected(c.input);
  // Both sides must count as redirected, or the case would be testing another way of reading.
  ASSERT_TRUE(inputRedirected(*redirected.console));
  ASSERT_TRUE(outputRedirected(*redirected.console));
  const std::string answer = c.read == Read::text
                                 ? inputText(*redirected.console, kPrompt)
                                 : std::to_string(inputNumber(*redirected.console, kPrompt));
  EXPECT_EQ(answer, c.answer);
  EXPECT_EQ(redirected.output(), c.output);
}

INSTANTIATE_TEST_SUITE_P(Table, PipedAnswer, ::testing::ValuesIn(kPipedCases), caseName);

struct EndCase {
  const char* name;
  Read read;
  std::string input;
};

void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.name;
}

std::string endCaseName(const ::testing::TestParamInfo<EndCase>& param) {
  return param.param.name;
}

// Bytes without a line end are no answer, even when they would make a good one. After a refused
// line the prompt comes again, and it is that second read that meets the end.
const EndCase kEndCases[] = {
    {"NothingAtAll", Read::text, ""},
    {"LineWithoutEnd", Read::text, "hist1"},
    {"AfterRefusedLine", Read::text, "A,B\n"},
    {"NumberWithoutEnd", Read::number, "12"},
    {"AfterConversionFailure", Read::number, "99999\r\n"},
};

class PipedEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(PipedEnd, EndOfInputBeforeTheLineEndsIsFault62) {
  const EndCase& c = GetParam();
  RedirectedConsole redirected(c.input);
  try {
    if (c.read == Read::text) {
      inputText(*redirected.console, kPrompt);
    } else {
      inputNumber(*redirected.console, kPrompt);
    }
    // Reached only when the read returns an answer instead of throwing.
    FAIL() << "the read returned";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.error, error::inputPastEnd);
    EXPECT_EQ(fault.where.subsystem, faultAt::inputEnded.subsystem);
    EXPECT_EQ(fault.where.operation, faultAt::inputEnded.operation);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PipedEnd, ::testing::ValuesIn(kEndCases), endCaseName);

TEST(PipedAnswers, OneLineEachReadThenTheEnd) {
  // Three lines with three kinds of ending. If the line feed after hist1 did not belong to its
  // carriage return, the number read would get an empty line and give 0 instead of 2.
  RedirectedConsole redirected("hist1\r\n2\n\r");
  EXPECT_EQ(inputText(*redirected.console, kPrompt), "hist1");
  EXPECT_EQ(inputNumber(*redirected.console, kPrompt), 2);
  EXPECT_EQ(inputText(*redirected.console, kPrompt), "");
  EXPECT_THROW(inputText(*redirected.console, kPrompt), Fault);
  // The last prompt has no line end after it: it was printed before the read found the input at
  // its end.
  EXPECT_EQ(redirected.output(), kEcho + "hist1\r\n" + kEcho + "2\r\n" + kEcho + "\r\n" + kEcho);
}

TEST(PipedAnswers, OutputOnTheScreenStillEchoes) {
  // Input from a pipe, output to a screen (the model, drawn nowhere).
  auto console = std::make_unique<Console>();
  openDetachedConsole(*console);
  const int in = pipeWith("ab\bc\r");
  openKeyboard(console->keyboard, in);
  locateCursor(*console, 3, 1);
  EXPECT_EQ(inputText(*console, "P"), "ac");
  // Row 3 begins 2 * 80 = 160 cells into the model. The c stands where b was, and the three blanks
  // show that nothing is left behind it.
  const std::string_view row3(
      reinterpret_cast<const char*>(console->cells.data()) + 2 * kScreenColumns, 8);
  EXPECT_EQ(row3, "P? ac   ");
  EXPECT_EQ(console->state.cursorRow, 4);
  EXPECT_EQ(console->state.cursorColumn, 1);
  close(in);
}

// Standard input the terminal, standard output a file: nothing is echoed on
// the terminal, and the line reaches the output whole once Enter is pressed.
TEST(PipedAnswers, OutputRedirectedWhileTypingOnTheTerminal) {
  testing::TempDirectory directory;
  const std::string outputPath = directory.file("output");
  testing::PtyRun run = testing::startFunctionOnPty([&outputPath] {
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto console = std::make_unique<Console>();
    openConsole(*console, 0, out);
    enterKeyMode(0);
    // Sent to standard error because the console's output goes to the file, which leaves the
    // terminal nothing to wait for. It comes after enterKeyMode, so the keys arrive with that mode
    // already set.
    if (write(2, "READY", 5) != 5) return 3;
    const Text answer = inputText(*console, kPrompt);
    presentConsole(*console);
    // The child judges the answer itself and tells the parent by its status, so no report pipe is
    // needed.
    return answer == "ac" ? 0 : 1;
  });
  testing::PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "READY"));
  testing::typeKeys(run, "ab\x7f\x1b[Ac\r");
  EXPECT_EQ(testing::waitForExit(run), 0);
  // Neither the b taken back nor the arrow key leaves a trace in the file.
  EXPECT_EQ(testing::readFile(outputPath), kEcho + "ac\r\n");
  // READY has no small a, so one found here could only come from the typed keys.
  EXPECT_EQ(run.transcript.find('a'), std::string::npos) << "typed keys were echoed";
}

}  // namespace
}  // namespace linemend
