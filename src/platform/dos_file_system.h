// The DOS view of the host's files: drive letters, a current directory per
// drive, and per-directory name tables with 8.3 names and "~N" aliases.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linemend {

enum class EntryKind { plainFile, directory, hidden, system };

struct DirectoryEntry {
  std::string hostName;  // exact host spelling
  std::string dosName;   // upper-case 8.3 name or alias
  EntryKind kind = EntryKind::plainFile;
};

// Built once per host directory from its listing, kept for the run, and kept
// up to date with what LINEMEND itself creates, deletes and renames.
struct NameTable {
  std::vector<DirectoryEntry> entries;  // host listing order
  // DOS name -> host name of files LINEMEND deleted, so a later rename to that
  // DOS name restores the host spelling.
  std::map<std::string, std::string> deletedHostNames;
};

struct Drive {
  char letter = 'C';
  std::string hostRoot;                       // host directory of "\"
  std::vector<std::string> currentDirectory;  // DOS components below the root
};

struct DosFileSystem {
  std::vector<Drive> drives;
  char currentDrive = 'C';
  std::map<std::string, NameTable> tables;  // by host directory path
};

// C: is startDirectory (its root and current directory), Z: is "/".
void setUpDrives(DosFileSystem& files, const std::string& startDirectory);

// Tests add drives of temporary directories.
void addDrive(DosFileSystem& files, char letter, const std::string& hostRoot);

const Drive* findDrive(const DosFileSystem& files, char letter);

// The host directory that DOS directory components (from the drive's root)
// name, or nothing when a component is missing or is not a directory.
std::optional<std::string> hostDirectoryFor(DosFileSystem& files, char drive,
                                            const std::vector<std::string>& components);

// The name table of a host directory, built on first use and kept.
NameTable& nameTableOf(DosFileSystem& files, const std::string& hostDirectory);

const DirectoryEntry* findDosName(const NameTable& table, std::string_view dosName);

// Keep a table in step with LINEMEND's own changes.
void noteCreated(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& hostName);
void noteDeleted(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& dosName);
void noteRenamed(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& fromDosName, const std::string& toHostName);

// The DOS name a host name gets when it is a valid 8.3 name, else nothing.
std::optional<std::string> fittingDosName(std::string_view hostName);

// Read-only: no write bit at all, or the user may not write it.
bool hostFileReadOnly(const std::string& hostPath);

// Host errno -> the program's error numbers.
int dosErrorFromHost(int hostErrno);

}  // namespace linemend
