// Paths as the user types them and folders as they are at each step, on the
// real binary with redirected input in a fresh folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include "support/cleaned_text.h"
#include "support/program_process.h"
#include "support/pty_screen.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using namespace std::chrono_literals;
using testing::cleanedText;
using testing::fileExists;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

// Each text is different, so a file that got another's contents is noticed, and each has a double
// blank that cleaning takes out, so a cleaned file never equals its original.
constexpr const char* kTop = "top level.  text\r\n";
constexpr const char* kHist = "top hist.  text\r\n";
constexpr const char* kSubHist = "sub hist.  text\r\n";
constexpr const char* kDeep = "deep.  text\r\n";
constexpr const char* kHidden = "hidden.  text\r\n";

// HIST1.TXT and TOP.TXT at the top, SUB\HIST1.TXT, SUB\DEEP\D.TXT, a hidden
// folder .hid with IN.TXT, a link to SUB and a link to TOP.TXT.
void makeTree(const TempDirectory& dir) {
  // A failed ASSERT leaves only this function, which must return void for that reason. Each folder
  // is made before the files in it. The link targets are relative, so they are resolved from the
  // folder that holds the link and stay inside the temporary directory.
  writeFile(dir.file("hist1.txt"), kHist);
  writeFile(dir.file("top.txt"), kTop);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("sub/deep").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file(".hid").c_str(), 0755), 0);
  writeFile(dir.file("sub/hist1.txt"), kSubHist);
  writeFile(dir.file("sub/deep/d.txt"), kDeep);
  writeFile(dir.file(".hid/in.txt"), kHidden);
  ASSERT_EQ(::symlink("sub", dir.file("linked").c_str()), 0);
  ASSERT_EQ(::symlink("top.txt", dir.file("toplink.txt").c_str()), 0);
}

// Holds the five real files of makeTree by name; the links are left out because reading them would
// give their targets' text again. A file added to makeTree must be added here too, or a change to
// it goes unseen.
std::map<std::string, std::string> treeTexts(const TempDirectory& dir) {
  std::map<std::string, std::string> texts;
  for (const char* name :
       {"hist1.txt", "top.txt", "sub/hist1.txt", "sub/deep/d.txt", ".hid/in.txt"}) {
    texts[name] = readFile(dir.file(name));
  }
  return texts;
}

struct PathCase {
  const char* name;
  const char* typed;    // the answers, each ended by CR
  const char* changed;  // the file of the tree that is cleaned; nullptr: none
  int exitStatus;
  const char* shown;  // a text the transcript holds
};

// A path ending in ".." lists the folder it leads to, so "sub\..", and even "nosuch\.." with no
// such folder, list the top one, where 1 is HIST1.TXT and 2 is TOP.TXT. A path with a full file
// name needs no second answer. The hidden folder is reached by its short name hid~1, and a linked
// folder leads to the real file in sub. A link to a file is not found: the second CR then answers
// the notice and the third ends the run.
const PathCase kPathCases[] = {
    {"DotDotBackslashFirst", "sub\\..\r1\r", "hist1.txt", 0, "1  HIST1.TXT"},
    {"DotDotBackslashSecond", "sub\\..\r2\r", "top.txt", 0, "2  TOP.TXT"},
    {"DotDotSlash", "sub/..\r2\r", "top.txt", 0, "2  TOP.TXT"},
    {"DotDotFromDeep", "sub\\deep\\..\r1\r", "sub/hist1.txt", 0, "1  HIST1.TXT"},
    {"DotDotFromMissing", "nosuch\\..\r2\r", "top.txt", 0, "2  TOP.TXT"},
    {"DotDotThenName", "sub\\..\\top.txt\r", "top.txt", 0, ""},
    {"HiddenFolderExactName", "hid~1\\in.txt\r", ".hid/in.txt", 0, ""},
    {"HiddenFolderAll", "hid~1\\all\r1\r", ".hid/in.txt", 0, "1  IN.TXT"},
    {"LinkedFolderExactName", "linked\\hist1.txt\r", "sub/hist1.txt", 0, ""},
    {"LinkedFolderAll", "linked\\all\r1\r", "sub/hist1.txt", 0, "1  HIST1.TXT"},
    {"LinkToAFileIsNotFound", "toplink.txt\r\r\r", nullptr, 0, "TOPLINK.TXT NOT FOUND"},
    {"LinkToAFileIsNotAFolder", "toplink.txt\\all\r\r\r", nullptr, 0, "NOT FOUND"},
};

// GoogleTest finds this by the argument's namespace and uses it in its messages; without it the
// case would be printed as raw bytes.
void PrintTo(const PathCase& c, std::ostream* out) {
  *out << c.name;
}

class PathAnswer : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathAnswer, CleansTheListedFileAndNoOther) {
  const PathCase& c = GetParam();
  TempDirectory dir;
  makeTree(dir);
  const auto before = treeTexts(dir);
  testing::ProcessOptions options;
  options.workingDirectory = dir.path;
  testing::ProgramProcess process = testing::startRedirected(c.typed, options);
  ASSERT_EQ(testing::waitForProgram(process), c.exitStatus);
  // Read only after the program has ended, so the transcript is complete.
  const std::string transcript = readFile(process.outputPath);
  EXPECT_NE(transcript.find(c.shown), std::string::npos) << transcript;
  // For "sub\deep\.." and 1, sub/hist1.txt must hold its cleaned text and the other four their old
  // one, among them the top hist1.txt, which has the same name. With changed null, all five must
  // be as before; the null test comes first because a string must not be compared with a null
  // pointer.
  for (const auto& [name, text] : treeTexts(dir)) {
    const bool cleaned = c.changed != nullptr && name == c.changed;
    EXPECT_EQ(text, cleaned ? cleanedText(before.at(name)) : before.at(name)) << name;
  }
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  EXPECT_FALSE(fileExists(dir.file("sub/XYZXYZ")));
  // lstat looks at the link itself, where stat would follow it to top.txt. The link must still be
  // one, even in the cases that clean its target.
  struct stat link {};
  EXPECT_TRUE(::lstat(dir.file("toplink.txt").c_str(), &link) == 0 && S_ISLNK(link.st_mode));
}

// The hidden folder never shows in a list of the top folder.
TEST(PathListings, HiddenAndLinkedEntriesAreNeverListed) {
  TempDirectory dir;
  makeTree(dir);
  testing::ProcessOptions options;
  options.workingDirectory = dir.path;
  // "all" opens the list, the second CR leaves it and the third ends the run at the request
  // prompt.
  testing::ProgramProcess process = testing::startRedirected("all\r\r\r", options);
  ASSERT_EQ(testing::waitForProgram(process), 0);
  const std::string transcript = readFile(process.outputPath);
  EXPECT_NE(transcript.find("1  HIST1.TXT"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("2  TOP.TXT"), std::string::npos) << transcript;
  // Each entry's number is followed by two blanks, so the absence of "3  " shows that the list
  // ends after two files and that the folder sub has no entry either.
  EXPECT_EQ(transcript.find("3  "), std::string::npos) << transcript;
  for (const char* hidden : {"HID~1", "LINKED", "TOPLINK"}) {
    EXPECT_EQ(transcript.find(hidden), std::string::npos) << hidden;
  }
}

// Another program changes the folder between two requests of one run: the
// second request sees it as it is then, and the new file can be cleaned.
TEST(PathListings, EachRequestSeesTheFolderAsItIsNow) {
  TempDirectory dir;
  writeFile(dir.file("old.txt"), "old.  text\r\n");
  writeFile(dir.file("keep.txt"), "keep.  text\r\n");
  testing::PtyOptions options;
  options.workingDirectory = dir.path;
  // A terminal is needed here: the test has to change the folder while the program waits between
  // two answers, and must see each screen before it types on.
  testing::PtyRun run = testing::startProgramOnPty({LINEMEND_BINARY}, options);
  testing::PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  // Nothing matches "qqq", so the program has already looked at the folder and now waits at the
  // notice. The changes below therefore fall between two requests.
  testing::typeKeys(run, "qqq\r");
  ASSERT_TRUE(testing::waitForText(run, "NOT FOUND - HIT ENTER"));
  ::unlink(dir.file("old.txt").c_str());
  writeFile(dir.file("new.txt"), "new.  text\r\n");
  ASSERT_EQ(::mkdir(dir.file("fresh").c_str(), 0755), 0);
  writeFile(dir.file("fresh/f.txt"), "fresh.  text\r\n");
  testing::typeKeys(run, "\r");
  // The text tells which screen is up and the cursor that it is ready for an answer; both are
  // awaited before the next keys.
  ASSERT_TRUE(testing::waitForText(run, "HIT ENTER TO END"));
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  // The folder fresh did not exist when the program started, so finding F.TXT in it needs a new
  // look at the disk. Enter then leaves this list without cleaning anything.
  testing::typeKeys(run, "fresh\\all\r");
  ASSERT_TRUE(testing::waitForText(run, "1  F.TXT"));
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "\r");
  ASSERT_TRUE(testing::waitForText(run, "HIT ENTER TO END"));
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "all\r");
  ASSERT_TRUE(testing::waitForText(run, "1  KEEP.TXT"));
  // The list as it was at the start would have OLD.TXT as number 2. NEW.TXT in that place shows
  // that the deleted file is gone from the list and the new one is in it, and the answer "2" must
  // then clean new.txt.
  ASSERT_TRUE(testing::waitForText(run, "2  NEW.TXT"));
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "2\r");
  EXPECT_EQ(testing::waitForExit(run), 0);
  EXPECT_EQ(readFile(dir.file("new.txt")), cleanedText("new.  text\r\n"));
  EXPECT_EQ(readFile(dir.file("keep.txt")), "keep.  text\r\n");
  EXPECT_FALSE(fileExists(dir.file("old.txt")));
}

// The name function puts the case's name in place of its index, as in
// Answers/PathAnswer.CleansTheListedFileAndNoOther/DotDotSlash, so one case can be run by name.
// Two rows must not share a name.
INSTANTIATE_TEST_SUITE_P(Answers, PathAnswer, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace linemend
