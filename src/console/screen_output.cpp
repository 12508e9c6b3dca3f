#include "console/screen_output.h"

#include <cstring>
#include <string>

#include "platform/terminal_mode.h"
#include "records/fault.h"

namespace linemend {

namespace {

constexpr std::uint8_t kBlank = 32;
constexpr std::size_t kListNumberWidth = 4;
constexpr std::size_t kListNameWidth = 14;

void noteChange(Console& console) {
  if (console.display.isTerminal) {
    noteScreenChange(console.display, console.cells, console.state);
  }
}

// Bytes left on the row for the fit rule; negative once a redirected line
// has run past 80 bytes.
long freeOnRow(const Console& console) {
  if (console.display.isTerminal) return kPendingWrapColumn - console.state.cursorColumn;
  return static_cast<long>(kScreenColumns) - static_cast<long>(console.redirectedLineBytes);
}

bool rowHasOutput(const Console& console) {
  if (console.display.isTerminal) return console.state.cursorColumn != 1;
  return console.redirectedLineBytes > 0;
}

}  // namespace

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
  noteChange(console);
}

void clearScreen(Console& console) {
  console.cells.fill(kBlank);
  console.state = ScreenState{1, 1};
  noteChange(console);
}

void locateCursor(Console& console, int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    raiseFault(error::badUse,
               FaultAddress{subsystem::console, consoleOperation::locateOutsideScreen});
  }
  console.state.cursorRow = row;
  console.state.cursorColumn = column;
}

void printText(Console& console, std::string_view text) {
  if (text.empty()) return;
  if (static_cast<long>(text.size()) > freeOnRow(console) && rowHasOutput(console)) {
    endLine(console);
  }
  for (char c : text) putCharacter(console, static_cast<std::uint8_t>(c));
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
  for (char c : cell) putCharacter(console, static_cast<std::uint8_t>(c));
}

void endLine(Console& console) {
  if (!console.display.isTerminal) {
    endRedirectedLine(console.display, console.display.streamFill, console.redirectedLineBytes);
    return;
  }
  advanceRow(console);
}

void presentConsole(Console& console) {
  presentScreen(console.display, console.cells, console.state);
}

void showTypingCursor(Console& console, bool shown) {
  console.display.typingCursor = shown && console.display.isTerminal;
  presentConsole(console);
}

void soundBell(Console& console) {
  presentConsole(console);
  ringBell(console.display);
}

void releaseConsole(Console& console) {
  releaseDisplay(console.display, console.cells, console.state);
  restoreTerminalMode();
  releaseSignalHandlers();
}

void reclaimConsole(Console& console) {
  reenterRawMode();
  installSignalHandlers();
  if (!console.display.isTerminal) return;
  console.state =
      reclaimDisplay(console.display, console.keyboard.fd, console.state, console.keyboard.ahead);
  // Left on the bottom row, the interpreter's output makes room as a line end
  // on row 25 would.
  if (console.state.cursorRow == kScreenRows) advanceRow(console);
  console.display.typingCursor = false;
  presentConsole(console);
}

void openDetachedConsole(Console& console) {
  openDetachedDisplay(console.display);
  console.cells.fill(kBlank);
  console.state = ScreenState{1, 1};
  console.redirectedLineBytes = 0;
}

}  // namespace linemend
