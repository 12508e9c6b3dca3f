/*
 * Turns text into cells of an in-memory screen of 25 rows by 80 columns, or into bytes of a
 * buffered stream when output is redirected. Screen text lands in the cells at the cursor, and
 * presentConsole later has the result drawn; streamed text gathers until the buffer runs short of
 * room or the console is presented or released. Both ways put off the line end after a full row
 * until more text comes. The cleaning pass's echo takes a bulk route: line feeds are squeezed out,
 * then whole rows are placed or streamed at once.
 */
#include "console/screen_output.h"

#include <cstring>
#include <string>

#include "platform/terminal_mode.h"
#include "records/fault.h"
#include "records/run_copy.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace linemend {

namespace {

constexpr std::uint8_t kBlank = 32;
constexpr std::size_t kListNumberWidth = 4;
constexpr std::size_t kListNameWidth = 14;
constexpr std::uint8_t kLineEnd[2] = {13, 10};

const std::uint8_t* bytesOf(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// streamBytes does not touch lineBytes, so the count for the fit rule is reset here; callers that
// stream text add their own bytes.
void streamLineEnd(Console& console) {
  streamBytes(console, kLineEnd, 2);
  console.stream.lineBytes = 0;
}

}  // namespace

void flushStream(Console& console) {
  RedirectedStream& stream = console.stream;
  if (stream.fill == 0) return;
  writeOutput(console.display, stream.buffer.data(), stream.fill);
  // Only the buffer is emptied. lineBytes stays, because the output line goes on across a flush.
  stream.fill = 0;
}

void advanceRow(Console& console) {
  ScreenState& state = console.state;
  state.cursorColumn = 1;
  if (state.cursorRow >= kScreenRows) state.cursorRow = kScrollingRows;
  if (state.cursorRow >= kScrollingRows) {
    std::uint8_t* cells = console.cells.data();
    // Rows 2-24 move up one and row 24 is blanked; row 25 is left as it is. A line end on row 24
    // or on row 25 therefore leaves the cursor on row 24.
    std::memmove(cells, cells + kScreenColumns, (kScrollingRows - 1) * kScreenColumns);
    std::memset(cells + (kScrollingRows - 1) * kScreenColumns, kBlank, kScreenColumns);
    noteScrolledRows(console.display);
    state.cursorRow = kScrollingRows;
  } else {
    ++state.cursorRow;
  }
  noteScreenChanges(console.display, console.cells, state, 1);
}

// A redirected output keeps no model: clearing and placing the cursor only
// matter on a screen.
void clearScreen(Console& console) {
  console.cells.fill(kBlank);
  console.state = ScreenState{1, 1};
  noteScreenChanges(console.display, console.cells, console.state, 1);
}

void locateCursor(Console& console, int row, int column) {
  // Checked before anything is stored, so a refused position leaves the cursor where it was. The
  // pending-wrap column is refused too: only writing text can reach it.
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    raiseFault(error::badUse, faultAt::locateOutsideScreen);
  }
  console.state.cursorRow = row;
  console.state.cursorColumn = column;
}

// A text that does not fit on what is left of the row gets a line end first,
// unless the row is still empty.
void printText(Console& console, std::string_view text) {
  if (text.empty()) return;
  if (console.display.mode == DisplayMode::redirected) {
    // With 70 bytes on the line, a text of 10 still fits and one of 11 starts a new line.
    if (lineEndBefore(console.stream.lineBytes, text.size())) streamLineEnd(console);
    streamBytes(console, bytesOf(text), text.size());
    console.stream.lineBytes += text.size();
    return;
  }
  const int column = console.state.cursorColumn;
  // At column 1 a text longer than a row is not moved down; screenBytes wraps it from there.
  if (column != 1 && text.size() > static_cast<std::size_t>(kPendingWrapColumn - column)) {
    advanceRow(console);
  }
  screenBytes(console, bytesOf(text), text.size());
}

// Full 16-byte blocks are loaded and stored even when fewer bytes count, and kept moves on only by
// the bytes that matter, so the next store overwrites the excess. That is why both buffers need
// room past the count, and why out must not overlap bytes.
std::size_t squeezeLineFeedsBySixteens(const std::uint8_t* bytes, std::size_t count,
                                       std::uint8_t* out) {
  std::size_t kept = 0;
#if defined(__SSE2__)
  const __m128i lineFeed = _mm_set1_epi8(static_cast<char>(kLineEnd[1]));
  for (std::size_t at = 0; at < count; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const std::size_t width = count - at < 16 ? count - at : 16;
    auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lineFeed)));
    // Drops matches in bytes past the count: with 5 bytes left the mask is 0x1F.
    feeds &= (1u << width) - 1u;
    if (feeds == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kept), v);
      kept += width;
      continue;
    }
    std::size_t from = 0;
    // One round per line feed, lowest first, each copying the stretch before it. For "AB", a line
    // feed, "CD", the round copies from 0 and keeps 2, from becomes 3, and the copy after the loop
    // keeps the last 2: 4 in all.
    for (; feeds != 0; feeds &= feeds - 1) {
      const auto feed = static_cast<std::size_t>(__builtin_ctz(feeds));
      std::memcpy(out + kept, bytes + at + from, 16);
      kept += feed - from;
      from = feed + 1;
    }
    if (from < width) {
      std::memcpy(out + kept, bytes + at + from, 16);
      kept += width - from;
    }
  }
#else
  for (std::size_t at = 0; at < count; ++at) {
    // A line feed is stored as well, but kept stays put, so the next byte replaces it.
    out[kept] = bytes[at];
    kept += bytes[at] != kLineEnd[1] ? 1 : 0;
  }
#endif
  return kept;
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define LINEMEND_COMPRESS_SQUEEZE 1
// The same 64 bytes at a time where the processor has a byte compress: no
// branch for each line feed. Nothing past the count is read or written.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"))) std::size_t
squeezeByCompress(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) {
  const __m512i lineFeed = _mm512_set1_epi8(static_cast<char>(kLineEnd[1]));
  std::size_t kept = 0;
  for (std::size_t at = 0; at < count; at += 64) {
    const std::size_t left = count - at;
    // One bit per byte that may be touched. For a count of 70 the second block has 6 bytes left
    // and valid is 0x3F; the masked load does not read the others.
    const std::uint64_t valid =
        left >= 64 ? ~std::uint64_t{0} : _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left));
    const __m512i v = _mm512_maskz_loadu_epi8(valid, bytes + at);
    const std::uint64_t keep = valid & ~_mm512_cmpeq_epi8_mask(v, lineFeed);
    const auto taken = static_cast<unsigned>(__builtin_popcountll(keep));
    // The kept bytes are packed to the low end, so a mask of the lowest taken bits stores just
    // those.
    _mm512_mask_storeu_epi8(out + kept, _bzhi_u64(~std::uint64_t{0}, taken),
                            _mm512_maskz_compress_epi8(keep, v));
    kept += taken;
  }
  return kept;
}

bool processorHasCompress() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

// Set during static initialisation. A squeeze that ran before it would find false and take the
// sixteens, with the same bytes kept.
const bool kCompress = processorHasCompress();
#endif

}  // namespace

std::size_t squeezeLineFeeds(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) {
#if defined(LINEMEND_COMPRESS_SQUEEZE)
  if (kCompress) return squeezeByCompress(bytes, count, out);
#endif
  return squeezeLineFeedsBySixteens(bytes, count, out);
}

namespace {

// The squeezed echo into the model as screenBytes would put it, a byte at a
// time with a scroll for each row past the bottom: the scrolls counted and
// done in one move, and only the rows that stay on the screen written.
void placeEcho(Console& console, const std::uint8_t* bytes, std::size_t count) {
  constexpr auto kRow = static_cast<std::size_t>(kScreenColumns);
  ScreenState& state = console.state;
  std::uint8_t* const cells = console.cells.data();
  const auto rowAt = [cells](int row) { return cells + static_cast<std::size_t>(row - 1) * kRow; };
  // Zero when the row is already full; then nothing goes on this row and all the text is left for
  // the advances below.
  const auto room = static_cast<std::size_t>(kPendingWrapColumn - state.cursorColumn);
  const std::size_t first = count < room ? count : room;
  std::memcpy(rowAt(state.cursorRow) + (state.cursorColumn - 1), bytes, first);
  state.cursorColumn += static_cast<int>(first);
  std::size_t rest = count - first;
  // Rounded up, so a rest of exactly 80 makes one advance and leaves the cursor pending at the end
  // of that row. From row 23, column 71, 200 bytes put 10 on the row and leave 190: 3 advances, of
  // which 1 goes down to row 24 and 2 scroll.
  const std::size_t rows = (rest + kRow - 1) / kRow;  // row advances
  bytes += first;
  // Down to the last scrolling row without a scroll: what those rows held
  // beyond the text stays.
  std::size_t down = 0;
  if (state.cursorRow < kScrollingRows) {
    const auto below = static_cast<std::size_t>(kScrollingRows - state.cursorRow);
    down = rows < below ? rows : below;
  }
  for (std::size_t row = 0; row < down; ++row) {
    const std::size_t take = rest < kRow ? rest : kRow;
    std::memcpy(rowAt(state.cursorRow + 1 + static_cast<int>(row)), bytes, take);
    bytes += take;
    rest -= take;
  }
  const std::size_t scrolls = rows - down;
  if (scrolls > 0) {
    constexpr auto kScrolling = static_cast<std::size_t>(kScrollingRows);
    // Rows that scroll out again before the end are never seen.
    if (scrolls > kScrolling) {
      // With 30 scrolls the first 6 rows of text, 480 bytes, are skipped and all 24 scrolling rows
      // are rewritten, so no old row needs moving.
      const std::size_t unseen = (scrolls - kScrolling) * kRow;
      bytes += unseen;
      rest -= unseen;
    } else {
      std::memmove(cells, cells + scrolls * kRow, (kScrolling - scrolls) * kRow);
    }
    const std::size_t shown = scrolls < kScrolling ? scrolls : kScrolling;
    std::uint8_t* to = cells + (kScrolling - shown) * kRow;
    std::memcpy(to, bytes, rest);
    std::memset(to + rest, kBlank, shown * kRow - rest);
    for (std::size_t scroll = 0; scroll < scrolls; ++scroll) noteScrolledRows(console.display);
  }
  if (rows > 0) {
    // In the example above the cursor ends on row 24 at column 1 + 200 - 10 - 160 = 31.
    state.cursorRow = scrolls > 0 ? kScrollingRows : state.cursorRow + static_cast<int>(down);
    state.cursorColumn = 1 + static_cast<int>(count - first - (rows - 1) * kRow);
  }
  // The same total screenBytes and advanceRow would report: one for each byte and one for each row
  // advance.
  noteScreenChanges(console.display, console.cells, state, static_cast<unsigned>(count + rows));
}

}  // namespace

void echoKeptText(Console& console, const std::uint8_t* bytes, std::size_t count) {
  // In pieces that always fit the stream's buffer.
  constexpr std::size_t kPiece = 4096;
  // The inner call gets exactly kPiece, so it does not split again, and it is done with the static
  // buffer before the next piece fills it.
  for (; count > kPiece; bytes += kPiece, count -= kPiece) echoKeptText(console, bytes, kPiece);
  static RoomyBytes<kPiece> squeezed;
  const std::size_t kept = squeezeLineFeeds(bytes, count, squeezed.data());
  if (kept == 0) return;
  if (console.display.mode != DisplayMode::redirected) {
    placeEcho(console, squeezed.data(), kept);
    return;
  }
  // Room for every byte, a line end for each 80 and the run copies' room.
  constexpr auto kLine = static_cast<std::size_t>(kScreenColumns);
  RedirectedStream& stream = console.stream;
  // Sized by count, which is never less than kept. For 4096 bytes it allows 52 line ends, enough
  // for 51 full rows and a remainder. The code below writes straight into the buffer and does not
  // check again.
  if (stream.buffer.size() - stream.fill < count + 2 * (count / kLine + 1) + kRunCopyRoom) {
    flushStream(console);
  }
  auto* const start = reinterpret_cast<std::uint8_t*>(stream.buffer.data());
  std::uint8_t* out = start + stream.fill;
  const std::uint8_t* from = squeezed.data();
  std::size_t left = kept;
  std::size_t line = stream.lineBytes;
  // Tops up the current line without a line end; a line at or past 80 bytes is skipped. With 75 on
  // the line and 100 kept, 5 go here, 80 follow a line end, 15 follow another, and lineBytes ends
  // at 15.
  if (line < kLine) {
    const std::size_t take = left < kLine - line ? left : kLine - line;
    copyRun(out, from, take);
    out += take;
    from += take;
    left -= take;
    line += take;
  }
  for (; left >= kLine; from += kLine, left -= kLine) {
    std::memcpy(out, kLineEnd, 2);
    std::memcpy(out + 2, from, kLine);
    out += 2 + kLine;
    line = kLine;
  }
  if (left > 0) {
    std::memcpy(out, kLineEnd, 2);
    copyRun(out + 2, from, left);
    out += 2 + left;
    line = left;
  }
  stream.fill = static_cast<std::size_t>(out - start);
  stream.lineBytes = line;
}

void printLine(Console& console, std::string_view text) {
  printText(console, text);
  endLine(console);
}

// Number right-aligned in 4, two blanks, name cut or padded to 14: 20 bytes, so four cells fill a
// row. 12345 becomes "%12345" and its cell 22 wide.
void printListCell(Console& console, int number, std::string_view name) {
  std::string digits = std::to_string(number);
  // Wider than its field: marked, and the cell grows.
  if (digits.size() > kListNumberWidth) digits.insert(0, 1, '%');
  std::string cell;
  if (digits.size() < kListNumberWidth) cell.assign(kListNumberWidth - digits.size(), ' ');
  cell += digits;
  cell += "  ";
  const std::string_view shownName = name.substr(0, kListNameWidth);
  cell += shownName;
  cell.append(kListNameWidth - shownName.size(), ' ');
  // putText rather than printText: a cell that does not fit is split across rows, not moved to the
  // next one.
  putText(console, bytesOf(cell), cell.size());
}

void endLine(Console& console) {
  if (console.display.mode == DisplayMode::redirected) {
    streamLineEnd(console);
    return;
  }
  // After a row filled to its last column this is the put-off line end itself, so no blank row
  // appears.
  advanceRow(console);
}

void presentConsole(Console& console) {
  switch (console.display.mode) {
    case DisplayMode::terminal:
      presentScreen(console.display, console.cells, console.state);
      return;
    case DisplayMode::redirected:
      flushStream(console);
      return;
    case DisplayMode::detached:
      return;
  }
}

void showTypingCursor(Console& console, bool shown) {
  console.display.typingCursor = shown && console.display.mode == DisplayMode::terminal;
  presentConsole(console);
}

void soundBell(Console& console) {
  if (console.display.mode != DisplayMode::terminal) return;
  // Shows the pending text first, so that the bell is not heard ahead of it.
  presentConsole(console);
  ringBell(console.display);
}

void releaseConsole(Console& console) {
  switch (console.display.mode) {
    case DisplayMode::terminal:
      releaseDisplay(console.display, console.cells, console.state);
      break;
    case DisplayMode::redirected:
      flushStream(console);
      break;
    case DisplayMode::detached:
      break;
  }
  // Comes after the output is handed over, so nothing of ours is still waiting when the terminal
  // settings change back.
  restoreTerminalMode();
  lendOutsideEventsToInterpreter();
}

void reclaimConsole(Console& console) {
  // Key mode has to be on before the cursor is asked for: the terminal's answer arrives as
  // keyboard input.
  reenterKeyMode();
  answerOutsideEvents();
  Display& display = console.display;
  if (display.mode == DisplayMode::redirected) return;
  if (display.mode == DisplayMode::terminal && !display.broken) {
    askCursorPosition(display);
    int row = 0;
    int column = 0;
    if (readCursorReport(console.keyboard, row, column)) {
      noteCursorPosition(display.view, row, column);
      // A larger terminal may report a place outside the model; row 40, column 100 becomes row 25,
      // column 80. Without a report the old position stands.
      console.state.cursorRow = row < 1 ? 1 : (row > kScreenRows ? kScreenRows : row);
      console.state.cursorColumn =
          column < 1 ? 1 : (column > kScreenColumns ? kScreenColumns : column);
    }
  }
  // What the command interpreter wrote is not in the model; the terminal
  // keeps showing it until the cells under it change. Left on the bottom
  // row, its output makes room as a line end on row 25 would.
  if (console.state.cursorRow == kScreenRows) advanceRow(console);
  display.typingCursor = false;
  presentConsole(console);
}

// Also empties the stream's counts, so nothing buffered earlier is written later.
void openDetachedConsole(Console& console) {
  openDetachedDisplay(console.display);
  console.cells.fill(kBlank);
  console.state = ScreenState{1, 1};
  console.stream.fill = 0;
  console.stream.lineBytes = 0;
}

}  // namespace linemend
