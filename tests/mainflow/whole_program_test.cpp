// Whole runs of the program as a user has them: the binary on a real
// pseudo-terminal in a directory of its own, its screens read back through a
// terminal emulator each time it shows the cursor for typing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "mainflow/main_loop.h"
#include "mainflow/program.h"
#include "mainflow/start_up.h"
#include "platform/dos_file_system.h"
#include "platform/terminal_mode.h"
#include "support/pty_screen.h"
#include "support/request_rows.h"
#include "support/temp_directory.h"

// Each test drives one run by exchange: wait for a screen, compare its rows with rows built by the
// helpers, type the next answer, and at the end check the exit status, the names in the folder and
// the bytes of the files. Expected screens are sparse maps, and a row left out of the map must be
// blank. Each wait has to name something the previous screen did not show, or the test goes on
// with the old screen. The redirected tests at the end have no terminal and compare the whole
// output with one transcript built from the same banner, request and list texts.
extern char** environ;

namespace linemend {
namespace {

using namespace std::chrono_literals;
using testing::PtyOptions;
using testing::PtyRun;
using testing::PtyRunGuard;
using testing::ScreenShot;
using testing::TempDirectory;

using Rows = std::map<int, std::string>;  // screen row -> its bytes from column 1

// 64 characters long with its closing blank, so the cursor for the answer stands in column 65.
constexpr std::string_view kQuestion =
    "   ENTER NUMBER OF FILE, M FOR MORE OR HIT ENTER FOR MAIN MENU? ";

// A text file of the kind the program is for: CR LF lines, empty lines, runs
// of blanks, a tab, a byte above 126, sentences that start in lower case.
constexpr std::string_view kHistoryText =
    "the war  ended.  peace came\r\n\r\n\r\nsoon after.\r\n"
    "many  people \tcelebrated in the streets of the city, and some stayed up all "
    "night long!\xb0what a time\r\n";
// The bytes expected from kHistoryText: runs of blanks become one, the empty lines and the tab go,
// and byte 0xb0 becomes a blank. "peace", "many" and "what" gain a capital because a sentence end
// comes before them, even across a line end; "the" and "soon" keep theirs small. The full stop at
// the end of the second line gains a blank.
constexpr std::string_view kHistoryCleaned =
    "the war ended. Peace came\r\nsoon after. \r\n"
    "Many people celebrated in the streets of the city, and some stayed up all "
    "night long! What a time\r\n";
// Two blanks in a row make this text one that cleaning would change, so finding it unaltered shows
// that the file was not the one cleaned.
constexpr std::string_view kOtherText = "first  file.\r\n";

// The program's echo gives a line feed no cell, while the carriage return stays in the text and
// takes one like any other byte.
std::string withoutLineFeeds(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\n') out += c;
  }
  return out;
}

// Copies this process's environment except COMSPEC, so a value set on the machine that runs the
// tests cannot reach the program. The redirected runs unset the same variable.
std::vector<std::string> environmentWithoutInterpreter() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "COMSPEC=", 8) != 0) environment.emplace_back(*entry);
  }
  environment.emplace_back("LINEMEND_TEST=1");  // never empty: empty means "inherit"
  return environment;
}

PtyOptions optionsIn(const std::string& directory) {
  PtyOptions options;
  options.workingDirectory = directory;
  options.environment = environmentWithoutInterpreter();
  return options;
}

PtyRun startLinemend(const TempDirectory& directory) {
  return testing::startProgramOnPty({LINEMEND_BINARY}, optionsIn(directory.path));
}

// Always 20 columns for numbers up to 9999 and names up to 14 characters: four for the number, two
// blanks, then the name padded to 14. Four cells therefore fill a row of 80. Number 1 with
// HIST1.TXT gives three blanks, "1", two blanks, the name and five blanks.
std::string cell(int number, const std::string& name) {
  char text[32];
  std::snprintf(text, sizeof text, "%4d  %-14s", number, name.c_str());
  return text;
}

// Numbers count from 1 as on the screen and the vector from 0, hence k - 1. The caller must keep
// `last` within the size of `names`; there is no check here.
std::string cellsRow(int first, int last, const std::vector<std::string>& names) {
  std::string row;
  for (int k = first; k <= last; ++k) row += cell(k, names[static_cast<std::size_t>(k - 1)]);
  return row;
}

// The banner takes rows 8 to 12 from column 30, and the two notices rows 22 and 23 from column 55,
// which leaves each notice 26 columns.
Rows startUpRows() {
  Rows rows;
  for (int i = 0; i < 5; ++i) {
    rows[8 + i] = std::string(29, ' ') + std::string(kBannerRows[i]);
  }
  rows[22] = std::string(54, ' ') + std::string(kFirstNotice);
  rows[23] = std::string(54, ' ') + std::string(kSecondNotice);
  return rows;
}

// Row n holds entry n - 1 of the expected rows, and the prompt follows on row 21 with whatever has
// been typed after it.
Rows requestRows(const std::string& typed = "") {
  Rows rows;
  for (int i = 0; i < 20; ++i) rows[i + 1] = testing::kExpectedRequestRows[i];
  rows[21] = "HIT ENTER TO END? " + typed;
  return rows;
}

// The echo of the cleaned text: 80 cells to a row from row 1.
Rows echoRows(std::string_view cleaned) {
  // The cleaned history text leaves 137 bytes once its line feeds are gone: 80 on row 1 and 57 on
  // row 2. The loop writes no row for an empty text.
  const std::string echo = withoutLineFeeds(cleaned);
  Rows rows;
  for (std::size_t at = 0, row = 1; at < echo.size(); at += 80, ++row) {
    rows[static_cast<int>(row)] = echo.substr(at, 80);
  }
  return rows;
}

// Checks the whole screen, not just the rows given: a row missing from the map is expected to be
// 80 blanks. The function returns void because ASSERT_EQ needs that, and a failed assertion leaves
// only this function, so the calling test goes on.
void expectScreen(const ScreenShot& shot, const Rows& rows) {
  ASSERT_EQ(shot.rows.size(), 25U);
  for (int row = 1; row <= 25; ++row) {
    const auto it = rows.find(row);
    std::string bytes = it == rows.end() ? "" : it->second;
    // Pads to the full width, so stray characters to the right of the expected text fail too. An
    // expected row longer than 80 would be cut here without notice.
    bytes.resize(80, ' ');
    EXPECT_EQ(testing::utf8Of(shot.rows[static_cast<std::size_t>(row - 1)]),
              testing::utf8Of(testing::glyphsOf(bytes)))
        << "row " << row;
  }
}

bool rowStartsWith(const ScreenShot& shot, int row, std::string_view text) {
  return testing::rowText(shot, row).compare(0, text.size(), text) == 0;
}

// The screen once the program shows the cursor for typing with `text` at the
// start of `row`.
ScreenShot typingScreen(PtyRun& run, int row, std::string_view text) {
  // The wait looks for both the visible cursor and the text, since either may come first while a
  // screen is being drawn. A failed wait is recorded but does not end the test, and the caller
  // still gets a shot, so its own comparison shows what stood there instead.
  const bool shown = testing::waitForScreen(run, [&](const ScreenShot& shot) {
    return shot.cursorVisible && rowStartsWith(shot, row, text);
  });
  EXPECT_TRUE(shown) << "no typing cursor with \"" << text << "\" on row " << row;
  EXPECT_TRUE(testing::waitForTypingCursor(run));
  return testing::takeScreenShot(run);
}

// The prompt is 18 characters long, so typing starts in column 19. Comparing with no typed text
// also requires rows 22 to 25 to be blank, which shows that an earlier notice or list is gone.
ScreenShot requestScreen(PtyRun& run) {
  const ScreenShot shot = typingScreen(run, 21, "HIT ENTER TO END? ");
  expectScreen(shot, requestRows());
  EXPECT_EQ(shot.cursorRow, 21);
  EXPECT_EQ(shot.cursorColumn, 19);
  return shot;
}

// Returns names with their exact case, subdirectories included, so comparing the set also finds a
// work file left behind. A directory that cannot be opened gives an empty set.
std::set<std::string> namesIn(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Types a key once the failure stop waits for it (keys typed during its
// brief pause are thrown away) and waits for the run to end.
int endFailureStop(PtyRun& run) {
  // The -1 makes the caller's comparison with 255 fail when the key wait never comes, instead of
  // typing a key that would be thrown away.
  if (!testing::waitForKeyWait(run)) return -1;
  testing::typeKeys(run, "x");
  return testing::waitForExit(run);
}

// A failure stop right after the answer on the request screen: the report
// row, then the key prompt, whose line end first moved the screen up a row.
void expectFailureAfterAnswer(const ScreenShot& shot, const std::string& typed,
                              const std::string& report) {
  // Everything stands one row higher than on the request screen. Entry 0, once on row 1, has
  // scrolled away; entries 1 to 19 stand on the rows of the same number, and the prompt moved from
  // row 21 to row 20.
  Rows rows;
  for (int row = 1; row <= 19; ++row) rows[row] = testing::kExpectedRequestRows[row];
  rows[20] = "HIT ENTER TO END? " + typed;
  rows[22] = report;
  rows[24] = "Hit any key to return to system";
  expectScreen(shot, rows);
}

// The notices start in column 55 of 80, so 26 characters is the most that fits before the edge. A
// longer one would break the rows startUpRows() builds.
TEST(WholeProgram, NoticeLinesFitTheirColumns) {
  EXPECT_LE(kFirstNotice.size(), 26U);
  EXPECT_LE(kSecondNotice.size(), 26U);
}

TEST(WholeProgram, TypicalRunCleansTheChosenFile) {
  TempDirectory directory;
  testing::writeFile(directory.file("HIST1.TXT"), kOtherText);
  testing::writeFile(directory.file("hist2.txt"), kHistoryText);
  PtyRun run = startLinemend(directory);
  PtyRunGuard guard{run};

  ASSERT_TRUE(testing::waitForText(run, "*   LINEMEND   *"));
  const ScreenShot startUp = testing::takeScreenShot(run);
  expectScreen(startUp, startUpRows());
  EXPECT_FALSE(startUp.cursorVisible);

  const ScreenShot request = requestScreen(run);
  EXPECT_EQ(request.cursorShape, 2);  // underline while typing
  // Three letters in lower case match both HIST1.TXT and hist2.txt, so the answer leads to a list,
  // which shows both names in capitals.
  testing::typeKeys(run, "his\r");

  const ScreenShot list = typingScreen(run, 7, kQuestion);
  expectScreen(list, {{1, "LIST OF MATCHING FILES SORTED BY NAME"},
                      {3, cell(1, "HIST1.TXT") + cell(2, "HIST2.TXT")},
                      {5, "NO MORE FILES TO LIST"},
                      {7, std::string(kQuestion)}});
  EXPECT_EQ(list.cursorRow, 7);
  EXPECT_EQ(list.cursorColumn, 65);
  testing::typeKeys(run, "2\r");

  ASSERT_EQ(testing::waitForExit(run), 0);
  const ScreenShot end = testing::takeScreenShot(run);
  expectScreen(end, echoRows(kHistoryCleaned));
  EXPECT_TRUE(end.cursorVisible);

  // The file keeps its own lower-case name although the list showed it in capitals, and the set of
  // names below proves that no other file stayed behind.
  EXPECT_EQ(testing::readFile(directory.file("hist2.txt")), kHistoryCleaned);
  EXPECT_EQ(testing::readFile(directory.file("HIST1.TXT")), kOtherText);
  EXPECT_EQ(namesIn(directory.path), (std::set<std::string>{"HIST1.TXT", "hist2.txt"}));
}

TEST(WholeProgram, EnterAloneEndsTheRun) {
  TempDirectory directory;
  testing::writeFile(directory.file("HIST1.TXT"), kHistoryText);
  // The time of last change is compared to the nanosecond, because equal bytes alone would not
  // reveal a file that was written again with the same content.
  struct stat before {};
  ASSERT_EQ(::stat(directory.file("HIST1.TXT").c_str(), &before), 0);
  PtyRun run = startLinemend(directory);
  PtyRunGuard guard{run};

  requestScreen(run);
  testing::typeKeys(run, "\r");
  ASSERT_EQ(testing::waitForExit(run), 0);

  const ScreenShot end = testing::takeScreenShot(run);
  expectScreen(end, requestRows());
  EXPECT_TRUE(end.cursorVisible);
  // The prompt was on row 21, so the run ends with the cursor at the start of the next line, where
  // a shell's prompt can go.
  EXPECT_EQ(end.cursorRow, 22);
  EXPECT_EQ(end.cursorColumn, 1);
  struct stat after {};
  ASSERT_EQ(::stat(directory.file("HIST1.TXT").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(testing::readFile(directory.file("HIST1.TXT")), kHistoryText);
  EXPECT_EQ(namesIn(directory.path), (std::set<std::string>{"HIST1.TXT"}));
}

TEST(WholeProgram, NameThatMatchesNothingAsksAgain) {
  TempDirectory directory;
  testing::writeFile(directory.file("HIST1.TXT"), kHistoryText);
  PtyRun run = startLinemend(directory);
  PtyRunGuard guard{run};

  requestScreen(run);
  testing::typeKeys(run, "qqq\r");
  const ScreenShot notice = typingScreen(run, 24, "   QQQ*.* NOT FOUND - HIT ENTER? ");
  Rows rows = requestRows("qqq");
  rows[24] = "   QQQ*.* NOT FOUND - HIT ENTER? ";
  expectScreen(notice, rows);
  EXPECT_EQ(notice.cursorRow, 24);
  // The notice is 33 characters long with its leading and closing blanks, which puts the cursor in
  // column 34.
  EXPECT_EQ(notice.cursorColumn, 34);

  testing::typeKeys(run, "\r");
  // Row 21 shows the request prompt even while the notice is up, so requestScreen() alone could
  // accept the old screen. An empty row 24 with the cursor back on row 21 marks the new one.
  ASSERT_TRUE(testing::waitForScreen(run, [](const ScreenShot& shot) {
    return shot.cursorVisible && shot.cursorRow == 21 && testing::trimmedRowText(shot, 24).empty();
  }));
  requestScreen(run);
  testing::typeKeys(run, "\r");
  EXPECT_EQ(testing::waitForExit(run), 0);
  EXPECT_EQ(testing::readFile(directory.file("HIST1.TXT")), kHistoryText);
}

// The zero-padded numbers make name order equal number order, so entry k - 1 of the returned
// vector is the name the sorted list shows as number k, as cellsRow() expects.
std::vector<std::string> makeNumberedFiles(const TempDirectory& directory, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "N%03d.TXT", i);
    testing::writeFile(directory.file(name), kOtherText);
    names.emplace_back(name);
  }
  return names;
}

// Leaves the list without a choice and the request screen with Enter.
void leaveListAndEnd(PtyRun& run) {
  // Waits for the cursor on row 21 and an empty row 22 before the full check, so that the list
  // still on the screen is not taken for the request screen. That row can hold list text, such as
  // the closing line after 81 names.
  testing::typeKeys(run, "\r");
  ASSERT_TRUE(testing::waitForScreen(run, [](const ScreenShot& shot) {
    return shot.cursorVisible && shot.cursorRow == 21 &&
           rowStartsWith(shot, 21, "HIT ENTER TO END? ") &&
           testing::trimmedRowText(shot, 22).empty();
  }));
  requestScreen(run);
  testing::typeKeys(run, "\r");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

TEST(WholeProgram, ListOfSixNames) {
  TempDirectory directory;
  const std::vector<std::string> names = {"A.TXT", "B.TXT", "C", "DD.DOC", "E1.TXT", "F"};
  // Created out of order: the list sorts them.
  for (const char* name : {"F", "DD.DOC", "B.TXT", "E1.TXT", "A.TXT", "C"}) {
    testing::writeFile(directory.file(name), kOtherText);
  }
  PtyRun run = startLinemend(directory);
  PtyRunGuard guard{run};

  requestScreen(run);
  testing::typeKeys(run, "all\r");
  // Six names take two rows of cells, so the closing line and the question stand one row lower
  // than with up to four names: rows 6 and 8 instead of 5 and 7.
  const ScreenShot list = typingScreen(run, 8, kQuestion);
  expectScreen(list, {{1, "LIST OF MATCHING FILES SORTED BY NAME"},
                      {3, cellsRow(1, 4, names)},
                      {4, cellsRow(5, 6, names)},
                      {6, "NO MORE FILES TO LIST"},
                      {8, std::string(kQuestion)}});
  leaveListAndEnd(run);
}

TEST(WholeProgram, EightyOneNamesWithMore) {
  TempDirectory directory;
  const std::vector<std::string> names = makeNumberedFiles(directory, 81);
  PtyRun run = startLinemend(directory);
  PtyRunGuard guard{run};

  requestScreen(run);
  testing::typeKeys(run, "n\r");
  const ScreenShot first = typingScreen(run, 24, kQuestion);
  Rows rows = {{1, "LIST OF MATCHING FILES SORTED BY NAME"}, {24, std::string(kQuestion)}};
  // A full page is 20 rows of four cells, 80 names. Row 3 gives (3 - 3) * 4 + 1 = 1 to 4, and row
  // 22 gives 77 to 80, which leaves name 81 for the second page.
  for (int row = 3; row <= 22; ++row) rows[row] = cellsRow((row - 3) * 4 + 1, (row - 2) * 4, names);
  expectScreen(first, rows);

  // M starts the next page on a cleared screen with the title again, unlike the answer 0 in the
  // next test, which goes on below the question.
  testing::typeKeys(run, "M\r");
  const ScreenShot second = typingScreen(run, 7, kQuestion);
  expectScreen(second, {{1, "LIST OF MATCHING FILES SORTED BY NAME"},
                        {3, cell(81, "N081.TXT")},
                        {5, "NO MORE FILES TO LIST"},
                        {7, std::string(kQuestion)}});
  leaveListAndEnd(run);
}

TEST(WholeProgram, EightyOneNamesGoOnBelowTheQuestion) {
  TempDirectory directory;
  const std::vector<std::string> names = makeNumberedFiles(directory, 81);
  PtyRun run = startLinemend(directory);
  PtyRunGuard guard{run};

  requestScreen(run);
  testing::typeKeys(run, "n\r");
  typingScreen(run, 24, kQuestion);
  testing::typeKeys(run, "0\r");
  // Five rows scrolled: the cell row, an empty row, the closing row, an
  // empty row and the second question.
  const ScreenShot second = typingScreen(run, 20, cell(81, "N081.TXT"));
  Rows rows;
  // After scrolling by five, row r shows what stood on row r + 5, so its first number is (r + 5 -
  // 3) * 4 + 1 = 4r + 9. Row 1 holds 13 to 16 and row 17 holds 77 to 80. The old question moved
  // from row 24 to row 19 with the 0 typed after it.
  for (int row = 1; row <= 17; ++row) rows[row] = cellsRow(row * 4 + 9, row * 4 + 12, names);
  rows[19] = std::string(kQuestion) + "0";
  rows[20] = cell(81, "N081.TXT");
  rows[22] = "NO MORE FILES TO LIST";
  rows[24] = std::string(kQuestion);
  expectScreen(second, rows);
  leaveListAndEnd(run);
}

TEST(WholeProgram, TwoThousandNamesAndTheLastChoice) {
  TempDirectory directory;
  std::vector<std::string> names;
  for (int i = 1; i <= 2003; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "N%04d.TXT", i);
    // All files get the same uncleaned text, so the one the run picked can be found afterwards by
    // its content alone.
    testing::writeFile(directory.file(name), kHistoryText);
    names.emplace_back(name);
  }
  PtyRun run = startLinemend(directory);
  PtyRunGuard guard{run};

  requestScreen(run);
  testing::typeKeys(run, "n\r");
  const ScreenShot first = typingScreen(run, 24, kQuestion);
  EXPECT_TRUE(rowStartsWith(first, 1, "LIST OF MATCHING FILES SORTED BY NAME"));
  EXPECT_TRUE(rowStartsWith(first, 3, "   1  N"));
  // The number is accepted on the first page, which shows only 1 to 80; the chosen name need not
  // be on the screen.
  testing::typeKeys(run, "2000\r");
  ASSERT_EQ(testing::waitForExit(run, 30s), 0);

  // Only the first 2000 names the search gives are listed; slot 2000 holds
  // the greatest of them, so at most three names sort after the chosen one.
  std::vector<std::string> cleaned;
  for (const std::string& name : names) {
    if (testing::readFile(directory.file(name)) == kHistoryCleaned) cleaned.push_back(name);
  }
  // Has to be an ASSERT, as cleaned[0] is read next. It also shows that the run changed exactly
  // one file.
  ASSERT_EQ(cleaned.size(), 1U);
  const auto after = std::count_if(names.begin(), names.end(),
                                   [&](const std::string& name) { return name > cleaned[0]; });
  // Three names are left out, and which ones depends on the order the search gives. If N2001 to
  // N2003 are missing, N2000 is chosen and three names sort after it; if three early names are
  // missing, N2003 is chosen and none does.
  EXPECT_LE(after, 3);
  EXPECT_EQ(namesIn(directory.path).size(), 2003U);
}

TEST(WholeProgram, NameEndingInAllIsChosenFromTheList) {
  TempDirectory directory;
  testing::writeFile(directory.file("SMALL"), kHistoryText);
  testing::writeFile(directory.file("SMART.TXT"), kOtherText);
  PtyRun run = startLinemend(directory);
  PtyRunGuard guard{run};

  requestScreen(run);
  // SMART.TXT is listed too although it does not begin with the typed word, and even the exact
  // name SMALL is cleaned only once it is chosen by number.
  testing::typeKeys(run, "small\r");
  expectScreen(typingScreen(run, 7, kQuestion), {{1, "LIST OF MATCHING FILES SORTED BY NAME"},
                                                 {3, cell(1, "SMALL") + cell(2, "SMART.TXT")},
                                                 {5, "NO MORE FILES TO LIST"},
                                                 {7, std::string(kQuestion)}});
  testing::typeKeys(run, "1\r");
  ASSERT_EQ(testing::waitForExit(run), 0);
  EXPECT_EQ(testing::readFile(directory.file("SMALL")), kHistoryCleaned);
  EXPECT_EQ(testing::readFile(directory.file("SMART.TXT")), kOtherText);
}

// One answer that ends in a failure stop. `name` becomes part of the test's name, so GoogleTest
// allows only letters, digits and underscores in it; `report` must be the complete text of row 22,
// since the whole row is compared.
struct StopCase {
  const char* name;
  const char* file;  // the folder's one file
  const char* typed;
  const char* report;
};

class WholeProgramStop : public ::testing::TestWithParam<StopCase> {};

// The report below the answer, the key wait, status 255, and the folder as
// it was.
TEST_P(WholeProgramStop, ShowsTheReportAndKeepsTheFolder) {
  const StopCase& c = GetParam();
  TempDirectory directory;
  testing::writeFile(directory.file(c.file), kHistoryText);
  PtyRun run = startLinemend(directory);
  PtyRunGuard guard{run};

  requestScreen(run);
  testing::typeKeys(run, std::string(c.typed) + "\r");
  // The key prompt is the lowest row of the failure screen, so the report above it can be compared
  // once this text has arrived.
  ASSERT_TRUE(testing::waitForText(run, "Hit any key to return to system"));
  expectFailureAfterAnswer(testing::takeScreenShot(run), c.typed, c.report);
  EXPECT_EQ(endFailureStop(run), 255);
  EXPECT_EQ(testing::readFile(directory.file(c.file)), kHistoryText);
  EXPECT_EQ(namesIn(directory.path), (std::set<std::string>{c.file}));
}

// Both cases report error 64 and differ only in the address, so the exact report row is what tells
// the two stopping points apart.
INSTANTIATE_TEST_SUITE_P(
    Faults, WholeProgramStop,
    ::testing::Values(StopCase{"EightCharacterPartialName", "HISTORY1.TXT", "history1",
                               "Error 64 occurred in module LINEMEND at address 0002:0236"},
                      // The pass stops at opening the file, before it clears the screen.
                      StopCase{"WildcardNameReachesThePass", "HIST", "hist?",
                               "Error 64 occurred in module LINEMEND at address 0002:0233"}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

TEST(WholeProgram, AnotherDriveByItsLetter) {
  TempDirectory driveC;
  TempDirectory driveD;
  testing::writeFile(driveD.file("NEWS"), kHistoryText);
  testing::writeFile(driveC.file("NEWS"), kOtherText);
  PtyRun run = testing::startFunctionOnPty(
      [&] {
        // The program runs as a function here instead of as the binary, because the test has to
        // tie drive letter D to a directory of its own. Both drives are set up before
        // runLinemend() starts to ask for names.
        auto program = std::make_unique<Program>();
        setUpDrives(program->files, driveC.path);
        addDrive(program->files, 'D', driveD.path);
        openConsole(program->console, 0, 1);
        enterKeyMode(0);
        answerOutsideEvents();
        return runLinemend(*program);
      },
      optionsIn(driveC.path));
  PtyRunGuard guard{run};

  requestScreen(run);
  testing::typeKeys(run, "d:news\r");
  ASSERT_EQ(testing::waitForExit(run), 0);
  expectScreen(testing::takeScreenShot(run), echoRows(kHistoryCleaned));
  EXPECT_EQ(testing::readFile(driveD.file("NEWS")), kHistoryCleaned);
  // The same name exists on both drives, so this catches a run that drops the drive letter and
  // cleans the file in the current directory.
  EXPECT_EQ(testing::readFile(driveC.file("NEWS")), kOtherText);
  EXPECT_EQ(namesIn(driveD.path), (std::set<std::string>{"NEWS"}));
}

// Directories typed with "/" are searched like those typed with "\"; the
// file cleaned is the one listed, not a namesake in the current directory.
TEST(WholeProgram, SlashSeparatedAnswerCleansTheListedFile) {
  TempDirectory directory;
  ASSERT_EQ(::mkdir(directory.file("sub").c_str(), 0755), 0);
  testing::writeFile(directory.file("HIST1.TXT"), kOtherText);
  testing::writeFile(directory.file("sub/HIST1.TXT"), kHistoryText);
  PtyRun run = startLinemend(directory);
  PtyRunGuard guard{run};

  requestScreen(run);
  testing::typeKeys(run, "sub/hi\r");
  expectScreen(typingScreen(run, 7, kQuestion), {{1, "LIST OF MATCHING FILES SORTED BY NAME"},
                                                 {3, cell(1, "HIST1.TXT")},
                                                 {5, "NO MORE FILES TO LIST"},
                                                 {7, std::string(kQuestion)}});
  testing::typeKeys(run, "1\r");
  ASSERT_EQ(testing::waitForExit(run), 0);
  EXPECT_EQ(testing::readFile(directory.file("sub/HIST1.TXT")), kHistoryCleaned);
  EXPECT_EQ(testing::readFile(directory.file("HIST1.TXT")), kOtherText);
  EXPECT_EQ(namesIn(directory.file("sub")), (std::set<std::string>{"HIST1.TXT"}));
  EXPECT_EQ(namesIn(directory.path), (std::set<std::string>{"HIST1.TXT", "sub"}));
}

// The bytes a redirected run writes: no screen control at all, every line
// ended with 13 10, a text moved to a new line when it would pass byte 80.
struct Transcript {
  std::string bytes;
  // Bytes written since the last 13 10. A carriage return inside the echo counts as one more byte
  // and does not reset it.
  long sinceLineEnd = 0;

  // Adds the text without looking at the width, so the count may go past 80. It serves pieces that
  // continue a row already begun: the prompts, the typed answers and the cells of the list.
  void raw(std::string_view text) {
    bytes += text;
    sinceLineEnd += static_cast<long>(text.size());
  }
  void text(std::string_view text) {
    // With 57 bytes on the line a text of 23 still fits, while one of 24 starts a new line. At the
    // start of a line nothing is moved, however long the text, or an empty line would come out
    // first. The size is cast so that the comparison stays signed when the count is above 80.
    if (static_cast<long>(text.size()) > 80 - sinceLineEnd && sinceLineEnd > 0) end();
    raw(text);
  }
  void line(std::string_view text) {
    // The parameter hides the method of the same name, hence this->.
    this->text(text);
    end();
  }
  void end() {
    bytes += "\r\n";
    sinceLineEnd = 0;
  }
};

// Screen positions have no part here: the banner rows come without their 29 blanks, the notices
// without their 54, and the list simply follows the request rows.
std::string expectedTypicalTranscript() {
  Transcript t;
  for (std::string_view row : kBannerRows) t.line(row);
  t.line(kFirstNotice);
  t.line(kSecondNotice);
  for (std::string_view row : testing::kExpectedRequestRows) t.line(row);
  t.raw("HIT ENTER TO END? ");
  t.raw("his");  // the typed line, written when it ends
  t.end();
  t.line("");
  t.line("");
  // This line stays in the output of a redirected run, while on the terminal the finished list
  // screen no longer shows it.
  t.line("   SORTING... PLEASE WAIT");
  t.line("LIST OF MATCHING FILES SORTED BY NAME");
  t.line("");
  t.raw(cell(1, "HIST1.TXT"));
  t.raw(cell(2, "HIST2.TXT"));
  // The first of these two ends the row of cells, and only the second makes an empty row.
  t.line("");
  t.line("");
  t.line("NO MORE FILES TO LIST");
  t.line("");
  t.raw(kQuestion);
  t.raw("2");
  t.end();
  // The echo goes byte by byte, each byte a text of its own.
  for (char c : withoutLineFeeds(kHistoryCleaned)) t.text(std::string(1, c));
  // No line end follows the echo. Its 137 bytes go out as 80, then 13 10, then the remaining 57.
  return t.bytes;
}

// Runs the binary in `directory` with standard input from `typed` and
// standard output to a file; returns the exit status.
int runRedirected(const TempDirectory& directory, const TempDirectory& scratch,
                  std::string_view typed, std::string& shown) {
  // The input and output files live in `scratch`, apart from the program's folder, so the check of
  // that folder's names sees only what the run itself left there.
  testing::writeFile(scratch.file("typed"), typed);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit on every failure, so it never returns into the test framework
    // or flushes output buffers copied from the parent. Status 126 means that a file or the folder
    // could not be opened, 127 that the binary did not start.
    const int in = ::open(scratch.file("typed").c_str(), O_RDONLY);
    const int out = ::open(scratch.file("shown").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0 || ::chdir(directory.path.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::unsetenv("COMSPEC");
    ::execl(LINEMEND_BINARY, LINEMEND_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  shown = testing::readFile(scratch.file("shown"));
  // A run ended by a signal gives 128 plus its number, as shells do, so signal 11 gives 139 and
  // cannot be mistaken for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class RedirectedRun : public ::testing::TestWithParam<const char*> {};

// All three inputs must give the same transcript, byte for byte. With "\r\n" the pair has to count
// as one Enter: if the line feed counted as a second one, it would answer the list's question with
// nothing before the 2 was read.
TEST_P(RedirectedRun, WritesTheTranscriptOfTheTypicalRun) {
  TempDirectory directory;
  TempDirectory scratch;
  testing::writeFile(directory.file("HIST1.TXT"), kOtherText);
  testing::writeFile(directory.file("hist2.txt"), kHistoryText);
  std::string shown;
  ASSERT_EQ(runRedirected(directory, scratch, GetParam(), shown), 0);
  EXPECT_EQ(shown, expectedTypicalTranscript());
  EXPECT_EQ(testing::readFile(directory.file("hist2.txt")), kHistoryCleaned);
  EXPECT_EQ(testing::readFile(directory.file("HIST1.TXT")), kOtherText);
  EXPECT_EQ(namesIn(directory.path), (std::set<std::string>{"HIST1.TXT", "hist2.txt"}));
}

INSTANTIATE_TEST_SUITE_P(LineEnds, RedirectedRun,
                         ::testing::Values("his\r2\r", "his\n2\n", "his\r\n2\r\n"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           const std::string_view typed = p.param;
                           // The pair is looked for first, because an input with "\r\n" also
                           // contains "\r" and would otherwise get the name Cr a second time;
                           // GoogleTest needs each name to be unique.
                           if (typed.find("\r\n") != std::string_view::npos) return "CrLf";
                           return typed.find('\r') != std::string_view::npos ? "Cr" : "Lf";
                         });

}  // namespace
}  // namespace linemend
