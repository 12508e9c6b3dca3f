// Copies of a count known only at run time that is mostly a word or two: a
// library call for each would cost more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace linemend {

// Exactly count bytes; the two ranges must not overlap.
inline void copyShort(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  // Two fixed-size copies that meet or overlap in the middle cover every
  // count of their class without touching a byte outside it.
  if (count > 32) {
    std::memcpy(to, from, count);
  } else if (count >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + count - 16, from + count - 16, 16);
  } else if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

}  // namespace linemend
