// The character filter. The sink is whatever the caller writes the kept
// bytes to: the pass's block of kept bytes, a byte buffer in tests; it needs
// writeByte(std::uint8_t) and, for runs, writeBytes(const std::uint8_t*,
// std::size_t). The echo is made from the kept bytes, less their line feeds
// (echoKeptText).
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

// The filter over count bytes, as the pass takes them. Plain runs are
// written whole; the bytes that end them mostly come in groups (CR LF and
// the empty lines after it, blanks after a blank, a mark, its blank and the
// capital), which are stepped through together before the next run is
// looked for. filterStep decides every byte that is not in a run.
template <typename Sink>
inline void filterBytes(FilterState& state, const std::uint8_t* bytes, std::size_t count,
                        Sink& sink) {
  std::size_t at = 0;
  while (at < count) {
    if (!state.capitalizeNext) {
      const std::size_t run = plainRunLength(bytes + at, count - at, state.previousChar == ' ');
      if (run > 0) {
        if (state.lineFeedSeen && state.carriageReturnSeen) {
          state.lineFeedSeen = false;
          state.carriageReturnSeen = false;
        }
        state.previousChar = bytes[at + run - 1];
        sink.writeBytes(bytes + at, run);
        at += run;
        if (at == count) return;
      }
    }
    const ByteKind kind = kByteKinds[bytes[at]];
    filterStep(state, bytes[at++], sink);
    if (kind == ByteKind::lineFeed || kind == ByteKind::carriageReturn) {
      while (at < count && (bytes[at] == 10 || bytes[at] == 13))
        filterStep(state, bytes[at++], sink);
    } else if (kind == ByteKind::blank || kind == ByteKind::mark) {
      while (at < count && bytes[at] == ' ') filterStep(state, bytes[at++], sink);
      if (kind == ByteKind::mark && at < count && kByteKinds[bytes[at]] == ByteKind::lower) {
        filterStep(state, bytes[at++], sink);
      }
    }
  }
}

}  // namespace linemend
