// The time of day, to a hundredth of a second.
#pragma once

#include <cstddef>
#include <vector>

namespace linemend {

struct ClockTime {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

// The system's local time, or for tests a fixed series of readings (midnight
// and a stopped clock cannot be reached with a real one).
struct Clock {
  bool scripted = false;
  std::vector<ClockTime> script;  // repeated from its last reading when used up
  std::size_t nextReading = 0;
  std::size_t readingsTaken = 0;
};

// Waits for the clock to reach its next hundredth, then reads it.
ClockTime readTimeOfDay(Clock& clock);

// The host's half of a reading: its local time once its next hundredth has
// come, the wait bounded so that a clock set back cannot hold it.
ClockTime readHostClock();

// Sleeps that long; a signal does not cut it short.
void pauseFor(int milliseconds);

}  // namespace linemend
