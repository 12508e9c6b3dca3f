// The character filter. filterStep is the rules one byte at a time, into a
// sink with writeByte(std::uint8_t); filterInto the same over a run of
// bytes, into a buffer. The echo is made from the kept bytes, less their
// line feeds (echoKeptText).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linemend {

// What the filter remembers from byte to byte; the pass resets it.
struct FilterState {
  std::uint8_t previousChar = 0;  // the last byte written; 0 before any (0 is never written)
  bool lineFeedSeen = false;
  bool carriageReturnSeen = false;
  bool capitalizeNext = false;
};

inline void resetFilter(FilterState& state) {
  state = FilterState{};
}

// What the rules do with a byte, looked up rather than worked out.
enum class ByteKind : std::uint8_t { dropped, lineFeed, carriageReturn, blank, mark, lower, kept };

inline constexpr std::array<ByteKind, 256> kByteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (int b = 0; b < 256; ++b) {
    ByteKind kind = ByteKind::dropped;
    if (b == 10) kind = ByteKind::lineFeed;
    if (b == 13) kind = ByteKind::carriageReturn;
    if (b >= 33 && b <= 126) kind = ByteKind::kept;
    if (b >= 'a' && b <= 'z') kind = ByteKind::lower;
    if (b == '.' || b == '?' || b == '!') kind = ByteKind::mark;
    if (b == 32) kind = ByteKind::blank;
    kinds[static_cast<std::size_t>(b)] = kind;
  }
  return kinds;
}();

// How many bytes from the start are plain: they go out as they came and
// change nothing but the previous byte. Those are bytes 33 to 126 other than
// the marks, and blanks that follow no blank. Only while no capital is
// pending. Inline: the pass asks for every run, most of them a word or two.
inline std::size_t plainRunLength(const std::uint8_t* bytes, std::size_t count,
                                  bool previousBlank) {
  std::size_t at = 0;
  unsigned blankBefore = previousBlank ? 1u : 0u;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a byte is plain when it is kept text other than
  // a mark, or a blank after something that is no blank.
  const __m128i above32 = _mm_set1_epi8(32);
  const __m128i below127 = _mm_set1_epi8(127);
  const __m128i stop = _mm_set1_epi8('.');
  const __m128i question = _mm_set1_epi8('?');
  const __m128i exclamation = _mm_set1_epi8('!');
  for (; at + 16 <= count; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    // Signed compares: bytes above 127 are negative and fail the first.
    const __m128i text = _mm_and_si128(_mm_cmpgt_epi8(v, above32), _mm_cmplt_epi8(v, below127));
    const __m128i marks =
        _mm_or_si128(_mm_cmpeq_epi8(v, stop),
                     _mm_or_si128(_mm_cmpeq_epi8(v, question), _mm_cmpeq_epi8(v, exclamation)));
    const auto kept = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(marks, text)));
    const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, above32)));
    const unsigned plain = kept | (blanks & ~((blanks << 1) | blankBefore));
    const unsigned notPlain = ~plain & 0xFFFFu;
    if (notPlain != 0) return at + static_cast<std::size_t>(__builtin_ctz(notPlain));
    blankBefore = (blanks >> 15) & 1u;
  }
#endif
  for (; at < count; ++at) {
    const ByteKind kind = kByteKinds[bytes[at]];
    if (kind == ByteKind::blank) {
      if (blankBefore != 0) break;
      blankBefore = 1;
      continue;
    }
    if (kind != ByteKind::kept && kind != ByteKind::lower) break;
    blankBefore = 0;
  }
  return at;
}

// One byte by the rules.
template <typename Sink>
inline void filterStep(FilterState& state, std::uint8_t byte, Sink& sink) {
  constexpr std::uint8_t blank = 32;
  const ByteKind kind = kByteKinds[byte];
  if (kind == ByteKind::dropped) return;
  if (kind == ByteKind::blank && state.previousChar == blank) return;
  const bool lineEnd = kind == ByteKind::lineFeed || kind == ByteKind::carriageReturn;
  if (state.lineFeedSeen && state.carriageReturnSeen) {
    // Both ends written: what follows until other text would be an empty line.
    if (lineEnd) return;
    state.lineFeedSeen = false;
    state.carriageReturnSeen = false;
  }
  switch (kind) {
    case ByteKind::lineFeed:
      sink.writeByte(byte);
      state.lineFeedSeen = true;
      return;
    case ByteKind::carriageReturn:
      sink.writeByte(byte);
      state.carriageReturnSeen = true;
      return;
    case ByteKind::mark:
      sink.writeByte(byte);
      sink.writeByte(blank);
      state.capitalizeNext = true;
      state.previousChar = blank;
      return;
    case ByteKind::lower:
      if (state.capitalizeNext) byte = static_cast<std::uint8_t>(byte - 'a' + 'A');
      break;
    default:
      break;
  }
  sink.writeByte(byte);
  state.capitalizeNext = false;
  state.previousChar = byte;
}

// The filter over count bytes into out, which has room for two bytes for
// each and kFilterRoom more; the count of bytes written. Wide steps where
// the processor has them (compressFilterAvailable, wideFilterAvailable),
// else plain runs and the bytes between them one at a time
// (filterIntoByRuns). None reads a byte beyond the count.
inline constexpr std::size_t kFilterRoom = 16;

bool wideFilterAvailable();
std::size_t filterInto(FilterState& state, const std::uint8_t* bytes, std::size_t count,
                       std::uint8_t* out);
std::size_t filterIntoByRuns(FilterState& state, const std::uint8_t* bytes, std::size_t count,
                             std::uint8_t* out);
// Only where wideFilterAvailable says so.
std::size_t filterIntoWide(FilterState& state, const std::uint8_t* bytes, std::size_t count,
                           std::uint8_t* out);
// The wide steps packed by the processor's byte compress, where
// compressFilterAvailable says so; the pass takes it first.
bool compressFilterAvailable();
std::size_t filterIntoCompress(FilterState& state, const std::uint8_t* bytes, std::size_t count,
                               std::uint8_t* out);

// filterInto for any sink, a piece of at most 512 bytes at a time.
template <typename Sink>
inline void filterBytes(FilterState& state, const std::uint8_t* bytes, std::size_t count,
                        Sink& sink) {
  constexpr std::size_t kPiece = 512;
  std::array<std::uint8_t, 2 * kPiece + kFilterRoom> kept;
  while (count > 0) {
    const std::size_t piece = count < kPiece ? count : kPiece;
    sink.writeBytes(kept.data(), filterInto(state, bytes, piece, kept.data()));
    bytes += piece;
    count -= piece;
  }
}

}  // namespace linemend
