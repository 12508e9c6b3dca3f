// A running digest of the bytes a channel wrote, so that the work file can
// be read back before the original goes and anything another process
// appended, cut or rewrote in it is found, whatever its size now says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace linemend {

// 64 polynomial lanes over 4-byte words, word i of each 256-byte stripe in
// lane i: a change of any one word always changes its lane (the factor is
// odd) and so the result, since the lanes are folded in by steps that each
// change with any one of them. So many lanes keep the multiplies
// independent, and eight of them fit one vector multiply, so the digest
// costs little beside the write and the read back.
inline constexpr std::size_t kDigestLanes = 64;
inline constexpr std::size_t kDigestStripe = 4 * kDigestLanes;

struct WrittenDigest {
  std::array<std::uint32_t, kDigestLanes> lanes = [] {
    std::array<std::uint32_t, kDigestLanes> start{};
    for (std::size_t lane = 0; lane < kDigestLanes; ++lane) {
      start[lane] = static_cast<std::uint32_t>(lane + 1);
    }
    return start;
  }();
  std::uint64_t count = 0;  // bytes taken in
  std::array<unsigned char, kDigestStripe> pending{};
  std::size_t pendingCount = 0;
};

inline constexpr std::uint64_t kDigestFactor = 0x9E3779B97F4A7C15ull;
inline constexpr std::uint32_t kLaneFactor = 0x9E3779B1u;

namespace digest_detail {

inline void stripesByWords(WrittenDigest& digest, const unsigned char* bytes, std::size_t count) {
  std::array<std::uint32_t, kDigestLanes> lanes = digest.lanes;
  for (std::size_t at = 0; at + kDigestStripe <= count; at += kDigestStripe) {
    for (std::size_t lane = 0; lane < kDigestLanes; ++lane) {
      std::uint32_t word;
      std::memcpy(&word, bytes + at + 4 * lane, sizeof word);
      lanes[lane] = lanes[lane] * kLaneFactor + word;
    }
  }
  digest.lanes = lanes;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same lanes eight at a time, each vector a variable of its own so
// that it stays in a register.
__attribute__((target("avx2"), always_inline)) inline __m256i laneVector(const std::uint32_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"), always_inline)) inline void storeLanes(std::uint32_t* at,
                                                                      __m256i lanes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), lanes);
}

__attribute__((target("avx2"), always_inline)) inline __m256i nextLanes(__m256i lanes,
                                                                        const unsigned char* at) {
  const __m256i factor = _mm256_set1_epi32(static_cast<int>(kLaneFactor));
  return _mm256_add_epi32(_mm256_mullo_epi32(lanes, factor),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
}

__attribute__((target("avx2"))) inline void stripesByVectors(WrittenDigest& digest,
                                                             const unsigned char* bytes,
                                                             std::size_t count) {
  static_assert(kDigestLanes == 64);
  std::uint32_t* const lanes = digest.lanes.data();
  __m256i a = laneVector(lanes);
  __m256i b = laneVector(lanes + 8);
  __m256i c = laneVector(lanes + 16);
  __m256i d = laneVector(lanes + 24);
  __m256i e = laneVector(lanes + 32);
  __m256i f = laneVector(lanes + 40);
  __m256i g = laneVector(lanes + 48);
  __m256i h = laneVector(lanes + 56);
  for (std::size_t at = 0; at + kDigestStripe <= count; at += kDigestStripe) {
    const unsigned char* stripe = bytes + at;
    a = nextLanes(a, stripe);
    b = nextLanes(b, stripe + 32);
    c = nextLanes(c, stripe + 64);
    d = nextLanes(d, stripe + 96);
    e = nextLanes(e, stripe + 128);
    f = nextLanes(f, stripe + 160);
    g = nextLanes(g, stripe + 192);
    h = nextLanes(h, stripe + 224);
  }
  storeLanes(lanes, a);
  storeLanes(lanes + 8, b);
  storeLanes(lanes + 16, c);
  storeLanes(lanes + 24, d);
  storeLanes(lanes + 32, e);
  storeLanes(lanes + 40, f);
  storeLanes(lanes + 48, g);
  storeLanes(lanes + 56, h);
}

inline const bool kDigestVectors = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

inline void stripes(WrittenDigest& digest, const unsigned char* bytes, std::size_t count) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kDigestVectors) {
    stripesByVectors(digest, bytes, count);
    return;
  }
#endif
  stripesByWords(digest, bytes, count);
}

}  // namespace digest_detail

inline void addToDigest(WrittenDigest& digest, const unsigned char* bytes, std::size_t count) {
  digest.count += count;
  if (digest.pendingCount > 0) {
    const std::size_t room = kDigestStripe - digest.pendingCount;
    const std::size_t take = count < room ? count : room;
    std::memcpy(digest.pending.data() + digest.pendingCount, bytes, take);
    digest.pendingCount += take;
    bytes += take;
    count -= take;
    if (digest.pendingCount < kDigestStripe) return;
    digest_detail::stripes(digest, digest.pending.data(), kDigestStripe);
    digest.pendingCount = 0;
  }
  const std::size_t whole = count - count % kDigestStripe;
  digest_detail::stripes(digest, bytes, whole);
  std::memcpy(digest.pending.data(), bytes + whole, count - whole);
  digest.pendingCount = count - whole;
}

// The digest of everything taken in; the state itself is left as it is.
inline std::uint64_t digestValue(const WrittenDigest& digest) {
  std::uint64_t value = digest.count;
  for (const std::uint32_t lane : digest.lanes) value = (value ^ lane) * kDigestFactor;
  for (std::size_t at = 0; at < digest.pendingCount; ++at) {
    value = (value ^ digest.pending[at]) * kDigestFactor;
  }
  return value ^ (value >> 29);
}

inline bool sameDigest(const WrittenDigest& a, const WrittenDigest& b) {
  return a.count == b.count && digestValue(a) == digestValue(b);
}

}  // namespace linemend
