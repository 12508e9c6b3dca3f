// The terminal as a user sees it: the program's output run on a real
// pseudo-terminal and read back through libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "cleanup/character_filter.h"
#include "console/console.h"
#include "console/screen_output.h"
#include "platform/terminal_mode.h"
#include "support/byte_filter.h"
#include "support/generated_text.h"
#include "support/pty_screen.h"

namespace linemend {
namespace {

using namespace std::chrono_literals;
using testing::filterCharacter;
using testing::PtyOptions;
using testing::PtyRun;
using testing::PtyRunGuard;
using testing::ScreenShot;

// Runs console code in a child process on a pseudo-terminal and checks the picture that libvterm
// builds from its output. The usual path is to start the child, wait until the screen shows the
// expected state, take a shot, type "q" and check the exit status. The child holds still in a key
// wait while the test looks, and a status other than 0 tells that it got another key or failed a
// check of its own. Where echoed text is needed it goes through the character filter, whose second
// output is thrown away here.
struct NullSink {
  void writeByte(std::uint8_t) {}
};

// The child's side: a console on the pty, as the program sets it up.
struct ChildConsole {
  std::unique_ptr<Console> console = std::make_unique<Console>();
  ChildConsole() {
    // Descriptors 0 and 1 are the child's ends of the pseudo-terminal. On a terminal that is too
    // small the constructor does not return: the child ends with status 255, which two tests below
    // rely on.
    openConsole(*console, 0, 1);
    enterKeyMode(0);
    answerOutsideEvents();
    // Gives the model and the terminal the same blank start with the cursor at row 1, column 1.
    clearScreen(*console);
  }
};

// Waits for one key in the child, as the program does: a resize redraws
// meanwhile.
int waitForKey(Console& console) {
  // A key that is not a plain byte gives -1, which matches no expected key, so the child then
  // exits with a failure status.
  const Key key = readConsoleKey(console);
  return key.kind == KeyKind::byte ? key.byte : -1;
}

// The model holds bytes and the terminal shows characters, so the row is translated to glyphs
// before it can be compared.
std::u32string modelRow(const Console& console, int row) {
  const auto* start = console.cells.data() + (row - 1) * kScreenColumns;
  return testing::glyphsOf(std::string_view(reinterpret_cast<const char*>(start), kScreenColumns));
}

bool screenEqualsModel(const ScreenShot& shot, const Console& model) {
  // After a resize the terminal may have fewer rows than the model; without this test the loop
  // would index past the end.
  if (shot.rows.size() < static_cast<std::size_t>(kScreenRows)) return false;
  for (int row = 1; row <= kScreenRows; ++row) {
    // Model rows count from 1 and shot rows from 0. Columns past 80 on a wider terminal are
    // ignored.
    if (shot.rows[static_cast<std::size_t>(row - 1)].substr(0, kScreenColumns) !=
        modelRow(model, row)) {
      return false;
    }
  }
  return true;
}

TEST(ScreenRender, LongEchoWithManyScrollsMatchesTheModel) {
  // 2 MiB of text, used unchanged by both the child and the expected model.
  const std::string text = testing::generatedText(2 * 1024 * 1024);
  auto body = [&text] {
    ChildConsole child;
    FilterState filter;
    NullSink sink;
    for (char c : text) filterCharacter(filter, static_cast<std::uint8_t>(c), *child.console, sink);
    // Ends the last, possibly partial line, so "DONE" starts in column 1.
    printLine(*child.console, "");
    printText(*child.console, "DONE");
    return waitForKey(*child.console) == 'q' ? 0 : 1;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  // Set up directly after the start, so it is in place before a failed ASSERT can leave the test
  // early.
  PtyRunGuard guard{run};

  // The same text goes through the same filter into a console without a terminal. What is compared
  // is therefore the drawing of the model, not the filter's own rules.
  Console expected;
  openDetachedConsole(expected);
  FilterState filter;
  NullSink sink;
  for (char c : text) filterCharacter(filter, static_cast<std::uint8_t>(c), expected, sink);
  printLine(expected, "");
  printText(expected, "DONE");

  // Waits for the final picture, since earlier frames may show any stage of the scrolling. On a
  // timeout row 24 is printed, where "DONE" should stand.
  ASSERT_TRUE(testing::waitForScreen(
      run, [&](const ScreenShot& shot) { return screenEqualsModel(shot, expected); }, 60s))
      << testing::trimmedRowText(testing::takeScreenShot(run), 24);
  const ScreenShot shot = testing::takeScreenShot(run);
  EXPECT_FALSE(shot.cursorVisible);
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
  EXPECT_FALSE(testing::usedAlternateScreen(run));
  // Frames, not a terminal write per echoed byte.
  EXPECT_LT(run.transcript.size(), text.size() / 4);
}

TEST(ScreenRender, EchoedCarriageReturnShowsAsEighthNote) {
  auto body = [] {
    ChildConsole child;
    FilterState filter;
    NullSink sink;
    // The filter passes the carriage return on to the screen as a visible cell and drops the line
    // feed, so six bytes give five cells on one row.
    for (char c : std::string("ab\r\ncd")) {
      filterCharacter(filter, static_cast<std::uint8_t>(c), *child.console, sink);
    }
    return waitForKey(*child.console) == 'q' ? 0 : 1;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "ab\u266Acd"));
  const ScreenShot shot = testing::takeScreenShot(run);
  EXPECT_EQ(testing::trimmedRowText(shot, 1), "ab\u266Acd");
  // Index 2 of row 0 is column 3 of row 1, the cell of the carriage return.
  EXPECT_EQ(shot.rows[0][2], U'\u266A');
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

TEST(ScreenRender, EveryByteShowsAsItsPcGlyph) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  auto body = [&all] {
    ChildConsole child;
    // The text starts in column 1, so no line end comes before it: 256 bytes fill three rows and
    // 16 cells of the fourth.
    printText(*child.console, all);
    return waitForKey(*child.console) == 'q' ? 0 : 1;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  const std::u32string glyphs = testing::glyphsOf(all);
  ASSERT_TRUE(testing::waitForScreen(run, [&](const ScreenShot& shot) {
    for (int row = 0; row < 3; ++row) {
      if (shot.rows[static_cast<std::size_t>(row)].substr(0, 80) !=
          glyphs.substr(static_cast<std::size_t>(row) * 80, 80)) {
        return false;
      }
    }
    // Bytes 240 to 255, the part left over after 3 x 80.
    return shot.rows[3].substr(0, 16) == glyphs.substr(240, 16);
  }));
  // The screen was compared with the output of glyphsOf, so a few fixed characters check that
  // helper's table independently.
  EXPECT_EQ(glyphs[13], U'\u266A');
  EXPECT_EQ(glyphs[0], U' ');
  EXPECT_EQ(glyphs['A'], U'A');
  EXPECT_EQ(glyphs[0xB0], U'\u2591');
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

TEST(ScreenRender, AsciiStandInsWhenTheLocaleIsNotUtf8) {
  // One control byte and three bytes above 0x7F among plain letters, eight cells in all.
  const std::string bytes = "ab\rcd\x82\xcd\xfe";
  auto body = [&bytes] {
    ChildConsole child;
    printText(*child.console, bytes);
    return waitForKey(*child.console) == 'q' ? 0 : 1;
  };
  PtyOptions options;
  options.utf8Locale = false;
  PtyRun run = testing::startFunctionOnPty(body, options);
  PtyRunGuard guard{run};
  const std::u32string expected = testing::asciiGlyphsOf(bytes);
  ASSERT_TRUE(testing::waitForScreen(
      run, [&](const ScreenShot& shot) { return shot.rows[0].substr(0, 8) == expected; }));
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
  // Looks at the whole transcript, escape sequences included. The cast matters: where char is
  // signed, a high byte would be negative and pass the comparison.
  for (char c : run.transcript) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  // A literal result, so the test does not rest on asciiGlyphsOf alone: the carriage return shows
  // as "?", and the three high bytes as "e", "=" and "#".
  EXPECT_EQ(expected, U"ab?cde=#");
}

TEST(ScreenRender, OnlyTheScreenAreaIsUsedOnABiggerTerminal) {
  auto body = [] {
    ChildConsole child;
    for (int i = 0; i < 40; ++i) printLine(*child.console, "LINE " + std::to_string(i));
    locateCursor(*child.console, 25, 1);
    printText(*child.console, "BOTTOM");
    return waitForKey(*child.console) == 'q' ? 0 : 1;
  };
  PtyOptions options;
  options.rows = 40;
  options.columns = 120;
  PtyRun run = testing::startFunctionOnPty(body, options);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "BOTTOM"));
  const ScreenShot shot = testing::takeScreenShot(run);
  EXPECT_EQ(testing::trimmedRowText(shot, 25), "BOTTOM");
  EXPECT_EQ(testing::trimmedRowText(shot, 23), "LINE 39");
  EXPECT_EQ(testing::trimmedRowText(shot, 1), "LINE 17");
  // Scrolling must stay within the 25 rows; a line end let through to the bigger terminal could
  // leave text down here.
  for (int row = 26; row <= 40; ++row) EXPECT_EQ(testing::trimmedRowText(shot, row), "");
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

TEST(ScreenRender, TypingCursorIsAnUnderlineAtTheOutputPosition) {
  auto body = [] {
    ChildConsole child;
    Console& console = *child.console;
    locateCursor(console, 3, 1);
    printText(console, std::string(80, 'x'));  // pending wrap on row 3
    showTypingCursor(console, true);
    // The child stops here until the test has looked at the cursor, then "a" lets it go on to the
    // next position.
    if (waitForKey(console) != 'a') return 1;
    locateCursor(console, 24, 70);
    // 70 + 11 - 1 = 80, so the text fits and ends in a pending wrap, this time on the last row
    // that scrolls.
    printText(console, std::string(11, 'y'));  // pending wrap on row 24
    showTypingCursor(console, true);
    if (waitForKey(console) != 'b') return 1;
    showTypingCursor(console, false);
    return waitForKey(console) == 'q' ? 0 : 1;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  ScreenShot shot = testing::takeScreenShot(run);
  EXPECT_EQ(shot.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  // The pending wrap on row 3 is shown as the place where the next byte will go, row 4, column 1.
  EXPECT_EQ(shot.cursorRow, 4);
  EXPECT_EQ(shot.cursorColumn, 1);

  testing::typeKeys(run, "a");
  // On row 24 the next place would exist only after a scroll, so the cursor is shown on the last
  // cell, column 80, instead.
  ASSERT_TRUE(testing::waitForScreen(run, [](const ScreenShot& s) {
    return s.cursorVisible && s.cursorRow == 24 && s.cursorColumn == 80;
  }));
  testing::typeKeys(run, "b");
  ASSERT_TRUE(testing::waitForScreen(run, [](const ScreenShot& s) { return !s.cursorVisible; }));
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
  // Taken after the exit: the terminal must be handed back with a visible block cursor, although
  // the child hid it before the last key.
  shot = testing::takeScreenShot(run);
  EXPECT_TRUE(shot.cursorVisible);
  EXPECT_EQ(shot.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
}

// "STILL HERE" at row 10, column 20, shown until a "q" is typed.
int stillHereUntilQ() {
  // Shared by the resize tests. The child prints nothing further, so text that comes back after a
  // resize comes from a redraw.
  ChildConsole child;
  locateCursor(*child.console, 10, 20);
  printText(*child.console, "STILL HERE");
  return waitForKey(*child.console) == 'q' ? 0 : 1;
}

TEST(ScreenRender, ResizeRedrawsEverything) {
  PtyRun run = testing::startFunctionOnPty(stillHereUntilQ);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "STILL HERE"));
  // Wipe what the test's terminal shows, as a resizing terminal may do.
  const char wipe[] = "\x1b[H\x1b[2J";
  // Goes into the test's own terminal model, not to the child, which knows nothing of the wipe.
  // The - 1 leaves out the closing zero byte of the string.
  vterm_input_write(run.vterm, wipe, sizeof wipe - 1);
  // A single look without waiting proves that the text is gone, so finding it later can only be
  // the work of the redraw.
  ASSERT_FALSE(testing::waitForText(run, "STILL HERE", 0ms));
  testing::resizeTerminal(run, 30, 100);
  ASSERT_TRUE(testing::waitForText(run, "STILL HERE"));
  const ScreenShot shot = testing::takeScreenShot(run);
  // Column 20 is index 19; the text must return to its old place, not just somewhere on the
  // screen.
  EXPECT_EQ(testing::rowText(shot, 10).substr(19, 10), "STILL HERE");
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

// While the terminal is too small, the notice stands alone on the first row
// without wrapping, at every width down to 40 columns; then the screen comes
// back.
TEST(ScreenRender, SizeNoticeFitsOneRowOfANarrowTerminal) {
  PtyRun run = testing::startFunctionOnPty(stillHereUntilQ);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "STILL HERE"));
  struct Size {
    int rows;
    int columns;
    const char* notice;
  };
  // The notice gives columns first, while the fields and resizeTerminal take rows first. At 40
  // columns the longest notice has 37 characters; at 30 the full form would need 36, so the name
  // in front is left out.
  const Size sizes[] = {
      {20, 40, "linemend: needs 80 x 25, now 40 x 20"},
      {24, 60, "linemend: needs 80 x 25, now 60 x 24"},
      {30, 79, "linemend: needs 80 x 25, now 79 x 30"},
      {999, 40, "linemend: needs 80 x 25, now 40 x 999"},
      {25, 30, "needs 80 x 25, now 30 x 25"},
  };
  for (const Size& size : sizes) {
    testing::resizeTerminal(run, size.rows, size.columns);
    EXPECT_TRUE(testing::waitForScreen(run,
                                       [&](const ScreenShot& shot) {
                                         if (testing::trimmedRowText(shot, 1) != size.notice)
                                           return false;
                                         // An empty remainder shows both that the notice did not
                                         // wrap and that nothing of the old screen or of the
                                         // previous notice is left.
                                         for (int row = 2;
                                              row <= static_cast<int>(shot.rows.size()); ++row) {
                                           if (!testing::trimmedRowText(shot, row).empty())
                                             return false;
                                         }
                                         return true;
                                       }))
        << size.notice << "\nfirst rows: " << testing::rowText(testing::takeScreenShot(run), 1)
        << "|" << testing::rowText(testing::takeScreenShot(run), 2);
  }
  // Exactly the smallest accepted size, so the child must leave the notice and draw its screen
  // again.
  testing::resizeTerminal(run, 25, 80);
  ASSERT_TRUE(testing::waitForText(run, "STILL HERE"));
  EXPECT_EQ(testing::rowText(testing::takeScreenShot(run), 10).substr(19, 10), "STILL HERE");
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

TEST(ScreenRender, TooSmallTerminalGetsOneLineAndStatus255) {
  auto body = [] {
    ChildConsole child;
    // Must not be reached: the status below is 255 and not the 0 this body would return.
    printText(*child.console, "SHOULD NOT APPEAR");
    return 0;
  };
  PtyOptions options;
  options.rows = 20;
  options.columns = 70;
  PtyRun run = testing::startFunctionOnPty(body, options);
  PtyRunGuard guard{run};
  EXPECT_EQ(testing::waitForExit(run), 255);
  // Compares the complete output, so not even an escape sequence may precede the notice.
  EXPECT_EQ(run.transcript, "linemend: needs 80 x 25, now 70 x 20\r\n");
}

TEST(ScreenRender, NarrowButTallTerminalIsRefusedToo) {
  // Enough rows but one column too few, which shows that the width alone is reason to refuse.
  PtyOptions options;
  options.rows = 50;
  options.columns = 79;
  PtyRun run = testing::startFunctionOnPty(
      [] {
        ChildConsole child;
        return 0;
      },
      options);
  PtyRunGuard guard{run};
  EXPECT_EQ(testing::waitForExit(run), 255);
  EXPECT_EQ(run.transcript, "linemend: needs 80 x 25, now 79 x 50\r\n");
}

// The interpreter runs between release and reclaim; here the child writes
// for it, then reclaims and goes on where the terminal's cursor was left.
TEST(ScreenRender, ReleaseAndReclaimAroundTheCommandInterpreter) {
  auto body = [] {
    // Blocked before anything is printed. If the signal comes before sigwait it then stays
    // pending, where its default action would end the child.
    sigset_t go;
    sigemptyset(&go);
    sigaddset(&go, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &go, nullptr);
    ChildConsole child;
    Console& console = *child.console;
    printText(console, "AB");
    releaseConsole(console);
    const char interpreterSays[] = "XYZ\n";
    // Goes straight to the terminal, past the console, whose own position still is row 1, column 3
    // after "AB".
    if (::write(1, interpreterSays, sizeof interpreterSays - 1) < 0) return 3;
    int signalNumber = 0;
    // Holds the child in the released state until the test has checked the cursor and the terminal
    // modes.
    sigwait(&go, &signalNumber);
    reclaimConsole(console);
    // "XYZ" and its line feed moved the real cursor to row 2, column 1. The console must take over
    // that position; status 2 tells this failure apart from the others.
    if (console.state.cursorRow != 2 || console.state.cursorColumn != 1) return 2;
    printText(console, "Q");
    return waitForKey(console) == 'q' ? 0 : 1;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "ABXYZ"));
  ScreenShot shot = testing::takeScreenShot(run);
  EXPECT_TRUE(shot.cursorVisible);
  EXPECT_EQ(shot.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
  testing::TerminalModes modes = testing::terminalModes(run);
  EXPECT_TRUE(modes.canonical);
  EXPECT_TRUE(modes.echo);

  // Sent only after the checks above, as the child reclaims the terminal as soon as it arrives.
  testing::signalChild(run, SIGUSR1);
  ASSERT_TRUE(testing::waitForScreen(run, [](const ScreenShot& s) {
    return testing::trimmedRowText(s, 2) == "Q" && !s.cursorVisible;
  }));
  // Read again only once "Q" is on the screen, which shows that the reclaim is complete.
  modes = testing::terminalModes(run);
  EXPECT_FALSE(modes.canonical);
  EXPECT_FALSE(modes.echo);
  EXPECT_FALSE(modes.signals);
  // What the interpreter wrote stays on the screen.
  EXPECT_EQ(testing::trimmedRowText(testing::takeScreenShot(run), 1), "ABXYZ");
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

}  // namespace
}  // namespace linemend
