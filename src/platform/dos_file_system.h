// The DOS view of the host's files: drive letters, a current directory per
// drive, and per-directory name tables with 8.3 names and "~N" aliases.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linemend {

enum class EntryKind : std::uint8_t { plainFile, directory, hidden, system };

// What a lookup gives: one entry of the folder as it was read for it.
struct DirectoryEntry {
  std::string hostName;  // exact host spelling
  std::string dosName;   // upper-case 8.3 name or alias; empty when none was left
  EntryKind kind = EntryKind::plainFile;
};

// One host name of a folder with the DOS name it was given. Kept compact: a
// folder may hold millions of them.
struct NameBinding {
  std::uint32_t hostOffset = 0;  // into NameTable::hostNames
  std::uint16_t hostLength = 0;
  std::uint8_t dosLength = 0;             // 0: no DOS name was left for it
  EntryKind kind = EntryKind::plainFile;  // as the latest listing had it
  std::uint32_t listing = 0;              // the listing that last held it
  std::array<char, 12> dosName{};
};

// Open addressing over binding numbers, each slot with part of its key's hash.
inline constexpr std::uint32_t kNoBinding = 0xFFFFFFFF;
inline constexpr std::uint64_t kFreeSlot = ~std::uint64_t{0};
struct BindingIndex {
  std::vector<std::uint64_t> slots;  // a power of two long, at most half used
  std::size_t used = 0;
};

// The names of one host folder. The folder is looked at afresh at each use;
// what stays for the run is the meaning of its DOS names: a host name keeps
// the DOS name it was first given, and a DOS name once given is never given
// to another host name.
struct NameTable {
  std::string hostDirectory;
  bool stale = true;                  // lookups ask the host, not the latest listing
  std::vector<NameBinding> bindings;  // in the order the host names were first seen
  std::string hostNames;              // every bound host name, one after another
  BindingIndex byHostName;
  BindingIndex byDosName;  // also the set of DOS names used in this run
  // Where to go on counting aliases of one stem: every lower number is used.
  std::map<std::string, unsigned long> nextAliasNumber;
  std::vector<std::uint32_t> listing;                     // the latest listing, host order
  std::uint32_t listingNumber = 0;                        // how many listings were read
  std::vector<std::unique_ptr<DirectoryEntry>> lookedUp;  // what lookups handed out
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

// A drive at hostRoot, its current folder the root; an existing letter is
// replaced (tests put drives on temporary folders).
void addDrive(DosFileSystem& files, char letter, const std::string& hostRoot);

// Letters "a"-"z" are taken as "A"-"Z".
const Drive* findDrive(const DosFileSystem& files, char letter);

// The host directory that DOS directory components (from the drive's root)
// name as the folders are now, or nothing when a component is missing or is
// not a directory. A hidden directory and a symbolic link to a directory are
// steps a path may take, though no search hands them out.
std::optional<std::string> hostDirectoryFor(DosFileSystem& files, char drive,
                                            const std::vector<std::string>& components);

// Each host's own steps of such a path: whether a folder is at a host path,
// and the folder a listed entry at that path leads to (false: none).
bool hostDirectoryExists(const std::string& path);
bool hostFolderBehind(const DirectoryEntry& entry, std::string& path);

// The name table of a host directory, for lookups that see the folder as it
// is at each lookup.
NameTable& nameTableOf(DosFileSystem& files, const std::string& hostDirectory);

// The name table with its listing read afresh, host order, new host names
// given their DOS names; later lookups see this listing. A directory that
// is missing or may not be listed lists nothing; other host faults while
// listing (EIO, no handle left) are raised.
NameTable& listFolder(DosFileSystem& files, const std::string& hostDirectory);

// The entry with that DOS or host name, or nothing. What is handed out stays
// valid, and unchanged, for the whole run.
const DirectoryEntry* findDosName(NameTable& table, std::string_view dosName);
const DirectoryEntry* findHostName(NameTable& table, std::string_view hostName);

// The DOS name bound to a host name in this run; empty when none is.
std::string_view dosNameOf(const NameTable& table, std::string_view hostName);
std::string_view hostNameOf(const NameTable& table, std::uint32_t binding);
std::string_view dosNameOf(const NameBinding& binding);

// Keep a table in step with LINEMEND's own changes, without a host call, so
// they cannot fail. noteCreated gives a new host name its DOS name at once;
// noteDeleted remembers the host name under the DOS name; noteRenamed gives
// toHostName its DOS name when it has none yet (a host name keeps its own).
void noteCreated(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& hostName);
void noteDeleted(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& dosName);
void noteRenamed(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& fromDosName, const std::string& toHostName);

// Gives each host name not yet bound its DOS name, as a listing that holds
// them in this order would: first each one whose own name fits and is still
// free, then an alias with the smallest number not yet used for the others.
void giveDosNames(NameTable& table, const std::vector<std::string>& hostNames);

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
