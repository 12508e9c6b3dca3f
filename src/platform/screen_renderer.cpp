// Everything the program sends a terminal it draws on, from here and from
// the display and terminal-mode files beside it, is plain ECMA-48 / VT100:
//   ESC [ row ; column H   place the cursor (rows 1-25, columns 1-80)
//   ESC [ 0 m              default attributes: light grey on black
//   ESC [ H  ESC [ 2 J     home and erase the whole screen (a full repaint)
//   ESC [ 1 ; 24 r         scroll region rows 1-24, and ESC [ r to end it
//   ESC D                  index: rows 1-24 move up one, in that region
//   ESC [ ? 25 l / h       hide / show the cursor
//   ESC [ 4 SP q           underline cursor while the line editor reads
//   ESC [ 0 SP q           the terminal's own cursor shape back
//   ESC [ 6 n              ask where the cursor is (after the interpreter)
//   BEL (7)                the bell
// and the glyphs: bytes 32-126 as they are, every other byte as its code
// page 437 character in UTF-8, or an ASCII stand-in where the locale is no
// UTF-8. Nothing else: no alternate screen, no colours, no line wrap mode.
#include "platform/screen_renderer.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace linemend {

namespace {

// The PC character set, byte 0 drawn as a blank.
constexpr char32_t kCodePage437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// Nearest plain letter or sign for each of the above, 16 to a line.
constexpr char kStandIns[] =
    " oo*****#o#????*"
    "><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
static_assert(sizeof kStandIns == 257);

struct Utf8Glyph {
  char bytes[4];
  unsigned char length;
};

struct GlyphTable {
  Utf8Glyph glyph[256];
  GlyphTable() {
    for (int b = 0; b < 256; ++b) {
      const auto v = static_cast<std::uint32_t>(kCodePage437[b]);
      Utf8Glyph& g = glyph[b];
      if (v < 0x80) {
        g.bytes[0] = static_cast<char>(v);
        g.length = 1;
      } else if (v < 0x800) {
        g.bytes[0] = static_cast<char>(0xC0 | (v >> 6));
        g.bytes[1] = static_cast<char>(0x80 | (v & 0x3F));
        g.length = 2;
      } else {
        g.bytes[0] = static_cast<char>(0xE0 | (v >> 12));
        g.bytes[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        g.bytes[2] = static_cast<char>(0x80 | (v & 0x3F));
        g.length = 3;
      }
    }
  }
};

const GlyphTable& utf8Glyphs() {
  static const GlyphTable table;
  return table;
}

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kUnderlineCursor = "\x1b[4 q";
constexpr std::string_view kDefaultCursor = "\x1b[0 q";
// Unchanged cells up to this many are resent rather than jumped over: a
// cursor move costs about as much.
constexpr int kLongestResentGap = 5;

void appendNumber(std::string& out, int n) {
  char digits[12];
  const int length = std::snprintf(digits, sizeof digits, "%d", n);
  out.append(digits, static_cast<std::size_t>(length));
}

void appendMove(TerminalView& view, int row, int column) {
  if (view.positionKnown && view.shownCursorRow == row && view.shownCursorColumn == column) {
    return;
  }
  std::string& out = view.pending;
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
  view.positionKnown = true;
  view.shownCursorRow = row;
  view.shownCursorColumn = column;
}

void appendGlyph(TerminalView& view, std::uint8_t byte) {
  if (view.utf8) {
    const Utf8Glyph& g = utf8Glyphs().glyph[byte];
    view.pending.append(g.bytes, g.length);
  } else {
    view.pending.push_back(asciiStandIn(byte));
  }
}

// The model's rows 1-24 moved up since the last frame: the terminal moves
// its own, so what it shows that the model does not know (the command
// interpreter's output) moves with them, and little needs to be redrawn.
void scrollShownRows(TerminalView& view) {
  const unsigned scrolls =
      view.pendingScrolls < kScrollingRows ? view.pendingScrolls : kScrollingRows;
  view.pendingScrolls = 0;
  if (scrolls == 0 || !view.shownValid) return;
  std::string& out = view.pending;
  out += "\x1b[1;";
  appendNumber(out, kScrollingRows);
  out += "r\x1b[";
  appendNumber(out, kScrollingRows);
  out += ";1H";
  for (unsigned i = 0; i < scrolls; ++i)
    out +=
        "\x1b"
        "D";
  out += "\x1b[r";
  view.positionKnown = false;
  std::uint8_t* shown = view.shown.data();
  const std::size_t kept = (kScrollingRows - scrolls) * kScreenColumns;
  std::memmove(shown, shown + scrolls * kScreenColumns, kept);
  std::memset(shown + kept, 32, scrolls * kScreenColumns);
}

void drawChangedCells(TerminalView& view, const ScreenCells& cells) {
  for (int row = 0; row < kScreenRows; ++row) {
    const std::uint8_t* want = cells.data() + row * kScreenColumns;
    std::uint8_t* have = view.shown.data() + row * kScreenColumns;
    if (std::memcmp(want, have, kScreenColumns) == 0) continue;
    int column = 0;
    while (column < kScreenColumns) {
      if (want[column] == have[column]) {
        ++column;
        continue;
      }
      int last = column;
      for (int next = column + 1; next < kScreenColumns && next - last <= kLongestResentGap;
           ++next) {
        if (want[next] != have[next]) last = next;
      }
      appendMove(view, row + 1, column + 1);
      for (int c = column; c <= last; ++c) {
        appendGlyph(view, want[c]);
        have[c] = want[c];
      }
      view.shownCursorColumn = last + 2;
      // After column 80 terminals differ (their own pending wrap); never
      // rely on where the cursor is then.
      if (last + 1 == kScreenColumns) view.positionKnown = false;
      column = last + 1;
    }
  }
}

}  // namespace

// In the pending-wrap state the next byte goes to column 1 of the next row;
// on rows 24 and 25 that row only exists after the scroll.
void cursorCell(const ScreenState& state, int& row, int& column) {
  row = state.cursorRow;
  column = state.cursorColumn;
  if (column >= kPendingWrapColumn) {
    if (row < kScrollingRows) {
      ++row;
      column = 1;
    } else {
      column = kScreenColumns;
    }
  }
  if (row < 1) row = 1;
  if (row > kScreenRows) row = kScreenRows;
  if (column < 1) column = 1;
}

char32_t codePage437Glyph(std::uint8_t byte) {
  return kCodePage437[byte];
}

char asciiStandIn(std::uint8_t byte) {
  return kStandIns[byte];
}

std::string sizeNotice(int columns, int rows) {
  char notice[64];
  const int length = std::snprintf(notice, sizeof notice, "linemend: needs %d x %d, now %d x %d",
                                   kScreenColumns, kScreenRows, columns, rows);
  std::string text = length > 0 ? std::string(notice, static_cast<std::size_t>(length)) : "";
  if (columns <= 0) return text;
  const auto room = static_cast<std::size_t>(columns);
  // Narrower still: the sizes matter more than the name.
  if (text.size() > room) text.erase(0, std::string_view("linemend: ").size());
  if (text.size() > room) text.resize(room);
  return text;
}

SizeNotice noteWindowSize(TerminalView& view, int rows, int columns) {
  if (rows >= kScreenRows && columns >= kScreenColumns) {
    view.tooSmall = false;
    return SizeNotice::fits;
  }
  const bool due = !view.tooSmall || view.smallRows != rows || view.smallColumns != columns;
  view.pendingScrolls = 0;
  view.tooSmall = true;
  view.smallRows = rows;
  view.smallColumns = columns;
  if (!due) return SizeNotice::shown;
  // Whoever draws the notice hides the cursor; where it stands is unknown.
  view.cursorShown = false;
  view.cursorKnown = true;
  view.positionKnown = false;
  return SizeNotice::due;
}

bool renderSizeNotice(TerminalView& view, int rows, int columns) {
  const SizeNotice notice = noteWindowSize(view, rows, columns);
  if (notice == SizeNotice::due) {
    view.pending += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    view.pending += sizeNotice(columns, rows);
  }
  return notice != SizeNotice::fits;
}

void renderFrame(TerminalView& view, const ScreenCells& cells, const ScreenState& state,
                 CursorWish wish) {
  const bool cellsChanged = !view.shownValid || view.pendingScrolls > 0 ||
                            std::memcmp(cells.data(), view.shown.data(), cells.size()) != 0;
  if (cellsChanged) {
    // Drawing moves the cursor about; it must not be seen doing so.
    if (!view.cursorKnown || view.cursorShown) {
      view.pending += kHideCursor;
      view.cursorShown = false;
      view.cursorKnown = true;
    }
    scrollShownRows(view);
    if (!view.shownValid) {
      view.pending += "\x1b[0m\x1b[H\x1b[2J";
      view.shown.fill(32);
      view.shownValid = true;
      view.positionKnown = true;
      view.shownCursorRow = 1;
      view.shownCursorColumn = 1;
    }
    drawChangedCells(view, cells);
  }
  if (wish == CursorWish::hidden) {
    if (!view.cursorKnown || view.cursorShown) view.pending += kHideCursor;
    view.cursorShown = false;
  } else {
    const bool underline = wish == CursorWish::typing;
    if (!view.cursorKnown || view.underlineShown != underline) {
      view.pending += underline ? kUnderlineCursor : kDefaultCursor;
      view.underlineShown = underline;
    }
    int row = 1;
    int column = 1;
    cursorCell(state, row, column);
    appendMove(view, row, column);
    if (!view.cursorKnown || !view.cursorShown) view.pending += kShowCursor;
    view.cursorShown = true;
  }
  view.cursorKnown = true;
}

void forgetShownScreen(TerminalView& view) {
  view.shownValid = false;
  view.cursorKnown = false;
  view.positionKnown = false;
}

void noteCursorPosition(TerminalView& view, int row, int column) {
  view.positionKnown = true;
  view.shownCursorRow = row;
  view.shownCursorColumn = column;
}

}  // namespace linemend
