// Reading a key at the console: the display is brought up to date first, a
// resize redraws the whole screen and the wait goes on. While the terminal is
// too small to show the screen, no key is taken.
#pragma once

#include "console/console.h"
#include "platform/key_reader.h"

namespace linemend {

// Never returns KeyKind::resized.
Key readConsoleKey(Console& console);

}  // namespace linemend
