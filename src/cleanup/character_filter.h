// The per-byte character filter. The sink is whatever the caller writes the
// kept bytes to: a file channel in the pass, a byte buffer in tests. It needs
// one operation, writeByte(std::uint8_t).
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/screen_output.h"
#include "shared/records.h"

namespace linemend {

void resetFilter(FilterState& state);

template <typename Sink>
void filterCharacter(FilterState& state, std::uint8_t byte, Console& console, Sink& sink);

// previousChar holds one byte from the first written byte on; setting it in
// place keeps the per-byte path free of string calls.
inline void rememberWritten(FilterState& state, char byte) {
  if (state.previousChar.size() == 1) {
    state.previousChar[0] = byte;
  } else {
    state.previousChar.assign(1, byte);
  }
}

template <typename Sink>
inline void filterCharacter(FilterState& state, std::uint8_t byte, Console& console, Sink& sink) {
  constexpr std::uint8_t lineFeed = 10;
  constexpr std::uint8_t carriageReturn = 13;
  constexpr std::uint8_t blank = 32;
  const bool lineEnd = byte == lineFeed || byte == carriageReturn;
  if (!lineEnd && (byte < 32 || byte > 126)) return;
  if (byte == blank && state.previousChar.size() == 1 && state.previousChar[0] == ' ') return;
  if (state.lineFeedSeen && state.carriageReturnSeen) {
    // Both ends written: what follows until other text would be an empty line.
    if (lineEnd) return;
    state.lineFeedSeen = false;
    state.carriageReturnSeen = false;
  }
  if (state.capitalizeNext && byte >= 'a' && byte <= 'z') {
    byte = static_cast<std::uint8_t>(byte - 'a' + 'A');
  }
  if (byte != lineFeed) printByte(console, byte);
  sink.writeByte(byte);
  if (byte == lineFeed) {
    state.lineFeedSeen = true;
    return;
  }
  if (byte == carriageReturn) {
    state.carriageReturnSeen = true;
    return;
  }
  if (byte == '.' || byte == '?' || byte == '!') {
    state.capitalizeNext = true;
    printByte(console, blank);
    sink.writeByte(blank);
    rememberWritten(state, ' ');
    return;
  }
  state.capitalizeNext = false;
  rememberWritten(state, static_cast<char>(byte));
}

}  // namespace linemend
