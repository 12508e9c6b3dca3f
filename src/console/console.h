// The console record: the output position, the 80 x 25 model that is the
// truth of what is on the screen, and the platform's display and keyboard.
#pragma once

#include <cstddef>

#include "platform/display.h"
#include "platform/key_reader.h"
#include "records/records.h"

namespace linemend {

struct Console {
  ScreenState state;
  ScreenCells cells{};  // row-major, row 1 first; blank is 32
  Display display;
  Keyboard keyboard;
  std::size_t redirectedLineBytes = 0;  // bytes sent since the last line end
};

// Opens display on outFd and keyboard on inFd (the program uses 1 and 0),
// fills the model with blanks.
void openConsole(Console& console, int inFd, int outFd);

inline bool outputRedirected(const Console& console) {
  return !console.display.isTerminal;
}
inline bool inputRedirected(const Console& console) {
  return !console.keyboard.isTerminal;
}

}  // namespace linemend
