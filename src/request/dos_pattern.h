// Preparing a typed name or pattern: drive, directories, 8.3 limits.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file_system.h"

namespace linemend {

enum class PatternUse {
  search,  // an empty last component becomes "*.*"
  file,    // opened or deleted: no wildcards, empty last component kept
};

struct PreparedPath {
  char drive = 'C';
  std::vector<std::string> directory;  // DOS components from the drive's root
  std::string lastComponent;           // e.g. "HIST1.TXT", "HIS*.*"
  std::string text;                    // "C:\DIR\HIST1.TXT", the full prepared path
};

// Faults 64 (bad name, wildcard in a file path, path over 129) and 68 (drive).
PreparedPath preparePattern(const DosFileSystem& files, std::string_view pattern, PatternUse use);

// The 11 positions of a template: '?' for any character, blanks pad.
std::array<char, 11> templateFromComponent(std::string_view component);
bool nameMatchesTemplate(std::string_view dosName, const std::array<char, 11>& nameTemplate);

}  // namespace linemend
