/*
 * Wraps the POSIX file calls so that failures come back as errno values instead of being raised.
 * Opens return a descriptor together with its errno, the block calls return a count and set the
 * errno through a reference, and most other calls return 0 or the errno. A descriptor handed out
 * stays open until the caller passes it to hostClose. Identities read through a descriptor, a path
 * or an open folder are filled in the same way, so they can be compared with one another.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace linemend {

namespace {

// Wrap the open call directly: another call in between could overwrite errno. After a success
// errno has no meaning, so 0 is stored instead.
HostHandle handleFrom(int fd) {
  return HostHandle{fd, fd < 0 ? errno : 0};
}

int outcome(int result) {
  return result == 0 ? 0 : errno;
}

void fill(const struct stat& info, HostIdentity& identity) {
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::int64_t>(info.st_size);
#if defined(__APPLE__)
  identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtimespec.tv_sec);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtimespec.tv_nsec);
#else
  identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
#endif
  // The mask keeps the permission, set-ID and sticky bits; the file type goes into the two flags
  // below.
  identity.mode = static_cast<unsigned>(info.st_mode & 07777);
  identity.owner = static_cast<unsigned>(info.st_uid);
  identity.group = static_cast<unsigned>(info.st_gid);
  identity.regular = S_ISREG(info.st_mode);
  identity.folder = S_ISDIR(info.st_mode);
}

// These causes say that a link cannot be made here, not that the new name is taken. EEXIST must
// stay out, or hostRenameNoReplace would go on after finding the target.
bool noHardLinksHere(int cause) {
  return cause == EPERM || cause == EXDEV || cause == ENOTSUP || cause == EOPNOTSUPP ||
         cause == EMLINK || cause == ENOSYS;
}

}  // namespace

// Inode numbers are unique only within one device, so both must agree.
bool sameEntry(const HostIdentity& a, const HostIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool sameUnchanged(const HostIdentity& a, const HostIdentity& b) {
  return sameEntry(a, b) && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
         a.modifiedNanoseconds == b.modifiedNanoseconds;
}

HostHandle hostOpenForReading(const std::string& path) {
  const HostHandle handle =
      handleFrom(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (handle.fd >= 0) {
    // The flags are read first so that clearing O_NONBLOCK leaves the others as they were. If
    // either step fails, the handle is still returned as opened.
    const int flags = ::fcntl(handle.fd, F_GETFL);
    if (flags >= 0) ::fcntl(handle.fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return handle;
}

// Without O_CREAT a missing file is an error, and without O_TRUNC the old contents stay until
// hostCut. O_NONBLOCK makes opening a FIFO that has no reader fail at once instead of waiting.
HostHandle hostOpenForWriting(const std::string& path) {
  return handleFrom(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

HostHandle hostCreateExclusive(const std::string& path) {
  const HostHandle handle =
      handleFrom(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // The umask may have taken bits away; owner read and write are needed.
  if (handle.fd >= 0) ::fchmod(handle.fd, 0600);
  return handle;
}

HostHandle hostOpenFolder(const std::string& path) {
  return handleFrom(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The name is looked up from the open folder, so the lookup stays in that folder even if its path
// is renamed meanwhile.
HostHandle hostOpenIn(int folderFd, const std::string& name) {
  return handleFrom(
      ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

int hostClose(int fd) {
  return outcome(::close(fd));
}

// A count below size is not the end of the file; only 0 is.
long hostReadBlock(int fd, unsigned char* data, std::size_t size, int& hostErrno) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) {
      hostErrno = 0;
      return static_cast<long>(n);
    }
    if (errno != EINTR) {
      hostErrno = errno;
      return -1;
    }
  }
}

// Carries on after short writes: if 1000 of 4096 bytes go out, the next call starts at byte 1000
// and asks for 3096. Compare the count with size, because a write that returns 0 stops the loop
// with hostErrno still 0.
std::size_t hostWriteBlock(int fd, const unsigned char* data, std::size_t size, int& hostErrno) {
  std::size_t done = 0;
  hostErrno = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      hostErrno = errno;
      break;
    }
  }
  return done;
}

int hostSync(int fd) {
  // fsync gives EINVAL for a descriptor that does not support syncing, which counts as success
  // here.
  if (::fsync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

// A folder this user may not open cannot be synced; that is no refusal.
int hostSyncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int result = hostSync(fd);
  ::close(fd);
  return result;
}

// The file offset does not move. After earlier reads or writes, the next write starts at the old
// offset and leaves a gap of zeros before it.
int hostCut(int fd) {
  return outcome(::ftruncate(fd, 0));
}

int hostSetMode(int fd, unsigned permissionBits) {
  return outcome(::fchmod(fd, static_cast<mode_t>(permissionBits & 07777)));
}

// Changing the owner can clear the set-user-ID and set-group-ID bits, so a mode that holds them
// has to be set afterwards.
int hostSetOwner(int fd, unsigned owner, unsigned group) {
  return outcome(::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
}

int hostIdentityOf(int fd, HostIdentity& identity) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  fill(info, identity);
  return 0;
}

int hostIdentityAt(const std::string& path, HostIdentity& identity) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno;
  fill(info, identity);
  return 0;
}

// stat follows links where hostIdentityAt uses lstat, so a link to a folder reports the folder
// here and the link itself there.
int hostFolderIdentityAt(const std::string& path, HostIdentity& identity) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  fill(info, identity);
  return 0;
}

int hostIdentityIn(int folderFd, const std::string& name, HostIdentity& identity) {
  struct stat info {};
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  fill(info, identity);
  return 0;
}

int hostUnlink(const std::string& path) {
  return outcome(::unlink(path.c_str()));
}

int hostUnlinkIn(int folderFd, const std::string& name) {
  return outcome(::unlinkat(folderFd, name.c_str(), 0));
}

// Tries up to three ways in turn: the system's own exclusive rename, a hard link followed by
// removing the old name, and last a look followed by a plain rename. It moves on only when the
// error says that a way is not supported; other errors, such as EEXIST, are returned at once.
int hostRenameNoReplace(int folderFd, const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  if (::renameatx_np(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_EXCL) == 0) return 0;
  if (errno != EINVAL && errno != ENOTSUP) return errno;
#endif
  // A new link fails when the target exists, so the check and the move are
  // one step.
  if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) == 0) {
    // Both names exist at this point. If the old one cannot be removed, the new one is taken away
    // again, and the cause is saved first because that call may change errno.
    if (::unlinkat(folderFd, from.c_str(), 0) == 0) return 0;
    const int cause = errno;
    ::unlinkat(folderFd, to.c_str(), 0);
    return cause;
  }
  if (!noHardLinksHere(errno)) return errno;
  // A file system without hard links: look first, then move.
  struct stat info {};
  if (::fstatat(folderFd, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  // Only ENOENT shows that the new name is free; after another error that is unknown, so nothing
  // is moved.
  if (errno != ENOENT) return errno;
  return outcome(::renameat(folderFd, from.c_str(), folderFd, to.c_str()));
}

bool hostRunnableFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Root passes an access test for any file with one execute bit; a file
  // with none cannot be run by anyone.
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace linemend
