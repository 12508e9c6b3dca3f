// A second host needs every host call behind src/platform and interfaces
// there that say nothing of this host: the sources are read to check both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace linemend {
namespace {

namespace fs = std::filesystem;

// LINEMEND_SOURCE_DIR has to be defined by the build as the root of the source tree. The tests
// read the sources from there while they run, so a tree that was moved after the build is not
// found.
const fs::path kSources = fs::path(LINEMEND_SOURCE_DIR) / "src";

// The name is compared exactly as it stands between the angle brackets, so a host header that is
// neither listed nor under sys/ passes unnoticed. A new one has to be added to the table.
bool hostHeader(const std::string& header) {
  static const char* const kHostHeaders[] = {
      "unistd.h", "fcntl.h",    "dirent.h", "termios.h", "signal.h", "csignal",
      "poll.h",   "langinfo.h", "spawn.h",  "pwd.h",     "grp.h",    "time.h",
      "errno.h",  "cerrno",     "utime.h",  "sched.h",   "pthread.h"};
  if (header.rfind("sys/", 0) == 0) return true;
  for (const char* name : kHostHeaders) {
    if (header == name) return true;
  }
  return false;
}

bool sourceFile(const fs::path& path) {
  return path.extension() == ".h" || path.extension() == ".cpp";
}

// A hit counts only when no letter, digit or underscore touches it on either side. In "my_errno =
// errno" the hit at 3 follows an underscore and is passed over, and the search goes on to the one
// at 11.
bool holdsWord(const std::string& line, const std::string& word) {
  for (std::size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
    const auto partOfName = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    const bool before = at > 0 && partOfName(line[at - 1]);
    const bool after = at + word.size() < line.size() && partOfName(line[at + word.size()]);
    if (!before && !after) return true;
  }
  return false;
}

// "file:line: what" for every include of a host header and every use of one
// of the words, in the given files.
std::vector<std::string> hostTraces(const std::vector<fs::path>& files,
                                    const std::vector<std::string>& words) {
  std::vector<std::string> traces;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string where =
          fs::relative(file, kSources).string() + ":" + std::to_string(number);
      const std::size_t open = line.find("#include <");
      if (open != std::string::npos) {
        // The text searched for is 10 characters long. With "#include <poll.h>" at the start of a
        // line, first is 10, the closing bracket is at 16 and the 6 characters between them are
        // the header.
        const std::size_t first = open + 10;
        const std::string header = line.substr(first, line.find('>', first) - first);
        if (hostHeader(header)) traces.push_back(where + ": <" + header + ">");
      }
      for (const std::string& word : words) {
        if (holdsWord(line, word)) traces.push_back(where + ": " + word);
      }
    }
  }
  return traces;
}

std::string joined(const std::vector<std::string>& traces) {
  std::string text;
  for (const std::string& trace : traces) text += trace + "\n";
  return text;
}

TEST(HostLayer, NoProgramFileOutsideItTouchesTheHost) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kSources)) {
    const fs::path relative = fs::relative(entry.path(), kSources);
    // Only the first part of the relative path is looked at, so a folder named platform deeper in
    // the tree is still checked.
    if (*relative.begin() == "platform" || !sourceFile(entry.path())) continue;
    files.push_back(entry.path());
  }
  // An empty list would give no traces and let the test pass without reading anything. The lower
  // bound catches a wrong source path.
  ASSERT_GT(files.size(), 20u);
  const std::vector<std::string> traces = hostTraces(files, {"errno"});
  EXPECT_TRUE(traces.empty()) << joined(traces);
}

TEST(HostLayer, ItsInterfacesSayNothingOfThisHost) {
  std::vector<fs::path> headers;
  // Only headers directly in the folder are read. The .cpp files beside them may use the host
  // freely.
  for (const auto& entry : fs::directory_iterator(kSources / "platform")) {
    if (entry.path().extension() == ".h") headers.push_back(entry.path());
  }
  ASSERT_GT(headers.size(), 5u);
  const std::vector<std::string> traces = hostTraces(
      headers, {"mode_t", "uid_t", "gid_t", "pid_t", "ssize_t", "off_t", "dev_t", "ino_t", "DIR"});
  EXPECT_TRUE(traces.empty()) << joined(traces);
}

}  // namespace
}  // namespace linemend
