#include "request/directory_search.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/fault.h"
#include "request/dos_pattern.h"

namespace linemend {

namespace {

void endSearch(DirectorySearch& search) {
  search.active = false;
  search.hostDirectory.clear();
  search.matches.clear();
  search.place = 0;
}

Text nextMatch(DirectorySearch& search, const DosFileSystem& files) {
  const auto table = files.tables.find(search.hostDirectory);
  if (table != files.tables.end() && search.place < search.matches.size()) {
    const NameBinding& binding = table->second.bindings[search.matches[search.place++]];
    return Text(dosNameOf(binding));
  }
  endSearch(search);
  return Text();
}

// A new search's folder, as the pattern names it (nothing when there is no
// such folder), and its template; the search under way is given up.
std::optional<std::string> startSearch(DirectorySearch& search, DosFileSystem& files,
                                       std::string_view pattern) {
  endSearch(search);
  const PreparedPath prepared = preparePattern(files, pattern, PatternUse::search);
  search.nameTemplate = templateFromComponent(prepared.lastComponent);
  return hostDirectoryFor(files, prepared.drive, prepared.directory);
}

// The one DOS name a template without wildcards matches: its two parts
// without the blanks that pad them. Empty when no DOS name can have that
// shape (a blank inside, a character no DOS name holds); nothing when the
// template has a wildcard.
std::optional<std::string> exactNameOf(const std::array<char, 11>& nameTemplate) {
  const std::string_view positions(nameTemplate.data(), nameTemplate.size());
  if (positions.find('?') != std::string_view::npos) return std::nullopt;
  std::string_view name = positions.substr(0, 8);
  std::string_view extension = positions.substr(8);
  name.remove_suffix(name.size() - (name.find_last_not_of(' ') + 1));
  extension.remove_suffix(extension.size() - (extension.find_last_not_of(' ') + 1));
  std::string exact(name);
  if (!extension.empty()) {
    exact.push_back('.');
    exact.append(extension);
  }
  if (fittingDosName(exact) != std::optional<std::string>(exact)) return std::string();
  return exact;
}

}  // namespace

// An exact name is looked up rather than searched for: a DOS name means one
// entry at most, and the lookup sees the folder as it is now, as a listing
// would, without reading all of a big one.
Text findFirstMatch(DirectorySearch& search, DosFileSystem& files, std::string_view pattern) {
  const std::optional<std::string> hostDirectory = startSearch(search, files, pattern);
  if (!hostDirectory) return Text();
  if (const std::optional<std::string> exact = exactNameOf(search.nameTemplate)) {
    NameTable& table = nameTableOf(files, *hostDirectory);
    const DirectoryEntry* entry = exact->empty() ? nullptr : findDosName(table, *exact);
    if (entry != nullptr && entry->kind == EntryKind::plainFile) {
      search.matches.push_back(bindingOfDosName(table, *exact));
    }
    search.hostDirectory = *hostDirectory;
    search.active = true;
    return nextMatch(search, files);
  }
  NameTable& table = listFolder(files, *hostDirectory);
  search.hostDirectory = *hostDirectory;
  search.active = true;
  // The search takes the listing over: in a big folder a copy would be the
  // last few MiB of the run's peak.
  search.matches.swap(table.listing);
  // "*.*" matches every DOS name, so only the kind is left to test.
  const bool everyName =
      std::string_view(search.nameTemplate.data(), search.nameTemplate.size()) == "???????????";
  std::size_t kept = 0;
  for (const std::uint32_t number : search.matches) {
    const NameBinding& binding = table.bindings[number];
    if (binding.kind == EntryKind::plainFile && binding.dosLength > 0 &&
        (everyName || nameMatchesTemplate(dosNameOf(binding), search.nameTemplate))) {
      search.matches[kept++] = number;
    }
  }
  search.matches.resize(kept);
  return nextMatch(search, files);
}

namespace {

// Ends the read however the search leaves it.
struct ScanCloser {
  FolderScan& scan;
  ~ScanCloser() { endFolderScan(scan); }
};

Text firstOfWholeFolder(DirectorySearch& search, DosFileSystem& files, FolderScan& scan,
                        std::string_view pattern) {
  endFolderScan(scan);
  const Text first = findFirstMatch(search, files, pattern);
  endSearch(search);
  return first;
}

}  // namespace

Text findFirstMatchOnly(DirectorySearch& search, DosFileSystem& files, std::string_view pattern) {
  const std::optional<std::string> hostDirectory = startSearch(search, files, pattern);
  if (!hostDirectory) return Text();
  if (exactNameOf(search.nameTemplate)) {
    const Text first = findFirstMatch(search, files, pattern);
    endSearch(search);
    return first;
  }
  const NameTable& table = nameTableOf(files, *hostDirectory);
  FolderScan scan;
  if (!startFolderScan(scan, *hostDirectory)) return Text();
  const ScanCloser closer{scan};
  // Names met first by entries no search hands out: a plain file after them
  // with the same name gets an alias.
  std::vector<std::string> takenBefore;
  while (nextFolderEntry(scan)) {
    const std::optional<std::string> dosName = settledDosName(table, scan.name, scan.shortName);
    if (!dosName) {
      if (scan.kind != EntryKind::plainFile) continue;
      // Its alias may match: only the whole folder tells which name is first.
      return firstOfWholeFolder(search, files, scan, pattern);
    }
    if (dosName->empty() || !nameMatchesTemplate(*dosName, search.nameTemplate)) continue;
    if (scan.kind != EntryKind::plainFile) {
      takenBefore.push_back(*dosName);
      continue;
    }
    if (std::find(takenBefore.begin(), takenBefore.end(), *dosName) != takenBefore.end()) {
      return firstOfWholeFolder(search, files, scan, pattern);
    }
    return Text(*dosName);
  }
  return Text();
}

Text findNextMatch(DirectorySearch& search, DosFileSystem& files) {
  if (!search.active) {
    raiseFault(error::badUse, faultAt::nextWithoutSearch);
  }
  return nextMatch(search, files);
}

}  // namespace linemend
