// Hostile names and input on the real binary: each gets its error, nothing
// runs that the user did not ask for, and no file changes but the chosen
// file and XYZXYZ.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/cleaned_text.h"
#include "support/program_process.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using testing::cleanedText;
using testing::fileExists;
using testing::ProcessOptions;
using testing::ProgramProcess;
using testing::readFile;
using testing::startRedirected;
using testing::TempDirectory;
using testing::waitForProgram;
using testing::writeFile;

using Contents = std::map<std::string, std::string>;  // host name -> bytes

// Takes a snapshot that two runs can be compared by. Entries that are not regular files get a
// fixed marker, so their coming and going is noticed but a change inside them is not. A directory
// that cannot be opened gives an empty map.
Contents contentsOf(const std::string& directory) {
  Contents all;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (dirent* item = ::readdir(dir)) {
      const std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      // Zeroed so that a failed lstat leaves a mode that is not a regular file, and the entry gets
      // the marker.
      struct stat info {};
      const std::string path = directory + "/" + name;
      ::lstat(path.c_str(), &info);
      all[name] = S_ISREG(info.st_mode) ? readFile(path) : std::string("<not a file>");
    }
    ::closedir(dir);
  }
  return all;
}

struct Finished {
  int status;
  std::string shown;
};

// The options come by value, so the working directory set here does not reach the caller's copy.
Finished runProgram(const std::string& directory, std::string_view typed,
                    ProcessOptions options = {}) {
  options.workingDirectory = directory;
  ProgramProcess process = startRedirected(typed, options);
  // Values in braces are evaluated from left to right, so the program has ended before its output
  // is read. Plain function arguments would not promise that order.
  Finished finished{waitForProgram(process), readFile(process.outputPath)};
  std::remove(process.outputPath.c_str());
  return finished;
}

// Blanks, quotes, a line end, a byte above 126 and characters that a shell treats specially. The
// two names with "touch pwned" would create a file called pwned if a shell expanded them.
const char* const kHostileNames[] = {
    "my notes.txt",  "say \"hi\".txt", "a&b.txt",        "100%.txt",           "pipe|name.txt",
    "new\nline.txt", "caf\xe9.txt",    "semi;colon.txt", "$(touch pwned).txt", "`touch pwned`",
};

// The name is part of the text, so no two files hold the same bytes and a mix-up between them
// shows.
std::string textFor(std::string_view name) {
  return "text of " + std::string(name) + ".  it has  blanks\r\n\r\nand lines!\r\n";
}

void makeHostileDirectory(const TempDirectory& dir) {
  for (const char* name : kHostileNames) writeFile(dir.file(name), textFor(name));
}

// The DOS names the list shows for ALL.
std::vector<std::string> listedNames(const std::string& directory) {
  const Finished listing = runProgram(directory, "ALL\n\n\n");
  EXPECT_EQ(listing.status, 0) << listing.shown;
  // Each list row holds up to four 20-column cells: number, two blanks, name.
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < listing.shown.size()) {
    std::size_t end = listing.shown.find("\r\n", start);
    if (end == std::string::npos) end = listing.shown.size();
    const std::string line = listing.shown.substr(start, end - start);
    // Steps over the two bytes of the line end. After a last line without one, start lies beyond
    // the size and the loop ends.
    start = end + 2;
    // A cell needs at least 7 characters: 4 for the number, 2 blanks and 1 of the name. In a
    // 45-character row, cells are read at 0 and 20, and the one at 40 is not tried because 47 is
    // more than 45.
    for (std::size_t at = 0; at + 7 <= line.size(); at += 20) {
      const std::string cell = line.substr(at, 20);
      const std::string number = cell.substr(0, 4);
      const std::size_t digits = number.find_first_not_of(' ');
      // A line that does not look like a list row, such as a prompt, is left at its first cell
      // that does not fit.
      if (digits == std::string::npos || cell.substr(4, 2) != "  ") break;
      if (number.substr(digits).find_first_not_of("0123456789") != std::string::npos) break;
      const std::string name = cell.substr(6);
      // Cuts the blanks that pad the name to the cell width.
      names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
  }
  return names;
}

TEST(HostileNames, EachIsCleanedUnderItsOwnHostNameAndNothingElseChanges) {
  TempDirectory dir;
  makeHostileDirectory(dir);
  const std::vector<std::string> names = listedNames(dir.path);
  // Each hostile file must be listed exactly once for the loop below to reach them all.
  ASSERT_EQ(names.size(), sizeof kHostileNames / sizeof kHostileNames[0]);

  for (const std::string& dosName : names) {
    SCOPED_TRACE(dosName);
    // Taken anew for each name, because earlier rounds have already cleaned some of the files.
    const Contents before = contentsOf(dir.path);
    const Finished run = runProgram(dir.path, dosName + "\n");
    EXPECT_EQ(run.status, 0) << run.shown;
    const Contents after = contentsOf(dir.path);
    // Equal counts, together with each old name being found again below, mean that the set of
    // names is the same.
    ASSERT_EQ(after.size(), before.size()) << "a file appeared or went";
    int changed = 0;
    for (const auto& [hostName, bytes] : before) {
      ASSERT_TRUE(after.count(hostName)) << "host name lost: " << hostName;
      if (after.at(hostName) != bytes) {
        ++changed;
        EXPECT_EQ(after.at(hostName), cleanedText(bytes)) << hostName;
      }
    }
    EXPECT_LE(changed, 1);
  }
  EXPECT_FALSE(fileExists(dir.file("pwned")));
  // The relative path looks in the test's own working directory, in case a command ran there and
  // not in the prepared one.
  EXPECT_FALSE(fileExists("pwned"));
}

TEST(HostileNames, AnInterpreterGetsTheCommandAsOneArgumentAndNoShellSeesIt) {
  TempDirectory dir;
  TempDirectory tools;
  makeHostileDirectory(dir);
  const std::string argsFile = tools.file("args");
  const std::string script = tools.file("interp");
  writeFile(script,
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + argsFile + "\n",
            0755);
  const std::vector<std::string> names = listedNames(dir.path);
  for (const std::string& dosName : names) {
    // Only names with & or % are tried here.
    if (dosName.find('&') == std::string::npos && dosName.find('%') == std::string::npos) continue;
    SCOPED_TRACE(dosName);
    ProcessOptions options;
    options.setEnvironment = {"COMSPEC=" + script};
    const Finished run = runProgram(dir.path, dosName + "\n", options);
    const std::string args = readFile(argsFile);
    EXPECT_EQ(args.substr(0, 3), "/C\n");
    EXPECT_NE(args.find("RENAME "), std::string::npos);
    EXPECT_NE(args.find(dosName), std::string::npos);
    // Two line ends mean two arguments: /C and the whole command. A command split at its blanks
    // would give more lines.
    EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 2) << args;
    // The script renamed nothing: the run says so instead of claiming
    // success, and has put the cleaned text under the chosen name itself.
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.shown.find("Error 53 occurred in module LINEMEND at address 0003:0173"),
              std::string::npos)
        << run.shown;
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  }
  EXPECT_FALSE(fileExists(dir.file("pwned")));
}

TEST(HostileInput, LongAnswersOfEveryByteValueThroughAPipe) {
  TempDirectory dir;
  writeFile(dir.file("story.txt"), "some text\r\n");
  writeFile(dir.file("other.txt"), "more text\r\n");
  const Contents before = contentsOf(dir.path);
  // Many at once: each run starts with its one-second pause.
  constexpr int kAtOnce = 32;
  for (int first = 0; first < 256; first += kAtOnce) {
    std::vector<ProgramProcess> runs;
    for (int value = first; value < first + kAtOnce; ++value) {
      ProcessOptions options;
      options.workingDirectory = dir.path;
      // The length is given explicitly, so the value 0 also yields 255 bytes instead of an empty
      // text.
      runs.push_back(startRedirected(std::string(255, static_cast<char>(value)) + "\n", options));
    }
    for (int i = 0; i < kAtOnce; ++i) {
      const int status = waitForProgram(runs[i]);
      EXPECT_TRUE(status == 0 || status == 255) << "byte " << first + i << ": status " << status;
      std::remove(runs[i].outputPath.c_str());
    }
  }
  // Every byte value once in one answer, too.
  std::string mixed;
  for (int value = 1; value < 256; ++value) {
    // Leaving out the line end characters keeps the answer on one line: 253 bytes, since 0 is not
    // in the loop either.
    if (value != 10 && value != 13) mixed.push_back(static_cast<char>(value));
  }
  const Finished run = runProgram(dir.path, mixed + "\n");
  EXPECT_TRUE(run.status == 0 || run.status == 255) << run.status;
  // The snapshot dates from before the first batch, so this covers all 257 runs.
  EXPECT_EQ(contentsOf(dir.path), before);
}

TEST(HostileInput, InputThatEndsInTheMiddleOfEveryPrompt) {
  TempDirectory dir;
  writeFile(dir.file("story.txt"), "some text\r\n");
  writeFile(dir.file("stars.txt"), "more text\r\n");
  const Contents before = contentsOf(dir.path);
  // Both file names begin with "st" and neither contains "qqq", so the input runs out after a
  // search that can match as well as after one that cannot. "st" without a line end stops in the
  // middle of an answer.
  for (const char* typed : {"", "st", "st\n", "st\n1", "qqq\n", "qqq\n5", "st\nM\n", "st\n0\n"}) {
    SCOPED_TRACE(std::string("typed: ") + typed);
    const Finished run = runProgram(dir.path, typed);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.shown.find("Error 62 occurred in module LINEMEND at address 0004:0201"),
              std::string::npos)
        << run.shown;
    // Input is redirected, so the stop must not ask for a key.
    EXPECT_EQ(run.shown.find("Hit any key"), std::string::npos);
    EXPECT_EQ(contentsOf(dir.path), before);
  }
}

TEST(HostileEnvironment, CommandInterpreterThatCannotRun) {
  TempDirectory tools;
  const std::string directoryInterp = tools.path;
  struct Case {
    const char* name;
    std::string comspec;
  };
  for (const Case& c : {Case{"missing file", tools.file("no-such-interpreter")},
                        Case{"a directory", directoryInterp}, Case{"empty value", ""}}) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so nothing left by one can affect the next.
    TempDirectory dir;
    const std::string original = "a story.  told\r\n\r\ntwice\r\n";
    writeFile(dir.file("story.txt"), original);
    ProcessOptions options;
    options.setEnvironment = {"COMSPEC=" + c.comspec};
    const Finished run = runProgram(dir.path, "story.txt\n", options);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.shown.find("Error 05 occurred in module LINEMEND at address 0003:0174"),
              std::string::npos)
        << run.shown;
    // Found out before the deletion: the chosen file stays as it was, and
    // nothing is left beside it.
    EXPECT_EQ(readFile(dir.file("story.txt")), original);
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  }
}

TEST(HostileEnvironment, ScriptInterpreterRunsAsAskedAndItsRenameCounts) {
  TempDirectory dir;
  TempDirectory tools;
  const std::string original = "a story.  told\r\n\r\ntwice\r\n";
  writeFile(dir.file("story.txt"), original);
  // An interpreter of the user's own that carries out the rename its way.
  const std::string script = tools.file("interp");
  // The unquoted $2 is split at its blanks: RENAME XYZXYZ STORY.TXT becomes three words, and mv
  // gets the second and third. This works because neither name holds a blank.
  writeFile(script, "#!/bin/sh\n[ \"$1\" = /C ] || exit 1\nset -- $2\nmv \"$2\" \"$3\"\n", 0755);
  ProcessOptions options;
  options.setEnvironment = {"COMSPEC=" + script};
  const Finished run = runProgram(dir.path, "story.txt\n", options);
  EXPECT_EQ(run.status, 0) << run.shown;
  // The name is in capitals because the script uses the target exactly as the command spells it.
  EXPECT_EQ(readFile(dir.file("STORY.TXT")), cleanedText(original));
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
}

}  // namespace
}  // namespace linemend
