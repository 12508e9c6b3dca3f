/*
 * Drives failureStop through its two paths. With redirected output, a PassFixture catches the
 * bytes and the channel table shows what was closed. On a pseudo-terminal, a child process runs
 * the stop while the test types keys and reads the screen. Both paths go through statusOfStop,
 * which turns the thrown ProgramExit into a number. In the terminal tests that number is also the
 * child's exit status, so 255 there shows that the stop left by its exception and the child ended
 * normally.
 */
#include "mainflow/failure_stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "cleanup/file_channels.h"
#include "cleanup/pass_fixture.h"
#include "console/console.h"
#include "console/screen_output.h"
#include "platform/terminal_mode.h"
#include "support/channel_bytes.h"
#include "support/pty_screen.h"
#include "support/temp_directory.h"

namespace linemend::testing {
namespace {

// failureStop is expected to leave by throwing ProgramExit. If it came back instead, the result
// would be -1, which fails the comparison with 255 in each test.
int statusOfStop(PassRecords& records, const Fault& fault) {
  try {
    failureStop(records.console, records.channels, fault);
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  return -1;
}

// The row is stated without its line ends; the test adds them around it.
struct ReportCase {
  const char* name;
  Fault fault;
  const char* row;
};

class ReportRow : public ::testing::TestWithParam<ReportCase> {};

// Redirected output: a line end, the 57-character row, a line end, and no
// prompt and no wait.
TEST_P(ReportRow, IsWrittenFromTheOutputPosition) {
  PassFixture run;
  printText(run.records->console, "abc");

  EXPECT_EQ(statusOfStop(*run.records, GetParam().fault), 255);

  const std::string row = GetParam().row;
  // Checks the table as well as the program: a mistyped expected row fails here first, before it
  // is compared with the output.
  EXPECT_EQ(row.size(), 57u);
  EXPECT_EQ(run.shown(), "abc\r\n" + row + "\r\n");
}

// The cases fix the number format: 5 is shown as 05, and 0xABCD with 0x00EF as ABCD:00EF, so both
// address halves keep four digits.
INSTANTIATE_TEST_SUITE_P(
    FailureStop, ReportRow,
    ::testing::Values(ReportCase{"twoDigits", Fault{53, {0x0003, 0x0173}},
                                 "Error 53 occurred in module LINEMEND at address 0003:0173"},
                      ReportCase{"leadingZero", Fault{5, {0x0001, 0x0002}},
                                 "Error 05 occurred in module LINEMEND at address 0001:0002"},
                      ReportCase{"upperCaseHex", Fault{75, {0xABCD, 0x00EF}},
                                 "Error 75 occurred in module LINEMEND at address ABCD:00EF"}),
    [](const ::testing::TestParamInfo<ReportCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST(FailureStop, AtTheStartOfALineStillBeginsWithALineEnd) {
  PassFixture run;
  EXPECT_EQ(statusOfStop(*run.records, Fault{61, {0x0003, 0x0134}}), 255);
  EXPECT_EQ(run.shown(), "\r\nError 61 occurred in module LINEMEND at address 0003:0134\r\n");
}

TEST(FailureStop, ClosesEveryChannelWritingItsPendingOutput) {
  PassFixture run;
  ChannelTable& table = run.records->channels;
  openOutput(table, run.records->files, "ONE.TXT", 2);
  openOutput(table, run.records->files, "TWO.TXT", 7);
  writeBytes(table, 2, "pending one");
  writeBytes(table, 7, "pending two");

  EXPECT_EQ(statusOfStop(*run.records, Fault{57, {0x0003, 0x0124}}), 255);

  EXPECT_EQ(readFile(run.drive.file("ONE.TXT")), "pending one");
  EXPECT_EQ(readFile(run.drive.file("TWO.TXT")), "pending two");
  // A negative handle marks a closed channel. The loop covers the whole table, so channels that
  // were never opened must be negative too.
  for (const FileChannel& channel : table.channels) EXPECT_LT(channel.handle, 0);
}

// A channel that cannot be written any more does not stop the others from
// being closed, and the report names the first fault.
TEST(FailureStop, AFaultWhileClosingIsDropped) {
  PassFixture run;
  ChannelTable& table = run.records->channels;
  openOutput(table, run.records->files, "BAD.TXT", 3);
  openOutput(table, run.records->files, "GOOD.TXT", 5);
  writeBytes(table, 3, "lost");
  writeBytes(table, 5, "kept");
  const int readOnly = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(readOnly, 0);
  // The channel keeps its descriptor number, but that number now refers to a read-only opening.
  // Writing the pending "lost" therefore fails, while closing the descriptor still works.
  ASSERT_GE(::dup2(readOnly, table.channels[3].handle), 0);
  ::close(readOnly);

  EXPECT_EQ(statusOfStop(*run.records, Fault{53, {0x0003, 0x0173}}), 255);

  EXPECT_EQ(run.shown(), "\r\nError 53 occurred in module LINEMEND at address 0003:0173\r\n");
  EXPECT_EQ(readFile(run.drive.file("GOOD.TXT")), "kept");
  for (const FileChannel& channel : table.channels) EXPECT_LT(channel.handle, 0);
}

constexpr const char* kPrompt = "Hit any key to return to system";

// On the terminal: the prompt, keys typed earlier thrown away, then one key
// that is not shown.
TEST(FailureStopOnTerminal, WaitsForOneUnseenKey) {
  // The lambda runs in the child, and the value it returns is what waitForExit reports.
  PtyRun run = startFunctionOnPty([] {
    auto records = std::make_unique<PassRecords>();
    openConsole(records->console, 0, 1);
    enterKeyMode(0);
    clearScreen(records->console);
    printText(records->console, "READY");
    // Takes only the "g", so "xyz" is still unread when the stop begins.
    readConsoleKey(records->console);
    return statusOfStop(*records, Fault{53, {0x0003, 0x0173}});
  });
  PtyRunGuard guard{run};

  ASSERT_TRUE(waitForText(run, "READY"));
  typeKeys(run, "gxyz");  // "xyz" is typed ahead of the prompt
  ASSERT_TRUE(waitForText(run, kPrompt));
  // Any of "xyz" left would end the wait at once.
  ASSERT_TRUE(waitForKeyWait(run)) << "it does not wait for a key";

  typeKeys(run, "k");
  EXPECT_EQ(waitForExit(run), 255);

  const ScreenShot shot = takeScreenShot(run);
  EXPECT_EQ(trimmedRowText(shot, 1), "READY");
  EXPECT_EQ(trimmedRowText(shot, 2), "Error 53 occurred in module LINEMEND at address 0003:0173");
  // The empty row shows that a blank line separates the report from the prompt.
  EXPECT_EQ(trimmedRowText(shot, 3), "");
  EXPECT_EQ(trimmedRowText(shot, 4), kPrompt);
  EXPECT_EQ(trimmedRowText(shot, 5), "") << "the key is not shown";
  EXPECT_EQ(shot.cursorRow, 5);
  EXPECT_EQ(shot.cursorColumn, 1);
  EXPECT_TRUE(shot.cursorVisible);
  // enterKeyMode changed the terminal earlier, so line input and echo must be back on by the time
  // the child ends.
  const TerminalModes modes = terminalModes(run);
  EXPECT_TRUE(modes.canonical);
  EXPECT_TRUE(modes.echo);
}

// Standard input redirected: no prompt and no wait, even on a terminal. A
// full row leaves the pending wrap, and the line end moves one row only.
TEST(FailureStopOnTerminal, RedirectedInputGetsNoPrompt) {
  PtyRun run = startFunctionOnPty([] {
    auto records = std::make_unique<PassRecords>();
    const int nothing = ::open("/dev/null", O_RDONLY);
    openConsole(records->console, nothing, 1);
    // Key mode is set through descriptor 1 because the console's input is /dev/null here, and only
    // the output is the terminal.
    enterKeyMode(1);
    clearScreen(records->console);
    printText(records->console, std::string(80, 'x'));
    return statusOfStop(*records, Fault{75, {0x0003, 0x0164}});
  });
  PtyRunGuard guard{run};

  EXPECT_EQ(waitForExit(run), 255);

  const ScreenShot shot = takeScreenShot(run);
  EXPECT_EQ(trimmedRowText(shot, 1), std::string(80, 'x'));
  // Row 2 directly follows the 80 filled columns. A wrap plus a separate line end would have put
  // the report on row 3.
  EXPECT_EQ(trimmedRowText(shot, 2), "Error 75 occurred in module LINEMEND at address 0003:0164");
  EXPECT_EQ(trimmedRowText(shot, 3), "");
  EXPECT_EQ(run.transcript.find(kPrompt), std::string::npos);
  EXPECT_TRUE(shot.cursorVisible);
}

}  // namespace
}  // namespace linemend::testing
