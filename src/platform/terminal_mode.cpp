#include "platform/terminal_mode.h"

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace linemend {

namespace {

// Plain statics: the signal handlers read them.
struct termios savedModes {};
struct termios rawModes {};
volatile sig_atomic_t haveSavedModes = 0;
volatile sig_atomic_t modesFd = -1;
volatile sig_atomic_t terminalOutputFd = -1;  // drawn on: the cursor comes back there
volatile sig_atomic_t outputTerminalFd = -1;  // standard output's terminal, drawn on or not
volatile sig_atomic_t rawActive = 0;          // the terminal has the raw settings now
volatile sig_atomic_t stoppedRaw = 0;         // stopped from raw mode, not yet back in it
volatile sig_atomic_t resizeNotice = 0;
bool exitHookRegistered = false;

constexpr char kRestoreCursor[] = "\x1b[0 q\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

// Only async-signal-safe calls from here on down to the handlers.
void writeToTerminal(const char* data, std::size_t left) {
  const int fd = terminalOutputFd;
  if (fd < 0) return;
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

void writeRestoreSequence() {
  writeToTerminal(kRestoreCursor, sizeof kRestoreCursor - 1);
}

void putSavedModesBack() {
  if (haveSavedModes && modesFd >= 0) {
    while (::tcsetattr(modesFd, TCSANOW, &savedModes) < 0 && errno == EINTR) {
    }
  }
  rawActive = 0;
}

void applyRawModes() {
  if (!haveSavedModes || modesFd < 0) return;
  while (::tcsetattr(modesFd, TCSANOW, &rawModes) < 0 && errno == EINTR) {
  }
  rawActive = 1;
}

// Raw mode again after a stop; the whole screen is redrawn at the next
// present, as the shell may have written over it.
void resumeRawMode() {
  applyRawModes();
  writeToTerminal(kHideCursor, sizeof kHideCursor - 1);
  stoppedRaw = 0;
  resizeNotice = 1;
}

void endOnSignal(int signalNumber) {
  const int savedErrno = errno;
  writeRestoreSequence();
  putSavedModesBack();
  // Die of the same signal, so whoever waits for us sees which one it was.
  ::signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signalNumber);
  errno = savedErrno;
}

void noteResize(int) {
  resizeNotice = 1;
}

void setHandler(int signalNumber, void (*handler)(int));

// Stopped from outside: the terminal is given back before the stop. While
// the command interpreter runs it already is, and nothing is done.
void stopOnSignal(int signalNumber) {
  const int savedErrno = errno;
  if (rawActive) {
    writeRestoreSequence();
    putSavedModesBack();
    stoppedRaw = 1;
  }
  ::signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signalNumber);
  // Continued here; the SIGCONT handler has normally run already.
  ::sigprocmask(SIG_BLOCK, &only, nullptr);
  setHandler(signalNumber, stopOnSignal);
  if (stoppedRaw) resumeRawMode();
  errno = savedErrno;
}

// Also after a SIGSTOP: the shell may have put the terminal back in cooked
// mode meanwhile.
void continueOnSignal(int) {
  const int savedErrno = errno;
  if (rawActive || stoppedRaw) resumeRawMode();
  errno = savedErrno;
}

void restoreAtExit() {
  restoreTerminalMode();
}

void registerExitHook() {
  if (exitHookRegistered) return;
  exitHookRegistered = true;
  std::atexit(restoreAtExit);
}

void setHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a SIGWINCH must cut a waiting read or poll short.
  action.sa_flags = 0;
  if (handler != SIG_IGN && handler != SIG_DFL) {
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    sigaddset(&action.sa_mask, SIGCONT);
  }
  ::sigaction(signalNumber, &action, nullptr);
}

bool sameTerminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
         first.st_rdev == second.st_rdev;
}

}  // namespace

bool isTerminal(int fd) {
  return ::isatty(fd) == 1;
}

void enterRawMode(int fd) {
  if (::isatty(fd) != 1) return;
  struct termios current {};
  if (::tcgetattr(fd, &current) != 0) return;
  // Keep the first settings seen: those are the user's.
  if (!haveSavedModes || modesFd != fd) {
    savedModes = current;
    modesFd = fd;
    haveSavedModes = 1;
  }
  rawModes = savedModes;
  rawModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  // Whatever the terminal had: every key arrives as it was typed.
  rawModes.c_iflag &=
      ~static_cast<tcflag_t>(IGNCR | INLCR | ICRNL | ISTRIP | IXON | IXOFF | PARMRK | BRKINT);
  rawModes.c_cflag = (rawModes.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  // Output processing belongs to whoever draws on that terminal: with our
  // output piped elsewhere, another program may be writing there.
  if (outputTerminalFd >= 0 && sameTerminal(fd, outputTerminalFd)) {
    rawModes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  }
  rawModes.c_cc[VMIN] = 1;
  rawModes.c_cc[VTIME] = 0;
  registerExitHook();
  applyRawModes();
}

void noteTerminalOutput(int fd, bool drawing) {
  outputTerminalFd = fd;
  if (drawing) terminalOutputFd = fd;
  registerExitHook();
}

void restoreTerminalMode() {
  putSavedModesBack();
  writeRestoreSequence();
}

void reenterRawMode() {
  applyRawModes();
}

void installSignalHandlers() {
  setHandler(SIGTERM, endOnSignal);
  setHandler(SIGHUP, endOnSignal);
  setHandler(SIGWINCH, noteResize);
  setHandler(SIGINT, SIG_IGN);
  setHandler(SIGQUIT, SIG_IGN);
  // A closed pipe on standard output must not end the run.
  setHandler(SIGPIPE, SIG_IGN);
  setHandler(SIGXFSZ, SIG_IGN);
  setHandler(SIGTSTP, stopOnSignal);
  setHandler(SIGCONT, continueOnSignal);
}

void releaseSignalHandlers() {
  // SIGTERM and SIGHUP keep giving the terminal back while we wait. The
  // break signals stay ignored here: the command interpreter is started with
  // them at their defaults, so it alone answers a Ctrl-C.
  setHandler(SIGPIPE, SIG_DFL);
  setHandler(SIGWINCH, SIG_DFL);
}

void waitForRedrawNotice() {
  sigset_t notices;
  sigset_t before;
  sigemptyset(&notices);
  sigaddset(&notices, SIGWINCH);
  sigaddset(&notices, SIGCONT);
  ::sigprocmask(SIG_BLOCK, &notices, &before);
  while (!resizeNotice) ::sigsuspend(&before);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool takeResizeNotice() {
  if (!resizeNotice) return false;
  resizeNotice = 0;
  return true;
}

}  // namespace linemend
