/*
 * Sets up the console record and reads keys from it, bringing the screen up to date before each
 * wait for a key.
 */
#include "console/console.h"

#include "console/screen_output.h"
#include "platform/display.h"
#include "platform/terminal_mode.h"

namespace linemend {

void openConsole(Console& console, int inFd, int outFd) {
  openDisplay(console.display, outFd);
  openKeyboard(console.keyboard, inFd);
  console.cells.fill(32);
  console.state = ScreenState{1, 1};
  console.stream.fill = 0;
  console.stream.lineBytes = 0;
}

Key readConsoleKey(Console& console) {
  for (;;) {
    presentConsole(console);
    // The keys wait, in order, until the screen can be seen again.
    if (console.display.view.tooSmall) {
      waitForRedrawNotice();
      continue;
    }
    const Key key = readKey(console.keyboard);
    if (key.kind != KeyKind::resized) return key;
    // Marks the display stale, so the next turn of the loop redraws it before another key is read.
    invalidateDisplay(console.display);
  }
}

}  // namespace linemend
