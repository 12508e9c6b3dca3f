// Raw mode and giving the terminal back on every way out, checked on a real
// pseudo-terminal.
#include "platform/terminal_mode.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <memory>
#include <string>

#include "console/screen_output.h"
#include "support/pty_screen.h"

namespace linemend {
namespace {

using testing::PtyRun;
using testing::PtyRunGuard;

// The child: a console on the pty in raw mode, "READY" on the screen, then
// it reads keys until 'q' and ends by returning (exit, atexit handlers run).
int readyAndWait() {
  auto console = std::make_unique<Console>();
  openConsole(*console, 0, 1);
  enterKeyMode(0);
  answerOutsideEvents();
  clearScreen(*console);
  printText(*console, "READY");
  presentConsole(*console);
  for (;;) {
    char key = 0;
    const ssize_t n = ::read(0, &key, 1);
    // A handled signal can cut the read short without any key having come; the child then simply
    // waits again.
    if (n < 0 && errno == EINTR) continue;
    // End of input or a real error gives status 1, distinct from the 0 that 'q' gives.
    if (n != 1) return 1;
    if (key == 'q') return 0;
    printText(*console, std::string(1, key == 3 ? '^' : key));
    presentConsole(*console);
  }
}

// Call this only after the child's text has shown up: it sets raw mode before drawing, so earlier
// the modes might still be the old ones.
void expectRaw(PtyRun& run) {
  const testing::TerminalModes modes = testing::terminalModes(run);
  EXPECT_FALSE(modes.canonical);
  EXPECT_FALSE(modes.echo);
  EXPECT_FALSE(modes.signals);
  EXPECT_FALSE(testing::takeScreenShot(run).cursorVisible);
}

// Call this only after waitForExit, since the terminal is given back while the child is ending.
// The cursor is checked along with the modes because the child had hidden it.
void expectGivenBack(PtyRun& run) {
  const testing::TerminalModes modes = testing::terminalModes(run);
  EXPECT_TRUE(modes.canonical);
  EXPECT_TRUE(modes.echo);
  EXPECT_TRUE(modes.signals);
  const testing::ScreenShot shot = testing::takeScreenShot(run);
  EXPECT_TRUE(shot.cursorVisible);
  EXPECT_EQ(shot.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
  // The last screen stays: no alternate screen, nothing wiped.
  EXPECT_EQ(testing::trimmedRowText(shot, 1).substr(0, 5), "READY");
  EXPECT_FALSE(testing::usedAlternateScreen(run));
}

TEST(TerminalMode, GivenBackAfterANormalEnd) {
  PtyRun run = testing::startFunctionOnPty(readyAndWait);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "READY"));
  expectRaw(run);
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
  expectGivenBack(run);
}

struct EndingSignal {
  const char* name;
  int number;
};

void PrintTo(const EndingSignal& s, std::ostream* out) {
  *out << s.name;
}

class EndedBySignal : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(EndedBySignal, GivesTheTerminalBackAndDiesOfThatSignal) {
  PtyRun run = testing::startFunctionOnPty(readyAndWait);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "READY"));
  expectRaw(run);
  testing::signalChild(run, GetParam().number);
  // SIGTERM is 15 and SIGHUP is 1, so the expected statuses are 143 and 129. A plain 0 would mean
  // that the signal was swallowed and the child returned normally.
  EXPECT_EQ(testing::waitForExit(run), 128 + GetParam().number);
  expectGivenBack(run);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal,
                         ::testing::Values(EndingSignal{"Term", SIGTERM},
                                           EndingSignal{"Hangup", SIGHUP}),
                         [](const ::testing::TestParamInfo<EndingSignal>& param) {
                           return std::string(param.param.name);
                         });

TEST(TerminalMode, CtrlCIsAKeyAndInterruptSignalsAreIgnored) {
  PtyRun run = testing::startFunctionOnPty(readyAndWait);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "READY"));
  testing::typeKeys(run, "\x03\x1c");  // Ctrl-C and Ctrl-backslash
  // Both arrive as bytes: 3 shown as "^" by the child, 28 as its PC glyph.
  ASSERT_TRUE(testing::waitForText(run, "READY^\u221F"));
  // Sent straight to the process, these bypass the terminal, so turning off its signal keys does
  // not help: the child itself must ignore them.
  testing::signalChild(run, SIGINT);
  testing::signalChild(run, SIGQUIT);
  testing::typeKeys(run, "z");
  // A 'z' on the screen proves that the child outlived both signals and still reads keys.
  ASSERT_TRUE(testing::waitForText(run, "z"));
  testing::typeKeys(run, "q");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

// In ordinary mode the terminal turns the 13 of the Enter key into a line feed, 10. The child ends
// with 0 for 13, with 2 for another byte and with 1 if nothing could be read.
TEST(TerminalMode, EnterIsCarriageReturnInRawMode) {
  auto body = [] {
    auto console = std::make_unique<Console>();
    openConsole(*console, 0, 1);
    enterKeyMode(0);
    answerOutsideEvents();
    clearScreen(*console);
    printText(*console, "GO");
    presentConsole(*console);
    char key = 0;
    if (::read(0, &key, 1) != 1) return 1;
    return key == 13 ? 0 : 2;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "GO"));
  testing::typeKeys(run, "\r");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

// The checks run inside the child, where descriptor 0 is the pty, and each has its own exit
// status, so a failing run tells which one it was.
TEST(TerminalMode, RestoringTwiceIsHarmlessAndRawModeComesBack) {
  auto body = [] {
    noteTerminalOutput(1, true);  // the program draws on this terminal
    enterKeyMode(0);
    restoreTerminalMode();
    restoreTerminalMode();
    struct termios now {};
    ::tcgetattr(0, &now);
    // Canonical mode must be on again after the second restore, which shows that the repeat did
    // not undo the first.
    if ((now.c_lflag & ICANON) == 0) return 1;
    reenterKeyMode();
    ::tcgetattr(0, &now);
    if ((now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) != 0) return 2;
    // With IXON off, Ctrl-S and Ctrl-Q arrive as bytes; with ICRNL off, Enter stays 13; with OPOST
    // off, output passes unaltered.
    if ((now.c_iflag & (IXON | ICRNL)) != 0 || (now.c_oflag & OPOST) != 0) return 3;
    // One byte is enough for a read to return, and no timer ends it earlier.
    if (now.c_cc[VMIN] != 1 || now.c_cc[VTIME] != 0) return 4;
    return 0;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  EXPECT_EQ(testing::waitForExit(run), 0);
  // Back at exit although the body left raw mode on.
  EXPECT_TRUE(testing::terminalModes(run).canonical);
}

// While the interpreter runs LINEMEND still ignores the break signals (the
// interpreter itself is started with them at their defaults).
TEST(TerminalMode, ReleasedHandlersLeaveTheBreakSignalsIgnored) {
  auto body = [] {
    answerOutsideEvents();
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    if (now.sa_handler != SIG_IGN) return 1;
    ::sigaction(SIGWINCH, nullptr, &now);
    // Without SA_RESTART a resize makes a blocked read return with EINTR, so the program can react
    // to it at once.
    if ((now.sa_flags & SA_RESTART) != 0) return 2;
    lendOutsideEventsToInterpreter();
    for (int sig : {SIGINT, SIGQUIT}) {
      ::sigaction(sig, nullptr, &now);
      if (now.sa_handler != SIG_IGN) return 3;
    }
    ::sigaction(SIGPIPE, nullptr, &now);
    // Unlike the break signals, SIGPIPE goes back to its default while the interpreter has its
    // turn.
    if (now.sa_handler != SIG_DFL) return 4;
    return 0;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  EXPECT_EQ(testing::waitForExit(run), 0);
}

TEST(TerminalMode, ResizeIsNoticedOnce) {
  auto body = [] {
    answerOutsideEvents();
    if (takeResizeNotice()) return 1;
    ::raise(SIGWINCH);
    // raise returns only after the handler has run in this thread, so the notice can be checked at
    // once. Taking it also clears it, which the next check relies on.
    if (!takeResizeNotice()) return 2;
    if (takeResizeNotice()) return 3;
    return 0;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  EXPECT_EQ(testing::waitForExit(run), 0);
}

TEST(TerminalMode, ClosedPipeOnStandardOutputDoesNotEndTheRun) {
  auto body = [] {
    // Writing to a pipe without a reader raises SIGPIPE, whose default action would end the child
    // before it could return 0.
    answerOutsideEvents();
    int ends[2];
    if (::pipe(ends) != 0) return 1;
    ::close(ends[0]);
    auto console = std::make_unique<Console>();
    openConsole(*console, 0, ends[1]);
    // At 17 characters a line this is 34000 characters of text, all for a pipe whose read end is
    // already closed.
    for (int i = 0; i < 2000; ++i) printLine(*console, "nobody reads this");
    presentConsole(*console);
    return 0;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  EXPECT_EQ(testing::waitForExit(run), 0);
}

TEST(TerminalMode, TerminalGoneMakesOutputANoOp) {
  auto body = [] {
    auto console = std::make_unique<Console>();
    openConsole(*console, 0, 1);
    enterKeyMode(0);
    answerOutsideEvents();
    ::signal(SIGHUP, SIG_IGN);  // so the run sees the vanished terminal itself
    clearScreen(*console);
    printText(*console, "START");
    presentConsole(*console);
    char key = 0;
    // Blocks until the parent closes the master; the read then gives no byte. Status 1 means that
    // a key came instead.
    if (::read(0, &key, 1) == 1) return 1;  // the terminal has to be gone by now
    // The text is 36 characters long, so this prints 7200000 in all and presents the console 200
    // times. Output has to be dropped quietly, without blocking or ending the run.
    for (int i = 0; i < 200000; ++i) {
      printText(*console, "output after the terminal went away ");
      if (i % 1000 == 0) presentConsole(*console);
    }
    presentConsole(*console);
    // Differs from the 1 above and from an ordinary 0, so the parent knows that the child got
    // through the whole loop.
    return 7;
  };
  PtyRun run = testing::startFunctionOnPty(body);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForText(run, "START"));
  // Done only after START was seen, so the child has set up its console and ignores the hang-up
  // signal by then.
  testing::closeMaster(run);
  EXPECT_EQ(testing::waitForExit(run, std::chrono::seconds(60)), 7);
}

}  // namespace
}  // namespace linemend
