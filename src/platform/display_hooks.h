// What each host writes for the display (posix/display.cpp,
// windows/display_windows.cpp): where the 80 x 25 model is shown. The mode
// is chosen once, when the display opens: a terminal brought up to date by
// sending only what changed, a redirected standard output that gets plain
// bytes, or nothing at all (the model alone, for tests and measurements).
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/screen_renderer.h"
#include "records/records.h"

namespace linemend {

enum class DisplayMode { terminal, redirected, detached };

struct Display {
  DisplayMode mode = DisplayMode::detached;
  int fd = -1;
  bool broken = false;        // the terminal went away: output is dropped
  bool typingCursor = false;  // the underline cursor is wanted (line editor)
  // Redirected mode on a terminal that cannot place its cursor (TERM dumb,
  // empty or unset): the stream is what the user sees.
  bool streamOnTerminal = false;
  TerminalView view;
  unsigned changesSinceClockCheck = 0;
  std::chrono::steady_clock::time_point lastPresent{};
};

// Sets the display up on fd. A terminal whose TERM is "dumb" or empty cannot
// place its cursor and is treated as redirected output. For a terminal it
// checks the size; a terminal smaller than 80 x 25 gets the one-line message
// on standard error and the process exits with status 255.
void openDisplay(Display& display, int fd);

// Bytes to the output as they are. A terminal that refuses is not tried
// again; a file or pipe is, with the next bytes.
void writeOutput(Display& display, const char* data, std::size_t length);

// The host's window size in cells; 80 x 25 when it cannot tell.
void hostWindowSize(int fd, int& rows, int& columns);

// One frame drawn by the host: what it shows brought up to the model (or the
// size notice while its window is too small), the cursor as wished.
void drawFrame(Display& display, const ScreenCells& cells, const ScreenState& state,
               CursorWish wish);

// Asks the terminal where its cursor is; the key reader takes the answer.
void askCursorPosition(Display& display);

}  // namespace linemend
