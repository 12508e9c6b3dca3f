// The display as the program drives it, the same on every host: frames at
// most every 20 ms, the bell, and the terminal handed back (display_frames.cpp).
// What each host writes is in display_hooks.h.
#pragma once

#include "platform/display_hooks.h"

namespace linemend {

// Every this many model changes the frame clock is looked at.
inline constexpr unsigned kChangesPerClockCheck = 256;

// The model alone, drawn nowhere.
void openDetachedDisplay(Display& display);

// The renderer's pending bytes to the output now.
void sendPending(Display& display);

// The operations below are for a terminal display.

// Brings the terminal up to date with the model now.
void presentScreen(Display& display, const ScreenCells& cells, const ScreenState& state);

// Looks at the clock (and at a pending resize); presents when 20 ms have passed.
void checkFrameClock(Display& display, const ScreenCells& cells, const ScreenState& state);

// Called after changes to the model: presents when 20 ms have passed.
inline void noteScreenChanges(Display& display, const ScreenCells& cells, const ScreenState& state,
                              unsigned changes) {
  display.changesSinceClockCheck += changes;
  if (display.changesSinceClockCheck >= kChangesPerClockCheck) {
    checkFrameClock(display, cells, state);
  }
}

// In the model, rows 1-24 moved up by one.
inline void noteScrolledRows(Display& display) {
  ++display.view.pendingScrolls;
}

void ringBell(Display& display);

// Hands the terminal back (cursor visible, normal shape, at the output
// position) before the command interpreter runs and at the end.
void releaseDisplay(Display& display, const ScreenCells& cells, const ScreenState& state);

// Repaints everything on the next present (after a resize); while the
// terminal is smaller than 80 x 25, that present shows the size notice.
void invalidateDisplay(Display& display);

}  // namespace linemend
