// A reading of the clock, the same on every host: tests hand it a series of
// readings instead (midnight and a stopped clock cannot be reached for real).
#include <cstddef>

#include "platform/clock.h"

namespace linemend {

namespace {

ClockTime scriptedReading(Clock& clock) {
  if (clock.script.empty()) return ClockTime{};
  const std::size_t last = clock.script.size() - 1;
  const std::size_t index = clock.nextReading < last ? clock.nextReading : last;
  ++clock.nextReading;
  return clock.script[index];
}

}  // namespace

ClockTime readTimeOfDay(Clock& clock) {
  ++clock.readingsTaken;
  if (clock.scripted) return scriptedReading(clock);
  return readHostClock();
}

}  // namespace linemend
