// The display on the Windows console: the shared renderer's escapes and
// UTF-8 glyphs, drawn by the console in virtual-terminal mode; or a
// redirected standard output in binary mode, so no LF becomes CR LF.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/display.h"
#include "platform/terminal_mode.h"
#include "platform/windows/windows_host.h"

namespace linemend {

namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(20);

void windowSize(int fd, int& rows, int& columns) {
  rows = kScreenRows;
  columns = kScreenColumns;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(handleOf(fd), &info)) {
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    columns = info.srWindow.Right - info.srWindow.Left + 1;
  }
}

void sendPending(Display& display) {
  std::string& pending = display.view.pending;
  if (pending.empty()) return;
  writeOutput(display, pending.data(), pending.size());
  pending.clear();
}

void presentFrame(Display& display, const ScreenCells& cells, const ScreenState& state,
                  CursorWish wish) {
  if (takeResizeNotice()) invalidateDisplay(display);
  display.changesSinceClockCheck = 0;
  display.lastPresent = std::chrono::steady_clock::now();
  if (display.broken) {
    display.view.pending.clear();
    display.view.pendingScrolls = 0;
    return;
  }
  int rows = 0;
  int columns = 0;
  if (!display.view.shownValid) windowSize(display.fd, rows, columns);
  if (display.view.shownValid || !renderSizeNotice(display.view, rows, columns)) {
    renderFrame(display.view, cells, state, wish);
  }
  sendPending(display);
}

}  // namespace

void openDisplay(Display& display, int fd) {
  display = Display{};
  display.fd = fd;
  if (!isConsoleHandle(handleOf(fd))) {
    display.mode = DisplayMode::redirected;
    if (fd >= 0) ::_setmode(fd, _O_BINARY);
    return;
  }
  display.mode = DisplayMode::terminal;
  noteTerminalOutput(fd, true);
  display.view.utf8 = ::GetConsoleOutputCP() == CP_UTF8;
  int rows = 0;
  int columns = 0;
  windowSize(fd, rows, columns);
  if (columns < kScreenColumns || rows < kScreenRows) {
    const std::string message = sizeMessage(columns, rows) + "\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), message.data(),
                static_cast<DWORD>(message.size()), &written, nullptr);
    restoreTerminalMode();
    ::ExitProcess(255);
  }
  display.view.pending += "\x1b[?25l";
  display.view.cursorKnown = true;
  display.view.cursorShown = false;
  sendPending(display);
}

void openDetachedDisplay(Display& display) {
  display = Display{};
}

void writeOutput(Display& display, const char* data, std::size_t length) {
  if (display.broken || display.fd < 0) return;
  const HANDLE output = handleOf(display.fd);
  std::size_t done = 0;
  while (done < length) {
    const std::size_t chunk = length - done > 0x10000 ? 0x10000 : length - done;
    DWORD written = 0;
    if (output != INVALID_HANDLE_VALUE &&
        ::WriteFile(output, data + done, static_cast<DWORD>(chunk), &written, nullptr) &&
        written > 0) {
      done += written;
      continue;
    }
    // The console is gone or the redirected output refuses: drop it.
    if (display.mode == DisplayMode::terminal) display.broken = true;
    return;
  }
}

void presentScreen(Display& display, const ScreenCells& cells, const ScreenState& state) {
  presentFrame(display, cells, state,
               display.typingCursor ? CursorWish::typing : CursorWish::hidden);
}

void checkFrameClock(Display& display, const ScreenCells& cells, const ScreenState& state) {
  display.changesSinceClockCheck = 0;
  if (display.mode != DisplayMode::terminal || display.broken) return;
  if (std::chrono::steady_clock::now() - display.lastPresent >= kFrameInterval) {
    presentScreen(display, cells, state);
  }
}

void ringBell(Display& display) {
  display.view.pending.push_back('\a');
  sendPending(display);
}

void releaseDisplay(Display& display, const ScreenCells& cells, const ScreenState& state) {
  display.typingCursor = false;
  presentFrame(display, cells, state, CursorWish::normal);
}

// The console keeps the cursor's place itself; the key reader reads it
// there, so nothing is asked on the screen.
void askCursorPosition(Display& display) {
  sendPending(display);
}

void invalidateDisplay(Display& display) {
  forgetShownScreen(display.view);
}

}  // namespace linemend
