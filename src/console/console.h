// The console record: the output position, the 80 x 25 model that is the
// truth of what is on the screen, the platform's display and keyboard, and
// the byte stream a redirected standard output gets instead of a screen.
#pragma once

#include <array>
#include <cstddef>

#include "platform/display.h"
#include "platform/key_reader.h"
#include "records/records.h"

namespace linemend {

struct RedirectedStream {
  std::array<char, 64 * 1024> buffer{};
  std::size_t fill = 0;
  std::size_t lineBytes = 0;  // bytes sent since the last line end, for the fit rule
};

struct Console {
  ScreenState state;
  ScreenCells cells{};  // row-major, row 1 first; blank is 32
  Display display;      // its mode, chosen at the opening, decides every output
  Keyboard keyboard;
  RedirectedStream stream;
};

// Opens display on outFd and keyboard on inFd (the program uses 1 and 0),
// fills the model with blanks.
void openConsole(Console& console, int inFd, int outFd);

// Reads a key at the console: the display is brought up to date first, a
// resize redraws the whole screen and the wait goes on. While the terminal
// is too small to show the screen, no key is taken. Never returns
// KeyKind::resized.
Key readConsoleKey(Console& console);

inline bool outputRedirected(const Console& console) {
  return console.display.mode == DisplayMode::redirected;
}
inline bool inputRedirected(const Console& console) {
  return !console.keyboard.isTerminal;
}

}  // namespace linemend
