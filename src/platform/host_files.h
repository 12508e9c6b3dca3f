// The host's file calls that the channels, the pass and the rename rest on.
// Each gives back the host's errno (0 for success) and never raises a fault:
// which refusal means which error number is the caller's decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace linemend {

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
  bool regular = false;
  bool folder = false;
};

bool sameEntry(const HostIdentity& a, const HostIdentity& b);      // device and inode
bool sameUnchanged(const HostIdentity& a, const HostIdentity& b);  // and size and time

// A descriptor, or -1 with the host's errno.
struct HostHandle {
  int fd = -1;
  int hostErrno = 0;
};

// For reading only, never through a link, without blocking on a FIFO; a
// regular file goes back to blocking reads.
HostHandle hostOpenForReading(const std::string& path);
// An existing file for writing, never through a link.
HostHandle hostOpenForWriting(const std::string& path);
// A new file, 0600, only when the name is free, never through a link.
HostHandle hostCreateExclusive(const std::string& path);
// A folder, to look names up in and to sync.
HostHandle hostOpenFolder(const std::string& path);
// A name inside an open folder, for reading only, never through a link.
HostHandle hostOpenIn(int folderFd, const std::string& name);

int hostClose(int fd);

// Bytes read (0 at the end), or -1 with errno in hostErrno. EINTR retried.
long hostReadBlock(int fd, unsigned char* data, std::size_t size, int& hostErrno);
// Bytes written: all of them, or fewer when the host stopped (hostErrno 0
// when it wrote nothing more without a refusal).
std::size_t hostWriteBlock(int fd, const unsigned char* data, std::size_t size, int& hostErrno);

// A file system that cannot sync is no refusal.
int hostSync(int fd);
int hostSyncFolder(const std::string& path);
int hostCut(int fd);  // to length zero
int hostSetMode(int fd, unsigned permissionBits);
int hostSetOwner(int fd, unsigned owner, unsigned group);

int hostIdentityOf(int fd, HostIdentity& identity);
int hostIdentityAt(const std::string& path, HostIdentity& identity);  // links not followed
// A folder as a path reaches it: a link to a folder is a step a path may take.
int hostFolderIdentityAt(const std::string& path, HostIdentity& identity);
int hostIdentityIn(int folderFd, const std::string& name, HostIdentity& identity);

int hostUnlink(const std::string& path);
int hostUnlinkIn(int folderFd, const std::string& name);

// Renames within one folder and never replaces what is already there
// (EEXIST when the new name is taken).
int hostRenameNoReplace(int folderFd, const std::string& from, const std::string& to);

// COMSPEC's program: a regular file this user may run.
bool hostRunnableFile(const std::string& path);

}  // namespace linemend
