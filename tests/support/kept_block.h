// The filter and its echo over one piece of input as the pass takes them:
// the kept bytes collected whole, then echoed less their line feeds. For the
// benchmarks and fuzz targets, which run the pass's loop without its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cleanup/character_filter.h"
#include "console/console.h"
#include "console/screen_output.h"
#include "records/run_copy.h"

namespace linemend::testing {

// At most two kept bytes for each byte of a piece of up to 512, with the
// room the echo's run copies need.
struct KeptBlock {
  RoomyBytes<2 * 512> bytes{};
  std::size_t filled = 0;
  void writeByte(std::uint8_t byte) { bytes[filled++] = byte; }
  void writeBytes(const std::uint8_t* from, std::size_t count) {
    std::memcpy(&bytes[filled], from, count);
    filled += count;
  }
};

// Filters count (at most 512) bytes into kept, afresh, and echoes them.
inline void filterAndEcho(FilterState& state, Console& console, const std::uint8_t* bytes,
                          std::size_t count, KeptBlock& kept) {
  kept.filled = 0;
  filterBytes(state, bytes, count, kept);
  echoKeptText(console, kept.bytes.data(), kept.filled);
}

}  // namespace linemend::testing
