// The time of day for the start-up pause. A reading waits for the next
// hundredth so that a loop of readings advances the clock as it would on the
// hardware the pause was tuned for, instead of spinning through its bound.
#include "platform/clock_hooks.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace linemend {

namespace {

constexpr long kNanosPerHundredth = 10'000'000L;

timespec nowRealTime() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    now.tv_sec = 0;
    now.tv_nsec = 0;
  }
  return now;
}

long long hundredthsSinceEpoch(const timespec& t) {
  return static_cast<long long>(t.tv_sec) * 100 + t.tv_nsec / kNanosPerHundredth;
}

// Sleeps until the 10 ms boundary after `from`; a signal only shortens one
// sleep, the caller checks again.
void sleepToNextHundredth(const timespec& from) {
  timespec until = from;
  until.tv_nsec = (from.tv_nsec / kNanosPerHundredth + 1) * kNanosPerHundredth;
  if (until.tv_nsec >= 1'000'000'000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1'000'000'000L;
  }
#if defined(LINEMEND_PORTABLE_POSIX) || !defined(_POSIX_CLOCK_SELECTION) || \
    _POSIX_CLOCK_SELECTION <= 0
  // Not every host has clock_nanosleep: a relative sleep to the same point.
  const timespec now = nowRealTime();
  long long nanos = (static_cast<long long>(until.tv_sec) - now.tv_sec) * 1'000'000'000LL +
                    (until.tv_nsec - now.tv_nsec);
  if (nanos <= 0) return;
  if (nanos > kNanosPerHundredth) nanos = kNanosPerHundredth;  // a clock stepped back
  timespec left{0, static_cast<long>(nanos)};
  ::nanosleep(&left, nullptr);
#else
  clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, nullptr);
#endif
}

ClockTime localTimeOf(const timespec& t) {
  ClockTime reading;
  std::tm local{};
  const std::time_t seconds = t.tv_sec;
  if (localtime_r(&seconds, &local) == nullptr) return reading;
  reading.hours = local.tm_hour;
  reading.minutes = local.tm_min;
  // A leap second shows as 60; the pause only needs a value within the day.
  reading.seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  reading.hundredths = static_cast<int>(t.tv_nsec / kNanosPerHundredth);
  return reading;
}

}  // namespace

ClockTime readHostClock() {
  const timespec start = nowRealTime();
  const long long startHundredth = hundredthsSinceEpoch(start);
  timespec now = start;
  // Bounded so that a clock that is stepped back cannot hold the reading.
  for (int attempt = 0; attempt < 100 && hundredthsSinceEpoch(now) == startHundredth; ++attempt) {
    sleepToNextHundredth(now);
    now = nowRealTime();
  }
  return localTimeOf(now);
}

void pauseFor(int milliseconds) {
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace linemend
