// The pass filters the bytes waiting in the input buffer as a run. What it
// leaves must be what filterCharacter, byte by byte, leaves: the same work
// file, the same echo on a redirected output, the same screen model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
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

struct EquivalenceCase {
  const char* name;
  std::string content;
};

std::vector<EquivalenceCase> equivalenceCases() {
  return {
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
  };
}

class PassEquivalence : public ::testing::TestWithParam<EquivalenceCase> {};

TEST_P(PassEquivalence, RedirectedEchoAndWorkFile) {
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  writeFile(run.drive.file("hist1.txt"), GetParam().content);
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  TempDirectory expectedOutput;
  const int expectedFd =
      ::open(expectedOutput.file("shown").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(expectedFd, 0);
  auto expected = std::make_unique<Console>();
  openConsole(*expected, run.inputFd, expectedFd);
  const std::string cleaned = cleanedText(GetParam().content, *expected);
  presentConsole(*expected);
  ::close(expectedFd);

  ASSERT_TRUE(ending.exited) << "error " << ending.error;
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), cleaned);
  EXPECT_EQ(run.shown(), readFile(expectedOutput.file("shown")));
}

TEST_P(PassEquivalence, ScreenModel) {
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  openDetachedDisplay(run.program->console.display);
  writeFile(run.drive.file("hist1.txt"), GetParam().content);
  run.choose("", "HIST1.TXT");

  const Ending ending = run.clean();

  auto expected = std::make_unique<Console>();
  openDetachedConsole(*expected);
  const std::string cleaned = cleanedText(GetParam().content, *expected);

  ASSERT_TRUE(ending.exited) << "error " << ending.error;
  EXPECT_EQ(readFile(run.drive.file("hist1.txt")), cleaned);
  const Console& shown = run.program->console;
  EXPECT_EQ(shown.cells, expected->cells);
  EXPECT_EQ(shown.state.cursorRow, expected->state.cursorRow);
  EXPECT_EQ(shown.state.cursorColumn, expected->state.cursorColumn);
}

INSTANTIATE_TEST_SUITE_P(Pass, PassEquivalence, ::testing::ValuesIn(equivalenceCases()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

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
  const std::string partial = readFile(disk.path() + "/XYZXYZ");
  const std::size_t bufferedWhenItFailed = (partial.size() / kChannelBlock + 1) * kChannelBlock;
  ASSERT_LT(bufferedWhenItFailed, cleaned.size()) << "the disk must fill during the byte loop";

  const std::string echo = redirectedEcho(cleaned.substr(0, bufferedWhenItFailed));
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.status, 255);
  EXPECT_EQ(ending.error, 61);
  EXPECT_EQ(run.shown().substr(0, echo.size() + 11), echo + "\r\nError 61 ");
}

}  // namespace
}  // namespace linemend::testing
