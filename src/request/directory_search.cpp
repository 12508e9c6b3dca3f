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

}  // namespace

Text findFirstMatch(DirectorySearch& search, DosFileSystem& files, std::string_view pattern) {
  const std::optional<std::string> hostDirectory = startSearch(search, files, pattern);
  if (!hostDirectory) return Text();
  const NameTable& table = listFolder(files, *hostDirectory);
  // "*.*" matches every DOS name, so only the kind is left to test.
  const bool everyName =
      std::string_view(search.nameTemplate.data(), search.nameTemplate.size()) == "???????????";
  search.matches.reserve(table.listing.size());
  for (const std::uint32_t number : table.listing) {
    const NameBinding& binding = table.bindings[number];
    if (binding.kind == EntryKind::plainFile && binding.dosLength > 0 &&
        (everyName || nameMatchesTemplate(dosNameOf(binding), search.nameTemplate))) {
      search.matches.push_back(number);
    }
  }
  search.hostDirectory = *hostDirectory;
  search.active = true;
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
