#include "platform/key_reader_hooks.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>

#include "platform/key_reader.h"
#include "platform/posix/redraw_notice.h"
#include "platform/terminal_hooks.h"

namespace linemend {

namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kBackspace = 8;
constexpr std::size_t kReadChunk = 256;

using Clock = std::chrono::steady_clock;

enum class Wait { ready, timedOut, resized, failed };

// Waits until fd can be read; a negative timeout waits for as long as it takes.
// A SIGWINCH cuts the wait short so the screen can be redrawn; any other signal
// only restarts it.
Wait waitForInput(int fd, int timeoutMilliseconds) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  const int notices = redrawNoticeFd();
  for (;;) {
    int left = -1;
    if (timeoutMilliseconds >= 0) {
      const auto remaining =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      left = remaining > 0 ? static_cast<int>(remaining) : 0;
    }
    // A redraw signal that comes after this look writes to the notice pipe,
    // so it still ends the wait (poll passes over a negative fd).
    if (takeResizeNotice()) return Wait::resized;
    pollfd watched[2] = {{fd, POLLIN, 0}, {notices, POLLIN, 0}};
    const int result = ::poll(watched, 2, left);
    const int failure = errno;
    if (result > 0) {
      if (watched[1].revents != 0) {
        if (takeResizeNotice()) return Wait::resized;
        // A byte left from a notice already taken.
        if (watched[0].revents == 0) continue;
      }
      return Wait::ready;  // hang-ups too: the read tells
    }
    if (result == 0) return Wait::timedOut;
    if (failure != EINTR && failure != EAGAIN) return Wait::failed;
  }
}

// Reads what the terminal has into the type-ahead. False when the wait was
// cut short by a resize.
bool readMore(Keyboard& keyboard, int timeoutMilliseconds, bool& gotSome) {
  gotSome = false;
  for (;;) {
    const Wait wait = waitForInput(keyboard.fd, timeoutMilliseconds);
    if (wait == Wait::resized) return false;
    if (wait == Wait::timedOut) return true;
    if (wait == Wait::failed) {
      keyboard.ended = true;
      return true;
    }
    std::uint8_t chunk[kReadChunk];
    const ssize_t count = read(keyboard.fd, chunk, sizeof chunk);
    if (count > 0) {
      keyboard.ahead.insert(keyboard.ahead.end(), chunk, chunk + count);
      gotSome = true;
      return true;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (takeResizeNotice()) return false;
      continue;
    }
    // 0 or EIO: the terminal went away.
    keyboard.ended = true;
    return true;
  }
}

enum class Fill { present, missing, resized };

// Makes sure the type-ahead holds more than `place` bytes, waiting a short
// while for each byte still to come, as the rest of an escape sequence comes
// at once behind its ESC.
Fill fillTo(Keyboard& keyboard, std::size_t place) {
  while (keyboard.ahead.size() <= place) {
    if (keyboard.ended) return Fill::missing;
    bool gotSome = false;
    if (!readMore(keyboard, kEscapeWaitMilliseconds, gotSome)) return Fill::resized;
    if (!gotSome && !keyboard.ended) return Fill::missing;
  }
  return Fill::present;
}

bool isFinalByte(std::uint8_t c) {
  return c >= 0x40 && c <= 0x7E;
}
bool isParameterOrIntermediate(std::uint8_t c) {
  return c >= 0x20 && c <= 0x3F;
}

// Length of the key that begins with the ESC at `start` (1: a lone ESC), or 0
// when a resize cut the wait short.
std::size_t escapeLength(Keyboard& keyboard, std::size_t start) {
  Fill fill = fillTo(keyboard, start + 1);
  if (fill == Fill::resized) return 0;
  if (fill == Fill::missing) return 1;
  const std::uint8_t introducer = keyboard.ahead[start + 1];
  if (introducer == '[' || introducer == 'O') {
    std::size_t place = start + 2;
    fill = fillTo(keyboard, place);
    if (fill == Fill::resized) return 0;
    if (fill == Fill::missing) return place - start;
    if (introducer == '[' && keyboard.ahead[place] == '[') {
      // The Linux console's function keys: ESC [ [ and one letter.
      fill = fillTo(keyboard, place + 1);
      if (fill == Fill::resized) return 0;
      return (fill == Fill::present ? place + 2 : place + 1) - start;
    }
    // SS3 may carry parameters as CSI does (ESC O 2 P: Shift-F1 on some
    // terminals).
    for (;;) {
      const std::uint8_t c = keyboard.ahead[place];
      if (isFinalByte(c)) return place + 1 - start;
      if (!isParameterOrIntermediate(c)) return place - start;  // cut short: keep the byte
      ++place;
      fill = fillTo(keyboard, place);
      if (fill == Fill::resized) return 0;
      if (fill == Fill::missing) return place - start;
    }
  }
  if (introducer == kEscape) {
    // Alt with a key that itself begins with ESC.
    const std::size_t inner = escapeLength(keyboard, start + 1);
    return inner == 0 ? 0 : inner + 1;
  }
  return 2;  // Alt with one key
}

Key terminalKey(Keyboard& keyboard) {
  for (;;) {
    if (keyboard.ahead.empty()) {
      if (keyboard.ended) return {KeyKind::endOfInput, 0};
      bool gotSome = false;
      if (!readMore(keyboard, -1, gotSome)) return {KeyKind::resized, 0};
      continue;
    }
    const std::uint8_t first = keyboard.ahead.front();
    if (first != kEscape) {
      keyboard.ahead.pop_front();
      return {KeyKind::byte, first == keyboard.eraseByte ? kBackspace : first};
    }
    const std::size_t length = escapeLength(keyboard, 0);
    if (length == 0) return {KeyKind::resized, 0};  // the bytes stay for the next read
    keyboard.ahead.erase(keyboard.ahead.begin(),
                         keyboard.ahead.begin() + static_cast<std::ptrdiff_t>(length));
    if (length == 1) return {KeyKind::byte, kEscape};
    return {KeyKind::noByte, 0};
  }
}

// A redirected input is read one byte at a time, so nothing beyond the line
// is taken from it.
Key redirectedKey(Keyboard& keyboard) {
  for (;;) {
    if (keyboard.ended) return {KeyKind::endOfInput, 0};
    const Wait wait = waitForInput(keyboard.fd, -1);
    if (wait == Wait::resized) return {KeyKind::resized, 0};
    std::uint8_t byte = 0;
    const ssize_t count = wait == Wait::failed ? -1 : read(keyboard.fd, &byte, 1);
    if (count == 1) {
      Key key;
      if (redirectedByteKey(keyboard, byte, key)) return key;
      continue;
    }
    if (count < 0 && wait != Wait::failed && (errno == EINTR || errno == EAGAIN)) {
      if (takeResizeNotice()) return {KeyKind::resized, 0};
      continue;
    }
    keyboard.ended = true;
  }
}

// Finds ESC [ row ; column R in got and takes it out.
bool takeCursorReport(std::string& got, int& row, int& column) {
  for (std::size_t start = got.find("\x1b["); start != std::string::npos;
       start = got.find("\x1b[", start + 1)) {
    std::size_t at = start + 2;
    int numbers[2] = {0, 0};
    bool complete = true;
    for (int which = 0; which < 2 && complete; ++which) {
      std::size_t digits = 0;
      while (at < got.size() && got[at] >= '0' && got[at] <= '9' && digits < 5) {
        numbers[which] = numbers[which] * 10 + (got[at++] - '0');
        ++digits;
      }
      const char ending = which == 0 ? ';' : 'R';
      complete = digits > 0 && at < got.size() && got[at] == ending;
      ++at;
    }
    if (!complete) continue;
    got.erase(start, at - start);
    row = numbers[0];
    column = numbers[1];
    return true;
  }
  return false;
}

}  // namespace

bool readCursorReport(Keyboard& keyboard, int& row, int& column) {
  if (!keyboard.isTerminal) return false;
  std::string got;
  bool answered = false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(200);
  while (!answered) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd watched{keyboard.fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (watched.revents & POLLIN) == 0) break;
    char buffer[kReadChunk];
    const ssize_t n = ::read(keyboard.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
    answered = takeCursorReport(got, row, column);
  }
  for (const char c : got) keyboard.ahead.push_back(static_cast<std::uint8_t>(c));
  return answered;
}

void openKeyboard(Keyboard& keyboard, int fd) {
  keyboard = Keyboard{};
  keyboard.fd = fd;
  keyboard.isTerminal = isatty(fd) == 1;
  if (keyboard.isTerminal) {
    termios modes{};
    // A disabled erase character leaves 127, what Backspace sends on nearly
    // every terminal.
    if (tcgetattr(fd, &modes) == 0 && modes.c_cc[VERASE] != _POSIX_VDISABLE) {
      keyboard.eraseByte = static_cast<std::uint8_t>(modes.c_cc[VERASE]);
    }
  }
}

Key readKey(Keyboard& keyboard) {
  return keyboard.isTerminal ? terminalKey(keyboard) : redirectedKey(keyboard);
}

void discardTypeAhead(Keyboard& keyboard) {
  keyboard.ahead.clear();
  if (keyboard.isTerminal) tcflush(keyboard.fd, TCIFLUSH);
}

}  // namespace linemend
