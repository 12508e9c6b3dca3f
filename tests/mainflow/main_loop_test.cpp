// The top-level flow in the test process: a scripted clock, typed answers
// from a file and the screens written as redirected output.
#include "mainflow/main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mainflow/program_fixture.h"
#include "mainflow/start_up.h"
#include "support/request_rows.h"

namespace linemend {
namespace {

using testing::ScriptedProgram;

// A clock that has moved on by more than a second at its third reading.
void scriptPause(Program& program) {
  program.clock.scripted = true;
  // The second reading is still inside the first second, so a pause that ended there would take
  // two readings; the third, one second and one unit of the last field past the first, ends it.
  program.clock.script = {{10, 0, 0, 0}, {10, 0, 0, 50}, {10, 0, 1, 1}};
}

// Redirected output carries plain rows, each ended by CR LF, with the two notices following the
// banner directly.
std::string startUpBytes() {
  std::string bytes;
  for (std::string_view row : testing::kExpectedBannerRows) bytes += std::string(row) + "\r\n";
  return bytes + std::string(testing::kExpectedFirstNotice) + "\r\n" +
         std::string(testing::kExpectedSecondNotice) + "\r\n";
}

// The typed answer appears after the prompt as an echo without its Enter; an empty answer leaves
// the prompt followed at once by CR LF.
std::string requestBytes(const std::string& typed) {
  std::string bytes;
  for (std::string_view row : testing::kExpectedRequestRows) bytes += std::string(row) + "\r\n";
  return bytes + "HIT ENTER TO END? " + typed + "\r\n";
}

// The search resumes one byte after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(RunLinemend, EnterAloneEndsAfterTheStartUpScreenAndPause) {
  ScriptedProgram run;
  scriptPause(*run.program);
  testing::writeFile(run.drive.file("HIST1.TXT"), "text  here");
  run.type("\r");
  EXPECT_EQ(runLinemend(*run.program), 0);
  // Compared whole, so a stray byte before, between or after the two screens fails the test.
  EXPECT_EQ(run.shown(), startUpBytes() + requestBytes(""));
  EXPECT_EQ(run.program->clock.readingsTaken, 3U);
  // The double space would not survive a cleaning, so its presence shows the file was left alone.
  EXPECT_EQ(testing::readFile(run.drive.file("HIST1.TXT")), "text  here");
}

TEST(RunLinemend, LeavingTheListShowsTheRequestScreenAgain) {
  ScriptedProgram run;
  scriptPause(*run.program);
  testing::writeFile(run.drive.file("HIST1.TXT"), "one");
  testing::writeFile(run.drive.file("HIST2.TXT"), "two");
  // Five answers: "his" lists both files, Enter leaves the list, "his" lists them again, Enter
  // leaves again, and the last Enter ends the run at the request screen.
  run.type("his\r\rhis\r\r\r");
  EXPECT_EQ(runLinemend(*run.program), 0);
  const std::string shown = run.shown();
  EXPECT_EQ(occurrences(shown, requestBytes("his")), 2U);
  EXPECT_EQ(occurrences(shown, "LIST OF MATCHING FILES SORTED BY NAME"), 2U);
  // The output must end with the unanswered request screen, with nothing shown after it.
  EXPECT_EQ(shown.substr(shown.size() - requestBytes("").size()), requestBytes(""));
  EXPECT_EQ(testing::readFile(run.drive.file("HIST2.TXT")), "two");
}

TEST(RunLinemend, ChosenFileIsCleaned) {
  ScriptedProgram run;
  scriptPause(*run.program);
  testing::writeFile(run.drive.file("HIST1.TXT"), "one");
  testing::writeFile(run.drive.file("hist2.txt"), "two  words.next\r\n\r\n");
  // "his" matches both names whatever their case, and 2 picks the second in name order, hist2.txt.
  run.type("his\r2\r");
  EXPECT_EQ(runLinemend(*run.program), 0);
  // The pass joins the two spaces, puts a space and a capital after the full stop, and drops the
  // empty last line.
  EXPECT_EQ(testing::readFile(run.drive.file("hist2.txt")), "two words. Next\r\n");
  EXPECT_FALSE(testing::fileExists(run.drive.file("XYZXYZ")));
}

// Each name in files is created holding "x"; report is a piece of the output, not the whole of it.
struct StopCase {
  const char* name;
  std::vector<std::string> files;
  std::string typed;
  std::string report;
};

class RunLinemendStop : public ::testing::TestWithParam<StopCase> {};

// Faults end the run through the failure stop: the report row, no key wait
// with redirected input and output, status 255.
TEST_P(RunLinemendStop, EndsWithTheFailureStop) {
  ScriptedProgram run;
  scriptPause(*run.program);
  for (const std::string& file : GetParam().files) testing::writeFile(run.drive.file(file), "x");
  run.type(GetParam().typed);
  EXPECT_EQ(runLinemend(*run.program), 255);
  const std::string shown = run.shown();
  EXPECT_NE(shown.find(GetParam().report), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Hit any key"), std::string::npos);
  for (const std::string& file : GetParam().files) {
    // A stop must leave the files as they were.
    EXPECT_EQ(testing::readFile(run.drive.file(file)), "x");
  }
}

// All cases end with status 255, so only the report tells them apart; the two with error 64 differ
// just in the address, 0002:0236 against 0002:0233. The empty typed text gives an input that ends
// at the first read. Each name becomes part of a test name, so it may hold only letters, digits
// and underscores, and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Faults, RunLinemendStop,
    ::testing::Values(StopCase{"BadPatternMadeByThePartialNameRule",
                               {"HISTORY1.TXT"},
                               "history1\r",
                               "\r\nError 64 occurred in module LINEMEND at address 0002:0236"},
                      StopCase{"NumberOutOfRange",
                               {"HIST1.TXT", "HIST2.TXT"},
                               "his\r40000\r",
                               "Error 06 occurred in module LINEMEND at address 0004:0303"},
                      StopCase{"InputEndsBeforeAnAnswer",
                               {"HIST1.TXT"},
                               "",
                               "Error 62 occurred in module LINEMEND at address 0004:0201"},
                      StopCase{"WildcardInTheChosenName",
                               {"HIST"},
                               "hist?\r",
                               "Error 64 occurred in module LINEMEND at address 0002:0233"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace linemend
