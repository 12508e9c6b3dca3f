// The Windows work-file hold and the COMSPEC check, on real files under a
// real temporary folder: a share mode holds for every handle, this
// process's own included, so one process shows what a second run meets.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

struct HeldWorkFile : ::testing::Test {
  TempDirectory dir;
  std::string work = dir.file("XYZXYZ");

  // Makes the work file and takes the hold, as a run does; the caller closes the handle. The
  // checks are EXPECT because a fatal ASSERT can only stand in a function that returns void.
  int create() {
    const HostHandle made = hostCreateExclusive(work);
    EXPECT_EQ(made.fault, HostFault::none);
    EXPECT_EQ(hostHold(made.handle), HostFault::none);
    return made.handle;
  }
};

// The second open must fail with the fault locked, which the program reports as error 70. After
// the hold is closed the file is still there, so neither the refused open nor the close removed
// it.
TEST_F(HeldWorkFile, AnotherRunCannotOpenItToRemove) {
  const int held = create();
  const HostHandle other = hostOpenToRemove(work);
  EXPECT_EQ(other.handle, -1);
  EXPECT_EQ(other.fault, HostFault::locked);
  EXPECT_EQ(errorForHostFault(other.fault, 0), 70);
  EXPECT_EQ(hostClose(held), HostFault::none);
  EXPECT_TRUE(fileExists(work));
}

// The hold shuts out removal but not reading. One file is identified in three ways, through the
// held handle, by its full path and by its name within an opened folder, and the three must agree.
TEST_F(HeldWorkFile, CanStillBeReadAndLookedAtByName) {
  const int held = create();
  HostFault fault = HostFault::none;
  const unsigned char text[] = {'a', 'b', '\r', '\n'};
  ASSERT_EQ(hostWriteBlock(held, text, sizeof text, fault), sizeof text);
  HostIdentity ours;
  HostIdentity named;
  ASSERT_EQ(hostIdentityOf(held, ours), HostFault::none);
  ASSERT_EQ(hostIdentityAt(work, named), HostFault::none);
  EXPECT_TRUE(sameEntry(ours, named));
  EXPECT_EQ(named.links, 1U);
  // The four bytes written count as four, so the carriage return and line feed went to disk
  // without being translated.
  EXPECT_EQ(named.size, 4);
  const HostHandle reading = hostOpenForReading(work);
  ASSERT_GE(reading.handle, 0);
  unsigned char back[8] = {};
  // The buffer has room for 8 bytes, but the file ends after 4, and the count returned is what was
  // really read.
  EXPECT_EQ(hostReadBlock(reading.handle, back, sizeof back, fault), 4);
  hostClose(reading.handle);
  const HostHandle folder = hostOpenFolder(dir.path);
  ASSERT_GE(folder.handle, 0);
  HostIdentity inFolder;
  EXPECT_EQ(hostIdentityIn(folder.handle, "XYZXYZ", inFolder), HostFault::none);
  EXPECT_TRUE(sameEntry(ours, inFolder));
  // The attributes the cleaned file takes over are set through the hold.
  HostIdentity attributes;
  // On Windows the mode field carries file attribute bits, not Unix permissions.
  attributes.mode = FILE_ATTRIBUTE_ARCHIVE;
  EXPECT_EQ(hostGiveAttributes(held, attributes), HostFault::none);
  hostClose(folder.handle);
  hostClose(held);
}

// cmd's rename happens under the hold, and the run still holds the file
// under its new name: another run cannot take it, and the run reads it
// back through its handle.
TEST_F(HeldWorkFile, ARenameHappensUnderTheHold) {
  EXPECT_TRUE(hostHoldAllowsRename());
  const int held = create();
  HostFault fault = HostFault::none;
  const unsigned char text[] = {'o', 'n', 'e'};
  ASSERT_EQ(hostWriteBlock(held, text, sizeof text, fault), sizeof text);
  const HostHandle folder = hostOpenFolder(dir.path);
  ASSERT_GE(folder.handle, 0);
  // Both names are taken relative to the opened folder, so no full path is passed.
  EXPECT_EQ(hostRenameNoReplace(folder.handle, "XYZXYZ", "story.txt"), HostFault::none);
  hostClose(folder.handle);
  EXPECT_FALSE(fileExists(work));
  // An ordinary open for reading gets through while the hold lasts, under the new name as well.
  EXPECT_EQ(readFile(dir.file("story.txt")), "one");
  EXPECT_EQ(hostOpenToRemove(dir.file("story.txt")).fault, HostFault::locked);
  unsigned char back[8] = {};
  EXPECT_EQ(hostReadAt(held, 0, back, sizeof back, fault), 3);
  EXPECT_EQ(std::string(back, back + 3), "one");
  hostClose(held);
}

// A file made and closed at once stands for what an ended run leaves behind. It is opened, removed
// through that handle, and its name is then free again.
TEST_F(HeldWorkFile, ALeftOverNoRunHoldsIsRemovedThroughItsHandle) {
  hostClose(create());
  const HostHandle leftover = hostOpenToRemove(work);
  ASSERT_GE(leftover.handle, 0);
  // Opened to be removed, it is held: no run can make it its own meanwhile.
  EXPECT_EQ(hostOpenToRemove(work).fault, HostFault::locked);
  EXPECT_EQ(hostRemoveOpened(leftover.handle, work), HostFault::none);
  // Windows can keep a deleted file's name until the last handle to it is closed, so the close
  // comes before the name is checked.
  hostClose(leftover.handle);
  EXPECT_FALSE(fileExists(work));
  // An exclusive create succeeds only on a free name, which shows that the removal is complete.
  const HostHandle fresh = hostCreateExclusive(work);
  EXPECT_GE(fresh.handle, 0);
  hostClose(fresh.handle);
}

// Nothing under the name gives the fault missing. A folder there gives no handle and has to
// survive the attempt.
TEST_F(HeldWorkFile, OpenToRemoveRefusesWhatIsNoPlainFile) {
  EXPECT_EQ(hostOpenToRemove(work).fault, HostFault::missing);
  ASSERT_TRUE(::CreateDirectoryW(wideFrom(work).c_str(), nullptr));
  EXPECT_EQ(hostOpenToRemove(work).handle, -1);
  EXPECT_TRUE(fileExists(work));
}

// The hard link is a second name for the same file, so the count read through the first name rises
// from 1 to 2.
TEST_F(HeldWorkFile, ASecondNameCountsAsALink) {
  hostClose(create());
  ASSERT_TRUE(
      ::CreateHardLinkW(wideFrom(dir.file("other")).c_str(), wideFrom(work).c_str(), nullptr));
  HostIdentity identity;
  ASSERT_EQ(hostIdentityAt(work, identity), HostFault::none);
  EXPECT_EQ(identity.links, 2U);
}

// The replacing rename, the read at an offset and the attributes the
// work file takes over, as the replacement uses them.
struct WorkFileSteps : HeldWorkFile {
  // -1 means there is nothing to close. A test that closes one of these handles itself must set
  // the member back to -1, or TearDown would close it again.
  int held = -1;
  int folder = -1;

  // Leaves 12 bytes, "cleaned text", in the held file with the write position just after them. The
  // offsets in the tests below count on that text.
  void SetUp() override {
    held = create();
    HostFault fault = HostFault::none;
    const std::string text = "cleaned text";
    ASSERT_EQ(hostWriteBlock(held, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                             fault),
              text.size());
    const HostHandle opened = hostOpenFolder(dir.path);
    ASSERT_GE(opened.handle, 0);
    folder = opened.handle;
  }
  // Runs even when an ASSERT in SetUp failed, so either handle may still be -1 here.
  void TearDown() override {
    if (held >= 0) hostClose(held);
    if (folder >= 0) hostClose(folder);
  }
};

// The identity taken before the call must be found under story.txt afterwards. That tells a rename
// from a copy of the bytes into the old file, which would show the same text but keep the old
// file's identity.
TEST_F(WorkFileSteps, ReplaceTakesTheNameOfAnExistingFile) {
  writeFile(dir.file("story.txt"), "the original");
  HostIdentity ours;
  ASSERT_EQ(hostIdentityOf(held, ours), HostFault::none);
  EXPECT_EQ(hostReplace(folder, "XYZXYZ", "story.txt"), HostFault::none);
  EXPECT_FALSE(fileExists(work));
  EXPECT_EQ(readFile(dir.file("story.txt")), "cleaned text");
  HostIdentity named;
  ASSERT_EQ(hostIdentityAt(dir.file("story.txt"), named), HostFault::none);
  EXPECT_TRUE(sameEntry(ours, named));
  EXPECT_EQ(named.links, 1U);
}

TEST_F(WorkFileSteps, ReplaceWhenTheNameIsFree) {
  EXPECT_EQ(hostReplace(folder, "XYZXYZ", "story.txt"), HostFault::none);
  EXPECT_FALSE(fileExists(work));
  EXPECT_EQ(readFile(dir.file("story.txt")), "cleaned text");
}

// With no source file the call must fail without creating the target name.
TEST_F(WorkFileSteps, ReplaceOfAMissingFileIsMissing) {
  EXPECT_EQ(hostReplace(folder, "nothing", "story.txt"), HostFault::missing);
  EXPECT_FALSE(fileExists(dir.file("story.txt")));
}

struct ReadAtCase {
  std::uint64_t offset;
  std::size_t size;
  const char* expected;
};

// Reading at or past the end is no fault and gives 0 bytes. Of the 12 bytes, offset 8 with size
// 100 gives the last 4, offset 11 gives "t", and offset 12 gives nothing. The offset 5000000000
// does not fit in 32 bits.
TEST_F(WorkFileSteps, ReadAtOffsetsAndAtTheEnd) {
  for (const ReadAtCase& row :
       {ReadAtCase{0, 7, "cleaned"}, ReadAtCase{8, 4, "text"}, ReadAtCase{8, 100, "text"},
        ReadAtCase{11, 1, "t"}, ReadAtCase{12, 5, ""}, ReadAtCase{5000000000ULL, 5, ""}}) {
    unsigned char back[128] = {};
    // Starts as a fault, so the check below passes only if the call itself sets it to none.
    HostFault fault = HostFault::other;
    const long got = hostReadAt(held, row.offset, back, row.size, fault);
    EXPECT_EQ(fault, HostFault::none) << row.offset;
    EXPECT_EQ(got, static_cast<long>(std::string(row.expected).size())) << row.offset;
    EXPECT_EQ(std::string(back, back + (got > 0 ? got : 0)), row.expected) << row.offset;
  }
}

// A read at an offset between two writes must not move where the next
// write goes.
TEST_F(WorkFileSteps, ReadAtLeavesThePosition) {
  unsigned char back[4] = {};
  HostFault fault = HostFault::none;
  EXPECT_EQ(hostReadAt(held, 0, back, sizeof back, fault), 4);
  // If reads moved the shared position, it would now be 2 + 4 = 6 and the next write would give
  // "cleane! text". It has to stay at 12, so the mark lands at the end.
  EXPECT_EQ(hostReadAt(held, 2, back, sizeof back, fault), 4);
  const unsigned char more[] = {'!'};
  ASSERT_EQ(hostWriteBlock(held, more, sizeof more, fault), 1U);
  hostClose(held);
  held = -1;
  EXPECT_EQ(readFile(work), "cleaned text!");
}

// The result -1 keeps a failed read apart from the 0 that means the end of the file, and the fault
// is set as well.
TEST_F(WorkFileSteps, ReadAtRefusesWhatIsNotOpen) {
  unsigned char back[4] = {};
  HostFault fault = HostFault::none;
  EXPECT_EQ(hostReadAt(-1, 0, back, sizeof back, fault), -1);
  EXPECT_NE(fault, HostFault::none);
}

struct AttributesCase {
  const char* name;
  unsigned attributes;
};

// WorkFileSteps is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class GivenAttributes : public WorkFileSteps,
                        public ::testing::WithParamInterface<AttributesCase> {};

// Sets the attributes through the held handle, reads them back by name, then renames the file.
// They are put back to normal at the end because Windows can refuse to delete a read-only file,
// which would leave the temporary folder behind.
TEST_P(GivenAttributes, AreTheWorkFilesAfterwards) {
  HostIdentity chosen;
  chosen.mode = GetParam().attributes;
  // Owner and group ids are filled in too, and the call must still succeed with them present.
  chosen.owner = 1000;
  chosen.group = 1000;
  EXPECT_EQ(hostGiveAttributes(held, chosen), HostFault::none);
  const DWORD now = ::GetFileAttributesW(wideFrom(work).c_str());
  ASSERT_NE(now, INVALID_FILE_ATTRIBUTES);
  // wine marks every file of a Unix folder for archiving, so that one bit
  // is not compared.
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  // In the readOnly row the archive bit is masked away on both sides and only the read-only bit is
  // compared. In the archive and none rows the three kept bits must be clear.
  EXPECT_EQ(now & kept, GetParam().attributes & kept);
  // Read-only among them keeps no rename from happening.
  EXPECT_EQ(hostReplace(folder, "XYZXYZ", "story.txt"), HostFault::none);
  ::SetFileAttributesW(wideFrom(dir.file("story.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, GivenAttributes,
    ::testing::Values(AttributesCase{"archive", FILE_ATTRIBUTE_ARCHIVE},
                      AttributesCase{"readOnly", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
                      AttributesCase{"hidden", FILE_ATTRIBUTE_HIDDEN},
                      AttributesCase{"system", FILE_ATTRIBUTE_SYSTEM}, AttributesCase{"none", 0}),
    [](const ::testing::TestParamInfo<AttributesCase>& row) {
      // GoogleTest builds the test's name from this, so the names within one table must differ and
      // hold only letters, digits or underscores.
      return std::string(row.param.name);
    });

// The running test program is a file that this Windows has certainly agreed to load. The length
// returned does not count the closing null, so the view ends with the path.
std::string ownProgram() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return utf8From(std::wstring_view(path, length));
}

struct ComspecCase {
  // Also the name of the file or folder made for the row, except where the program itself is used.
  const char* name;
  const char* bytes;  // nullptr: the program itself; "": a folder
  bool runnable;
};

class ComspecRunnable : public ::testing::TestWithParam<ComspecCase> {};

TEST_P(ComspecRunnable, AsTheLoaderWouldJudgeIt) {
  TempDirectory dir;
  const ComspecCase& row = GetParam();
  std::string path = dir.file(row.name);
  // The null check has to come first, since the next branch reads the first character.
  if (row.bytes == nullptr) {
    path = ownProgram();
  } else if (*row.bytes == '\0') {
    ASSERT_TRUE(::CreateDirectoryW(wideFrom(path).c_str(), nullptr));
  } else {
    writeFile(path, row.bytes);
  }
  EXPECT_EQ(hostRunnableFile(path), row.runnable);
}

// The stub row has the two letters a Windows program begins with and nothing more, so a check of
// those letters alone would wrongly accept it.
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

// The contents decide and not the extension: the same bytes under a .txt name still count as a
// program.
TEST(ComspecRunnable, ACopyOfAProgramUnderATextNameIsStillOne) {
  TempDirectory dir;
  const std::string copy = dir.file("notes.txt");
  writeFile(copy, readFile(ownProgram()));
  EXPECT_TRUE(hostRunnableFile(copy));
}

// The program itself with its header's machine field made another's: the
// image of a machine this Windows does not run is no program for it.
struct MachineCase {
  const char* name;
  WORD machine;
  bool runnable;
};

class ComspecMachine : public ::testing::TestWithParam<MachineCase> {};

TEST_P(ComspecMachine, IsOneThisWindowsRuns) {
  TempDirectory dir;
  std::string image = readFile(ownProgram());
  // Makes sure the four bytes at 0x3c to 0x3f exist before they are read. They hold the offset of
  // the PE header.
  ASSERT_GT(image.size(), 0x40U);
  std::uint32_t at = 0;
  std::memcpy(&at, image.data() + 0x3c, sizeof at);
  ASSERT_LT(at + 6U, image.size());
  WORD own = 0;
  // The machine field is the two bytes after the header's four-byte signature, hence the offset of
  // 4. The check above keeps both bytes inside the image.
  std::memcpy(&own, image.data() + at + 4, sizeof own);
  // Confirms that the right field was found, and limits this test to a build for x64.
  ASSERT_EQ(own, IMAGE_FILE_MACHINE_AMD64);
  const WORD machine = GetParam().machine;
  std::memcpy(image.data() + at + 4, &machine, sizeof machine);
  const std::string path = dir.file("interpreter.exe");
  writeFile(path, image);
  EXPECT_EQ(hostRunnableFile(path), GetParam().runnable);
}

// The x64 row writes back the value that was there, leaving the image unchanged. It shows that the
// copying does no harm, so a refusal in another row comes from the two changed bytes.
INSTANTIATE_TEST_SUITE_P(Machines, ComspecMachine,
                         ::testing::Values(MachineCase{"x64", IMAGE_FILE_MACHINE_AMD64, true},
                                           MachineCase{"arm64", IMAGE_FILE_MACHINE_ARM64, false},
                                           MachineCase{"itanium", IMAGE_FILE_MACHINE_IA64, false},
                                           MachineCase{"unknown", 0, false},
                                           // An x86 machine field over a 64-bit header.
                                           MachineCase{"x86", IMAGE_FILE_MACHINE_I386, false}),
                         [](const ::testing::TestParamInfo<MachineCase>& row) {
                           return std::string(row.param.name);
                         });

// Bytes that are no UTF-8 each stay a character of their own, so two such
// names never turn into one.
TEST(WideNames, BytesThatAreNoUtf8StayApart) {
  // Valid UTF-8 is decoded as usual: the bytes C3 A9 together become the one character U+00E9.
  EXPECT_EQ(wideFrom("caf\xc3\xa9"), std::wstring(L"caf\u00e9"));
  // FF and FE never occur in UTF-8, and each becomes the character of the same value. Had both
  // become one replacement character, the two names compared next would be equal and could lead to
  // the same file.
  EXPECT_EQ(wideFrom("\xff\xfe.txt"), std::wstring(L"\u00ff\u00fe.txt"));
  EXPECT_NE(wideFrom("\xff.txt"), wideFrom("\xfe.txt"));
}

}  // namespace
}  // namespace linemend
