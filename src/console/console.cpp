#include "console/console.h"

namespace linemend {

void openConsole(Console& console, int inFd, int outFd) {
  openDisplay(console.display, outFd);
  openKeyboard(console.keyboard, inFd);
  console.cells.fill(32);
  console.state = ScreenState{1, 1};
  console.stream.fill = 0;
  console.stream.lineBytes = 0;
}

}  // namespace linemend
