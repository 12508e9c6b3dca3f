// What each host writes for the keyboard (posix/key_reader.cpp,
// windows/key_reader_windows.cpp): keys from the terminal in key mode, or
// bytes from a redirected standard input.
#pragma once

#include <cstdint>
#include <deque>

namespace linemend {

struct Keyboard {
  int fd = 0;
  bool isTerminal = false;
  std::uint8_t eraseByte = 127;        // the terminal's erase key: also Backspace
  std::deque<std::uint8_t> ahead;      // bytes read from fd but not yet used
  bool lastWasCarriageReturn = false;  // redirected: LF after CR is skipped
  bool ended = false;                  // end of input (or the terminal went away) seen
};

inline constexpr int kEscapeWaitMilliseconds = 50;

enum class KeyKind {
  byte,        // `byte` holds a value 0..255
  noByte,      // arrows, function keys, Alt combinations: the bell
  endOfInput,  // redirected input ended (or the terminal went away)
  resized,     // the wait was cut short by a resize: redraw, then read again
};

struct Key {
  KeyKind kind = KeyKind::byte;
  std::uint8_t byte = 0;
};

// Reads the erase character now: raw mode, entered later, leaves it alone.
void openKeyboard(Keyboard& keyboard, int fd);

// Waits for the next key. Backspace (8 or the erase byte) arrives as 8; on a
// redirected input a line feed arrives as 13 and a line feed right after a
// carriage return is skipped. A lone ESC is byte 27 once nothing has followed
// it for kEscapeWaitMilliseconds.
Key readKey(Keyboard& keyboard);

// Throws away every key typed so far (the failure stop's wait).
void discardTypeAhead(Keyboard& keyboard);

// Waits a short while for the terminal's answer to a cursor-position
// question, ESC [ row ; column R, and gives its numbers (1-based). Keys typed
// meanwhile stay keys. False when no terminal answered.
bool readCursorReport(Keyboard& keyboard, int& row, int& column);

}  // namespace linemend
