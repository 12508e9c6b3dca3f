// What each host writes for its files (posix/host_files.cpp,
// windows/host_files_windows.cpp): the calls that the channels, the pass and
// the rename rest on.
// None raises a fault: each says what went wrong in the host-neutral words
// below, and which refusal means which error number is the caller's choice
// (errorForHostFault gives the usual one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace linemend {

enum class HostFault : std::uint8_t {
  none,
  missing,      // no such entry
  notAFolder,   // a step of the path is no folder
  refused,      // this user may not
  readOnly,     // the disk is mounted read-only
  locked,       // busy, leased or locked by someone else
  full,         // no room left, or over a quota or size limit
  noHandles,    // no handle left for this process or the system
  device,       // the medium failed
  notReady,     // no medium in the drive (an empty card reader)
  unreadable,   // the medium cannot be read (CRC, sector not found)
  noDrive,      // the path names a drive the host does not have
  nameTooLong,  //
  link,         // a symbolic link where none is followed
  taken,        // the new name is already there
  interrupted,  // a signal came; the step is over all the same
  other,
};

// What a file or folder is on the host; two readings that agree on device,
// inode, size and modification time are taken as the same unchanged file.
struct HostIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  unsigned mode = 0;  // permission bits
  unsigned owner = 0;
  unsigned group = 0;
  std::uint64_t links = 0;  // names the file has
  bool regular = false;
  bool folder = false;
};

bool sameEntry(const HostIdentity& a, const HostIdentity& b);      // device and inode
bool sameUnchanged(const HostIdentity& a, const HostIdentity& b);  // and size and time

// An open file or folder: a small number of the host layer's, -1 for none.
struct HostHandle {
  int handle = -1;
  HostFault fault = HostFault::none;
};

// The folder the program was started in, or nothing when it cannot be read.
std::optional<std::string> hostCurrentFolder();

// For reading only, never through a link, without blocking on a FIFO; a
// regular file goes back to blocking reads.
HostHandle hostOpenForReading(const std::string& path);
// A new file, 0600, only when the name is free, never through a link; open
// for reading too, so that what was written can be read back.
HostHandle hostCreateExclusive(const std::string& path);
// The hold a run keeps on its work file for its whole life, so that no
// other run takes it for a left-over: an advisory lock on the open file
// (POSIX), the creation's own share mode, no write sharing and delete
// sharing so that a rename happens under it (Windows). locked: another run
// holds it.
HostFault hostHold(int handle);
// An existing file, never through a link, opened to be removed, with the
// same hold taken: locked when another run holds it.
HostHandle hostOpenToRemove(const std::string& path);
// Takes away the name of a file opened by hostOpenToRemove; the handle
// stays open, to be closed.
HostFault hostRemoveOpened(int handle, const std::string& path);
// Whether the hold may stay while the work file is renamed; where it would
// keep the rename from happening it ends just before.
bool hostHoldAllowsRename();
// A folder, to look names up in and to sync.
HostHandle hostOpenFolder(const std::string& path);
// A name inside an open folder, for reading only, never through a link.
HostHandle hostOpenIn(int folder, const std::string& name);

HostFault hostClose(int handle);

// Bytes read (0 at the end), or -1 with the fault. Interruptions retried.
long hostReadBlock(int handle, unsigned char* data, std::size_t size, HostFault& fault);
// Reads at an offset without moving the handle's position: 0 at the end, -1
// with the fault.
long hostReadAt(int handle, std::uint64_t offset, unsigned char* data, std::size_t size,
                HostFault& fault);
// Bytes written: all of them, or fewer when the host stopped (fault none
// when it wrote nothing more without a refusal).
std::size_t hostWriteBlock(int handle, const unsigned char* data, std::size_t size,
                           HostFault& fault);

// Asks the host to start writing what the handle holds back to the disk,
// without waiting, so the final sync has little left to wait for; only
// where the host has a call for it. Errors are left to that sync.
void startWriteback(int handle);

// A file system that cannot sync is no refusal; a folder that cannot be
// opened to be synced is.
HostFault hostSync(int handle);
HostFault hostSyncFolder(const std::string& path);
HostFault hostCut(int handle);  // to length zero
// The chosen file's attributes given to the work file: its permission bits
// (Windows: its attributes) and, where the host allows, its owner and group.
// A refused owner is a fault only where the host could have given it (root).
HostFault hostGiveAttributes(int handle, const HostIdentity& chosen);

HostFault hostIdentityOf(int handle, HostIdentity& identity);
HostFault hostIdentityAt(const std::string& path, HostIdentity& identity);  // links not followed
// A folder as a path reaches it: a link to a folder is a step a path may take.
HostFault hostFolderIdentityAt(const std::string& path, HostIdentity& identity);
HostFault hostIdentityIn(int folder, const std::string& name, HostIdentity& identity);

HostFault hostUnlink(const std::string& path);
HostFault hostUnlinkIn(int folder, const std::string& name);

// Renames within one folder and never replaces what is already there
// (taken when the new name is).
HostFault hostRenameNoReplace(int folder, const std::string& from, const std::string& to);
// Renames `from` over `to` inside the open folder in one step that cannot be
// half done: `to`, when there, is replaced; on the disk when it returns where
// the host can say so.
HostFault hostReplace(int folder, const std::string& from, const std::string& to);

// COMSPEC's program: a file the host can start, as the host would ask (a
// regular file this user may execute that begins with "#!" or the header of
// the host's program format; on Windows an executable image).
bool hostRunnableFile(const std::string& path);

}  // namespace linemend
