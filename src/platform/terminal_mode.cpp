#include "platform/terminal_mode.h"

#include <signal.h>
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
volatile sig_atomic_t terminalOutputFd = -1;
volatile sig_atomic_t resizeNotice = 0;
bool exitHookRegistered = false;

constexpr char kRestoreCursor[] = "\x1b[0 q\x1b[?25h";

// Only async-signal-safe calls from here on down to the handlers.
void writeRestoreSequence() {
  const int fd = terminalOutputFd;
  if (fd < 0) return;
  const char* data = kRestoreCursor;
  std::size_t left = sizeof kRestoreCursor - 1;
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

void putSavedModesBack() {
  if (haveSavedModes && modesFd >= 0) {
    while (::tcsetattr(modesFd, TCSANOW, &savedModes) < 0 && errno == EINTR) {
    }
  }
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
  }
  ::sigaction(signalNumber, &action, nullptr);
}

void applyRawModes() {
  if (!haveSavedModes || modesFd < 0) return;
  while (::tcsetattr(modesFd, TCSANOW, &rawModes) < 0 && errno == EINTR) {
  }
}

}  // namespace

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
  rawModes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  rawModes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  rawModes.c_cc[VMIN] = 1;
  rawModes.c_cc[VTIME] = 0;
  registerExitHook();
  applyRawModes();
}

void noteTerminalOutput(int fd) {
  terminalOutputFd = fd;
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
}

void releaseSignalHandlers() {
  // SIGTERM and SIGHUP keep giving the terminal back while we wait. The
  // break signals stay ignored here: the command interpreter is started with
  // them at their defaults, so it alone answers a Ctrl-C.
  setHandler(SIGPIPE, SIG_DFL);
  setHandler(SIGWINCH, SIG_DFL);
}

bool takeResizeNotice() {
  if (!resizeNotice) return false;
  resizeNotice = 0;
  return true;
}

}  // namespace linemend
