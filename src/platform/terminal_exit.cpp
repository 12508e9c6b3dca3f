// The terminal given back at exit(), the same on every host.
#include <cstdlib>

#include "platform/terminal_mode.h"

namespace linemend {

namespace {

bool exitHookRegistered = false;

void restoreAtExit() {
  restoreTerminalMode();
}

}  // namespace

void restoreTerminalAtExit() {
  if (exitHookRegistered) return;
  exitHookRegistered = true;
  std::atexit(restoreAtExit);
}

}  // namespace linemend
