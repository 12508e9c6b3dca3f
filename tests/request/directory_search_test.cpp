/*
 * Checks the search for file names by DOS pattern against real temporary folders that stand in for
 * drives. A search starts with findFirstMatch, goes on with findNextMatch and ends with an empty
 * text; after that a further call is a fault until a new search starts. The state lives in a
 * DirectorySearch, while the drives and their names live in a DosFileSystem that has to be set up
 * first. Expected orders are read from the host itself, because the search promises the folder's
 * own order and not a sorted one. The last tests hold findFirstMatchOnly against the full search
 * on the same folders.
 */
#include "request/directory_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "records/fault.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using testing::TempDirectory;
using testing::writeFile;

// The names come unsorted and include hidden files and folders, so callers have to pick out what a
// search may return. The directory has to exist.
std::vector<std::string> hostOrder(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(directory.c_str());
  while (const dirent* item = ::readdir(listing)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

// Runs one search to its end. The empty text that stops the loop also makes the search inactive,
// so the same object can be used for the next pattern.
std::vector<Text> allMatches(DirectorySearch& search, DosFileSystem& files,
                             const std::string& pattern) {
  std::vector<Text> names;
  for (Text name = findFirstMatch(search, files, pattern); !name.empty();
       name = findNextMatch(search, files)) {
    names.push_back(name);
  }
  return names;
}

// Returns 0 when no fault was raised, whatever name came back, so a result of 0 does not mean that
// a match was found.
int faultOfNext(DirectorySearch& search, DosFileSystem& files) {
  try {
    (void)findNextMatch(search, files);
  } catch (const Fault& fault) {
    return fault.error;
  }
  return 0;
}

struct SearchFixture : ::testing::Test {
  TempDirectory dir;
  DosFileSystem files;
  DirectorySearch search;
  // The temporary folder becomes drive C, which is drives[0] in the tests below.
  void SetUp() override { setUpDrives(files, dir.path); }
};

TEST_F(SearchFixture, NamesComeInHostOrderAndOnlyPlainFiles) {
  for (const char* name : {"hist2.txt", "hist1.txt", "notes", "zeta.doc", "alpha.txt"}) {
    writeFile(dir.file(name), name);
  }
  // A file without write permission is still a plain file and has to be listed, unlike the hidden
  // file, folder, pipe and link made next.
  writeFile(dir.file("readonly.txt"), "r", 0444);
  writeFile(dir.file(".hidden.txt"), "h");
  ASSERT_EQ(::mkdir(dir.file("subdir.txt").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("hist1.txt", dir.file("link.txt").c_str()), 0);

  std::vector<Text> expected;
  for (const std::string& name : hostOrder(dir.path)) {
    if (name == "hist2.txt" || name == "hist1.txt" || name == "notes" || name == "zeta.doc" ||
        name == "alpha.txt" || name == "readonly.txt") {
      // Upper case alone gives the expected name here because these names already fit the 8.3 form
      // and need no alias.
      expected.push_back(upperCased(name));
    }
  }
  EXPECT_EQ(allMatches(search, files, "*.*"), expected);
  EXPECT_FALSE(search.active);

  std::vector<Text> texts;
  for (const Text& name : expected) {
    // For "HIST1.TXT", 9 characters long, the part from position 5 is ".TXT". The size test keeps
    // substr from starting before the text.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".TXT") texts.push_back(name);
  }
  EXPECT_EQ(allMatches(search, files, "*.TXT"), texts);
}

TEST_F(SearchFixture, HiddenSystemAndDirectoriesNeverMatchEvenByName) {
  writeFile(dir.file(".secret"), "h");
  ASSERT_EQ(::mkdir(dir.file("docs").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/etc/hostname", dir.file("link").c_str()), 0);
  // The patterns name each entry directly, SECRET~1 being the form an alias of the hidden file
  // would take, so the entries are kept out by their kind and not merely left out of listings.
  for (const char* pattern : {"SECRET~1", "DOCS", "PIPE", "LINK", "*.*", "*"}) {
    EXPECT_EQ(findFirstMatch(search, files, pattern), "") << pattern;
    EXPECT_FALSE(search.active);
  }
}

TEST_F(SearchFixture, AliasesAreHandedOutInUpperCase) {
  writeFile(dir.file("chapter one.txt"), "1");
  writeFile(dir.file("Hist1.Txt"), "h");
  std::vector<Text> names = allMatches(search, files, "");
  // The host may list the two files in either order, and this test is about the spelling of the
  // names only.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<Text>{"CHAPTE~1.TXT", "HIST1.TXT"}));
  EXPECT_EQ(findFirstMatch(search, files, "chapte~1.txt"), "CHAPTE~1.TXT");
}

TEST_F(SearchFixture, AMissingDirectoryGivesTheEmptyText) {
  writeFile(dir.file("file.txt"), "x");
  // FILE.TXT exists but is no folder. Using it as one gives the same empty text as a missing
  // folder and raises no fault.
  for (const char* pattern : {"NOWHERE\\*.*", "C:\\NOWHERE\\", "FILE.TXT\\*.*", "NO\\WHERE\\X"}) {
    EXPECT_EQ(findFirstMatch(search, files, pattern), "") << pattern;
    EXPECT_FALSE(search.active);
  }
}

// Three states have to give fault 5: no search yet, a search that ran out, and a first match that
// found nothing. The end itself is reported once as an empty text, and only the call after it
// faults.
TEST_F(SearchFixture, NextAfterTheEndIsFault5) {
  writeFile(dir.file("one.txt"), "1");
  EXPECT_EQ(faultOfNext(search, files), 5);  // never started
  EXPECT_EQ(findFirstMatch(search, files, "*.*"), "ONE.TXT");
  EXPECT_EQ(findNextMatch(search, files), "");
  EXPECT_EQ(faultOfNext(search, files), 5);
  EXPECT_EQ(findFirstMatch(search, files, "NONE.*"), "");
  EXPECT_EQ(faultOfNext(search, files), 5);
}

TEST_F(SearchFixture, ASecondFirstMatchStartsAgain) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(dir.file(name), name);
  const std::vector<Text> all = allMatches(search, files, "*.TXT");
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(findFirstMatch(search, files, "*.TXT"), all[0]);
  EXPECT_EQ(findNextMatch(search, files), all[1]);
  // The earlier search stands at its second name here. Starting again has to drop that position
  // and begin at the first name.
  EXPECT_EQ(findFirstMatch(search, files, "*.TXT"), all[0]);
  EXPECT_EQ(findNextMatch(search, files), all[1]);
  EXPECT_EQ(findNextMatch(search, files), all[2]);
  EXPECT_EQ(findNextMatch(search, files), "");
}

TEST_F(SearchFixture, SubdirectoryAndTestDrive) {
  ASSERT_EQ(::mkdir(dir.file("ab").c_str(), 0755), 0);
  writeFile(dir.file("ab/inner.txt"), "i");
  writeFile(dir.file("top.txt"), "t");
  EXPECT_EQ(allMatches(search, files, "C:\\AB\\"), (std::vector<Text>{"INNER.TXT"}));
  EXPECT_EQ(allMatches(search, files, "ab/*.txt"), (std::vector<Text>{"INNER.TXT"}));
  EXPECT_EQ(allMatches(search, files, "AB\\..\\*.*"), (std::vector<Text>{"TOP.TXT"}));
  // From here on "C:" and the empty pattern mean the folder AB, while a leading backslash still
  // means the root of the drive.
  files.drives[0].currentDirectory = {"AB"};
  EXPECT_EQ(allMatches(search, files, "C:"), (std::vector<Text>{"INNER.TXT"}));
  EXPECT_EQ(allMatches(search, files, ""), (std::vector<Text>{"INNER.TXT"}));
  EXPECT_EQ(allMatches(search, files, "\\"), (std::vector<Text>{"TOP.TXT"}));

  TempDirectory second;
  writeFile(second.file("other.dat"), "o");
  addDrive(files, 'D', second.path);
  EXPECT_EQ(allMatches(search, files, "d:"), (std::vector<Text>{"OTHER.DAT"}));
  EXPECT_EQ(allMatches(search, files, "D:\\OTHER.DAT"), (std::vector<Text>{"OTHER.DAT"}));
  try {
    (void)findFirstMatch(search, files, "E:*.*");
    // Reached only when no fault was raised, since the catch below would otherwise take over. The
    // same pattern is used in the other fault tests.
    ADD_FAILURE() << "drive E: was found";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.error, 68);
  }
}

TEST_F(SearchFixture, TheSearchKeepsItsOwnListWhileTheTableChanges) {
  for (const char* name : {"a.txt", "b.txt"}) writeFile(dir.file(name), name);
  const Text first = findFirstMatch(search, files, "*.*");
  ASSERT_FALSE(first.empty());
  writeFile(dir.file("XYZXYZ"), "w");
  // The new name enters the table while the search stands between its two names. The search has to
  // give the second old name and then end, without ever showing XYZXYZ.
  noteCreated(files, dir.path, "XYZXYZ");
  EXPECT_NE(findNextMatch(search, files), "");
  EXPECT_EQ(findNextMatch(search, files), "");
}

TEST_F(SearchFixture, BadPatternsAreFaults) {
  // A malformed name gives 64 and a drive that was not set up gives 68. In the first pattern the
  // star would be a ninth character before the dot.
  const std::pair<const char*, int> cases[] = {
      {"ABCDEFGH*.*", 64}, {".TXT", 64}, {"..", 64}, {"A+B", 64}, {"Q:", 68}};
  for (const auto& [pattern, error] : cases) {
    try {
      (void)findFirstMatch(search, files, pattern);
      ADD_FAILURE() << pattern;
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.error, error) << pattern;
    }
  }
}

// The first name read only as far as it comes is the first name of the whole
// folder, whatever stands before it, whatever the run named earlier, and no
// search is left active.
TEST(FirstMatchOnly, IsTheFirstNameOfTheWholeFolder) {
  struct Shape {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> later;  // made after a first whole listing
  };
  // Several shapes hold names that differ only in case, so the temporary folder must lie on a file
  // system that keeps such names apart.
  const Shape shapes[] = {
      {"short names", {"b.txt", "a.txt", "hist1.txt", "notes"}, {}, {"hist2.txt"}},
      {"aliases and a name like one",
       {"chapter one.txt", "chapter two.txt", "CHAPTE~1.TXT", "x.txt"},
       {},
       {"chapter three.txt", "CHAPTE~4.TXT"}},
      {"case twins", {"hist1.txt", "HIST1.TXT", "Hist1.txt"}, {}, {"hIST1.TXT"}},
      {"folders with files' names", {"hist1.txt", "sub.txt"}, {"HIST1.TXT", "SUB.TXT", "sub"}, {}},
      {"hidden and odd names",
       {".profile", ".notes.txt", "a b.txt", "x.y.z", "\xe9t\xe9.txt", "ab"},
       {".hid"},
       {"a  b.txt"}},
      {"nothing", {}, {}, {"late.txt"}},
  };
  const char* const patterns[] = {"*.*",      "HIST1.TXT", "CHAPTE~1.TXT", "CHAPTE~2.TXT", "H*.*",
                                  "*.TXT",    "PROFILE~1", "NOTES~1.TXT",  "A?.*",         "AB",
                                  "NONE.TXT", "SUB.TXT",   "SUB\\*.*",     "????~?.*"};
  for (const Shape& shape : shapes) {
    // In the second round both file systems list the whole folder before the later files are made,
    // so the aliases already given must be respected. In the first round the later files are never
    // made.
    for (const bool namedBefore : {false, true}) {
      TempDirectory dir;
      for (const std::string& name : shape.files) writeFile(dir.file(name), "text");
      for (const std::string& name : shape.folders)
        ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0);
      for (const char* pattern : patterns) {
        SCOPED_TRACE(std::string(shape.what) + (namedBefore ? ", named before: " : ": ") + pattern);
        // The two searches get separate file systems, built anew for each pattern. With a shared
        // one, names given out by the full listing could hide a mistake in the partial one.
        DosFileSystem whole;
        DosFileSystem partial;
        DirectorySearch wholeSearch;
        DirectorySearch partialSearch;
        setUpDrives(whole, dir.path);
        setUpDrives(partial, dir.path);
        if (namedBefore) {
          (void)findFirstMatch(wholeSearch, whole, "*.*");
          (void)findFirstMatch(partialSearch, partial, "*.*");
          for (const std::string& name : shape.later) writeFile(dir.file(name), "later");
        }
        EXPECT_EQ(findFirstMatchOnly(partialSearch, partial, pattern),
                  findFirstMatch(wholeSearch, whole, pattern));
        EXPECT_FALSE(partialSearch.active);
        // Takes the later files away so that the next pattern starts from the same folder. In the
        // first round they do not exist and unlink simply fails.
        for (const std::string& name : shape.later) ::unlink(dir.file(name).c_str());
      }
    }
  }
}

// Stopping at the first name must not skip the checks on the pattern: a bad name or an unknown
// drive has to raise the same error numbers as in the full search.
TEST(FirstMatchOnly, FaultsAsTheWholeSearchDoes) {
  TempDirectory dir;
  DosFileSystem files;
  DirectorySearch search;
  setUpDrives(files, dir.path);
  const std::pair<const char*, int> cases[] = {{"ABCDEFGH*.*", 64}, {"A+B", 64}, {"Q:", 68}};
  for (const auto& [pattern, error] : cases) {
    try {
      (void)findFirstMatchOnly(search, files, pattern);
      ADD_FAILURE() << pattern;
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.error, error) << pattern;
    }
  }
}

}  // namespace
}  // namespace linemend
