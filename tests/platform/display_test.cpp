// The display: glyphs, what a frame sends, and the redirected byte stream.
#include "platform/display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>

#include "console/screen_output.h"
#include "platform/terminal_mode.h"
#include "support/pty_screen.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using testing::PtyRun;
using testing::PtyRunGuard;

TEST(Glyphs, PrintableAsciiIsItselfAndCarriageReturnIsTheEighthNote) {
  for (int b = 32; b <= 126; ++b) {
    EXPECT_EQ(codePage437Glyph(static_cast<std::uint8_t>(b)), static_cast<char32_t>(b));
    EXPECT_EQ(asciiStandIn(static_cast<std::uint8_t>(b)), static_cast<char>(b));
  }
  // Control bytes have pictures of their own here, line feed and carriage return included, because
  // a glyph is looked up and not acted on.
  EXPECT_EQ(codePage437Glyph(13), U'\u266A');
  EXPECT_EQ(codePage437Glyph(10), U'\u25D9');
  EXPECT_EQ(codePage437Glyph(127), U'\u2302');
  EXPECT_EQ(codePage437Glyph(0x80), U'\u00C7');
  EXPECT_EQ(codePage437Glyph(0xDB), U'\u2588');
  // Byte 0 shares the blank with byte 32, which is why the test for distinct glyphs begins at 1.
  EXPECT_EQ(codePage437Glyph(0), U' ');
}

TEST(Glyphs, EveryByteFrom1To254HasItsOwnVisibleCharacter) {
  std::set<char32_t> seen;
  for (int b = 1; b <= 254; ++b) {
    const char32_t glyph = codePage437Glyph(static_cast<std::uint8_t>(b));
    if (b != 32) {
      EXPECT_NE(glyph, U' ') << b;
    }
    // The second member of insert's result is false when the set already holds the glyph, so this
    // catches a repeat at the later of the two bytes.
    EXPECT_TRUE(seen.insert(glyph).second) << "byte " << b << " repeats a glyph";
  }
}

TEST(Glyphs, StandInsAreOnePrintableAsciiCell) {
  for (int b = 0; b < 256; ++b) {
    const char c = asciiStandIn(static_cast<std::uint8_t>(b));
    EXPECT_GE(c, 32) << b;
    EXPECT_LE(c, 126) << b;
  }
  EXPECT_EQ(asciiStandIn(0x82), 'e');
  EXPECT_EQ(asciiStandIn(0xC4), '-');
}

TEST(RedirectedDisplay, BytesWaitForThePresentOrAFullBuffer) {
  testing::TempDirectory directory;
  const std::string path = directory.file("out");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  auto console = std::make_unique<Console>();
  // The output is a regular file and not a terminal, which is what selects the redirected mode.
  openConsole(*console, -1, fd);
  EXPECT_EQ(console->display.mode, DisplayMode::redirected);
  const std::string first(1000, 'a');
  putText(*console, reinterpret_cast<const std::uint8_t*>(first.data()), first.size());
  // The 1000 bytes fit in the stream buffer, so the file must still be empty before the present.
  EXPECT_EQ(testing::readFile(path).size(), 0u);
  presentConsole(*console);
  EXPECT_EQ(testing::readFile(path), first);
  const std::size_t whole = console->stream.buffer.size();
  // The present has emptied the buffer, and this text is one byte longer than the buffer. It must
  // reach the file whole without a second present, so the last byte may not stay behind.
  const std::string more(whole + 1, 'b');
  putText(*console, reinterpret_cast<const std::uint8_t*>(more.data()), more.size());
  EXPECT_EQ(testing::readFile(path), first + more);
  ::close(fd);
}

TEST(RedirectedDisplay, NoBellNoEscapesInTheStream) {
  testing::TempDirectory directory;
  const std::string path = directory.file("out");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int input = ::open("/dev/null", O_RDONLY);
  auto console = std::make_unique<Console>();
  openConsole(*console, input, fd);
  // Clearing, the bell, the cursor changes and the release with its reclaim may not add a byte
  // around the two letters.
  clearScreen(*console);
  printText(*console, "A");
  soundBell(*console);
  showTypingCursor(*console, true);
  showTypingCursor(*console, false);
  releaseConsole(*console);
  reclaimConsole(*console);
  printText(*console, "B");
  presentConsole(*console);
  ::close(fd);
  ::close(input);
  EXPECT_EQ(testing::readFile(path), "AB");
}

TEST(DetachedDisplay, ReclaimKeepsThePositionAndTakesNoKeys) {
  auto console = std::make_unique<Console>();
  openDetachedConsole(*console);
  locateCursor(*console, 7, 33);
  releaseConsole(*console);
  reclaimConsole(*console);
  EXPECT_EQ(console->state.cursorRow, 7);
  EXPECT_EQ(console->state.cursorColumn, 33);
  EXPECT_TRUE(console->keyboard.ahead.empty());
}

// What a frame costs after one cell changed on a full screen.
TEST(TerminalDisplay, OnlyChangedCellsAreSent) {
  // The body runs on the pseudo terminal, and its result becomes the exit status. The first read
  // holds back the second frame until the transcript has been measured, and the second keeps the
  // process alive while the changed screen is checked.
  auto body = [] {
    auto console = std::make_unique<Console>();
    openConsole(*console, 0, 1);
    // The test types single keys without a line end, so the reads below return only if the
    // terminal is no longer collecting whole lines.
    enterKeyMode(0);
    answerOutsideEvents();
    clearScreen(*console);
    for (int row = 1; row <= 25; ++row) {
      locateCursor(*console, row, 1);
      // Rows get different letters: row 12 is 'a' + 12, an m, and row 25 is a z.
      printText(*console, std::string(80, static_cast<char>('a' + row % 26)));
    }
    presentConsole(*console);
    char key = 0;
    if (::read(0, &key, 1) != 1) return 1;
    locateCursor(*console, 12, 40);
    printText(*console, "Z");
    presentConsole(*console);
    if (::read(0, &key, 1) != 1) return 1;
    return 0;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForScreen(run, [](const testing::ScreenShot& shot) {
    return testing::rowText(shot, 25) == std::string(80, 'z');
  }));
  const std::size_t before = run.transcript.size();
  // A full screen has 25 times 80, or 2000, cells, so the first frame needs more bytes than that.
  // The second is held to fewer than 24, which a repaint of even one row would exceed.
  EXPECT_GT(before, 2000u);
  testing::typeKeys(run, "n");
  ASSERT_TRUE(testing::waitForScreen(run, [](const testing::ScreenShot& shot) {
    return testing::rowText(shot, 12).substr(39, 1) == "Z";
  }));
  const testing::ScreenShot shot = testing::takeScreenShot(run);
  EXPECT_EQ(testing::rowText(shot, 12), std::string(39, 'm') + "Z" + std::string(40, 'm'));
  // A cursor move and one glyph, give or take the cursor's hiding.
  EXPECT_LT(run.transcript.size() - before, 24u);
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

TEST(TerminalDisplay, BellIsByte7ToTheTerminal) {
  auto body = [] {
    auto console = std::make_unique<Console>();
    openConsole(*console, 0, 1);
    enterKeyMode(0);
    clearScreen(*console);
    printText(*console, "RING");
    // The body never presents, yet RING must be on the screen at the end, so the waiting text has
    // to be sent by the bell or on the way out.
    soundBell(*console);
    return 0;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  EXPECT_EQ(testing::waitForExit(run), 0);
  EXPECT_NE(run.transcript.find('\a'), std::string::npos);
  EXPECT_EQ(testing::trimmedRowText(testing::takeScreenShot(run), 1), "RING");
}

// Only the display is opened, with no key mode and no text, and the transcript is compared whole.
// An early clear or colour sequence would therefore fail the test.
TEST(TerminalDisplay, NothingButTheCursorHidingBeforeTheFirstPresent) {
  auto body = [] {
    auto display = std::make_unique<Display>();
    openDisplay(*display, 1);
    return display->mode == DisplayMode::terminal ? 0 : 1;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  EXPECT_EQ(testing::waitForExit(run), 0);
  // Hidden at the start, shown again at exit.
  EXPECT_EQ(run.transcript, "\x1b[?25l\x1b[0 q\x1b[?25h");
}

}  // namespace
}  // namespace linemend
