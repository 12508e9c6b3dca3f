#include "platform/dos_file_system_hooks.h"
#include "platform/posix/errno_faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_file_system.h"
#include "platform/name_table.h"
#include "records/fault.h"
#include "records/records.h"

namespace linemend {

namespace {

// The kind from the listing itself; the entry is looked at only when the
// host file system does not say.
EntryKind kindOf(int directoryFd, const dirent& item, bool* vanished) {
  *vanished = false;
  if (item.d_name[0] == '.') return EntryKind::hidden;
#if defined(DT_UNKNOWN) && !defined(LINEMEND_PORTABLE_POSIX)
  // Beyond POSIX, whose entry has no kind: the portable build always looks.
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
#endif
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

// How many names a folder's size in bytes suggests: a folder entry takes at
// least 16 bytes on the common file systems (tmpfs counts 20 a name), so
// this seldom falls short; room beyond what is used costs no memory touched.
std::size_t namesExpected(const struct stat& info) {
  constexpr off_t kMostExpected = off_t{1} << 24;
  if (info.st_size <= 0) return 0;
  return static_cast<std::size_t>(std::min(info.st_size / 16, kMostExpected));
}

std::size_t namesExpected(int directoryFd) {
  struct stat info {};
  return ::fstat(directoryFd, &info) == 0 ? namesExpected(info) : 0;
}

std::size_t namesExpected(const std::string& hostDirectory) {
  struct stat info {};
  return ::stat(hostDirectory.c_str(), &info) == 0 ? namesExpected(info) : 0;
}

}  // namespace

void readListing(NameTable& table, const std::string& hostDirectory) {
  FolderScan scan;
  bool open = false;
  try {
    open = startFolderScan(scan, hostDirectory);
  } catch (...) {
    (void)beginListing(table);
    throw;
  }
  // What is not there, or may not be listed, holds no names.
  if (!open) {
    (void)beginListing(table);
    return;
  }
  ListingReader reader =
      beginListing(table, namesExpected(::dirfd(static_cast<DIR*>(scan.listing))));
  try {
    while (nextFolderEntry(scan)) {
      bool bound = false;
      noteListed(table, reader, scan.name, scan.kind, bound);
    }
  } catch (...) {
    endFolderScan(scan);
    throw;
  }
  endListing(table, reader);
}

namespace {

EntryKind kindFromStat(std::string_view hostName, const struct stat& info) {
  if (hostName.front() == '.') return EntryKind::hidden;
  if (S_ISREG(info.st_mode)) return EntryKind::plainFile;
  if (S_ISDIR(info.st_mode)) return EntryKind::directory;
  return EntryKind::system;
}

// A DOS name no binding has, with no "~" in it, is no alias: only a host
// name the same but for case can bring it, as its own fit. In a big folder
// looking at each such spelling costs far less than reading the folder; in
// a small one the listing is the cheaper, whatever was read before. `sure`
// stays false where a whole listing must decide: two spellings there (the
// folder's order picks), or one the host will not say of.
const DirectoryEntry* unboundSpelling(NameTable& table, std::string_view dosName, bool& sure) {
  sure = false;
  if (dosName.empty() || dosName.find('~') != std::string_view::npos) return nullptr;
  std::vector<std::size_t> letters;
  for (std::size_t at = 0; at < dosName.size(); ++at) {
    if (dosName[at] >= 'A' && dosName[at] <= 'Z') letters.push_back(at);
  }
  const std::size_t spellings = std::size_t{1} << letters.size();
  if (spellings > table.listing.size() && spellings > namesExpected(table.hostDirectory)) {
    return nullptr;
  }
  std::string spelling(dosName);
  std::string holder;
  EntryKind kind = EntryKind::system;
  for (std::size_t mask = 0; mask < spellings; ++mask) {
    for (std::size_t bit = 0; bit < letters.size(); ++bit) {
      const char letter = dosName[letters[bit]];
      spelling[letters[bit]] =
          ((mask >> bit) & 1) != 0 ? static_cast<char>(letter - 'A' + 'a') : letter;
    }
    struct stat info {};
    if (::fstatat(AT_FDCWD, hostPathOf(table.hostDirectory, spelling).c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return nullptr;
    }
    // Bound already under another DOS name, or a name that gets an alias.
    if (indexFind(table, table.byHostName, spelling, false) != kNoBinding) continue;
    if (fittingDosName(spelling) != std::optional<std::string>(dosName)) continue;
    if (!holder.empty()) return nullptr;
    holder = spelling;
    kind = kindFromStat(spelling, info);
  }
  sure = true;
  if (holder.empty()) return nullptr;
  giveDosNames(table, {holder});
  return handOut(table, indexFind(table, table.byHostName, holder, false), kind);
}

}  // namespace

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
      return handOut(table, binding, kindFromStat(hostName, info));
    }
    if (errno == ENOENT) return nullptr;
  }
  if (table.stale && binding == kNoBinding && byDosName) {
    bool sure = false;
    const DirectoryEntry* found = unboundSpelling(table, key, sure);
    if (sure) return found;
  }
  if (table.stale) readListing(table, table.hostDirectory);
  return handOutListed(
      table, indexFind(table, byDosName ? table.byDosName : table.byHostName, key, byDosName));
}

bool startFolderScan(FolderScan& scan, const std::string& hostDirectory) {
  DIR* directory = ::opendir(hostDirectory.c_str());
  if (directory == nullptr) {
    const int cause = errno;
    if (cause == ENOENT || cause == ENOTDIR || cause == EACCES || cause == EPERM) return false;
    raiseFault(dosErrorFromHost(cause), faultAt::listDirectory);
  }
  scan.listing = directory;
  return true;
}

bool nextFolderEntry(FolderScan& scan) {
  auto* const directory = static_cast<DIR*>(scan.listing);
  if (directory == nullptr) return false;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(directory);
    if (item == nullptr) {
      const int cause = errno;
      endFolderScan(scan);
      if (cause != 0) raiseFault(dosErrorFromHost(cause), faultAt::readDirectory);
      return false;
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    bool vanished = false;
    scan.kind = kindOf(::dirfd(directory), *item, &vanished);
    if (vanished) continue;
    scan.name = name;
    return true;
  }
}

void endFolderScan(FolderScan& scan) {
  if (scan.listing != nullptr) ::closedir(static_cast<DIR*>(scan.listing));
  scan.listing = nullptr;
}

void adviseLargeBlock(const void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(LINEMEND_PORTABLE_POSIX)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t from = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t to = (begin + bytes) & ~(kLargePage - 1);
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

bool hostDirectoryExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A link to a folder: the folder itself is meant, under the one path that
// every later step (and its name table) then shares.
bool hostFolderBehind(const DirectoryEntry& entry, std::string& path) {
  if (entry.kind != EntryKind::system) return true;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  path = resolved;
  std::free(resolved);
  return true;
}

void setUpDrives(DosFileSystem& files, const std::string& startDirectory) {
  files.drives.clear();
  files.tables.clear();
  addDrive(files, 'C', startDirectory);
  addDrive(files, 'Z', "/");
  files.currentDrive = 'C';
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

}  // namespace linemend
