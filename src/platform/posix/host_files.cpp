#include "platform/host_files_hooks.h"
#include "platform/posix/errno_faults.h"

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

HostHandle hostCreateExclusive(const std::string& path) {
  const HostHandle handle =
      handleFrom(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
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

long hostReadAt(int fd, std::uint64_t offset, unsigned char* data, std::size_t size,
                HostFault& fault) {
  for (;;) {
    const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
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

HostFault hostSyncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return faultFrom(errno);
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

// Only root may give a file away: anyone else keeps it as theirs, with the
// group where they belong to it. Root that cannot (a squashed or mapped
// root) is told, since the file would come back as another's.
HostFault hostGiveAttributes(int fd, const HostIdentity& chosen) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return faultFrom(errno);
  const auto owner = static_cast<uid_t>(chosen.owner);
  const auto group = static_cast<gid_t>(chosen.group);
  if (now.st_uid != owner || now.st_gid != group) {
    if (::fchown(fd, owner, group) != 0) {
      if (::geteuid() == 0) return faultFrom(errno);
      // The chosen group where this user belongs to it, else the user's own.
      [[maybe_unused]] const bool grouped =
          now.st_gid == group || ::fchown(fd, static_cast<uid_t>(-1), group) == 0;
    }
  }
  return outcome(::fchmod(fd, static_cast<mode_t>(chosen.mode & 0777)));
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

HostFault hostReplace(int folder, const std::string& from, const std::string& to) {
  return outcome(::renameat(folder, from.c_str(), folder, to.c_str()));
}

namespace {

// How deep one "#!" may lead to another before the host's loader gives up,
// and how much of a script's first line it reads.
constexpr int kDeepestScript = 4;
constexpr std::size_t kScriptHead = 256;

// The first bytes of a file this user may read, up to the size asked.
std::size_t readHead(int fd, unsigned char* head, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, head + got, size - got, static_cast<off_t>(offset + got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return got;
}

bool runnableAt(const std::string& path, int depth);

// "#!" and the interpreter's path, which must itself be a program the host
// starts.
bool scriptRunnable(const unsigned char* head, std::size_t length, int depth) {
  std::size_t at = 2;
  while (at < length && (head[at] == ' ' || head[at] == '\t')) ++at;
  const std::size_t from = at;
  while (at < length && head[at] != ' ' && head[at] != '\t' && head[at] != '\n' &&
         head[at] != '\0') {
    ++at;
  }
  // No interpreter, or a first line longer than the loader reads.
  if (at == from || at == kScriptHead) return false;
  return runnableAt(std::string(reinterpret_cast<const char*>(head) + from, at - from), depth + 1);
}

#if !defined(__APPLE__)

std::uint64_t field(const unsigned char* at, std::size_t size, bool littleEndian) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t byte = littleEndian ? size - 1 - i : i;
    value = (value << 8) | at[byte];
  }
  return value;
}

// The ELF machine of this very program, as the compiler built it; 0 where
// it is not known here, and then any machine is left to the loader.
constexpr unsigned ownMachine() {
#if defined(__x86_64__)
  return 62;
#elif defined(__aarch64__)
  return 183;
#elif defined(__i386__)
  return 3;
#elif defined(__arm__)
  return 40;
#elif defined(__riscv)
  return 243;
#elif defined(__powerpc64__)
  return 21;
#elif defined(__s390x__)
  return 22;
#else
  return 0;
#endif
}

// A whole ELF header for this machine's class, byte order and type, with its
// program headers inside the file and, when it names one, a loader there.
bool elfRunnable(int fd, const unsigned char* head, std::size_t length, std::uint64_t fileSize) {
  constexpr bool wide = sizeof(void*) == 8;
  const std::size_t headerSize = wide ? 64 : 52;
  if (length < headerSize) return false;
  if (head[4] != (wide ? 2 : 1)) return false;
  const std::uint16_t probe = 1;
  const bool littleEndian = *reinterpret_cast<const unsigned char*>(&probe) == 1;
  if (head[5] != (littleEndian ? 1 : 2) || head[6] != 1) return false;
  const std::uint64_t type = field(head + 16, 2, littleEndian);
  if (type != 2 && type != 3) return false;  // an executable or a position-independent one
  const std::uint64_t machine = field(head + 18, 2, littleEndian);
  if (ownMachine() != 0 && machine != ownMachine()) return false;
  const std::uint64_t tableAt = field(head + (wide ? 32 : 28), wide ? 8 : 4, littleEndian);
  const std::uint64_t entrySize = field(head + (wide ? 54 : 42), 2, littleEndian);
  const std::uint64_t entries = field(head + (wide ? 56 : 44), 2, littleEndian);
  if (entrySize < (wide ? 56u : 32u) || entries == 0 || entries > 4096 || tableAt > fileSize ||
      entries * entrySize > fileSize - tableAt) {
    return false;
  }
  for (std::uint64_t entry = 0; entry < entries; ++entry) {
    unsigned char header[64] = {};
    if (readHead(fd, header, static_cast<std::size_t>(entrySize < 64 ? entrySize : 64),
                 tableAt + entry * entrySize) < (wide ? 56u : 32u)) {
      return false;
    }
    if (field(header, 4, littleEndian) != 3) continue;  // not the loader's name
    const std::uint64_t nameAt = field(header + (wide ? 8 : 4), wide ? 8 : 4, littleEndian);
    const std::uint64_t nameSize = field(header + (wide ? 32 : 16), wide ? 8 : 4, littleEndian);
    if (nameSize < 2 || nameSize > 4096 || nameAt > fileSize || nameSize > fileSize - nameAt) {
      return false;
    }
    std::string loader(static_cast<std::size_t>(nameSize), '\0');
    if (readHead(fd, reinterpret_cast<unsigned char*>(loader.data()), loader.size(), nameAt) !=
        loader.size()) {
      return false;
    }
    loader.resize(std::strlen(loader.c_str()));
    struct stat info {};
    if (loader.empty() || ::stat(loader.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(loader.c_str(), X_OK) != 0) {
      return false;
    }
  }
  return true;
}

#endif

// The first bytes the host's loader starts: a script's "#!" whose
// interpreter the host starts, or the header of the host's own program
// format.
bool startsLikeAProgram(int fd, const unsigned char* head, std::size_t length,
                        [[maybe_unused]] std::uint64_t fileSize, int depth) {
  if (length >= 2 && head[0] == '#' && head[1] == '!') return scriptRunnable(head, length, depth);
  if (length < 4) return false;
#if defined(__APPLE__)
  (void)fd;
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
  if (std::memcmp(head,
                  "\x7f"
                  "ELF",
                  4) != 0) {
    return false;
  }
  return elfRunnable(fd, head, length, fileSize);
#endif
}

bool runnableAt(const std::string& path, int depth) {
  if (depth > kDeepestScript) return false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Root passes an access test for any file with one execute bit; a file
  // with none cannot be run by anyone.
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  if (::access(path.c_str(), X_OK) != 0) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A program this user may run but not read is for the loader to judge.
  if (fd < 0) return errno == EACCES;
  unsigned char head[kScriptHead] = {};
  const std::size_t got = readHead(fd, head, sizeof head, 0);
  const bool runnable =
      startsLikeAProgram(fd, head, got, static_cast<std::uint64_t>(info.st_size), depth);
  ::close(fd);
  return runnable;
}

}  // namespace

bool hostRunnableFile(const std::string& path) {
  return runnableAt(path, 0);
}

}  // namespace linemend
