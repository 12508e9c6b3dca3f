#include "platform/dos_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "records/fault.h"
#include "records/records.h"

namespace linemend {

namespace {

using NameSet = std::unordered_set<std::string>;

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
  const std::string tail = "~" + std::to_string(n);
  if (tail.size() > 8) return {};
  std::string name = parts.base.substr(0, 8 - tail.size()) + tail;
  if (!parts.extension.empty()) name += "." + parts.extension;
  return name;
}

// The smallest free alias from `first` on; empty when every number is taken.
std::string freeAlias(const AliasParts& parts, const NameSet& used, unsigned long& first) {
  for (unsigned long n = first;; ++n) {
    std::string candidate = aliasWithNumber(parts, n);
    if (candidate.empty()) return {};
    if (used.count(candidate) == 0) {
      first = n + 1;
      return candidate;
    }
  }
}

NameSet usedNames(const NameTable& table) {
  NameSet used;
  for (const DirectoryEntry& entry : table.entries) {
    if (!entry.dosName.empty()) used.insert(entry.dosName);
  }
  return used;
}

// The DOS name one more entry gets in a table that is already built.
std::string dosNameForNewEntry(const NameSet& used, std::string_view hostName) {
  if (const auto fitting = fittingDosName(hostName); fitting && used.count(*fitting) == 0) {
    return *fitting;
  }
  unsigned long first = 1;
  return freeAlias(aliasPartsOf(hostName), used, first);
}

EntryKind kindOf(int directoryFd, const char* hostName, bool* vanished) {
  *vanished = false;
  if (hostName[0] == '.') return EntryKind::hidden;
  struct stat info {};
  if (::fstatat(directoryFd, hostName, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone since the listing: leave it out. Any other refusal (a directory
    // that may be listed but not searched) makes it unusable: system.
    *vanished = errno == ENOENT;
    return EntryKind::system;
  }
  if (S_ISREG(info.st_mode)) return EntryKind::plainFile;
  if (S_ISDIR(info.st_mode)) return EntryKind::directory;
  return EntryKind::system;
}

NameTable listDirectory(const std::string& hostDirectory) {
  NameTable table;
  DIR* directory = ::opendir(hostDirectory.c_str());
  if (directory == nullptr) {
    const int cause = errno;
    // What is not there, or may not be listed, holds no names.
    if (cause == ENOENT || cause == ENOTDIR || cause == EACCES || cause == EPERM) return table;
    raiseFault(dosErrorFromHost(cause),
               FaultAddress{subsystem::platform, fileSystemStep::listDirectory});
  }
  const int directoryFd = ::dirfd(directory);
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(directory);
    if (item == nullptr) {
      const int cause = errno;
      ::closedir(directory);
      if (cause != 0) {
        raiseFault(dosErrorFromHost(cause),
                   FaultAddress{subsystem::platform, fileSystemStep::readDirectory});
      }
      break;
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    bool vanished = false;
    const EntryKind kind = kindOf(directoryFd, item->d_name, &vanished);
    if (vanished) continue;
    table.entries.push_back(DirectoryEntry{std::string(name), std::string(), kind});
  }
  giveDosNames(table);
  return table;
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

std::optional<std::string> hostDirectoryFor(DosFileSystem& files, char drive,
                                            const std::vector<std::string>& components) {
  const Drive* found = findDrive(files, drive);
  if (found == nullptr) return std::nullopt;
  std::string hostDirectory = found->hostRoot;
  if (components.empty()) {
    struct stat info {};
    if (::stat(hostDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return hostDirectory;
  }
  for (const std::string& component : components) {
    const NameTable& table = nameTableOf(files, hostDirectory);
    const DirectoryEntry* entry = findDosName(table, component);
    if (entry == nullptr || entry->kind != EntryKind::directory) return std::nullopt;
    hostDirectory = hostPathOf(hostDirectory, entry->hostName);
  }
  return hostDirectory;
}

NameTable& nameTableOf(DosFileSystem& files, const std::string& hostDirectory) {
  const auto known = files.tables.find(hostDirectory);
  if (known != files.tables.end()) return known->second;
  return files.tables.emplace(hostDirectory, listDirectory(hostDirectory)).first->second;
}

const DirectoryEntry* findDosName(const NameTable& table, std::string_view dosName) {
  if (dosName.empty()) return nullptr;
  for (const DirectoryEntry& entry : table.entries) {
    if (entry.dosName == dosName) return &entry;
  }
  return nullptr;
}

const DirectoryEntry* findHostName(const NameTable& table, std::string_view hostName) {
  for (const DirectoryEntry& entry : table.entries) {
    if (entry.hostName == hostName) return &entry;
  }
  return nullptr;
}

void noteCreated(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& hostName) {
  if (files.tables.find(hostDirectory) == files.tables.end()) {
    // Built now, the listing already holds the new entry.
    (void)nameTableOf(files, hostDirectory);
    return;
  }
  NameTable& table = files.tables[hostDirectory];
  EntryKind kind = EntryKind::system;
  const int directoryFd = ::open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool vanished = false;
  if (directoryFd >= 0) {
    kind = kindOf(directoryFd, hostName.c_str(), &vanished);
    ::close(directoryFd);
  }
  if (vanished) return;
  for (DirectoryEntry& entry : table.entries) {
    if (entry.hostName == hostName) {
      entry.kind = kind;
      return;
    }
  }
  std::string dosName = dosNameForNewEntry(usedNames(table), hostName);
  table.entries.push_back(DirectoryEntry{hostName, std::move(dosName), kind});
}

void noteDeleted(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& dosName) {
  NameTable& table = nameTableOf(files, hostDirectory);
  for (auto entry = table.entries.begin(); entry != table.entries.end(); ++entry) {
    if (entry->dosName == dosName && !dosName.empty()) {
      table.deletedHostNames[dosName] = entry->hostName;
      table.entries.erase(entry);
      return;
    }
  }
}

void noteRenamed(DosFileSystem& files, const std::string& hostDirectory,
                 const std::string& fromDosName, const std::string& toHostName) {
  NameTable& table = nameTableOf(files, hostDirectory);
  DirectoryEntry* renamed = nullptr;
  for (DirectoryEntry& entry : table.entries) {
    if (entry.dosName == fromDosName && !fromDosName.empty()) renamed = &entry;
  }
  if (renamed == nullptr) return;
  renamed->hostName = toHostName;
  renamed->dosName.clear();
  NameSet used = usedNames(table);
  for (auto deleted = table.deletedHostNames.begin(); deleted != table.deletedHostNames.end();
       ++deleted) {
    if (deleted->second == toHostName && used.count(deleted->first) == 0) {
      renamed->dosName = deleted->first;
      table.deletedHostNames.erase(deleted);
      return;
    }
  }
  renamed->dosName = dosNameForNewEntry(used, toHostName);
}

// Names are given in two passes so that an entry whose own name fits keeps it
// whatever aliases come earlier in the listing; only the second of two case
// twins is aliased.
void giveDosNames(NameTable& table) {
  NameSet used;
  for (DirectoryEntry& entry : table.entries) {
    if (const auto fitting = fittingDosName(entry.hostName);
        fitting && used.insert(*fitting).second) {
      entry.dosName = *fitting;
    }
  }
  // Where to go on counting for each alias stem, so a directory with
  // thousands of similar long names does not try every number again for
  // each of them. Numbers below the stored one are all taken, and names are
  // never freed while the table is built, so skipping them is exact.
  std::unordered_map<std::string, unsigned long> nextNumber;
  for (DirectoryEntry& entry : table.entries) {
    if (!entry.dosName.empty()) continue;
    const AliasParts parts = aliasPartsOf(entry.hostName);
    const std::string stem = parts.base.substr(0, 6) + "." + parts.extension;
    auto [place, added] = nextNumber.try_emplace(stem, 1UL);
    (void)added;
    entry.dosName = freeAlias(parts, used, place->second);
    if (!entry.dosName.empty()) used.insert(entry.dosName);
  }
}

bool validDosNameCharacter(unsigned char c) {
  if (c < 33 || c > 126) return false;
  return std::string_view("\"*+,./:;<=>?[\\]|").find(static_cast<char>(c)) ==
         std::string_view::npos;
}

std::optional<std::string> fittingDosName(std::string_view hostName) {
  const std::string name = upperCased(std::string(hostName));
  const std::size_t dot = name.find('.');
  const std::size_t baseLength = dot == std::string::npos ? name.size() : dot;
  if (baseLength < 1 || baseLength > 8) return std::nullopt;
  if (dot != std::string::npos) {
    const std::size_t extensionLength = name.size() - dot - 1;
    if (extensionLength < 1 || extensionLength > 3) return std::nullopt;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i == dot) continue;
    if (!validDosNameCharacter(static_cast<unsigned char>(name[i]))) return std::nullopt;
  }
  return name;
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
  return dosErrorFromHost(hostErrno, error::deviceIo);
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
      return error::permissionDenied;
    case ENOSPC:
    case EDQUOT:
      return error::diskFull;
    case EMFILE:
    case ENFILE:
      return error::tooManyFiles;
    case EIO:
      return error::deviceIo;
    case ENAMETOOLONG:
      return error::badFileName;
    default:
      return otherwise;
  }
}

}  // namespace linemend
