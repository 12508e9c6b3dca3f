// The DOS view of the host's files on Windows: the real drives, each with
// its own current directory, the short names the volume keeps, and the
// real hidden, system, directory and read-only marks. The name tables, the
// alias rules (for a volume that keeps no short names) and the drive table
// are the ones both hosts share; only the listing, the lookups and the
// drives are this host's own.
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/dos_file_system.h"
#include "platform/dos_file_system_hooks.h"
#include "platform/host_files.h"
#include "platform/name_table.h"
#include "platform/windows/windows_host.h"
#include "records/fault.h"
#include "records/records.h"

namespace linemend {

namespace {

EntryKind kindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_SYSTEM) != 0) return EntryKind::system;
  if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0) return EntryKind::hidden;
  // A link is not walked through by a search; a path may still take it.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::system;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::system;
  return EntryKind::plainFile;
}

int listingError(DWORD cause) {
  return errorForHostFault(faultFromWin32(cause), error::deviceFault);
}

}  // namespace

void readListing(NameTable& table, const std::string& hostDirectory) {
  ListingReader reader = beginListing(table);
  FolderScan scan;
  // What is not there, or may not be listed, holds no names.
  if (!startFolderScan(scan, hostDirectory)) return;
  ShortNames shortNames;
  try {
    while (nextFolderEntry(scan)) {
      bool bound = false;
      const std::uint32_t binding = noteListed(table, reader, scan.name, scan.kind, bound);
      if (bound && !scan.shortName.empty()) shortNames.emplace_back(binding, scan.shortName);
    }
  } catch (...) {
    endFolderScan(scan);
    throw;
  }
  endListing(table, reader, shortNames);
}

namespace {

// The entry the find data holds, unless it is one a listing leaves out.
bool takeFound(FolderScan& scan, const WIN32_FIND_DATAW& item) {
  scan.name = utf8From(item.cFileName);
  if (scan.name.empty() || scan.name == "." || scan.name == ".." || scan.name.size() > 0xFFFF) {
    return false;
  }
  scan.shortName = utf8From(item.cAlternateFileName);
  scan.kind = kindOf(item.dwFileAttributes);
  return true;
}

}  // namespace

bool startFolderScan(FolderScan& scan, const std::string& hostDirectory) {
  WIN32_FIND_DATAW item{};
  const std::wstring pattern = wideFrom(hostPathOf(hostDirectory, "*"));
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &item,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD cause = ::GetLastError();
    if (cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND ||
        cause == ERROR_DIRECTORY || cause == ERROR_ACCESS_DENIED || cause == ERROR_NO_MORE_FILES) {
      return false;
    }
    raiseFault(listingError(cause), faultAt::listDirectory);
  }
  scan.listing = search;
  scan.pending = takeFound(scan, item);
  return true;
}

bool nextFolderEntry(FolderScan& scan) {
  if (scan.listing == nullptr) return false;
  if (scan.pending) {
    scan.pending = false;
    return true;
  }
  WIN32_FIND_DATAW item{};
  for (;;) {
    if (!::FindNextFileW(scan.listing, &item)) {
      const DWORD cause = ::GetLastError();
      endFolderScan(scan);
      if (cause != ERROR_NO_MORE_FILES) raiseFault(listingError(cause), faultAt::readDirectory);
      return false;
    }
    if (takeFound(scan, item)) return true;
  }
}

void endFolderScan(FolderScan& scan) {
  if (scan.listing != nullptr) ::FindClose(scan.listing);
  scan.listing = nullptr;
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
    const DWORD attributes =
        ::GetFileAttributesW(wideFrom(hostPathOf(table.hostDirectory, hostName)).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return handOut(table, binding, kindOf(attributes));
    }
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return nullptr;
  }
  if (table.stale) readListing(table, table.hostDirectory);
  return handOutListed(
      table, indexFind(table, byDosName ? table.byDosName : table.byHostName, key, byDosName));
}

// Large pages need a privilege here that a user seldom holds: no hint.
void adviseLargeBlock(const void* start, std::size_t bytes) {
  (void)start;
  (void)bytes;
}

bool hostDirectoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wideFrom(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The path as listed names the folder for every later step.
bool hostFolderBehind(const DirectoryEntry&, std::string&) {
  return true;
}

namespace {

std::string driveRoot(char letter) {
  return std::string(1, letter) + ":\\";
}

bool driveLetterPath(const std::string& path) {
  const char letter = upperLetter(path.empty() ? '\0' : path[0]);
  return path.size() >= 2 && letter >= 'A' && letter <= 'Z' && path[1] == ':';
}

// The DOS components of a host folder below its drive's root, each the DOS
// name its folder gives it; nothing past a step that has none.
std::vector<std::string> dosComponentsOf(DosFileSystem& files, const std::string& hostFolder) {
  std::vector<std::string> components;
  std::string folder = driveRoot(upperLetter(hostFolder[0]));
  std::size_t at = 3;
  while (at < hostFolder.size()) {
    std::size_t end = hostFolder.find_first_of("\\/", at);
    if (end == std::string::npos) end = hostFolder.size();
    const std::string hostName = hostFolder.substr(at, end - at);
    at = end + 1;
    if (hostName.empty()) continue;
    const DirectoryEntry* entry = findHostName(nameTableOf(files, folder), hostName);
    if (entry == nullptr || entry->dosName.empty()) break;
    components.push_back(entry->dosName);
    folder = hostPathOf(folder, hostName);
  }
  return components;
}

// Each drive's own current directory, as the command interpreter keeps it.
std::string driveCurrentFolder(char letter) {
  const std::wstring drive = {static_cast<wchar_t>(letter), L':'};
  wchar_t full[MAX_PATH * 4];
  const DWORD length = ::GetFullPathNameW(drive.c_str(), MAX_PATH * 4, full, nullptr);
  if (length == 0 || length >= MAX_PATH * 4) return driveRoot(letter);
  return utf8From(std::wstring_view(full, length));
}

}  // namespace

// The real drives. The start folder's drive is the current one; a start
// folder that names no drive (the tests' own folders) is drive C:'s root.
void setUpDrives(DosFileSystem& files, const std::string& startDirectory) {
  files.drives.clear();
  files.tables.clear();
  const bool onDrive = driveLetterPath(startDirectory);
  const char startLetter = onDrive ? upperLetter(startDirectory[0]) : 'C';
  const DWORD letters = ::GetLogicalDrives();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const bool present = (letters >> (letter - 'A') & 1U) != 0;
    if (letter == startLetter) {
      addDrive(files, letter, onDrive ? driveRoot(letter) : startDirectory);
    } else if (present &&
               ::GetDriveTypeW(wideFrom(driveRoot(letter)).c_str()) != DRIVE_NO_ROOT_DIR) {
      addDrive(files, letter, driveRoot(letter));
    }
  }
  files.currentDrive = startLetter;
  for (Drive& drive : files.drives) {
    // A drive that is not ready (an empty card reader) is not asked now;
    // its turn comes when a path names it.
    if (!onDrive && drive.letter == startLetter) continue;
    const UINT type = ::GetDriveTypeW(wideFrom(drive.hostRoot).c_str());
    if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM) continue;
    const std::string current =
        drive.letter == startLetter ? startDirectory : driveCurrentFolder(drive.letter);
    if (driveLetterPath(current) && upperLetter(current[0]) == drive.letter) {
      drive.currentDirectory = dosComponentsOf(files, current);
    }
  }
}

std::string hostPathOf(std::string_view hostDirectory, std::string_view hostName) {
  std::string path(hostDirectory);
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path.push_back('\\');
  path.append(hostName);
  return path;
}

bool hostFileReadOnly(const std::string& hostPath) {
  const DWORD attributes = ::GetFileAttributesW(wideFrom(hostPath).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace linemend
