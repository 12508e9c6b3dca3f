// The terminal hooks on POSIX. Key mode is termios without ICANON, ECHO,
// ISIG, IEXTEN and every input translation, with 8-bit characters; OPOST is
// cleared too when standard output is that terminal. The events from outside
// are signals: SIGTERM and SIGHUP end the run, SIGWINCH is a resize, SIGTSTP
// a stop and SIGCONT its end; SIGINT and SIGQUIT are ignored while the
// program runs.
#include "platform/terminal_hooks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/posix/redraw_notice.h"
#include "platform/posix/signal_dispositions.h"
#include "platform/terminal_mode.h"

namespace linemend {

namespace {

// Everything a handler reads or writes is a lock-free atomic (or, for the
// saved settings and the path, written before the atomic that publishes
// them), as handlers interrupt the main thread anywhere.
template <typename T>
using Shared = std::atomic<T>;
static_assert(Shared<bool>::is_always_lock_free && Shared<int>::is_always_lock_free &&
              Shared<std::uint64_t>::is_always_lock_free);

struct termios savedModes {};
struct termios rawModes {};
Shared<bool> haveSavedModes{false};
Shared<int> modesFd{-1};
Shared<int> terminalOutputFd{-1};  // drawn on: the cursor comes back there
Shared<int> outputTerminalFd{-1};  // standard output's terminal, drawn on or not
Shared<bool> rawActive{false};     // the terminal has the raw settings now
Shared<bool> stoppedRaw{false};    // stopped from raw mode, not yet back in it
Shared<bool> resizeNotice{false};
// The self-pipe the redraw signals write a byte to, so a wait that has
// already begun ends; made at the first wait that needs it.
Shared<int> noticeReadFd{-1};
Shared<int> noticeWriteFd{-1};

// The partial work file a signal that ends the run takes away: its path
// copied here so the handler needs no allocation, and its identity.
char removalPath[4096] = {};
Shared<bool> removalArmed{false};
Shared<std::uint64_t> removalDevice{0};
Shared<std::uint64_t> removalInode{0};

// The signals whose disposition at start is kept when it was "ignore" (a
// run under nohup, or started by a shell that ignores them).
constexpr int kKeptWhenIgnored[] = {SIGTERM, SIGHUP, SIGTSTP, SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};
bool ignoredAtStart[std::size(kKeptWhenIgnored)] = {};
bool startDispositionsKnown = false;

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
  const int fd = modesFd;
  if (haveSavedModes && fd >= 0) {
    while (::tcsetattr(fd, TCSANOW, &savedModes) < 0 && errno == EINTR) {
    }
  }
  rawActive = false;
}

void applyRawModes() {
  const int fd = modesFd;
  if (!haveSavedModes || fd < 0) return;
  while (::tcsetattr(fd, TCSANOW, &rawModes) < 0 && errno == EINTR) {
  }
  rawActive = true;
}

// The flag first, then the byte: whoever drains the pipe and then takes the
// flag misses no notice, at worst wakes once for nothing.
void postRedrawNotice() {
  const int savedErrno = errno;
  resizeNotice = true;
  const int fd = noticeWriteFd;
  if (fd >= 0) {
    const char byte = 0;
    // A full pipe already holds a notice.
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  errno = savedErrno;
}

// Raw mode again after a stop; the whole screen is redrawn at the next
// present, as the shell may have written over it.
void resumeRawMode() {
  applyRawModes();
  writeToTerminal(kHideCursor, sizeof kHideCursor - 1);
  stoppedRaw = false;
  postRedrawNotice();
}

// Only while the path still names the very file this run created: another
// file put there behind the run's back stays.
void removeOwnWorkFile() {
  if (!removalArmed) return;
  struct stat now {};
  if (::lstat(removalPath, &now) != 0 || !S_ISREG(now.st_mode)) return;
  if (static_cast<std::uint64_t>(now.st_dev) != removalDevice ||
      static_cast<std::uint64_t>(now.st_ino) != removalInode) {
    return;
  }
  ::unlink(removalPath);
}

// The signal's own action, now, from inside its handler: the handler's
// block on it is lifted for the moment it takes.
void raiseAtDefault(int signalNumber) {
  ::signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signalNumber);
}

void endOnSignal(int signalNumber) {
  const int savedErrno = errno;
  writeRestoreSequence();
  putSavedModesBack();
  removeOwnWorkFile();
  // Die of the same signal, so whoever waits for us sees which one it was.
  raiseAtDefault(signalNumber);
  errno = savedErrno;
}

void noteResize(int) {
  postRedrawNotice();
}

void setHandler(int signalNumber, void (*handler)(int));

// Stopped from outside: the terminal is given back before the stop. While
// the command interpreter runs it already is, and nothing is done.
void stopOnSignal(int signalNumber) {
  const int savedErrno = errno;
  if (rawActive) {
    writeRestoreSequence();
    putSavedModesBack();
    stoppedRaw = true;
  }
  raiseAtDefault(signalNumber);
  // Continued here; the SIGCONT handler has normally run already.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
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

// The handlers that change the terminal's settings kept out while the
// program changes them itself, so none finds them half changed.
struct HandlersHeld {
  sigset_t before;
};

void holdHandlers(HandlersHeld& held) {
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) {
    sigaddset(&handled, signalNumber);
  }
  ::pthread_sigmask(SIG_BLOCK, &handled, &held.before);
}

void releaseHandlers(const HandlersHeld& held) {
  ::pthread_sigmask(SIG_SETMASK, &held.before, nullptr);
}

bool keptIgnored(int signalNumber) {
  for (std::size_t at = 0; at < std::size(kKeptWhenIgnored); ++at) {
    if (kKeptWhenIgnored[at] == signalNumber) return ignoredAtStart[at];
  }
  return false;
}

void noteStartDispositions() {
  if (startDispositionsKnown) return;
  for (std::size_t at = 0; at < std::size(kKeptWhenIgnored); ++at) {
    struct sigaction now {};
    ignoredAtStart[at] = ::sigaction(kKeptWhenIgnored[at], nullptr, &now) == 0 &&
                         (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN;
  }
  startDispositionsKnown = true;
}

void setHandler(int signalNumber, void (*handler)(int)) {
  if (keptIgnored(signalNumber)) handler = SIG_IGN;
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

bool setDescriptorFlags(int fd) {
  const int status = ::fcntl(fd, F_GETFL);
  return status >= 0 && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 &&
         ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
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

void enterKeyMode(int fd) {
  if (::isatty(fd) != 1) return;
  struct termios current {};
  if (::tcgetattr(fd, &current) != 0) return;
  // Keep the first settings seen: those are the user's.
  HandlersHeld held;
  holdHandlers(held);
  if (!haveSavedModes || modesFd != fd) {
    haveSavedModes = false;
    savedModes = current;
    modesFd = fd;
    haveSavedModes = true;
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
  restoreTerminalAtExit();
  applyRawModes();
  releaseHandlers(held);
}

void noteTerminalOutput(int fd, bool drawing) {
  outputTerminalFd = fd;
  if (drawing) terminalOutputFd = fd;
  restoreTerminalAtExit();
}

void restoreTerminalMode() {
  HandlersHeld held;
  holdHandlers(held);
  putSavedModesBack();
  writeRestoreSequence();
  releaseHandlers(held);
}

void reenterKeyMode() {
  HandlersHeld held;
  holdHandlers(held);
  applyRawModes();
  releaseHandlers(held);
}

void answerOutsideEvents() {
  noteStartDispositions();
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

void armWorkFileRemoval(const std::string& hostPath, std::uint64_t device, std::uint64_t inode) {
  disarmWorkFileRemoval();
  // A path the buffer cannot hold is not armed: the work file then stays,
  // as after any other end.
  if (hostPath.empty() || hostPath.size() >= sizeof removalPath ||
      hostPath.find('\0') != std::string::npos) {
    return;
  }
  std::memcpy(removalPath, hostPath.c_str(), hostPath.size() + 1);
  removalDevice = device;
  removalInode = inode;
  removalArmed = true;
}

void disarmWorkFileRemoval() {
  removalArmed = false;
}

namespace {
sigset_t maskBeforeHoldOff;
bool endHeldOff = false;
}  // namespace

void holdOffEndFromOutside() {
  if (endHeldOff) return;
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &ending, &maskBeforeHoldOff);
  endHeldOff = true;
}

void allowEndFromOutside() {
  if (!endHeldOff) return;
  endHeldOff = false;
  ::pthread_sigmask(SIG_SETMASK, &maskBeforeHoldOff, nullptr);
}

bool signalIgnoredAtStart(int signalNumber) {
  return keptIgnored(signalNumber);
}

void lendOutsideEventsToInterpreter() {
  // SIGTERM and SIGHUP keep giving the terminal back while we wait. The
  // break signals stay ignored here: the command interpreter is started with
  // them at their defaults (unless they were ignored at start), so it alone
  // answers a Ctrl-C.
  setHandler(SIGPIPE, SIG_DFL);
  setHandler(SIGWINCH, SIG_DFL);
}

void waitForRedrawNotice() {
  sigset_t notices;
  sigset_t before;
  sigemptyset(&notices);
  sigaddset(&notices, SIGWINCH);
  sigaddset(&notices, SIGCONT);
  ::pthread_sigmask(SIG_BLOCK, &notices, &before);
  while (!resizeNotice) ::sigsuspend(&before);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool takeResizeNotice() {
  const int fd = noticeReadFd;
  if (fd >= 0) {
    char drained[64];
    while (::read(fd, drained, sizeof drained) > 0) {
    }
  }
  return resizeNotice.exchange(false);
}

int redrawNoticeFd() {
  if (noticeReadFd >= 0) return noticeReadFd;
  // With no terminal in play a redraw shows nothing, and the two
  // descriptors stay free for the files.
  if (!haveSavedModes && terminalOutputFd < 0) return -1;
  int ends[2] = {-1, -1};
  if (::pipe(ends) != 0) return -1;
  if (!setDescriptorFlags(ends[0]) || !setDescriptorFlags(ends[1])) {
    ::close(ends[0]);
    ::close(ends[1]);
    return -1;
  }
  noticeWriteFd = ends[1];
  noticeReadFd = ends[0];
  return ends[0];
}

}  // namespace linemend
