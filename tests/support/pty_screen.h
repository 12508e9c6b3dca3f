// Test harness: runs code or the program on a real pseudo-terminal and reads
// what it wrote back through libvterm, so tests compare the 80 x 25 screen,
// the cursor and its visibility as a user would see them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;

namespace linemend::testing {
struct PtyWatcher;  // libvterm callbacks' state: cursor, alternate screen, end of output
}

namespace linemend::testing {

struct ScreenShot {
  std::vector<std::u32string> rows;  // 25 rows of 80 code points, blanks as U+0020
  int cursorRow = 1;                 // 1-based
  int cursorColumn = 1;
  bool cursorVisible = true;
  int cursorShape = 0;  // libvterm's VTERM_PROP_CURSORSHAPE: 1 block, 2 underline, 3 bar
};

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  std::string workingDirectory;          // empty: the test's own
  std::vector<std::string> environment;  // empty: the test's own environ
  bool utf8Locale = true;                // sets LANG/LC_ALL for the child
  unsigned long inputFlagsOn = 0;        // termios c_iflag bits set before the child starts
  std::string standardOutputFile;        // non-empty: the child's standard output goes there
  // The child's process group is kept from being orphaned, as a shell's job
  // is, so that a SIGTSTP it raises itself does stop it.
  bool asShellJob = false;
};

struct PtyRun {
  pid_t pid = -1;
  int master = -1;
  VTerm* vterm = nullptr;
  std::string transcript;  // every byte the child wrote
  int exitStatus = -1;     // filled by waitForExit: exit code, or 128 + signal
  bool exited = false;
  PtyWatcher* watcher = nullptr;
};

// Calls finishPtyRun when the test leaves its scope, also on a failed ASSERT.
struct PtyRunGuard {
  PtyRun& run;
  ~PtyRunGuard();
};

// Starts the program binary (argv[0] is its path) on a fresh pty.
PtyRun startProgramOnPty(const std::vector<std::string>& argv, const PtyOptions& options = {});

// Forks; the child makes the pty its controlling terminal and standard
// input, output and error, runs body and exits with its result.
PtyRun startFunctionOnPty(const std::function<int()>& body, const PtyOptions& options = {});

// Writes bytes as if typed.
void typeKeys(PtyRun& run, std::string_view bytes);

// Reads whatever the child wrote for up to `for` and feeds it to libvterm.
void pumpOutput(PtyRun& run, std::chrono::milliseconds upTo);

// Pumps until the predicate holds on the screen or the timeout runs out.
bool waitForScreen(PtyRun& run, const std::function<bool(const ScreenShot&)>& predicate,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
bool waitForText(PtyRun& run, std::string_view utf8Text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Waits until the cursor is visible as the line editor's underline (the line
// editor is reading; a fresh terminal's own block cursor does not count).
bool waitForTypingCursor(PtyRun& run, std::chrono::milliseconds timeout = std::chrono::seconds(10));

ScreenShot takeScreenShot(PtyRun& run);

// True when the thread (a process's main thread has the process's id) sleeps
// waiting for input on fd with no time limit: a poll or ppoll that watches
// it, or a read of it.
bool waitsForInput(pid_t process, pid_t thread, int fd);

// Pumps until the child sleeps waiting for a key: on its standard input with
// no time limit. After the failure stop's prompt that is once the keys typed
// during its pause are thrown away, so a key typed now is the one it takes.
bool waitForKeyWait(PtyRun& run, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// True when the child's main thread sleeps in the kernel (state S).
bool childSleeps(const PtyRun& run);

// How many typed bytes wait in the terminal, not yet read by the child.
int unreadKeys(const PtyRun& run);

// Pumps until the child has rung the bell after the first `from` bytes of the
// transcript. A key that gives no byte rings it, so everything the keys typed
// before it made the child draw has arrived by then.
bool waitForBell(PtyRun& run, std::size_t from,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits for the child to end, pumping its output; returns the exit status
// (128 + signal when killed), or -1 on timeout.
int waitForExit(PtyRun& run, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Sends a signal to the child.
void signalChild(PtyRun& run, int signalNumber);

// Closes the master side (the terminal goes away under the child).
void closeMaster(PtyRun& run);

// Frees libvterm and the master; kills the child if it still runs.
void finishPtyRun(PtyRun& run);

// Changes the pty's size (the child gets SIGWINCH) and libvterm's with it.
void resizeTerminal(PtyRun& run, int rows, int columns);

// Waits until the child has stopped (SIGSTOP, SIGTSTP), pumping its output.
bool waitForStop(PtyRun& run, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Shows bytes on the emulated terminal as if another program had written
// them (a shell while the child is stopped); the child does not see them.
void showOnTerminal(PtyRun& run, std::string_view bytes);

// Traces the child, types `typed`, and lets it run until it enters one of
// the given system calls, where it is held; its output keeps being read
// meanwhile. False when it ended or the timeout ran out first.
bool holdAtSystemCall(PtyRun& run, std::string_view typed, const std::vector<long>& numbers,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Lets a held child go on, untraced.
void releaseHeldChild(PtyRun& run);

// Sets termios c_iflag bits on the pty now (as `stty` in another window would).
void setInputFlags(PtyRun& run, unsigned long flagsOn);
// Puts the pty in cooked mode with echo, as a shell does when it takes the
// terminal back from a stopped job.
void setCookedMode(PtyRun& run);

// True when the child ever switched to the alternate screen.
bool usedAlternateScreen(const PtyRun& run);

// True once the child's side of the pty is closed and all its output is read.
bool outputEnded(const PtyRun& run);

// Helpers over a shot.
std::string rowText(const ScreenShot& shot, int row);  // UTF-8, trailing blanks kept
std::string trimmedRowText(const ScreenShot& shot, int row);
// The expected look of a model row: code page 437 glyphs as the display draws them.
std::u32string glyphsOf(std::string_view bytes);
// The same for a locale that is not UTF-8: the one-cell ASCII stand-ins.
std::u32string asciiGlyphsOf(std::string_view bytes);
std::string utf8Of(std::u32string_view text);

// The terminal settings of the pty as the child left them (tcgetattr on master side).
struct TerminalModes {
  bool canonical = false;
  bool echo = false;
  bool signals = false;
  bool outputProcessing = false;  // OPOST
  unsigned long inputFlags = 0;   // c_iflag as it is
  bool eightBit = false;          // CS8
};
TerminalModes terminalModes(PtyRun& run);

}  // namespace linemend::testing
