// make install into a staging folder, the installed program at work, its
// manual page rendered, and make uninstall taking everything away again.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>

#include "shipping/shell_command.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

const std::string kManifest = std::string(LINEMEND_BUILD_DIR) + "/install_manifest.txt";

// The test installs from the build folder a user may have installed from
// too; that user's manifest is put back afterwards.
struct KeptManifest {
  bool existed = testing::fileExists(kManifest);
  std::string bytes = existed ? testing::readFile(kManifest) : "";
  ~KeptManifest() {
    if (existed) testing::writeFile(kManifest, bytes);
  }
};

std::set<std::string> entriesBelow(const std::string& folder) {
  const testing::CommandResult found =
      testing::runCommand("cd " + testing::shellQuoted(folder) + " && find . ! -type d");
  std::set<std::string> entries;
  std::size_t from = 0;
  while (from < found.output.size()) {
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

void PrintTo(const PrefixCase& c, std::ostream* out) {
  *out << c.name;
}

class MakeInstall : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(MakeInstall, InstallsAWorkingProgramAndUninstallsIt) {
  const KeptManifest kept;
  testing::TempDirectory stage;
  const testing::CommandResult install = testing::runCommand(testing::makeCommand(
      "install DESTDIR=" + testing::shellQuoted(stage.path) + " " + GetParam().argument));
  ASSERT_EQ(install.status, 0) << install.output;

  const std::string prefix = "." + std::string(GetParam().prefix);
  EXPECT_EQ(
      entriesBelow(stage.path),
      (std::set<std::string>{prefix + "/bin/linemend", prefix + "/share/man/man1/linemend.1.gz",
                             prefix + "/share/doc/linemend/copyright",
                             prefix + "/share/doc/linemend/changelog.gz"}));

  const std::string binary = stage.path + "/" + prefix + "/bin/linemend";
  const testing::CommandResult sections =
      testing::runCommand("readelf -S --wide " + testing::shellQuoted(binary));
  ASSERT_EQ(sections.status, 0) << sections.output;
  EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << "the binary is not stripped";

  std::string cleaned;
  EXPECT_EQ(testing::cleanSampleWith(binary, cleaned), 0);
  EXPECT_EQ(cleaned, testing::kSampleCleaned);

  const testing::CommandResult page = testing::runCommand(
      "LC_ALL=C MANWIDTH=80 man -l " +
      testing::shellQuoted(stage.path + "/" + prefix + "/share/man/man1/linemend.1.gz"));
  EXPECT_EQ(page.status, 0) << page.output;
  EXPECT_NE(page.output.find("EXIT STATUS"), std::string::npos);
  EXPECT_NE(page.output.find("XYZXYZ"), std::string::npos);

  const testing::CommandResult uninstall = testing::runCommand(
      testing::makeCommand("uninstall DESTDIR=" + testing::shellQuoted(stage.path)));
  EXPECT_EQ(uninstall.status, 0) << uninstall.output;
  EXPECT_EQ(entriesBelow(stage.path), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Prefixes, MakeInstall,
                         ::testing::Values(PrefixCase{"Given", "PREFIX=/usr", "/usr"},
                                           PrefixCase{"Default", "", "/usr/local"}),
                         [](const ::testing::TestParamInfo<PrefixCase>& p) {
                           return p.param.name;
                         });

TEST(MakeUninstall, WithNothingInstalledSaysSoAndFails) {
  const KeptManifest kept;
  std::remove(kManifest.c_str());
  const testing::CommandResult uninstall = testing::runCommand(testing::makeCommand("uninstall"));
  EXPECT_NE(uninstall.status, 0);
  EXPECT_NE(uninstall.output.find("nothing installed"), std::string::npos) << uninstall.output;
}

}  // namespace
}  // namespace linemend
