#include "platform/dos_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "records/fault.h"
#include "records/records.h"

namespace linemend {

namespace {

// The pieces an alias is made of.
//
// Leading dots are dropped before the name is split, so ".profile" becomes
// PROFILE~1 and ".notes.txt" NOTES~1.TXT: the dot only marks the entry hidden.
// A base with no valid character left (all dots, bytes above 126, blanks)
// gives an alias of "~N" alone, such as ~1.TXT; "~" is itself a valid name
// character, so that name can still be typed.
struct AliasParts {
  std::string base;       // valid characters, upper case, not yet cut
  std::string extension;  // at most 3 valid characters of the last extension
};

std::string validUpperCharacters(std::string_view text, std::size_t most) {
  std::string kept;
  for (const char c : text) {
    if (kept.size() == most) break;
    const auto byte = static_cast<unsigned char>(c);
    if (!validDosNameCharacter(byte)) continue;
    kept.push_back(byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : c);
  }
  return kept;
}

AliasParts aliasPartsOf(std::string_view hostName) {
  const std::size_t start = hostName.find_first_not_of('.');
  if (start == std::string_view::npos) return {};
  const std::string_view rest = hostName.substr(start);
  const std::size_t lastDot = rest.rfind('.');
  AliasParts parts;
  if (lastDot == std::string_view::npos) {
    parts.base = validUpperCharacters(rest, std::string::npos);
  } else {
    parts.base = validUpperCharacters(rest.substr(0, lastDot), std::string::npos);
    parts.extension = validUpperCharacters(rest.substr(lastDot + 1), 3);
  }
  return parts;
}

// The alias with number n, or empty when "~n" no longer fits in 8.
std::string aliasWithNumber(const AliasParts& parts, unsigned long n) {
  std::string tail = std::to_string(n);
  if (tail.size() > 7) return {};
  std::string name = parts.base.substr(0, 7 - tail.size());
  name.push_back('~');
  name.append(tail);
  if (!parts.extension.empty()) {
    name.push_back('.');
    name.append(parts.extension);
  }
  return name;
}

// fittingDosName without a string of its own: the length of the name written
// to `name`, 0 when the host name does not fit.
std::uint8_t fitDosName(std::string_view hostName, std::array<char, 12>& name) {
  if (hostName.size() > name.size()) return 0;
  const std::size_t dot = hostName.find('.');
  const std::size_t baseLength = dot == std::string_view::npos ? hostName.size() : dot;
  if (baseLength < 1 || baseLength > 8) return 0;
  if (dot != std::string_view::npos) {
    const std::size_t extensionLength = hostName.size() - dot - 1;
    if (extensionLength < 1 || extensionLength > 3) return 0;
  }
  for (std::size_t i = 0; i < hostName.size(); ++i) {
    char c = hostName[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (i != dot && !validDosNameCharacter(static_cast<unsigned char>(c))) return 0;
    name[i] = c;
  }
  return static_cast<std::uint8_t>(hostName.size());
}

std::uint64_t hashOf(std::string_view key) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  // The low bits pick the slot; alone they follow the last bytes too closely.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

std::string_view keyOf(const NameTable& table, std::uint32_t binding, bool byDosName) {
  return byDosName ? dosNameOf(table.bindings[binding]) : hostNameOf(table, binding);
}

// A slot holds the binding number in its low half and the top of the key's
// hash in its high half, which also picks the place; so neither a probe that
// passes nor a rehash has to look at the name itself.
constexpr std::uint64_t slotOf(std::uint32_t binding, std::uint64_t hash) {
  return (hash & 0xFFFFFFFF00000000ULL) | binding;
}

std::uint32_t indexFind(const NameTable& table, const BindingIndex& index, std::string_view key,
                        bool byDosName) {
  if (index.slots.empty()) return kNoBinding;
  const std::uint64_t hash = hashOf(key);
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(hash >> 32) & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = index.slots[slot];
    if (held == kFreeSlot) return kNoBinding;
    const auto binding = static_cast<std::uint32_t>(held);
    if ((held >> 32) == (hash >> 32) && keyOf(table, binding, byDosName) == key) return binding;
  }
}

void placeInIndex(BindingIndex& index, std::uint64_t held) {
  const std::size_t mask = index.slots.size() - 1;
  std::size_t slot = static_cast<std::size_t>(held >> 32) & mask;
  while (index.slots[slot] != kFreeSlot) slot = (slot + 1) & mask;
  index.slots[slot] = held;
}

// Room for `count` keys with the index at most half full, so a probe ends
// soon; grown in one step, however many keys are on their way.
void reserveIndex(BindingIndex& index, std::size_t count) {
  std::size_t size = index.slots.empty() ? 1024 : index.slots.size();
  while (count * 2 > size) size *= 2;
  if (size == index.slots.size()) return;
  std::vector<std::uint64_t> old = std::move(index.slots);
  index.slots.assign(size, kFreeSlot);
  for (const std::uint64_t held : old) {
    if (held != kFreeSlot) placeInIndex(index, held);
  }
}

// Puts the binding in unless its key is there already; says which it did.
// The index has room.
bool indexAdd(const NameTable& table, BindingIndex& index, std::uint32_t binding,
              std::uint64_t hash, bool byDosName) {
  const std::string_view key = keyOf(table, binding, byDosName);
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(hash >> 32) & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = index.slots[slot];
    if (held == kFreeSlot) {
      index.slots[slot] = slotOf(binding, hash);
      ++index.used;
      return true;
    }
    if ((held >> 32) == (hash >> 32) &&
        keyOf(table, static_cast<std::uint32_t>(held), byDosName) == key) {
      return false;
    }
  }
}

// For a key known not to be in the index yet.
void indexInsert(const NameTable& table, BindingIndex& index, std::uint32_t binding,
                 bool byDosName) {
  reserveIndex(index, index.used + 1);
  (void)indexAdd(table, index, binding, hashOf(keyOf(table, binding, byDosName)), byDosName);
}

// Puts bindings first..end-1 in the index in that order, each unless its key
// is empty or there already, and gives back those left out, in order. In a
// big folder nearly every slot is a cache miss, so the slot of a key some
// places ahead is fetched while this one goes in.
std::vector<std::uint32_t> indexRun(const NameTable& table, BindingIndex& index,
                                    std::uint32_t first, std::uint32_t end, bool byDosName) {
  constexpr std::uint32_t kAhead = 16;
  reserveIndex(index, index.used + (end - first));
  const std::size_t mask = index.slots.size() - 1;
  std::array<std::uint64_t, kAhead> hashes{};
  std::vector<std::uint32_t> leftOut;
  std::uint32_t hashed = first;
  for (std::uint32_t binding = first; binding < end; ++binding) {
    for (; hashed < end && hashed - binding < kAhead; ++hashed) {
      const std::uint64_t hash = hashOf(keyOf(table, hashed, byDosName));
      hashes[hashed % kAhead] = hash;
      __builtin_prefetch(&index.slots[static_cast<std::size_t>(hash >> 32) & mask]);
    }
    if (keyOf(table, binding, byDosName).empty() ||
        !indexAdd(table, index, binding, hashes[binding % kAhead], byDosName)) {
      leftOut.push_back(binding);
    }
  }
  return leftOut;
}

bool dosNameUsed(const NameTable& table, std::string_view dosName) {
  return indexFind(table, table.byDosName, dosName, true) != kNoBinding;
}

void giveDosName(NameTable& table, std::uint32_t binding, std::string_view dosName) {
  NameBinding& bound = table.bindings[binding];
  bound.dosLength = static_cast<std::uint8_t>(dosName.size());
  dosName.copy(bound.dosName.data(), dosName.size());
  indexInsert(table, table.byDosName, binding, true);
}

// The smallest alias number not yet used for these parts, from where the
// last alias of the same stem left off: names are never freed in a run, so
// every lower number is still used.
std::string freeAliasFor(NameTable& table, std::string_view hostName) {
  const AliasParts parts = aliasPartsOf(hostName);
  const std::string stem = parts.base.substr(0, 6) + "." + parts.extension;
  auto [place, added] = table.nextAliasNumber.try_emplace(stem, 1UL);
  (void)added;
  for (unsigned long n = place->second;; ++n) {
    std::string candidate = aliasWithNumber(parts, n);
    if (candidate.empty()) return {};
    if (!dosNameUsed(table, candidate)) {
      place->second = n + 1;
      return candidate;
    }
  }
}

// The bindings from `first` on are new, in the order their host names were
// seen. In two passes, so that a name that fits keeps it whatever aliases
// come earlier in the listing; only the second of two case twins is aliased.
void nameFreshBindings(NameTable& table, std::uint32_t first) {
  const auto end = static_cast<std::uint32_t>(table.bindings.size());
  for (std::uint32_t binding = first; binding < end; ++binding) {
    NameBinding& bound = table.bindings[binding];
    bound.dosLength = fitDosName(hostNameOf(table, binding), bound.dosName);
  }
  for (const std::uint32_t binding : indexRun(table, table.byDosName, first, end, true)) {
    table.bindings[binding].dosLength = 0;
    const std::string_view hostName = hostNameOf(table, binding);
    if (hostName.empty()) continue;  // dropped from its listing
    const std::string alias = freeAliasFor(table, hostName);
    if (!alias.empty()) giveDosName(table, binding, alias);
  }
}

// Not in the host name index yet.
std::uint32_t appendBinding(NameTable& table, std::string_view hostName) {
  NameBinding bound;
  bound.hostOffset = static_cast<std::uint32_t>(table.hostNames.size());
  bound.hostLength = static_cast<std::uint16_t>(hostName.size());
  table.hostNames.append(hostName);
  table.bindings.push_back(bound);
  return static_cast<std::uint32_t>(table.bindings.size() - 1);
}

std::uint32_t bindHostName(NameTable& table, std::string_view hostName) {
  const std::uint32_t binding = appendBinding(table, hostName);
  indexInsert(table, table.byHostName, binding, false);
  return binding;
}

// The host names a listing saw for the first time go in the index in one
// run. One that is there twice was listed twice while it moved: the first
// stays, the second loses its host name and its place in the listing.
void indexFreshHostNames(NameTable& table, std::uint32_t first) {
  const auto end = static_cast<std::uint32_t>(table.bindings.size());
  const std::vector<std::uint32_t> twice = indexRun(table, table.byHostName, first, end, false);
  if (twice.empty()) return;
  for (const std::uint32_t binding : twice) {
    table.bindings[binding].hostLength = 0;
    table.bindings[binding].listing = 0;
  }
  std::size_t kept = 0;
  for (const std::uint32_t binding : table.listing) {
    if (table.bindings[binding].hostLength != 0) table.listing[kept++] = binding;
  }
  table.listing.resize(kept);
}

// The kind from the listing itself; the entry is looked at only when the
// host file system does not say.
EntryKind kindOf(int directoryFd, const dirent& item, bool* vanished) {
  *vanished = false;
  if (item.d_name[0] == '.') return EntryKind::hidden;
  switch (item.d_type) {
    case DT_REG:
      return EntryKind::plainFile;
    case DT_DIR:
      return EntryKind::directory;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::system;
  }
  struct stat info {};
  if (::fstatat(directoryFd, item.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone since the listing: leave it out. Any other refusal (a directory
    // that may be listed but not searched) makes it unusable: system.
    *vanished = errno == ENOENT;
    return EntryKind::system;
  }
  if (S_ISREG(info.st_mode)) return EntryKind::plainFile;
  if (S_ISDIR(info.st_mode)) return EntryKind::directory;
  return EntryKind::system;
}

void readListing(NameTable& table, const std::string& hostDirectory) {
  table.listing.clear();
  ++table.listingNumber;
  table.stale = false;
  DIR* directory = ::opendir(hostDirectory.c_str());
  if (directory == nullptr) {
    const int cause = errno;
    // What is not there, or may not be listed, holds no names.
    if (cause == ENOENT || cause == ENOTDIR || cause == EACCES || cause == EPERM) return;
    raiseFault(dosErrorFromHost(cause), faultAt::listDirectory);
  }
  const int directoryFd = ::dirfd(directory);
  const auto known = static_cast<std::uint32_t>(table.bindings.size());
  table.listing.reserve(known);
  // A folder lists its entries in much the same order each time, so the
  // binding after the last one found is tried before the index. The index
  // holds only the names known before this listing.
  std::uint32_t guess = 0;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(directory);
    if (item == nullptr) {
      const int cause = errno;
      ::closedir(directory);
      if (cause != 0) {
        raiseFault(dosErrorFromHost(cause), faultAt::readDirectory);
      }
      break;
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    bool vanished = false;
    const EntryKind kind = kindOf(directoryFd, *item, &vanished);
    if (vanished) continue;
    std::uint32_t binding = guess;
    if (binding >= known || hostNameOf(table, binding) != name) {
      binding = indexFind(table, table.byHostName, name, false);
    }
    if (binding == kNoBinding) {
      binding = appendBinding(table, name);
    } else if (table.bindings[binding].listing == table.listingNumber) {
      continue;  // listed twice while it moved
    }
    table.bindings[binding].kind = kind;
    table.bindings[binding].listing = table.listingNumber;
    table.listing.push_back(binding);
    guess = binding + 1;
  }
  indexFreshHostNames(table, known);
  nameFreshBindings(table, known);
}

// A copy that stays as it was handed out, whatever later listings bring.
const DirectoryEntry* handOut(NameTable& table, std::uint32_t binding, EntryKind kind) {
  DirectoryEntry entry{std::string(hostNameOf(table, binding)),
                       std::string(dosNameOf(table.bindings[binding])), kind};
  if (!table.lookedUp.empty()) {
    const DirectoryEntry& last = *table.lookedUp.back();
    if (last.hostName == entry.hostName && last.dosName == entry.dosName &&
        last.kind == entry.kind) {
      return &last;
    }
  }
  table.lookedUp.push_back(std::make_unique<DirectoryEntry>(std::move(entry)));
  return table.lookedUp.back().get();
}

const DirectoryEntry* handOutListed(NameTable& table, std::uint32_t binding) {
  if (binding == kNoBinding) return nullptr;
  const NameBinding& bound = table.bindings[binding];
  if (bound.listing != table.listingNumber || table.listingNumber == 0) return nullptr;
  return handOut(table, binding, bound.kind);
}

// One entry as the folder holds it now. A host name keeps its DOS name for
// the run and no other host name is ever given it, so when the host name is
// there this is what a whole listing would find under that DOS name, and
// when it is gone nothing is. Whatever the host will not say outright is
// left to a whole listing.
const DirectoryEntry* lookUp(NameTable& table, std::uint32_t binding, bool byDosName,
                             std::string_view key) {
  if (table.stale && binding != kNoBinding) {
    const std::string_view hostName = hostNameOf(table, binding);
    struct stat info {};
    if (::fstatat(AT_FDCWD, hostPathOf(table.hostDirectory, hostName).c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) == 0) {
      EntryKind kind = EntryKind::system;
      if (hostName.front() == '.') {
        kind = EntryKind::hidden;
      } else if (S_ISREG(info.st_mode)) {
        kind = EntryKind::plainFile;
      } else if (S_ISDIR(info.st_mode)) {
        kind = EntryKind::directory;
      }
      return handOut(table, binding, kind);
    }
    if (errno == ENOENT) return nullptr;
  }
  if (table.stale) readListing(table, table.hostDirectory);
  return handOutListed(
      table, indexFind(table, byDosName ? table.byDosName : table.byHostName, key, byDosName));
}

Drive* findDriveToChange(DosFileSystem& files, char letter) {
  for (Drive& drive : files.drives) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

char upperLetter(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

bool hostDirectoryExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void setUpDrives(DosFileSystem& files, const std::string& startDirectory) {
  files.drives.clear();
  files.tables.clear();
  files.drives.push_back(Drive{'C', startDirectory, {}});
  files.drives.push_back(Drive{'Z', "/", {}});
  files.currentDrive = 'C';
}

void addDrive(DosFileSystem& files, char letter, const std::string& hostRoot) {
  letter = upperLetter(letter);
  if (Drive* drive = findDriveToChange(files, letter)) {
    drive->hostRoot = hostRoot;
    drive->currentDirectory.clear();
    return;
  }
  files.drives.push_back(Drive{letter, hostRoot, {}});
}

const Drive* findDrive(const DosFileSystem& files, char letter) {
  letter = upperLetter(letter);
  for (const Drive& drive : files.drives) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

// Each step is followed as the host follows it, through symbolic links, so
// only what it leads to decides.
std::optional<std::string> hostDirectoryFor(DosFileSystem& files, char drive,
                                            const std::vector<std::string>& components) {
  const Drive* found = findDrive(files, drive);
  if (found == nullptr) return std::nullopt;
  std::string hostDirectory = found->hostRoot;
  if (!hostDirectoryExists(hostDirectory)) return std::nullopt;
  for (const std::string& component : components) {
    const DirectoryEntry* entry = findDosName(nameTableOf(files, hostDirectory), component);
    if (entry == nullptr) return std::nullopt;
    std::string next = hostPathOf(hostDirectory, entry->hostName);
    if (!hostDirectoryExists(next)) return std::nullopt;
    if (entry->kind == EntryKind::system) {
      // A link to a folder: the folder itself is meant, under the one path
      // that every later step (and its name table) then shares.
      char* resolved = ::realpath(next.c_str(), nullptr);
      if (resolved == nullptr) return std::nullopt;
      next = resolved;
      std::free(resolved);
    }
    hostDirectory = std::move(next);
  }
  return hostDirectory;
}

NameTable& nameTableOf(DosFileSystem& files, const std::string& hostDirectory) {
  NameTable& table = files.tables[hostDirectory];
  table.hostDirectory = hostDirectory;
  table.stale = true;
  return table;
}

NameTable& listFolder(DosFileSystem& files, const std::string& hostDirectory) {
  NameTable& table = nameTableOf(files, hostDirectory);
  readListing(table, hostDirectory);
  return table;
}

const DirectoryEntry* findDosName(NameTable& table, std::string_view dosName) {
  if (dosName.empty()) return nullptr;
  return lookUp(table, indexFind(table, table.byDosName, dosName, true), true, dosName);
}

const DirectoryEntry* findHostName(NameTable& table, std::string_view hostName) {
  if (hostName.empty()) return nullptr;
  return lookUp(table, indexFind(table, table.byHostName, hostName, false), false, hostName);
}

std::string_view dosNameOf(const NameTable& table, std::string_view hostName) {
  const std::uint32_t binding = indexFind(table, table.byHostName, hostName, false);
  return binding == kNoBinding ? std::string_view() : dosNameOf(table.bindings[binding]);
}

std::string_view hostNameOf(const NameTable& table, std::uint32_t binding) {
  const NameBinding& bound = table.bindings[binding];
  return std::string_view(table.hostNames).substr(bound.hostOffset, bound.hostLength);
}

std::string_view dosNameOf(const NameBinding& binding) {
  return std::string_view(binding.dosName.data(), binding.dosLength);
}

// A file made in place of one LINEMEND deleted (a left-over work file that
// differed only in case) takes over that file's DOS name, so the name the
// program asked for still finds what it made.
void noteCreated(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& hostName) {
  NameTable& table = files.tables[hostDirectory];
  if (hostName.empty() || hostName.size() > 0xFFFF) return;
  if (indexFind(table, table.byHostName, hostName, false) != kNoBinding) return;
  if (const auto fitting = fittingDosName(hostName)) {
    const std::uint32_t binding = indexFind(table, table.byDosName, *fitting, true);
    const auto deleted = table.deletedHostNames.find(*fitting);
    if (binding != kNoBinding && deleted != table.deletedHostNames.end() &&
        deleted->second == hostNameOf(table, binding)) {
      // The old host name's slot stays in the index but no longer matches.
      NameBinding& bound = table.bindings[binding];
      bound.hostOffset = static_cast<std::uint32_t>(table.hostNames.size());
      bound.hostLength = static_cast<std::uint16_t>(hostName.size());
      table.hostNames.append(hostName);
      indexInsert(table, table.byHostName, binding, false);
      table.deletedHostNames.erase(deleted);
      return;
    }
  }
  giveDosNames(table, {hostName});
}

void noteDeleted(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& dosName) {
  NameTable& table = files.tables[hostDirectory];
  if (dosName.empty()) return;
  const std::uint32_t binding = indexFind(table, table.byDosName, dosName, true);
  if (binding != kNoBinding) {
    table.deletedHostNames[dosName] = std::string(hostNameOf(table, binding));
  }
}

// A host name keeps its DOS name for the run, so the chosen file's name
// given back by the rename means the chosen file's DOS name again.
void noteRenamed(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& fromDosName, const std::string& toHostName) {
  (void)fromDosName;
  giveDosNames(files.tables[hostDirectory], {toHostName});
}

void giveDosNames(NameTable& table, const std::vector<std::string>& hostNames) {
  const auto first = static_cast<std::uint32_t>(table.bindings.size());
  for (const std::string& hostName : hostNames) {
    if (hostName.empty() || hostName.size() > 0xFFFF) continue;
    if (indexFind(table, table.byHostName, hostName, false) != kNoBinding) continue;
    bindHostName(table, hostName);
  }
  nameFreshBindings(table, first);
}

bool validDosNameCharacter(unsigned char c) {
  if (c < 33 || c > 126) return false;
  switch (c) {
    case '"':
    case '*':
    case '+':
    case ',':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
      return false;
    default:
      return true;
  }
}

std::optional<std::string> fittingDosName(std::string_view hostName) {
  std::array<char, 12> name{};
  const std::uint8_t length = fitDosName(hostName, name);
  if (length == 0) return std::nullopt;
  return std::string(name.data(), length);
}

std::string hostPathOf(std::string_view hostDirectory, std::string_view hostName) {
  std::string path(hostDirectory);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(hostName);
  return path;
}

bool hostFileReadOnly(const std::string& hostPath) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0) return false;
  // The bits alone decide first: root may write a 0444 file, DOS would not.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  if (::faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0) {
    // A read-only file system is a write-protected disk, not a read-only file.
    return errno == EACCES || errno == EPERM;
  }
  return false;
}

int dosErrorFromHost(int hostErrno) {
  return dosErrorFromHost(hostErrno, error::deviceFault);
}

int dosErrorFromHost(int hostErrno, int otherwise) {
  switch (hostErrno) {
    case ENOENT:
      return error::fileNotFound;
    case ENOTDIR:
      return error::pathNotFound;
    case EACCES:
    case EPERM:
      return error::accessRefused;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return error::lockedOrWriteProtected;
    case ENOSPC:
    case EDQUOT:
      return error::diskFull;
    case EMFILE:
    case ENFILE:
      return error::noHandleOrFolderFull;
    case EIO:
      return error::deviceFault;
    case ENAMETOOLONG:
      return error::badFileName;
    default:
      return otherwise;
  }
}

}  // namespace linemend
