// The filter and its echo one byte at a time: the slow, plain way the pass's
// runs and block echo are checked against. Header-only, so the fuzz targets
// can use it without the test library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cleanup/character_filter.h"
#include "console/console.h"
#include "console/screen_output.h"

namespace linemend::testing {

// One byte echoed as printText echoes a text of one byte: on a redirected
// output a line end first once 80 bytes are on the line.
inline void printByte(Console& console, std::uint8_t byte) {
  if (console.display.mode == DisplayMode::redirected) {
    RedirectedStream& stream = console.stream;
    if (stream.lineBytes >= static_cast<std::size_t>(kScreenColumns)) {
      static constexpr std::uint8_t kLineEnd[2] = {13, 10};
      streamBytes(console, kLineEnd, 2);
      stream.lineBytes = 0;
    }
    if (stream.fill == stream.buffer.size()) flushStream(console);
    stream.buffer[stream.fill++] = static_cast<char>(byte);
    ++stream.lineBytes;
    return;
  }
  ScreenState& state = console.state;
  if (state.cursorColumn >= kPendingWrapColumn) advanceRow(console);
  console.cells[static_cast<std::size_t>((state.cursorRow - 1) * kScreenColumns +
                                         (state.cursorColumn - 1))] = byte;
  ++state.cursorColumn;
  noteScreenChanges(console.display, console.cells, state, 1);
}

// Echoes each kept byte but a line feed as it goes to the sink.
template <typename Sink>
struct EchoingSink {
  Console& console;
  Sink& sink;
  void writeByte(std::uint8_t byte) {
    if (byte != 10) printByte(console, byte);
    sink.writeByte(byte);
  }
};

template <typename Sink>
inline void filterCharacter(FilterState& state, std::uint8_t byte, Console& console, Sink& sink) {
  EchoingSink<Sink> echoing{console, sink};
  filterStep(state, byte, echoing);
}

}  // namespace linemend::testing
