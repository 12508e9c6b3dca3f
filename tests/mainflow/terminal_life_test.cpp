// The terminal's own life around a run of the real binary on a real
// pseudo-terminal: what reaches it before a slow step, its settings while the
// program runs, a terminal that shrinks, a job stopped and continued, a
// terminal that cannot place its cursor, and the interpreter's output.
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/pty_screen.h"
#include "support/temp_directory.h"

// Starts the program on a pseudo-terminal with an environment copied from this process, types keys
// at it, and compares the emulated screen, the raw transcript, the terminal's modes and the files
// with what is expected. Each test builds its options with optionsIn, launches through startIn,
// puts the run under a PtyRunGuard, and waits for the prompt before the first key. After that,
// keys, signals and resizes alternate with waits for their visible effect, because the child runs
// on its own time. Folders and runs belong to a single test; the environment read here is the one
// thing they share, and it is only copied, never changed.
extern char** environ;

namespace linemend {
namespace {

using namespace std::chrono_literals;
using testing::fileExists;
using testing::PtyOptions;
using testing::PtyRun;
using testing::PtyRunGuard;
using testing::readFile;
using testing::ScreenShot;
using testing::TempDirectory;
using testing::writeFile;

// Typed characters are echoed right behind this text, so the tests wait for its tail plus the
// keys, as in "END? ab", to know that the keys were taken.
constexpr const char* kRequestPrompt = "HIT ENTER TO END? ";

// The test's environment without an interpreter and with the given TERM.
PtyOptions optionsIn(const std::string& directory, const std::string& term = "xterm-256color") {
  // Only options is filled in here; a test may still add an output file, input flags or more
  // environment entries before it passes it to startIn.
  PtyOptions options;
  options.workingDirectory = directory;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The lengths 8 and 5 take in the equals sign, so a variable such as TERMINFO is kept.
    // Dropping the inherited entries first means that the TERM added below, and any COMSPEC a test
    // adds, is the single entry of that name.
    if (std::strncmp(*entry, "COMSPEC=", 8) != 0 && std::strncmp(*entry, "TERM=", 5) != 0) {
      options.environment.emplace_back(*entry);
    }
  }
  // An empty term still adds the entry "TERM=", so the variable is set but empty, which is not the
  // same as absent.
  options.environment.push_back("TERM=" + term);
  return options;
}

PtyRun startIn(const PtyOptions& options) {
  return testing::startProgramOnPty({LINEMEND_BINARY}, options);
}

// Pumps until the transcript (or a file) holds the text.
bool waitForBytes(PtyRun& run, const std::string& text, const std::string& file = "") {
  // The ten seconds bound a run that never shows the text. An ended run is not noticed early, so a
  // failure takes the full time.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // A file that does not exist yet counts as empty, since the program may not have created it at
    // the first look. The whole content is searched each time, so text that came before the call
    // also counts.
    const std::string seen =
        file.empty() ? run.transcript : (fileExists(file) ? readFile(file) : std::string());
    if (seen.find(text) != std::string::npos) return true;
    testing::pumpOutput(run, 10ms);
  }
  return false;
}

// Cases print as their names.
template <typename Case>
void printName(const Case& c, std::ostream* out) {
  *out << c.name;
}

// The result becomes part of the test's name, where googletest accepts only letters, digits and
// underscores and wants each name unique within its table; keep the name fields to that.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

// Rows joined, so a line that wrapped on a narrow terminal reads as one.
std::string screenText(const ScreenShot& shot) {
  std::string text;
  // rowText counts rows from 1, hence the start at 1 and the inclusive end.
  for (int row = 1; row <= static_cast<int>(shot.rows.size()); ++row) {
    text += testing::rowText(shot, row);
  }
  return text;
}

TEST(SlowSteps, SortingNoticeIsSentBeforeTheNamesAreGathered) {
  TempDirectory dir;
  writeFile(dir.file("hist1.txt"), "one\r\n");
  writeFile(dir.file("hist2.txt"), "two\r\n");
  PtyRun run = startIn(optionsIn(dir.path));
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "his");
  ASSERT_TRUE(testing::waitForText(run, "END? his"));
  // Taken once "his" has been echoed, so the part of the transcript cut out below begins with what
  // Enter brought about.
  const std::size_t before = run.transcript.size();
  testing::typeKeys(run, "\r");
  ASSERT_TRUE(testing::waitForText(run, "LIST OF MATCHING FILES SORTED BY NAME"));
  const std::string sent = run.transcript.substr(before);
  // Searched in the bytes sent, not on the screen: the list may have drawn over the notice by the
  // time the screen is looked at.
  const std::size_t notice = sent.find("SORTING... PLEASE WAIT");
  ASSERT_NE(notice, std::string::npos) << "the notice never reached the terminal";
  EXPECT_LT(notice, sent.find("LIST OF MATCHING FILES"));
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  // Enter alone leaves the list for the request prompt, and a second one there ends the run with
  // status 0.
  testing::typeKeys(run, "\r");
  ASSERT_TRUE(testing::waitForText(run, kRequestPrompt));
  testing::typeKeys(run, "\r");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

TEST(SlowSteps, WholeEchoIsShownBeforeTheOriginalIsReplaced) {
  TempDirectory dir;
  writeFile(dir.file("story.txt"), "the last words of the story.");
  PtyRun run = startIn(optionsIn(dir.path));
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "story.txt");
  // The name is in before the hold begins, so Enter is the one key left to send.
  ASSERT_TRUE(testing::waitForText(run, "END? story.txt"));
  // The built-in interpreter's rename replaces the original in one step.
  std::vector<long> replacements{SYS_renameat};
#ifdef SYS_rename
  // Which call a C library's rename makes depends on the platform, and some architectures lack the
  // older ones, so every variant the headers define is watched.
  replacements.push_back(SYS_rename);
#endif
#ifdef SYS_renameat2
  replacements.push_back(SYS_renameat2);
#endif
  ASSERT_TRUE(testing::holdAtSystemCall(run, "\r", replacements))
      << "never came to the replacement";
  // Held there, whatever reaches the screen now was sent before it.
  EXPECT_TRUE(testing::waitForScreen(run, [](const ScreenShot& shot) {
    return testing::trimmedRowText(shot, 1) == "the last words of the story.";
  })) << testing::trimmedRowText(testing::takeScreenShot(run), 1);
  EXPECT_TRUE(fileExists(dir.file("story.txt")));
  // The child stays held until this call; waiting for its exit before it would run into the time
  // limit.
  testing::releaseHeldChild(run);
  EXPECT_EQ(testing::waitForExit(run), 0);
  // The cleaned text has one more space after the final period than the original. The screen check
  // above uses trimmed rows and so cannot see it.
  EXPECT_EQ(readFile(dir.file("story.txt")), "the last words of the story. ");
}

// One outcome of the interpreter script, with the exit status and the screen position that must
// follow from it.
struct InterpreterCase {
  const char* name;
  bool renames;
  int exitStatus;
  int scrollsAfter;  // row advances of the failure stop after the interpreter
};
// Googletest finds this overload by the argument's type; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const InterpreterCase& c, std::ostream* out) {
  printName(c, out);
}

class InterpreterOnTheBottomRow : public ::testing::TestWithParam<InterpreterCase> {};

TEST_P(InterpreterOnTheBottomRow, RowsScrollAndTheCursorEndsOnRow24) {
  const InterpreterCase& c = GetParam();
  TempDirectory dir;
  TempDirectory scratch;
  writeFile(dir.file("story.txt"), "a story.\r\n");
  const std::string script = scratch.file("interpreter");
  // Thirty lines are more than the 25 rows, so the screen must scroll. The script exits with 0
  // whether or not it renames, so its status does not tell the two cases apart; only the files do.
  writeFile(script, std::string("#!/bin/sh\n"
                                "i=1\n"
                                "while [ $i -le 30 ]; do echo \"line $i\"; i=$((i+1)); done\n") +
                        (c.renames ? "mv XYZXYZ story.txt\n" : "") + "exit 0\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  PtyOptions options = optionsIn(dir.path);
  options.environment.push_back("COMSPEC=" + script);
  PtyRun run = startIn(options);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "story.txt\r");
  if (!c.renames) {
    ASSERT_TRUE(testing::waitForText(run, "Hit any key to return to system"));
    // Keys typed during the stop's pause are dropped.
    ASSERT_TRUE(testing::waitForKeyWait(run));
    testing::typeKeys(run, "x");
  }
  ASSERT_EQ(testing::waitForExit(run), c.exitStatus);

  // The interpreter left "line 30" on row 24 and the cursor on row 25.
  const ScreenShot shot = testing::takeScreenShot(run);
  const int lastLineRow = 23 - c.scrollsAfter;
  for (int row = 1; row <= lastLineRow; ++row) {
    EXPECT_EQ(testing::trimmedRowText(shot, row), "line " + std::to_string(30 - lastLineRow + row))
        << "row " << row;
  }
  if (c.scrollsAfter > 0) {
    EXPECT_EQ(testing::trimmedRowText(shot, lastLineRow + 1), "");
    EXPECT_EQ(testing::trimmedRowText(shot, 21),
              "Error 53 occurred in module LINEMEND at address 0003:0173");
    EXPECT_EQ(testing::trimmedRowText(shot, 22), "");
    EXPECT_EQ(testing::trimmedRowText(shot, 23), "Hit any key to return to system");
  }
  EXPECT_EQ(testing::trimmedRowText(shot, 24), "");
  EXPECT_EQ(shot.cursorRow, 24);
  EXPECT_EQ(shot.cursorColumn, 1);
  EXPECT_TRUE(shot.cursorVisible);
}

INSTANTIATE_TEST_SUITE_P(Table, InterpreterOnTheBottomRow,
                         ::testing::Values(InterpreterCase{"Renamed", true, 0, 0},
                                           InterpreterCase{"NotRenamed", false, 255, 4}),
                         caseName<InterpreterCase>);

// Input flags that drop, change or act on bytes before the program reads them. ISTRIP, for one,
// clears the top bit: 0xC3 becomes 0x43, "C", and 0xA9 becomes 0x29, ")". ICRNL would turn Enter
// into a line feed, and IGNCR would swallow it.
constexpr unsigned long kInputTranslations =
    IGNCR | INLCR | ICRNL | ISTRIP | IXON | IXOFF | PARMRK | BRKINT;

TEST(RawMode, EveryInputTranslationIsOffWhateverTheTerminalHad) {
  TempDirectory dir;
  PtyOptions options = optionsIn(dir.path);
  options.inputFlagsOn = kInputTranslations;
  PtyRun run = startIn(options);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  const testing::TerminalModes modes = testing::terminalModes(run);
  EXPECT_EQ(modes.inputFlags & kInputTranslations, 0u);
  EXPECT_TRUE(modes.eightBit);
  // Ctrl-J is no Enter, an e with an accent is no "C)", Enter arrives.
  testing::typeKeys(run, "a\nb\xc3\xa9z");
  ASSERT_TRUE(testing::waitForText(run, "END? abz"));
  // One delete for each of the three characters kept, a, b and z, so that Enter meets an empty
  // request and ends the run.
  testing::typeKeys(run, "\x7f\x7f\x7f\r");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

struct OutputCase {
  const char* name;
  bool outputToFile;
  bool outputProcessingKept;
};
void PrintTo(const OutputCase& c, std::ostream* out) {
  printName(c, out);
}

class OutputProcessing : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputProcessing, IsClearedOnlyWhereTheProgramDraws) {
  const OutputCase& c = GetParam();
  TempDirectory dir;
  TempDirectory scratch;
  PtyOptions options = optionsIn(dir.path);
  if (c.outputToFile) options.standardOutputFile = scratch.file("shown");
  PtyRun run = startIn(options);
  PtyRunGuard guard{run};
  if (c.outputToFile) {
    // With its output in a file the program draws no cursor on the terminal, so the prompt is
    // awaited in the file instead.
    ASSERT_TRUE(waitForBytes(run, kRequestPrompt, options.standardOutputFile));
  } else {
    ASSERT_TRUE(testing::waitForTypingCursor(run));
  }
  const testing::TerminalModes modes = testing::terminalModes(run);
  // Expected in both cases: keys are read one by one even when the output goes elsewhere.
  EXPECT_FALSE(modes.canonical);
  EXPECT_EQ(modes.outputProcessing, c.outputProcessingKept);
  testing::typeKeys(run, "\r");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputProcessing,
                         ::testing::Values(OutputCase{"OutputPiped", true, true},
                                           OutputCase{"DrawnOn", false, false}),
                         caseName<OutputCase>);

TEST(ShrunkTerminal, ShowsTheSizeNeededAndKeepsTheKeysForLater) {
  TempDirectory dir;
  PtyRun run = startIn(optionsIn(dir.path));
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "ab");
  ASSERT_TRUE(testing::waitForText(run, "END? ab"));
  const ScreenShot before = testing::takeScreenShot(run);

  // The first size is too small both ways; the second is wide enough but one row short, so the
  // height alone must bring up the notice.
  for (const auto& [rows, columns] : {std::pair{20, 60}, std::pair{24, 100}}) {
    testing::resizeTerminal(run, rows, columns);
    const std::string notice =
        "linemend: needs 80 x 25, now " + std::to_string(columns) + " x " + std::to_string(rows);
    EXPECT_TRUE(testing::waitForScreen(run, [&](const ScreenShot& shot) {
      return screenText(shot).find(notice) != std::string::npos;
    })) << notice;
    testing::typeKeys(run, "c");
  }
  testing::typeKeys(run, "d");
  // Every key has reached the terminal, and the program sleeps without
  // having taken one: nothing typed can have been drawn.
  EXPECT_TRUE(testing::waitForScreen(run,
                                     [&](const ScreenShot&) {
                                       // Two c, one after each resize, and the d make three unread
                                       // keys.
                                       return testing::unreadKeys(run) == 3 &&
                                              testing::childSleeps(run) &&
                                              !testing::waitsForInput(run.pid, run.pid, 0);
                                     }))
      << testing::unreadKeys(run) << " keys unread";
  EXPECT_EQ(screenText(testing::takeScreenShot(run)).find("abc"), std::string::npos);

  testing::resizeTerminal(run, 25, 80);
  ASSERT_TRUE(testing::waitForText(run, "END? abccd"));
  const ScreenShot after = testing::takeScreenShot(run);
  for (int row = 1; row <= 25; ++row) {
    // The prompt's row is left out because it has grown from "ab" to "abccd"; the other rows must
    // be exactly as they were before the shrinking.
    if (testing::rowText(before, row).find("END? ab") != std::string::npos) continue;
    EXPECT_EQ(testing::rowText(after, row), testing::rowText(before, row)) << "row " << row;
  }
  EXPECT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "\x7f\x7f\x7f\x7f\x7f\r");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

// SIGTSTP can be caught, so the program gets to restore the terminal before it stops. SIGSTOP
// cannot, so nothing is expected of the terminal until the run continues.
struct StopCase {
  const char* name;
  int signalNumber;
  bool givesTerminalBack;
};
void PrintTo(const StopCase& c, std::ostream* out) {
  printName(c, out);
}

class StoppedAndContinued : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedAndContinued, RawModeAndTheWholeScreenComeBack) {
  const StopCase& c = GetParam();
  TempDirectory dir;
  PtyOptions options = optionsIn(dir.path);
  options.asShellJob = true;
  PtyRun run = startIn(options);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "ab");
  ASSERT_TRUE(testing::waitForText(run, "END? ab"));
  const ScreenShot before = testing::takeScreenShot(run);

  testing::signalChild(run, c.signalNumber);
  ASSERT_TRUE(testing::waitForStop(run));
  if (c.givesTerminalBack) {
    const testing::TerminalModes modes = testing::terminalModes(run);
    EXPECT_TRUE(modes.canonical);
    EXPECT_TRUE(modes.echo);
    EXPECT_TRUE(modes.signals);
    // Stopped, it has sent all it will: the terminal's own cursor, shown.
    EXPECT_TRUE(testing::waitForScreen(run, [](const ScreenShot& shot) {
      return shot.cursorVisible && shot.cursorShape == VTERM_PROP_CURSORSHAPE_BLOCK;
    }));
  }
  // The shell takes the terminal meanwhile.
  testing::setCookedMode(run);
  // Homes the cursor and clears the screen, so the old picture is gone and only a full redraw can
  // match it again. The cooked mode set just before likewise makes the later raw mode checks count
  // after SIGSTOP, which left the terminal raw.
  testing::showOnTerminal(run, "\x1b[H\x1b[2J$ fg\r\n");

  testing::signalChild(run, SIGCONT);
  EXPECT_TRUE(testing::waitForScreen(run, [&](const ScreenShot& shot) {
    return shot.rows == before.rows && shot.cursorRow == before.cursorRow &&
           shot.cursorColumn == before.cursorColumn;
  })) << "the screen was not redrawn";
  // Read once, without waiting: raw mode must be back by the time the redrawn screen is complete.
  const testing::TerminalModes modes = testing::terminalModes(run);
  EXPECT_FALSE(modes.canonical);
  EXPECT_FALSE(modes.echo);
  EXPECT_FALSE(modes.signals);

  // Ctrl-Z the key is an ignored byte: the program reads on.
  testing::typeKeys(run,
                    "\x1a"
                    "c");
  // The literals sent above are split because c is a hexadecimal digit: joined, "\x1ac" would be
  // read as one escape.
  ASSERT_TRUE(testing::waitForText(run, "END? abc"));
  testing::typeKeys(run, "\x7f\x7f\x7f\r");
  EXPECT_EQ(testing::waitForExit(run), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, StoppedAndContinued,
                         ::testing::Values(StopCase{"TerminalStop", SIGTSTP, true},
                                           StopCase{"Stop", SIGSTOP, false}),
                         caseName<StopCase>);

struct DumbCase {
  const char* name;
  const char* term;
};
void PrintTo(const DumbCase& c, std::ostream* out) {
  printName(c, out);
}

class TerminalWithoutCursorAddressing : public ::testing::TestWithParam<DumbCase> {};

// A request that finds nothing, then the end, typed ahead: the same bytes as
// with standard output redirected to a file.
TEST_P(TerminalWithoutCursorAddressing, GetsTheRedirectedTranscript) {
  // Sent in one go at the first prompt, so both runs get the same keys however quickly they
  // answer.
  constexpr const char* kTyped = "qqq\r\r\r";
  TempDirectory dir;
  TempDirectory scratch;
  writeFile(dir.file("hist1.txt"), "one\r\n");

  PtyRun dumb = startIn(optionsIn(dir.path, GetParam().term));
  PtyRunGuard dumbGuard{dumb};
  // The bytes are awaited here, not a typing cursor, since this terminal is sent no cursor
  // positioning.
  ASSERT_TRUE(waitForBytes(dumb, kRequestPrompt));
  testing::typeKeys(dumb, kTyped);
  ASSERT_EQ(testing::waitForExit(dumb), 0);

  PtyOptions options = optionsIn(dir.path);
  options.standardOutputFile = scratch.file("shown");
  PtyRun redirected = startIn(options);
  PtyRunGuard redirectedGuard{redirected};
  ASSERT_TRUE(waitForBytes(redirected, kRequestPrompt, options.standardOutputFile));
  testing::typeKeys(redirected, kTyped);
  ASSERT_EQ(testing::waitForExit(redirected), 0);

  EXPECT_EQ(dumb.transcript.find('\x1b'), std::string::npos);
  // Compared byte for byte, so line ends and spaces must agree too. Neither run changes the
  // folder, so the second starts from the same files as the first.
  EXPECT_EQ(dumb.transcript, readFile(options.standardOutputFile));
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalWithoutCursorAddressing,
                         ::testing::Values(DumbCase{"Dumb", "dumb"}, DumbCase{"Empty", ""}),
                         caseName<DumbCase>);

}  // namespace
}  // namespace linemend
