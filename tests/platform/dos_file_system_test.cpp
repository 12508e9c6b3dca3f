/*
 * Checks how host file names become DOS names of eight and three characters, and how the tables
 * holding these names follow the host folders. The rule tests fill a NameTable directly, while the
 * folder tests create real entries in a temporary directory, set up drives, and look names up
 * after nameTableOf or listFolder has brought the table up to date. The common thread is that a
 * host name keeps the DOS name it was once given, even while it is absent from the folder. The
 * remaining tests cover drives, paths, read-only files and error numbers.
 */
#include "platform/dos_file_system.h"
#include "platform/posix/errno_faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/name_table.h"
#include "records/fault.h"
#include "records/records.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using testing::TempDirectory;
using testing::writeFile;

// Host names in the directory's order, and the DOS name each one gets.
struct NamingCase {
  const char* what;
  std::vector<std::string> hostNames;
  // Runs parallel to hostNames: the name at index i is the one expected for the host name at index
  // i.
  std::vector<std::string> dosNames;
};

const NamingCase kNamingCases[] = {
    {"fitting name", {"hist1.txt"}, {"HIST1.TXT"}},
    {"fitting name without extension", {"readme"}, {"README"}},
    {"mixed case fits", {"Hist1.Txt"}, {"HIST1.TXT"}},
    {"eight and three", {"abcdefgh.ijk"}, {"ABCDEFGH.IJK"}},
    {"case twins: the first keeps the name", {"hist.txt", "HIST.TXT"}, {"HIST.TXT", "HIST~1.TXT"}},
    {"long names share a stem",
     {"chapter one.txt", "chapter two.txt"},
     {"CHAPTE~1.TXT", "CHAPTE~2.TXT"}},
    {"nine name characters", {"abcdefghi"}, {"ABCDEF~1"}},
    {"long extension keeps three", {"data.json"}, {"DATA~1.JSO"}},
    {"long name and extension", {"longfilename.text"}, {"LONGFI~1.TEX"}},
    {"blanks are dropped", {"a b.txt"}, {"AB~1.TXT"}},
    {"bytes above 126 are dropped", {"caf\xc3\xa9.txt"}, {"CAF~1.TXT"}},
    {"several dots: the last extension", {"archive.tar.gz"}, {"ARCHIV~1.GZ"}},
    {"trailing dot", {"name."}, {"NAME~1"}},
    {"leading dot dropped", {".profile"}, {"PROFIL~1"}},
    {"leading dot with extension", {".notes.txt"}, {"NOTES~1.TXT"}},
    {"no valid base character", {"\xc3\xa9.txt"}, {"~1.TXT"}},
    {"dots only", {"..."}, {"~1"}},
    {"invalid extension characters dropped", {"x.a b"}, {"X~1.AB"}},
    {"double quote is no name character", {"say\"hi\".txt"}, {"SAYHI~1.TXT"}},
    {"plus is no name character", {"a+b.txt"}, {"AB~1.TXT"}},
    {"percent and ampersand fit", {"100%.txt", "a&b.txt"}, {"100%.TXT", "A&B.TXT"}},
    {"a literal alias keeps its name over an earlier long name",
     {"chapter one.txt", "CHAPTE~1.TXT"},
     {"CHAPTE~2.TXT", "CHAPTE~1.TXT"}},
    {"a fitting tilde name", {"abc~1"}, {"ABC~1"}},
    {"the tenth alias is cut shorter",
     {"chapter 1.txt", "chapter 2.txt", "chapter 3.txt", "chapter 4.txt", "chapter 5.txt",
      "chapter 6.txt", "chapter 7.txt", "chapter 8.txt", "chapter 9.txt", "chapter 10.txt"},
     {"CHAPTE~1.TXT", "CHAPTE~2.TXT", "CHAPTE~3.TXT", "CHAPTE~4.TXT", "CHAPTE~5.TXT",
      "CHAPTE~6.TXT", "CHAPTE~7.TXT", "CHAPTE~8.TXT", "CHAPTE~9.TXT", "CHAPT~10.TXT"}},
    {"aliases of different stems do not disturb each other",
     {"report one.txt", "chapter one.txt", "report two.txt"},
     {"REPORT~1.TXT", "CHAPTE~1.TXT", "REPORT~2.TXT"}},
    {"an alias skips a number a fitting name holds",
     {"chapter x.txt", "chapte~1.txt"},
     {"CHAPTE~2.TXT", "CHAPTE~1.TXT"}},
};

TEST(NameTableRules, EachHostNameGetsItsDosName) {
  for (const NamingCase& c : kNamingCases) {
    NameTable table;
    giveDosNames(table, c.hostNames);
    // The host names within a case are distinct, so each must have exactly one binding.
    ASSERT_EQ(table.bindings.size(), c.dosNames.size()) << c.what;
    for (std::size_t i = 0; i < c.dosNames.size(); ++i) {
      EXPECT_EQ(dosNameOf(table, c.hostNames[i]), c.dosNames[i])
          << c.what << ": " << c.hostNames[i];
    }
  }
}

TEST(NameTableRules, FittingNameTable) {
  struct Case {
    const char* hostName;
    const char* dosName;  // nullptr: does not fit
  };
  // The pairs sit at the limits: eight base characters fit and nine do not, three extension
  // characters fit and four do not. One dot is allowed, but not at the beginning or the end.
  const Case cases[] = {
      {"a", "A"},
      {"abcdefgh", "ABCDEFGH"},
      {"abcdefghi", nullptr},
      {"a.b", "A.B"},
      {"a.bcd", "A.BCD"},
      {"a.bcde", nullptr},
      {".a", nullptr},
      {"a.", nullptr},
      {"a.b.c", nullptr},
      {"a b", nullptr},
      {"a*b", nullptr},
      {"a?b", nullptr},
      {"a[1]", nullptr},
      {"x=y", nullptr},
      {"\xe9", nullptr},
      {"~$x.tmp", "~$X.TMP"},
      {"#1-(a)", "#1-(A)"},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = fittingDosName(c.hostName);
    if (c.dosName == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.hostName;
    } else {
      // A missing result turns into a text that no case expects, so it is reported as a mismatch.
      EXPECT_EQ(got.value_or("(none)"), c.dosName) << c.hostName;
    }
  }
}

TEST(NameTableRules, ManySimilarLongNamesAllGetDistinctAliases) {
  NameTable table;
  std::vector<std::string> hostNames;
  for (int i = 0; i < 3000; ++i)
    hostNames.push_back("chapter number " + std::to_string(i) + ".txt");
  giveDosNames(table, hostNames);
  std::vector<std::string> names;
  for (const std::string& hostName : hostNames) names.emplace_back(dosNameOf(table, hostName));
  EXPECT_EQ(names[0], "CHAPTE~1.TXT");
  // All the names share one stem, so a name's number is its index plus one. At index 99 the tilde
  // and three digits leave room for four stem characters, giving CHAP~100; at index 2999 four
  // digits leave three.
  EXPECT_EQ(names[99], "CHAP~100.TXT");
  EXPECT_EQ(names[2999], "CHA~3000.TXT");
  std::sort(names.begin(), names.end());
  // Equal names stand next to each other after sorting, so comparing neighbours finds any
  // duplicate. The sort has to come after the checks by index above.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // An alias must itself pass as a fitting name, however many digits its number takes.
  for (const std::string& name : names) EXPECT_TRUE(fittingDosName(name).has_value()) << name;
}

// So many case twins that the DOS name index takes them many keys ahead of
// their turn: of two twins the first given keeps the name, whichever case
// it has.
TEST(NameTableRules, OfCaseTwinsInABigTableTheFirstKeepsTheName) {
  NameTable table;
  std::vector<std::string> hostNames;
  for (int i = 0; i < 6000; ++i) {
    const std::string lower = "n" + std::to_string(i) + ".txt";
    const std::string upper = upperCased(lower);
    // The lower-case twin comes first for even numbers and the upper-case twin for odd ones, so a
    // rule that preferred one case would fail on half the pairs.
    hostNames.push_back(i % 2 == 0 ? lower : upper);
    hostNames.push_back(i % 2 == 0 ? upper : lower);
  }
  giveDosNames(table, hostNames);
  for (std::size_t i = 0; i < hostNames.size(); i += 2) {
    const std::string dosName = upperCased(hostNames[i]);
    ASSERT_EQ(dosNameOf(table, hostNames[i]), dosName) << hostNames[i];
    EXPECT_NE(dosNameOf(table, hostNames[i + 1]), dosName) << hostNames[i + 1];
    // The second twin cannot have the plain name any more, and the tilde shows that it got an
    // alias.
    EXPECT_NE(dosNameOf(table, hostNames[i + 1]).find('~'), std::string_view::npos);
  }
}

// A name the host hands out twice in one listing (it moved while the folder
// was read) stays at its first place, in a listing big enough that the
// index grows under it, whatever room the host expected.
TEST(NameTableListing, ANameListedTwiceStaysAtItsFirstPlace) {
  // The expected counts lie far below and far above the 5000 names really listed, so the index is
  // tried both when it must grow and when it starts with ample room.
  for (const std::size_t expected : {std::size_t{0}, std::size_t{100}, std::size_t{100000}}) {
    NameTable table;
    ListingReader reader = beginListing(table, expected);
    bool bound = false;
    for (int i = 0; i < 5000; ++i) {
      (void)noteListed(table, reader, "n" + std::to_string(i) + ".txt", EntryKind::plainFile,
                       bound);
    }
    // One repeated name comes from late in the listing and one from near its beginning. Neither
    // may add an entry, so the count below stays at 5000 and does not become 5002.
    for (const int again : {4321, 17}) {
      (void)noteListed(table, reader, "n" + std::to_string(again) + ".txt", EntryKind::plainFile,
                       bound);
    }
    endListing(table, reader);
    ASSERT_EQ(table.listing.size(), 5000U) << expected;
    for (std::size_t i = 0; i < table.listing.size(); ++i) {
      // Name and index carry the same number. If the repeat had moved n17.txt to the end, index 17
      // would now hold n18.txt.
      ASSERT_EQ(hostNameOf(table, table.listing[i]), "n" + std::to_string(i) + ".txt");
      ASSERT_EQ(dosNameOf(table.bindings[table.listing[i]]), "N" + std::to_string(i) + ".TXT");
    }
  }
}

// Reads the folder without the code under test, to give an independent order to compare with. It
// relies on the host listing an unchanged folder in the same order both times.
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

TEST(NameTableOfDirectory, KindsComeFromTheHostEntries) {
  TempDirectory dir;
  writeFile(dir.file("plain.txt"), "x");
  // Having no write permission does not change an entry's kind: this one is still expected as a
  // plain file.
  writeFile(dir.file("locked.txt"), "x", 0444);
  writeFile(dir.file(".hidden"), "x");
  ASSERT_EQ(::mkdir(dir.file(".git").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("plain.txt", dir.file("link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("sub", dir.file("linkdir").c_str()), 0);

  DosFileSystem files;
  setUpDrives(files, dir.path);
  NameTable& table = listFolder(files, dir.path);
  struct Want {
    const char* hostName;
    const char* dosName;
    EntryKind kind;
  };
  // The kind describes the entry itself and not what a link leads to, so linkdir is a system entry
  // although its target is a folder. A leading dot makes an entry hidden even if it is a folder,
  // as with .git.
  const Want wants[] = {
      {"plain.txt", "PLAIN.TXT", EntryKind::plainFile},
      {"locked.txt", "LOCKED.TXT", EntryKind::plainFile},
      {".hidden", "HIDDEN~1", EntryKind::hidden},
      {".git", "GIT~1", EntryKind::hidden},
      {"sub", "SUB", EntryKind::directory},
      {"pipe", "PIPE", EntryKind::system},
      {"link.txt", "LINK.TXT", EntryKind::system},
      {"linkdir", "LINKDIR", EntryKind::system},
  };
  // The exact count also shows that the folder's own "." and ".." entries are left out.
  ASSERT_EQ(table.listing.size(), std::size(wants));
  for (const Want& want : wants) {
    const DirectoryEntry* entry = findHostName(table, want.hostName);
    ASSERT_NE(entry, nullptr) << want.hostName;
    EXPECT_EQ(entry->dosName, want.dosName) << want.hostName;
    EXPECT_EQ(entry->kind, want.kind) << want.hostName;
    // Both lookups must lead to the same entry object, not merely to equal ones.
    EXPECT_EQ(findDosName(table, want.dosName), entry) << want.hostName;
  }
}

TEST(NameTableOfDirectory, EntriesKeepTheHostOrderAndCaseTwinsFollowIt) {
  TempDirectory dir;
  for (const char* name : {"Hist.txt", "HIST.TXT", "hist.txt", "b", "a", "c"}) {
    writeFile(dir.file(name), name);
  }
  DosFileSystem files;
  setUpDrives(files, dir.path);
  const NameTable& table = listFolder(files, dir.path);
  // The order of creation says nothing certain about the order in which the host lists a folder,
  // so the expected aliases are worked out from the real order.
  const std::vector<std::string> order = hostOrder(dir.path);
  ASSERT_EQ(table.listing.size(), order.size());
  int twin = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(hostNameOf(table, table.listing[i]), order[i]);
    // Other names are checked for their place only. The twins count up from 0, so they should come
    // out as HIST.TXT, HIST~1.TXT and HIST~2.TXT, whichever spelling the host lists first.
    if (upperCased(order[i]) != "HIST.TXT") continue;
    // The first twin in host order keeps the name; the others are aliased in order.
    EXPECT_EQ(dosNameOf(table.bindings[table.listing[i]]),
              twin == 0 ? std::string("HIST.TXT") : "HIST~" + std::to_string(twin) + ".TXT");
    ++twin;
  }
  EXPECT_EQ(twin, 3);
}

// Old and new entries as another program leaves them between two uses.
TEST(NameTableOfDirectory, EachUseSeesTheFolderAsItIsNow) {
  TempDirectory dir;
  writeFile(dir.file("old.txt"), "1");
  writeFile(dir.file("chapter one.txt"), "1");
  DosFileSystem files;
  setUpDrives(files, dir.path);
  NameTable& table = nameTableOf(files, dir.path);
  ASSERT_NE(findDosName(table, "OLD.TXT"), nullptr);
  ASSERT_NE(findDosName(table, "CHAPTE~1.TXT"), nullptr);

  ::unlink(dir.file("old.txt").c_str());
  ::rename(dir.file("chapter one.txt").c_str(), dir.file("chapter zero.txt").c_str());
  writeFile(dir.file("new.txt"), "2");
  ASSERT_EQ(::mkdir(dir.file("fresh").c_str(), 0755), 0);
  // The result can be dropped because table already refers to the same table; the call is needed
  // to take in the changes made on the host since the last use.
  nameTableOf(files, dir.path);
  EXPECT_EQ(findDosName(table, "OLD.TXT"), nullptr);
  EXPECT_EQ(findDosName(table, "CHAPTE~1.TXT"), nullptr);  // the alias stays with its host name
  ASSERT_NE(findDosName(table, "NEW.TXT"), nullptr);
  EXPECT_EQ(findDosName(table, "NEW.TXT")->kind, EntryKind::plainFile);
  EXPECT_EQ(findDosName(table, "FRESH")->kind, EntryKind::directory);
  // Number 1 is still bound to the absent chapter one.txt, so the renamed file has to take number
  // 2.
  EXPECT_EQ(findHostName(table, "chapter zero.txt")->dosName, "CHAPTE~2.TXT");

  // The host name comes back: so does its alias, and a new one gets no freed number.
  writeFile(dir.file("chapter one.txt"), "3");
  // Numbers 1 and 2 both belong to known host names by now, which leaves 3 for this file.
  writeFile(dir.file("chapter two.txt"), "4");
  nameTableOf(files, dir.path);
  EXPECT_EQ(findDosName(table, "CHAPTE~1.TXT")->hostName, "chapter one.txt");
  EXPECT_EQ(findHostName(table, "chapter two.txt")->dosName, "CHAPTE~3.TXT");
  EXPECT_EQ(findHostName(table, "chapter zero.txt")->dosName, "CHAPTE~2.TXT");
}

// Enough names that the indexes grow past their first size while one
// listing is read, with case twins and long names among them, and more of
// each arriving before the second listing. A name keeps its DOS name.
TEST(NameTableOfDirectory, EveryNameOfABigFolderIsFoundBothWays) {
  TempDirectory dir;
  const auto makeNames = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::string number = std::to_string(i);
      writeFile(dir.file("f" + number + ".txt"), "");
      // Multiples of seven get a case twin and multiples of five a long name, so number 35 gets
      // both. The twins need a host folder that tells upper and lower case apart.
      if (i % 7 == 0) writeFile(dir.file("F" + number + ".TXT"), "");
      if (i % 5 == 0) writeFile(dir.file("long name " + number + ".text"), "");
    }
  };
  DosFileSystem files;
  setUpDrives(files, dir.path);
  std::map<std::string, std::string> given;  // host name -> DOS name
  for (const int through : {2000, 3500}) {
    // The map is empty only in the first round, which makes numbers 0 to 1999. The second round
    // adds 2000 to 3499 beside them.
    makeNames(given.empty() ? 0 : 2000, through);
    NameTable& table = listFolder(files, dir.path);
    const std::vector<std::string> order = hostOrder(dir.path);
    ASSERT_EQ(table.listing.size(), order.size());
    std::set<std::string> dosNames;
    for (std::size_t i = 0; i < order.size(); ++i) {
      ASSERT_EQ(hostNameOf(table, table.listing[i]), order[i]);
      const std::string dosName(dosNameOf(table.bindings[table.listing[i]]));
      EXPECT_TRUE(fittingDosName(dosName).has_value()) << order[i];
      // A failed insertion means that two host names in this listing were given the same DOS name.
      EXPECT_TRUE(dosNames.insert(dosName).second) << dosName;
      // For a host name known from the first round, try_emplace leaves the stored DOS name alone,
      // so the next check compares the new listing with the old one.
      const auto [was, added] = given.try_emplace(order[i], dosName);
      EXPECT_TRUE(added || was->second == dosName) << order[i];
      // The DOS name and the host name must find the same entry, which shows that the two indexes
      // still agree after growing.
      const DirectoryEntry* entry = findDosName(table, dosName);
      ASSERT_NE(entry, nullptr) << dosName;
      EXPECT_EQ(entry->hostName, order[i]);
      EXPECT_EQ(findHostName(table, order[i]), entry);
    }
  }
}

// A DOS name no binding has yet, looked up in a folder never listed, or
// listed and then changed, finds what a fresh whole listing would: the one
// spelling of it there, the first of two in the folder's order, a folder,
// nothing.
TEST(NameTableOfDirectory, AnUnboundNameIsFoundAsAWholeListingFindsIt) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> folders;
  };
  // The last shape has only near misses: xyzxyz.txt has an extension and xyzxyzxyz is too long for
  // the plain name, so the lookup must find nothing.
  const Case cases[] = {
      {"none there", {}, {}},           {"its own spelling", {"XYZXYZ"}, {}},
      {"another case", {"xyzXyz"}, {}}, {"two spellings", {"xyzxyz", "XYZxyz"}, {}},
      {"a folder", {}, {"xYzxyz"}},     {"a longer name only", {"xyzxyz.txt", "xyzxyzxyz"}, {}},
  };
  for (const Case& shape : cases) {
    for (const bool listedBefore : {true, false}) {
      SCOPED_TRACE(std::string(shape.what) + (listedBefore ? ", listed before" : ", never listed"));
      // Six letters in two cases each give 2 to the power 6, or 64, spellings of XYZXYZ, and 80
      // files exceed that.
      TempDirectory dir;
      // More entries than the name has spellings.
      for (int i = 0; i < 80; ++i) writeFile(dir.file("f" + std::to_string(i) + ".txt"), "");
      DosFileSystem early;
      setUpDrives(early, dir.path);
      // Listing here, before the files of the case exist, leaves a table that knows the folder but
      // not the name looked up later.
      if (listedBefore) (void)listFolder(early, dir.path);
      for (const std::string& name : shape.files) writeFile(dir.file(name), "");
      for (const std::string& name : shape.folders)
        ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0);
      // This second file system first sees the folder in its final state, so its whole listing is
      // the yardstick for the early one.
      DosFileSystem fresh;
      setUpDrives(fresh, dir.path);

      const DirectoryEntry* found = findDosName(nameTableOf(early, dir.path), "XYZXYZ");
      const DirectoryEntry* wanted = findDosName(listFolder(fresh, dir.path), "XYZXYZ");

      // Either both lookups find an entry or neither does; only then can the two be compared.
      ASSERT_EQ(found == nullptr, wanted == nullptr);
      if (found != nullptr) {
        EXPECT_EQ(found->hostName, wanted->hostName);
        EXPECT_EQ(found->dosName, "XYZXYZ");
        EXPECT_EQ(found->kind, wanted->kind);
      }
      // What the lookup bound is what a listing gives every entry after it.
      const NameTable& later = listFolder(early, dir.path);
      // With two spellings present, the lookup has to bind the plain name to the one that comes
      // first in the folder. Binding the other would leave the two DOS names swapped in this
      // comparison.
      const NameTable& whole = fresh.tables.at(dir.path);
      ASSERT_EQ(later.listing.size(), whole.listing.size());
      for (std::size_t i = 0; i < later.listing.size(); ++i) {
        EXPECT_EQ(hostNameOf(later, later.listing[i]), hostNameOf(whole, whole.listing[i]));
        EXPECT_EQ(dosNameOf(later.bindings[later.listing[i]]),
                  dosNameOf(whole.bindings[whole.listing[i]]));
      }
    }
  }
}

TEST(NameTableOfDirectory, WhatALookupHandedOutStaysAsItWas) {
  TempDirectory dir;
  writeFile(dir.file("a.txt"), "1");
  DosFileSystem files;
  setUpDrives(files, dir.path);
  const DirectoryEntry* before = findDosName(nameTableOf(files, dir.path), "A.TXT");
  ASSERT_NE(before, nullptr);
  ::unlink(dir.file("a.txt").c_str());
  ASSERT_EQ(::mkdir(dir.file("a.txt").c_str(), 0755), 0);
  // So many new names make the table grow, which would expose an entry that moves in memory while
  // a caller still holds a pointer to it.
  for (int i = 0; i < 3000; ++i) writeFile(dir.file("n" + std::to_string(i)), "");
  const DirectoryEntry* after = findDosName(nameTableOf(files, dir.path), "A.TXT");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->kind, EntryKind::directory);
  // The old pointer must stay valid and keep its old values, so a changed kind needs a new entry
  // and may not be written over the one already handed out.
  EXPECT_EQ(before->hostName, "a.txt");
  EXPECT_EQ(before->kind, EntryKind::plainFile);
}

TEST(NameTableOfDirectory, AMissingDirectoryHasNoNames) {
  DosFileSystem files;
  setUpDrives(files, "/nonexistent-linemend-dir");
  // A folder that cannot be found gives an empty listing, not a fault.
  EXPECT_TRUE(listFolder(files, "/nonexistent-linemend-dir/x").listing.empty());
}

TEST(NameTableChanges, CreatedDeletedAndRenamedEntries) {
  TempDirectory dir;
  writeFile(dir.file("chapter one.txt"), "old");
  // This name fits as it stands, so number 2 is taken from the start and the long name beside it
  // gets number 1.
  writeFile(dir.file("CHAPTE~2.TXT"), "other");
  DosFileSystem files;
  setUpDrives(files, dir.path);
  NameTable& table = nameTableOf(files, dir.path);
  ASSERT_NE(findDosName(table, "CHAPTE~1.TXT"), nullptr);

  writeFile(dir.file("XYZXYZ"), "new");
  noteCreated(files, dir.path, "XYZXYZ");
  EXPECT_EQ(dosNameOf(table, "XYZXYZ"), "XYZXYZ");
  noteCreated(files, dir.path, "XYZXYZ");  // a second note adds nothing
  // The three bindings are the long name, the literal CHAPTE~2.TXT and XYZXYZ.
  EXPECT_EQ(table.bindings.size(), 3U);

  ::unlink(dir.file("chapter one.txt").c_str());
  // A deletion is noted by DOS name, while the creation above was noted by the name on the host.
  // The file is removed first, so that the next reading of the folder agrees with the note.
  noteDeleted(files, dir.path, "CHAPTE~1.TXT");
  EXPECT_EQ(findDosName(nameTableOf(files, dir.path), "CHAPTE~1.TXT"), nullptr);
  // The table remembers which host name the deleted DOS name stood for.
  EXPECT_EQ(table.deletedHostNames.at("CHAPTE~1.TXT"), "chapter one.txt");

  ::rename(dir.file("XYZXYZ").c_str(), dir.file("chapter one.txt").c_str());
  // The new host name had number 1 before its deletion, so the renamed file must appear under that
  // alias and no longer as XYZXYZ.
  noteRenamed(files, dir.path, "XYZXYZ", "chapter one.txt");
  const DirectoryEntry* renamed = findDosName(nameTableOf(files, dir.path), "CHAPTE~1.TXT");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->hostName, "chapter one.txt");
  EXPECT_EQ(findDosName(table, "XYZXYZ"), nullptr);
}

// With every descriptor taken, as when the chosen file and the work file use
// the last two, the note of the work file still gives it its own name.
TEST(NameTableChanges, ANoteNeedsNoDescriptor) {
  TempDirectory dir;
  writeFile(dir.file("hist1.txt"), "x");
  DosFileSystem files;
  setUpDrives(files, dir.path);
  (void)nameTableOf(files, dir.path);
  writeFile(dir.file("XYZXYZ"), "");
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Lowering only the soft limit keeps the loop below short, and leaving the hard limit alone lets
  // the test put the old value back.
  const struct rlimit few = {256, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  std::vector<int> taken;
  // Opens files until the host refuses another, so no descriptor is left for reading a folder
  // while the note is made.
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
  noteCreated(files, dir.path, "XYZXYZ");
  // The descriptors must be free again before the lookup below, which needs one to read the
  // folder.
  for (const int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  const DirectoryEntry* work = findDosName(nameTableOf(files, dir.path), "XYZXYZ");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->hostName, "XYZXYZ");
  EXPECT_EQ(work->kind, EntryKind::plainFile);
}

TEST(Drives, StartDirectoryRootAndOthers) {
  DosFileSystem files;
  // Nothing has to exist at this path, because the checks here look only at the drive records and
  // never read a folder.
  setUpDrives(files, "/start/here");
  ASSERT_NE(findDrive(files, 'C'), nullptr);
  EXPECT_EQ(findDrive(files, 'c')->hostRoot, "/start/here");
  EXPECT_TRUE(findDrive(files, 'C')->currentDirectory.empty());
  ASSERT_NE(findDrive(files, 'Z'), nullptr);
  EXPECT_EQ(findDrive(files, 'Z')->hostRoot, "/");
  EXPECT_EQ(files.currentDrive, 'C');
  // Letters without a drive, and characters that are no letters, give null; callers have to test
  // for that before using the result.
  for (char letter : {'A', 'D', 'Y', '1', ':'}) EXPECT_EQ(findDrive(files, letter), nullptr);
  // The letter is given in lower case and found in upper case, so case makes no difference here
  // either.
  addDrive(files, 'd', "/other");
  ASSERT_NE(findDrive(files, 'D'), nullptr);
  EXPECT_EQ(findDrive(files, 'D')->hostRoot, "/other");
}

TEST(Drives, DirectoriesAreWalkedByTheirDosNames) {
  TempDirectory dir;
  ASSERT_EQ(::mkdir(dir.file("My Documents").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("My Documents/ab").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file(".config").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("My Documents", dir.file("docs").c_str()), 0);
  ASSERT_EQ(::symlink("file.txt", dir.file("filelink").c_str()), 0);
  writeFile(dir.file("file.txt"), "x");
  DosFileSystem files;
  setUpDrives(files, dir.path);
  // An empty list of steps means the root of the drive. The "-" replaces a missing result, so a
  // failed walk shows up as a mismatch.
  EXPECT_EQ(hostDirectoryFor(files, 'C', {}).value_or("-"), dir.path);
  // The blank is dropped and six characters remain for the stem, so My Documents is reached as
  // MYDOCU~1. The result is built from host names again.
  EXPECT_EQ(hostDirectoryFor(files, 'C', {"MYDOCU~1", "AB"}).value_or("-"),
            dir.path + "/My Documents/ab");
  // The host's own long name is not accepted as a step, even in upper case.
  EXPECT_FALSE(hostDirectoryFor(files, 'C', {"MY DOCUMENTS"}).has_value());
  // A hidden directory and a link to a directory are steps a path may take.
  EXPECT_EQ(hostDirectoryFor(files, 'C', {"CONFIG~1"}).value_or("-"), dir.path + "/.config");
  // The link is followed to its target, so the expected path contains My Documents and not docs.
  EXPECT_EQ(hostDirectoryFor(files, 'C', {"DOCS", "AB"}).value_or("-"),
            dir.path + "/My Documents/ab");
  EXPECT_FALSE(hostDirectoryFor(files, 'C', {"FILELINK"}).has_value());  // link to a file
  EXPECT_FALSE(hostDirectoryFor(files, 'C', {"FILE.TXT"}).has_value());  // not a directory
  EXPECT_FALSE(hostDirectoryFor(files, 'C', {"MISSING"}).has_value());
  EXPECT_FALSE(hostDirectoryFor(files, 'Q', {}).has_value());
  const std::string z = hostDirectoryFor(files, 'Z', {}).value_or("-");
  EXPECT_EQ(z, "/");
}

TEST(ReadOnlyFiles, NoWriteBitOrNoWriteAccess) {
  TempDirectory dir;
  struct Case {
    unsigned mode;
    bool readOnly;
  };
  // What counts is writing, not reading: 0222 is not read-only although it gives no read
  // permission. With 0464 the group may write but the owner may not, so an ordinary user sees a
  // read-only file while root can still write. A mode without a single write bit counts as
  // read-only even for root.
  const Case cases[] = {{0644, false}, {0600, false}, {0444, true},          {0400, true},
                        {0000, true},  {0222, false}, {0464, geteuid() != 0}};
  for (const Case& c : cases) {
    const std::string path = dir.file("f" + std::to_string(c.mode));
    writeFile(path, "x", c.mode);
    EXPECT_EQ(hostFileReadOnly(path), c.readOnly) << std::oct << c.mode;
  }
}

TEST(HostErrors, MapToTheProgramsNumbers) {
  const std::pair<int, int> cases[] = {
      {ENOENT, 53},
      {ENOTDIR, 76},
      {EACCES, 75},
      {EPERM, 75},
      {EROFS, 70},
      {ENOSPC, 61},
      {EDQUOT, 61},
      {EMFILE, 67},
      {ENFILE, 67},
      {EIO, 57},
      {ENAMETOOLONG, 64},
      {EBUSY, 70},
      {ETXTBSY, 70},
      {ELOOP, 57},
      // A mandatory lock, and a write past the file-size limit: the same
      // numbers as the file calls give them.
      {EAGAIN, 70},
      {EFBIG, 61},
  };
  for (const auto& [host, dos] : cases) EXPECT_EQ(dosErrorFromHost(host), dos) << host;
  // The second argument is the number for errors without one of their own. ELOOP therefore changes
  // from 57 to 53 here, while ENOENT keeps 53 although 67 is offered.
  EXPECT_EQ(dosErrorFromHost(ELOOP, 53), 53);
  EXPECT_EQ(dosErrorFromHost(ENOENT, 67), 53);
}

}  // namespace
}  // namespace linemend
