// The pass hands the bytes waiting in the input block to its filter loop as
// one piece, which copies runs of plain bytes whole, and makes the echo from
// the work file's block. What it leaves must be what filterCharacter, byte
// by byte, leaves: the same work file, the same echo on a redirected output,
// the same screen model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cleanup/character_filter.h"
#include "cleanup/pass_fixture.h"
#include "support/cleaned_text.h"
#include "support/generated_text.h"
#include "support/temp_directory.h"
#include "support/tmpfs.h"

namespace linemend::testing {
namespace {

// Every byte value, in an order that puts all kinds of bytes side by side.
std::string everyByteMixed(std::size_t size) {
  std::string text;
  std::uint32_t seed = 99;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    const auto byte = static_cast<char>((seed >> 16) & 0xFF);
    if (byte != 26) text.push_back(byte);
  }
  return text;
}

std::string withEndOfTextAt(std::string text, std::size_t place) {
  text[place] = 26;
  return text;
}

// Plain runs of the given length between the bytes that end them.
std::string runsOf(std::size_t length) {
  std::string text;
  const char ends[] = {'.', ' ', '\r', '\n', '?', '\t', '!', '\xe9'};
  for (std::size_t i = 0; text.size() < 3000; ++i) {
    text += std::string(length, static_cast<char>('a' + i % 26));
    text += ends[i % sizeof ends];
  }
  return text;
}

std::string repeated(const std::string& piece, std::size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  return text;
}

struct EquivalenceCase {
  std::string name;
  std::string content;
};

// The groups the filter treats together, each starting a little before the
// edges of its 16- and 32-byte lanes, its 64-byte chunks and the input's
// 512-byte blocks, then once more inside the next block.
void addGroupsAcrossEdges(std::vector<EquivalenceCase>& cases) {
  const struct {
    const char* name;
    std::string group;
  } groups[] = {{"Mark", ".  x"},
                {"MarkLineEnds", "!\r\n\r\nx"},
                {"LineEnds", "\r\n\r\n\r\nx"},
                {"Blanks", "  \t  x"},
                {"Marks", "?!.x"},
                {"MarkDropped", ".\xe9y"}};
  for (const auto& [name, group] : groups) {
    for (const std::size_t edge :
         {std::size_t{16}, std::size_t{32}, std::size_t{64}, std::size_t{512}, std::size_t{1024}}) {
      for (std::size_t before = 0; before <= 3; ++before) {
        cases.push_back(
            {std::string(name) + "At" + std::to_string(edge) + "Less" + std::to_string(before),
             std::string(edge - before, 'w') + group + std::string(600, 'v') + group});
      }
    }
  }
}

std::vector<EquivalenceCase> equivalenceCases() {
  std::vector<EquivalenceCase> cases = {
      {"Empty", ""},
      {"OneByte", "a"},
      {"OneBlock", generatedText(512)},
      {"OneBlockAndOneByte", generatedText(513)},
      {"TwoBlocks", generatedText(1024)},
      {"ProseAcrossTheEchoBuffer", generatedText(150 * 1024)},
      {"EveryByteValue", everyByteMixed(20 * 1024)},
      {"OneLongLine", std::string(5000, 'x')},
      {"MarksOnly", std::string(3000, '.')},
      {"BlanksOnly", std::string(3000, ' ')},
      {"EmptyLinesOnly", std::string(3000, '\r') + std::string(3000, '\n')},
      {"EndOfTextFirst", withEndOfTextAt(generatedText(2000), 0)},
      {"EndOfTextLastOfABlock", withEndOfTextAt(generatedText(2000), 511)},
      {"EndOfTextFirstOfABlock", withEndOfTextAt(generatedText(2000), 512)},
      {"EndOfTextInsideABlock", withEndOfTextAt(generatedText(2000), 700)},
      // Runs that fill the echo's line of 80 exactly, fall one short or go
      // one over, before a mark, a line end and a capital.
      // Runs of each length class the short copies treat apart.
      {"RunOf1", runsOf(1)},
      {"RunOf2", runsOf(2)},
      {"RunOf3", runsOf(3)},
      {"RunOf4", runsOf(4)},
      {"RunOf7", runsOf(7)},
      {"RunOf8", runsOf(8)},
      {"RunOf15", runsOf(15)},
      {"RunOf16", runsOf(16)},
      {"RunOf31", runsOf(31)},
      {"RunOf32", runsOf(32)},
      {"RunOf33", runsOf(33)},
      {"RunOf79", runsOf(79)},
      {"RunOf80", runsOf(80)},
      {"RunOf81", runsOf(81)},
      {"RunAcrossTheBlockEnd", std::string(500, 'r') + " " + std::string(30, 's') + ".x"},
      {"RunEndingTheBlock", std::string(511, 'r') + "!" + std::string(600, 't')},
      // The bytes that end a run, taken as a group: line ends, blanks after
      // a blank, a mark with its blanks and the capital, alone and across
      // the block end.
      {"GroupsOfLineEnds", repeated("line\r\n\r\n\n\r\r\n\t\r\n ", 3000)},
      {"GroupsOfBlanks", repeated("a  b   c \t  d\xb0 e ", 3000)},
      {"MarksAndCapitals", repeated("end.next?  then!\r\nso.  1a.\tb. ?c", 3000)},
      {"LineEndsAcrossTheBlockEnd", std::string(510, 'r') + "\r\n\r\n\r\nx"},
      {"BlanksAcrossTheBlockEnd", std::string(509, 'r') + "       x"},
      {"MarkEndingTheBlock", std::string(511, 'r') + ".  the end"},
      {"MarkBeforeTheBlockEnd", std::string(510, 'r') + ". the end"},
  };
  addGroupsAcrossEdges(cases);
  return cases;
}

class PassEquivalence : public ::testing::TestWithParam<EquivalenceCase> {};

// The cleaned text by the byte-at-a-time filter, and what its echo puts on a
// redirected output like the run's.
std::string cleanedByByte(const PassFixture& run, const std::string& content, std::string& shown) {
  TempDirectory output;
  const int fd = ::open(output.file("shown").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open the expected echo's file");
  auto console = std::make_unique<Console>();
  openConsole(*console, run.inputFd, fd);
  const std::string cleaned = cleanedText(content, *console);
  presentConsole(*console);
  ::close(fd);
  shown = readFile(output.file("shown"));
  return cleaned;
}

TEST_P(PassEquivalence, RedirectedEchoAndWorkFile) {
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  writeFile(run.drive.file("hist1.txt"), GetParam().content);
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  std::string expectedShown;
  const std::string cleaned = cleanedByByte(run, GetParam().content, expectedShown);

  ASSERT_TRUE(ending.exited) << "error " << ending.error;
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), cleaned);
  EXPECT_EQ(run.shown(), expectedShown);
}

TEST_P(PassEquivalence, ScreenModel) {
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  openDetachedDisplay(run.records->console.display);
  writeFile(run.drive.file("hist1.txt"), GetParam().content);
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  auto expected = std::make_unique<Console>();
  openDetachedConsole(*expected);
  const std::string cleaned = cleanedText(GetParam().content, *expected);

  ASSERT_TRUE(ending.exited) << "error " << ending.error;
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), cleaned);
  const Console& shown = run.records->console;
  EXPECT_EQ(shown.cells, expected->cells);
  EXPECT_EQ(shown.state.cursorRow, expected->state.cursorRow);
  EXPECT_EQ(shown.state.cursorColumn, expected->state.cursorColumn);
}

INSTANTIATE_TEST_SUITE_P(Pass, PassEquivalence, ::testing::ValuesIn(equivalenceCases()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A Ctrl-Z at each place of the second block: the bytes before it in the
// block go through the filter as one run, the rest never.
TEST(PassEquivalenceEndOfText, AtEveryPlaceOfABlock) {
  const ComspecSetting builtIn(nullptr);
  const std::string text = generatedText(1200);
  for (std::size_t place = 512; place < 1024; ++place) {
    PassFixture run;
    openDetachedDisplay(run.records->console.display);
    const std::string content = withEndOfTextAt(text, place);
    writeFile(run.drive.file("hist1.txt"), content);
    run.choose("", "HIST1.TXT");
    const Ending ending = run.clean();
    ASSERT_TRUE(ending.exited) << "place " << place << ", error " << ending.error;
    auto expected = std::make_unique<Console>();
    openDetachedConsole(*expected);
    ASSERT_EQ(readFile(run.drive.file("hist1.txt")), cleanedText(content, *expected))
        << "place " << place;
    ASSERT_EQ(run.records->console.cells, expected->cells) << "place " << place;
  }
}

// Texts drawn from the bytes that end runs and the letters around them, in
// every mix, with and without a Ctrl-Z: the pass against filterCharacter.
TEST(PassEquivalenceDrawn, TextsOfTheBytesThatEndRuns) {
  const ComspecSetting builtIn(nullptr);
  const char alphabet[] =
      "  \r\n\r\n.?!\t\xb0\x1a\x7f\x01"
      "aeitnAB1,";
  std::uint32_t seed = 2024;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fffu;
  };
  for (int round = 0; round < 60; ++round) {
    std::string content(next() % 2100, ' ');
    for (char& c : content) c = alphabet[next() % (sizeof alphabet - 1)];
    PassFixture run;
    writeFile(run.drive.file("hist1.txt"), content);
    run.choose("", "HIST1.TXT");
    const Ending ending = run.clean();
    ASSERT_TRUE(ending.exited) << "round " << round << ", error " << ending.error;

    std::string expectedShown;
    const std::string cleaned = cleanedByByte(run, content, expectedShown);
    ASSERT_EQ(readFile(run.drive.file("hist1.txt")), cleaned) << "round " << round;
    ASSERT_EQ(run.shown(), expectedShown) << "round " << round;
  }
}

// A full disk in the middle of a run: the echo holds exactly the bytes that
// came before the failing block's last byte went into the buffer, and the
// failure report follows them.
TEST(PassEquivalenceDiskFull, EchoStopsWithTheFailingBlock) {
  SmallTmpfs disk(64 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.whyNot;
  const std::string original = generatedText(40 * 1024);
  writeFile(disk.path() + "/hist1.txt", original);
  PassFixture run(disk.path());
  run.choose("", "HIST1.TXT");

  const Ending ending = run.cleanToTheEnd();

  auto reference = std::make_unique<Console>();
  openDetachedConsole(*reference);
  const std::string cleaned = cleanedText(original, *reference);
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.status, 255);
  EXPECT_EQ(ending.error, 61);
  // The echo ends with a whole block, the one the disk refused.
  const std::string shown = run.shown();
  const std::size_t reportAt = shown.find("\r\nError 61 ");
  ASSERT_NE(reportAt, std::string::npos) << shown;
  bool endsWithABlock = false;
  for (std::size_t blocks = 1; blocks * kChannelBlock < cleaned.size(); ++blocks) {
    if (shown.substr(0, reportAt) == redirectedEcho(cleaned.substr(0, blocks * kChannelBlock))) {
      endsWithABlock = true;
    }
  }
  EXPECT_TRUE(endsWithABlock) << "the disk must fill during the byte loop";
}

}  // namespace
}  // namespace linemend::testing
