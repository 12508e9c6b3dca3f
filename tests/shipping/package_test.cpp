// make package: the Debian package and the tarball it leaves in the build
// folder, looked at with the tools a packager uses, and the program in it run.
#include <gtest/gtest.h>

#include <string>

#include "shipping/shell_command.h"
#include "support/sanitizers.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

// Builds the packages once per test program and gives the .deb's path.
std::string builtPackage() {
  static const std::string path = [] {
    const testing::CommandResult make = testing::runCommand(testing::makeCommand("package"));
    if (make.status != 0) ADD_FAILURE() << make.output;
    const testing::CommandResult arch = testing::runCommand("dpkg --print-architecture");
    std::string name = arch.output.substr(0, arch.output.find('\n'));
    return std::string(LINEMEND_BUILD_DIR) + "/linemend_" + LINEMEND_VERSION + "_" + name + ".deb";
  }();
  return path;
}

// The C++ library the build links the program with, which the package must
// depend on: libc++ where the tests are built with it too.
#ifdef _LIBCPP_VERSION
constexpr const char* kCxxLibraryDependency = "libc++1";
#else
constexpr const char* kCxxLibraryDependency = "libstdc++6 (>= ";
#endif

TEST(DebianPackage, ControlFieldsDescribeIt) {
  const testing::CommandResult info =
      testing::runCommand("dpkg-deb --info " + testing::shellQuoted(builtPackage()));
  ASSERT_EQ(info.status, 0) << info.output;
  for (const std::string field :
       {"Package: linemend\n", "Version: " LINEMEND_VERSION "\n", "Section: text\n",
        "Maintainer: the LINEMEND authors <", "Depends: ", "libc6 (>= ", kCxxLibraryDependency,
        "Description: tidies one plain text file in place"}) {
    EXPECT_NE(info.output.find(field), std::string::npos) << field << "\n" << info.output;
  }
}

TEST(DebianPackage, HoldsAStrippedProgramThatWorksItsManualAndCopyright) {
  const std::string package = testing::shellQuoted(builtPackage());
  const testing::CommandResult contents = testing::runCommand("dpkg-deb --contents " + package);
  ASSERT_EQ(contents.status, 0) << contents.output;
  for (const char* path : {" ./usr/bin/linemend\n", " ./usr/share/man/man1/linemend.1.gz\n",
                           " ./usr/share/doc/linemend/copyright\n"}) {
    EXPECT_NE(contents.output.find(path), std::string::npos) << path;
  }

  testing::TempDirectory root;
  const testing::CommandResult unpack =
      testing::runCommand("dpkg-deb -x " + package + " " + testing::shellQuoted(root.path));
  ASSERT_EQ(unpack.status, 0) << unpack.output;
  const std::string binary = root.file("usr/bin/linemend");
  const testing::CommandResult sections =
      testing::runCommand("readelf -S --wide " + testing::shellQuoted(binary));
  EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << "the binary is not stripped";
  std::string cleaned;
  EXPECT_EQ(testing::cleanSampleWith(binary, cleaned), 0);
  EXPECT_EQ(cleaned, testing::kSampleCleaned);

  const testing::CommandResult page = testing::runCommand(
      "gzip -dc " + testing::shellQuoted(root.file("usr/share/man/man1/linemend.1.gz")));
  EXPECT_EQ(page.output, testing::readFile(std::string(LINEMEND_SOURCE_DIR) + "/docs/linemend.1"));
  const std::string copyright = testing::readFile(root.file("usr/share/doc/linemend/copyright"));
  EXPECT_NE(copyright.find("Copyright: 2026 the LINEMEND authors"), std::string::npos);
  EXPECT_NE(copyright.find("License: Expat\n Permission is hereby granted"), std::string::npos);
}

#if defined(__clang__)
constexpr bool kOtherToolchain = true;
#else
constexpr bool kOtherToolchain = false;
#endif

TEST(DebianPackage, LintianFindsNoError) {
  if (testing::runCommand("command -v lintian").status != 0) {
    const testing::CommandResult deps =
        testing::runCommand("sh " + testing::shellQuoted(std::string(LINEMEND_SOURCE_DIR) +
                                                         "/scripts/install-test-deps.sh"));
    ASSERT_EQ(deps.status, 0) << deps.output;
  }
  // Lintian leaves its scratch databases in the temporary folder; give it one
  // of the test's own.
  testing::TempDirectory scratch;
  // Every tag shown, down to the pedantic and informational ones, such as
  // missing hardening or an unneeded section.
  const testing::CommandResult lint = testing::runCommand(
      "TMPDIR=" + testing::shellQuoted(scratch.path) + " lintian --allow-root --pedantic -I -E " +
      testing::shellQuoted(builtPackage()));
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_EQ(lint.output.find("E: "), std::string::npos) << lint.output;
  // A sanitizer build packages its own program, built without the
  // hardening the released one has, and the clang and libc++ build stands
  // for other systems' toolchains, whose library calls lintian's fortify
  // count does not know: only errors count there.
  if (testing::kSanitized || kOtherToolchain) return;
  for (const char* tag : {"W: ", "I: ", "P: ", "X: "}) {
    EXPECT_EQ(lint.output.find(tag), std::string::npos) << lint.output;
  }
}

// What lintian's hardening tags look at, read off the packaged program.
TEST(DebianPackage, TheProgramIsHardened) {
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizers check this program their own way";
  testing::TempDirectory root;
  const testing::CommandResult unpack =
      testing::runCommand("dpkg-deb -x " + testing::shellQuoted(builtPackage()) + " " +
                          testing::shellQuoted(root.path));
  ASSERT_EQ(unpack.status, 0) << unpack.output;
  const std::string binary = testing::shellQuoted(root.file("usr/bin/linemend"));
  const testing::CommandResult dynamic = testing::runCommand("readelf -d --wide " + binary);
  EXPECT_NE(dynamic.output.find("BIND_NOW"), std::string::npos) << dynamic.output;
  const testing::CommandResult segments = testing::runCommand("readelf -l --wide " + binary);
  EXPECT_NE(segments.output.find("GNU_RELRO"), std::string::npos) << segments.output;
  const testing::CommandResult symbols = testing::runCommand("readelf --dyn-syms --wide " + binary);
  EXPECT_NE(symbols.output.find("_chk@"), std::string::npos) << "no fortified call";
  EXPECT_NE(symbols.output.find("__stack_chk_fail"), std::string::npos) << "no stack protector";
  const testing::CommandResult sections = testing::runCommand("readelf -S --wide " + binary);
  EXPECT_EQ(sections.output.find(".comment"), std::string::npos) << sections.output;
}

TEST(Tarball, HoldsTheSameFiles) {
  // Called for its effect alone: the build that makes the .deb leaves the tarball too.
  builtPackage();
  const std::string tarball =
      std::string(LINEMEND_BUILD_DIR) + "/linemend-" + LINEMEND_VERSION + "-Linux.tar.gz";
  const testing::CommandResult list =
      testing::runCommand("tar -tzf " + testing::shellQuoted(tarball));
  ASSERT_EQ(list.status, 0) << list.output;
  // The paths start at "/bin" and "/share", which leaves open the name of the folder above them in
  // the tarball.
  for (const char* path :
       {"/bin/linemend\n", "/share/man/man1/linemend.1.gz\n", "/share/doc/linemend/copyright\n"}) {
    EXPECT_NE(list.output.find(path), std::string::npos) << path << "\n" << list.output;
  }
}

}  // namespace
}  // namespace linemend
