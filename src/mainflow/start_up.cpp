/*
 * Draws the opening screen and times the short pause after it by polling the clock.
 */
#include "mainflow/start_up.h"

#include "console/screen_output.h"

namespace linemend {

void showStartUpScreen(Console& console) {
  clearScreen(console);
  int row = kBannerFirstRow;
  for (std::string_view text : kBannerRows) {
    locateCursor(console, row, kBannerColumn);
    printLine(console, text);
    ++row;
  }
  locateCursor(console, kFirstNoticeRow, kNoticeColumn);
  printLine(console, kFirstNotice);
  locateCursor(console, kSecondNoticeRow, kNoticeColumn);
  printLine(console, kSecondNotice);
}

float readClock(Clock& clock) {
  const ClockTime t = readTimeOfDay(clock);
  // 01:02:03.04 gives 372304 hundredths, returned as about 3723.04 seconds.
  const long hundredths =
      ((static_cast<long>(t.hours) * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
  // Under 8,640,000, so the count itself is exact in single precision.
  return static_cast<float>(hundredths) / 100.0F;
}

void startUpPause(Clock& clock) {
  const float start = readClock(clock);
  for (int reading = 0; reading < kMostPauseReadings; ++reading) {
    const float now = readClock(clock);
    // Past midnight the reading falls, say from 86399.5 to 0.1; without this test the difference
    // would stay negative and the loop would run to its reading bound.
    if (now < start) return;
    if (now - start > 1.0F) return;
  }
}

}  // namespace linemend
