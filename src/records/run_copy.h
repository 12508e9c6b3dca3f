// Copies of a run of bytes 16 at a time, which beat a copy of the exact
// count for the short runs text is made of, and may read and write up to 15
// bytes past the run's end. A buffer that takes part in such a copy, on
// either side, gives that much room after what it holds: RoomyBytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace linemend {

inline constexpr std::size_t kRunCopyRoom = 16;

template <std::size_t Size>
using RoomyBytes = std::array<std::uint8_t, Size + kRunCopyRoom>;

inline void copyRun(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  for (std::size_t at = 0; at < count; at += 16) std::memcpy(to + at, from + at, 16);
}

}  // namespace linemend
