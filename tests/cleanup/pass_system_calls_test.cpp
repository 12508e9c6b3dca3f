// The calls the pass makes, seen from outside: the real program under
// strace, input and output redirected. The chosen file is read in 512-byte
// blocks, one read per block, and the work file written in 512-byte blocks,
// whatever the filter does with runs of bytes in between; and no thread or
// process is started on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/cleaned_text.h"
#include "support/generated_text.h"
#include "support/temp_directory.h"

namespace linemend::testing {
namespace {

// Keeps the count asked for beside the count returned, so that full, short and empty transfers can
// be told apart.
struct Call {
  std::string name;  // read or write
  std::string path;  // the file behind the descriptor
  long asked = 0;
  long done = 0;
};

// 1234  read(3</tmp/x/hist1.txt>, ""..., 512) = 512
std::vector<Call> tracedCalls(const std::string& log) {
  std::vector<Call> calls;
  std::istringstream lines(log);
  for (std::string text; std::getline(lines, text);) {
    Call call;
    std::size_t open = std::string::npos;
    for (const char* name : {"read(", "write("}) {
      const std::size_t at = text.find(name);
      // The name must open the line or follow a blank, as it does after the process number, so a
      // longer call name with the same ending is passed over.
      if (at != std::string::npos && (at == 0 || text[at - 1] == ' ')) {
        call.name.assign(name, std::strlen(name) - 1);
        // Just past the parenthesis: in the sample line above, read starts at 6, so open is 6 + 4
        // + 1 = 11, the descriptor's digit.
        open = at + call.name.size() + 1;
      }
    }
    if (open == std::string::npos) continue;
    const std::size_t pathStart = text.find('<', open);
    const std::size_t pathEnd = text.find(">, ", pathStart);
    const std::size_t close = text.rfind(") = ");
    // Searched backwards from the result to find the comma before the byte count. If the only one
    // found lies inside the path, the check below drops the line.
    const std::size_t lastComma = text.rfind(", ", close);
    if (pathStart == std::string::npos || pathEnd == std::string::npos ||
        close == std::string::npos || lastComma == std::string::npos || lastComma < pathEnd) {
      continue;
    }
    call.path = text.substr(pathStart + 1, pathEnd - pathStart - 1);
    // Each conversion stops where the number ends, so "512) = 512" gives 512. A failed call gives
    // -1 for done, which the test counts neither as an input read nor as an empty one.
    call.asked = std::atol(text.c_str() + lastComma + 2);
    call.done = std::atol(text.c_str() + close + 4);
    calls.push_back(call);
  }
  return calls;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(PassSystemCalls, OneReadPerInputBlockAndWholeBlocksToTheWorkFile) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot run here";
  }
  TempDirectory folder;
  TempDirectory scratch;
  const std::string original = generatedText(20000);
  writeFile(folder.file("hist1.txt"), original);
  writeFile(scratch.file("answer"), "hist1.txt\r");
  // With -y strace prints the path behind each descriptor, which the parser needs; -s 0 leaves the
  // data out, so file text cannot look like part of a call.
  const std::string command = "cd '" + folder.path + "' && env -u COMSPEC strace -f -y -s 0 -e " +
                              "trace=read,write -o '" + scratch.file("calls") + "' '" +
                              LINEMEND_BINARY + "' < '" + scratch.file("answer") + "' > '" +
                              scratch.file("shown") + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string cleaned = cleanedText(original);
  ASSERT_EQ(readFile(folder.file("hist1.txt")), cleaned);

  std::size_t inputReads = 0;
  std::size_t emptyReads = 0;
  std::vector<long> workWrites;
  for (const Call& call : tracedCalls(readFile(scratch.file("calls")))) {
    if (call.name == "read" && endsWith(call.path, "/hist1.txt")) {
      EXPECT_EQ(call.asked, 512);
      if (call.done > 0) ++inputReads;
      if (call.done == 0) ++emptyReads;
    }
    if (call.name == "write" && endsWith(call.path, "/XYZXYZ")) {
      EXPECT_EQ(call.asked, call.done);
      workWrites.push_back(call.done);
    }
  }
  // Rounded up: 20000 bytes make 39 full blocks and one of 32 bytes, so 40 reads.
  EXPECT_EQ(inputReads, (original.size() + 511) / 512);
  // The one empty read allowed is the one that finds the end of the file.
  EXPECT_LE(emptyReads, 1u);
  ASSERT_FALSE(workWrites.empty());
  long written = 0;
  for (std::size_t i = 0; i < workWrites.size(); ++i) {
    // Only the last write may be shorter than a block.
    if (i + 1 < workWrites.size()) {
      EXPECT_EQ(workWrites[i], 512) << "write " << i;
    }
    EXPECT_LE(workWrites[i], 512);
    written += workWrites[i];
  }
  EXPECT_EQ(static_cast<std::size_t>(written), cleaned.size());
}

// A whole run with the built-in rename, long enough for many write-out
// hints: not one thread or process started from its first instruction to
// its end.
TEST(PassSystemCalls, AWholeRunStartsNoThread) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot run here";
  }
  TempDirectory folder;
  TempDirectory scratch;
  const std::string original = generatedText(3 << 20);
  writeFile(folder.file("hist1.txt"), original);
  writeFile(scratch.file("answer"), "hist1.txt\r");
  const std::string command = "cd '" + folder.path + "' && env -u COMSPEC strace -f -qq -e " +
                              "trace=clone,clone3,fork,vfork -o '" + scratch.file("calls") + "' '" +
                              LINEMEND_BINARY + "' < '" + scratch.file("answer") + "' > '" +
                              scratch.file("shown") + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(readFile(folder.file("hist1.txt")), cleanedText(original));

  const std::string log = readFile(scratch.file("calls"));
  for (const char* call : {"clone(", "clone3(", "fork(", "vfork("}) {
    EXPECT_EQ(log.find(call), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace linemend::testing
