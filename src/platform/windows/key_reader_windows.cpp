// Keys from the console's input events, or bytes from a redirected standard
// input. A key with a character gives its code page 437 byte; one without
// (arrows, function keys, Alt combinations) rings the bell; a character the
// code page does not hold is no key at all.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/display.h"
#include "platform/key_reader.h"
#include "platform/key_reader_hooks.h"
#include "platform/terminal_hooks.h"
#include "platform/windows/windows_host.h"

namespace linemend {

namespace {

bool modifierOnly(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

// 0 to 255, or -1 when the code page has no such character. Control
// characters are the keys themselves (Ctrl-C, Enter, Esc), not the glyphs
// shown for those bytes.
int codePage437Byte(wchar_t character) {
  if (character < 0x80) return static_cast<int>(character);
  for (int byte = 0x80; byte < 256; ++byte) {
    if (codePage437Glyph(static_cast<std::uint8_t>(byte)) == static_cast<char32_t>(character)) {
      return byte;
    }
  }
  return -1;
}

enum class Event { key, none, resized };

// Turns one input record into bytes in the type-ahead, or a key with none.
Event takeRecord(Keyboard& keyboard, const INPUT_RECORD& record, Key& noByteKey) {
  if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) return Event::resized;
  if (record.EventType != KEY_EVENT) return Event::none;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (!key.bKeyDown) return Event::none;
  const wchar_t character = key.uChar.UnicodeChar;
  const DWORD alt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
  const DWORD control = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
  // AltGr arrives as Ctrl with Alt and gives the character it types.
  const bool altCombination =
      (key.dwControlKeyState & alt) != 0 && (key.dwControlKeyState & control) == 0;
  if (character == 0 || altCombination) {
    if (modifierOnly(key.wVirtualKeyCode)) return Event::none;
    noByteKey = Key{KeyKind::noByte, 0};
    return Event::key;
  }
  const int byte = codePage437Byte(character);
  if (byte < 0) return Event::none;
  const WORD repeats = key.wRepeatCount == 0 ? 1 : key.wRepeatCount;
  for (WORD i = 0; i < repeats; ++i) keyboard.ahead.push_back(static_cast<std::uint8_t>(byte));
  return Event::none;
}

Key consoleKey(Keyboard& keyboard) {
  const HANDLE input = handleOf(keyboard.fd);
  for (;;) {
    if (!keyboard.ahead.empty()) {
      const std::uint8_t byte = keyboard.ahead.front();
      keyboard.ahead.pop_front();
      return {KeyKind::byte, byte == keyboard.eraseByte ? std::uint8_t{8} : byte};
    }
    if (keyboard.ended) return {KeyKind::endOfInput, 0};
    if (takeResizeNotice()) return {KeyKind::resized, 0};
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &count)) {
      keyboard.ended = true;
      continue;
    }
    if (count == 0) continue;
    Key noByte;
    switch (takeRecord(keyboard, record, noByte)) {
      case Event::key:
        return noByte;
      case Event::resized:
        return {KeyKind::resized, 0};
      case Event::none:
        break;
    }
  }
}

// One byte at a time, so nothing beyond the line is taken from the input.
Key redirectedKey(Keyboard& keyboard) {
  const HANDLE input = handleOf(keyboard.fd);
  for (;;) {
    if (keyboard.ended) return {KeyKind::endOfInput, 0};
    std::uint8_t byte = 0;
    DWORD count = 0;
    if (input == INVALID_HANDLE_VALUE || !::ReadFile(input, &byte, 1, &count, nullptr) ||
        count != 1) {
      keyboard.ended = true;
      continue;
    }
    Key key;
    if (redirectedByteKey(keyboard, byte, key)) return key;
    continue;
  }
}

}  // namespace

void openKeyboard(Keyboard& keyboard, int fd) {
  keyboard = Keyboard{};
  keyboard.fd = fd;
  keyboard.isTerminal = isConsoleHandle(handleOf(fd));
  // Backspace gives 8 on the console; 127 is Ctrl-Backspace, a key of its own.
  keyboard.eraseByte = 8;
  if (!keyboard.isTerminal && fd >= 0) ::_setmode(fd, _O_BINARY);
}

Key readKey(Keyboard& keyboard) {
  return keyboard.isTerminal ? consoleKey(keyboard) : redirectedKey(keyboard);
}

// The console answers from its own record of the cursor, no bytes asked for.
bool readCursorReport(Keyboard& keyboard, int& row, int& column) {
  if (!keyboard.isTerminal) return false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
  row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
  column = info.dwCursorPosition.X - info.srWindow.Left + 1;
  return true;
}

void discardTypeAhead(Keyboard& keyboard) {
  keyboard.ahead.clear();
  if (keyboard.isTerminal) ::FlushConsoleInputBuffer(handleOf(keyboard.fd));
}

}  // namespace linemend
