// The Windows build's typical run on a pseudo-terminal, with wine as the
// command, beside the POSIX build's: the start-up screen, the request
// screen, the list and the echo must agree cell for cell. Built with the
// POSIX tests, run by the Windows test script only when asked
// (LINEMEND_WINDOWS_PTY=1), with the program and the wine prefix named in
// LINEMEND_WINDOWS_EXE and WINEPREFIX.
//
// What wine cannot show: it does not pass the cursor hide through to the
// terminal (Windows hides it), so the cursor's visibility is compared only
// where the POSIX build shows it. And wine 8.0's console does not take
// escape sequences at all: it keeps their bytes as text in its buffer, passes
// them on to the terminal as they are, and counts each of them as a column,
// so after 80 bytes since the last CR it wraps and writes CR LF ("CLEA" CR LF
// "NED TEXT REPLACES IT" is the 80th byte after a clear screen and four cursor
// moves). Switching the console's wrap off makes wine overwrite its column 80
// and draw worse. So under wine no row is drawn as on a Windows console, and
// this test fails there; it shows its worth on a Windows console only.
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
using testing::PtyRunGuard;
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

void makeFiles(const TempDirectory& folder) {
  testing::writeFile(folder.file("HIST1.TXT"), kOtherText);
  testing::writeFile(folder.file("hist2.txt"), kHistoryText);
}

PtyRun startPosix(const TempDirectory& folder) {
  PtyOptions options;
  options.workingDirectory = folder.path;
  options.environment = environmentWithout("COMSPEC");
  return testing::startProgramOnPty({LINEMEND_BINARY}, options);
}

// As Windows runs it: COMSPEC is wine's cmd, which does the rename.
PtyRun startWindows(const TempDirectory& folder, const char* exe) {
  PtyOptions options;
  options.workingDirectory = folder.path;
  options.environment = environmentWithout("WINEDEBUG");
  options.environment.emplace_back("WINEDEBUG=-all");
  return testing::startProgramOnPty({"/usr/bin/wine", exe}, options);
}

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
  if (posix.cursorVisible) {
    EXPECT_TRUE(windows.cursorVisible) << stage;
    EXPECT_EQ(windows.cursorShape, posix.cursorShape) << stage;
  }
}

bool shows(const ScreenShot& shot, std::string_view text) {
  for (int row = 1; row <= 25; ++row) {
    if (testing::rowText(shot, row).find(text) != std::string::npos) return true;
  }
  return false;
}

// A stage is told by the cursor's place and a text somewhere on the screen,
// so that a screen wine draws wrongly is still compared, not waited for.
bool typingAt(const ScreenShot& shot, std::string_view text, int row, int column) {
  return shows(shot, text) && shot.cursorRow == row && shot.cursorColumn == column;
}

struct Stage {
  const char* name;
  const char* typedBefore;
  Ready ready;
};

TEST(WindowsPtyScreens, TypicalRunLooksAsOnPosix) {
  const char* exe = std::getenv("LINEMEND_WINDOWS_EXE");
  if (exe == nullptr || std::getenv("WINEPREFIX") == nullptr) {
    GTEST_SKIP() << "LINEMEND_WINDOWS_EXE and WINEPREFIX name the Windows build and its prefix";
  }
  Twin posix;
  Twin windows;
  makeFiles(posix.folder);
  makeFiles(windows.folder);
  posix.run = startPosix(posix.folder);
  PtyRunGuard posixGuard{posix.run};
  windows.run = startWindows(windows.folder, exe);
  PtyRunGuard windowsGuard{windows.run};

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
    Watch posixWatch{&posix.run, {}};
    Watch windowsWatch{&windows.run, {}};
    settleBoth(posixWatch, windowsWatch, stage.ready);
    ASSERT_TRUE(posixWatch.settled && windowsWatch.settled) << stage.name;
    expectSameScreen(posixWatch.last, windowsWatch.last, stage.name);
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

}  // namespace
}  // namespace linemend
