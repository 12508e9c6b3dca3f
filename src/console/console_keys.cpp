#include "console/console_keys.h"

#include "console/screen_output.h"
#include "platform/display.h"
#include "platform/terminal_mode.h"

namespace linemend {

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
    invalidateDisplay(console.display);
  }
}

}  // namespace linemend
