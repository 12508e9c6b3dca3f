// make install into a staging folder, the installed program at work, its
// manual page rendered, and make uninstall taking everything away again.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "shipping/shell_command.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

// Both paths lie in the build folder and not under a stage or prefix, so each install run by these
// tests writes over the same two files, and a test that runs make holds a KeptManifest first.
const std::string kManifest = std::string(LINEMEND_BUILD_DIR) + "/install_manifest.txt";
const std::string kFolderList = std::string(LINEMEND_BUILD_DIR) + "/install_folders.txt";

// The test installs from the build folder a user may have installed from
// too; that user's manifest and list of folders are put back afterwards.
struct KeptFile {
  // The members are initialised in the order they stand in: path first, then existed from path,
  // then bytes from both. Moving one up would make it read a member not yet set.
  std::string path;
  bool existed = testing::fileExists(path);
  std::string bytes = existed ? testing::readFile(path) : "";
  // Runs on every way out of a test, a failed ASSERT included. A file that was not there at the
  // start is removed, so the test leaves none of its own behind.
  ~KeptFile() {
    if (existed) {
      testing::writeFile(path, bytes);
    } else {
      std::remove(path.c_str());
    }
  }
};
struct KeptManifest {
  KeptFile manifest{kManifest};
  KeptFile folders{kFolderList};
};

// Below folder, as "./a/b": every entry but folders, or every entry.
enum class Kinds { files, all };
// The status of find is not looked at, but runCommand joins the error stream to the output, so a
// message from a failed cd becomes an entry and does not pass for an empty folder.
std::set<std::string> entriesBelow(const std::string& folder, Kinds kinds = Kinds::files) {
  const testing::CommandResult found =
      testing::runCommand("cd " + testing::shellQuoted(folder) + " && find . -mindepth 1" +
                          (kinds == Kinds::files ? " ! -type d" : ""));
  std::set<std::string> entries;
  std::size_t from = 0;
  while (from < found.output.size()) {
    // For "./p\n./p/bin\n" the first end is 3, which gives "./p" and moves from to 4; the next end
    // is 11, and from becomes 12, the size, which stops the loop. A last line without a newline is
    // still taken whole.
    const std::size_t end = found.output.find('\n', from);
    entries.insert(found.output.substr(from, end - from));
    from = end == std::string::npos ? found.output.size() : end + 1;
  }
  return entries;
}

struct PrefixCase {
  const char* name;
  const char* argument;  // given to make
  const char* prefix;    // where the files go
};

// GoogleTest finds this by the namespace of its argument and shows the case's name in messages,
// where it would otherwise dump the struct's bytes.
void PrintTo(const PrefixCase& c, std::ostream* out) {
  *out << c.name;
}

class MakeInstall : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(MakeInstall, InstallsAWorkingProgramAndUninstallsIt) {
  // Must come before the install, as it reads the user's files when it is made.
  const KeptManifest kept;
  testing::TempDirectory stage;
  const testing::CommandResult install = testing::runCommand(testing::makeCommand(
      "install DESTDIR=" + testing::shellQuoted(stage.path) + " " + GetParam().argument));
  ASSERT_EQ(install.status, 0) << install.output;

  // find prints paths from ".", so "/usr" becomes "./usr" to match what entriesBelow gives.
  const std::string prefix = "." + std::string(GetParam().prefix);
  // The whole set is compared, so a file too many fails as much as a missing one. The order in
  // which find lists them does not matter.
  EXPECT_EQ(
      entriesBelow(stage.path),
      (std::set<std::string>{prefix + "/bin/linemend", prefix + "/share/man/man1/linemend.1.gz",
                             prefix + "/share/doc/linemend/copyright",
                             prefix + "/share/doc/linemend/changelog.gz"}));

  const std::string binary = stage.path + "/" + prefix + "/bin/linemend";
  const testing::CommandResult sections =
      testing::runCommand("readelf -S --wide " + testing::shellQuoted(binary));
  // Without this a readelf that failed would print no ".symtab" either, and the next check would
  // pass for the wrong reason.
  ASSERT_EQ(sections.status, 0) << sections.output;
  EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << "the binary is not stripped";

  std::string cleaned;
  EXPECT_EQ(testing::cleanSampleWith(binary, cleaned), 0);
  EXPECT_EQ(cleaned, testing::kSampleCleaned);

  // The fixed locale and width keep the user's own settings from translating the page or breaking
  // its lines elsewhere, which could hide the words looked for.
  const testing::CommandResult page = testing::runCommand(
      "LC_ALL=C MANWIDTH=80 man -l " +
      testing::shellQuoted(stage.path + "/" + prefix + "/share/man/man1/linemend.1.gz"));
  EXPECT_EQ(page.status, 0) << page.output;
  EXPECT_NE(page.output.find("EXIT STATUS"), std::string::npos);
  EXPECT_NE(page.output.find("XYZXYZ"), std::string::npos);

  // No PREFIX is given here, even in the case that installed with one: uninstall has to find the
  // files without being told.
  const testing::CommandResult uninstall = testing::runCommand(
      testing::makeCommand("uninstall DESTDIR=" + testing::shellQuoted(stage.path)));
  EXPECT_EQ(uninstall.status, 0) << uninstall.output;
  // The folders install made under the stage go too.
  EXPECT_EQ(entriesBelow(stage.path, Kinds::all), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Prefixes, MakeInstall,
                         ::testing::Values(PrefixCase{"Given", "PREFIX=/usr", "/usr"},
                                           PrefixCase{"Default", "", "/usr/local"}),
                         [](const ::testing::TestParamInfo<PrefixCase>& p) {
                           // Becomes the end of the test's name, so it must be unique and made of
                           // letters, digits and underscores.
                           return p.param.name;
                         });

// A PREFIX in a fresh folder: uninstall takes away the folders install made
// once they are empty, and never a folder that holds something else or one
// that was there before.
struct FolderCase {
  const char* name;
  std::vector<std::string> before;  // made before the install; a trailing "/" is a folder
  std::vector<std::string> added;   // files put in after the install
  std::set<std::string> left;       // everything below the temp folder at the end
};

void PrintTo(const FolderCase& c, std::ostream* out) {
  *out << c.name;
}

// An ASSERT in here leaves only this function, which is why callers wrap it in
// ASSERT_NO_FATAL_FAILURE. Entries must not be empty, since back() is called on each.
void makeEntries(const std::string& root, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const std::string path = root + "/" + entry;
    const bool folder = entry.back() == '/';
    // For "p/bin/other" the parent is everything up to "p/bin"; for "p/share/man/man1/" it is the
    // whole path, and no file is written.
    const std::string parent = folder ? path : path.substr(0, path.rfind('/'));
    ASSERT_EQ(testing::runCommand("mkdir -p " + testing::shellQuoted(parent)).status, 0);
    if (!folder) testing::writeFile(path, "kept\n");
  }
}

class MakeUninstallFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(MakeUninstallFolders, RemovesOnlyTheEmptyFoldersInstallMade) {
  const FolderCase& c = GetParam();
  const KeptManifest kept;
  // Goes only after kept has read it, so that the install starts without a list left by an earlier
  // one.
  std::remove(kFolderList.c_str());
  testing::TempDirectory root;
  ASSERT_NO_FATAL_FAILURE(makeEntries(root.path, c.before));
  // The prefix is a folder below root that does not exist yet unless the case makes it, so p
  // itself counts among the folders to be taken away.
  const std::string prefix = "PREFIX=" + testing::shellQuoted(root.path + "/p");
  const testing::CommandResult install =
      testing::runCommand(testing::makeCommand("install " + prefix));
  ASSERT_EQ(install.status, 0) << install.output;
  // Shows that the install reached the prefix. FreshPrefix expects nothing left, which would also
  // hold if nothing had ever been put there.
  ASSERT_TRUE(testing::fileExists(root.path + "/p/bin/linemend"));
  ASSERT_NO_FATAL_FAILURE(makeEntries(root.path, c.added));

  const testing::CommandResult uninstall =
      testing::runCommand(testing::makeCommand("uninstall " + prefix));
  EXPECT_EQ(uninstall.status, 0) << uninstall.output;
  EXPECT_EQ(entriesBelow(root.path, Kinds::all), c.left);
}

// Where something stays, its parents stay with it, while the other branches go: a page added to
// man1 keeps p/share/man, but p/bin and p/share/doc are expected to vanish.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeUninstallFolders,
    ::testing::Values(FolderCase{"FreshPrefix", {}, {}, {}},
                      FolderCase{"BinHoldsAnotherProgram",
                                 {"p/bin/other"},
                                 {},
                                 {"./p", "./p/bin", "./p/bin/other"}},
                      FolderCase{"ManFolderGainsAnotherPage",
                                 {},
                                 {"p/share/man/man1/other.1"},
                                 {"./p", "./p/share", "./p/share/man", "./p/share/man/man1",
                                  "./p/share/man/man1/other.1"}},
                      FolderCase{"DocFolderGainsANote",
                                 {},
                                 {"p/share/doc/linemend/NOTES"},
                                 {"./p", "./p/share", "./p/share/doc", "./p/share/doc/linemend",
                                  "./p/share/doc/linemend/NOTES"}},
                      FolderCase{"EmptyFolderThatWasThereStays",
                                 {"p/share/man/man1/"},
                                 {},
                                 {"./p", "./p/share", "./p/share/man", "./p/share/man/man1"}}),
    [](const ::testing::TestParamInfo<FolderCase>& p) { return p.param.name; });

TEST(MakeUninstall, InstallingTwiceStillTakesTheFoldersAway) {
  const KeptManifest kept;
  std::remove(kFolderList.c_str());
  testing::TempDirectory root;
  const std::string prefix = "PREFIX=" + testing::shellQuoted(root.path + "/p");
  // The second install finds the folders already there. A list holding only what the latest
  // install made would then lack them, and p would be left behind.
  for (int round = 0; round < 2; ++round) {
    const testing::CommandResult install =
        testing::runCommand(testing::makeCommand("install " + prefix));
    ASSERT_EQ(install.status, 0) << install.output;
  }
  const testing::CommandResult uninstall =
      testing::runCommand(testing::makeCommand("uninstall " + prefix));
  EXPECT_EQ(uninstall.status, 0) << uninstall.output;
  EXPECT_EQ(entriesBelow(root.path, Kinds::all), std::set<std::string>{});
}

TEST(MakeUninstall, WithNothingInstalledSaysSoAndFails) {
  const KeptManifest kept;
  // The uninstall below names neither a stage nor a prefix, so the user's manifest has to be out
  // of the way before it runs.
  std::remove(kManifest.c_str());
  const testing::CommandResult uninstall = testing::runCommand(testing::makeCommand("uninstall"));
  EXPECT_NE(uninstall.status, 0);
  EXPECT_NE(uninstall.output.find("nothing installed"), std::string::npos) << uninstall.output;
}

}  // namespace
}  // namespace linemend
