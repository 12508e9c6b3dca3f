/*
 * Turns a typed path into upper-case 8.3 components and finds what they name on the host.
 * preparePattern works on the text and asks only the drive table, so it also shapes paths whose
 * folders do not exist. resolveDosPath takes that result, follows the directories through
 * hostDirectoryFor and looks the last name up in the folder reached. Bad input leaves through
 * raised faults, each with its own step, so code after a check can rely on what was checked.
 */
#include "platform/dos_paths.h"

#include <cstddef>
#include <string>
#include <utility>

#include "records/fault.h"
#include "records/records.h"

namespace linemend {

namespace {

[[noreturn]] void badName(FaultAddress step) {
  raiseFault(error::badFileName, step);
}

bool separator(char c) {
  return c == '\\' || c == '/';
}

// "*", "?" and "." are missing here because shapedComponent judges them itself, by use and by
// position. The byte must be unsigned: as a negative char, anything above 127 would count as below
// 32.
bool forbiddenInPattern(unsigned char c) {
  if (c < 32) return true;
  return std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

// One component that is neither "." nor "..", already upper case.
std::string shapedComponent(std::string_view raw, PatternUse use) {
  if (!raw.empty() && raw.front() == '.') badName(faultAt::patternDotComponent);
  std::string name;
  std::string extension;
  bool inExtension = false;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (forbiddenInPattern(byte)) badName(faultAt::patternCharacter);
    if (use == PatternUse::file && (c == '*' || c == '?')) badName(faultAt::patternWildcard);
    if (c == '.') {
      if (inExtension) badName(faultAt::patternSecondDot);
      inExtension = true;
      continue;
    }
    // LONGFILENAME becomes LONGFILE.NAM. The dot is tested before this, so eight characters and
    // then a dot are fine, while LONGFILEN.TXT has already begun its extension at the N and faults
    // on the dot.
    if (!inExtension && name.size() == 8) inExtension = true;  // the 9th begins the extension
    if (!inExtension) {
      name.push_back(c);
    } else if (extension.size() < 3) {
      extension.push_back(c);
    }
  }
  if (extension.empty()) return name;
  return name + "." + extension;
}

}  // namespace

PreparedPath preparePattern(const DosFileSystem& files, std::string_view pattern, PatternUse use) {
  const std::string upper = upperCased(std::string(pattern));
  std::string_view rest = upper;
  PreparedPath prepared;
  prepared.drive = files.currentDrive;
  if (rest.size() >= 2 && rest[1] == ':') {
    prepared.drive = rest[0];
    rest.remove_prefix(2);
  }
  const Drive* drive = findDrive(files, prepared.drive);
  if (drive == nullptr) {
    raiseFault(error::noSuchDrive, faultAt::patternDrive);
  }
  prepared.drive = drive->letter;
  // "C:HIST" and "HIST" both start from the drive's current directory; only a leading separator
  // starts from the root.
  if (rest.empty() || !separator(rest.front())) prepared.directory = drive->currentDirectory;

  // Every component but the last names a directory; the last one, when it is
  // "." or "..", does too and leaves an empty name.
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < rest.size() && !separator(rest[end])) ++end;
    const bool last = end == rest.size();
    const std::string_view raw = rest.substr(start, end - start);
    // ".." is settled on the text alone, without asking whether the folder it leaves exists. Empty
    // pieces, from a leading or doubled separator, are skipped; a trailing separator therefore
    // leaves lastComponent empty.
    if (raw == "..") {
      if (prepared.directory.empty()) badName(faultAt::patternAboveRoot);
      prepared.directory.pop_back();
    } else if (raw != "." && !raw.empty()) {
      std::string shaped = shapedComponent(raw, use);
      if (last) {
        prepared.lastComponent = std::move(shaped);
      } else {
        prepared.directory.push_back(std::move(shaped));
      }
    }
    if (last) break;
    start = end + 1;
  }

  std::string text(1, prepared.drive);
  text += ":\\";
  for (const std::string& component : prepared.directory) text += component + "\\";
  text += prepared.lastComponent;
  if (text.size() > kLongestPath) badName(faultAt::patternTooLong);
  if (use == PatternUse::search && prepared.lastComponent.empty()) {
    prepared.lastComponent = "*.*";
    text += prepared.lastComponent;
  }
  prepared.text = std::move(text);
  return prepared;
}

// Both dot names are caught before shaping so that they fault with their own step. A colon is no
// separator here, but shapedComponent refuses it.
std::string preparedComponent(std::string_view name, PatternUse use) {
  const std::string upper = upperCased(std::string(name));
  if (upper == "." || upper == "..") badName(faultAt::componentNotAName);
  for (const char c : upper) {
    if (separator(c)) badName(faultAt::patternCharacter);
  }
  return shapedComponent(upper, use);
}

// There are three outcomes besides a fault: folderFound false, the folder without an entry, or
// both. A path that ends in a separator, "." or ".." names the folder itself and leaves the entry
// null.
ResolvedPath resolveDosPath(DosFileSystem& files, std::string_view path) {
  ResolvedPath resolved;
  resolved.prepared = preparePattern(files, path, PatternUse::file);
  const auto folder = hostDirectoryFor(files, resolved.prepared.drive, resolved.prepared.directory);
  if (!folder) return resolved;
  resolved.folderFound = true;
  resolved.hostDirectory = *folder;
  if (!resolved.prepared.lastComponent.empty()) {
    resolved.entry =
        findDosName(nameTableOf(files, resolved.hostDirectory), resolved.prepared.lastComponent);
  }
  return resolved;
}

}  // namespace linemend
