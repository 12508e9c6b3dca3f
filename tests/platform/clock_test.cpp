/*
 * Checks readTimeOfDay against a scripted Clock and against the system's own time. Both kinds of
 * test fold a reading into one count of hundredths, so a single comparison covers all four fields.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace linemend {
namespace {

// Counts hundredths since midnight: {1, 2, 3, 4} gives ((60 + 2) * 60 + 3) * 100 + 4 = 372304.
int hundredthsOfDay(const ClockTime& t) {
  return ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

TEST(ScriptedClock, GivesItsReadingsInOrderThenRepeatsTheLast) {
  Clock clock;
  clock.scripted = true;
  clock.script = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  const int expected[] = {hundredthsOfDay({1, 2, 3, 4}), hundredthsOfDay({5, 6, 7, 8}),
                          hundredthsOfDay({5, 6, 7, 8}), hundredthsOfDay({5, 6, 7, 8})};
  for (int want : expected) EXPECT_EQ(hundredthsOfDay(readTimeOfDay(clock)), want);
  EXPECT_EQ(clock.readingsTaken, 4U);
}

TEST(SystemClock, EachReadingIsANewHundredthWithinTheDay) {
  Clock clock;
  ClockTime previous = readTimeOfDay(clock);
  for (int i = 0; i < 20; ++i) {
    const ClockTime now = readTimeOfDay(clock);
    EXPECT_GE(now.hours, 0);
    EXPECT_LE(now.hours, 23);
    EXPECT_LE(now.minutes, 59);
    EXPECT_LE(now.seconds, 59);
    EXPECT_LE(now.hundredths, 99);
    // Asks only for a difference, not an increase, because the count drops when midnight passes.
    EXPECT_NE(hundredthsOfDay(now), hundredthsOfDay(previous));
    previous = now;
  }
}

// The reading is local time: moving the time zone by five hours moves the
// hour by five.
TEST(SystemClock, ReadsLocalTime) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string savedZone = saved ? saved : "";
  Clock clock;
  bool compared = false;
  for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    const ClockTime utc = readTimeOfDay(clock);
    ::setenv("TZ", "<+05>-5", 1);
    ::tzset();
    // POSIX zone offsets count westward, so -5 lies five hours east of UTC.
    const ClockTime east = readTimeOfDay(clock);
    if (utc.minutes != east.minutes) continue;  // a minute turned between the readings
    // The remainder handles the day's turn: 22 in UTC is 3 in the east.
    EXPECT_EQ((utc.hours + 5) % 24, east.hours);
    compared = true;
  }
  if (saved) {
    ::setenv("TZ", savedZone.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_TRUE(compared);
}

}  // namespace
}  // namespace linemend
