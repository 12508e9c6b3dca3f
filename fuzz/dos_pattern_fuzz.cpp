// Arbitrary bytes as a typed pattern against a small real drive table: the
// preparation either refuses with 64 or 68 or gives a path within the 8.3 and
// 129-character rules, and every name the search hands out matches. The same
// bytes, cut at each byte 0, also serve as the host names of one directory,
// whose DOS names must all be distinct valid 8.3 names.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "platform/dos_file_system.h"
#include "records/fault.h"
#include "request/directory_search.h"
#include "request/dos_pattern.h"

namespace {

using namespace linemend;

void check(bool holds) {
  if (!holds) std::abort();
}

// Builds the host directory that the drives are set up on. It mixes lower and upper case names, a
// hidden file, long names that share their first letters, directories, a pipe and a symbolic link.
std::string makeTree() {
  char templ[] = "/tmp/linemend-fuzz-XXXXXX";
  // mkdtemp fills in the X's of templ and returns a pointer to that same array, so root takes a
  // copy before the function ends.
  const char* made = ::mkdtemp(templ);
  check(made != nullptr);
  const std::string root = made;
  const auto touch = [&](const std::string& name) {
    const std::string path = root + "/" + name;
    FILE* file = std::fopen(path.c_str(), "w");
    if (file != nullptr) std::fclose(file);
  };
  ::mkdir((root + "/ab").c_str(), 0755);
  ::mkdir((root + "/My Documents").c_str(), 0755);
  ::mkdir((root + "/d").c_str(), 0755);
  for (const char* name :
       {"hist1.txt", "HIST2.TXT", "hist", "chapter one.txt", "chapter two.txt", ".hidden",
        "a&b.txt", "100%.txt", "ab/inner.txt", "ab/x", "My Documents/letter.doc", "d/other.dat"}) {
    touch(name);
  }
  ::mkfifo((root + "/pipe").c_str(), 0644);
  ::symlink("hist1.txt", (root + "/link.txt").c_str());
  return root;
}

// Registered with atexit, which passes no arguments, so the root comes through the environment.
// The static string in tree() finishes construction after the registration and is therefore
// destroyed before this runs; reading it here would be use after destruction.
void removeTree() {
  const char* root = std::getenv("LINEMEND_FUZZ_TREE");
  std::error_code ignored;
  if (root != nullptr) std::filesystem::remove_all(root, ignored);
}

const std::string& tree() {
  static const std::string root = [] {
    std::string made = makeTree();
    ::setenv("LINEMEND_FUZZ_TREE", made.c_str(), 1);
    std::atexit(removeTree);
    return made;
  }();
  return root;
}

// Restates the 8.3 shape independently of the code under test. HIST1.TXT has its dot at 5, so the
// name is 5 long and the extension 9 - 5 - 1 = 3; "A." leaves an extension of 0 and is refused.
bool isValidShapedComponent(std::string_view component, PatternUse use) {
  if (component.empty() || component.front() == '.') return false;
  const std::size_t dot = component.find('.');
  const std::size_t nameLength = dot == std::string_view::npos ? component.size() : dot;
  if (nameLength > 8) return false;
  if (dot != std::string_view::npos) {
    const std::size_t extensionLength = component.size() - dot - 1;
    if (extensionLength < 1 || extensionLength > 3) return false;
    if (component.find('.', dot + 1) != std::string_view::npos) return false;
  }
  for (const char c : component) {
    // Where char is signed, bytes above 127 would be negative and fail the test against 32;
    // unsigned, they pass it.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || (byte >= 'a' && byte <= 'z')) return false;
    if (std::string_view("\"+,:;<=>[]|\\/").find(c) != std::string_view::npos) return false;
    if (use == PatternUse::file && (c == '*' || c == '?')) return false;
  }
  return true;
}

void preparePatternOnce(DosFileSystem& files, std::string_view pattern, PatternUse use) {
  try {
    const PreparedPath prepared = preparePattern(files, pattern, use);
    check(findDrive(files, prepared.drive) != nullptr);
    for (const std::string& component : prepared.directory) {
      check(isValidShapedComponent(component, use));
    }
    if (use == PatternUse::search) {
      check(isValidShapedComponent(prepared.lastComponent, use));
      check(prepared.text.size() <= kLongestPath + 3);
    } else {
      check(prepared.lastComponent.empty() || isValidShapedComponent(prepared.lastComponent, use));
      check(prepared.text.size() <= kLongestPath);
    }
  } catch (const Fault& fault) {
    check(fault.error == error::badFileName || fault.error == error::noSuchDrive);
  }
}

// Prepares the pattern separately to get a template of its own, then holds each name from the
// search against it. An empty name ends the search.
void searchOnce(DosFileSystem& files, std::string_view pattern) {
  DirectorySearch search;
  try {
    const PreparedPath prepared = preparePattern(files, pattern, PatternUse::search);
    const auto nameTemplate = templateFromComponent(prepared.lastComponent);
    int handedOut = 0;
    for (Text name = findFirstMatch(search, files, pattern); !name.empty();
         name = findNextMatch(search, files)) {
      // Twelve is 8 + 1 + 3, and a name that already fits must come back from fittingDosName
      // unchanged.
      check(name.size() <= 12 && fittingDosName(name) == name);
      check(nameMatchesTemplate(name, nameTemplate));
      // The tree holds far fewer entries, so a hundredth name means the search is not ending.
      check(++handedOut < 100);
    }
    check(!search.active);
  } catch (const Fault& fault) {
    check(fault.error == error::badFileName || fault.error == error::noSuchDrive);
    return;
  }
  // One more call after the end must raise badUse. check(false) aborts instead of throwing, so the
  // handler below cannot swallow it.
  try {
    (void)findNextMatch(search, files);
    check(false);
  } catch (const Fault& fault) {
    check(fault.error == error::badUse);
  }
}

void nameOnce(std::string_view bytes) {
  NameTable table;
  std::set<std::string> hostNames;
  std::vector<std::string> listed;
  std::size_t start = 0;
  // With <=, a start equal to the size still gives one last empty piece, which is skipped. "a", 0,
  // 0, "b" is cut into a, empty and b, and lists a and b.
  while (start <= bytes.size() && listed.size() < 64) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string name(bytes.substr(start, end - start));
    // A directory cannot hold one name twice, so repeats are dropped; the vector keeps input
    // order, which the set would lose.
    if (!name.empty() && hostNames.insert(name).second) listed.push_back(name);
    start = end + 1;
  }
  giveDosNames(table, listed);
  std::set<std::string> dosNames;
  for (const std::string& name : listed) {
    const std::string dosName(dosNameOf(table, name));
    check(fittingDosName(dosName) == dosName);
    check(dosNames.insert(dosName).second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
  DosFileSystem files;
  setUpDrives(files, tree());
  addDrive(files, 'D', tree() + "/d");
  addDrive(files, 'Z', tree() + "/ab");  // never the real host root
  // Both preparations run with AB as the current directory; it is cleared before the search.
  files.drives[0].currentDirectory = {"AB"};
  preparePatternOnce(files, bytes, PatternUse::search);
  preparePatternOnce(files, bytes, PatternUse::file);
  files.drives[0].currentDirectory.clear();
  searchOnce(files, bytes);
  nameOnce(bytes);
  return 0;
}
