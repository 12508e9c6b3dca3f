// The terminal as the program uses it, the same on every host: the standard
// streams, and the terminal given back at exit(). What each host writes is
// in terminal_hooks.h.
#pragma once

#include "platform/terminal_hooks.h"

namespace linemend {

// The standard streams as the console opens them.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

// Makes sure restoreTerminalMode runs at exit(); registered once however
// often it is called.
void restoreTerminalAtExit();

}  // namespace linemend
