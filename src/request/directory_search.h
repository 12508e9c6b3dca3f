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
// matching plain files of the listing read when the search began, as binding
// numbers of its name table (a DOS name, once given, never changes).
struct DirectorySearch {
  bool active = false;
  std::string hostDirectory;
  std::array<char, 11> nameTemplate{};  // 8 name + 3 extension positions, '?' for any
  std::vector<std::uint32_t> matches;   // in host order
  std::size_t place = 0;                // next match to hand out
};

Text findFirstMatch(DirectorySearch& search, DosFileSystem& files, std::string_view pattern);
Text findNextMatch(DirectorySearch& search, DosFileSystem& files);  // inactive: fault 5

}  // namespace linemend
