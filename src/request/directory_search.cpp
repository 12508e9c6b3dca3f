#include "request/directory_search.h"

#include <optional>
#include <string>

#include "records/fault.h"
#include "request/dos_pattern.h"

namespace linemend {

namespace {

void endSearch(DirectorySearch& search) {
  search.active = false;
  search.hostDirectory.clear();
  search.candidates.clear();
  search.place = 0;
}

Text nextCandidate(DirectorySearch& search) {
  while (search.place < search.candidates.size()) {
    const Text& name = search.candidates[search.place++];
    if (nameMatchesTemplate(name, search.nameTemplate)) return name;
  }
  endSearch(search);
  return Text();
}

}  // namespace

Text findFirstMatch(DirectorySearch& search, DosFileSystem& files, std::string_view pattern) {
  endSearch(search);
  const PreparedPath prepared = preparePattern(files, pattern, PatternUse::search);
  const std::optional<std::string> hostDirectory =
      hostDirectoryFor(files, prepared.drive, prepared.directory);
  if (!hostDirectory) return Text();
  const NameTable& table = nameTableOf(files, *hostDirectory);
  for (const DirectoryEntry& entry : table.entries) {
    if (entry.kind == EntryKind::plainFile && !entry.dosName.empty()) {
      search.candidates.push_back(entry.dosName);
    }
  }
  search.hostDirectory = *hostDirectory;
  search.nameTemplate = templateFromComponent(prepared.lastComponent);
  search.active = true;
  return nextCandidate(search);
}

Text findNextMatch(DirectorySearch& search, DosFileSystem& files) {
  (void)files;
  if (!search.active) {
    raiseFault(error::badUse, FaultAddress{subsystem::request, searchStep::nextWithoutSearch});
  }
  return nextCandidate(search);
}

}  // namespace linemend
