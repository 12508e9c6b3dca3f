// A running digest of the bytes a channel wrote, so that the work file can
// be read back before the original goes and anything another process
// appended, cut or rewrote in it is found, whatever its size now says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace linemend {

// Four polynomial lanes over 8-byte words: a change of any one word always
// changes the result (each lane's factor is odd), and the lanes keep the
// multiplies independent so that the digest costs little beside the write.
struct WrittenDigest {
  std::array<std::uint64_t, 4> lanes{1, 2, 3, 4};
  std::uint64_t count = 0;  // bytes taken in
  std::array<unsigned char, 32> pending{};
  std::size_t pendingCount = 0;
};

inline constexpr std::uint64_t kDigestFactor = 0x9E3779B97F4A7C15ull;

namespace digest_detail {

inline std::uint64_t word(const unsigned char* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline void stripes(WrittenDigest& digest, const unsigned char* bytes, std::size_t count) {
  std::uint64_t a = digest.lanes[0];
  std::uint64_t b = digest.lanes[1];
  std::uint64_t c = digest.lanes[2];
  std::uint64_t d = digest.lanes[3];
  for (std::size_t at = 0; at + 32 <= count; at += 32) {
    a = a * kDigestFactor + word(bytes + at);
    b = b * kDigestFactor + word(bytes + at + 8);
    c = c * kDigestFactor + word(bytes + at + 16);
    d = d * kDigestFactor + word(bytes + at + 24);
  }
  digest.lanes = {a, b, c, d};
}

}  // namespace digest_detail

inline void addToDigest(WrittenDigest& digest, const unsigned char* bytes, std::size_t count) {
  digest.count += count;
  if (digest.pendingCount > 0) {
    const std::size_t take = count < 32 - digest.pendingCount ? count : 32 - digest.pendingCount;
    std::memcpy(digest.pending.data() + digest.pendingCount, bytes, take);
    digest.pendingCount += take;
    bytes += take;
    count -= take;
    if (digest.pendingCount < 32) return;
    digest_detail::stripes(digest, digest.pending.data(), 32);
    digest.pendingCount = 0;
  }
  const std::size_t whole = count & ~std::size_t{31};
  digest_detail::stripes(digest, bytes, whole);
  std::memcpy(digest.pending.data(), bytes + whole, count - whole);
  digest.pendingCount = count - whole;
}

// The digest of everything taken in; the state itself is left as it is.
inline std::uint64_t digestValue(const WrittenDigest& digest) {
  std::uint64_t value = digest.count;
  for (const std::uint64_t lane : digest.lanes) value = (value ^ lane) * kDigestFactor;
  for (std::size_t at = 0; at < digest.pendingCount; ++at) {
    value = (value ^ digest.pending[at]) * kDigestFactor;
  }
  return value ^ (value >> 29);
}

inline bool sameDigest(const WrittenDigest& a, const WrittenDigest& b) {
  return a.count == b.count && digestValue(a) == digestValue(b);
}

}  // namespace linemend
