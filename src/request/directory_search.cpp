#include "request/directory_search.h"

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace

Text findFirstMatch(DirectorySearch& search, DosFileSystem& files, std::string_view pattern) {
  endSearch(search);
  const PreparedPath prepared = preparePattern(files, pattern, PatternUse::search);
  const std::optional<std::string> hostDirectory =
      hostDirectoryFor(files, prepared.drive, prepared.directory);
  if (!hostDirectory) return Text();
  const NameTable& table = listFolder(files, *hostDirectory);
  search.nameTemplate = templateFromComponent(prepared.lastComponent);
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

Text findNextMatch(DirectorySearch& search, DosFileSystem& files) {
  if (!search.active) {
    raiseFault(error::badUse, faultAt::nextWithoutSearch);
  }
  return nextMatch(search, files);
}

}  // namespace linemend
