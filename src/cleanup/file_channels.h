// Numbered file channels: sequential input and output through one 512-byte
// buffer each. The per-byte operations are inline so the cleaning loop costs
// a few compares per byte; everything that touches the host is out of line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "cleanup/written_digest.h"
#include "platform/dos_file_system.h"
#include "platform/host_files.h"
#include "records/fault.h"
#include "records/records.h"

namespace linemend {

inline constexpr int kHighestChannel = 255;
inline constexpr std::size_t kChannelBlock = 512;

enum class ChannelMode { input, output };

struct FileChannel {
  ChannelMode mode = ChannelMode::input;
  int handle = -1;    // the host layer's handle; -1: the channel is free
  Text preparedPath;  // "C:\DIR\NAME.EXT", to refuse a second channel on one file
  std::string hostDirectory;
  std::string hostName;      // exact host spelling of the entry
  std::uint64_t device = 0;  // identity of the open file, so one file reached by
  std::uint64_t inode = 0;   // two paths (C: and Z:) is still one file
  std::array<unsigned char, kChannelBlock> buffer{};
  std::size_t filled = 0;  // input: bytes the last block put in; output: bytes waiting
  std::size_t next = 0;    // input: place of the next byte to deliver
  bool moreInput = false;
  bool emptyBeforeWrite = false;
  WrittenDigest written{};  // output: every byte that reached the file
};

// The work file as the run holds it for its whole life: first on its
// channel, then, once the channel is closed, on the channel's own handle
// (no second one is taken). Until the chosen file may go, a run that fails
// removes it again, so the folder is as it was.
struct WorkFileHold {
  int handle = -1;  // set once the channel has handed it over
  std::string hostDirectory;
  std::string hostName;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  WrittenDigest written{};
  bool removeOnFailure = false;
};

// Channel numbers 1..255 index the table directly; slot 0 is never used.
struct ChannelTable {
  std::array<FileChannel, kHighestChannel + 1> channels;
  WorkFileHold work;
};

inline constexpr std::uint8_t kEndOfText = 26;  // Ctrl-Z ends the input

void openInput(ChannelTable& table, DosFileSystem& files, std::string_view path, int number);
// Always a new file. An empty plain file left under the name is removed
// first; one that holds any byte is refused (75) and stays as it is.
void openOutput(ChannelTable& table, DosFileSystem& files, std::string_view path, int number);

// Every open channel in number order; output written first. A channel whose
// write or close fails is freed before the fault is raised, so calling again
// closes the rest.
void closeAll(ChannelTable& table);

// The work file's channel closed without closing the file: pending output
// written, the channel freed and its handle kept in the table's hold, with
// what was written.
void keepOutputAsHold(ChannelTable& table, int number);

// The hold's file removed when a failure ends the run before the chosen file
// went, only while its name still leads to it; then the hold is let go.
void dropUnfinishedWorkFile(ChannelTable& table);

// A host refusal of a write, a close or a sync: 61 for a full disk, the
// device faults as they are, 75 otherwise.
int writeRefusal(HostFault fault);

// The out-of-line halves of the byte operations.
[[noreturn]] void channelFault(int error, FaultAddress where);
bool refillInput(FileChannel& channel);  // false at the physical end
// A whole block: the channel's full buffer, or one of the caller's when
// nothing waits in it.
void writeOutBlock(FileChannel& channel, const std::uint8_t* block);

inline FileChannel& channelFor(ChannelTable& table, int number, FaultAddress operation) {
  if (number < 1 || number > kHighestChannel) channelFault(error::badChannel, operation);
  FileChannel& channel = table.channels[static_cast<std::size_t>(number)];
  if (channel.handle < 0) channelFault(error::badChannel, operation);
  return channel;
}

inline FileChannel& inputChannel(ChannelTable& table, int number, FaultAddress operation) {
  FileChannel& channel = channelFor(table, number, operation);
  if (channel.mode != ChannelMode::input) channelFault(error::badChannelMode, operation);
  return channel;
}

// Looks at the next byte without taking it; a Ctrl-Z there ends the input
// for good.
inline bool atEnd(FileChannel& channel) {
  if (!channel.moreInput) return true;
  if (channel.next == channel.filled && !refillInput(channel)) return true;
  if (channel.buffer[channel.next] == kEndOfText) {
    channel.moreInput = false;
    return true;
  }
  return false;
}

// The bytes of the input's block up to the next Ctrl-Z (or the block's end),
// taken as delivered: how the pass reads a block at a time. atEnd has said
// there is a byte to deliver.
inline std::span<const std::uint8_t> takeBytesBeforeEndOfText(FileChannel& input) {
  const std::uint8_t* first = input.buffer.data() + input.next;
  const std::size_t waiting = input.filled - input.next;
  const void* endOfText = std::memchr(first, kEndOfText, waiting);
  const std::size_t count =
      endOfText ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(endOfText) - first)
                : waiting;
  input.next += count;
  return {first, count};
}

// Appends the bytes to the output's buffer in order, writing it to the file
// whenever it is full: how the filter's text reaches the work file.
inline void writeBytes(FileChannel& output, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    // A whole block with nothing before it goes out from where it is.
    if (output.filled == 0 && count >= kChannelBlock) {
      writeOutBlock(output, bytes);
      bytes += kChannelBlock;
      count -= kChannelBlock;
      continue;
    }
    const std::size_t room = kChannelBlock - output.filled;
    const std::size_t take = count < room ? count : room;
    std::memcpy(output.buffer.data() + output.filled, bytes, take);
    output.filled += take;
    bytes += take;
    count -= take;
    if (output.filled == kChannelBlock) {
      writeOutBlock(output, output.buffer.data());
      output.filled = 0;
    }
  }
}

inline FileChannel& outputChannel(ChannelTable& table, int number) {
  FileChannel& channel = channelFor(table, number, faultAt::writeChannel);
  if (channel.mode != ChannelMode::output) {
    channelFault(error::badChannelMode, faultAt::writeMode);
  }
  return channel;
}

}  // namespace linemend
