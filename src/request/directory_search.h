// Wildcard search of one directory, one name per call.
#pragma once

#include <string_view>

#include "platform/dos_file_system.h"
#include "records/records.h"

namespace linemend {

Text findFirstMatch(DirectorySearch& search, DosFileSystem& files, std::string_view pattern);
Text findNextMatch(DirectorySearch& search, DosFileSystem& files);  // inactive: fault 5

}  // namespace linemend
