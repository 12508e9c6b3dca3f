// What each host writes for the clock (posix/clock.cpp,
// windows/clock_windows.cpp).
#pragma once

namespace linemend {

struct ClockTime {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

// The host's half of a reading: its local time once its next hundredth has
// come, the wait bounded so that a clock set back cannot hold it.
ClockTime readHostClock();

// Sleeps that long; a signal does not cut it short.
void pauseFor(int milliseconds);

}  // namespace linemend
