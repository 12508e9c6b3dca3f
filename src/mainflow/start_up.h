// The start-up screen, the pause after it, and the clock it is timed by.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "platform/clock.h"

namespace linemend {

inline constexpr int kBannerFirstRow = 8;
inline constexpr int kBannerColumn = 30;
inline constexpr std::string_view kBannerRows[] = {
    "****************",  // row 8
    "*              *",  // row 9
    "*   LINEMEND   *",  // row 10
    "*              *",  // row 11
    "****************",  // row 12
};

inline constexpr int kNoticeColumn = 55;
inline constexpr int kFirstNoticeRow = 22;
inline constexpr int kSecondNoticeRow = 23;
inline constexpr std::string_view kFirstNotice = "TIDIES A TEXT FILE";
inline constexpr std::string_view kSecondNotice = "CLEANED TEXT REPLACES IT";

// A pause that never sees the clock move on ends after this many readings
// beyond the first.
inline constexpr int kMostPauseReadings = 9999;

// Clears the screen, writes the banner and the two notice lines; the output
// position is then row 24, column 1.
void showStartUpScreen(Console& console);

// Seconds since midnight to a hundredth, as a single-precision value.
float readClock(Clock& clock);

// Waits until the clock has moved on by more than one second, the clock went
// back past midnight, or the reading bound is reached. Neither the screen nor
// the keyboard is touched.
void startUpPause(Clock& clock);

}  // namespace linemend
