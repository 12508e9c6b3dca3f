#include "cleanup/file_channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "request/dos_pattern.h"

namespace linemend {

namespace {

FaultAddress at(std::uint16_t operation) {
  return FaultAddress{subsystem::cleanup, operation};
}

bool isDeviceFault(int error) {
  return error == error::deviceIo || error == error::permissionDenied ||
         error == error::diskNotReady || error == error::diskMediaError;
}

// An open that the host refused. What is not named keeps the step's own
// catch-all: 53 for input, 67 for output.
int openRefusal(int hostErrno, ChannelMode mode) {
  if (hostErrno == ELOOP) return error::fileNotFound;       // a link slipped in under the name
  if (hostErrno == EAGAIN) return error::permissionDenied;  // a lease or lock is held
  if (mode == ChannelMode::output && (hostErrno == ENOSPC || hostErrno == EDQUOT)) {
    return error::tooManyFiles;  // no room for a new entry
  }
  const int otherwise = mode == ChannelMode::input ? error::fileNotFound : error::tooManyFiles;
  const int mapped = dosErrorFromHost(hostErrno, otherwise);
  if (mapped == error::fileNotFound) {
    return mode == ChannelMode::input ? error::fileNotFound : error::pathNotFound;
  }
  if (mapped == error::pathNotFound || mapped == error::accessRefused ||
      mapped == error::tooManyFiles || mapped == error::badFileName || isDeviceFault(mapped)) {
    return mapped;
  }
  return otherwise;
}

int readRefusal(int hostErrno) {
  const int mapped = dosErrorFromHost(hostErrno, error::accessRefused);
  return isDeviceFault(mapped) ? mapped : error::accessRefused;
}

void freeChannel(FileChannel& channel) {
  if (channel.handle >= 0) ::close(channel.handle);
  channel = FileChannel{};
}

// A write that failed: the file is closed with what reached it, then the fault.
[[noreturn]] void abandonOutput(FileChannel& channel, int error, std::uint16_t operation) {
  freeChannel(channel);
  raiseFault(error, at(operation));
}

void writePending(FileChannel& channel) {
  if (channel.emptyBeforeWrite) {
    if (::ftruncate(channel.handle, 0) != 0) {
      abandonOutput(channel, writeRefusal(errno), cleanupStep::writeCut);
    }
    channel.emptyBeforeWrite = false;
  }
  std::size_t done = 0;
  while (done < channel.filled) {
    const ssize_t n = ::write(channel.handle, channel.buffer.data() + done, channel.filled - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      abandonOutput(channel, error::diskFull, cleanupStep::writeBlock);
    } else if (errno != EINTR) {
      abandonOutput(channel, writeRefusal(errno), cleanupStep::writeBlock);
    }
  }
  channel.filled = 0;
}

struct Target {
  PreparedPath prepared;
  std::string hostDirectory;
  const DirectoryEntry* entry = nullptr;  // nothing: no such DOS name there
};

Target locate(DosFileSystem& files, std::string_view path, std::uint16_t nameStep,
              std::uint16_t directoryStep) {
  Target target;
  target.prepared = preparePattern(files, path, PatternUse::file);
  if (target.prepared.lastComponent.empty()) raiseFault(error::badFileName, at(nameStep));
  const auto directory = hostDirectoryFor(files, target.prepared.drive, target.prepared.directory);
  if (!directory) raiseFault(error::pathNotFound, at(directoryStep));
  target.hostDirectory = *directory;
  target.entry =
      findDosName(nameTableOf(files, target.hostDirectory), target.prepared.lastComponent);
  return target;
}

FileChannel& freeSlot(ChannelTable& table, int number, std::uint16_t numberStep,
                      std::uint16_t busyStep) {
  if (number < 1 || number > kHighestChannel) raiseFault(error::badChannel, at(numberStep));
  FileChannel& channel = table.channels[static_cast<std::size_t>(number)];
  if (channel.handle >= 0) raiseFault(error::alreadyOpen, at(busyStep));
  return channel;
}

bool openElsewhere(const ChannelTable& table, const Text& preparedPath, bool outputOnly) {
  for (const FileChannel& channel : table.channels) {
    if (channel.handle < 0) continue;
    if (outputOnly && channel.mode != ChannelMode::output) continue;
    if (channel.preparedPath == preparedPath) return true;
  }
  return false;
}

// The same host file reached by another path (C: and Z: lead to one file).
bool identityOpenElsewhere(const ChannelTable& table, const struct stat& info, bool outputOnly) {
  for (const FileChannel& channel : table.channels) {
    if (channel.handle < 0) continue;
    if (outputOnly && channel.mode != ChannelMode::output) continue;
    if (channel.device == static_cast<std::uint64_t>(info.st_dev) &&
        channel.inode == static_cast<std::uint64_t>(info.st_ino)) {
      return true;
    }
  }
  return false;
}

// Opened without blocking so a FIFO that replaced the entry cannot hang the
// open; a regular file then goes back to ordinary blocking I/O.
void settle(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

void enter(FileChannel& channel, int number, ChannelMode mode, int fd, const Target& target,
           const std::string& hostName, const struct stat& info) {
  channel = FileChannel{};
  channel.number = number;
  channel.mode = mode;
  channel.handle = fd;
  channel.preparedPath = target.prepared.text;
  channel.hostDirectory = target.hostDirectory;
  channel.hostName = hostName;
  channel.hostPath = hostPathOf(target.hostDirectory, hostName);
  channel.device = static_cast<std::uint64_t>(info.st_dev);
  channel.inode = static_cast<std::uint64_t>(info.st_ino);
  channel.hostMode = static_cast<unsigned>(info.st_mode & 07777);
  channel.moreInput = mode == ChannelMode::input;
  channel.emptyBeforeWrite = mode == ChannelMode::output;
}

}  // namespace

int writeRefusal(int hostErrno) {
  if (hostErrno == ENOSPC || hostErrno == EDQUOT || hostErrno == EFBIG) return error::diskFull;
  const int mapped = dosErrorFromHost(hostErrno, error::accessRefused);
  return isDeviceFault(mapped) ? mapped : error::accessRefused;
}

void channelFault(int error, std::uint16_t operation) {
  raiseFault(error, at(operation));
}

bool refillInput(FileChannel& channel) {
  for (;;) {
    const ssize_t n = ::read(channel.handle, channel.buffer.data(), kChannelBlock);
    if (n > 0) {
      channel.filled = static_cast<std::size_t>(n);
      channel.next = 0;
      return true;
    }
    if (n == 0) {
      channel.filled = 0;
      channel.next = 0;
      channel.moreInput = false;
      return false;
    }
    if (errno != EINTR) raiseFault(readRefusal(errno), at(cleanupStep::readBlock));
  }
}

void writeOutBlock(FileChannel& channel) {
  writePending(channel);
}

void openInput(ChannelTable& table, DosFileSystem& files, std::string_view path, int number) {
  FileChannel& channel =
      freeSlot(table, number, cleanupStep::openInputNumber, cleanupStep::openInputBusy);
  const Target target =
      locate(files, path, cleanupStep::openInputEntry, cleanupStep::openInputDirectory);
  if (openElsewhere(table, target.prepared.text, true)) {
    raiseFault(error::alreadyOpen, at(cleanupStep::openInputSameFile));
  }
  if (!target.entry || target.entry->kind != EntryKind::plainFile) {
    raiseFault(error::fileNotFound, at(cleanupStep::openInputEntry));
  }
  const std::string hostName = target.entry->hostName;
  const int fd = ::open(hostPathOf(target.hostDirectory, hostName).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    raiseFault(openRefusal(errno, ChannelMode::input), at(cleanupStep::openInputHost));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    raiseFault(error::fileNotFound, at(cleanupStep::openInputKind));
  }
  if (identityOpenElsewhere(table, info, true)) {
    ::close(fd);
    raiseFault(error::alreadyOpen, at(cleanupStep::openInputSameFile));
  }
  settle(fd);
  enter(channel, number, ChannelMode::input, fd, target, hostName, info);
}

void openOutput(ChannelTable& table, DosFileSystem& files, std::string_view path, int number) {
  FileChannel& channel =
      freeSlot(table, number, cleanupStep::openOutputNumber, cleanupStep::openOutputBusy);
  const Target target =
      locate(files, path, cleanupStep::openOutputName, cleanupStep::openOutputDirectory);
  if (openElsewhere(table, target.prepared.text, false)) {
    raiseFault(error::alreadyOpen, at(cleanupStep::openOutputSameFile));
  }
  int fd = -1;
  std::string hostName;
  if (target.entry) {
    if (target.entry->kind != EntryKind::plainFile) {
      raiseFault(error::fileNotFound, at(cleanupStep::openOutputEntry));
    }
    hostName = target.entry->hostName;
    const std::string hostPath = hostPathOf(target.hostDirectory, hostName);
    if (hostFileReadOnly(hostPath)) {
      raiseFault(error::accessRefused, at(cleanupStep::openOutputReadOnly));
    }
    // Not cut here: the first block written, or the close, empties it.
    fd = ::open(hostPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno != ENOENT) {
      raiseFault(openRefusal(errno, ChannelMode::output), at(cleanupStep::openOutputHost));
    }
  }
  bool created = false;
  if (fd < 0) {
    // A new file bears its DOS name and is never made through a link.
    hostName = target.prepared.lastComponent;
    fd = ::open(hostPathOf(target.hostDirectory, hostName).c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      raiseFault(openRefusal(errno, ChannelMode::output), at(cleanupStep::openOutputCreate));
    }
    ::fchmod(fd, 0600);
    created = true;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    raiseFault(error::fileNotFound, at(cleanupStep::openOutputKind));
  }
  if (!created && identityOpenElsewhere(table, info, false)) {
    ::close(fd);
    raiseFault(error::alreadyOpen, at(cleanupStep::openOutputSameFile));
  }
  settle(fd);
  if (created) noteCreated(files, target.hostDirectory, hostName);
  enter(channel, number, ChannelMode::output, fd, target, hostName, info);
}

void closeAll(ChannelTable& table) {
  for (FileChannel& channel : table.channels) {
    if (channel.handle < 0) continue;
    if (channel.mode == ChannelMode::output) writePending(channel);
    const int fd = channel.handle;
    const ChannelMode mode = channel.mode;
    channel = FileChannel{};
    // Linux frees the descriptor even when close reports a fault; EINTR is
    // therefore no reason to call it again.
    if (::close(fd) != 0 && errno != EINTR && mode == ChannelMode::output) {
      raiseFault(writeRefusal(errno), at(cleanupStep::closeHandle));
    }
  }
}

void secureOutput(ChannelTable& table, int number, unsigned permissionBits) {
  FileChannel& channel = outputChannel(table, number);
  writePending(channel);
  if (::fchmod(channel.handle, static_cast<mode_t>(permissionBits & 0777)) != 0) {
    raiseFault(writeRefusal(errno), at(cleanupStep::keepPermissions));
  }
  // EINVAL: a file system that cannot sync; there is nothing more to do.
  if (::fsync(channel.handle) != 0 && errno != EINVAL) {
    raiseFault(writeRefusal(errno), at(cleanupStep::flushToDisk));
  }
}

}  // namespace linemend
