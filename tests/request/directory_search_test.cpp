/*
 * Checks searching a folder on the host with DOS name patterns, using real files laid out in a
 * temporary directory. findFirstMatch starts a search and findNextMatch carries it on; both take
 * the drives from a DosFileSystem and keep their progress in a DirectorySearch. An empty text
 * means that no further name fits, and asking again after that is a fault. The fixture tests take
 * order, kinds of entry, aliases, paths and faults one at a time. The FirstMatchOnly tests hold
 * findFirstMatchOnly and the full search against a separate reading of the whole name table.
 */
#include "request/directory_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_paths.h"
#include "records/fault.h"
#include "request/dos_pattern.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using testing::TempDirectory;
using testing::writeFile;

// Returns the names just as readdir gives them, unsorted, because that order is what the search is
// expected to keep. The result holds only while the folder stays unchanged, so call it after the
// last file has been made.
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

// Runs a search to its end and gathers the names. The empty text that stops the loop is not
// stored, and by then the search has ended, so a further findNextMatch would be a fault.
std::vector<Text> allMatches(DirectorySearch& search, DosFileSystem& files,
                             const std::string& pattern) {
  std::vector<Text> names;
  for (Text name = findFirstMatch(search, files, pattern); !name.empty();
       name = findNextMatch(search, files)) {
    names.push_back(name);
  }
  return names;
}

// Turns the fault of a findNextMatch call into its number, so that it can be compared in one line;
// 0 stands for a call that went through.
int faultOfNext(DirectorySearch& search, DosFileSystem& files) {
  try {
    (void)findNextMatch(search, files);
  } catch (const Fault& fault) {
    return fault.error;
  }
  return 0;
}

// Each test gets a fresh temporary directory, which setUpDrives makes the root of drive C:, the
// first entry in files.drives.
struct SearchFixture : ::testing::Test {
  TempDirectory dir;
  DosFileSystem files;
  DirectorySearch search;
  void SetUp() override { setUpDrives(files, dir.path); }
};

TEST_F(SearchFixture, NamesComeInHostOrderAndOnlyPlainFiles) {
  for (const char* name : {"hist2.txt", "hist1.txt", "notes", "zeta.doc", "alpha.txt"}) {
    writeFile(dir.file(name), name);
  }
  // A file without write permission is still a plain file and has to be found, unlike the four
  // entries made next.
  writeFile(dir.file("readonly.txt"), "r", 0444);
  writeFile(dir.file(".hidden.txt"), "h");
  ASSERT_EQ(::mkdir(dir.file("subdir.txt").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0644), 0);
  // The link points at a plain file that does match, so this shows that the link itself is judged
  // and not its target.
  ASSERT_EQ(::symlink("hist1.txt", dir.file("link.txt").c_str()), 0);

  // The expected list is filtered from the host's own order instead of being written out, since
  // readdir promises no particular order.
  std::vector<Text> expected;
  for (const std::string& name : hostOrder(dir.path)) {
    if (name == "hist2.txt" || name == "hist1.txt" || name == "notes" || name == "zeta.doc" ||
        name == "alpha.txt" || name == "readonly.txt") {
      expected.push_back(upperCased(name));
    }
  }
  EXPECT_EQ(allMatches(search, files, "*.*"), expected);
  // Running to the end must leave the search inactive without any separate call to close it.
  EXPECT_FALSE(search.active);

  std::vector<Text> texts;
  for (const Text& name : expected) {
    // The length test comes first because size() - 4 would wrap around for a name shorter than
    // four characters.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".TXT") texts.push_back(name);
  }
  EXPECT_EQ(allMatches(search, files, "*.TXT"), texts);
}

TEST_F(SearchFixture, HiddenSystemAndDirectoriesNeverMatchEvenByName) {
  writeFile(dir.file(".secret"), "h");
  ASSERT_EQ(::mkdir(dir.file("docs").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/etc/hostname", dir.file("link").c_str()), 0);
  // The first four patterns ask for one entry each by a name of its own, the dot file by an alias;
  // the last two would take in any name. Neither way may bring up an entry that is not a visible
  // plain file.
  for (const char* pattern : {"SECRET~1", "DOCS", "PIPE", "LINK", "*.*", "*"}) {
    EXPECT_EQ(findFirstMatch(search, files, pattern), "") << pattern;
    EXPECT_FALSE(search.active);
  }
}

TEST_F(SearchFixture, AliasesAreHandedOutInUpperCase) {
  writeFile(dir.file("chapter one.txt"), "1");
  writeFile(dir.file("Hist1.Txt"), "h");
  // The empty pattern lists the whole current directory. The names are sorted afterwards because
  // the host may give the two files in either order.
  std::vector<Text> names = allMatches(search, files, "");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<Text>{"CHAPTE~1.TXT", "HIST1.TXT"}));
  // An alias can be typed in lower case and still finds the file; the name handed back is in upper
  // case.
  EXPECT_EQ(findFirstMatch(search, files, "chapte~1.txt"), "CHAPTE~1.TXT");
}

TEST_F(SearchFixture, AMissingDirectoryGivesTheEmptyText) {
  writeFile(dir.file("file.txt"), "x");
  // These are a missing folder, a missing folder given from the root, a plain file used as a
  // folder, and a folder below a missing one. Each counts as nothing found, whereas a missing
  // drive is a fault.
  for (const char* pattern : {"NOWHERE\\*.*", "C:\\NOWHERE\\", "FILE.TXT\\*.*", "NO\\WHERE\\X"}) {
    EXPECT_EQ(findFirstMatch(search, files, pattern), "") << pattern;
    EXPECT_FALSE(search.active);
  }
}

TEST_F(SearchFixture, NextAfterTheEndIsFault5) {
  writeFile(dir.file("one.txt"), "1");
  EXPECT_EQ(faultOfNext(search, files), 5);  // never started
  EXPECT_EQ(findFirstMatch(search, files, "*.*"), "ONE.TXT");
  // The first call past the last name reports the end with an empty text; only the call after it
  // is a fault.
  EXPECT_EQ(findNextMatch(search, files), "");
  EXPECT_EQ(faultOfNext(search, files), 5);
  // A first match that finds nothing leaves no search to continue, so the next call is a fault at
  // once and does not return another empty text.
  EXPECT_EQ(findFirstMatch(search, files, "NONE.*"), "");
  EXPECT_EQ(faultOfNext(search, files), 5);
}

TEST_F(SearchFixture, ASecondFirstMatchStartsAgain) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(dir.file(name), name);
  const std::vector<Text> all = allMatches(search, files, "*.TXT");
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(findFirstMatch(search, files, "*.TXT"), all[0]);
  EXPECT_EQ(findNextMatch(search, files), all[1]);
  // The search stands after the second name here. Starting again must go back to all[0] and drop
  // the old position, with the same DirectorySearch used throughout.
  EXPECT_EQ(findFirstMatch(search, files, "*.TXT"), all[0]);
  EXPECT_EQ(findNextMatch(search, files), all[1]);
  EXPECT_EQ(findNextMatch(search, files), all[2]);
  EXPECT_EQ(findNextMatch(search, files), "");
}

TEST_F(SearchFixture, SubdirectoryAndTestDrive) {
  ASSERT_EQ(::mkdir(dir.file("ab").c_str(), 0755), 0);
  writeFile(dir.file("ab/inner.txt"), "i");
  writeFile(dir.file("top.txt"), "t");
  // A path that ends in a backslash means every file in that folder. The next two lines show that
  // a forward slash and lower case work as well, and that ".." leads back up to the root.
  EXPECT_EQ(allMatches(search, files, "C:\\AB\\"), (std::vector<Text>{"INNER.TXT"}));
  EXPECT_EQ(allMatches(search, files, "ab/*.txt"), (std::vector<Text>{"INNER.TXT"}));
  EXPECT_EQ(allMatches(search, files, "AB\\..\\*.*"), (std::vector<Text>{"TOP.TXT"}));
  // With AB as the current directory, "C:" and the empty pattern list AB, while a lone backslash
  // still lists the root of the drive.
  files.drives[0].currentDirectory = {"AB"};
  EXPECT_EQ(allMatches(search, files, "C:"), (std::vector<Text>{"INNER.TXT"}));
  EXPECT_EQ(allMatches(search, files, ""), (std::vector<Text>{"INNER.TXT"}));
  EXPECT_EQ(allMatches(search, files, "\\"), (std::vector<Text>{"TOP.TXT"}));

  TempDirectory second;
  writeFile(second.file("other.dat"), "o");
  addDrive(files, 'D', second.path);
  EXPECT_EQ(allMatches(search, files, "d:"), (std::vector<Text>{"OTHER.DAT"}));
  EXPECT_EQ(allMatches(search, files, "D:\\OTHER.DAT"), (std::vector<Text>{"OTHER.DAT"}));
  // A drive that was not set up is fault 68, not an empty result as for a missing folder.
  try {
    (void)findFirstMatch(search, files, "E:*.*");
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
  // Enters the new file in the name table in the middle of a search. The search began with two
  // names, so exactly one more may follow; a third would mean that it reads the table as it goes.
  noteCreated(files, dir.path, "XYZXYZ");
  EXPECT_NE(findNextMatch(search, files), "");
  EXPECT_EQ(findNextMatch(search, files), "");
}

TEST_F(SearchFixture, BadPatternsAreFaults) {
  // Error 64 goes with a pattern that is no valid name: nine characters before the dot, nothing
  // before the dot, the parent folder, or a plus sign. Error 68 goes with a drive that was not set
  // up.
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

// What a search finds by reading the whole folder: its plain files in host
// order whose DOS names fit the template.
std::vector<Text> wholeListingMatches(DosFileSystem& files, const std::string& pattern) {
  const PreparedPath prepared = preparePattern(files, pattern, PatternUse::search);
  const std::optional<std::string> folder =
      hostDirectoryFor(files, prepared.drive, prepared.directory);
  // A missing folder gives an empty list, matching the empty text that the search returns for it.
  if (!folder) return {};
  const NameTable& table = listFolder(files, *folder);
  const std::array<char, 11> nameTemplate = templateFromComponent(prepared.lastComponent);
  std::vector<Text> names;
  // The listing holds indexes into bindings, and its order is the order of the result. Bindings
  // that are no plain file, or have no DOS name (a length of 0), are passed over.
  for (const std::uint32_t number : table.listing) {
    const NameBinding& binding = table.bindings[number];
    if (binding.kind == EntryKind::plainFile && binding.dosLength > 0 &&
        nameMatchesTemplate(dosNameOf(binding), nameTemplate)) {
      names.emplace_back(dosNameOf(binding));
    }
  }
  return names;
}

// The first name read only as far as it comes, and the whole search of an
// exact name, which looks the name up, find what a whole listing finds,
// whatever stands before it, whatever the run named earlier, in a small
// folder and in one big enough for names to be looked up one spelling at a
// time; no first name alone leaves a search active, and the names the run
// gives the folder's entries stay those a whole listing would give.
TEST(FirstMatchOnly, IsTheFirstNameOfTheWholeFolder) {
  struct Shape {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> later;  // made after a first whole listing
    std::vector<std::string> gone;   // taken away after it
    int filler = 0;                  // plain files more, named f0.dat, f1.dat, ...
  };
  // The case twins and the folders named like files need a host file system that tells upper from
  // lower case, since hist1.txt and HIST1.TXT must exist side by side.
  const Shape shapes[] = {
      {"short names", {"b.txt", "a.txt", "hist1.txt", "notes"}, {}, {"hist2.txt"}, {}},
      {"aliases and a name like one",
       {"chapter one.txt", "chapter two.txt", "CHAPTE~1.TXT", "x.txt"},
       {},
       {"chapter three.txt", "CHAPTE~4.TXT"},
       {}},
      {"case twins", {"hist1.txt", "HIST1.TXT", "Hist1.txt"}, {}, {"hIST1.TXT"}, {}},
      {"case twins, big", {"hist1.txt", "HIST1.TXT", "Hist1.txt"}, {}, {"hIST1.TXT"}, {}, 3000},
      {"a name given again in another case, big",
       {"hist1.txt", "xyzxyz"},
       {},
       {"HIST1.TXT", "XYZXYZ"},
       {"hist1.txt", "xyzxyz"},
       3000},
      {"folders with files' names",
       {"hist1.txt", "sub.txt"},
       {"HIST1.TXT", "SUB.TXT", "sub"},
       {},
       {}},
      {"folders with files' names, big",
       {"Hist1.txt", "sub.txt", "sub/x.txt"},
       {"hist1.TXT", "SUB.TXT", "sub"},
       {},
       {},
       3000},
      {"hidden and odd names",
       {".profile", ".notes.txt", "a b.txt", "x.y.z", "\xe9t\xe9.txt", "ab"},
       {".hid"},
       {"a  b.txt"},
       {}},
      {"hidden and odd names, big",
       {".hist1.txt", ".HIST1.TXT", "hist1.txt.", "hist1 .txt", "hist1.txt"},
       {},
       {},
       {"hist1.txt"},
       3000},
      {"nothing", {}, {}, {"late.txt"}, {}},
  };
  // The patterns mix exact names, aliases, wildcards and paths into a subfolder, and every one is
  // tried on every shape. F2999.DAT is the last of 3000 filler files, numbered from 0.
  const char* const patterns[] = {
      "*.*",        "HIST1.TXT", "hist1",     "CHAPTE~1.TXT", "CHAPTE~2.TXT", "CHAPTE~4.TXT",
      "H*.*",       "*.TXT",     "PROFILE~1", "NOTES~1.TXT",  "A?.*",         "AB",
      "NONE.TXT",   "SUB.TXT",   "SUB\\*.*",  "SUB\\X.TXT",   "????~?.*",     "XYZXYZ",
      "HIST1 .TXT", "A B.TXT",   "F2999.DAT", "\xe9T\xe9.TXT"};
  for (const Shape& shape : shapes) {
    for (const bool namedBefore : {false, true}) {
      TempDirectory dir;
      for (int i = 0; i < shape.filler; ++i)
        writeFile(dir.file("f" + std::to_string(i) + ".dat"), "");
      // Folders come before files, because a file such as sub/x.txt needs its folder to be there.
      for (const std::string& name : shape.folders)
        ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0);
      for (const std::string& name : shape.files) writeFile(dir.file(name), "text");
      for (const char* pattern : patterns) {
        SCOPED_TRACE(std::string(shape.what) + (namedBefore ? ", named before: " : ": ") + pattern);
        // Three separate file systems look at the same directory, so names given by one way of
        // searching cannot help another: whole is the reference, partial serves
        // findFirstMatchOnly, and looked serves the full search.
        DosFileSystem whole;
        DosFileSystem partial;
        DosFileSystem looked;
        DirectorySearch partialSearch;
        DirectorySearch search;
        for (DosFileSystem* files : {&whole, &partial, &looked}) {
          setUpDrives(*files, dir.path);
          if (namedBefore) (void)wholeListingMatches(*files, "*.*");
        }
        // The folder changes only after all three have listed it, so each goes into the search
        // with names that it gave earlier, some of them for files now gone.
        if (namedBefore) {
          for (const std::string& name : shape.gone) ::unlink(dir.file(name).c_str());
          for (const std::string& name : shape.later) writeFile(dir.file(name), "later");
        }
        const std::vector<Text> expected = wholeListingMatches(whole, pattern);
        const Text first = expected.empty() ? Text() : expected.front();
        EXPECT_EQ(findFirstMatchOnly(partialSearch, partial, pattern), first);
        EXPECT_FALSE(partialSearch.active);
        EXPECT_EQ(allMatches(search, looked, pattern), expected);
        // A search that read just part of the folder must not have numbered the aliases
        // differently, so a whole listing made afterwards has to agree with the reference.
        EXPECT_EQ(wholeListingMatches(partial, "*.*"), wholeListingMatches(whole, "*.*"));
        EXPECT_EQ(wholeListingMatches(looked, "*.*"), wholeListingMatches(whole, "*.*"));
        // Puts the folder back for the next pattern. Without the earlier listing nothing was
        // changed, and then the unlink finds no file and the write merely repeats the same
        // content.
        for (const std::string& name : shape.later) ::unlink(dir.file(name).c_str());
        for (const std::string& name : shape.gone) writeFile(dir.file(name), "text");
      }
    }
  }
}

TEST(FirstMatchOnly, FaultsAsTheWholeSearchDoes) {
  TempDirectory dir;
  DosFileSystem files;
  DirectorySearch search;
  setUpDrives(files, dir.path);
  // The directory is empty, so these faults must come from the pattern or the drive alone, before
  // any file could match.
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
