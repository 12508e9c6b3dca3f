// How often a run reads its folder, seen from outside: the real program
// under strace, counting what getdents64 gave for that folder. In a big
// folder each whole read is most of a run's time.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/cleaned_text.h"
#include "support/program_launch.h"
#include "support/temp_directory.h"

namespace linemend::testing {
namespace {

// What one whole read of the folder gives, in bytes.
long long bytesOfOneRead(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  long long total = 0;
  char buffer[32768];
  for (long n; (n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) total += n;
  ::close(fd);
  return total;
}

struct Reads {
  long long total = 0;  // bytes, over every read of the folder
  long long most = 0;   // the largest single call
};

// 1234  getdents64(3</tmp/x>, 0x5555 /* 1024 entries */, 32768) = 32760
Reads readsOf(const std::string& log, const std::string& folder) {
  Reads reads;
  std::ifstream lines(log);
  const std::string call = "getdents64(";
  for (std::string text; std::getline(lines, text);) {
    const std::size_t at = text.find(call);
    if (at == std::string::npos) continue;
    const std::size_t pathStart = text.find('<', at);
    const std::size_t pathEnd = text.find(">,", pathStart);
    const std::size_t result = text.rfind(") = ");
    if (pathStart == std::string::npos || pathEnd == std::string::npos ||
        result == std::string::npos ||
        text.substr(pathStart + 1, pathEnd - pathStart - 1) != folder) {
      continue;
    }
    const long long bytes = std::atoll(text.c_str() + result + 4);
    reads.total += std::max(0LL, bytes);
    reads.most = std::max(reads.most, bytes);
  }
  return reads;
}

// An exact name is looked up, not searched for: no whole read of the folder,
// from the first search to the rename, the work file's name included, also
// for a file in a folder below. ALL: the first search stops at the first
// plain file, a batch in, and the second reads the folder once.
TEST(FolderReads, ABigFolderIsReadOnceForAllAndNotForAnExactName) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  const struct {
    const char* typed;
    const char* cleaned;  // the file the run cleans, below the big folder
    double leastReads;    // whole reads of the big folder
    double mostReads;     // and at most, beyond the one batch a stopped read may take
  } cases[] = {{"hist1.txt\n", "hist1.txt", 0.0, 0.0},
               {"sub\\hist1.txt\n", "sub/hist1.txt", 0.0, 0.0},
               {"all\n\n\n", "", 1.0, 1.0}};
  for (const auto& [typed, cleaned, leastReads, mostReads] : cases) {
    SCOPED_TRACE(typed);
    TempDirectory dir;
    TempDirectory scratch;
    for (int i = 0; i < 6000; ++i) writeFile(dir.file("f" + std::to_string(i) + ".txt"), "");
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    const std::string original = "the market square.  it was   laid out\r\n";
    writeFile(dir.file("hist1.txt"), original);
    writeFile(dir.file("sub/hist1.txt"), original);
    const long long oneRead = bytesOfOneRead(dir.path);
    const std::string log = scratch.file("calls");
    Launch launch = launchIn(dir.path, typed);
    launch.before = {"strace", "-f", "-y", "-e", "trace=getdents64", "-o", log};

    const Finished run = runProgram(launch);

    EXPECT_EQ(run.status, 0) << run.shown;
    const Reads reads = readsOf(log, std::filesystem::canonical(dir.path).string());
    EXPECT_GE(static_cast<double>(reads.total), leastReads * static_cast<double>(oneRead));
    EXPECT_LE(static_cast<double>(reads.total),
              mostReads * static_cast<double>(oneRead) + static_cast<double>(reads.most))
        << reads.total << " bytes read, " << oneRead << " a whole read";
    if (*cleaned != '\0') {
      EXPECT_EQ(readFile(dir.file(cleaned)), cleanedText(original));
    }
  }
}

}  // namespace
}  // namespace linemend::testing
