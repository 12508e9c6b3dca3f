// The host file calls on Win32. Handles are slots of a small table of this
// file's, each with the path it was opened by, so a name can be looked up
// inside an open folder. Nothing is opened through a reparse point; the
// work file is made new, never over what is there, and shared for reading
// and deletion only, so that its own handle is the hold no other run can
// open to remove or write through, while a rename can still happen under it.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host_files_hooks.h"
#include "platform/windows/windows_host.h"
#include "records/fault.h"

namespace linemend {

namespace {

struct OpenEntry {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;
  bool folder = false;
  // A file object of its own on the same file, for reads at an offset: the
  // handle's duplicates share its position, this one does not. Opened again
  // from the handle while the name is sure to lead to it (wine reopens by
  // the name the file was opened under).
  HANDLE reader = INVALID_HANDLE_VALUE;
};

std::vector<OpenEntry> openEntries;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a held work file lets others do: read it, look at it, and rename it
// (cmd's RENAME opens it for deletion). A handle that writes and shares no
// writing is what makes another run's open to remove a sharing violation.
constexpr DWORD kShareHeld = FILE_SHARE_READ | FILE_SHARE_DELETE;
// A left-over opened to be removed: no second remover while this one works.
constexpr DWORD kShareRemoving = FILE_SHARE_READ;

HostFault lastFault() {
  return faultFromWin32(::GetLastError());
}

HostHandle remember(HANDLE handle, std::wstring path, bool folder) {
  if (handle == INVALID_HANDLE_VALUE) return HostHandle{-1, lastFault()};
  for (std::size_t slot = 0; slot < openEntries.size(); ++slot) {
    if (openEntries[slot].handle == INVALID_HANDLE_VALUE) {
      openEntries[slot] = OpenEntry{handle, std::move(path), folder};
      return HostHandle{static_cast<int>(slot), HostFault::none};
    }
  }
  openEntries.push_back(OpenEntry{handle, std::move(path), folder});
  return HostHandle{static_cast<int>(openEntries.size() - 1), HostFault::none};
}

OpenEntry* entryOf(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= openEntries.size()) return nullptr;
  OpenEntry& entry = openEntries[static_cast<std::size_t>(slot)];
  return entry.handle == INVALID_HANDLE_VALUE ? nullptr : &entry;
}

std::wstring joined(const std::wstring& folder, const std::string& name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path.push_back(L'\\');
  return path + wideFrom(name);
}

std::int64_t ticksOf(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

HostFault fill(HANDLE handle, HostIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return lastFault();
  identity = HostIdentity{};
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                            info.nFileSizeLow);
  const std::int64_t ticks = ticksOf(info.ftLastWriteTime);  // 100 ns steps
  identity.modifiedSeconds = ticks / 10'000'000;
  identity.modifiedNanoseconds = (ticks % 10'000'000) * 100;
  // The attributes stand for the permission bits: they are what the cleaned
  // file takes over from the chosen one.
  identity.mode = info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  const bool reparse = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  identity.links = info.nNumberOfLinks;
  identity.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity.regular = !identity.folder && !reparse && ::GetFileType(handle) == FILE_TYPE_DISK;
  return HostFault::none;
}

// Only to be looked at: neither read nor written, and a link is the link.
HANDLE openToLookAt(const std::wstring& path, bool followLinks) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

HostFault identityAt(const std::wstring& path, bool followLinks, HostIdentity& identity) {
  const HANDLE handle = openToLookAt(path, followLinks);
  if (handle == INVALID_HANDLE_VALUE) return lastFault();
  const HostFault fault = fill(handle, identity);
  ::CloseHandle(handle);
  return fault;
}

// A file opened without following links that turns out to be one is refused.
HostHandle openFileForReading(const std::wstring& path) {
  const HANDLE handle = ::CreateFileW(
      path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  HANDLE opened = handle;
  if (opened == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // A read-only file may still be read; its attributes then stay as they are.
    opened = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  }
  if (opened == INVALID_HANDLE_VALUE) return HostHandle{-1, lastFault()};
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(opened, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(opened);
    return HostHandle{-1, HostFault::link};
  }
  return remember(opened, path, false);
}

}  // namespace

HostFault faultFromWin32(DWORD win32Error) {
  switch (win32Error) {
    case ERROR_SUCCESS:
      return HostFault::none;
    case ERROR_FILE_NOT_FOUND:
      return HostFault::missing;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return HostFault::notAFolder;
    case ERROR_ACCESS_DENIED:
      return HostFault::refused;
    case ERROR_WRITE_PROTECT:
      return HostFault::readOnly;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return HostFault::locked;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return HostFault::full;
    case ERROR_TOO_MANY_OPEN_FILES:
      return HostFault::noHandles;
    case ERROR_NOT_READY:
      return HostFault::notReady;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
      return HostFault::unreadable;
    case ERROR_INVALID_DRIVE:
      return HostFault::noDrive;
    case ERROR_GEN_FAILURE:
      return HostFault::device;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return HostFault::nameTooLong;
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_CANT_ACCESS_FILE:
      return HostFault::link;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return HostFault::taken;
    default:
      return HostFault::other;
  }
}

bool sameEntry(const HostIdentity& a, const HostIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool sameUnchanged(const HostIdentity& a, const HostIdentity& b) {
  return sameEntry(a, b) && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
         a.modifiedNanoseconds == b.modifiedNanoseconds;
}

std::optional<std::string> hostCurrentFolder() {
  const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return std::nullopt;
  std::wstring folder(length, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(length, folder.data());
  if (got == 0 || got >= length) return std::nullopt;
  folder.resize(got);
  return utf8From(folder);
}

HostHandle hostOpenForReading(const std::string& path) {
  return openFileForReading(wideFrom(path));
}

// The reader is taken at once, while the name is the new file's.
HostHandle hostCreateExclusive(const std::string& path) {
  const std::wstring wide = wideFrom(path);
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_WRITE | GENERIC_READ, kShareHeld, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const HostHandle made = remember(handle, wide, false);
  if (OpenEntry* entry = entryOf(made.handle)) {
    entry->reader = ::ReOpenFile(entry->handle, GENERIC_READ, kShareAll, 0);
  }
  return made;
}

// The creating handle's share mode is the hold already.
HostFault hostHold(int handle) {
  return entryOf(handle) == nullptr ? HostFault::other : HostFault::none;
}

// Opened for deletion and shared for reading only: a run that holds the
// file (its handle writes) makes this a sharing violation, and while this
// handle is open no run can take the file over.
HostHandle hostOpenToRemove(const std::string& path) {
  const std::wstring wide = wideFrom(path);
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), DELETE | GENERIC_READ, kShareRemoving, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return HostHandle{-1, lastFault()};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    const HostFault fault = lastFault();
    ::CloseHandle(handle);
    return HostHandle{-1, fault};
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    ::CloseHandle(handle);
    return HostHandle{-1, HostFault::link};
  }
  return remember(handle, wide, false);
}

// Through the handle: DeleteFileW would open the file once more, which its
// own share mode refuses. The name goes when the handle is closed.
HostFault hostRemoveOpened(int handle, const std::string&) {
  const OpenEntry* entry = entryOf(handle);
  if (entry == nullptr) return HostFault::other;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(entry->handle, FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    return lastFault();
  }
  return HostFault::none;
}

// A rename (cmd's, or MoveFileExW) opens the file for deletion, which the
// hold shares.
bool hostHoldAllowsRename() {
  return true;
}

HostHandle hostOpenFolder(const std::string& path) {
  const std::wstring wide = wideFrom(path);
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return remember(handle, wide, true);
}

HostHandle hostOpenIn(int folder, const std::string& name) {
  const OpenEntry* entry = entryOf(folder);
  if (entry == nullptr) return HostHandle{-1, HostFault::other};
  return openFileForReading(joined(entry->path, name));
}

HostFault hostClose(int handle) {
  OpenEntry* entry = entryOf(handle);
  if (entry == nullptr) return HostFault::other;
  if (entry->reader != INVALID_HANDLE_VALUE) ::CloseHandle(entry->reader);
  const bool closed = ::CloseHandle(entry->handle) != 0;
  const DWORD cause = ::GetLastError();
  *entry = OpenEntry{};
  return closed ? HostFault::none : faultFromWin32(cause);
}

long hostReadBlock(int handle, unsigned char* data, std::size_t size, HostFault& fault) {
  const OpenEntry* entry = entryOf(handle);
  fault = HostFault::none;
  if (entry == nullptr) {
    fault = HostFault::other;
    return -1;
  }
  DWORD got = 0;
  const DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!::ReadFile(entry->handle, data, asked, &got, nullptr)) {
    const DWORD cause = ::GetLastError();
    if (cause == ERROR_HANDLE_EOF || cause == ERROR_BROKEN_PIPE) return 0;
    fault = faultFromWin32(cause);
    return -1;
  }
  return static_cast<long>(got);
}

std::size_t hostWriteBlock(int handle, const unsigned char* data, std::size_t size,
                           HostFault& fault) {
  const OpenEntry* entry = entryOf(handle);
  fault = HostFault::none;
  if (entry == nullptr) {
    fault = HostFault::other;
    return 0;
  }
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(entry->handle, data + done, chunk, &written, nullptr)) {
      fault = lastFault();
      break;
    }
    if (written == 0) break;
    done += written;
  }
  return done;
}

// The flush at the end writes everything; there is no early start to ask for.
void startWriteback(int) {}

// A handle that may not write (opened to read, or a folder) has nothing of
// its own to flush; that is no refusal.
HostFault hostSync(int handle) {
  const OpenEntry* entry = entryOf(handle);
  if (entry == nullptr) return HostFault::other;
  if (entry->folder || ::FlushFileBuffers(entry->handle)) return HostFault::none;
  const DWORD cause = ::GetLastError();
  if (cause == ERROR_ACCESS_DENIED || cause == ERROR_INVALID_HANDLE ||
      cause == ERROR_INVALID_FUNCTION) {
    return HostFault::none;
  }
  return faultFromWin32(cause);
}

// Windows keeps a folder's entries on disk itself.
HostFault hostSyncFolder(const std::string&) {
  return HostFault::none;
}

HostFault hostCut(int handle) {
  const OpenEntry* entry = entryOf(handle);
  if (entry == nullptr) return HostFault::other;
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(entry->handle, start, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(entry->handle)) {
    return lastFault();
  }
  return HostFault::none;
}

namespace {

// The chosen file's attributes; read-only among them does not keep the
// rename from happening.
HostFault giveAttributeBits(int handle, unsigned permissionBits) {
  const OpenEntry* entry = entryOf(handle);
  if (entry == nullptr) return HostFault::other;
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(entry->handle, FileBasicInfo, &info, sizeof info)) {
    return lastFault();
  }
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                     FILE_ATTRIBUTE_ARCHIVE;
  DWORD attributes = (info.FileAttributes & ~kept) | (permissionBits & kept);
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  info.FileAttributes = attributes;
  if (!::SetFileInformationByHandle(entry->handle, FileBasicInfo, &info, sizeof info)) {
    return lastFault();
  }
  return HostFault::none;
}

}  // namespace

// The attributes stand for the permission bits, and there is no owner to
// give: files belong to whoever made them.
HostFault hostGiveAttributes(int handle, const HostIdentity& chosen) {
  return giveAttributeBits(handle, chosen.mode);
}

// Through the entry's reader, so that the handle's position stays where it
// was; every read names its offset.
long hostReadAt(int handle, std::uint64_t offset, unsigned char* data, std::size_t size,
                HostFault& fault) {
  OpenEntry* entry = entryOf(handle);
  fault = HostFault::none;
  if (entry == nullptr || entry->folder) {
    fault = HostFault::other;
    return -1;
  }
  if (entry->reader == INVALID_HANDLE_VALUE) {
    entry->reader = ::ReOpenFile(entry->handle, GENERIC_READ, kShareAll, 0);
    if (entry->reader == INVALID_HANDLE_VALUE) {
      fault = lastFault();
      return -1;
    }
  }
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(offset & 0xffffffffU);
  place.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!::ReadFile(entry->reader, data, asked, &got, &place)) {
    const DWORD cause = ::GetLastError();
    if (cause == ERROR_HANDLE_EOF) return 0;
    fault = faultFromWin32(cause);
    return -1;
  }
  return static_cast<long>(got);
}

HostFault hostIdentityOf(int handle, HostIdentity& identity) {
  const OpenEntry* entry = entryOf(handle);
  if (entry == nullptr) return HostFault::other;
  return fill(entry->handle, identity);
}

HostFault hostIdentityAt(const std::string& path, HostIdentity& identity) {
  return identityAt(wideFrom(path), false, identity);
}

HostFault hostFolderIdentityAt(const std::string& path, HostIdentity& identity) {
  return identityAt(wideFrom(path), true, identity);
}

HostFault hostIdentityIn(int folder, const std::string& name, HostIdentity& identity) {
  const OpenEntry* entry = entryOf(folder);
  if (entry == nullptr) return HostFault::other;
  return identityAt(joined(entry->path, name), false, identity);
}

HostFault hostUnlink(const std::string& path) {
  return ::DeleteFileW(wideFrom(path).c_str()) ? HostFault::none : lastFault();
}

HostFault hostUnlinkIn(int folder, const std::string& name) {
  const OpenEntry* entry = entryOf(folder);
  if (entry == nullptr) return HostFault::other;
  return ::DeleteFileW(joined(entry->path, name).c_str()) ? HostFault::none : lastFault();
}

// One step of the file system's: the name leads to the old file or to the
// new one, never to nothing, and MOVEFILE_WRITE_THROUGH returns only once
// the rename is on the disk.
HostFault hostReplace(int folder, const std::string& from, const std::string& to) {
  const OpenEntry* entry = entryOf(folder);
  if (entry == nullptr) return HostFault::other;
  if (::MoveFileExW(joined(entry->path, from).c_str(), joined(entry->path, to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return HostFault::none;
  }
  return lastFault();
}

// Without MOVEFILE_REPLACE_EXISTING an entry that took the name meanwhile is
// never overwritten.
HostFault hostRenameNoReplace(int folder, const std::string& from, const std::string& to) {
  const OpenEntry* entry = entryOf(folder);
  if (entry == nullptr) return HostFault::other;
  if (::MoveFileExW(joined(entry->path, from).c_str(), joined(entry->path, to).c_str(),
                    MOVEFILE_WRITE_THROUGH)) {
    return HostFault::none;
  }
  return lastFault();
}

namespace {

// Reads exactly size bytes at offset, or says it could not.
bool readAt(HANDLE handle, std::uint32_t offset, void* data, DWORD size) {
  LARGE_INTEGER place{};
  place.QuadPart = offset;
  DWORD got = 0;
  return ::SetFilePointerEx(handle, place, nullptr, FILE_BEGIN) &&
         ::ReadFile(handle, data, size, &got, nullptr) && got == size;
}

using Wow64Process2 = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
using MachineAttributes = HRESULT(WINAPI*)(USHORT, int*);

// The machine the running Windows is built for, asked where it can say so
// (IsWow64Process2), else from the processor it reports.
WORD nativeMachine() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel != nullptr) {
    if (const auto ask = reinterpret_cast<Wow64Process2>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "IsWow64Process2")))) {
      USHORT process = 0;
      USHORT native = 0;
      if (ask(::GetCurrentProcess(), &process, &native) && native != 0) return native;
    }
  }
  SYSTEM_INFO system{};
  ::GetNativeSystemInfo(&system);
  switch (system.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return IMAGE_FILE_MACHINE_AMD64;
    case PROCESSOR_ARCHITECTURE_ARM64:
      return IMAGE_FILE_MACHINE_ARM64;
    case PROCESSOR_ARCHITECTURE_ARM:
      return IMAGE_FILE_MACHINE_ARMNT;
    default:
      return IMAGE_FILE_MACHINE_I386;
  }
}

// Whether this Windows starts a program built for the machine: its own,
// the 32-bit one it keeps beside it (x86 on x64 and ARM64, 32-bit ARM on
// ARM64), and x64 on ARM64 only where the system says it emulates it
// (GetMachineTypeAttributes, which the Windows that do have).
bool machineRuns(WORD machine) {
  const WORD native = nativeMachine();
  if (machine == native) return true;
  switch (native) {
    case IMAGE_FILE_MACHINE_AMD64:
      return machine == IMAGE_FILE_MACHINE_I386;
    case IMAGE_FILE_MACHINE_ARM64: {
      if (machine == IMAGE_FILE_MACHINE_I386 || machine == IMAGE_FILE_MACHINE_ARMNT) return true;
      if (machine != IMAGE_FILE_MACHINE_AMD64) return false;
      const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
      const auto ask = kernel == nullptr
                           ? nullptr
                           : reinterpret_cast<MachineAttributes>(reinterpret_cast<void*>(
                                 ::GetProcAddress(kernel, "GetMachineTypeAttributes")));
      int attributes = 0;
      return ask != nullptr && SUCCEEDED(ask(machine, &attributes)) && (attributes & 1) != 0;
    }
    default:
      return false;
  }
}

// What the loader asks of a program: a DOS stub leading to a PE header
// for a machine this Windows runs, an executable image and not a library,
// with an optional header of a program for the console or a window.
bool executableImage(HANDLE handle) {
  IMAGE_DOS_HEADER stub{};
  if (!readAt(handle, 0, &stub, sizeof stub) || stub.e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto at = static_cast<std::uint32_t>(stub.e_lfanew);
  if (stub.e_lfanew < 0 || at > 0x10000000) return false;
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  WORD magic = 0;
  WORD subsystem = 0;
  if (!readAt(handle, at, &signature, sizeof signature) || signature != IMAGE_NT_SIGNATURE ||
      !readAt(handle, at + 4, &header, sizeof header) ||
      !readAt(handle, at + 4 + sizeof header, &magic, sizeof magic)) {
    return false;
  }
  if (!machineRuns(header.Machine)) return false;
  if ((header.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0 ||
      (header.Characteristics & IMAGE_FILE_DLL) != 0) {
    return false;
  }
  // The optional header's width goes with the machine's.
  const bool wide =
      header.Machine == IMAGE_FILE_MACHINE_AMD64 || header.Machine == IMAGE_FILE_MACHINE_ARM64;
  if (magic != (wide ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC)) return false;
  std::uint32_t subsystemAt = at + 4 + sizeof header;
  if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    subsystemAt += offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem);
  } else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    subsystemAt += offsetof(IMAGE_OPTIONAL_HEADER32, Subsystem);
  } else {
    return false;
  }
  if (header.SizeOfOptionalHeader < subsystemAt - (at + 4 + sizeof header) + sizeof subsystem ||
      !readAt(handle, subsystemAt, &subsystem, sizeof subsystem)) {
    return false;
  }
  return subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI || subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

}  // namespace

// The file CreateProcessW would start, as it would reach it.
bool hostRunnableFile(const std::string& path) {
  const HANDLE handle = ::CreateFileW(wideFrom(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool file = ::GetFileInformationByHandle(handle, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                    ::GetFileType(handle) == FILE_TYPE_DISK;
  const bool image = file && executableImage(handle);
  ::CloseHandle(handle);
  return image;
}

}  // namespace linemend
