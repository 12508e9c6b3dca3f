// The display on the Windows console: the 80 x 25 model written as cells
// into the console's buffer at its window's top left, only the rows and
// columns that changed; or a redirected standard output in binary mode, so
// no LF becomes CR LF. Cells need no escape handling and no code page, so
// every console shows them alike.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/display.h"
#include "platform/display_hooks.h"
#include "platform/terminal_hooks.h"
#include "platform/windows/windows_host.h"

namespace linemend {

namespace {

// The console's own colours when the run began, used for every cell.
WORD cellAttributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// Percent of the cell the typing cursor fills: an underline.
constexpr DWORD kTypingCursorSize = 15;

struct Window {
  SHORT left = 0;
  SHORT top = 0;
  int rows = kScreenRows;
  int columns = kScreenColumns;
};

bool readWindow(HANDLE output, Window& window) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(output, &info)) return false;
  window.left = info.srWindow.Left;
  window.top = info.srWindow.Top;
  window.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  window.columns = info.srWindow.Right - info.srWindow.Left + 1;
  return true;
}

void clearWindow(HANDLE output, const Window& window) {
  for (int row = 0; row < window.rows; ++row) {
    const COORD start{window.left, static_cast<SHORT>(window.top + row)};
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(window.columns), start, &done);
    ::FillConsoleOutputAttribute(output, cellAttributes, static_cast<DWORD>(window.columns), start,
                                 &done);
  }
}

bool setCursorShown(HANDLE output, bool shown, bool typing) {
  CONSOLE_CURSOR_INFO cursor = normalConsoleCursor();
  if (typing) cursor.dwSize = kTypingCursorSize;
  cursor.bVisible = shown ? TRUE : FALSE;
  return ::SetConsoleCursorInfo(output, &cursor) != 0;
}

// The model's rows 1-24 moved up since the last frame: the console moves
// its own, so what it shows that the model does not know (the command
// interpreter's output) moves with them.
void scrollShownRows(TerminalView& view, HANDLE output, const Window& window) {
  const unsigned scrolls =
      view.pendingScrolls < kScrollingRows ? view.pendingScrolls : kScrollingRows;
  view.pendingScrolls = 0;
  if (scrolls == 0) return;
  const SMALL_RECT rows{window.left, window.top,
                        static_cast<SHORT>(window.left + kScreenColumns - 1),
                        static_cast<SHORT>(window.top + kScrollingRows - 1)};
  const SMALL_RECT moved{rows.Left, static_cast<SHORT>(rows.Top + scrolls), rows.Right,
                         rows.Bottom};
  CHAR_INFO blank{};
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = cellAttributes;
  ::ScrollConsoleScreenBufferW(output, &moved, &rows, COORD{rows.Left, rows.Top}, &blank);
  std::uint8_t* shown = view.shown.data();
  const std::size_t kept = (kScrollingRows - scrolls) * kScreenColumns;
  std::memmove(shown, shown + scrolls * kScreenColumns, kept);
  std::memset(shown + kept, 32, scrolls * kScreenColumns);
}

// Everything that changed goes in one write: the rectangle around it.
bool drawChangedCells(TerminalView& view, const ScreenCells& cells, HANDLE output,
                      const Window& window) {
  int firstRow = kScreenRows;
  int lastRow = -1;
  int firstColumn = kScreenColumns;
  int lastColumn = -1;
  for (int row = 0; row < kScreenRows; ++row) {
    const std::uint8_t* want = cells.data() + row * kScreenColumns;
    const std::uint8_t* have = view.shown.data() + row * kScreenColumns;
    if (std::memcmp(want, have, kScreenColumns) == 0) continue;
    int first = 0;
    while (want[first] == have[first]) ++first;
    int last = kScreenColumns - 1;
    while (want[last] == have[last]) --last;
    firstRow = std::min(firstRow, row);
    lastRow = row;
    firstColumn = std::min(firstColumn, first);
    lastColumn = std::max(lastColumn, last);
  }
  if (lastRow < 0) return true;
  CHAR_INFO block[kScreenRows * kScreenColumns];
  const int width = lastColumn - firstColumn + 1;
  const int height = lastRow - firstRow + 1;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* want = cells.data() + (firstRow + row) * kScreenColumns + firstColumn;
    for (int column = 0; column < width; ++column) {
      CHAR_INFO& cell = block[row * width + column];
      cell.Char.UnicodeChar = static_cast<WCHAR>(codePage437Glyph(want[column]));
      cell.Attributes = cellAttributes;
    }
  }
  SMALL_RECT area{
      static_cast<SHORT>(window.left + firstColumn), static_cast<SHORT>(window.top + firstRow),
      static_cast<SHORT>(window.left + lastColumn), static_cast<SHORT>(window.top + lastRow)};
  if (!::WriteConsoleOutputW(output, block,
                             COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)},
                             COORD{0, 0}, &area)) {
    return false;
  }
  std::memcpy(view.shown.data(), cells.data(), cells.size());
  return true;
}

void placeCursor(TerminalView& view, const ScreenState& state, CursorWish wish, HANDLE output,
                 const Window& window) {
  if (wish == CursorWish::hidden) {
    if (!view.cursorKnown || view.cursorShown) setCursorShown(output, false, false);
    view.cursorShown = false;
    view.cursorKnown = true;
    return;
  }
  int row = 1;
  int column = 1;
  cursorCell(state, row, column);
  // The command interpreter moves the cursor behind the model's back: place
  // it every time.
  ::SetConsoleCursorPosition(output, COORD{static_cast<SHORT>(window.left + column - 1),
                                           static_cast<SHORT>(window.top + row - 1)});
  noteCursorPosition(view, row, column);
  const bool typing = wish == CursorWish::typing;
  if (!view.cursorKnown || !view.cursorShown || view.underlineShown != typing) {
    setCursorShown(output, true, typing);
  }
  view.cursorShown = true;
  view.underlineShown = typing;
  view.cursorKnown = true;
}

}  // namespace

void hostWindowSize(int fd, int& rows, int& columns) {
  Window window;
  readWindow(handleOf(fd), window);
  rows = window.rows;
  columns = window.columns;
}

void openDisplay(Display& display, int fd) {
  display = Display{};
  display.fd = fd;
  const HANDLE output = handleOf(fd);
  if (!isConsoleHandle(output)) {
    display.mode = DisplayMode::redirected;
    if (fd >= 0) ::_setmode(fd, _O_BINARY);
    return;
  }
  display.mode = DisplayMode::terminal;
  noteTerminalOutput(fd, true);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(output, &info)) cellAttributes = info.wAttributes;
  int rows = 0;
  int columns = 0;
  hostWindowSize(fd, rows, columns);
  if (columns < kScreenColumns || rows < kScreenRows) {
    // The notice of a run, short enough not to wrap on the terminal it names.
    const std::string message = sizeNotice(columns, rows) + "\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), message.data(),
                static_cast<DWORD>(message.size()), &written, nullptr);
    restoreTerminalMode();
    ::ExitProcess(255);
  }
  setCursorShown(output, false, false);
  display.view.cursorKnown = true;
  display.view.cursorShown = false;
}

void drawFrame(Display& display, const ScreenCells& cells, const ScreenState& state,
               CursorWish wish) {
  TerminalView& view = display.view;
  const HANDLE output = handleOf(display.fd);
  Window window;
  if (!readWindow(output, window)) {
    // The console is gone: nothing more is drawn.
    display.broken = true;
    view.pending.clear();
    return;
  }
  if (!view.shownValid) {
    const SizeNotice notice = noteWindowSize(view, window.rows, window.columns);
    if (notice != SizeNotice::fits) {
      if (notice == SizeNotice::due) {
        clearWindow(output, window);
        const std::wstring message = wideFrom(sizeNotice(window.columns, window.rows));
        DWORD done = 0;
        ::WriteConsoleOutputCharacterW(output, message.data(), static_cast<DWORD>(message.size()),
                                       COORD{window.left, window.top}, &done);
        setCursorShown(output, false, false);
      }
      return;
    }
    clearWindow(output, window);
    view.shown.fill(32);
    view.shownValid = true;
    view.pendingScrolls = 0;
  }
  scrollShownRows(view, output, window);
  if (!drawChangedCells(view, cells, output, window)) {
    display.broken = true;
    return;
  }
  placeCursor(view, state, wish, output, window);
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
