// Preparing a typed name or pattern: drive, directories, 8.3 limits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file_system.h"

namespace linemend {

// The operation half of the fault addresses of pattern preparation and the
// directory search (subsystem request).
namespace searchStep {
inline constexpr std::uint16_t patternDrive = 0x0231;         // 68: no such drive
inline constexpr std::uint16_t patternCharacter = 0x0232;     // 64: forbidden character
inline constexpr std::uint16_t patternWildcard = 0x0233;      // 64: "*" or "?" in a file path
inline constexpr std::uint16_t patternDotComponent = 0x0234;  // 64: component begins with "."
inline constexpr std::uint16_t patternAboveRoot = 0x0235;     // 64: ".." in the root
inline constexpr std::uint16_t patternSecondDot = 0x0236;     // 64: two dots in a component
inline constexpr std::uint16_t patternTooLong = 0x0237;       // 64: path over 129 characters
inline constexpr std::uint16_t componentNotAName = 0x0238;    // 64: bare name is "." or ".."
inline constexpr std::uint16_t nextWithoutSearch = 0x0241;    // 5: findNextMatch, no search
}  // namespace searchStep

inline constexpr std::size_t kLongestPath = 129;

enum class PatternUse {
  search,  // an empty last component becomes "*.*"
  file,    // opened or deleted: no wildcards, empty last component kept
};

struct PreparedPath {
  char drive = 'C';
  std::vector<std::string> directory;  // DOS components from the drive's root
  std::string lastComponent;           // e.g. "HIST1.TXT", "HIS*.*"; may be empty for file
  std::string text;                    // "C:\DIR\HIST1.TXT", the full prepared path
};

// Faults 64 (bad name, wildcard in a file path, path over 129) and 68 (drive).
// A name part ending in a "." with nothing after it loses the dot ("HIST." is
// HIST). The 129 characters are counted before an empty search component is
// filled with "*.*".
PreparedPath preparePattern(const DosFileSystem& files, std::string_view pattern, PatternUse use);

// One bare name (no drive, no separators) in its 8.3 form, upper case, with
// the same character and dot rules; "." and ".." are refused (64) as well.
std::string preparedComponent(std::string_view name, PatternUse use);

// The 11 positions of a template: '?' for any character, blanks pad.
std::array<char, 11> templateFromComponent(std::string_view component);
bool nameMatchesTemplate(std::string_view dosName, const std::array<char, 11>& nameTemplate);

}  // namespace linemend
