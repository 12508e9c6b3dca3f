// The Windows build's typical run on a pseudo-terminal, with wine as the
// command, beside the POSIX build's: the start-up screen, the request
// screen, the list and the echo must agree cell for cell. Built with the
// POSIX tests, run by the Windows test script;
// LINEMEND_WINDOWS_EXE and WINEPREFIX name the program and the wine prefix.
//
// What wine cannot show: its console draws the cursor's visibility but not
// its size, so the typing cursor's underline shape is not compared. Nor a
// resize: wine 8.0's console keeps the size the pty had when it started, and
// a buffer made smaller through the console calls sends no buffer size event
// to the input, so the redraw after a resize is not tested here. Nor the
// bell: wine's console drops a BEL instead of passing it to the terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_screen.h"
#include "support/temp_directory.h"

extern char** environ;

namespace linemend {
namespace {

using namespace std::chrono_literals;
using testing::PtyOptions;
using testing::PtyRun;
using testing::ScreenShot;
using testing::TempDirectory;
using Ready = std::function<bool(const ScreenShot&)>;

constexpr std::string_view kHistoryText =
    "the  first line.it has  two  sentences.\r\n"
    "\r\n"
    "second\tline with a byte \xE9 above.\r\n";
constexpr std::string_view kOtherText = "first  file.\r\n";

std::vector<std::string> environmentWithout(const char* name) {
  const std::size_t length = std::strlen(name);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, name, length) != 0 || (*entry)[length] != '=') {
      environment.emplace_back(*entry);
    }
  }
  environment.emplace_back("LINEMEND_TEST=1");  // never empty: empty means "inherit"
  return environment;
}

struct Twin {
  TempDirectory folder;
  PtyRun run;
};

PtyOptions optionsFor(const TempDirectory& folder, int rows, int columns) {
  testing::writeFile(folder.file("HIST1.TXT"), kOtherText);
  testing::writeFile(folder.file("hist2.txt"), kHistoryText);
  PtyOptions options;
  options.rows = rows;
  options.columns = columns;
  options.workingDirectory = folder.path;
  return options;
}

// The two builds started alike, each in its own folder of the same files.
// The POSIX build runs without COMSPEC; the Windows build as Windows runs
// it, with wine's cmd as COMSPEC doing the rename.
struct SideBySide {
  Twin posix;
  Twin windows;
  SideBySide(const char* exe, int rows = 25, int columns = 80) {
    PtyOptions options = optionsFor(posix.folder, rows, columns);
    options.environment = environmentWithout("COMSPEC");
    posix.run = testing::startProgramOnPty({LINEMEND_BINARY}, options);
    options = optionsFor(windows.folder, rows, columns);
    options.environment = environmentWithout("WINEDEBUG");
    options.environment.emplace_back("WINEDEBUG=-all");
    windows.run = testing::startProgramOnPty({"/usr/bin/wine", exe}, options);
  }
  ~SideBySide() {
    testing::finishPtyRun(posix.run);
    testing::finishPtyRun(windows.run);
  }
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;
};

// Each run's screen once it holds what `ready` wants and has stopped
// changing (wine's console draws the program's output again in pieces of its
// own). Both runs are read side by side: a screen that stays up about a
// second, as the start-up screen does, must not pass while the other is read.
struct Watch {
  PtyRun* run;
  ScreenShot last;
  bool settled = false;
};

void settleBoth(Watch& posix, Watch& windows, const Ready& ready) {
  Watch* watches[] = {&posix, &windows};
  for (int round = 0; round < 400 && !(posix.settled && windows.settled); ++round) {
    for (Watch* watch : watches) {
      if (watch->settled) continue;
      testing::pumpOutput(*watch->run, 75ms);
      ScreenShot now = testing::takeScreenShot(*watch->run);
      watch->settled = ready(now) && ready(watch->last) && now.rows == watch->last.rows &&
                       now.cursorRow == watch->last.cursorRow &&
                       now.cursorColumn == watch->last.cursorColumn;
      watch->last = std::move(now);
    }
  }
  for (const Watch* watch : watches) {
    if (watch->settled) continue;
    std::string rows;
    for (int row = 1; row <= 25; ++row) rows += testing::trimmedRowText(watch->last, row) + "\n";
    ADD_FAILURE() << (watch == &posix ? "POSIX" : "Windows")
                  << " screen never got ready; it shows:\n"
                  << rows;
  }
}

void expectSameScreen(const ScreenShot& posix, const ScreenShot& windows, std::string_view stage) {
  ASSERT_EQ(windows.rows.size(), posix.rows.size()) << stage;
  for (std::size_t row = 0; row < posix.rows.size(); ++row) {
    EXPECT_EQ(testing::utf8Of(windows.rows[row]), testing::utf8Of(posix.rows[row]))
        << stage << ", row " << row + 1;
  }
  EXPECT_EQ(windows.cursorRow, posix.cursorRow) << stage;
  EXPECT_EQ(windows.cursorColumn, posix.cursorColumn) << stage;
  EXPECT_EQ(windows.cursorVisible, posix.cursorVisible) << stage;
}

bool shows(const ScreenShot& shot, std::string_view text) {
  for (int row = 1; row <= 25; ++row) {
    if (testing::rowText(shot, row).find(text) != std::string::npos) return true;
  }
  return false;
}

// A stage is told by the cursor's place and a text somewhere on the screen,
// so that a screen drawn wrongly is still compared, not waited for.
bool typingAt(const ScreenShot& shot, std::string_view text, int row, int column) {
  return shows(shot, text) && shot.cursorRow == row && shot.cursorColumn == column;
}

struct Stage {
  const char* name;
  const char* typedBefore;
  Ready ready;
};

class WindowsPtyScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = std::getenv("LINEMEND_WINDOWS_EXE");
    if (exe == nullptr || std::getenv("WINEPREFIX") == nullptr) {
      GTEST_SKIP() << "LINEMEND_WINDOWS_EXE and WINEPREFIX name the Windows build and its prefix";
    }
  }
  const char* exe = nullptr;
};

// Both screens once each holds what `ready` wants and has settled.
void settleBothOn(SideBySide& runs, const Ready& ready, ScreenShot& posix, ScreenShot& windows) {
  Watch posixWatch{&runs.posix.run, {}};
  Watch windowsWatch{&runs.windows.run, {}};
  settleBoth(posixWatch, windowsWatch, ready);
  ASSERT_TRUE(posixWatch.settled && windowsWatch.settled);
  posix = std::move(posixWatch.last);
  windows = std::move(windowsWatch.last);
}

TEST_F(WindowsPtyScreens, TypicalRunLooksAsOnPosix) {
  SideBySide runs(exe);
  Twin& posix = runs.posix;
  Twin& windows = runs.windows;

  const Stage stages[] = {
      {"start-up", "", [](const ScreenShot& shot) { return shows(shot, "*   LINEMEND   *"); }},
      {"request", "",
       [](const ScreenShot& shot) { return typingAt(shot, "HIT ENTER TO END?", 21, 19); }},
      {"list", "his\r",
       [](const ScreenShot& shot) { return typingAt(shot, "ENTER NUMBER OF FILE", 7, 65); }},
  };
  for (const Stage& stage : stages) {
    testing::typeKeys(posix.run, stage.typedBefore);
    testing::typeKeys(windows.run, stage.typedBefore);
    ScreenShot posixShot;
    ScreenShot windowsShot;
    SCOPED_TRACE(stage.name);
    ASSERT_NO_FATAL_FAILURE(settleBothOn(runs, stage.ready, posixShot, windowsShot));
    expectSameScreen(posixShot, windowsShot, stage.name);
  }

  testing::typeKeys(posix.run, "2\r");
  testing::typeKeys(windows.run, "2\r");
  ASSERT_EQ(testing::waitForExit(posix.run), 0);
  ASSERT_EQ(testing::waitForExit(windows.run, 60s), 0);
  expectSameScreen(testing::takeScreenShot(posix.run), testing::takeScreenShot(windows.run),
                   "echo");
  EXPECT_EQ(testing::readFile(windows.folder.file("hist2.txt")),
            testing::readFile(posix.folder.file("hist2.txt")));
  EXPECT_EQ(testing::readFile(windows.folder.file("HIST1.TXT")), kOtherText);
}

// A window smaller than 80 x 25 gets the one-line message and status 255,
// the chosen file untouched.
TEST_F(WindowsPtyScreens, SmallWindowGetsTheMessageAsOnPosix) {
  struct Size {
    int rows;
    int columns;
    const char* message;
  };
  const Size sizes[] = {
      {25, 79, "linemend: needs 80 x 25, now 79 x 25"},
      {24, 80, "linemend: needs 80 x 25, now 80 x 24"},
  };
  for (const Size& size : sizes) {
    SideBySide runs(exe, size.rows, size.columns);
    Twin& posix = runs.posix;
    Twin& windows = runs.windows;
    EXPECT_EQ(testing::waitForExit(posix.run), 255) << size.message;
    EXPECT_EQ(testing::waitForExit(windows.run, 60s), 255) << size.message;
    EXPECT_TRUE(shows(testing::takeScreenShot(posix.run), size.message));
    EXPECT_TRUE(shows(testing::takeScreenShot(windows.run), size.message)) << size.message;
    EXPECT_EQ(testing::readFile(windows.folder.file("hist2.txt")), kHistoryText);
  }
}

// Keys typed alike at the request come out alike: letters, an arrow (no
// character: nothing typed), Ctrl-C (an ordinary key, the run goes on),
// letters beyond ASCII, which a name cannot hold, in and outside code page
// 437.
TEST_F(WindowsPtyScreens, KeysAtTheRequestAsOnPosix) {
  SideBySide runs(exe);
  Twin& posix = runs.posix;
  Twin& windows = runs.windows;
  ScreenShot posixShot;
  ScreenShot windowsShot;
  ASSERT_NO_FATAL_FAILURE(settleBothOn(
      runs, [](const ScreenShot& shot) { return typingAt(shot, "HIT ENTER TO END?", 21, 19); },
      posixShot, windowsShot));
  for (const char* keys : {"hi", "\x1b[A", "\x03", "\xC3\xA9", "\xE2\x82\xAC", "s"}) {
    testing::typeKeys(posix.run, keys);
    testing::typeKeys(windows.run, keys);
    testing::pumpOutput(posix.run, 300ms);
    testing::pumpOutput(windows.run, 300ms);
  }
  ASSERT_NO_FATAL_FAILURE(settleBothOn(
      runs, [](const ScreenShot& shot) { return typingAt(shot, "HIT ENTER TO END?", 21, 22); },
      posixShot, windowsShot));
  expectSameScreen(posixShot, windowsShot, "typed");
}

}  // namespace
}  // namespace linemend
