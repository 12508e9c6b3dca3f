// Where the 80 x 25 model is shown: a terminal brought up to date by sending
// only what changed, or a redirected standard output that gets plain bytes.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "records/records.h"

namespace linemend {

using ScreenCells = std::array<std::uint8_t, kScreenRows * kScreenColumns>;

struct Display {
  int fd = 1;
  bool isTerminal = false;  // false: redirected, a plain byte stream
  bool utf8 = true;         // locale can show code page 437 glyphs
  // What the terminal is known to show; invalid forces a full repaint.
  ScreenCells shown{};
  bool shownValid = false;
  bool cursorShown = false;
  int shownCursorRow = 0;
  int shownCursorColumn = 0;
  bool typingCursor = false;  // the underline cursor is wanted (line editor)
  bool dirty = false;         // model changed since the last present
  unsigned changesSinceClockCheck = 0;
  std::chrono::steady_clock::time_point lastPresent{};
  std::string pending;       // terminal bytes not yet written to fd
  bool broken = false;       // the terminal went away (EIO): output is dropped
  bool cursorKnown = false;  // cursorShown / the shape below match the terminal
  bool underlineShown = false;
  bool positionKnown = false;   // shownCursorRow/Column is where the terminal's cursor is
  unsigned pendingScrolls = 0;  // scrolls of rows 1-24 in the model since the last present
  bool tooSmall = false;        // the terminal shows the size notice, not the screen
  int smallRows = 0;            // the size that notice names
  int smallColumns = 0;
  // Redirected output goes through a plain fixed buffer: the echo of the
  // cleaning pass puts every kept byte of the file here.
  std::array<char, 64 * 1024> stream{};
  std::size_t streamFill = 0;
};

// How a cell's byte is drawn: its code page 437 character, byte 0 as a blank.
char32_t codePage437Glyph(std::uint8_t byte);
// One printable ASCII character standing in for it where UTF-8 cannot be shown.
char asciiStandIn(std::uint8_t byte);

// Every this many model changes the frame clock is looked at.
inline constexpr unsigned kChangesPerClockCheck = 256;
inline constexpr std::size_t kRedirectedFlushBytes = sizeof(Display::stream);

// Sets the display up on fd: terminal or not, UTF-8 or not. A terminal whose
// TERM is "dumb" or empty cannot place its cursor and is treated as
// redirected output. For a terminal it checks the size; a terminal smaller
// than 80 x 25 gets the one-line message on standard error and the process
// exits with status 255.
void openDisplay(Display& display, int fd);

// "linemend: needs a terminal of at least 80 x 25, this one is ..." without a
// line end: at start on standard error, on the terminal when it shrinks.
std::string sizeMessage(int columns, int rows);

// A display that acts as a terminal but sends nothing: the model alone, for
// tests and measurements.
void openDetachedDisplay(Display& display);

// Brings the terminal up to date with the model now (or writes pending bytes).
void presentScreen(Display& display, const ScreenCells& cells, const ScreenState& state);

// Looks at the clock (and at a pending resize); presents when 20 ms have passed.
void checkFrameClock(Display& display, const ScreenCells& cells, const ScreenState& state);

// Called after each change of the model: presents when 20 ms have passed.
inline void noteScreenChange(Display& display, const ScreenCells& cells, const ScreenState& state) {
  display.dirty = true;
  if (++display.changesSinceClockCheck >= kChangesPerClockCheck) {
    checkFrameClock(display, cells, state);
  }
}

// Writes pending bytes out now (redirected output, or a finished frame).
void flushDisplay(Display& display);

// Redirected output: queue bytes for standard output.
void writeRedirected(Display& display, std::string_view bytes);
// One byte into the redirected stream, its fill held by the caller: a loop
// over many bytes keeps it in a local.
inline void putStreamByte(Display& display, std::size_t& fill, std::uint8_t byte) {
  display.stream[fill++] = static_cast<char>(byte);
  if (fill == kRedirectedFlushBytes) {
    display.streamFill = fill;
    flushDisplay(display);
    fill = display.streamFill;
  }
}
inline void writeRedirectedByte(Display& display, std::uint8_t byte) {
  putStreamByte(display, display.streamFill, byte);
}

void ringBell(Display& display);

// Hands the terminal back (cursor visible, normal shape, at the output
// position) before the command interpreter runs and at the end.
void releaseDisplay(Display& display, const ScreenCells& cells, const ScreenState& state);

// Takes it back after the command interpreter: asks the terminal where its
// cursor is and returns that position (1-based), or the given one when the
// terminal does not answer.
ScreenState reclaimDisplay(Display& display, int inputFd, const ScreenState& state);
// As above; bytes that arrive before the answer (typed keys) are appended to
// typedAhead instead of being lost.
ScreenState reclaimDisplay(Display& display, int inputFd, const ScreenState& state,
                           std::deque<std::uint8_t>& typedAhead);

// Repaints everything on the next present (after SIGWINCH); while the
// terminal is smaller than 80 x 25, that present shows the size notice.
void invalidateDisplay(Display& display);

// In the model, rows 1-24 moved up by one.
inline void noteScrolledRows(Display& display) {
  ++display.pendingScrolls;
}

}  // namespace linemend
