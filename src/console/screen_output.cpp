#include "console/screen_output.h"

#include <cstring>
#include <string>

#include "platform/terminal_mode.h"
#include "records/fault.h"
#include "records/run_copy.h"

namespace linemend {

namespace {

constexpr std::uint8_t kBlank = 32;
constexpr std::size_t kListNumberWidth = 4;
constexpr std::size_t kListNameWidth = 14;
constexpr std::uint8_t kLineEnd[2] = {13, 10};

const std::uint8_t* bytesOf(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

void streamLineEnd(Console& console) {
  streamBytes(console, kLineEnd, 2);
  console.stream.lineBytes = 0;
}

}  // namespace

void flushStream(Console& console) {
  RedirectedStream& stream = console.stream;
  if (stream.fill == 0) return;
  writeOutput(console.display, stream.buffer.data(), stream.fill);
  stream.fill = 0;
}

void advanceRow(Console& console) {
  ScreenState& state = console.state;
  state.cursorColumn = 1;
  if (state.cursorRow >= kScreenRows) state.cursorRow = kScrollingRows;
  if (state.cursorRow >= kScrollingRows) {
    std::uint8_t* cells = console.cells.data();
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
    if (lineEndBefore(console.stream.lineBytes, text.size())) streamLineEnd(console);
    streamBytes(console, bytesOf(text), text.size());
    console.stream.lineBytes += text.size();
    return;
  }
  const int column = console.state.cursorColumn;
  if (column != 1 && text.size() > static_cast<std::size_t>(kPendingWrapColumn - column)) {
    advanceRow(console);
  }
  screenBytes(console, bytesOf(text), text.size());
}

void echoKeptText(Console& console, const std::uint8_t* bytes, std::size_t count) {
  // In pieces that always fit the stream's buffer.
  constexpr std::size_t kPiece = 4096;
  for (; count > kPiece; bytes += kPiece, count -= kPiece) echoKeptText(console, bytes, kPiece);
  const std::uint8_t* const end = bytes + count;
  if (console.display.mode != DisplayMode::redirected) {
    while (bytes < end) {
      const auto* lineFeed = static_cast<const std::uint8_t*>(
          std::memchr(bytes, kLineEnd[1], static_cast<std::size_t>(end - bytes)));
      const std::uint8_t* const stop = lineFeed ? lineFeed : end;
      if (stop > bytes) screenBytes(console, bytes, static_cast<std::size_t>(stop - bytes));
      bytes = lineFeed ? lineFeed + 1 : end;
    }
    return;
  }
  // Room for every byte, a line end for each 80 and the run copies' room.
  constexpr auto kLine = static_cast<std::size_t>(kScreenColumns);
  RedirectedStream& stream = console.stream;
  if (stream.buffer.size() - stream.fill < count + 2 * (count / kLine + 1) + kRunCopyRoom) {
    flushStream(console);
  }
  auto* const start = reinterpret_cast<std::uint8_t*>(stream.buffer.data());
  std::uint8_t* out = start + stream.fill;
  std::size_t line = stream.lineBytes;
  while (bytes < end) {
    const auto* lineFeed = static_cast<const std::uint8_t*>(
        std::memchr(bytes, kLineEnd[1], static_cast<std::size_t>(end - bytes)));
    const std::uint8_t* const stop = lineFeed ? lineFeed : end;
    while (bytes < stop) {
      if (lineEndBefore(line, 1)) {
        std::memcpy(out, kLineEnd, 2);
        out += 2;
        line = 0;
      }
      const auto left = static_cast<std::size_t>(stop - bytes);
      const std::size_t take = left < kLine - line ? left : kLine - line;
      copyRun(out, bytes, take);
      out += take;
      bytes += take;
      line += take;
    }
    bytes = lineFeed ? lineFeed + 1 : end;
  }
  stream.fill = static_cast<std::size_t>(out - start);
  stream.lineBytes = line;
}

void printLine(Console& console, std::string_view text) {
  printText(console, text);
  endLine(console);
}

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
  putText(console, bytesOf(cell), cell.size());
}

void endLine(Console& console) {
  if (console.display.mode == DisplayMode::redirected) {
    streamLineEnd(console);
    return;
  }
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
  restoreTerminalMode();
  lendOutsideEventsToInterpreter();
}

void reclaimConsole(Console& console) {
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

void openDetachedConsole(Console& console) {
  openDetachedDisplay(console.display);
  console.cells.fill(kBlank);
  console.state = ScreenState{1, 1};
  console.stream.fill = 0;
  console.stream.lineBytes = 0;
}

}  // namespace linemend
