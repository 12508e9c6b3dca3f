// Numbered file channels: sequential input and output through one 512-byte
// buffer each. The per-byte operations are inline so the cleaning loop costs
// a few compares per byte; everything that touches the host is out of line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_file_system.h"
#include "records/fault.h"
#include "records/records.h"

namespace linemend {

// The operation half of the fault addresses of the channels, the pass, the
// deletion, the command and the ends. Stable: the failure report prints them.
namespace cleanupStep {
inline constexpr std::uint16_t openInputNumber = 0x0101;
inline constexpr std::uint16_t openInputBusy = 0x0102;
inline constexpr std::uint16_t openInputDirectory = 0x0103;
inline constexpr std::uint16_t openInputEntry = 0x0104;
inline constexpr std::uint16_t openInputSameFile = 0x0105;
inline constexpr std::uint16_t openInputHost = 0x0106;
inline constexpr std::uint16_t openInputKind = 0x0107;
inline constexpr std::uint16_t openOutputNumber = 0x0111;
inline constexpr std::uint16_t openOutputBusy = 0x0112;
inline constexpr std::uint16_t openOutputDirectory = 0x0113;
inline constexpr std::uint16_t openOutputEntry = 0x0114;
inline constexpr std::uint16_t openOutputSameFile = 0x0115;
inline constexpr std::uint16_t openOutputReadOnly = 0x0116;
inline constexpr std::uint16_t openOutputHost = 0x0117;
inline constexpr std::uint16_t openOutputCreate = 0x0118;
inline constexpr std::uint16_t openOutputKind = 0x0119;
inline constexpr std::uint16_t openOutputName = 0x011A;
inline constexpr std::uint16_t openOutputLeftover = 0x011B;
inline constexpr std::uint16_t atEndChannel = 0x0121;
inline constexpr std::uint16_t readByteChannel = 0x0122;
inline constexpr std::uint16_t readByteEnd = 0x0123;
inline constexpr std::uint16_t readBlock = 0x0124;
inline constexpr std::uint16_t writeChannel = 0x0131;
inline constexpr std::uint16_t writeMode = 0x0132;
inline constexpr std::uint16_t writeCut = 0x0133;
inline constexpr std::uint16_t writeBlock = 0x0134;
inline constexpr std::uint16_t closeHandle = 0x0141;
inline constexpr std::uint16_t keepPermissions = 0x0151;
inline constexpr std::uint16_t flushToDisk = 0x0152;
inline constexpr std::uint16_t flushDirectory = 0x0153;
inline constexpr std::uint16_t deleteDirectory = 0x0161;
inline constexpr std::uint16_t deleteEntry = 0x0162;
inline constexpr std::uint16_t deleteOpen = 0x0163;
inline constexpr std::uint16_t deleteReadOnly = 0x0164;
inline constexpr std::uint16_t deleteHost = 0x0165;
inline constexpr std::uint16_t deleteChanged = 0x0166;
inline constexpr std::uint16_t deleteFolderChanged = 0x0167;
inline constexpr std::uint16_t workFileLost = 0x0154;
inline constexpr std::uint16_t interpreterMissing = 0x0174;
inline constexpr std::uint16_t commandLength = 0x0171;
inline constexpr std::uint16_t renameCommandLength = 0x0172;
inline constexpr std::uint16_t renameNotDone = 0x0173;
}  // namespace cleanupStep

inline constexpr std::size_t kLongestCommand = 124;
inline constexpr std::uint8_t kEndOfText = 26;  // Ctrl-Z ends the input

void openInput(ChannelTable& table, DosFileSystem& files, std::string_view path, int number);
// Always a new file. An empty plain file left under the name is removed
// first; one that holds any byte is refused (75) and stays as it is.
void openOutput(ChannelTable& table, DosFileSystem& files, std::string_view path, int number);

// Every open channel in number order; output written first. A channel whose
// write or close fails is freed before the fault is raised, so calling again
// closes the rest.
void closeAll(ChannelTable& table);

// The work file's own last step before the original may go: pending output
// written and on the disk.
void secureOutput(ChannelTable& table, int number);

// A host refusal of a write, a close or a sync: 61 for a full disk, the
// device faults as they are, 75 otherwise.
int writeRefusal(int hostErrno);

// The out-of-line halves of the byte operations.
[[noreturn]] void channelFault(int error, std::uint16_t operation);
bool refillInput(FileChannel& channel);  // false at the physical end
void writeOutBlock(FileChannel& channel);

inline FileChannel& channelFor(ChannelTable& table, int number, std::uint16_t operation) {
  if (number < 1 || number > kHighestChannel) channelFault(error::badChannel, operation);
  FileChannel& channel = table.channels[static_cast<std::size_t>(number)];
  if (channel.handle < 0) channelFault(error::badChannel, operation);
  return channel;
}

inline FileChannel& inputChannel(ChannelTable& table, int number, std::uint16_t operation) {
  FileChannel& channel = channelFor(table, number, operation);
  if (channel.mode != ChannelMode::input) channelFault(error::badChannelMode, operation);
  return channel;
}

// Looks at the next byte without taking it; a Ctrl-Z there ends the input
// for good. The channel overloads serve a loop that has looked its channels
// up once.
inline bool atEnd(FileChannel& channel) {
  if (!channel.moreInput) return true;
  if (channel.next == channel.filled && !refillInput(channel)) return true;
  if (channel.buffer[channel.next] == kEndOfText) {
    channel.moreInput = false;
    return true;
  }
  return false;
}

inline std::uint8_t readByte(FileChannel& channel) {
  if (atEnd(channel)) channelFault(error::inputPastEnd, cleanupStep::readByteEnd);
  return channel.buffer[channel.next++];
}

inline bool atEnd(ChannelTable& table, int number) {
  return atEnd(inputChannel(table, number, cleanupStep::atEndChannel));
}

inline std::uint8_t readByte(ChannelTable& table, int number) {
  return readByte(inputChannel(table, number, cleanupStep::readByteChannel));
}

inline FileChannel& outputChannel(ChannelTable& table, int number) {
  FileChannel& channel = channelFor(table, number, cleanupStep::writeChannel);
  if (channel.mode != ChannelMode::output) {
    channelFault(error::badChannelMode, cleanupStep::writeMode);
  }
  return channel;
}

inline void appendByte(FileChannel& channel, std::uint8_t byte) {
  channel.buffer[channel.filled++] = byte;
  if (channel.filled == kChannelBlock) writeOutBlock(channel);
}

inline void writeBytes(ChannelTable& table, int number, std::string_view bytes) {
  FileChannel& channel = outputChannel(table, number);
  for (const char c : bytes) appendByte(channel, static_cast<std::uint8_t>(c));
}

}  // namespace linemend
