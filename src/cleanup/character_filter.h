// The per-byte character filter. The sink is whatever the caller writes the
// kept bytes to: a file channel in the pass, a byte buffer in tests. It needs
// one operation, writeByte(std::uint8_t). The echo goes to the console, or,
// for a run of bytes, to whatever echo the caller hands over: it needs
// printByte(std::uint8_t).
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "console/screen_output.h"
#include "records/records.h"

namespace linemend {

void resetFilter(FilterState& state);

template <typename Sink>
void filterCharacter(FilterState& state, std::uint8_t byte, Console& console, Sink& sink);

// A run of bytes, each as filterCharacter takes it; the state stays in
// locals (registers) until the end of the run. After a fault in the middle
// of a run the state is left as it was before the run.
template <typename Echo, typename Sink>
void filterBytes(FilterState& state, const std::uint8_t* bytes, std::size_t count, Echo& echo,
                 Sink& sink);

// FilterState as plain values, for a run of bytes. previous is 0 until the
// first written byte; 0 itself is never written.
struct PlainFilterState {
  std::uint8_t previous = 0;
  bool lineFeedSeen = false;
  bool carriageReturnSeen = false;
  bool capitalizeNext = false;
};

inline bool previousIsBlank(const FilterState& state) {
  return state.previousChar.size() == 1 && state.previousChar[0] == ' ';
}
inline bool previousIsBlank(const PlainFilterState& state) {
  return state.previous == ' ';
}

// previousChar holds one byte from the first written byte on; setting it in
// place keeps the per-byte path free of string calls.
inline void rememberWritten(FilterState& state, std::uint8_t byte) {
  if (state.previousChar.size() == 1) {
    state.previousChar[0] = static_cast<char>(byte);
  } else {
    state.previousChar.assign(1, static_cast<char>(byte));
  }
}
inline void rememberWritten(PlainFilterState& state, std::uint8_t byte) {
  state.previous = byte;
}

// The rules, once, for either form of the state.
template <typename State, typename Echo, typename Sink>
inline void filterStep(State& state, std::uint8_t byte, Echo& echo, Sink& sink) {
  constexpr std::uint8_t lineFeed = 10;
  constexpr std::uint8_t carriageReturn = 13;
  constexpr std::uint8_t blank = 32;
  const bool lineEnd = byte == lineFeed || byte == carriageReturn;
  if (!lineEnd && (byte < 32 || byte > 126)) return;
  if (byte == blank && previousIsBlank(state)) return;
  if (state.lineFeedSeen && state.carriageReturnSeen) {
    // Both ends written: what follows until other text would be an empty line.
    if (lineEnd) return;
    state.lineFeedSeen = false;
    state.carriageReturnSeen = false;
  }
  if (state.capitalizeNext && byte >= 'a' && byte <= 'z') {
    byte = static_cast<std::uint8_t>(byte - 'a' + 'A');
  }
  if (byte != lineFeed) echo.printByte(byte);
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
    echo.printByte(blank);
    sink.writeByte(blank);
    rememberWritten(state, blank);
    return;
  }
  state.capitalizeNext = false;
  rememberWritten(state, byte);
}

// The echo straight to the console.
struct ConsoleEcho {
  Console& console;
  void printByte(std::uint8_t byte) { linemend::printByte(console, byte); }
};

template <typename Sink>
inline void filterCharacter(FilterState& state, std::uint8_t byte, Console& console, Sink& sink) {
  ConsoleEcho echo{console};
  filterStep(state, byte, echo, sink);
}

template <typename Echo, typename Sink>
inline void filterBytes(FilterState& state, const std::uint8_t* bytes, std::size_t count,
                        Echo& echo, Sink& sink) {
  PlainFilterState plain;
  if (state.previousChar.size() == 1) {
    plain.previous = static_cast<std::uint8_t>(state.previousChar[0]);
  }
  plain.lineFeedSeen = state.lineFeedSeen;
  plain.carriageReturnSeen = state.carriageReturnSeen;
  plain.capitalizeNext = state.capitalizeNext;
  for (std::size_t i = 0; i < count; ++i) filterStep(plain, bytes[i], echo, sink);
  if (plain.previous != 0) rememberWritten(state, plain.previous);
  state.lineFeedSeen = plain.lineFeedSeen;
  state.carriageReturnSeen = plain.carriageReturnSeen;
  state.capitalizeNext = plain.capitalizeNext;
}

}  // namespace linemend
