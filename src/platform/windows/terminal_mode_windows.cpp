// The console's modes: keys one at a time with no echo and Ctrl-C as an
// ordinary key, and the input mode and the cursor given back on every way
// out. Ctrl-C and Ctrl-Break never stop the run. The output mode is left as
// it is: the display writes cells, not text.
#include <windows.h>

#include <atomic>

#include "platform/terminal_hooks.h"
#include "platform/terminal_mode.h"
#include "platform/windows/windows_host.h"

namespace linemend {

namespace {

HANDLE inputConsole = INVALID_HANDLE_VALUE;
DWORD savedInputMode = 0;
DWORD rawInputMode = 0;
bool haveInputMode = false;

HANDLE outputConsole = INVALID_HANDLE_VALUE;
CONSOLE_CURSOR_INFO savedCursor{25, TRUE};
bool haveOutputConsole = false;
bool drawingOnOutput = false;

std::atomic<bool> resizeNotice{false};

BOOL WINAPI onControlEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Closing the window or logging off ends the run: the console comes back first.
  restoreTerminalMode();
  return FALSE;
}

bool windowSize(int& rows, int& columns) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (outputConsole == INVALID_HANDLE_VALUE ||
      !::GetConsoleScreenBufferInfo(outputConsole, &info)) {
    return false;
  }
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  return true;
}

}  // namespace

bool isTerminal(int fd) {
  return isConsoleHandle(handleOf(fd));
}

void enterKeyMode(int fd) {
  if (!isConsoleHandle(handleOf(fd))) return;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!isConsoleHandle(input) || !::GetConsoleMode(input, &mode)) return;
  if (!haveInputMode) {
    inputConsole = input;
    savedInputMode = mode;
    haveInputMode = true;
  }
  rawInputMode =
      (mode | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS) &
      ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                          ENABLE_QUICK_EDIT_MODE | ENABLE_VIRTUAL_TERMINAL_INPUT);
  ::SetConsoleMode(inputConsole, rawInputMode);
  restoreTerminalAtExit();
}

void noteTerminalOutput(int fd, bool drawing) {
  const HANDLE output = handleOf(fd);
  CONSOLE_CURSOR_INFO cursor{};
  if (!isConsoleHandle(output) || !::GetConsoleCursorInfo(output, &cursor)) return;
  if (!haveOutputConsole) {
    outputConsole = output;
    savedCursor = cursor;
    savedCursor.bVisible = TRUE;
    haveOutputConsole = true;
  }
  drawingOnOutput = drawing;
  restoreTerminalAtExit();
}

CONSOLE_CURSOR_INFO normalConsoleCursor() {
  return savedCursor;
}

void restoreTerminalMode() {
  if (haveOutputConsole && drawingOnOutput) ::SetConsoleCursorInfo(outputConsole, &savedCursor);
  if (haveInputMode) ::SetConsoleMode(inputConsole, savedInputMode);
}

void reenterKeyMode() {
  if (haveInputMode) ::SetConsoleMode(inputConsole, rawInputMode);
}

void answerOutsideEvents() {
  ::SetConsoleCtrlHandler(onControlEvent, TRUE);
}

// The handler stays: while the interpreter runs a Ctrl-C is its own, and it
// must not end this run between the deletion and the rename.
void lendOutsideEventsToInterpreter() {}

// Left as it is here: a close or logoff event ends the process from a
// thread of the system's own, and the work file, held open without delete
// sharing, cannot be removed by name while it is open.
void armWorkFileRemoval(const std::string&, std::uint64_t, std::uint64_t) {}
void disarmWorkFileRemoval() {}
// A console program is ended from outside only by its window's close event,
// which no program can hold off for long.
void holdOffEndFromOutside() {}
void allowEndFromOutside() {}

bool takeResizeNotice() {
  return resizeNotice.exchange(false);
}

void waitForRedrawNotice() {
  int rows = 0;
  int columns = 0;
  const bool known = windowSize(rows, columns);
  while (!resizeNotice) {
    ::Sleep(50);
    int nowRows = 0;
    int nowColumns = 0;
    if (!known || !windowSize(nowRows, nowColumns)) break;
    if (nowRows != rows || nowColumns != columns) break;
  }
  resizeNotice = true;
}

}  // namespace linemend
