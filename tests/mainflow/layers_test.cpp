// The layers, read from the includes: records, the platform, the console,
// the request, the cleanup and the main flow, each using only those below
// it; and inside the platform, the host-free files using neither host's
// folder, and each host's folder not the other's. Host-free code also
// speaks of no host's error codes, signals or terminal settings.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace linemend {
namespace {

namespace fs = std::filesystem;

const fs::path kSources = fs::path(LINEMEND_SOURCE_DIR) / "src";

int rankOf(const std::string& layer) {
  if (layer == "records") return 0;
  if (layer == "platform") return 1;
  if (layer == "console") return 2;
  if (layer == "request") return 3;
  if (layer == "cleanup") return 4;
  if (layer == "mainflow") return 5;
  return -1;
}

// The folder under src/ a path lies in, and below platform/ its host, if any.
struct Place {
  std::string layer;
  std::string host;
};

Place placeOf(const std::string& relative) {
  Place place;
  const std::size_t slash = relative.find('/');
  place.layer = relative.substr(0, slash);
  if (place.layer == "platform") {
    const std::string rest = relative.substr(slash + 1);
    const std::size_t inner = rest.find('/');
    if (inner != std::string::npos) place.host = rest.substr(0, inner);
  }
  return place;
}

// The header of an #include "..." line, or nothing.
std::string includedHeader(const std::string& line) {
  const std::size_t mark = line.find("#include \"");
  if (mark == std::string::npos || line.find_first_not_of(" \t") != mark) return {};
  const std::size_t first = mark + 10;
  const std::size_t end = line.find('"', first);
  return end == std::string::npos ? std::string() : line.substr(first, end - first);
}

TEST(Layers, NoFileIncludesOneOfALayerAboveItsOwn) {
  std::vector<std::string> against;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSources)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), kSources).generic_string();
    const Place from = placeOf(relative);
    if (rankOf(from.layer) < 0) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string included = includedHeader(line);
      if (included.empty()) continue;
      const Place to = placeOf(included);
      if (rankOf(to.layer) < 0) continue;
      const std::string where = relative + ":" + std::to_string(number) + ": " + included;
      if (rankOf(to.layer) > rankOf(from.layer)) against.push_back(where + " (a layer above)");
      if (!to.host.empty() && to.host != from.host) {
        against.push_back(where + " (" + (from.host.empty() ? "host-free" : from.host) +
                          " code using another host's folder)");
      }
    }
  }
  EXPECT_GT(files, 50u) << "the sources were not found";
  EXPECT_TRUE(against.empty()) << ::testing::PrintToString(against);
}

// The C runtime's error codes and their header; the signals, their calls
// and headers; the terminal settings and their flags.
const std::set<std::string> kHostWords = {
    "errno",       "cerrno",       "E2BIG",       "EACCES",
    "EAGAIN",      "EBADF",        "EBUSY",       "ECHILD",
    "EDQUOT",      "EEXIST",       "EFBIG",       "EINTR",
    "EINVAL",      "EIO",          "EISDIR",      "ELOOP",
    "EMFILE",      "ENAMETOOLONG", "ENFILE",      "ENODEV",
    "ENOENT",      "ENOEXEC",      "ENOLCK",      "ENOMEM",
    "ENOSPC",      "ENOSYS",       "ENOTDIR",     "ENOTEMPTY",
    "ENOTSUP",     "ENOTTY",       "ENXIO",       "EOPNOTSUPP",
    "EOVERFLOW",   "EPERM",        "EPIPE",       "EROFS",
    "ESPIPE",      "ESRCH",        "ESTALE",      "ETXTBSY",
    "EWOULDBLOCK", "EXDEV",        "csignal",     "sigaction",
    "sigset_t",    "sig_atomic_t", "sigemptyset", "sigfillset",
    "sigaddset",   "sigdelset",    "sigprocmask", "pthread_sigmask",
    "sigsuspend",  "siginfo_t",    "termios",     "tcgetattr",
    "tcsetattr",   "tcflush",      "cfmakeraw",   "ICANON",
    "ECHO",        "ISIG",         "IEXTEN",      "IXON",
    "IXOFF",       "ICRNL",        "IGNCR",       "INLCR",
    "ISTRIP",      "PARMRK",       "BRKINT",      "OPOST",
    "VERASE",      "VMIN",         "VTIME",       "TCSANOW",
    "TCSADRAIN",   "TCSAFLUSH"};

// A signal's own name, such as SIGTERM, or SIG_IGN.
bool namesASignal(const std::string& word) {
  return word.size() > 3 && word.compare(0, 3, "SIG") == 0 &&
         (std::isupper(static_cast<unsigned char>(word[3])) || word[3] == '_');
}

// Code (outside comments and quotes) that names a signal in a word of its
// own making, such as signalNumber or installSignalHandlers.
bool codeNamesSignal(const std::string& word) {
  std::string lower;
  for (const char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("signal") != std::string::npos;
}

// The words of one file, each with its line and whether it stands in code.
struct Word {
  std::string text;
  int line;
  bool inCode;
};

std::vector<Word> wordsOf(const std::string& text) {
  std::vector<Word> words;
  int line = 1;
  enum class Zone { code, lineComment, blockComment, quoted } zone = Zone::code;
  char quote = 0;
  std::string word;
  bool wordInCode = true;
  const auto endWord = [&] {
    if (!word.empty()) words.push_back({word, line, wordInCode});
    word.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      if (word.empty()) wordInCode = zone == Zone::code;
      word += c;
      continue;
    }
    endWord();
    if (c == '\n') {
      ++line;
      if (zone == Zone::lineComment) zone = Zone::code;
      continue;
    }
    if (zone == Zone::code) {
      if (c == '/' && next == '/') {
        zone = Zone::lineComment;
        ++i;
      } else if (c == '/' && next == '*') {
        zone = Zone::blockComment;
        ++i;
      } else if (c == '"' || c == '\'') {
        zone = Zone::quoted;
        quote = c;
      }
    } else if (zone == Zone::blockComment && c == '*' && next == '/') {
      zone = Zone::code;
      ++i;
    } else if (zone == Zone::quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        zone = Zone::code;
      }
    }
  }
  endWord();
  return words;
}

// Includes count as code, so <csignal>, <signal.h>, <termios.h> and
// <cerrno> are found by their words.
TEST(Layers, HostFreeCodeNamesNoErrnoSignalOrTerminalWord) {
  std::vector<std::string> against;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSources)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), kSources).generic_string();
    const Place place = placeOf(relative);
    if (rankOf(place.layer) < 0 || !place.host.empty()) continue;
    ++files;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    for (const Word& word : wordsOf(text.str())) {
      if (kHostWords.count(word.text) > 0 || namesASignal(word.text) ||
          (word.inCode && codeNamesSignal(word.text))) {
        against.push_back(relative + ":" + std::to_string(word.line) + ": " + word.text);
      }
    }
  }
  EXPECT_GT(files, 30u) << "the sources were not found";
  std::string listed;  // one a line: the whole list, where a print would cut it
  for (const std::string& place : against) listed += place + "\n";
  EXPECT_TRUE(against.empty()) << listed;
}

}  // namespace
}  // namespace linemend
