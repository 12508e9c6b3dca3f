// The time of day for the start-up pause, from the local clock. As on the
// other host, a reading waits for the next hundredth, bounded so that a
// clock set back cannot hold it.
#include <windows.h>

#include "platform/clock_hooks.h"

namespace linemend {

namespace {

long long hundredthsOf(const SYSTEMTIME& t) {
  return ((static_cast<long long>(t.wHour) * 60 + t.wMinute) * 60 + t.wSecond) * 100 +
         t.wMilliseconds / 10;
}

}  // namespace

ClockTime readHostClock() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  const long long start = hundredthsOf(now);
  for (int attempt = 0; attempt < 100 && hundredthsOf(now) == start; ++attempt) {
    ::Sleep(1);
    ::GetLocalTime(&now);
  }
  ClockTime reading;
  reading.hours = now.wHour;
  reading.minutes = now.wMinute;
  reading.seconds = now.wSecond > 59 ? 59 : now.wSecond;
  reading.hundredths = now.wMilliseconds / 10;
  return reading;
}

void pauseFor(int milliseconds) {
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace linemend
