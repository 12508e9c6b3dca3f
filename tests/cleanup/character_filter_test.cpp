// The character filter: what reaches the work file and what is echoed.
#include "cleanup/character_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/run_copy.h"
#include "support/byte_filter.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using testing::filterCharacter;

struct ByteBuffer {
  std::string bytes;
  void writeByte(std::uint8_t byte) { bytes.push_back(static_cast<char>(byte)); }
  void writeBytes(const std::uint8_t* data, std::size_t count) {
    bytes.append(reinterpret_cast<const char*>(data), count);
  }
};

struct Outcome {
  std::string workFile;
  std::string echo;  // the echoed cells of row 1, in order
  int echoColumn = 0;
};

// Runs a short input through the filter on a screen model: the echo is the
// start of row 1, the output position just behind it.
Outcome filtered(std::string_view input) {
  auto console = std::make_unique<Console>();
  openDetachedConsole(*console);
  FilterState state;
  resetFilter(state);
  ByteBuffer sink;
  for (char c : input) filterCharacter(state, static_cast<std::uint8_t>(c), *console, sink);
  Outcome outcome;
  outcome.workFile = sink.bytes;
  outcome.echoColumn = console->state.cursorColumn;
  outcome.echo.assign(reinterpret_cast<const char*>(console->cells.data()),
                      static_cast<std::size_t>(console->state.cursorColumn - 1));
  EXPECT_EQ(console->state.cursorRow, 1);
  return outcome;
}

struct FilterCase {
  const char* name;
  std::string input;
  std::string workFile;
  std::string echo;
};

void PrintTo(const FilterCase& c, std::ostream* out) {
  *out << c.name;
}

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, WorkFileAndEcho) {
  const FilterCase& c = GetParam();
  const Outcome outcome = filtered(c.input);
  EXPECT_EQ(outcome.workFile, c.workFile);
  EXPECT_EQ(outcome.echo, c.echo);
  // Nothing beyond the echo is on the row.
  EXPECT_EQ(outcome.echoColumn, static_cast<int>(c.echo.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilterTable,
    ::testing::Values(
        FilterCase{"BlankAfterMarkAndCapital", "hello.  world", "hello. World", "hello. World"},
        FilterCase{"ThreePeriods", "Wait...what", "Wait. . . What", "Wait. . . What"},
        FilterCase{"QuestionAndExclamation", "Really?yes!no", "Really? Yes! No", "Really? Yes! No"},
        FilterCase{"BlankRunsAndTab", "a   b \t c", "a b c", "a b c"},
        FilterCase{"LeadingBlanks", "  indented", " indented", " indented"},
        FilterCase{"ByteAbove126Dropped", "caf\xe9 ok", "caf ok", "caf ok"},
        FilterCase{"DigitAfterMarkEndsTheCapital", "a.5 b", "a. 5 b", "a. 5 b"},
        FilterCase{"EmptyLinesRemoved", "line one\r\n\r\n\r\nline two", "line one\r\nline two",
                   "line one\rline two"},
        FilterCase{"EmptyLinesAtTheStart", "\r\n\r\nstart", "\r\nstart", "\rstart"},
        FilterCase{"CapitalAcrossALineEnd", "end.\r\n  next line", "end. \r\nNext line",
                   "end. \rNext line"},
        FilterCase{"BlankStartingALineAfterText", "no stop\r\n  next line", "no stop\r\n next line",
                   "no stop\r next line"},
        FilterCase{"LineOfABlankAfterAMark", "x.\r\n \r\ny", "x. \r\nY", "x. \rY"},
        FilterCase{"LineOfABlankAfterText", "x\r\n \r\ny", "x\r\n \r\ny", "x\r \ry"},
        FilterCase{"LineFeedsAloneAreKept", "one\n\ntwo", "one\n\ntwo", "onetwo"},
        FilterCase{"CarriageReturnsBeforeTheLineFeed", "one\r\r\ntwo", "one\r\r\ntwo",
                   "one\r\rtwo"},
        FilterCase{"MarkAndLineEndAtTheEnd", "end.\r\n", "end. \r\n", "end. \r"},
        // Further edges.
        FilterCase{"EmptyInput", "", "", ""},
        FilterCase{"OnlyDroppedBytes", "\t\t\x01\x7f\x80\xff\x1a\x00", "", ""},
        FilterCase{"MarkAtTheVeryEnd", "stop!", "stop! ", "stop! "},
        FilterCase{"PeriodAfterPeriod", "..", ". . ", ". . "},
        FilterCase{"CapitalOnlyForTheFirstLetter", "x. ab", "x. Ab", "x. Ab"},
        FilterCase{"UpperCaseAfterMarkUnchanged", "x. AB", "x. AB", "x. AB"},
        FilterCase{"FirstCharacterNotUpperCased", "abc", "abc", "abc"},
        FilterCase{"LineFeedFirstThenCarriageReturn", "a\n\r\n\rb", "a\n\rb", "a\rb"},
        FilterCase{"DroppedBytesBetweenLineEnds", "a\r\n\t\x90\r\nb", "a\r\nb", "a\rb"},
        FilterCase{"BlankLinesOfBlanksRemoved", "a\r\n   \r\n   \r\nb", "a\r\n \r\nb", "a\r \rb"},
        FilterCase{"CapitalAfterBlankLine", "a?\r\n\r\nb", "a? \r\nB", "a? \rB"},
        FilterCase{"CarriageReturnsAloneAreKept", "a\r\r\rb", "a\r\r\rb", "a\r\r\rb"},
        FilterCase{"TildeAndBlankKept", "~ }", "~ }", "~ }"}),
    [](const ::testing::TestParamInfo<FilterCase>& param) {
      return std::string(param.param.name);
    });

// Records, for each byte written, how far the echo had got by then.
struct OrderSink {
  const Console* console = nullptr;
  std::vector<std::pair<char, int>> writes;
  void writeByte(std::uint8_t byte) {
    writes.emplace_back(static_cast<char>(byte), console->state.cursorColumn);
  }
};

TEST(FilterOrder, EchoThenFileThenBlankEchoThenBlankFile) {
  auto console = std::make_unique<Console>();
  openDetachedConsole(*console);
  FilterState state;
  OrderSink sink;
  sink.console = console.get();
  for (char c : std::string("a.\n")) {
    filterCharacter(state, static_cast<std::uint8_t>(c), *console, sink);
  }
  const std::vector<std::pair<char, int>> expected = {
      {'a', 2},   // "a" echoed before it is written
      {'.', 3},   // "." echoed
      {' ', 4},   // then the blank echoed, then written
      {'\n', 4},  // a line feed is written but never echoed
  };
  EXPECT_EQ(sink.writes, expected);
}

TEST(FilterState, FieldsAfterEachKindOfByte) {
  auto console = std::make_unique<Console>();
  openDetachedConsole(*console);
  FilterState state;
  ByteBuffer sink;
  filterCharacter(state, 'x', *console, sink);
  EXPECT_EQ(state.previousChar, 'x');
  filterCharacter(state, '!', *console, sink);
  EXPECT_EQ(state.previousChar, ' ');
  EXPECT_TRUE(state.capitalizeNext);
  filterCharacter(state, '\r', *console, sink);
  EXPECT_TRUE(state.carriageReturnSeen);
  EXPECT_EQ(state.previousChar, ' ');
  filterCharacter(state, '\n', *console, sink);
  EXPECT_TRUE(state.lineFeedSeen);
  EXPECT_TRUE(state.capitalizeNext);
  filterCharacter(state, 'q', *console, sink);
  EXPECT_FALSE(state.lineFeedSeen);
  EXPECT_FALSE(state.carriageReturnSeen);
  EXPECT_FALSE(state.capitalizeNext);
  EXPECT_EQ(state.previousChar, 'Q');

  resetFilter(state);
  EXPECT_EQ(state.previousChar, 0);
  EXPECT_FALSE(state.lineFeedSeen || state.carriageReturnSeen || state.capitalizeNext);
}

TEST(FilterEcho, LongEchoWrapsLikeTheScreenDoes) {
  // 85 letters and a carriage return: row 1 full, the rest on row 2.
  auto console = std::make_unique<Console>();
  openDetachedConsole(*console);
  FilterState state;
  ByteBuffer sink;
  const std::string input = std::string(85, 'k') + "\r\n";
  for (char c : input) filterCharacter(state, static_cast<std::uint8_t>(c), *console, sink);
  EXPECT_EQ(sink.bytes, input);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(console->cells.data()), 80),
            std::string(80, 'k'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(console->cells.data()) + 80, 6), "kkkkk\r");
  EXPECT_EQ(console->state.cursorRow, 2);
  EXPECT_EQ(console->state.cursorColumn, 7);
}

// A console whose standard output is a file, as when it is redirected.
struct RedirectedConsole {
  testing::TempDirectory directory;
  int output = ::open(directory.file("echo").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int input = ::open("/dev/null", O_RDONLY);
  std::unique_ptr<Console> console = std::make_unique<Console>();
  RedirectedConsole() {
    if (output < 0 || input < 0) throw std::runtime_error("cannot open the console's files");
    openConsole(*console, input, output);
  }
  ~RedirectedConsole() {
    ::close(output);
    ::close(input);
  }
  RedirectedConsole(const RedirectedConsole&) = delete;
  RedirectedConsole& operator=(const RedirectedConsole&) = delete;
  // What the output got, once the console is brought up to date.
  std::string shown() {
    presentConsole(*console);
    return testing::readFile(directory.file("echo"));
  }
};

TEST(FilterEcho, RedirectedEchoBreaksEvery80Bytes) {
  // Each echoed byte is a text of its own for the fit rule: the 81st gets a
  // line end before it. The work file gets no such line ends.
  RedirectedConsole redirected;
  Console& console = *redirected.console;
  FilterState state;
  ByteBuffer sink;
  const std::string text = std::string(100, 'e') + "\r\n" + std::string(70, 'f');
  for (char c : text) filterCharacter(state, static_cast<std::uint8_t>(c), console, sink);
  EXPECT_EQ(sink.bytes, text);
  EXPECT_EQ(redirected.shown(), std::string(80, 'e') + "\r\n" + std::string(20, 'e') + "\r" +
                                    std::string(59, 'f') + "\r\n" + std::string(11, 'f'));
}

TEST(FilterEcho, RunAfterAnOverlongTextStillGetsItsLineEnd) {
  // A text wider than the line leaves more than 80 bytes on it; a run echoed
  // next must start a new line, as each of its bytes alone would.
  RedirectedConsole redirected;
  Console& console = *redirected.console;
  printText(console, std::string(100, 'w'));
  // Room for the 16-byte copies past the end.
  const std::string run = std::string("run") + std::string(16, '\0');
  echoKeptText(console, reinterpret_cast<const std::uint8_t*>(run.data()), 3);
  EXPECT_EQ(redirected.shown(), std::string(100, 'w') + "\r\nrun");
}

// Echoed texts of every length class (within a row, a row, a screenful and
// past it, more than one piece of the echo) with line feeds here and there.
std::vector<std::string> echoTexts() {
  std::vector<std::string> texts;
  for (const std::size_t length : {1, 15, 79, 80, 81, 160, 1839, 1920, 1921, 2005, 4096, 9000}) {
    std::string plain;
    for (std::size_t at = 0; at < length; ++at) plain += static_cast<char>('a' + at % 23);
    texts.push_back(plain);
    std::string fed = plain;
    for (std::size_t at = 7; at < fed.size(); at += 37 + at % 11) fed[at] = '\n';
    texts.push_back(fed);
  }
  texts.push_back("\n\n\n");
  texts.push_back(std::string(70, 'x') + "\r\n\r\n" + std::string(200, 'y'));
  return texts;
}

TEST(FilterEcho, BlockEchoPlacesWhatEachByteWould) {
  // From every kind of output position (row 1, the last scrolling row, the
  // bottom row, a pending wrap): the model, its scrolls and the stream as
  // the bytes echoed one at a time leave them.
  const struct {
    int row;
    int column;
  } starts[] = {{1, 1}, {3, 40}, {23, 80}, {24, 1}, {24, 81}, {25, 5}, {25, 81}, {12, 81}};
  for (const std::string& text : echoTexts()) {
    const std::string roomy = text + std::string(kRunCopyRoom, '\0');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(roomy.data());
    for (const auto& start : starts) {
      auto byBlock = std::make_unique<Console>();
      auto byByte = std::make_unique<Console>();
      for (Console* console : {byBlock.get(), byByte.get()}) {
        openDetachedConsole(*console);
        for (std::size_t cell = 0; cell < console->cells.size(); ++cell) {
          console->cells[cell] = static_cast<std::uint8_t>('0' + cell % 61);
        }
        console->state = ScreenState{start.row, start.column};
      }
      echoKeptText(*byBlock, bytes, text.size());
      for (const char c : text) {
        if (c != '\n') testing::printByte(*byByte, static_cast<std::uint8_t>(c));
      }
      const std::string where = std::to_string(text.size()) + " bytes from row " +
                                std::to_string(start.row) + " column " +
                                std::to_string(start.column);
      EXPECT_EQ(byBlock->cells, byByte->cells) << where;
      EXPECT_EQ(byBlock->state.cursorRow, byByte->state.cursorRow) << where;
      EXPECT_EQ(byBlock->state.cursorColumn, byByte->state.cursorColumn) << where;
      EXPECT_EQ(byBlock->display.view.pendingScrolls, byByte->display.view.pendingScrolls) << where;
    }
    for (const std::size_t before : {0, 1, 79, 80, 100}) {
      RedirectedConsole byBlock;
      RedirectedConsole byByte;
      printText(*byBlock.console, std::string(before, 'w'));
      printText(*byByte.console, std::string(before, 'w'));
      echoKeptText(*byBlock.console, bytes, text.size());
      for (const char c : text) {
        if (c != '\n') testing::printByte(*byByte.console, static_cast<std::uint8_t>(c));
      }
      EXPECT_EQ(byBlock.console->stream.lineBytes, byByte.console->stream.lineBytes);
      EXPECT_EQ(byBlock.shown(), byByte.shown()) << text.size() << " bytes after " << before;
    }
  }
}

// How many plain bytes start the text, one byte at a time by the rules: kept
// text other than the marks, or a blank after something that is no blank.
std::size_t plainBytesByRule(const std::string& text, bool previousBlank) {
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    const bool blankBefore = at == 0 ? previousBlank : text[at - 1] == ' ';
    const bool mark = c == '.' || c == '?' || c == '!';
    const bool plain = (c >= 33 && c <= 126 && !mark) || (c == ' ' && !blankBefore);
    if (!plain) break;
  }
  return at;
}

TEST(PlainRuns, EveryStopAtEveryPlaceOfALongRun) {
  // Each byte that can end a run, at each place of 40 bytes of words, with
  // and without a blank before the text: the vector steps and the byte
  // steps must agree wherever the stop falls.
  const std::string words = "the harbour was quiet that morning, 1 2 3";
  const std::string stops = std::string("  .?!\r\n\t\x7f\x80\xff\x1a") + '\0';
  for (const char stop : stops) {
    for (std::size_t place = 0; place <= 40; ++place) {
      for (const bool previousBlank : {false, true}) {
        std::string text = words.substr(0, 40);
        if (place < text.size()) text[place] = stop;
        if (stop == ' ' && place + 1 < text.size()) text[place + 1] = ' ';
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        EXPECT_EQ(plainRunLength(bytes, text.size(), previousBlank),
                  plainBytesByRule(text, previousBlank))
            << "stop " << static_cast<int>(static_cast<unsigned char>(stop)) << " at " << place;
      }
    }
  }
}

TEST(FilterRuns, SameAsByteByByte) {
  const std::string inputs[] = {
      "plain words and more plain words, then a stop. and the next sentence",
      "x.\r\n \r\nyes  and   no\t!a?b\r\n\r\nc d",
      "a\n\nb\rc\r\n\r\nd",
      "end.  \r\n\r\n\n\rnext!   and?  so.a.b.c",
  };
  for (const std::string& input : inputs) {
    auto byByte = std::make_unique<Console>();
    openDetachedConsole(*byByte);
    FilterState oneState;
    ByteBuffer oneSink;
    for (char c : input) filterCharacter(oneState, static_cast<std::uint8_t>(c), *byByte, oneSink);

    auto byRuns = std::make_unique<Console>();
    openDetachedConsole(*byRuns);
    FilterState runState;
    ByteBuffer runSink;
    filterBytes(runState, reinterpret_cast<const std::uint8_t*>(input.data()), input.size(),
                runSink);
    const std::string kept = runSink.bytes + std::string(16, '\0');
    echoKeptText(*byRuns, reinterpret_cast<const std::uint8_t*>(kept.data()), runSink.bytes.size());

    EXPECT_EQ(runSink.bytes, oneSink.bytes) << input;
    EXPECT_EQ(byRuns->cells, byByte->cells) << input;
    EXPECT_EQ(runState.previousChar, oneState.previousChar) << input;
    EXPECT_EQ(runState.capitalizeNext, oneState.capitalizeNext) << input;
    EXPECT_EQ(runState.lineFeedSeen, oneState.lineFeedSeen) << input;
    EXPECT_EQ(runState.carriageReturnSeen, oneState.carriageReturnSeen) << input;
  }
}

// The filter's ways over a run of bytes: plain runs everywhere, wide steps
// and their compress where the processor has them.
struct FilterPath {
  const char* name;
  std::size_t (*filter)(FilterState&, const std::uint8_t*, std::size_t, std::uint8_t*);
};

std::vector<FilterPath> filterPaths() {
  std::vector<FilterPath> paths = {{"plain runs", filterIntoByRuns}};
  if (wideFilterAvailable()) paths.push_back({"wide steps", filterIntoWide});
  if (compressFilterAvailable()) paths.push_back({"compress", filterIntoCompress});
  return paths;
}

struct ByRule {
  std::string kept;
  FilterState state;
};

ByRule byRule(const std::string& input) {
  ByRule rule;
  ByteBuffer sink;
  for (char c : input) filterStep(rule.state, static_cast<std::uint8_t>(c), sink);
  rule.kept = sink.bytes;
  return rule;
}

// The input through one way, in pieces that end at the given places (and at
// the end), each piece into a buffer with no more room than it may use.
ByRule byPieces(const FilterPath& path, const std::string& input,
                const std::vector<std::size_t>& ends) {
  ByRule pieces;
  std::size_t at = 0;
  std::vector<std::size_t> stops = ends;
  stops.push_back(input.size());
  for (const std::size_t stop : stops) {
    if (stop <= at || stop > input.size()) continue;
    const std::size_t count = stop - at;
    // The piece alone in a buffer of its own, so a read past it would show.
    std::vector<std::uint8_t> piece(input.begin() + static_cast<std::ptrdiff_t>(at),
                                    input.begin() + static_cast<std::ptrdiff_t>(stop));
    std::vector<std::uint8_t> out(2 * count + kFilterRoom);
    const std::size_t written = path.filter(pieces.state, piece.data(), count, out.data());
    pieces.kept.append(reinterpret_cast<const char*>(out.data()), written);
    at = stop;
  }
  return pieces;
}

void expectSameAsByRule(const FilterPath& path, const std::string& input,
                        const std::vector<std::size_t>& ends) {
  const ByRule expected = byRule(input);
  const ByRule got = byPieces(path, input, ends);
  EXPECT_EQ(got.kept, expected.kept);
  EXPECT_EQ(got.state.previousChar, expected.state.previousChar);
  EXPECT_EQ(got.state.capitalizeNext, expected.state.capitalizeNext);
  EXPECT_EQ(got.state.lineFeedSeen, expected.state.lineFeedSeen);
  EXPECT_EQ(got.state.carriageReturnSeen, expected.state.carriageReturnSeen);
}

// The groups the rules treat together, at every place around the edges of
// the wide steps' lanes and chunks (16, 32, 64 bytes) and of the pass's
// blocks (512), with a piece ending there or not.
TEST(FilterPaths, GroupsAcrossLaneChunkAndBlockEdges) {
  const std::string groups[] = {". x",       ".  x",  "!\r\n\r\nx", "?\n\nx",      "\r\n\r\n\r\nx",
                                "   x",      " \t x", ".\t x",      "...x",        "a.\r\n  b",
                                "\n\r\n\rb", "x!",    "!",          "\r\n \r\ny",  "!\n",
                                ".\xe9",     "? ",    "\n\ny\r",    "a\nb\rc\r\nd"};
  const std::size_t edges[] = {16, 32, 64, 128, 512};
  for (const FilterPath& path : filterPaths()) {
    for (const std::string& group : groups) {
      for (const std::size_t edge : edges) {
        for (std::size_t before = 0; before <= group.size() + 1; ++before) {
          const std::string input =
              std::string(edge - before, 'w') + group + std::string(70, 'z') + group;
          SCOPED_TRACE(std::string(path.name) + ", edge " + std::to_string(edge) + " less " +
                       std::to_string(before) + ": " + group);
          for (const std::vector<std::size_t>& ends : std::vector<std::vector<std::size_t>>{
                   {}, {edge}, {edge - 1}, {edge + 1}, {edge - before}, {1, edge, edge + 2}}) {
            expectSameAsByRule(path, input, ends);
          }
        }
      }
    }
  }
}

// Texts drawn from the bytes the rules care about, every byte value among
// them now and then, in pieces of drawn lengths: both ways against the rules.
// Every other text is long and in long pieces, so whole groups of eight
// chunks of the compress steps hand their carries on.
TEST(FilterPaths, DrawnTextsInDrawnPieces) {
  const char alphabet[] =
      "  \r\n\r\n.?!\t\xb0\x7f\x01"
      "aeitnAB1,z";
  std::uint32_t seed = 77;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fffu;
  };
  for (const FilterPath& path : filterPaths()) {
    for (int round = 0; round < 400; ++round) {
      const bool longPieces = round % 2 == 1;
      std::string input(next() % (longPieces ? 2100 : 700), ' ');
      for (char& c : input) {
        c = next() % 16 == 0 ? static_cast<char>(next() & 0xFF)
                             : alphabet[next() % (sizeof alphabet - 1)];
      }
      std::vector<std::size_t> ends;
      for (std::size_t at = 0; at < input.size(); ends.push_back(at)) {
        at += 1 + next() % (longPieces ? 1100 : 130);
      }
      SCOPED_TRACE(std::string(path.name) + ", round " + std::to_string(round));
      expectSameAsByRule(path, input, ends);
    }
  }
}

}  // namespace
}  // namespace linemend
