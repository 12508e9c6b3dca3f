/*
 * Checks the clock reading, the start-up pause and the start-up screen without real time or a
 * terminal. Scripted clocks feed fixed readings to readClock and startUpPause, and the pause is
 * judged by how many readings it took. The start-up screen is drawn with a detached display and
 * then compared row by row from the console's own cells.
 */
#include "mainflow/start_up.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen_output.h"
#include "platform/display.h"

namespace linemend {
namespace {

ClockTime at(double secondsSinceMidnight) {
  // The half rounds to the nearest hundredth, as the product can land just below a whole number
  // and the cast cuts off the rest. 100.00 gives 10000 hundredths, which is 0:01:40.00.
  const long hundredths = static_cast<long>(secondsSinceMidnight * 100.0 + 0.5);
  return ClockTime{static_cast<int>(hundredths / 360000), static_cast<int>(hundredths / 6000 % 60),
                   static_cast<int>(hundredths / 100 % 60), static_cast<int>(hundredths % 100)};
}

Clock scriptedClock(const std::vector<ClockTime>& readings) {
  Clock clock;
  clock.scripted = true;
  clock.script = readings;
  return clock;
}

TEST(ReadClock, IsSecondsSinceMidnightToAHundredth) {
  Clock clock = scriptedClock({{1, 2, 3, 45}, {0, 0, 0, 0}, {23, 59, 59, 99}});
  EXPECT_FLOAT_EQ(readClock(clock), 3723.45F);
  EXPECT_EQ(readClock(clock), 0.0F);
  EXPECT_FLOAT_EQ(readClock(clock), 86399.99F);
}

struct PauseCase {
  const char* name;
  std::vector<ClockTime> readings;
  // Counts the first reading too, and goes on counting past the end of a short script.
  std::size_t readingsTaken;
};

class StartUpPause : public ::testing::TestWithParam<PauseCase> {};

TEST_P(StartUpPause, EndsAfterTheExpectedReading) {
  Clock clock = scriptedClock(GetParam().readings);
  startUpPause(clock);
  EXPECT_EQ(clock.readingsTaken, GetParam().readingsTaken);
}

// The pause ends on a reading more than one second after the first, or on one lower than the
// first, as after midnight. 101.01 against 100.00 ends it at the fourth reading; a clock that
// never gets there ends it after 9999 further readings.
INSTANTIATE_TEST_SUITE_P(
    Clocks, StartUpPause,
    ::testing::Values(
        // Exactly one second is not more than one second.
        PauseCase{"ExactlyOneSecondGoesOn", {at(100.00), at(101.00), at(101.05)}, 3},
        PauseCase{"MovingInSmallSteps", {at(100.00), at(100.50), at(101.00), at(101.01)}, 4},
        PauseCase{"StoppedClock", {at(100.00)}, 1 + 9999},
        PauseCase{"StopsAtExactlyOneSecond", {at(100.00), at(101.00)}, 1 + 9999},
        PauseCase{"PastMidnight", {at(86399.95), at(0.00)}, 2},
        PauseCase{"PastMidnightAfterAWhile", {at(86399.50), at(86399.70), at(0.10)}, 3}),
    [](const ::testing::TestParamInfo<PauseCase>& p) { return std::string(p.param.name); });

std::string modelRow(const Console& console, int row) {
  const auto* cells = console.cells.data() + (row - 1) * kScreenColumns;
  return std::string(cells, cells + kScreenColumns);
}

TEST(StartUpScreen, BannerAndNoticesOnAnEmptyScreen) {
  Console console;
  openDetachedDisplay(console.display);
  console.cells.fill('x');  // whatever was there before is cleared
  console.state = ScreenState{5, 7};
  showStartUpScreen(console);

  const std::map<int, std::string> expected = {
      {8, std::string(29, ' ') + "****************"},
      {9, std::string(29, ' ') + "*              *"},
      {10, std::string(29, ' ') + "*   LINEMEND   *"},
      {11, std::string(29, ' ') + "*              *"},
      {12, std::string(29, ' ') + "****************"},
      {22, std::string(54, ' ') + std::string(kFirstNotice)},
      {23, std::string(54, ' ') + std::string(kSecondNotice)}};
  // Rows missing from the map must be entirely blank, so a leftover 'x' fails the comparison.
  for (int row = 1; row <= kScreenRows; ++row) {
    const auto it = expected.find(row);
    std::string want = it == expected.end() ? "" : it->second;
    want.resize(kScreenColumns, ' ');
    EXPECT_EQ(modelRow(console, row), want) << "row " << row;
  }
  // The line end after the last notice leaves the screen unscrolled.
  EXPECT_EQ(console.state.cursorRow, 24);
  EXPECT_EQ(console.state.cursorColumn, 1);
}

}  // namespace
}  // namespace linemend
