/*
 * Runs RENAME and REN command lines against real files in a temporary directory that stands for
 * drive C:, and checks the message shown, the files left on the host and the name table. The
 * fixture's run puts the output position on a known row and returns that row's text, so an empty
 * string means the command finished without a message. Scenes are built by writing a host file and
 * then telling the name table about it, in that order; a test that leaves out the second step does
 * so to make table and disk disagree. Commands get their DOS names through quotedCommandName where
 * a host name may hold special characters.
 */
#include "cleanup/rename_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/screen_output.h"
#include "records/fault.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

// Rows count from 1: with 80 columns, row 10 starts at cell 720. Trailing blanks go, so a row
// nothing was written to compares equal to "".
std::string screenRow(const Console& console, int row) {
  const auto* first = console.cells.data() + (row - 1) * kScreenColumns;
  std::string text(first, first + kScreenColumns);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// GoogleTest builds a new fixture for each test, so drive, name table and screen start fresh.
// Tests that loop over scenes call setUpDrives again to point the drives at another directory.
struct BuiltInRename : ::testing::Test {
  TempDirectory dir;
  DosFileSystem files;
  Console console;

  void SetUp() override {
    setUpDrives(files, dir.path);
    openDetachedConsole(console);
  }

  // Runs a command with the output position at row 10, column 1, and gives
  // back what it wrote there.
  std::string run(const std::string& command) {
    // Without the clearing, a message from an earlier command in the same test could still stand
    // on row 10 and be taken for this one's.
    clearScreen(console);
    locateCursor(console, 10, 1);
    runBuiltInCommand(files, console, command);
    return screenRow(console, 10);
  }

  // As the cleaning pass leaves it: the cleaned text in XYZXYZ, the chosen
  // file deleted. Gives the chosen file's DOS name.
  std::string replaceScene(const std::string& directory, const std::string& hostName) {
    // The original must exist and be noted before it is deleted, because its DOS name is read from
    // the table entry made here.
    writeFile(directory + "/" + hostName, "original");
    noteCreated(files, directory, hostName);
    NameTable& table = nameTableOf(files, directory);
    const DirectoryEntry* chosen = findHostName(table, hostName);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded and
    // the null entry is left by hand.
    EXPECT_NE(chosen, nullptr) << hostName;
    if (chosen == nullptr) return "";
    // Copied before the next calls change the table that the entry belongs to.
    const std::string dosName = chosen->dosName;
    writeFile(directory + "/XYZXYZ", "cleaned");
    noteCreated(files, directory, "XYZXYZ");
    ::unlink((directory + "/" + hostName).c_str());
    // From here the table has been told of the deletion, yet a later rename to this DOS name must
    // still bring back the long host name.
    noteDeleted(files, directory, dosName);
    return dosName;
  }
};

// Blanks, tabs, command operators, percent signs, parentheses and bytes above 127 call for quotes,
// and so does an empty name. A quote inside the name is doubled, so SAY"HI becomes "SAY""HI".
// Tilde, backslash, colon and dot need none.
TEST(QuotedCommandName, QuotesWhatTheInterpreterWouldActOn) {
  const std::pair<const char*, const char*> cases[] = {
      {"HIST1.TXT", "HIST1.TXT"},
      {"CHAPTE~1.TXT", "CHAPTE~1.TXT"},
      {"SUB\\XYZXYZ", "SUB\\XYZXYZ"},
      {"C:XYZXYZ", "C:XYZXYZ"},
      {"A B", "\"A B\""},
      {"A&B.TXT", "\"A&B.TXT\""},
      {"100%.TXT", "\"100%.TXT\""},
      {"A|B", "\"A|B\""},
      {"A<B>C", "\"A<B>C\""},
      {"A^B", "\"A^B\""},
      {"(A)", "\"(A)\""},
      {"A;B", "\"A;B\""},
      {"A\tB", "\"A\tB\""},
      {"\xe9", "\"\xe9\""},
      {"SAY\"HI", "\"SAY\"\"HI\""},
      {"", "\"\""},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(quotedCommandName(name), quoted) << name;
}

// The chosen file's exact host name comes back, whatever it holds.
TEST_F(BuiltInRename, GivesBackTheChosenHostName) {
  const char* hostNames[] = {"hist1.txt",       "Mixed.Case",      "my notes.txt",
                             "a&b.txt",         "100%.txt",        "say\"hi\".txt",
                             "chapter one.txt", "caf\xc3\xa9.txt", "noext"};
  for (const char* hostName : hostNames) {
    SCOPED_TRACE(hostName);
    TempDirectory scene;
    // A new root for each name, so the DOS name given to one file cannot depend on those before
    // it.
    setUpDrives(files, scene.path);
    const std::string dosName = replaceScene(scene.path, hostName);
    EXPECT_EQ(run("RENAME XYZXYZ " + quotedCommandName(dosName)), "");
    EXPECT_EQ(readFile(scene.file(hostName)), "cleaned");
    EXPECT_FALSE(fileExists(scene.file("XYZXYZ")));
    // The name means the same file afterwards.
    const DirectoryEntry* entry = findDosName(nameTableOf(files, scene.path), dosName);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->hostName, hostName);
  }
}

TEST_F(BuiltInRename, InADirectoryByPrefix) {
  ASSERT_EQ(::mkdir(dir.file("sub dir").c_str(), 0755), 0);
  // The same directory reached relative to the current one, through the drive letter, from the
  // root in lower case with a forward slash, and with an opening quote. The second name in the
  // command carries no directory: the file stays where XYZXYZ was.
  const std::pair<const char*, const char*> prefixes[] = {{"SUBDIR~1\\", "chapter one.txt"},
                                                          {"C:SUBDIR~1\\", "b&w.txt"},
                                                          {"c:\\subdir~1/", "x y"},
                                                          {"\"SUBDIR~1\\", "plain.txt"}};
  for (const auto& [prefix, hostName] : prefixes) {
    SCOPED_TRACE(prefix);
    const std::string dosName = replaceScene(dir.file("sub dir"), hostName);
    std::string first = std::string(prefix) + "XYZXYZ";
    // A prefix that opens a quote needs it closed after the file name, giving "SUBDIR~1\XYZXYZ".
    if (first[0] == '"') first += '"';
    EXPECT_EQ(run("REN " + first + " " + quotedCommandName(dosName)), "");
    EXPECT_EQ(readFile(dir.file("sub dir/" + std::string(hostName))), "cleaned");
    EXPECT_FALSE(fileExists(dir.file("sub dir/XYZXYZ")));
  }
}

TEST_F(BuiltInRename, QuotedAndUnquotedNamesAreLiteral) {
  const char* commands[] = {"REN \"XYZXYZ\" \"A&B.TXT\"", "ren xyzxyz a&b.txt",
                            "Rename XYZXYZ \"a\"&\"b\".txt", "RENAME\tXYZXYZ   A&B.TXT  "};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    TempDirectory scene;
    setUpDrives(files, scene.path);
    writeFile(scene.file("XYZXYZ"), "cleaned");
    EXPECT_EQ(run(command), "");
    EXPECT_EQ(readFile(scene.file("A&B.TXT")), "cleaned");
  }
}

TEST_F(BuiltInRename, ATargetThatExistsIsNeverReplaced) {
  writeFile(dir.file("XYZXYZ"), "cleaned");
  writeFile(dir.file("hist1.txt"), "keep");
  EXPECT_EQ(run("RENAME XYZXYZ HIST1.TXT"), kCannotRename);
  // The message took row 10 and ended its line, so output goes on at the start of row 11.
  EXPECT_EQ(console.state.cursorRow, 11);
  EXPECT_EQ(console.state.cursorColumn, 1);
  EXPECT_EQ(readFile(dir.file("hist1.txt")), "keep");
  EXPECT_EQ(readFile(dir.file("XYZXYZ")), "cleaned");

  // Made behind the table's back: the host refuses to replace it all the same.
  writeFile(dir.file("NEW.TXT"), "someone else's");
  // No noteCreated call came before this, so only the host can report that the name is taken.
  EXPECT_EQ(run("RENAME XYZXYZ NEW.TXT"), kCannotRename);
  EXPECT_EQ(readFile(dir.file("NEW.TXT")), "someone else's");
  EXPECT_EQ(readFile(dir.file("XYZXYZ")), "cleaned");
}

TEST_F(BuiltInRename, TheChosenNameTakenAgainIsNotReplaced) {
  const std::string dosName = replaceScene(dir.path, "chapter one.txt");
  // The table still has this name as deleted while the host has the file again. The rename must
  // stop at the file on disk.
  writeFile(dir.file("chapter one.txt"), "came back");
  EXPECT_EQ(run("RENAME XYZXYZ " + dosName), kCannotRename);
  EXPECT_EQ(readFile(dir.file("chapter one.txt")), "came back");
  EXPECT_EQ(readFile(dir.file("XYZXYZ")), "cleaned");
}

// Each refused command must leave both XYZXYZ and b as they were, so the DEL after & or | is shown
// not to run. With blanks around it, & counts as a further word and the complaint is about the
// number of names; without blanks, | becomes part of a name and makes it invalid. A pair of quotes
// around several words makes them one word, even where the command name is expected.
TEST_F(BuiltInRename, Messages) {
  writeFile(dir.file("XYZXYZ"), "cleaned");
  writeFile(dir.file("b"), "b");
  writeFile(dir.file(".hidden"), "h");
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  const std::pair<const char*, std::string_view> cases[] = {
      {"DEL B", kBadCommand},
      {"COPY XYZXYZ C.TXT", kBadCommand},
      {"RENAMEX XYZXYZ C.TXT", kBadCommand},
      {"\"REN XYZXYZ\" C.TXT", kBadCommand},
      {"REN", kNeedsTwoNames},
      {"REN XYZXYZ", kNeedsTwoNames},
      {"REN XYZXYZ C.TXT & DEL B", kNeedsTwoNames},
      {"REN \"XYZXYZ C.TXT\"", kNeedsTwoNames},
      {"REN XYZXYZ C.TXT|DEL", kInvalidName},
      {"REN NOFILE.TXT C.TXT", kCannotRename},
      {"REN NOWHERE\\XYZXYZ C.TXT", kCannotRename},
      {"REN SUB C.TXT", kCannotRename},
      {"REN HIDDEN~1 C.TXT", kCannotRename},
      {"REN XYZXYZ B", kCannotRename},
      {"REN XYZXYZ XYZXYZ", kCannotRename},
      {"REN Q:XYZXYZ C.TXT", kInvalidDrive},
      {"REN XYZ*.* C.TXT", kInvalidName},
      {"REN XYZXYZ C?.TXT", kInvalidName},
      {"REN XYZXYZ SUB\\C.TXT", kInvalidName},
      {"REN XYZXYZ \"C D.TXT\"", kInvalidName},
      {"REN XYZXYZ \"C\"\" D.TXT\"", kInvalidName},  // one name holding a quote
      {"REN XYZXYZ .TXT", kInvalidName},
      {"REN XYZXYZ ..", kInvalidName},
  };
  for (const auto& [command, message] : cases) {
    EXPECT_EQ(run(command), message) << command;
    EXPECT_EQ(readFile(dir.file("XYZXYZ")), "cleaned") << command;
    EXPECT_EQ(readFile(dir.file("b")), "b") << command;
  }
  // A blank command is no error: nothing is done and nothing is shown.
  EXPECT_EQ(run(""), "");
  EXPECT_EQ(run("   "), "");
}

}  // namespace
}  // namespace linemend
