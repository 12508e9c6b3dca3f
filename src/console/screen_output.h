// The screen operations: every character LINEMEND shows goes through here.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace linemend {

// Operation codes of the console's failure addresses.
namespace consoleOperation {
inline constexpr std::uint16_t locateOutsideScreen = 0x0101;
}  // namespace consoleOperation

void clearScreen(Console& console);
void locateCursor(Console& console, int row, int column);  // outside: fault 5
void printText(Console& console, std::string_view text);
void printLine(Console& console, std::string_view text);
void printListCell(Console& console, int number, std::string_view name);
void endLine(Console& console);

// Column 1 of the next row, scrolling rows 1-24 at the bottom of that area.
void advanceRow(Console& console);

// The line end on a redirected output, with the stream fill and the count
// for the fit rule held by the caller (locals in a loop over many bytes).
inline void endRedirectedLine(Display& display, std::size_t& fill, std::size_t& lineBytes) {
  putStreamByte(display, fill, 13);
  putStreamByte(display, fill, 10);
  lineBytes = 0;
}

// printByte on a redirected output, with the counts held by the caller.
inline void printRedirectedByte(Display& display, std::size_t& fill, std::size_t& lineBytes,
                                std::uint8_t byte) {
  if (lineBytes >= static_cast<std::size_t>(kScreenColumns)) {
    endRedirectedLine(display, fill, lineBytes);
  }
  putStreamByte(display, fill, byte);
  ++lineBytes;
}

// One byte into the screen model at the output position. Inline, like the
// rest of the echo: the cleaning pass calls it once per byte of the file.
inline void putScreenCharacter(Console& console, std::uint8_t byte) {
  ScreenState& state = console.state;
  if (state.cursorColumn == kPendingWrapColumn) advanceRow(console);
  console.cells[static_cast<std::size_t>((state.cursorRow - 1) * kScreenColumns +
                                         (state.cursorColumn - 1))] = byte;
  ++state.cursorColumn;
  noteScreenChange(console.display, console.cells, state);
}

// A redirected standard output has no screen: the byte goes out and only
// the count for the fit rule moves.
inline void putCharacter(Console& console, std::uint8_t byte) {
  if (!console.display.isTerminal) {
    writeRedirectedByte(console.display, byte);
    ++console.redirectedLineBytes;
    return;
  }
  putScreenCharacter(console, byte);
}

// printText of a text of one byte. On the screen such a text fails to fit
// only in the pending-wrap state, where the line end it gets is the very row
// advance the byte would make anyway.
inline void printByte(Console& console, std::uint8_t byte) {
  if (!console.display.isTerminal) {
    printRedirectedByte(console.display, console.display.streamFill, console.redirectedLineBytes,
                        byte);
    return;
  }
  putScreenCharacter(console, byte);
}

// Brings the display up to date; called before every key read, every wait,
// the command interpreter and every end.
void presentConsole(Console& console);

// The underline cursor while the line editor reads; hidden otherwise.
void showTypingCursor(Console& console, bool shown);

// Byte 7 to the terminal. A redirected standard output does not get it: it
// would end up inside the text written there.
void soundBell(Console& console);

// Hands the console back to the system (terminal settings, cursor visible at
// the output position) and takes it back after the command interpreter.
void releaseConsole(Console& console);
void reclaimConsole(Console& console);

// A console on no terminal at all: the model alone, drawn nowhere, with the
// rules of a terminal screen (tests, measurements). The keyboard is left
// unopened.
void openDetachedConsole(Console& console);

}  // namespace linemend
