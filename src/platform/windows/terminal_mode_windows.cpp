// The console's modes: keys one at a time with no echo and Ctrl-C as an
// ordinary key, virtual-terminal output in UTF-8, and everything given back
// on every way out. Ctrl-C and Ctrl-Break never stop the run.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/terminal_mode.h"
#include "platform/windows/windows_host.h"

namespace linemend {

namespace {

HANDLE inputConsole = INVALID_HANDLE_VALUE;
DWORD savedInputMode = 0;
DWORD rawInputMode = 0;
bool haveInputMode = false;

HANDLE outputConsole = INVALID_HANDLE_VALUE;
DWORD savedOutputMode = 0;
UINT savedOutputCodePage = 0;
bool haveOutputMode = false;
bool drawingOnOutput = false;

bool exitHookRegistered = false;
std::atomic<bool> resizeNotice{false};

constexpr char kRestoreCursor[] = "\x1b[0 q\x1b[?25h";

void restoreAtExit() {
  restoreTerminalMode();
}

void registerExitHook() {
  if (exitHookRegistered) return;
  exitHookRegistered = true;
  std::atexit(restoreAtExit);
}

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

void noteConsoleResize() {
  resizeNotice = true;
}

bool isTerminal(int fd) {
  return isConsoleHandle(handleOf(fd));
}

void enterRawMode(int fd) {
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
  registerExitHook();
}

void noteTerminalOutput(int fd, bool drawing) {
  const HANDLE output = handleOf(fd);
  DWORD mode = 0;
  if (!isConsoleHandle(output) || !::GetConsoleMode(output, &mode)) return;
  if (!haveOutputMode) {
    outputConsole = output;
    savedOutputMode = mode;
    savedOutputCodePage = ::GetConsoleOutputCP();
    haveOutputMode = true;
  }
  drawingOnOutput = drawing;
  if (drawing) {
    ::SetConsoleMode(outputConsole, mode | ENABLE_PROCESSED_OUTPUT |
                                        ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                        DISABLE_NEWLINE_AUTO_RETURN);
    ::SetConsoleOutputCP(CP_UTF8);
  }
  registerExitHook();
}

void restoreTerminalMode() {
  if (haveOutputMode) {
    if (drawingOnOutput) {
      DWORD written = 0;
      ::WriteFile(outputConsole, kRestoreCursor, sizeof kRestoreCursor - 1, &written, nullptr);
    }
    ::SetConsoleMode(outputConsole, savedOutputMode);
    if (savedOutputCodePage != 0) ::SetConsoleOutputCP(savedOutputCodePage);
  }
  if (haveInputMode) ::SetConsoleMode(inputConsole, savedInputMode);
}

void reenterRawMode() {
  if (haveInputMode) ::SetConsoleMode(inputConsole, rawInputMode);
  if (haveOutputMode && drawingOnOutput) {
    ::SetConsoleMode(outputConsole, savedOutputMode | ENABLE_PROCESSED_OUTPUT |
                                        ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                        DISABLE_NEWLINE_AUTO_RETURN);
    ::SetConsoleOutputCP(CP_UTF8);
  }
}

void installSignalHandlers() {
  ::SetConsoleCtrlHandler(onControlEvent, TRUE);
}

// The handler stays: while the interpreter runs a Ctrl-C is its own, and it
// must not end this run between the deletion and the rename.
void releaseSignalHandlers() {}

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
