// The screen operations: every character LINEMEND shows goes through here.
// Each looks at the display's mode once, on entry: a redirected output gets
// the byte stream, a terminal or a detached display the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/short_copy.h"

namespace linemend {

void clearScreen(Console& console);
void locateCursor(Console& console, int row, int column);  // outside: fault 5
void printText(Console& console, std::string_view text);
void printLine(Console& console, std::string_view text);
void printListCell(Console& console, int number, std::string_view name);
void endLine(Console& console);

// Column 1 of the next row, scrolling rows 1-24 at the bottom of that area.
// The model only.
void advanceRow(Console& console);

// The redirected stream's buffer written out.
void flushStream(Console& console);

inline void streamBytes(Console& console, const std::uint8_t* bytes, std::size_t count) {
  RedirectedStream& stream = console.stream;
  if (count > stream.buffer.size() - stream.fill) flushStream(console);
  if (count > stream.buffer.size()) {
    writeOutput(console.display, reinterpret_cast<const char*>(bytes), count);
    return;
  }
  copyShort(reinterpret_cast<std::uint8_t*>(stream.buffer.data()) + stream.fill, bytes, count);
  stream.fill += count;
}

// Bytes into the model from the output position on, row after row.
inline void screenBytes(Console& console, const std::uint8_t* bytes, std::size_t count) {
  ScreenState& state = console.state;
  const auto changes = static_cast<unsigned>(count);
  while (count > 0) {
    if (state.cursorColumn >= kPendingWrapColumn) advanceRow(console);
    const auto room = static_cast<std::size_t>(kPendingWrapColumn - state.cursorColumn);
    const std::size_t take = count < room ? count : room;
    std::memcpy(
        console.cells.data() + (state.cursorRow - 1) * kScreenColumns + (state.cursorColumn - 1),
        bytes, take);
    state.cursorColumn += static_cast<int>(take);
    bytes += take;
    count -= take;
  }
  noteScreenChanges(console.display, console.cells, state, changes);
}

// Bytes at the output position as they are, with no fit rule: on a
// redirected output only the count for the fit rule moves.
inline void putText(Console& console, const std::uint8_t* bytes, std::size_t count) {
  if (console.display.mode == DisplayMode::redirected) {
    streamBytes(console, bytes, count);
    console.stream.lineBytes += count;
    return;
  }
  screenBytes(console, bytes, count);
}

// On redirected output a text that does not fit what is left of the
// 80-byte line gets a line end first, unless the line is still empty.
inline bool lineEndBefore(std::size_t lineBytes, std::size_t textBytes) {
  return lineBytes > 0 && lineBytes + textBytes > static_cast<std::size_t>(kScreenColumns);
}

// What the pass kept, less its line feeds, each byte as printText takes a
// text of one byte: the echo of the cleaning pass, a block at a time, from
// a buffer with the room of a run copy (RoomyBytes).
void echoKeptText(Console& console, const std::uint8_t* bytes, std::size_t count);

// The echo's bytes less their line feeds into out; the count kept. Both may
// read and write within the run-copy room past the count. The way the echo
// takes, and the one for processors without a byte compress.
std::size_t squeezeLineFeeds(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out);
std::size_t squeezeLineFeedsBySixteens(const std::uint8_t* bytes, std::size_t count,
                                       std::uint8_t* out);

inline void putCharacter(Console& console, std::uint8_t byte) {
  putText(console, &byte, 1);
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
