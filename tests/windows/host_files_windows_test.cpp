// The Windows work-file hold and the COMSPEC check, on real files under a
// real temporary folder: a share mode holds for every handle, this
// process's own included, so one process shows what a second run meets.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/host_files.h"
#include "platform/windows/windows_host.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

// Each test gets its own empty folder. work is built from dir, so dir must stay declared before
// it; the file does not exist until a test makes it.
struct HeldWorkFile : ::testing::Test {
  TempDirectory dir;
  std::string work = dir.file("XYZXYZ");

  // Creating and holding are two separate host calls. The caller must close the returned handle; a
  // failed check here is recorded but does not stop the test.
  int create() {
    const HostHandle made = hostCreateExclusive(work);
    EXPECT_EQ(made.fault, HostFault::none);
    EXPECT_EQ(hostHold(made.handle), HostFault::none);
    return made.handle;
  }
};

TEST_F(HeldWorkFile, AnotherRunCannotOpenItToRemove) {
  const int held = create();
  const HostHandle other = hostOpenToRemove(work);
  EXPECT_EQ(other.handle, -1);
  EXPECT_EQ(other.fault, HostFault::locked);
  EXPECT_EQ(errorForHostFault(other.fault, 0), 70);
  EXPECT_EQ(hostClose(held), HostFault::none);
  EXPECT_TRUE(fileExists(work));
}

TEST_F(HeldWorkFile, CanStillBeReadAndLookedAtByName) {
  const int held = create();
  HostFault fault = HostFault::none;
  const unsigned char text[] = {'a', 'b', '\r', '\n'};
  ASSERT_EQ(hostWriteBlock(held, text, sizeof text, fault), sizeof text);
  HostIdentity ours;
  HostIdentity named;
  ASSERT_EQ(hostIdentityOf(held, ours), HostFault::none);
  ASSERT_EQ(hostIdentityAt(work, named), HostFault::none);
  // One file looked up by handle and by name must compare equal while the hold is still on.
  EXPECT_TRUE(sameEntry(ours, named));
  EXPECT_EQ(named.links, 1U);
  EXPECT_EQ(named.size, 4);
  const HostHandle reading = hostOpenForReading(work);
  ASSERT_GE(reading.handle, 0);
  // Room for eight bytes, so a read of 4 shows that the file ends after a, b, CR and LF.
  unsigned char back[8] = {};
  EXPECT_EQ(hostReadBlock(reading.handle, back, sizeof back, fault), 4);
  hostClose(reading.handle);
  const HostHandle folder = hostOpenFolder(dir.path);
  ASSERT_GE(folder.handle, 0);
  HostIdentity inFolder;
  EXPECT_EQ(hostIdentityIn(folder.handle, "XYZXYZ", inFolder), HostFault::none);
  EXPECT_TRUE(sameEntry(ours, inFolder));
  // The attributes the cleaned file takes over are set through the hold.
  EXPECT_EQ(hostSetMode(held, FILE_ATTRIBUTE_ARCHIVE), HostFault::none);
  hostClose(folder.handle);
  hostClose(held);
}

// Why the hold ends just before the rename on this host.
TEST_F(HeldWorkFile, KeepsARenameFromHappeningUntilClosed) {
  EXPECT_FALSE(hostHoldAllowsRename());
  const int held = create();
  const HostHandle folder = hostOpenFolder(dir.path);
  ASSERT_GE(folder.handle, 0);
  // The same call is made twice: locked while the handle is open, none once hostClose has ended
  // the hold.
  EXPECT_EQ(hostRenameNoReplace(folder.handle, "XYZXYZ", "story.txt"), HostFault::locked);
  hostClose(held);
  EXPECT_EQ(hostRenameNoReplace(folder.handle, "XYZXYZ", "story.txt"), HostFault::none);
  hostClose(folder.handle);
  EXPECT_TRUE(fileExists(dir.file("story.txt")));
}

TEST_F(HeldWorkFile, ADuplicateKeepsTheHoldAfterTheFirstHandleCloses) {
  const int first = create();
  const HostHandle second = hostDuplicate(first);
  ASSERT_GE(second.handle, 0);
  EXPECT_NE(second.handle, first);
  // Closing one of two handles must not end the hold; hostOpenToRemove succeeds only after the
  // second is closed too.
  hostClose(first);
  EXPECT_EQ(hostOpenToRemove(work).fault, HostFault::locked);
  HostIdentity identity;
  EXPECT_EQ(hostIdentityOf(second.handle, identity), HostFault::none);
  hostClose(second.handle);
  const HostHandle removable = hostOpenToRemove(work);
  ASSERT_GE(removable.handle, 0);
  hostClose(removable.handle);
}

TEST_F(HeldWorkFile, ALeftOverNoRunHoldsIsRemovedThroughItsHandle) {
  // Closing straight after creation leaves the file on disk with nobody holding it.
  hostClose(create());
  const HostHandle leftover = hostOpenToRemove(work);
  ASSERT_GE(leftover.handle, 0);
  // Opened to be removed, it is held: no run can make it its own meanwhile.
  EXPECT_EQ(hostOpenToRemove(work).fault, HostFault::locked);
  EXPECT_EQ(hostRemoveOpened(leftover.handle, work), HostFault::none);
  // The name is checked only after this close, since Windows can keep a deleted file's name until
  // its last handle closes.
  hostClose(leftover.handle);
  EXPECT_FALSE(fileExists(work));
  const HostHandle fresh = hostCreateExclusive(work);
  EXPECT_GE(fresh.handle, 0);
  hostClose(fresh.handle);
}

TEST_F(HeldWorkFile, OpenToRemoveRefusesWhatIsNoPlainFile) {
  EXPECT_EQ(hostOpenToRemove(work).fault, HostFault::missing);
  ASSERT_TRUE(::CreateDirectoryW(wideFrom(work).c_str(), nullptr));
  // For a folder only the refusal is checked, not which fault comes with it.
  EXPECT_EQ(hostOpenToRemove(work).handle, -1);
  EXPECT_TRUE(fileExists(work));
}

TEST_F(HeldWorkFile, ASecondNameCountsAsALink) {
  hostClose(create());
  // CreateHardLinkW takes the new name first and the existing file second.
  ASSERT_TRUE(
      ::CreateHardLinkW(wideFrom(dir.file("other")).c_str(), wideFrom(work).c_str(), nullptr));
  HostIdentity identity;
  ASSERT_EQ(hostIdentityAt(work, identity), HostFault::none);
  EXPECT_EQ(identity.links, 2U);
}

std::string ownProgram() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // The returned length leaves out the terminating null, so the view covers just the path.
  return utf8From(std::wstring_view(path, length));
}

struct ComspecCase {
  const char* name;
  const char* bytes;  // nullptr: the program itself; "": a folder
  bool runnable;
};

class ComspecRunnable : public ::testing::TestWithParam<ComspecCase> {};

// The null test must come before the first byte is read. An empty string makes a folder, and other
// text is written as the file's content, up to its terminating null.
TEST_P(ComspecRunnable, AsTheLoaderWouldJudgeIt) {
  TempDirectory dir;
  const ComspecCase& row = GetParam();
  std::string path = dir.file(row.name);
  if (row.bytes == nullptr) {
    path = ownProgram();
  } else if (*row.bytes == '\0') {
    ASSERT_TRUE(::CreateDirectoryW(wideFrom(path).c_str(), nullptr));
  } else {
    writeFile(path, row.bytes);
  }
  EXPECT_EQ(hostRunnableFile(path), row.runnable);
}

// A row's name serves both as file name and as test name suffix, so it must be unique and, for
// GoogleTest, made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Files, ComspecRunnable,
                         ::testing::Values(ComspecCase{"program", nullptr, true},
                                           ComspecCase{"notes", "a text, not a program\r\n", false},
                                           ComspecCase{"stub", "MZ", false},
                                           ComspecCase{"folder", "", false}),
                         [](const ::testing::TestParamInfo<ComspecCase>& row) {
                           return std::string(row.param.name);
                         });

TEST(ComspecRunnable, AMissingFileIsNoProgram) {
  TempDirectory dir;
  EXPECT_FALSE(hostRunnableFile(dir.file("missing.exe")));
}

TEST(ComspecRunnable, ACopyOfAProgramUnderATextNameIsStillOne) {
  TempDirectory dir;
  const std::string copy = dir.file("notes.txt");
  // Both helpers work on binary bytes, so the copy is exact and only the name differs from a
  // runnable program.
  writeFile(copy, readFile(ownProgram()));
  EXPECT_TRUE(hostRunnableFile(copy));
}

// Bytes that are no UTF-8 each stay a character of their own, so two such
// names never turn into one.
TEST(WideNames, BytesThatAreNoUtf8StayApart) {
  EXPECT_EQ(wideFrom("caf\xc3\xa9"), std::wstring(L"caf\u00e9"));
  // Each stray byte becomes the character of the same value: FF gives U+00FF, FE gives U+00FE. One
  // shared replacement character would make the two names below equal.
  EXPECT_EQ(wideFrom("\xff\xfe.txt"), std::wstring(L"\u00ff\u00fe.txt"));
  EXPECT_NE(wideFrom("\xff.txt"), wideFrom("\xfe.txt"));
}

}  // namespace
}  // namespace linemend
