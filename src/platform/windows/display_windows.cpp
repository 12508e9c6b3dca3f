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

void hostWindowSize(int fd, int& rows, int& columns) {
  rows = kScreenRows;
  columns = kScreenColumns;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(handleOf(fd), &info)) {
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    columns = info.srWindow.Right - info.srWindow.Left + 1;
  }
}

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
  hostWindowSize(fd, rows, columns);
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

// The console keeps the cursor's place itself; the key reader reads it
// there, so nothing is asked on the screen.
void askCursorPosition(Display& display) {
  sendPending(display);
}

}  // namespace linemend
