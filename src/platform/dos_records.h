// The records of the DOS view of the host's files: the drives, and per host
// folder the names it holds with the DOS names they were given. Shared by
// the host-free name and drive tables and by each host's listing.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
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
  std::array<char, 12> dosName{};
};

// Open addressing over binding numbers, each slot with part of its key's hash.
inline constexpr std::uint32_t kNoBinding = 0xFFFFFFFF;
inline constexpr std::uint64_t kFreeSlot = 0;
struct FreeSlots {
  void operator()(std::uint64_t* slots) const { std::free(slots); }
};
struct BindingIndex {
  std::unique_ptr<std::uint64_t[], FreeSlots> slots;  // from calloc
  std::size_t size = 0;                               // slots, at most two thirds used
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
  std::vector<std::uint64_t> inLatestListing;             // a bit a binding; none past its end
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

}  // namespace linemend
