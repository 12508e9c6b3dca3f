// The chosen file removed or replaced while the list is on the screen, on the
// real binary in a real pseudo-terminal.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/cleaned_text.h"
#include "support/pty_screen.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using testing::cleanedText;
using testing::fileExists;
using testing::PtyOptions;
using testing::PtyRun;
using testing::PtyRunGuard;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

enum class Change { removed, replacedByLink, replacedByOtherText };

// One row of the table at the end of the tests: the name becomes the suffix of the test's name,
// and the change picks what happens to story.txt while the list waits.
struct ChangeCase {
  const char* name;
  Change change;
};

class ChangedUnderTheList : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedUnderTheList, KeepsEveryFileWhole) {
  const ChangeCase c = GetParam();
  TempDirectory dir;
  TempDirectory elsewhere;
  const std::string story = "the story.  as it was\r\n\r\n";
  const std::string stars = "stars.  shine\r\n";
  // Both names begin with "st", so the answer "st" matches two files and brings up the list, with
  // STORY.TXT expected as its entry 2.
  writeFile(dir.file("story.txt"), story);
  writeFile(dir.file("stars.txt"), stars);
  writeFile(elsewhere.file("precious"), "not to be touched");

  PtyOptions options;
  options.workingDirectory = dir.path;
  PtyRun run = testing::startProgramOnPty({LINEMEND_BINARY}, options);
  PtyRunGuard guard{run};
  ASSERT_TRUE(testing::waitForTypingCursor(run));
  testing::typeKeys(run, "st\r");
  ASSERT_TRUE(testing::waitForText(run, "2  STORY.TXT"));
  // The change must come after the search has finished and the program waits for a number. Made
  // earlier, it would only alter what the search finds.
  ASSERT_TRUE(testing::waitForTypingCursor(run));

  const std::string replacement = "another text.  put there meanwhile\r\n";
  ::unlink(dir.file("story.txt").c_str());
  // The old file is already unlinked here in every case. symlink() fails with EEXIST on a name
  // that still exists, so that order matters.
  if (c.change == Change::replacedByLink) {
    ASSERT_EQ(::symlink(elsewhere.file("precious").c_str(), dir.file("story.txt").c_str()), 0);
  }
  if (c.change == Change::replacedByOtherText) writeFile(dir.file("story.txt"), replacement);
  testing::typeKeys(run, "2\r");

  if (c.change == Change::replacedByOtherText) {
    // A new file under the chosen name is the user's file now: it is cleaned.
    EXPECT_EQ(testing::waitForExit(run), 0);
    EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(replacement));
  } else {
    // The removed file and the link share this branch: both must end in the same report, one key
    // and status 255.
    ASSERT_TRUE(testing::waitForText(run, "Hit any key to return to system"));
    // The chosen name leads to no file the search could have handed out.
    ASSERT_TRUE(
        testing::waitForText(run, "Error 53 occurred in module LINEMEND at address 0003:0104"));
    ASSERT_TRUE(testing::waitForKeyWait(run));
    testing::typeKeys(run, " ");
    EXPECT_EQ(testing::waitForExit(run), 255);
    // The run stops without leaving a work file behind.
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  }
  EXPECT_EQ(readFile(dir.file("stars.txt")), stars);
  // This file lies outside the working directory and is reached through the link, so a run that
  // followed the link could change it.
  EXPECT_EQ(readFile(elsewhere.file("precious")), "not to be touched");
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedUnderTheList,
                         ::testing::Values(ChangeCase{"removed", Change::removed},
                                           ChangeCase{"replacedByLink", Change::replacedByLink},
                                           ChangeCase{"replacedByOtherText",
                                                      Change::replacedByOtherText}),
                         [](const ::testing::TestParamInfo<ChangeCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace linemend
