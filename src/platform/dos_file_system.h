// The DOS view of the host's files: drive letters, a current directory per
// drive, and per-directory name tables with 8.3 names and "~N" aliases.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linemend {

// The operation half of the fault addresses raised here (subsystem platform).
namespace fileSystemStep {
inline constexpr std::uint16_t listDirectory = 0x0A01;  // opendir refused
inline constexpr std::uint16_t readDirectory = 0x0A02;  // readdir failed part way
}  // namespace fileSystemStep

enum class EntryKind { plainFile, directory, hidden, system };

struct DirectoryEntry {
  std::string hostName;  // exact host spelling
  std::string dosName;   // upper-case 8.3 name or alias; empty when none was left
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

// Tests add drives of temporary directories. An existing letter is replaced.
void addDrive(DosFileSystem& files, char letter, const std::string& hostRoot);

// Letters "a"-"z" are taken as "A"-"Z".
const Drive* findDrive(const DosFileSystem& files, char letter);

// The host directory that DOS directory components (from the drive's root)
// name, or nothing when a component is missing or is not a directory. Hidden
// directories and symbolic links are not walked through.
std::optional<std::string> hostDirectoryFor(DosFileSystem& files, char drive,
                                            const std::vector<std::string>& components);

// The name table of a host directory, built on first use and kept. A
// directory that is missing or may not be listed has an empty table; other
// host faults while listing (EIO, no handle left) are raised.
NameTable& nameTableOf(DosFileSystem& files, const std::string& hostDirectory);

const DirectoryEntry* findDosName(const NameTable& table, std::string_view dosName);
const DirectoryEntry* findHostName(const NameTable& table, std::string_view hostName);

// Keep a table in step with LINEMEND's own changes. noteCreated looks the new
// entry up on the host to learn its kind; a name already in the table is only
// refreshed. noteDeleted remembers the host name under the DOS name.
// noteRenamed gives the entry the DOS name that toHostName was deleted under
// when there is one (so the chosen file's DOS name survives the replacement),
// else the name the table rules give it.
void noteCreated(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& hostName);
void noteDeleted(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& dosName);
void noteRenamed(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& fromDosName, const std::string& toHostName);

// Gives every entry of a freshly listed table (dosName empty) its DOS name,
// in the table's order: first each entry whose own name fits and is still
// free, then an alias for each of the others.
void giveDosNames(NameTable& table);

// Characters 33-126 other than " * + , . / : ; < = > ? [ \ ] |
bool validDosNameCharacter(unsigned char c);

// The DOS name a host name gets when it is a valid 8.3 name, else nothing.
std::optional<std::string> fittingDosName(std::string_view hostName);

// "directory/name" without doubling the "/" of the host root.
std::string hostPathOf(std::string_view hostDirectory, std::string_view hostName);

// Read-only: no write bit at all, or the user may not write it.
bool hostFileReadOnly(const std::string& hostPath);

// Host errno -> the program's error numbers; an errno with no number of its
// own gives `otherwise` (57, a device fault, by default).
int dosErrorFromHost(int hostErrno);
int dosErrorFromHost(int hostErrno, int otherwise);

}  // namespace linemend
