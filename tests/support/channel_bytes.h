// Byte by byte through a numbered channel, as a caller that has not looked
// its channel up would go: the tests use it to reach the channels' rules
// one byte at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "cleanup/file_channels.h"

namespace linemend::testing {

inline bool atEnd(ChannelTable& table, int number) {
  return linemend::atEnd(inputChannel(table, number, faultAt::atEndChannel));
}

inline std::uint8_t readByte(ChannelTable& table, int number) {
  FileChannel& channel = inputChannel(table, number, faultAt::readByteChannel);
  if (linemend::atEnd(channel)) channelFault(error::inputPastEnd, faultAt::readByteEnd);
  return channel.buffer[channel.next++];
}

inline void writeBytes(ChannelTable& table, int number, std::string_view bytes) {
  linemend::writeBytes(outputChannel(table, number),
                       reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace linemend::testing
