// Keys as the console takes them, the same on every host. What each host
// writes is in key_reader_hooks.h.
#pragma once

#include <cstdint>

#include "platform/key_reader_hooks.h"

namespace linemend {

// A byte of a redirected input as a key: a line feed ends a line as a
// carriage return does, and one right after a carriage return belongs to that
// line end, so it gives no key (false).
inline bool redirectedByteKey(Keyboard& keyboard, std::uint8_t byte, Key& key) {
  constexpr std::uint8_t carriageReturn = 13;
  constexpr std::uint8_t lineFeed = 10;
  const bool afterCarriageReturn = keyboard.lastWasCarriageReturn;
  keyboard.lastWasCarriageReturn = byte == carriageReturn;
  if (byte == lineFeed) {
    if (afterCarriageReturn) return false;
    byte = carriageReturn;
  }
  key = {KeyKind::byte, byte};
  return true;
}

}  // namespace linemend
