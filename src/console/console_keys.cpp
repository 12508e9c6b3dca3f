#include "console/console_keys.h"

#include "console/screen_output.h"
#include "platform/display.h"

namespace linemend {

Key readConsoleKey(Console& console) {
  for (;;) {
    presentConsole(console);
    const Key key = readKey(console.keyboard);
    if (key.kind != KeyKind::resized) return key;
    invalidateDisplay(console.display);
  }
}

}  // namespace linemend
