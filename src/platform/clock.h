// The time of day, to a hundredth of a second, the same on every host
// (clock_readings.cpp). What each host writes is in clock_hooks.h.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/clock_hooks.h"

namespace linemend {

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

}  // namespace linemend
