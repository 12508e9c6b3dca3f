// A typed name or path in the DOS view: drive, directories, 8.3 limits, and
// the folder and entry it names as the host's folders are now. The search,
// the opens, the deletion and the rename all go through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file_system.h"

namespace linemend {

inline constexpr std::size_t kLongestPath = 129;

enum class PatternUse {
  search,  // an empty last component becomes "*.*"
  file,    // opened or deleted: no wildcards, empty last component kept
};

struct PreparedPath {
  char drive = 'C';
  std::vector<std::string> directory;  // DOS components from the drive's root
  std::string lastComponent;           // e.g. "HIST1.TXT", "HIS*.*"; may be empty for file
  std::string text;                    // "C:\TEXTS\HIST1.TXT", the full prepared path
};

// Faults 64 (bad name, wildcard in a file path, path over 129) and 68 (drive).
// A name part ending in a "." with nothing after it loses the dot ("HIST." is
// HIST). The 129 characters are counted before an empty search component is
// filled with "*.*".
PreparedPath preparePattern(const DosFileSystem& files, std::string_view pattern, PatternUse use);

// One bare name (no drive, no separators) in its 8.3 form, upper case, with
// the same character and dot rules; "." and ".." are refused (64) as well.
std::string preparedComponent(std::string_view name, PatternUse use);

// A DOS path as the open, the deletion and the rename find it: the folder it
// names, when there is one, and the entry its last component names there in
// the folder as it is now (nothing when no entry has that DOS name). The
// faults of preparePattern.
struct ResolvedPath {
  PreparedPath prepared;
  bool folderFound = false;
  std::string hostDirectory;
  const DirectoryEntry* entry = nullptr;
};
ResolvedPath resolveDosPath(DosFileSystem& files, std::string_view path);

}  // namespace linemend
