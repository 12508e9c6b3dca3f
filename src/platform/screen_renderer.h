// The 80 x 25 model turned into terminal bytes: what the terminal is known to
// show, and the escapes and glyphs that bring it up to date. No host calls,
// so any host with an ANSI terminal reuses it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "records/records.h"

namespace linemend {

using ScreenCells = std::array<std::uint8_t, kScreenRows * kScreenColumns>;

enum class CursorWish { hidden, typing, normal };

struct TerminalView {
  bool utf8 = true;  // the terminal can show code page 437 glyphs
  // What the terminal is known to show; invalid forces a full repaint.
  ScreenCells shown{};
  bool shownValid = false;
  bool cursorKnown = false;  // cursorShown and underlineShown match the terminal
  bool cursorShown = false;
  bool underlineShown = false;
  bool positionKnown = false;  // the terminal's cursor is at shownCursorRow/Column
  int shownCursorRow = 0;
  int shownCursorColumn = 0;
  unsigned pendingScrolls = 0;  // scrolls of rows 1-24 in the model since the last frame
  bool tooSmall = false;        // the terminal shows the size notice, not the screen
  int smallRows = 0;            // the size that notice names
  int smallColumns = 0;
  std::string pending;  // bytes for the terminal not yet written
};

// How a cell's byte is drawn: its code page 437 character, byte 0 as a blank.
char32_t codePage437Glyph(std::uint8_t byte);
// One printable ASCII character standing in for it where UTF-8 cannot be shown.
char asciiStandIn(std::uint8_t byte);

// "linemend: needs 80 x 25, now ..." without a line end: the notice while a
// running program's terminal is too small, and the message of a start on
// one (with a line end). At most 39 characters for any
// size a terminal reports; narrower than that, shortened to `columns`, so it
// never wraps.
std::string sizeNotice(int columns, int rows);

// The bytes that bring the terminal from what it shows to the model, the
// cursor as wished, onto view.pending.
void renderFrame(TerminalView& view, const ScreenCells& cells, const ScreenState& state,
                 CursorWish wish);

// For a window of rows x columns: the screen fits, or the one-line notice is
// up already for this size, or it is due now (once per size).
enum class SizeNotice { fits, shown, due };
SizeNotice noteWindowSize(TerminalView& view, int rows, int columns);

// For a terminal of rows x columns: false when the screen fits. Otherwise the
// one-row notice is rendered (once per size) and true returned.
bool renderSizeNotice(TerminalView& view, int rows, int columns);

// Everything is repainted by the next frame.
void forgetShownScreen(TerminalView& view);

// Where the visible cursor stands for the output position (1-based): after
// column 80 it waits at the start of the next row, or beside the last byte
// on rows 24 and 25.
void cursorCell(const ScreenState& state, int& row, int& column);

// The terminal told where its cursor is (1-based).
void noteCursorPosition(TerminalView& view, int row, int column);

}  // namespace linemend
