// Signals and terminals that misbehave, on the real binary in a real
// pseudo-terminal: no hang, no busy loop, the terminal's settings back where
// the terminal still exists, and the file promise kept.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/cleaned_text.h"
#include "support/pty_screen.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using namespace std::chrono_literals;
using testing::cleanedText;
using testing::fileExists;
using testing::PtyOptions;
using testing::PtyRun;
using testing::PtyRunGuard;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

enum class Stage { request, list, pass, failureWait };

const char* stageName(Stage stage) {
  switch (stage) {
    case Stage::request:
      return "request";
    case Stage::list:
      return "list";
    case Stage::pass:
      return "pass";
    case Stage::failureWait:
      return "failureWait";
  }
  return "?";
}

std::string passText() {
  // Long enough that the echo on the terminal lasts well over the moment the
  // test needs to send its signal.
  std::string text;
  while (text.size() < (16u << 20)) {
    text += "a line of text.  with  blanks\tand a tab\r\n\r\nand one more line!\r\n";
  }
  return text;
}

struct Scene {
  TempDirectory dir;
  std::string original;
  PtyRun run;

  explicit Scene(Stage stage) {
    original = stage == Stage::pass ? passText() : std::string("some text.  here\r\n");
    writeFile(dir.file("story.txt"), original);
    writeFile(dir.file("report.txt"), "another file\r\n");
    PtyOptions options;
    options.workingDirectory = dir.path;
    run = testing::startProgramOnPty({LINEMEND_BINARY}, options);
  }

  // Brings the run to the stage; false when it did not get there.
  bool reach(Stage stage) {
    if (!testing::waitForTypingCursor(run)) return false;
    switch (stage) {
      case Stage::request:
        return true;
      case Stage::list:
        testing::typeKeys(run, "st\r");
        return testing::waitForText(run, "LIST OF MATCHING FILES") &&
               testing::waitForTypingCursor(run);
      case Stage::pass: {
        testing::typeKeys(run, "story.txt\r");
        // Until the work file is there; the bound only stops a hang.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!fileExists(dir.file("XYZXYZ"))) {
          if (std::chrono::steady_clock::now() > deadline || testing::outputEnded(run)) {
            return false;
          }
          testing::pumpOutput(run, 1ms);
        }
        return true;
      }
      case Stage::failureWait:
        testing::typeKeys(run, "report.all\r");
        return testing::waitForText(run, "Hit any key to return to system");
    }
    return false;
  }

  // The chosen file unchanged, or cleaned under its name, or (only once it
  // is gone) cleaned in XYZXYZ.
  void expectPromiseKept() {
    const std::string cleaned = cleanedText(original);
    if (fileExists(dir.file("story.txt"))) {
      const std::string now = readFile(dir.file("story.txt"));
      EXPECT_TRUE(now == original || now == cleaned) << "story.txt changed into something else";
    } else {
      ASSERT_TRUE(fileExists(dir.file("XYZXYZ")));
      EXPECT_EQ(readFile(dir.file("XYZXYZ")), cleaned);
    }
    EXPECT_EQ(readFile(dir.file("report.txt")), "another file\r\n");
  }
};

// True while the signal is pending for the process or its main thread:
// blocked, or not yet taken.
bool signalWaiting(pid_t pid, int signalNumber) {
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  for (const char* field : {"\nSigPnd:", "\nShdPnd:"}) {
    const std::size_t at = status.find(field);
    if (at == std::string::npos) continue;
    const unsigned long long mask = std::stoull(status.substr(at + 8), nullptr, 16);
    if ((mask >> (signalNumber - 1)) & 1U) return true;
  }
  return false;
}

struct SignalCase {
  int signalNumber;
  Stage stage;
};

std::string caseName(const ::testing::TestParamInfo<SignalCase>& info) {
  return std::string(sigabbrev_np(info.param.signalNumber)) + "_" + stageName(info.param.stage);
}

class SignalAtStage : public ::testing::TestWithParam<SignalCase> {};

// What the kernel says of a run that should have ended: its state, the
// signals pending and blocked, and the call it sleeps in.
std::string processReport(pid_t pid) {
  const std::string process = "/proc/" + std::to_string(pid);
  if (!fileExists(process + "/status")) return "gone";
  std::string report;
  const std::string status = readFile(process + "/status");
  for (const char* field : {"State:", "SigPnd:", "ShdPnd:", "SigBlk:", "SigCgt:", "Threads:"}) {
    const std::size_t at = status.find(field);
    if (at != std::string::npos) report += status.substr(at, status.find('\n', at) - at) + "; ";
  }
  if (fileExists(process + "/syscall")) report += "syscall " + readFile(process + "/syscall");
  return report;
}

TEST_P(SignalAtStage, EndsCleanlyOrIsIgnored) {
  const SignalCase c = GetParam();
  Scene scene(c.stage);
  PtyRunGuard guard{scene.run};
  ASSERT_TRUE(scene.reach(c.stage));
  // Where the run waits for a key, the signal comes once it sleeps there, so
  // it never lands in the moment between drawing and waiting.
  if (c.stage != Stage::pass) {
    ASSERT_TRUE(testing::waitForKeyWait(scene.run));
  }
  testing::signalChild(scene.run, c.signalNumber);

  if (c.signalNumber == SIGTERM || c.signalNumber == SIGHUP) {
    // Ends by that signal, with the terminal given back. The bound only
    // keeps a hang from stopping the suite; a loaded machine under the
    // thread sanitizer may take a while to come to it.
    const int status = testing::waitForExit(scene.run, 120s);
    ASSERT_NE(status, -1) << "no end after the signal: " << processReport(scene.run.pid);
    // A pass may just have finished when the signal came.
    if (!(c.stage == Stage::pass && status == 0)) {
      EXPECT_EQ(status, 128 + c.signalNumber);
    }
    const testing::TerminalModes modes = testing::terminalModes(scene.run);
    EXPECT_TRUE(modes.canonical);
    EXPECT_TRUE(modes.echo);
    EXPECT_TRUE(modes.signals);
    EXPECT_TRUE(testing::takeScreenShot(scene.run).cursorVisible);
    scene.expectPromiseKept();
    return;
  }

  // SIGINT and SIGQUIT change nothing: the run goes on to its normal end.
  // Keys after the signal are still taken: an arrow key rings the bell at a
  // prompt, and the failure stop comes to its key wait.
  if (c.stage == Stage::request || c.stage == Stage::list) {
    const std::size_t sent = scene.run.transcript.size();
    testing::typeKeys(scene.run, "\x1b[A");
    ASSERT_TRUE(testing::waitForBell(scene.run, sent)) << "the signal ended the run";
  }
  if (c.stage == Stage::failureWait) {
    ASSERT_TRUE(testing::waitForKeyWait(scene.run)) << "the signal ended the run";
  }
  if (c.stage != Stage::pass) {
    EXPECT_FALSE(signalWaiting(scene.run.pid, c.signalNumber)) << "the signal was held back";
  }
  switch (c.stage) {
    case Stage::request:
      testing::typeKeys(scene.run, "\r");
      EXPECT_EQ(testing::waitForExit(scene.run), 0);
      EXPECT_EQ(readFile(scene.dir.file("story.txt")), scene.original);
      break;
    case Stage::list:
      testing::typeKeys(scene.run, "1\r");
      EXPECT_EQ(testing::waitForExit(scene.run), 0);
      EXPECT_EQ(readFile(scene.dir.file("story.txt")), cleanedText(scene.original));
      break;
    case Stage::pass:
      EXPECT_EQ(testing::waitForExit(scene.run, 120s), 0);
      EXPECT_EQ(readFile(scene.dir.file("story.txt")), cleanedText(scene.original));
      break;
    case Stage::failureWait:
      // In its key wait, after the keys typed during its pause were thrown away.
      testing::typeKeys(scene.run, "x");
      EXPECT_EQ(testing::waitForExit(scene.run), 255);
      break;
  }
  EXPECT_TRUE(testing::terminalModes(scene.run).canonical);
  scene.expectPromiseKept();
}

INSTANTIATE_TEST_SUITE_P(
    EverySignalEveryStage, SignalAtStage,
    ::testing::Values(SignalCase{SIGTERM, Stage::request}, SignalCase{SIGTERM, Stage::list},
                      SignalCase{SIGTERM, Stage::pass}, SignalCase{SIGTERM, Stage::failureWait},
                      SignalCase{SIGHUP, Stage::request}, SignalCase{SIGHUP, Stage::list},
                      SignalCase{SIGHUP, Stage::pass}, SignalCase{SIGHUP, Stage::failureWait},
                      SignalCase{SIGINT, Stage::request}, SignalCase{SIGINT, Stage::list},
                      SignalCase{SIGINT, Stage::pass}, SignalCase{SIGINT, Stage::failureWait},
                      SignalCase{SIGQUIT, Stage::request}, SignalCase{SIGQUIT, Stage::list},
                      SignalCase{SIGQUIT, Stage::pass}, SignalCase{SIGQUIT, Stage::failureWait}),
    caseName);

TEST(ResizedTerminal, ListIsRedrawnAndTheRunGoesOn) {
  Scene scene(Stage::list);
  PtyRunGuard guard{scene.run};
  ASSERT_TRUE(scene.reach(Stage::list));
  const testing::ScreenShot before = testing::takeScreenShot(scene.run);

  // Larger, smaller than the screen, and back: each resize redraws the model
  // (on the larger terminal in its top left corner) or shows the notice.
  for (const auto& [rows, columns] : {std::pair{30, 100}, std::pair{20, 60}, std::pair{25, 80}}) {
    const std::size_t sent = scene.run.transcript.size();
    testing::resizeTerminal(scene.run, rows, columns);
    const std::string notice =
        "linemend: needs 80 x 25, now " + std::to_string(columns) + " x " + std::to_string(rows);
    const bool fits = rows >= 25 && columns >= 80;
    ASSERT_TRUE(testing::waitForScreen(
        scene.run,
        [&](const testing::ScreenShot& shot) {
          if (scene.run.transcript.size() == sent) return false;
          if (!fits) return testing::rowText(shot, 1).find(notice) != std::string::npos;
          for (std::size_t row = 0; row < before.rows.size(); ++row) {
            if (shot.rows[row].substr(0, 80) != before.rows[row]) return false;
          }
          return shot.cursorRow == before.cursorRow && shot.cursorColumn == before.cursorColumn;
        }))
        << rows << " x " << columns << ": the list was not redrawn as it was";
  }
  testing::typeKeys(scene.run, "1\r");
  EXPECT_EQ(testing::waitForExit(scene.run), 0);
  EXPECT_EQ(readFile(scene.dir.file("story.txt")), cleanedText(scene.original));
}

// CPU time the child used, to tell a wait from a busy loop.
double childCpuSeconds(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // utime and stime are fields 14 and 15, after the parenthesised name.
  std::size_t at = stat.rfind(')') + 2;
  for (int field = 3; field < 14; ++field) at = stat.find(' ', at) + 1;
  const long user = std::stol(stat.substr(at));
  const long system = std::stol(stat.substr(stat.find(' ', at) + 1));
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST(ClosedTerminal, AtEveryStageTheRunEndsWithoutHanging) {
  for (Stage stage : {Stage::request, Stage::list, Stage::pass, Stage::failureWait}) {
    SCOPED_TRACE(stageName(stage));
    Scene scene(stage);
    PtyRunGuard guard{scene.run};
    ASSERT_TRUE(scene.reach(stage));
    testing::closeMaster(scene.run);
    if (stage != Stage::pass && testing::waitForExit(scene.run, 300ms) == -1) {
      // Still there a moment later: it must be waiting, not spinning.
      const double before = childCpuSeconds(scene.run.pid);
      if (testing::waitForExit(scene.run, 500ms) == -1) {
        EXPECT_LT(childCpuSeconds(scene.run.pid) - before, 0.2) << "busy loop";
      }
    }
    EXPECT_NE(testing::waitForExit(scene.run, 120s), -1) << "the run did not end";
    scene.expectPromiseKept();
  }
}

}  // namespace
}  // namespace linemend
