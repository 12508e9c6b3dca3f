#include "cleanup/character_filter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linemend {

void resetFilter(FilterState& state) {
  state = FilterState{};
}

std::size_t plainRunLength(const std::uint8_t* bytes, std::size_t count, bool previousBlank) {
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

}  // namespace linemend
