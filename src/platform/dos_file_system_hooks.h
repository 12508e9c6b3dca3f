// What each host writes for the DOS view of its files (posix/dos_file_system.cpp,
// windows/dos_file_system_windows.cpp): the drives, the steps of a path, and
// reading a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_records.h"

namespace linemend {

// The drives: on POSIX C: is startDirectory (its root and current
// directory) and Z: is "/"; on Windows the real drive letters.
void setUpDrives(DosFileSystem& files, const std::string& startDirectory);

// The steps of a path: whether a folder is at a host path, and the folder a
// listed entry at that path leads to (false: none).
bool hostDirectoryExists(const std::string& path);
bool hostFolderBehind(const DirectoryEntry& entry, std::string& path);

// The two halves of a lookup: reading the whole folder afresh, and the entry
// a binding stands for now (a whole listing when the host cannot tell).
void readListing(NameTable& table, const std::string& hostDirectory);
const DirectoryEntry* lookUp(NameTable& table, std::uint32_t binding, bool byDosName,
                             std::string_view key);

// A folder read one entry at a time, for a search that may stop at its first
// match: nothing read this way goes into a name table. `listing` is the
// host's own handle to the read.
struct FolderScan {
  std::string name;       // the entry read last, with its kind
  std::string shortName;  // and the volume's short name for it, where kept
  EntryKind kind = EntryKind::system;
  void* listing = nullptr;
  bool pending = false;  // the host has read the next entry already
};
// False, with nothing open, for a folder that is missing or may not be
// listed; other faults are raised as a listing raises them.
bool startFolderScan(FolderScan& scan, const std::string& hostDirectory);
// The next entry; false at the end, with the read closed.
bool nextFolderEntry(FolderScan& scan);
void endFolderScan(FolderScan& scan);

// Asks the host to back a big block that nothing has written yet with large
// pages, where it has them: a first listing of a big folder otherwise spends
// much of its time taking fresh pages one by one. A hint only.
void adviseLargeBlock(const void* start, std::size_t bytes);

// "directory/name" without doubling the host root's separator.
std::string hostPathOf(std::string_view hostDirectory, std::string_view hostName);

// Read-only: no write bit at all, or the user may not write it.
bool hostFileReadOnly(const std::string& hostPath);

}  // namespace linemend
