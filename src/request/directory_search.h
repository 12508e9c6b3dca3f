// Wildcard search of one directory, one name per call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file_system.h"
#include "records/records.h"

namespace linemend {

// The one directory search. The directory is held as its host path plus the
// matching plain files of the listing read when the search began (for a name
// without wildcards, the entry the lookup of that name found), as binding
// numbers of its name table (a DOS name, once given, never changes).
struct DirectorySearch {
  bool active = false;
  std::string hostDirectory;
  std::array<char, 11> nameTemplate{};  // 8 name + 3 extension positions, '?' for any
  std::vector<std::uint32_t> matches;   // in host order
  std::size_t place = 0;                // next match to hand out
};

Text findFirstMatch(DirectorySearch& search, DosFileSystem& files, std::string_view pattern);
// The same first name, read only as far as it: the folder's entries one by
// one up to the first match whose DOS name is sure (the whole folder is read
// when an alias still to come might match first); a name without wildcards
// is looked up. No search is left active: for a caller that needs the first
// name alone.
Text findFirstMatchOnly(DirectorySearch& search, DosFileSystem& files, std::string_view pattern);
Text findNextMatch(DirectorySearch& search, DosFileSystem& files);  // inactive: fault 5

}  // namespace linemend
