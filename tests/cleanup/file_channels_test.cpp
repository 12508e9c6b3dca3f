/*
 * Tests the numbered file channels below the cleaning pass, along with the deletion check and the
 * command runner that the pass also relies on. Each channel test opens DOS names on a fresh drive
 * C: and compares the bytes, the host files or the error number with what is expected. Input is
 * taken in blocks of 512 bytes and ends at Ctrl-Z or the end of the file; output gathers in blocks
 * of the same size and is completed by closeAll. Several tests look at the file offset or the file
 * size between calls, because the moment a block moves is part of what they pin down.
 */
#include "cleanup/file_channels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cleanup/cleaning_pass.h"
#include "cleanup/file_replacement.h"
#include "cleanup/pass_fixture.h"
#include "cleanup/rename_command.h"
#include "support/channel_bytes.h"
#include "support/temp_directory.h"

namespace linemend::testing {
namespace {

// One channel table over a fresh drive C:.
struct Channels {
  // Declared first and so destroyed last: the folder outlives the channel table that has files
  // open in it.
  TempDirectory drive;
  DosFileSystem files;
  std::unique_ptr<ChannelTable> table = std::make_unique<ChannelTable>();
  Channels() { setUpDrives(files, drive.path); }
  ~Channels() {
    // A destructor must not let an exception out, or the program is terminated. A fault in this
    // last closing is dropped, so a test that cares about closing calls closeAll itself.
    try {
      closeAll(*table);
    } catch (const Fault&) {
    }
  }
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;
};

// Turns a fault into its number, with 0 for a step that ran through, so that success and failure
// can be compared in the same way. Exceptions of other kinds pass through and fail the test.
template <typename Step>
int faultOf(Step step) {
  try {
    step();
  } catch (const Fault& fault) {
    return fault.error;
  }
  return 0;
}

// Asks for the end before each byte, because reading at the end is itself a fault, error 62.
std::string readAllOf(ChannelTable& table, int number) {
  std::string bytes;
  while (!atEnd(table, number)) bytes.push_back(static_cast<char>(readByte(table, number)));
  return bytes;
}

std::string blockOf(std::size_t size, char first) {
  std::string text;
  // With 'a' as the first letter the bytes run from 'a' to 't' and start over every 20. Byte 512
  // is 'm', since 512 % 20 = 12, so the second block differs from the first and a block delivered
  // twice would be noticed.
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>(first + i % 20));
  return text;
}

struct ReadCase {
  const char* name;
  std::string content;
  std::string delivered;
};

class Reading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reading, DeliversEveryByteUpToTheEnd) {
  Channels c;
  writeFile(c.drive.file("in.txt"), GetParam().content);
  openInput(*c.table, c.files, "IN.TXT", 1);

  EXPECT_EQ(readAllOf(*c.table, 1), GetParam().delivered);
  EXPECT_TRUE(atEnd(*c.table, 1)) << "the end stays the end";
  // The same error is expected whether a Ctrl-Z or the end of the file stopped the reading; bytes
  // behind the Ctrl-Z must not become readable.
  EXPECT_EQ(faultOf([&] { readByte(*c.table, 1); }), 62);
}

std::string everyByteBut26() {
  std::string bytes;
  // Byte 26 is Ctrl-Z and would end the text, so it is left out. The other 255 values, zero and
  // the line end bytes among them, must arrive unchanged. The counter is an int because a byte
  // could never reach 256.
  for (int b = 0; b < 256; ++b) {
    if (b != 26) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

// The sizes probe the block edges. 511 letters and a Ctrl-Z fill the first block exactly, so the
// mark is its last byte; after 512 letters it is the first byte of the second block and is seen
// only after a refill. A file of exactly 512 or 1024 bytes must end without an extra byte,
// although its last block is full.
INSTANTIATE_TEST_SUITE_P(
    Channels, Reading,
    ::testing::Values(
        ReadCase{"empty", "", ""},
        ReadCase{"ctrlZFirst",
                 "\x1a"
                 "abc",
                 ""},
        ReadCase{"ctrlZInside",
                 "ab\x1a"
                 "cd\x1a",
                 "ab"},
        ReadCase{"untranslated", everyByteBut26(), everyByteBut26()},
        ReadCase{"oneBlock", blockOf(512, 'a'), blockOf(512, 'a')},
        ReadCase{"twoBlocks", blockOf(1024, 'a'), blockOf(1024, 'a')},
        ReadCase{"blockAndOne", blockOf(513, 'a'), blockOf(513, 'a')},
        ReadCase{"ctrlZOpensTheSecondBlock", blockOf(512, 'a') + "\x1a" + "zz", blockOf(512, 'a')},
        ReadCase{"ctrlZEndsTheFirstBlock", blockOf(511, 'a') + "\x1a" + "zz", blockOf(511, 'a')}),
    [](const ::testing::TestParamInfo<ReadCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST(ChannelReading, TheEndTestDoesNotTakeTheByte) {
  Channels c;
  writeFile(c.drive.file("in.txt"), "xy");
  openInput(*c.table, c.files, "IN.TXT", 1);
  // Asked twice on purpose: the test may load a block to find its answer but must not move the
  // reading position, so 'x' is still the next byte.
  EXPECT_FALSE(atEnd(*c.table, 1));
  EXPECT_FALSE(atEnd(*c.table, 1));
  EXPECT_EQ(readByte(*c.table, 1), 'x');
  EXPECT_EQ(readByte(*c.table, 1), 'y');
  EXPECT_TRUE(atEnd(*c.table, 1));
}

TEST(ChannelReading, ABlockIsReadOnlyWhenTheLastOneIsUsedUp) {
  Channels c;
  const std::string path = c.drive.file("in.txt");
  writeFile(path, blockOf(600, 'a'));
  openInput(*c.table, c.files, "IN.TXT", 1);
  // The host file offset shows how much has been read from the file, as opposed to how much the
  // channel has handed out.
  const int handle = c.table->channels[1].handle;
  EXPECT_EQ(::lseek(handle, 0, SEEK_CUR), 0) << "opening reads nothing";
  EXPECT_EQ(readByte(*c.table, 1), 'a');
  EXPECT_EQ(::lseek(handle, 0, SEEK_CUR), 512);
  // Starts at 1 because one byte is already taken; these 511 reads use up the block of 512 without
  // asking for another.
  for (int i = 1; i < 512; ++i) readByte(*c.table, 1);
  EXPECT_EQ(::lseek(handle, 0, SEEK_CUR), 512) << "the block is used up, not yet refilled";
  // With the block used up, the end test can answer only by reading on. The file has 600 bytes, so
  // this loads the last 88 and moves the offset from 512 to 600.
  EXPECT_FALSE(atEnd(*c.table, 1));
  EXPECT_EQ(::lseek(handle, 0, SEEK_CUR), 600);
}

TEST(ChannelWriting, GoesOutInBlocksOf512) {
  Channels c;
  openOutput(*c.table, c.files, "OUT.TXT", 2);
  const std::string path = c.drive.file("OUT.TXT");

  // One byte short of a block, so nothing has reached the file yet.
  writeBytes(*c.table, 2, std::string(511, 'a'));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  // The 512th byte completes the block and sends it out. Ctrl-Z has no special meaning on output
  // and is written like any other byte.
  writeBytes(*c.table, 2, "\x1a");
  EXPECT_EQ(std::filesystem::file_size(path), 512u);
  // 512 of these 1000 bytes fill the second block, and the other 488 wait until closeAll. Without
  // that call the file would stop at 1024 bytes instead of 1512.
  writeBytes(*c.table, 2, std::string(1000, 'b'));
  EXPECT_EQ(std::filesystem::file_size(path), 1024u);
  closeAll(*c.table);

  EXPECT_EQ(readFile(path), std::string(511, 'a') + "\x1a" + std::string(1000, 'b'));
}

TEST(ChannelWriting, ANewFileBearsItsDosNameWithOwnerOnlyPermissions) {
  Channels c;
  openOutput(*c.table, c.files, "new.txt", 2);
  closeAll(*c.table);
  // The name was given in lower case; the new host file takes the DOS spelling, in capitals.
  EXPECT_TRUE(fileExists(c.drive.file("NEW.TXT")));
  EXPECT_FALSE(fileExists(c.drive.file("new.txt")));
  EXPECT_EQ(permissionsOf(c.drive.file("NEW.TXT")), 0600u);
}

TEST(ChannelWriting, ClosingWithNothingWrittenLeavesAnEmptyFile) {
  Channels c;
  openOutput(*c.table, c.files, "NEW.TXT", 2);
  closeAll(*c.table);
  // Opening already creates the file, and closing adds no end mark to it.
  EXPECT_EQ(readFile(c.drive.file("NEW.TXT")), "");
}

// A file already under the output's name may hold the only copy of a text,
// or be a second name of another file: it is never written through.
struct LeftoverCase {
  const char* name;
  const char* hostName;
  const char* content;
  bool linked;  // a second name of a file elsewhere in the folder
  int error;    // 0: removed, and a fresh file made
};

class OutputLeftover : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(OutputLeftover, IsRemovedWhenEmptyAndRefusedOtherwise) {
  const LeftoverCase& leftover = GetParam();
  Channels c;
  const std::string path = c.drive.file(leftover.hostName);
  writeFile(path, leftover.content, 0644);
  if (leftover.linked) {
    // A hard link is a second name for the same file. Whatever was done to the old file itself,
    // and not just to its name, would show up under "other".
    ASSERT_EQ(::link(path.c_str(), c.drive.file("other").c_str()), 0);
  }

  // The three calls share one step because a refused open throws and skips the write and the
  // close. For an accepted leftover the 0 covers all three.
  const int error = faultOf([&] {
    openOutput(*c.table, c.files, "NEW.TXT", 2);
    writeBytes(*c.table, 2, "fresh");
    closeAll(*c.table);
  });

  EXPECT_EQ(error, leftover.error);
  if (leftover.linked) {
    EXPECT_EQ(readFile(c.drive.file("other")), leftover.content);
    // The mode is checked as well as the content: narrowing the old file to 0600 and writing to it
    // would have changed this name too.
    EXPECT_EQ(permissionsOf(c.drive.file("other")), 0644u);
  }
  if (error != 0) {
    EXPECT_EQ(readFile(path), leftover.content);
    return;
  }
  // The fresh file keeps the leftover's host spelling, so its DOS name holds.
  EXPECT_EQ(permissionsOf(path), 0600u) << "a fresh file, not the old one";
  EXPECT_EQ(readFile(path), "fresh");
}

INSTANTIATE_TEST_SUITE_P(
    Channels, OutputLeftover,
    ::testing::Values(LeftoverCase{"empty", "NEW.TXT", "", false, 0},
                      LeftoverCase{"emptyLowerCase", "new.txt", "", false, 0},
                      LeftoverCase{"emptyLinked", "NEW.TXT", "", true, 0},
                      LeftoverCase{"holdingText", "NEW.TXT", "only copy", false, 75},
                      LeftoverCase{"holdingTextLowerCase", "new.txt", "only copy", false, 75},
                      LeftoverCase{"holdingTextLinked", "NEW.TXT", "only copy", true, 75}),
    [](const ::testing::TestParamInfo<LeftoverCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST(ChannelWriting, NeverGoesThroughALink) {
  Channels c;
  TempDirectory elsewhere;
  writeFile(elsewhere.file("target"), "must stay");
  std::filesystem::create_symlink(elsewhere.file("target"), c.drive.file("XYZXYZ"));

  // The target holds text, yet the error is 53 and not the 75 of a filled leftover. The link is
  // judged by itself, as something other than a regular file, and is not followed.
  EXPECT_EQ(faultOf([&] { openOutput(*c.table, c.files, "XYZXYZ", 2); }), 53);
  EXPECT_EQ(readFile(elsewhere.file("target")), "must stay");
}

TEST(ChannelTable, CloseAllFreesEveryChannel) {
  Channels c;
  writeFile(c.drive.file("in.txt"), "x");
  openInput(*c.table, c.files, "IN.TXT", 1);
  // 255 is the highest channel number, so closeAll has to reach the very end of the table.
  openOutput(*c.table, c.files, "OUT.TXT", 255);
  closeAll(*c.table);
  for (const FileChannel& channel : c.table->channels) EXPECT_LT(channel.handle, 0);
  // Channel 255 was last used for output. Opening it for input shows that closing also cleared its
  // direction and its buffer.
  openInput(*c.table, c.files, "IN.TXT", 255);
  EXPECT_EQ(readByte(*c.table, 255), 'x');
}

struct RefusalCase {
  const char* name;
  int expected;
  // Takes the fixture as an argument, so each case runs on a newly built folder and an empty
  // channel table.
  std::function<void(Channels&)> step;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, GivesItsErrorNumber) {
  Channels c;
  writeFile(c.drive.file("in.txt"), "text");
  // Readable but not writable, for the two cases that expect 75: opening it for output and
  // deleting it.
  writeFile(c.drive.file("locked.txt"), "text", 0444);
  writeFile(c.drive.file(".hidden"), "text");
  std::filesystem::create_directory(c.drive.file("sub"));
  std::filesystem::create_symlink(c.drive.file("in.txt"), c.drive.file("link.txt"));
  // Opening a pipe for reading normally waits until something opens it for writing. A channel that
  // opened it that way would hang the test instead of giving error 53.
  ASSERT_EQ(::mkfifo(c.drive.file("pipe").c_str(), 0600), 0);
  EXPECT_EQ(faultOf([&] { GetParam().step(c); }), GetParam().expected);
}

void openIn(Channels& c, const char* path, int number) {
  openInput(*c.table, c.files, path, number);
}
void openOut(Channels& c, const char* path, int number) {
  openOutput(*c.table, c.files, path, number);
}

// The numbers separate kinds of refusal: 52 for a channel number outside 1 to 255 or a channel
// that is not open, 54 for the wrong direction, 55 for a channel or file already in use, 53 for a
// name that leads to no regular file, 75 for a read-only file and 76 for a missing directory.
// Where two rules could apply, the case also fixes which is checked first.
INSTANTIATE_TEST_SUITE_P(
    Channels, Refusal,
    ::testing::Values(
        RefusalCase{"inputChannelZero", 52, [](Channels& c) { openIn(c, "IN.TXT", 0); }},
        RefusalCase{"inputChannel256", 52, [](Channels& c) { openIn(c, "IN.TXT", 256); }},
        RefusalCase{"outputChannel256", 52, [](Channels& c) { openOut(c, "OUT.TXT", 256); }},
        RefusalCase{"channelAlreadyOpen", 55,
                    [](Channels& c) {
                      // The second call names a different file, so the 55 can come only from the
                      // channel number being taken.
                      openIn(c, "IN.TXT", 1);
                      openOut(c, "OUT.TXT", 1);
                    }},
        RefusalCase{"endTestOnAFreeChannel", 52, [](Channels& c) { atEnd(*c.table, 3); }},
        RefusalCase{"readOnAFreeChannel", 52, [](Channels& c) { readByte(*c.table, 3); }},
        RefusalCase{"writeOnAFreeChannel", 52, [](Channels& c) { writeBytes(*c.table, 3, "x"); }},
        RefusalCase{"writeOnAnInputChannel", 54,
                    [](Channels& c) {
                      // The channel has to be open first; on a free one the same write would give
                      // 52 instead of 54.
                      openIn(c, "IN.TXT", 1);
                      writeBytes(*c.table, 1, "x");
                    }},
        RefusalCase{"readOnAnOutputChannel", 54,
                    [](Channels& c) {
                      openOut(c, "OUT.TXT", 2);
                      readByte(*c.table, 2);
                    }},
        RefusalCase{"missingFile", 53, [](Channels& c) { openIn(c, "NONE.TXT", 1); }},
        RefusalCase{"missingDirectory", 76, [](Channels& c) { openIn(c, "NODIR\\IN.TXT", 1); }},
        RefusalCase{"missingDirectoryForOutput", 76,
                    [](Channels& c) { openOut(c, "NODIR\\OUT.TXT", 2); }},
        RefusalCase{"wildcard", 64, [](Channels& c) { openIn(c, "IN*.TXT", 1); }},
        RefusalCase{"noSuchDrive", 68, [](Channels& c) { openIn(c, "Q:IN.TXT", 1); }},
        RefusalCase{"directory", 53, [](Channels& c) { openIn(c, "SUB", 1); }},
        RefusalCase{"directoryForOutput", 53, [](Channels& c) { openOut(c, "SUB", 2); }},
        RefusalCase{"symbolicLink", 53, [](Channels& c) { openIn(c, "LINK.TXT", 1); }},
        RefusalCase{"fifoDoesNotHang", 53, [](Channels& c) { openIn(c, "PIPE", 1); }},
        RefusalCase{"readOnlyForOutput", 75, [](Channels& c) { openOut(c, "LOCKED.TXT", 2); }},
        RefusalCase{"inputWhileOpenForOutput", 55,
                    [](Channels& c) {
                      // NEW.TXT does not exist beforehand and is created by this call. The input
                      // open then finds a real file, and the answer is 55 rather than 53.
                      openOut(c, "NEW.TXT", 2);
                      openIn(c, "NEW.TXT", 1);
                    }},
        RefusalCase{"outputWhileOpenForInput", 55,
                    [](Channels& c) {
                      // IN.TXT holds text and would be refused with 75 if it were closed. Getting
                      // 55 means the check for open files comes before the one for leftovers.
                      openIn(c, "IN.TXT", 1);
                      openOut(c, "IN.TXT", 2);
                    }},
        RefusalCase{"sameFileByAnotherDrive", 55,
                    [](Channels& c) {
                      openIn(c, "IN.TXT", 1);
                      // Drive D: is the same host folder, so the two DOS paths differ while the
                      // file is one. Open files must be compared as host files, not by their DOS
                      // names.
                      addDrive(c.files, 'D', c.drive.path);
                      openOut(c, "D:\\IN.TXT", 2);
                    }},
        // The rules the pass checks before it deletes the chosen file.
        RefusalCase{"deleteMissing", 53,
                    [](Channels& c) { deletableFile(c.files, *c.table, "NONE.TXT"); }},
        RefusalCase{"deleteDirectory", 53,
                    [](Channels& c) { deletableFile(c.files, *c.table, "SUB"); }},
        RefusalCase{"deleteLink", 53,
                    [](Channels& c) { deletableFile(c.files, *c.table, "LINK.TXT"); }},
        RefusalCase{"deleteReadOnly", 75,
                    [](Channels& c) { deletableFile(c.files, *c.table, "LOCKED.TXT"); }},
        RefusalCase{"deleteOpenFile", 55,
                    [](Channels& c) {
                      // An open input channel is enough to block the deletion, so the pass has to
                      // close the chosen file before it asks for this check.
                      openIn(c, "IN.TXT", 1);
                      deletableFile(c.files, *c.table, "IN.TXT");
                    }},
        RefusalCase{"deleteInMissingDirectory", 76,
                    [](Channels& c) { deletableFile(c.files, *c.table, "NODIR\\IN.TXT"); }}),
    [](const ::testing::TestParamInfo<RefusalCase>& testCase) {
      return std::string(testCase.param.name);
    });

// Sharing is refused only when one side writes. Each channel keeps its own place, so both get 'a'
// as their first byte.
TEST(ChannelTable, TwoInputChannelsMayShareAFile) {
  Channels c;
  writeFile(c.drive.file("in.txt"), "ab");
  openInput(*c.table, c.files, "IN.TXT", 1);
  openInput(*c.table, c.files, "IN.TXT", 2);
  EXPECT_EQ(readByte(*c.table, 1), 'a');
  EXPECT_EQ(readByte(*c.table, 2), 'a');
}

// The command limit is checked before anything runs.
TEST(CommandRunning, LongerThan124CharactersRunsNothing) {
  PassFixture run;
  const std::string marker = run.scratch.file("ran");
  const std::string script = run.scratch.file("interpreter");
  // The script's only effect is to create an empty marker file, which records whether the
  // interpreter was started at all.
  writeFile(script, "#!/bin/sh\n: > '" + marker + "'\n", 0755);
  const ComspecSetting interpreter(script.c_str());

  EXPECT_EQ(
      faultOf([&] { runCommand(run.records->console, run.records->files, std::string(125, 'x')); }),
      5);
  EXPECT_FALSE(fileExists(marker));
  // The same script with one character fewer does run. Without this half, a broken script would
  // also explain the missing marker above.
  runCommand(run.records->console, run.records->files, std::string(124, 'x'));
  EXPECT_TRUE(fileExists(marker));
}

TEST(CommandRunning, TheBuiltInInterpreterMessagesLandAtTheOutputPosition) {
  const ComspecSetting builtIn(nullptr);
  PassFixture run;
  printText(run.records->console, "echo");
  // Called without faultOf, so a fault would fail the test: an unknown command is reported in the
  // output and the caller carries on.
  runCommand(run.records->console, run.records->files, "NOSUCHCOMMAND");
  EXPECT_NE(run.shown().find("Bad command or file name"), std::string::npos);
}

}  // namespace
}  // namespace linemend::testing
