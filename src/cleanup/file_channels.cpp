#include "cleanup/file_channels.h"

#include <cerrno>
#include <string>

#include "platform/host_files.h"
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
  if (channel.handle >= 0) hostClose(channel.handle);
  channel = FileChannel{};
}

// A write that failed: the file is closed with what reached it, then the fault.
[[noreturn]] void abandonOutput(FileChannel& channel, int error, std::uint16_t operation) {
  freeChannel(channel);
  raiseFault(error, at(operation));
}

void writePending(FileChannel& channel) {
  if (channel.emptyBeforeWrite) {
    if (const int refused = hostCut(channel.handle); refused != 0) {
      abandonOutput(channel, writeRefusal(refused), cleanupStep::writeCut);
    }
    channel.emptyBeforeWrite = false;
  }
  int refused = 0;
  if (hostWriteBlock(channel.handle, channel.buffer.data(), channel.filled, refused) <
      channel.filled) {
    abandonOutput(channel, refused == 0 ? error::diskFull : writeRefusal(refused),
                  cleanupStep::writeBlock);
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
bool identityOpenElsewhere(const ChannelTable& table, const HostIdentity& info, bool outputOnly) {
  for (const FileChannel& channel : table.channels) {
    if (channel.handle < 0) continue;
    if (outputOnly && channel.mode != ChannelMode::output) continue;
    if (channel.device == info.device && channel.inode == info.inode) return true;
  }
  return false;
}

void enter(FileChannel& channel, int number, ChannelMode mode, int fd, const Target& target,
           const std::string& hostName, const HostIdentity& info) {
  channel = FileChannel{};
  channel.number = number;
  channel.mode = mode;
  channel.handle = fd;
  channel.preparedPath = target.prepared.text;
  channel.hostDirectory = target.hostDirectory;
  channel.hostName = hostName;
  channel.hostPath = hostPathOf(target.hostDirectory, hostName);
  channel.device = info.device;
  channel.inode = info.inode;
  channel.hostMode = info.mode;
  channel.moreInput = mode == ChannelMode::input;
  channel.emptyBeforeWrite = mode == ChannelMode::output;
}

// A file already under the output's name. It may hold the only copy of a
// text from a run that stopped after its deletion, or be a second name of
// another file: one that holds anything stays as it is and is refused; an
// empty one is removed so that a fresh file takes its place, under the same
// host spelling so that the DOS name keeps leading to it.
void clearLeftover(const ChannelTable& table, const Target& target) {
  if (target.entry->kind != EntryKind::plainFile) {
    raiseFault(error::fileNotFound, at(cleanupStep::openOutputEntry));
  }
  const std::string hostPath = hostPathOf(target.hostDirectory, target.entry->hostName);
  if (hostFileReadOnly(hostPath)) {
    raiseFault(error::accessRefused, at(cleanupStep::openOutputReadOnly));
  }
  HostIdentity info;
  if (const int refused = hostIdentityAt(hostPath, info); refused != 0) {
    if (refused == ENOENT) return;  // gone meanwhile: the name is free
    raiseFault(openRefusal(refused, ChannelMode::output), at(cleanupStep::openOutputHost));
  }
  if (!info.regular) raiseFault(error::fileNotFound, at(cleanupStep::openOutputEntry));
  if (identityOpenElsewhere(table, info, false)) {
    raiseFault(error::alreadyOpen, at(cleanupStep::openOutputSameFile));
  }
  if (info.size != 0) raiseFault(error::accessRefused, at(cleanupStep::openOutputLeftover));
  if (const int refused = hostUnlink(hostPath); refused != 0 && refused != ENOENT) {
    raiseFault(openRefusal(refused, ChannelMode::output), at(cleanupStep::openOutputHost));
  }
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
  int refused = 0;
  const long n = hostReadBlock(channel.handle, channel.buffer.data(), kChannelBlock, refused);
  if (n < 0) raiseFault(readRefusal(refused), at(cleanupStep::readBlock));
  channel.filled = static_cast<std::size_t>(n);
  channel.next = 0;
  if (n == 0) channel.moreInput = false;
  return n > 0;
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
  // Opened without blocking so a FIFO that replaced the entry cannot hang it.
  const HostHandle opened = hostOpenForReading(hostPathOf(target.hostDirectory, hostName));
  if (opened.fd < 0) {
    raiseFault(openRefusal(opened.hostErrno, ChannelMode::input), at(cleanupStep::openInputHost));
  }
  const int fd = opened.fd;
  HostIdentity info;
  if (hostIdentityOf(fd, info) != 0 || !info.regular) {
    hostClose(fd);
    raiseFault(error::fileNotFound, at(cleanupStep::openInputKind));
  }
  if (identityOpenElsewhere(table, info, true)) {
    hostClose(fd);
    raiseFault(error::alreadyOpen, at(cleanupStep::openInputSameFile));
  }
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
  if (target.entry) clearLeftover(table, target);
  // The work file is always new, and the program never writes through a
  // name it did not make.
  const std::string hostName =
      target.entry ? target.entry->hostName : target.prepared.lastComponent;
  const HostHandle created = hostCreateExclusive(hostPathOf(target.hostDirectory, hostName));
  if (created.fd < 0) {
    raiseFault(openRefusal(created.hostErrno, ChannelMode::output),
               at(cleanupStep::openOutputCreate));
  }
  HostIdentity info;
  if (hostIdentityOf(created.fd, info) != 0 || !info.regular) {
    hostClose(created.fd);
    raiseFault(error::fileNotFound, at(cleanupStep::openOutputKind));
  }
  noteCreated(files, target.hostDirectory, hostName);
  enter(channel, number, ChannelMode::output, created.fd, target, hostName, info);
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
    const int refused = hostClose(fd);
    if (refused != 0 && refused != EINTR && mode == ChannelMode::output) {
      raiseFault(writeRefusal(refused), at(cleanupStep::closeHandle));
    }
  }
}

void secureOutput(ChannelTable& table, int number) {
  FileChannel& channel = outputChannel(table, number);
  writePending(channel);
  if (const int refused = hostSync(channel.handle); refused != 0) {
    raiseFault(writeRefusal(refused), at(cleanupStep::flushToDisk));
  }
}

}  // namespace linemend
