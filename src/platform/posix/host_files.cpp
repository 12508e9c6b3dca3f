/*
 * Wraps the host's file calls so that callers get a HostFault or a handle instead of errno.
 * Descriptors opened here close on exec and belong to the caller, who ends them with hostClose.
 * Identities can be read from a descriptor or from a name, and comparing the two tells whether the
 * name still leads to the opened file. Calls that take a folder descriptor resolve names from that
 * folder, so they still work if the folder itself is renamed. The only state kept between calls is
 * in the descriptors and the file system.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace linemend {

namespace {

HostFault faultFrom(int cause) {
  return hostFaultFromErrno(cause);
}

// errno is read here, so nothing may run between the failing call and this one. It is ignored when
// fd is valid, as it may hold an older error.
HostHandle handleFrom(int fd) {
  return HostHandle{fd, fd < 0 ? faultFrom(errno) : HostFault::none};
}

HostFault outcome(int result) {
  return result == 0 ? HostFault::none : faultFrom(errno);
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
  // Keeps the permission, set-ID and sticky bits and drops the file type: 0100644 becomes 0644.
  // The type is kept in regular and folder instead.
  identity.mode = static_cast<unsigned>(info.st_mode & 07777);
  identity.owner = static_cast<unsigned>(info.st_uid);
  identity.group = static_cast<unsigned>(info.st_gid);
  identity.links = static_cast<std::uint64_t>(info.st_nlink);
  identity.regular = S_ISREG(info.st_mode);
  identity.folder = S_ISDIR(info.st_mode);
}

// These causes mean that a link cannot be made here although a plain rename still may work. EEXIST
// is not among them, so a taken target stays a refusal.
bool noHardLinksHere(int cause) {
  return cause == EPERM || cause == EXDEV || cause == ENOTSUP || cause == EOPNOTSUPP ||
         cause == EMLINK || cause == ENOSYS;
}

}  // namespace

std::optional<std::string> hostCurrentFolder() {
  // With a null buffer getcwd allocates one of the needed length, which must be freed once copied.
  char* folder = ::getcwd(nullptr, 0);
  if (folder == nullptr) return std::nullopt;
  std::string path(folder);
  std::free(folder);
  return path;
}

// An inode number is unique only within its device, so both must match.
bool sameEntry(const HostIdentity& a, const HostIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Mode, owner and link count are left out, so a chmod or an added hard link does not count as a
// change.
bool sameUnchanged(const HostIdentity& a, const HostIdentity& b) {
  return sameEntry(a, b) && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
         a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOFOLLOW refuses a
// symbolic link as the last part of the path. The flag is cleared afterwards so that reads wait as
// usual.
HostHandle hostOpenForReading(const std::string& path) {
  const HostHandle handle =
      handleFrom(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (handle.handle >= 0) {
    const int flags = ::fcntl(handle.handle, F_GETFL);
    if (flags >= 0) ::fcntl(handle.handle, F_SETFL, flags & ~O_NONBLOCK);
  }
  return handle;
}

// Fails if the name exists in any form, even as a dangling link. The new file is open to its owner
// alone until hostSetMode gives it other bits.
HostHandle hostCreateExclusive(const std::string& path) {
  const HostHandle handle =
      handleFrom(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // The umask may have taken bits away; owner read and write are needed.
  if (handle.handle >= 0) ::fchmod(handle.handle, 0600);
  return handle;
}

// Asks for an exclusive lock without waiting, so a file held elsewhere comes back at once as
// locked. The lock lasts until the descriptor and its duplicates are closed.
HostFault hostHold(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return HostFault::none;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return HostFault::locked;
    // A file system that keeps no locks cannot hold anything; that is no
    // refusal, as with a sync it cannot do.
    if (errno == ENOLCK || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) {
      return HostFault::none;
    }
    return faultFrom(errno);
  }
}

// The caller gets either an open descriptor that has passed hostHold or a fault with handle -1;
// the descriptor is closed here when the hold fails.
HostHandle hostOpenToRemove(const std::string& path) {
  const HostHandle opened =
      handleFrom(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (opened.handle < 0) return opened;
  if (const HostFault held = hostHold(opened.handle); held != HostFault::none) {
    ::close(opened.handle);
    return HostHandle{-1, held};
  }
  return opened;
}

// POSIX removes by name, so the path alone decides what goes. The data of an unlinked file stays
// readable through descriptors still open on it.
HostFault hostRemoveOpened(int, const std::string& path) {
  return outcome(::unlink(path.c_str()));
}

// The duplicate shares the file offset and the flock lock with fd, so closing one of them keeps
// the lock.
HostHandle hostDuplicate(int fd) {
  return handleFrom(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

// The lock is the open file's, whatever its name.
bool hostHoldAllowsRename() {
  return true;
}

// Links are followed here, as in hostFolderIdentityAt, so both describe the same folder.
HostHandle hostOpenFolder(const std::string& path) {
  return handleFrom(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

HostHandle hostOpenIn(int folder, const std::string& name) {
  return handleFrom(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

// A failed close is not repeated: on Linux the descriptor is released even after EINTR, and a
// second close could hit one just opened under that number.
HostFault hostClose(int fd) {
  return outcome(::close(fd));
}

// Returns 0 at the end of the file and -1 with a fault on failure. A result below size is no sign
// of the end, so callers must read on until 0.
long hostReadBlock(int fd, unsigned char* data, std::size_t size, HostFault& fault) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) {
      fault = HostFault::none;
      return static_cast<long>(n);
    }
    if (errno != EINTR) {
      fault = faultFrom(errno);
      return -1;
    }
  }
}

// Goes on after partial writes. If 1000 of 4096 bytes are written and the disk is then full, it
// returns 1000 with the fault set, so callers need to check both.
std::size_t hostWriteBlock(int fd, const unsigned char* data, std::size_t size, HostFault& fault) {
  std::size_t done = 0;
  fault = HostFault::none;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      fault = faultFrom(errno);
      break;
    }
  }
  return done;
}

// Only a hint: the portable build gives none.
void startWriteback([[maybe_unused]] int fd) {
#if defined(__linux__) && !defined(LINEMEND_PORTABLE_POSIX)
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

HostFault hostSync(int fd) {
  int result = 0;
  do {
    result = ::fsync(fd);
  } while (result < 0 && errno == EINTR);
  // EINVAL means that this kind of descriptor cannot be synced, which is not counted as a failure.
  if (result == 0 || errno == EINVAL) return HostFault::none;
  return faultFrom(errno);
}

// A folder this user may not open cannot be synced; that is no refusal.
HostFault hostSyncFolder(const std::string& path) {
  // Syncing a file does not make its directory entry durable; creations, renames and removals need
  // the folder synced as well.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return HostFault::none;
  const HostFault result = hostSync(fd);
  ::close(fd);
  return result;
}

HostFault hostCut(int fd) {
  int result = 0;
  do {
    // The file offset does not move. A descriptor that has already written 500 bytes would write
    // next at 500, leaving zeros before it.
    result = ::ftruncate(fd, 0);
  } while (result < 0 && errno == EINTR);
  return outcome(result);
}

HostFault hostSetMode(int fd, unsigned permissionBits) {
  return outcome(::fchmod(fd, static_cast<mode_t>(permissionBits & 07777)));
}

// A change of owner can clear the set-user-ID and set-group-ID bits, so hostSetMode has to come
// after this call if they are to stay.
HostFault hostSetOwner(int fd, unsigned owner, unsigned group) {
  return outcome(::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
}

HostFault hostIdentityOf(int fd, HostIdentity& identity) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return faultFrom(errno);
  fill(info, identity);
  return HostFault::none;
}

// lstat describes a link itself and not its target, which matches the opens that refuse links.
HostFault hostIdentityAt(const std::string& path, HostIdentity& identity) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return faultFrom(errno);
  fill(info, identity);
  return HostFault::none;
}

HostFault hostFolderIdentityAt(const std::string& path, HostIdentity& identity) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return faultFrom(errno);
  fill(info, identity);
  return HostFault::none;
}

HostFault hostIdentityIn(int folder, const std::string& name, HostIdentity& identity) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return faultFrom(errno);
  fill(info, identity);
  return HostFault::none;
}

HostFault hostUnlink(const std::string& path) {
  return outcome(::unlink(path.c_str()));
}

HostFault hostUnlinkIn(int folder, const std::string& name) {
  return outcome(::unlinkat(folder, name.c_str(), 0));
}

namespace {

// Returns 0 or an errno value, not -1. The ways are tried in order, and a later one runs only when
// the earlier one is not supported here.
int renameNoReplace(int folderFd, const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE) && !defined(LINEMEND_PORTABLE_POSIX)
  // The host's own call where it has one; the portable build takes the link
  // below alone.
  if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These codes say that the kernel or file system lacks the call or its flag. Any other, such as
  // EEXIST, is the final answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL) && !defined(LINEMEND_PORTABLE_POSIX)
  if (::renameatx_np(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_EXCL) == 0) return 0;
  if (errno != EINVAL && errno != ENOTSUP) return errno;
#endif
  // A new link fails when the target exists, so the check and the move are
  // one step.
  if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) == 0) {
    // Until this succeeds the file has both names. If the old one cannot be removed, the new one
    // is taken away again, and the cause is saved first because that second unlinkat may change
    // errno.
    if (::unlinkat(folderFd, from.c_str(), 0) == 0) return 0;
    const int cause = errno;
    ::unlinkat(folderFd, to.c_str(), 0);
    return cause;
  }
  if (!noHardLinksHere(errno)) return errno;
  // A file system without hard links: look first, then move.
  struct stat info {};
  // Only ENOENT lets the move go ahead; a target that cannot be examined is reported, not assumed
  // absent.
  if (::fstatat(folderFd, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

HostFault hostRenameNoReplace(int folder, const std::string& from, const std::string& to) {
  return faultFrom(renameNoReplace(folder, from, to));
}

namespace {

// The first bytes the host's loader starts: a script's "#!", or the header
// of the host's own program format.
bool startsLikeAProgram(const unsigned char* head, std::size_t length) {
  if (length >= 2 && head[0] == '#' && head[1] == '!') return true;
  // A two-byte "#!" is enough for a script, but the header comparison reads four bytes, so shorter
  // files stop here.
  if (length < 4) return false;
#if defined(__APPLE__)
  static constexpr unsigned char kMagics[][4] = {{0xfe, 0xed, 0xfa, 0xce},
                                                 {0xfe, 0xed, 0xfa, 0xcf},
                                                 {0xce, 0xfa, 0xed, 0xfe},
                                                 {0xcf, 0xfa, 0xed, 0xfe},
                                                 {0xca, 0xfe, 0xba, 0xbe}};
  for (const auto& magic : kMagics) {
    if (std::memcmp(head, magic, 4) == 0) return true;
  }
  return false;
#else
  return std::memcmp(head,
                     "\x7f"
                     "ELF",
                     4) == 0;
#endif
}

}  // namespace

bool hostRunnableFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Root passes an access test for any file with one execute bit; a file
  // with none cannot be run by anyone.
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  if (::access(path.c_str(), X_OK) != 0) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A program this user may run but not read is for the loader to judge.
  if (fd < 0) return errno == EACCES;
  unsigned char head[4] = {};
  std::size_t got = 0;
  // A read may give fewer bytes than asked, so this repeats until four are in or the file ends. An
  // empty file leaves got at 0 and is not runnable.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return startsLikeAProgram(head, got);
}

}  // namespace linemend
