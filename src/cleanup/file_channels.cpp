#include "cleanup/file_channels.h"

#include <string>

#include "platform/dos_paths.h"

namespace linemend {

namespace {

// An open that the host refused. What is not named keeps the step's own
// catch-all: 53 for input, 67 for output.
int openRefusal(HostFault fault, ChannelMode mode) {
  if (fault == HostFault::link) return error::fileNotFound;  // a link slipped in under the name
  if (mode == ChannelMode::output && fault == HostFault::full) {
    return error::noHandleOrFolderFull;  // no room for a new entry
  }
  const int otherwise =
      mode == ChannelMode::input ? error::fileNotFound : error::noHandleOrFolderFull;
  const int mapped = errorForHostFault(fault, otherwise);
  if (mapped == error::fileNotFound) {
    return mode == ChannelMode::input ? error::fileNotFound : error::pathNotFound;
  }
  if (mapped == error::pathNotFound || mapped == error::accessRefused ||
      mapped == error::noHandleOrFolderFull || mapped == error::badFileName ||
      isDeviceFault(mapped)) {
    return mapped;
  }
  return otherwise;
}

int readRefusal(HostFault fault) {
  const int mapped = errorForHostFault(fault, error::accessRefused);
  return isDeviceFault(mapped) ? mapped : error::accessRefused;
}

void freeChannel(FileChannel& channel) {
  if (channel.handle >= 0) hostClose(channel.handle);
  channel = FileChannel{};
}

// A write that failed: the file is closed with what reached it, then the fault.
[[noreturn]] void abandonOutput(FileChannel& channel, int error, FaultAddress where) {
  freeChannel(channel);
  raiseFault(error, where);
}

// What the channel holds, or a whole block from elsewhere, to the file.
void writeOut(FileChannel& channel, const unsigned char* data, std::size_t size) {
  if (channel.emptyBeforeWrite) {
    if (const HostFault refused = hostCut(channel.handle); refused != HostFault::none) {
      abandonOutput(channel, writeRefusal(refused), faultAt::writeCut);
    }
    channel.emptyBeforeWrite = false;
  }
  HostFault refused = HostFault::none;
  if (hostWriteBlock(channel.handle, data, size, refused) < size) {
    abandonOutput(channel, refused == HostFault::none ? error::diskFull : writeRefusal(refused),
                  faultAt::writeBlock);
  }
  addToDigest(channel.written, data, size);
}

void writePending(FileChannel& channel) {
  writeOut(channel, channel.buffer.data(), channel.filled);
  channel.filled = 0;
}

// The DOS path of an open, with its last component required.
ResolvedPath locate(DosFileSystem& files, std::string_view path, FaultAddress nameStep,
                    FaultAddress directoryStep) {
  ResolvedPath target = resolveDosPath(files, path);
  if (target.prepared.lastComponent.empty()) raiseFault(error::badFileName, nameStep);
  if (!target.folderFound) raiseFault(error::pathNotFound, directoryStep);
  return target;
}

FileChannel& freeSlot(ChannelTable& table, int number, FaultAddress numberStep,
                      FaultAddress busyStep) {
  if (number < 1 || number > kHighestChannel) raiseFault(error::badChannel, numberStep);
  FileChannel& channel = table.channels[static_cast<std::size_t>(number)];
  if (channel.handle >= 0) raiseFault(error::alreadyOpen, busyStep);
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

void enter(FileChannel& channel, ChannelMode mode, int fd, const ResolvedPath& target,
           const std::string& hostName, const HostIdentity& info) {
  channel = FileChannel{};
  channel.mode = mode;
  channel.handle = fd;
  channel.preparedPath = target.prepared.text;
  channel.hostDirectory = target.hostDirectory;
  channel.hostName = hostName;
  channel.device = info.device;
  channel.inode = info.inode;
  channel.moreInput = mode == ChannelMode::input;
  channel.emptyBeforeWrite = mode == ChannelMode::output;
}

// A file already under the output's name. It may be the work file of a
// run still at work here, hold the only copy of a text from a run that
// stopped after its deletion, or be a second name of another file: one that
// another run holds is left alone (70), one that holds anything stays as it
// is and is refused (75); an empty one that no run holds is removed, under
// that hold, so that a fresh file takes its place, under the same host
// spelling so that the DOS name keeps leading to it.
void clearLeftover(const ChannelTable& table, const ResolvedPath& target) {
  if (target.entry->kind != EntryKind::plainFile) {
    raiseFault(error::fileNotFound, faultAt::openOutputEntry);
  }
  const std::string hostPath = hostPathOf(target.hostDirectory, target.entry->hostName);
  if (hostFileReadOnly(hostPath)) {
    raiseFault(error::accessRefused, faultAt::openOutputReadOnly);
  }
  HostIdentity info;
  if (const HostFault refused = hostIdentityAt(hostPath, info); refused != HostFault::none) {
    if (refused == HostFault::missing) return;  // gone meanwhile: the name is free
    raiseFault(openRefusal(refused, ChannelMode::output), faultAt::openOutputHost);
  }
  if (!info.regular) raiseFault(error::fileNotFound, faultAt::openOutputEntry);
  if (identityOpenElsewhere(table, info, false)) {
    raiseFault(error::alreadyOpen, faultAt::openOutputSameFile);
  }
  const HostHandle leftover = hostOpenToRemove(hostPath);
  if (leftover.handle < 0) {
    if (leftover.fault == HostFault::missing) return;
    if (leftover.fault == HostFault::locked) {
      raiseFault(error::lockedOrWriteProtected, faultAt::openOutputHeld);
    }
    raiseFault(openRefusal(leftover.fault, ChannelMode::output), faultAt::openOutputHost);
  }
  // Held now: what the name leads to is looked at once more, as it may have
  // changed before the hold was taken.
  HostIdentity held;
  HostIdentity named;
  const bool same = hostIdentityOf(leftover.handle, held) == HostFault::none &&
                    hostIdentityAt(hostPath, named) == HostFault::none && sameEntry(held, named);
  if (!same || held.size != 0) {
    hostClose(leftover.handle);
    if (!same) raiseFault(error::lockedOrWriteProtected, faultAt::openOutputRaced);
    raiseFault(error::accessRefused, faultAt::openOutputLeftover);
  }
  const HostFault refused = hostRemoveOpened(leftover.handle, hostPath);
  hostClose(leftover.handle);
  if (refused != HostFault::none && refused != HostFault::missing) {
    raiseFault(openRefusal(refused, ChannelMode::output), faultAt::openOutputHost);
  }
}

}  // namespace

int writeRefusal(HostFault fault) {
  if (fault == HostFault::full) return error::diskFull;
  const int mapped = errorForHostFault(fault, error::accessRefused);
  return isDeviceFault(mapped) ? mapped : error::accessRefused;
}

void channelFault(int error, FaultAddress where) {
  raiseFault(error, where);
}

bool refillInput(FileChannel& channel) {
  HostFault refused = HostFault::none;
  const long n = hostReadBlock(channel.handle, channel.buffer.data(), kChannelBlock, refused);
  if (n < 0) raiseFault(readRefusal(refused), faultAt::readBlock);
  channel.filled = static_cast<std::size_t>(n);
  channel.next = 0;
  if (n == 0) channel.moreInput = false;
  return n > 0;
}

void writeOutBlock(FileChannel& channel, const std::uint8_t* block) {
  writeOut(channel, block, kChannelBlock);
}

void openInput(ChannelTable& table, DosFileSystem& files, std::string_view path, int number) {
  FileChannel& channel = freeSlot(table, number, faultAt::openInputNumber, faultAt::openInputBusy);
  const ResolvedPath target =
      locate(files, path, faultAt::openInputEntry, faultAt::openInputDirectory);
  if (openElsewhere(table, target.prepared.text, true)) {
    raiseFault(error::alreadyOpen, faultAt::openInputSameFile);
  }
  if (!target.entry || target.entry->kind != EntryKind::plainFile) {
    raiseFault(error::fileNotFound, faultAt::openInputEntry);
  }
  const std::string hostName = target.entry->hostName;
  // Opened without blocking so a FIFO that replaced the entry cannot hang it.
  const HostHandle opened = hostOpenForReading(hostPathOf(target.hostDirectory, hostName));
  if (opened.handle < 0) {
    raiseFault(openRefusal(opened.fault, ChannelMode::input), faultAt::openInputHost);
  }
  const int fd = opened.handle;
  HostIdentity info;
  if (hostIdentityOf(fd, info) != HostFault::none || !info.regular) {
    hostClose(fd);
    raiseFault(error::fileNotFound, faultAt::openInputKind);
  }
  if (identityOpenElsewhere(table, info, true)) {
    hostClose(fd);
    raiseFault(error::alreadyOpen, faultAt::openInputSameFile);
  }
  enter(channel, ChannelMode::input, fd, target, hostName, info);
}

void openOutput(ChannelTable& table, DosFileSystem& files, std::string_view path, int number) {
  FileChannel& channel =
      freeSlot(table, number, faultAt::openOutputNumber, faultAt::openOutputBusy);
  const ResolvedPath target =
      locate(files, path, faultAt::openOutputName, faultAt::openOutputDirectory);
  if (openElsewhere(table, target.prepared.text, false)) {
    raiseFault(error::alreadyOpen, faultAt::openOutputSameFile);
  }
  if (target.entry) clearLeftover(table, target);
  // The work file is always new, and the program never writes through a
  // name it did not make.
  const std::string hostName =
      target.entry ? target.entry->hostName : target.prepared.lastComponent;
  const HostHandle created = hostCreateExclusive(hostPathOf(target.hostDirectory, hostName));
  // Another run made it since the name was looked at.
  if (created.handle < 0 && created.fault == HostFault::taken) {
    raiseFault(error::lockedOrWriteProtected, faultAt::openOutputRaced);
  }
  if (created.handle < 0) {
    raiseFault(openRefusal(created.fault, ChannelMode::output), faultAt::openOutputCreate);
  }
  HostIdentity info;
  if (hostIdentityOf(created.handle, info) != HostFault::none || !info.regular) {
    hostClose(created.handle);
    raiseFault(error::fileNotFound, faultAt::openOutputKind);
  }
  noteCreated(files, target.hostDirectory, hostName);
  enter(channel, ChannelMode::output, created.handle, target, hostName, info);
}

void closeAll(ChannelTable& table) {
  for (FileChannel& channel : table.channels) {
    if (channel.handle < 0) continue;
    if (channel.mode == ChannelMode::output) writePending(channel);
    const int fd = channel.handle;
    const ChannelMode mode = channel.mode;
    channel = FileChannel{};
    // Linux frees the descriptor even when close reports a fault; an
    // interruption is therefore no reason to call it again.
    const HostFault refused = hostClose(fd);
    if (refused != HostFault::none && refused != HostFault::interrupted &&
        mode == ChannelMode::output) {
      raiseFault(writeRefusal(refused), faultAt::closeHandle);
    }
  }
}

void keepOutputAsHold(ChannelTable& table, int number) {
  FileChannel& channel = outputChannel(table, number);
  writePending(channel);
  WorkFileHold& hold = table.work;
  hold.handle = channel.handle;
  hold.hostDirectory = channel.hostDirectory;
  hold.hostName = channel.hostName;
  hold.device = channel.device;
  hold.inode = channel.inode;
  hold.written = channel.written;
  channel = FileChannel{};
}

void dropUnfinishedWorkFile(ChannelTable& table) {
  WorkFileHold& hold = table.work;
  if (hold.removeOnFailure && !hold.hostName.empty()) {
    const std::string path = hostPathOf(hold.hostDirectory, hold.hostName);
    HostIdentity named;
    if (hostIdentityAt(path, named) == HostFault::none && named.regular &&
        named.device == hold.device && named.inode == hold.inode &&
        hostUnlink(path) == HostFault::locked && hold.handle >= 0) {
      // A host that will not remove a file its own hold keeps open.
      hostClose(hold.handle);
      hold.handle = -1;
      (void)hostUnlink(path);
    }
  }
  if (hold.handle >= 0) hostClose(hold.handle);
  hold = WorkFileHold{};
}

}  // namespace linemend
