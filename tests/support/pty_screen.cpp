/*
 * Runs a program or a function in a child on a new pseudo-terminal and mirrors its output in a
 * libvterm screen that tests can query. A start function forks, prepares the child and gives the
 * parent a PtyRun, whose master descriptor, emulator and watcher the other functions share. No
 * thread reads the pty in the background: output moves while a call pumps it, through pumpOnce
 * into feed, which extends the transcript and drives the emulator, whose callbacks update the
 * watcher. The waiting functions therefore alternate a check with a short pump until a deadline.
 * finishPtyRun comes last, because it frees the emulator and the watcher.
 */
#include "support/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/display.h"
#include "support/environment.h"

namespace linemend::testing {

// Lives on the heap because libvterm keeps its address as the callbacks' user pointer, while the
// PtyRun that owns it is returned by value.
struct PtyWatcher {
  // Copy of PtyRun::master for onTerminalOutput; closeMaster resets both, so that no reply goes to
  // a closed descriptor number.
  int master = -1;
  bool cursorVisible = true;
  int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
  // Stays set once the alternate screen has been entered; leaving it does not clear it.
  bool altScreenUsed = false;
  bool ended = false;  // the child's side is closed and everything has been read
};

namespace {

using Clock = std::chrono::steady_clock;

// libvterm calls this while it parses output, so the watcher is as current as the last pump.
// Returning 1 tells it the property was handled.
int onTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* watcher = static_cast<PtyWatcher*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      watcher->cursorVisible = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      watcher->cursorShape = value->number;
      break;
    case VTERM_PROP_ALTSCREEN:
      if (value->boolean) watcher->altScreenUsed = true;
      break;
    default:
      break;
  }
  return 1;
}

// Answers from the emulated terminal (cursor position reports and the like)
// go back to the child as if the terminal had typed them.
void onTerminalOutput(const char* bytes, size_t length, void* user) {
  auto* watcher = static_cast<PtyWatcher*>(user);
  std::size_t done = 0;
  while (watcher->master >= 0 && done < length) {
    const ssize_t n = ::write(watcher->master, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // The master is non-blocking, so a full input queue shows up as EAGAIN; the pause keeps the
      // retry from spinning.
      if (errno == EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      break;
    }
  }
}

// The initialisers are positional and must follow libvterm's field order. Cell contents need no
// callback, since takeScreenShot fetches them on demand.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,     // damage
    nullptr,     // moverect
    nullptr,     // movecursor
    onTermProp,  // settermprop
    nullptr,     // bell
    nullptr,     // resize
    nullptr,     // sb_pushline
    nullptr,     // sb_popline
};

// Runs in the parent only, after the fork. The callbacks are attached before the reset and before
// any output is fed, so no property change is missed.
void setUpTerminal(PtyRun& run, const PtyOptions& options) {
  run.watcher = new PtyWatcher;
  run.watcher->master = run.master;
  run.vterm = vterm_new(options.rows, options.columns);
  vterm_set_utf8(run.vterm, 1);
  vterm_output_set_callback(run.vterm, onTerminalOutput, run.watcher);
  VTermScreen* screen = vterm_obtain_screen(run.vterm);
  vterm_screen_set_callbacks(screen, &kScreenCallbacks, run.watcher);
  // Without this libvterm's screen layer ignores a switch to the alternate screen, and
  // altScreenUsed would stay false.
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  // Non-blocking mode lets pumpOnce read until EAGAIN and lets typeKeys go back to pumping when
  // the input queue is full.
  const int flags = ::fcntl(run.master, F_GETFL);
  ::fcntl(run.master, F_SETFL, flags | O_NONBLOCK);
}

// A process group is orphaned when none of its members has a parent in
// another group of the session; the kernel then drops SIGTSTP. A member
// whose parent is in a group of its own keeps it a shell's job. Both go with
// the session's hang-up.
void keepProcessGroupFromOrphaning() {
  // Two forks build the needed relation. If the child is 100 in group 100, the helper 101 moves to
  // group 101 and its own child 102 goes back to group 100. Process 102 then has a parent in
  // another group of the same session.
  const pid_t group = ::getpgrp();
  if (::fork() != 0) return;
  ::setpgid(0, 0);
  // The second fork inherits the closed descriptors too. If either process kept the pty open, the
  // master would not report the end of output when the child exits.
  for (int fd = 0; fd < 3; ++fd) ::close(fd);
  const pid_t member = ::fork();
  if (member == 0) {
    ::setpgid(0, group);
    for (;;) ::pause();
  }
  // The helper has to outlive the member: once it is gone the member gets a new parent outside the
  // session, and the group would be orphaned after all.
  int status = 0;
  while (member > 0 && ::waitpid(member, &status, 0) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

// In the child: the environment and directory the options ask for.
void prepareChild(const PtyOptions& options) {
  // A non-empty list replaces the inherited environment; it is not merged into it.
  if (!options.environment.empty()) {
    ::clearenv();
    for (const std::string& entry : options.environment) setEnvironmentEntry(entry);
  }
  // Set after the entries above, so utf8Locale wins over a LANG or LC_ALL among them.
  const char* locale = options.utf8Locale ? "C.UTF-8" : "C";
  ::setenv("LANG", locale, 1);
  ::setenv("LC_ALL", locale, 1);
  ::unsetenv("LC_CTYPE");
  // Only a default: a TERM that was inherited or listed in the options is kept.
  if (!::getenv("TERM")) ::setenv("TERM", "xterm-256color", 1);
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
    ::_exit(126);
  }
  // Descriptor 0 is the pty here. The bits are in place before the code under test starts, so it
  // finds them as the terminal's original settings.
  if (options.inputFlagsOn != 0) {
    struct termios modes {};
    ::tcgetattr(0, &modes);
    modes.c_iflag |= static_cast<tcflag_t>(options.inputFlagsOn);
    ::tcsetattr(0, TCSANOW, &modes);
  }
  // Comes after chdir, so a relative name is resolved in the working directory. Output sent to the
  // file bypasses the pty and appears in neither transcript nor screen.
  if (!options.standardOutputFile.empty()) {
    const int fd = ::open(options.standardOutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
    ::close(fd);
  }
  // The test runner's dispositions must not leak into the code under test.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGCHLD, SIGTSTP, SIGCONT}) {
    ::signal(sig, SIG_DFL);
  }
  // A blocked-signal mask survives both fork and exec, so one set in the test runner has to be
  // emptied here.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Last, so that the helper processes inherit the default dispositions and the empty mask;
  // otherwise a hang-up might not end them.
  if (options.asShellJob) keepProcessGroupFromOrphaning();
}

// Returns in both processes; pid 0 marks the child. The size is given when the pty is created, so
// the child's first query already sees it.
PtyRun forkOnPty(const PtyOptions& options) {
  std::fflush(nullptr);  // or the child would write the parent's buffers again
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  PtyRun run;
  run.pid = ::forkpty(&run.master, nullptr, nullptr, &size);
  if (run.pid < 0) throw std::runtime_error("forkpty failed");
  return run;
}

// The only place that extends the transcript; the emulator gets exactly the same bytes.
void feed(PtyRun& run, const char* bytes, std::size_t length) {
  run.transcript.append(bytes, length);
  vterm_input_write(run.vterm, bytes, length);
}

// Waits up to `upTo` for output and reads what there is; returns true when
// something was read.
bool pumpOnce(PtyRun& run, std::chrono::milliseconds upTo) {
  // With the master closed the call sleeps its time out, so that a timed loop such as
  // waitForExit's keeps its pace.
  if (!run.watcher || run.watcher->ended || run.master < 0) {
    if (upTo.count() > 0 && run.master < 0) std::this_thread::sleep_for(upTo);
    return false;
  }
  struct pollfd wait {};
  wait.fd = run.master;
  wait.events = POLLIN;
  // Waits for the first bytes only; the loop below then drains what is there. A hang-up also makes
  // poll return, and the read then finds the end.
  const int ready = ::poll(&wait, 1, static_cast<int>(upTo.count()));
  if (ready <= 0) return false;
  bool gotSome = false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(run.master, buffer, sizeof buffer);
    if (n > 0) {
      feed(run, buffer, static_cast<std::size_t>(n));
      gotSome = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Drained for now, while the child's side is still open.
    if (n < 0 && errno == EAGAIN) break;
    run.watcher->ended = true;  // EIO: every slave descriptor is closed
    break;
  }
  // May be true although ended was just set, when the last bytes and the end are found in one
  // call.
  return gotSome;
}

// Called once the child has been reaped. From then on its pid may belong to another process, so
// exited guards signals and further waits. Death by SIGKILL (9) is recorded as 137.
void recordStatus(PtyRun& run, int status) {
  run.exited = true;
  if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.exitStatus = 128 + WTERMSIG(status);
  } else {
    run.exitStatus = -1;
  }
}

// Each continuation byte carries six bits. For example U+2550 takes the three-byte branch: 0xE0 |
// 2, 0x80 | 0x15 and 0x80 | 0x10 give E2 95 90.
void appendUtf8(std::string& out, char32_t c) {
  const auto v = static_cast<std::uint32_t>(c);
  if (v < 0x80) {
    out.push_back(static_cast<char>(v));
  } else if (v < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (v >> 6)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (v >> 12)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (v >> 18)));
    out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  }
}

}  // namespace

// The guard holds a reference, so the run has to be declared before it. An earlier explicit
// finishPtyRun does no harm, as a second call finds nothing left to free.
PtyRunGuard::~PtyRunGuard() {
  finishPtyRun(run);
}

// The child reports trouble through its exit status: 126 when its preparation fails, 127 when the
// program cannot be executed. execv does not search PATH, and a relative argv[0] is resolved after
// the change of directory.
PtyRun startProgramOnPty(const std::vector<std::string>& argv, const PtyOptions& options) {
  if (argv.empty()) throw std::invalid_argument("startProgramOnPty needs argv[0]");
  PtyRun run = forkOnPty(options);
  if (run.pid == 0) {
    prepareChild(options);
    std::vector<char*> args;
    // The pointers borrow argv's strings, which stay alive until execv replaces the process; the
    // null pointer ends the list.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  setUpTerminal(run, options);
  return run;
}

// The body runs in a forked copy of the test, so variables it changes stay unchanged in the test.
// Results come back through the terminal, files or the exit status.
PtyRun startFunctionOnPty(const std::function<int()>& body, const PtyOptions& options) {
  PtyRun run = forkOnPty(options);
  if (run.pid == 0) {
    prepareChild(options);
    int status = 0;
    try {
      status = body();
    } catch (...) {
      // An escaping exception would otherwise unwind into the child's copy of the test runner.
      status = 250;
    }
    // exit, not _exit: the code under test may rely on its atexit handlers.
    std::exit(status);
  }
  setUpTerminal(run, options);
  return run;
}

// Stops early, without a report, when the master is closed or the write fails for a reason other
// than EINTR or EAGAIN.
void typeKeys(PtyRun& run, std::string_view bytes) {
  std::size_t done = 0;
  while (run.master >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(run.master, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // The child is not reading yet; keep its output moving meanwhile.
      pumpOnce(run, std::chrono::milliseconds(5));
    } else {
      break;
    }
  }
}

// Keeps pumping for the whole time even after output has come, and ends early only when the output
// has ended. A zero duration still reads once.
void pumpOutput(PtyRun& run, std::chrono::milliseconds upTo) {
  const auto deadline = Clock::now() + upTo;
  do {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A negative time would make poll wait without limit.
    pumpOnce(run, left.count() > 0 ? left : std::chrono::milliseconds(0));
    if (run.watcher && run.watcher->ended) return;
  } while (Clock::now() < deadline);
}

// The predicate is tried before the deadline and the end are checked, so what the last pump
// brought is still judged.
bool waitForScreen(PtyRun& run, const std::function<bool(const ScreenShot&)>& predicate,
                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (predicate(takeScreenShot(run))) return true;
    if (Clock::now() >= deadline) return false;
    if (run.watcher && run.watcher->ended) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pumpOnce(run, std::min(left, std::chrono::milliseconds(20)));
  }
}

// Each row is searched on its own, so text that wraps onto the next row is not found.
bool waitForText(PtyRun& run, std::string_view utf8Text, std::chrono::milliseconds timeout) {
  return waitForScreen(
      run,
      [&](const ScreenShot& shot) {
        for (int row = 1; row <= static_cast<int>(shot.rows.size()); ++row) {
          if (rowText(shot, row).find(utf8Text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

bool waitForTypingCursor(PtyRun& run, std::chrono::milliseconds timeout) {
  // A fresh terminal shows its cursor before the program hides it; the
  // line editor's cursor is the underline.
  return waitForScreen(
      run,
      [](const ScreenShot& shot) {
        return shot.cursorVisible && shot.cursorShape == VTERM_PROP_CURSORSHAPE_UNDERLINE;
      },
      timeout);
}

namespace {

// Gives an empty string when the file cannot be opened, as when the process is gone; the callers
// take that as "no".
std::string procText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The watched descriptors of a poll the thread sleeps in, read from its memory.
bool pollWatches(pid_t process, unsigned long address, unsigned long count, int fd) {
  // The count comes from another process's registers, so it is bounded before it sizes an
  // allocation.
  if (count == 0 || count > 64) return false;
  std::vector<pollfd> watched(count);
  iovec local{watched.data(), count * sizeof(pollfd)};
  iovec remote{reinterpret_cast<void*>(address), count * sizeof(pollfd)};
  // A partial copy counts as failure, since the remaining entries would be zeros that seem to
  // watch descriptor 0.
  if (::process_vm_readv(process, &local, 1, &remote, 1, 0) !=
      static_cast<ssize_t>(local.iov_len)) {
    return false;
  }
  for (const pollfd& entry : watched) {
    if (entry.fd == fd && (entry.events & POLLIN) != 0) return true;
  }
  return false;
}

// The name in parentheses may itself contain ")" or blanks, so the state is sought after the last
// one: in "42 (a) b) S 1" the match starts at the second ")".
bool threadSleeps(pid_t process, pid_t thread) {
  const std::string stat =
      procText("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/stat");
  const std::size_t nameEnd = stat.rfind(')');
  return nameEnd != std::string::npos && stat.compare(nameEnd, 3, ") S") == 0;
}

}  // namespace

bool childSleeps(const PtyRun& run) {
  return run.pid > 0 && !run.exited && threadSleeps(run.pid, run.pid);
}

// Asks on the slave side, because on the master FIONREAD would count the child's output instead.
// O_NOCTTY keeps the pty from becoming the test's controlling terminal. Returns -1 when the count
// cannot be had.
int unreadKeys(const PtyRun& run) {
  if (run.master < 0) return -1;
  char name[128];
  if (::ptsname_r(run.master, name, sizeof name) != 0) return -1;
  const int terminal = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) return -1;
  int waiting = -1;
  if (::ioctl(terminal, FIONREAD, &waiting) != 0) waiting = -1;
  ::close(terminal);
  return waiting;
}

bool waitsForInput(pid_t process, pid_t thread, int fd) {
  const std::string task = "/proc/" + std::to_string(process) + "/task/" + std::to_string(thread);
  // Sleeping, not merely between two steps of a call.
  if (!threadSleeps(process, thread)) return false;
  // The call's number and its six arguments; "running" when it runs.
  std::istringstream call(procText(task + "/syscall"));
  // The number is decimal and the arguments are hexadecimal. "running" fails at the number, and a
  // thread blocked outside a call shows too few fields, so both leave the stream failed.
  long number = -1;
  unsigned long args[6] = {};
  call >> number;
  for (unsigned long& arg : args) call >> std::hex >> arg;
  if (!call) return false;
  // For ppoll the third argument is a pointer to the time limit, and null means none. For poll it
  // is the limit itself, an int whose sign the cast restores from the register value.
  if (number == SYS_ppoll) return args[2] == 0 && pollWatches(process, args[0], args[1], fd);
#ifdef SYS_poll
  if (number == SYS_poll) {
    return static_cast<int>(args[2]) < 0 && pollWatches(process, args[0], args[1], fd);
  }
#endif
  return number == SYS_read && static_cast<int>(args[0]) == fd;
}

// Pumps between checks, because a child blocked on a full pty would never get to its read. An exit
// noticed here is recorded at once, as a child can be reaped only once.
bool waitForKeyWait(PtyRun& run, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (run.pid > 0 && !run.exited && waitsForInput(run.pid, run.pid, 0)) return true;
    if (Clock::now() >= deadline || run.exited) return false;
    int status = 0;
    if (::waitpid(run.pid, &status, WNOHANG) == run.pid) {
      recordStatus(run, status);
      return false;
    }
    pumpOnce(run, std::chrono::milliseconds(2));
  }
}

// Searches the raw transcript, so any BEL byte counts, including one that ends an escape sequence.
bool waitForBell(PtyRun& run, std::size_t from, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (run.transcript.find('\a', from) != std::string::npos) return true;
    if (Clock::now() >= deadline || outputEnded(run)) return false;
    pumpOnce(run, std::chrono::milliseconds(20));
  }
}

// Reads the emulator's present state without pumping, so output still in the pty is not shown.
// After finishPtyRun the shot has no rows.
ScreenShot takeScreenShot(PtyRun& run) {
  ScreenShot shot;
  if (!run.vterm) return shot;
  int rows = 0;
  int columns = 0;
  vterm_get_size(run.vterm, &rows, &columns);
  VTermScreen* screen = vterm_obtain_screen(run.vterm);
  shot.rows.assign(static_cast<std::size_t>(rows), std::u32string());
  for (int row = 0; row < rows; ++row) {
    std::u32string& line = shot.rows[static_cast<std::size_t>(row)];
    line.reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
      VTermScreenCell cell{};
      VTermPos pos{row, column};
      vterm_screen_get_cell(screen, pos, &cell);
      // Only the cell's first code point is taken, so combining marks are dropped and the index in
      // the row equals the column.
      const std::uint32_t c = cell.chars[0];
      // Empty cells hold 0, and libvterm marks the second half of a wide character with a value
      // beyond Unicode; both become a blank.
      line.push_back(c == 0 || c > 0x10FFFF ? U' ' : static_cast<char32_t>(c));
    }
  }
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(run.vterm), &cursor);
  // libvterm counts from 0: its home position (0, 0) becomes row 1, column 1.
  shot.cursorRow = cursor.row + 1;
  shot.cursorColumn = cursor.col + 1;
  shot.cursorVisible = run.watcher->cursorVisible;
  shot.cursorShape = run.watcher->cursorShape;
  return shot;
}

// Pumps while it waits, since a child that fills the pty would block and never exit. If the child
// was reaped earlier, only the draining below is done.
int waitForExit(PtyRun& run, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!run.exited) {
    int status = 0;
    const pid_t done = ::waitpid(run.pid, &status, WNOHANG);
    if (done == run.pid) {
      recordStatus(run, status);
      break;
    }
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return -1;
    pumpOnce(run, std::chrono::milliseconds(10));
  }
  // What the child wrote just before it ended is still in the pty.
  const auto drainUntil = Clock::now() + std::chrono::milliseconds(500);
  while (run.watcher && !run.watcher->ended && Clock::now() < drainUntil) {
    if (!pumpOnce(run, std::chrono::milliseconds(50)) && !run.watcher->ended) {
      // Nothing within 50 ms: a grandchild may hold the pty open; stop here.
      struct pollfd wait {};
      wait.fd = run.master;
      wait.events = POLLIN;
      // pumpOnce also returns false when poll was interrupted, so this second look confirms that
      // nothing is pending.
      if (::poll(&wait, 1, 0) == 0) break;
    }
  }
  return run.exitStatus;
}

void signalChild(PtyRun& run, int signalNumber) {
  if (run.pid > 0 && !run.exited) ::kill(run.pid, signalNumber);
}

// Marking the output as ended lets the screen and bell waits give up at once instead of running
// out their timeouts.
void closeMaster(PtyRun& run) {
  if (run.master >= 0) ::close(run.master);
  run.master = -1;
  if (run.watcher) {
    run.watcher->master = -1;
    run.watcher->ended = true;
  }
}

// SIGKILL ends a stopped child as well, so the blocking wait returns. The emulator is freed before
// the watcher it points to, and the cleared fields make a repeated call harmless.
void finishPtyRun(PtyRun& run) {
  if (run.pid > 0 && !run.exited) {
    ::kill(run.pid, SIGKILL);
    int status = 0;
    while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
    }
    recordStatus(run, status);
  }
  if (run.vterm) vterm_free(run.vterm);
  run.vterm = nullptr;
  if (run.master >= 0) ::close(run.master);
  run.master = -1;
  delete run.watcher;
  run.watcher = nullptr;
}

// Both sizes have to change together, or the emulator would wrap the child's redraw at the old
// width.
void resizeTerminal(PtyRun& run, int rows, int columns) {
  if (run.vterm) vterm_set_size(run.vterm, rows, columns);
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (run.master >= 0) ::ioctl(run.master, TIOCSWINSZ, &size);
}

bool waitForStop(PtyRun& run, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!run.exited) {
    int status = 0;
    // WUNTRACED makes waitpid report stops too. A stop is reported once, so a later call waits for
    // a new one.
    const pid_t done = ::waitpid(run.pid, &status, WNOHANG | WUNTRACED);
    if (done == run.pid) {
      if (WIFSTOPPED(status)) return true;
      recordStatus(run, status);
      return false;
    }
    if (done < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    pumpOnce(run, std::chrono::milliseconds(10));
  }
  return false;
}

// Goes around feed, so the transcript keeps only the child's bytes.
void showOnTerminal(PtyRun& run, std::string_view bytes) {
  if (run.vterm) vterm_input_write(run.vterm, bytes.data(), bytes.size());
}

// On success the child stays stopped at the entry of the call, which has not run yet, until
// releaseHeldChild.
bool holdAtSystemCall(PtyRun& run, std::string_view typed, const std::vector<long>& numbers,
                      std::chrono::milliseconds timeout) {
  if (run.pid <= 0 || run.exited) return false;
  // Seizing does not stop the child; the interrupt does. The keys are typed after it, so the child
  // cannot act on them before its calls are traced.
  if (::ptrace(PTRACE_SEIZE, run.pid, nullptr, PTRACE_O_TRACESYSGOOD) != 0) return false;
  ::ptrace(PTRACE_INTERRUPT, run.pid, nullptr, nullptr);
  typeKeys(run, typed);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(run.pid, &status, WNOHANG | __WALL);
    if (done == 0) {
      if (Clock::now() >= deadline) return false;
      pumpOnce(run, std::chrono::milliseconds(2));
      continue;
    }
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      recordStatus(run, status);
      return false;
    }
    // Stays 0, meaning no signal, unless the stop is a real delivery that would otherwise be lost.
    // The stop caused by PTRACE_INTERRUPT carries an event in status >> 16 and must not be passed
    // on.
    long passOn = 0;
    if (WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      // TRACESYSGOOD sets 0x80 in the stop signal of system calls, which tells them from a plain
      // SIGTRAP. A call stops at entry and again at exit; only the entry counts.
      struct __ptrace_syscall_info info {};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, run.pid, sizeof info, &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        for (const long number : numbers) {
          if (static_cast<long>(info.entry.nr) == number) return true;
        }
      }
    } else if (WIFSTOPPED(status) && (status >> 16) == 0 && WSTOPSIG(status) != SIGTRAP) {
      passOn = WSTOPSIG(status);  // a real signal for the child
    }
    ::ptrace(PTRACE_SYSCALL, run.pid, nullptr, passOn);
  }
}

// Detaching needs a stopped child, as holdAtSystemCall leaves it on success; the held call is then
// carried out.
void releaseHeldChild(PtyRun& run) {
  if (run.pid > 0 && !run.exited) ::ptrace(PTRACE_DETACH, run.pid, nullptr, nullptr);
}

// Adds bits to the current flags and clears none. The master gives access to the same settings
// that the child sees.
void setInputFlags(PtyRun& run, unsigned long flagsOn) {
  struct termios modes {};
  if (run.master < 0 || ::tcgetattr(run.master, &modes) != 0) return;
  modes.c_iflag |= static_cast<tcflag_t>(flagsOn);
  ::tcsetattr(run.master, TCSANOW, &modes);
}

void setCookedMode(PtyRun& run) {
  struct termios modes {};
  if (run.master < 0 || ::tcgetattr(run.master, &modes) != 0) return;
  modes.c_lflag |= static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  modes.c_iflag |= static_cast<tcflag_t>(ICRNL | IXON);
  modes.c_oflag |= static_cast<tcflag_t>(OPOST);
  ::tcsetattr(run.master, TCSANOW, &modes);
}

bool usedAlternateScreen(const PtyRun& run) {
  return run.watcher && run.watcher->altScreenUsed;
}

// A missing watcher counts as ended, so loops that test this stop on a finished run.
bool outputEnded(const PtyRun& run) {
  return !run.watcher || run.watcher->ended;
}

std::string utf8Of(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

// Rows count from 1, like cursorRow; a row outside the shot gives an empty string.
std::string rowText(const ScreenShot& shot, int row) {
  if (row < 1 || row > static_cast<int>(shot.rows.size())) return std::string();
  return utf8Of(shot.rows[static_cast<std::size_t>(row - 1)]);
}

std::string trimmedRowText(const ScreenShot& shot, int row) {
  std::string text = rowText(shot, row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The cast to an unsigned byte matters where char is signed: 0xC4 would otherwise arrive as -60.
std::u32string glyphsOf(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(codePage437Glyph(static_cast<std::uint8_t>(b)));
  return out;
}

std::u32string asciiGlyphsOf(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (char b : bytes) {
    out.push_back(static_cast<char32_t>(asciiStandIn(static_cast<std::uint8_t>(b))));
  }
  return out;
}

// When the settings cannot be read, the defaults remain, which look the same as modes switched
// off.
TerminalModes terminalModes(PtyRun& run) {
  TerminalModes modes;
  struct termios settings {};
  if (run.master >= 0 && ::tcgetattr(run.master, &settings) == 0) {
    modes.canonical = (settings.c_lflag & ICANON) != 0;
    modes.echo = (settings.c_lflag & ECHO) != 0;
    modes.signals = (settings.c_lflag & ISIG) != 0;
    modes.outputProcessing = (settings.c_oflag & OPOST) != 0;
    modes.inputFlags = settings.c_iflag;
    // CSIZE is a field of several bits, so it is compared as a whole.
    modes.eightBit = (settings.c_cflag & CSIZE) == CS8;
  }
  return modes;
}

}  // namespace linemend::testing
