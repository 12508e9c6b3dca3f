/*
 * Makes the host file calls fail on real files in a temporary directory and checks which HostFault
 * comes back. errorForHostFault then turns the fault into an error number, using the caller's
 * second argument where the fault has none of its own. Both table-driven tests build a new
 * directory for each row, so rows cannot affect one another.
 */
#include "platform/host_files.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "records/fault.h"
#include "support/temp_directory.h"

namespace linemend::testing {
namespace {

// A refusal of the real host, in the host layer's own words, and the error
// number it usually means.
struct RefusalCase {
  // Selects the branch in refusalOf and also ends the test's name, so it may hold just letters,
  // digits and underscores.
  const char* name;
  HostFault fault;
  int error;  // with 99 as the step's own catch-all
};

class HostRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Prepares a file and a link to it, then makes the one call that the name asks for. An unknown
// name returns HostFault::none, which no row expects, so a misspelt row fails.
HostFault refusalOf(const std::string& name, const TempDirectory& dir) {
  writeFile(dir.file("plain"), "x");
  if (::symlink(dir.file("plain").c_str(), dir.file("link").c_str()) != 0) return HostFault::other;
  if (name == "missing") return hostOpenForReading(dir.file("none")).fault;
  // A regular file stands where the path needs a folder.
  if (name == "throughAFile") return hostOpenForReading(dir.file("plain/x")).fault;
  // The target exists and can be read, so the refusal is about the link itself.
  if (name == "link") return hostOpenForReading(dir.file("link")).fault;
  if (name == "taken") return hostCreateExclusive(dir.file("plain")).fault;
  // 300 characters exceed the 255 bytes that common file systems allow for one name.
  if (name == "nameTooLong") return hostOpenForReading(dir.file(std::string(300, 'n'))).fault;
  HostIdentity identity;
  if (name == "unlinkMissing") return hostUnlink(dir.file("none"));
  if (name == "identityOfMissing") return hostIdentityAt(dir.file("none"), identity);
  return HostFault::none;
}

TEST_P(HostRefusal, IsSaidInTheHostLayersWordsAndMapsToItsNumber) {
  const TempDirectory dir;
  const HostFault fault = refusalOf(GetParam().name, dir);
  EXPECT_EQ(fault, GetParam().fault);
  // 99 comes back for link and taken, which have no fixed number and leave the choice to the
  // caller.
  EXPECT_EQ(errorForHostFault(fault, 99), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Host, HostRefusal,
    ::testing::Values(RefusalCase{"missing", HostFault::missing, error::fileNotFound},
                      RefusalCase{"throughAFile", HostFault::notAFolder, error::pathNotFound},
                      RefusalCase{"link", HostFault::link, 99},
                      RefusalCase{"taken", HostFault::taken, 99},
                      RefusalCase{"nameTooLong", HostFault::nameTooLong, error::badFileName},
                      RefusalCase{"unlinkMissing", HostFault::missing, error::fileNotFound},
                      RefusalCase{"identityOfMissing", HostFault::missing, error::fileNotFound}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

// A write-protected disk and a lock are both error 70 in the program's
// words; a full disk 61; no handle left 67; a failing medium 57.
TEST(HostFaultNumbers, FollowTheProgramsErrorNames) {
  EXPECT_EQ(errorForHostFault(HostFault::readOnly, 99), error::lockedOrWriteProtected);
  EXPECT_EQ(errorForHostFault(HostFault::locked, 99), error::lockedOrWriteProtected);
  EXPECT_EQ(errorForHostFault(HostFault::refused, 99), error::accessRefused);
  EXPECT_EQ(errorForHostFault(HostFault::full, 99), error::diskFull);
  EXPECT_EQ(errorForHostFault(HostFault::noHandles, 99), error::noHandleOrFolderFull);
  EXPECT_EQ(errorForHostFault(HostFault::device, 99), error::deviceFault);
  EXPECT_EQ(errorForHostFault(HostFault::other, 99), 99);
  // Number 70 counts as a device fault although it also stands for a lock; a refused access does
  // not.
  EXPECT_TRUE(isDeviceFault(errorForHostFault(HostFault::readOnly, 99)));
  EXPECT_FALSE(isDeviceFault(error::accessRefused));
}

// The rename that must not replace, whichever call the build makes it with
// (the portable build: a new link, then the old name's unlink).
struct NoReplaceCase {
  const char* name;
  const char* existing;  // what the new name holds first: nullptr, "file" or "link"
  bool sourceThere;
  HostFault fault;
};

class RenameNoReplace : public ::testing::TestWithParam<NoReplaceCase> {};

// A successful rename must leave one name with the old contents; a refused one must leave both
// sides as they were.
TEST_P(RenameNoReplace, MovesOnlyOntoAFreeName) {
  const NoReplaceCase& c = GetParam();
  const TempDirectory dir;
  if (c.sourceThere) {
    writeFile(dir.file("from"), "cleaned");
  }
  // A std::string may not be built from a null pointer, so "nothing there" becomes an empty
  // string.
  const std::string existing = c.existing ? c.existing : "";
  if (existing == "file") writeFile(dir.file("to"), "theirs");
  if (existing == "link") {
    // The link leads nowhere, so a check that followed it would take the name for free and replace
    // it.
    ASSERT_EQ(::symlink("nowhere", dir.file("to").c_str()), 0);
  }
  const HostHandle folder = hostOpenFolder(dir.path);
  ASSERT_GE(folder.handle, 0);

  EXPECT_EQ(hostRenameNoReplace(folder.handle, "from", "to"), c.fault);
  // Closed before the checks, as a failing ASSERT leaves the function.
  hostClose(folder.handle);

  HostIdentity moved;
  if (c.fault == HostFault::none) {
    EXPECT_FALSE(fileExists(dir.file("from")));
    EXPECT_EQ(readFile(dir.file("to")), "cleaned");
    ASSERT_EQ(hostIdentityAt(dir.file("to"), moved), HostFault::none);
    // A rename made by linking and unlinking has two links in between; one shows that the second
    // step was done.
    EXPECT_EQ(moved.links, 1u);
    return;
  }
  if (c.sourceThere) {
    EXPECT_EQ(readFile(dir.file("from")), "cleaned");
  }
  if (existing == "file") {
    EXPECT_EQ(readFile(dir.file("to")), "theirs");
  }
  if (existing == "link") {
    // This succeeds because the link itself is described; following it would report a missing
    // entry.
    ASSERT_EQ(hostIdentityAt(dir.file("to"), moved), HostFault::none);
    EXPECT_FALSE(moved.regular);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HostFiles, RenameNoReplace,
    ::testing::Values(NoReplaceCase{"ontoAFreeName", nullptr, true, HostFault::none},
                      NoReplaceCase{"notOntoAFile", "file", true, HostFault::taken},
                      NoReplaceCase{"notOntoALinkToNothing", "link", true, HostFault::taken},
                      NoReplaceCase{"notFromNothing", nullptr, false, HostFault::missing}),
    [](const ::testing::TestParamInfo<NoReplaceCase>& param) {
      return std::string(param.param.name);
    });

TEST(HostCurrentFolder, IsWhereTheProcessRuns) {
  const TempDirectory dir;
  // With a null buffer getcwd allocates the result, which is why it is freed below.
  char* before = ::getcwd(nullptr, 0);
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(::chdir(dir.path.c_str()), 0);
  const auto folder = hostCurrentFolder();
  // The process goes back before the remaining checks, so a failure there cannot leave later tests
  // in a folder that is about to be removed.
  EXPECT_EQ(::chdir(before), 0);
  std::free(before);
  ASSERT_TRUE(folder.has_value());
  HostIdentity a;
  HostIdentity b;
  ASSERT_EQ(hostFolderIdentityAt(*folder, a), HostFault::none);
  ASSERT_EQ(hostFolderIdentityAt(dir.path, b), HostFault::none);
  // Identities are compared, not paths, since the temporary directory may be reached through a
  // link and then has two spellings.
  EXPECT_TRUE(sameEntry(a, b));
}

}  // namespace
}  // namespace linemend::testing
