#include "cleanup/character_filter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/run_copy.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define LINEMEND_WIDE_FILTER 1
#include <immintrin.h>
#endif

namespace linemend {

namespace {

struct PointerSink {
  std::uint8_t* at;
  void writeByte(std::uint8_t byte) { *at++ = byte; }
};

}  // namespace

// Plain runs are written whole; the bytes that end them mostly come in
// groups (CR LF and the empty lines after it, blanks after a blank, a mark,
// its blank and the capital), which are stepped through together before the
// next run is looked for. filterStep decides every byte that is not in a run.
std::size_t filterIntoByRuns(FilterState& state, const std::uint8_t* bytes, std::size_t count,
                             std::uint8_t* out) {
  PointerSink sink{out};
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
        // The copy of whole sixteens only where it stays inside the input.
        if (count - at >= run + kRunCopyRoom) {
          copyRun(sink.at, bytes + at, run);
        } else {
          std::memcpy(sink.at, bytes + at, run);
        }
        sink.at += run;
        at += run;
        if (at == count) break;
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
  return static_cast<std::size_t>(sink.at - out);
}

#if defined(LINEMEND_WIDE_FILTER)

namespace {

// The wide filter decides 64 bytes at once, each kind of byte a bit mask
// (bit i: byte i). Every rule is a question of the form "is the latest of
// these bytes before this one a start rather than a stop?", answered for all
// 64 places by one addition: a carry runs from each start through the bytes
// that are neither, and stops at the next start or stop.
std::uint64_t afterStart(std::uint64_t starts, std::uint64_t stops, bool& carry) {
  const std::uint64_t neither = ~(starts | stops);
  std::uint64_t sum = 0;
  const bool over =
      __builtin_add_overflow(neither, (starts << 1) | static_cast<std::uint64_t>(carry), &sum);
  carry = over || (starts >> 63) != 0;
  return sum ^ neither;
}

// Bit i: the parity of bits 0 to i. A carry-less product with all ones.
__attribute__((target("avx2,pclmul"), always_inline)) inline std::uint64_t prefixParity(
    std::uint64_t bits) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

// The filter's state between chunks, in the terms of the masks. The line
// ends: inBoth, both kinds written since the last reset; kindReturn, the
// last line end was a carriage return; textSince, a written byte other
// than a line end came after the last line end (the reset happens there
// when inBoth). No line end since the last reset is inBoth with textSince:
// the next one starts afresh either way.
struct WideState {
  bool blankBefore = false;
  bool capital = false;
  bool inBoth = true;
  bool kindReturn = false;
  bool textSince = true;
};

WideState wideStateOf(const FilterState& state) {
  WideState wide;
  wide.blankBefore = state.previousChar == ' ';
  wide.capital = state.capitalizeNext;
  const bool both = state.lineFeedSeen && state.carriageReturnSeen;
  const bool neither = !state.lineFeedSeen && !state.carriageReturnSeen;
  wide.inBoth = both || neither;
  wide.textSince = neither;
  wide.kindReturn = state.carriageReturnSeen && !state.lineFeedSeen;
  return wide;
}

void putBack(const WideState& wide, FilterState& state) {
  state.capitalizeNext = wide.capital;
  if (wide.inBoth) {
    state.lineFeedSeen = !wide.textSince;
    state.carriageReturnSeen = !wide.textSince;
  } else {
    state.lineFeedSeen = !wide.kindReturn;
    state.carriageReturnSeen = wide.kindReturn;
  }
}

// What the masks of one chunk say to write. A mark's blank is mostly the byte after it: a blank the
// rules would drop, or a byte they drop anyway, written as a blank instead (borrowed). Only the
// other marks need a blank put in after them (inserted), which takes a slower packing.
struct ChunkPlan {
  std::uint64_t keep = 0;      // borrowed bytes among them
  std::uint64_t replaced = 0;  // borrowed bytes that are no blank
  std::uint64_t inserted = 0;  // after these marks
  std::uint64_t upper = 0;
};

struct Kinds {
  std::uint64_t text = 0;  // 33 to 126, the marks among them
  std::uint64_t marks = 0;
  std::uint64_t blanks = 0;
  std::uint64_t returns = 0;
  std::uint64_t feeds = 0;
  std::uint64_t lower = 0;
};

__attribute__((target("avx2"), always_inline)) inline __m256i all(int byte) {
  return _mm256_set1_epi8(static_cast<char>(byte));
}

__attribute__((target("avx2"), always_inline)) inline std::uint64_t bitsOf(__m256i mask,
                                                                           unsigned place) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(mask)))
         << place;
}

// The kinds of 32 bytes, at their place in the chunk's masks.
__attribute__((target("avx2"), always_inline)) inline void addKinds(const std::uint8_t* bytes,
                                                                    unsigned place, Kinds& kinds) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  // Signed compares: bytes above 127 are negative and fail the first.
  const __m256i text =
      _mm256_and_si256(_mm256_cmpgt_epi8(v, all(32)), _mm256_cmpgt_epi8(all(127), v));
  const __m256i marks = _mm256_or_si256(
      _mm256_cmpeq_epi8(v, all('.')),
      _mm256_or_si256(_mm256_cmpeq_epi8(v, all('?')), _mm256_cmpeq_epi8(v, all('!'))));
  const __m256i lower =
      _mm256_and_si256(_mm256_cmpgt_epi8(v, all('a' - 1)), _mm256_cmpgt_epi8(all('z' + 1), v));
  kinds.text |= bitsOf(text, place);
  kinds.marks |= bitsOf(marks, place);
  kinds.lower |= bitsOf(lower, place);
  kinds.blanks |= bitsOf(_mm256_cmpeq_epi8(v, all(32)), place);
  kinds.returns |= bitsOf(_mm256_cmpeq_epi8(v, all(13)), place);
  kinds.feeds |= bitsOf(_mm256_cmpeq_epi8(v, all(10)), place);
}

__attribute__((target("avx2"), always_inline)) inline Kinds kindsOf(const std::uint8_t* chunk) {
  Kinds kinds;
  addKinds(chunk, 0, kinds);
  addKinds(chunk + 32, 32, kinds);
  return kinds;
}

__attribute__((target("avx2,pclmul"), always_inline)) inline ChunkPlan planOf(const Kinds& kinds,
                                                                              WideState& wide) {
  const std::uint64_t words = kinds.text & ~kinds.marks;
  const std::uint64_t lineEnds = kinds.returns | kinds.feeds;
  // A blank after a blank or a mark (line ends and dropped bytes between
  // them do not count) is dropped; a letter after a mark is a capital.
  const std::uint64_t blanksDropped =
      kinds.blanks & afterStart(kinds.blanks | kinds.marks, words, wide.blankBefore);
  const std::uint64_t upper = kinds.lower & afterStart(kinds.marks, words, wide.capital);
  const std::uint64_t written = kinds.text | (kinds.blanks & ~blanksDropped);

  // The line ends, each decided by the one before it: with a written byte
  // between them the state resets when both kinds were in (the next one
  // starts afresh) and is kept otherwise; a line end of the other kind
  // completes it. So inBoth after a line end is the one before's when
  // nothing else changes, set when its kind differs, cleared after a reset
  // when it does not, and turned over after a reset when it does.
  const std::uint64_t kindBefore = afterStart(kinds.returns, kinds.feeds, wide.kindReturn);
  const std::uint64_t textBefore = afterStart(written, lineEnds, wide.textSince);
  const std::uint64_t differs = lineEnds & (kinds.returns ^ kindBefore);
  const std::uint64_t reset = lineEnds & textBefore;
  const std::uint64_t turns = prefixParity(differs & reset);
  const std::uint64_t fixed = differs ^ reset;  // set or cleared, whatever came before
  const std::uint64_t fixedValue = (differs & ~reset) ^ turns;
  bool bothCarry = wide.inBoth;
  const std::uint64_t fromFixed =
      afterStart(fixed & fixedValue, fixed & ~fixedValue, bothCarry) & ~fixed;
  const std::uint64_t inBoth = (fromFixed | (fixed & fixedValue)) ^ turns;
  const std::uint64_t inBothBefore = (inBoth << 1) | static_cast<std::uint64_t>(wide.inBoth);
  const std::uint64_t lineEndsDropped = lineEnds & ~textBefore & inBothBefore;
  wide.inBoth = (inBoth >> 63) != 0;

  const std::uint64_t dropped = ~(kinds.text | kinds.blanks | lineEnds);
  ChunkPlan plan;
  const std::uint64_t borrowed = (kinds.marks << 1) & (kinds.blanks | dropped);
  plan.replaced = borrowed & dropped;
  plan.inserted = kinds.marks & ~(borrowed >> 1);
  plan.keep = written | (lineEnds & ~lineEndsDropped) | borrowed;
  plan.upper = upper;
  return plan;
}

// Where each byte of a packed group comes from. For eight bytes, by the
// set of those kept: packEight (the first eight of sixteen) and
// packEightOn (the next eight). For four bytes each followed by a blank
// (slots 0 to 7), by the set of those kept (bits 0 to 3) and of those whose
// blank is kept (bits 4 to 7): packFour and packFourOn (slots 8 to 15).
struct PackTables {
  std::array<std::array<std::uint8_t, 8>, 256> packEight{};
  std::array<std::array<std::uint8_t, 8>, 256> packEightOn{};
  std::array<std::array<std::uint8_t, 8>, 256> packFour{};
  std::array<std::array<std::uint8_t, 8>, 256> packFourOn{};
  std::array<std::uint8_t, 256> count{};
};

constexpr PackTables kPack = [] {
  PackTables tables{};
  for (unsigned set = 0; set < 256; ++set) {
    unsigned eight = 0;
    unsigned four = 0;
    for (unsigned byte = 0; byte < 8; ++byte) {
      if (((set >> byte) & 1u) == 0) continue;
      tables.packEight[set][eight] = static_cast<std::uint8_t>(byte);
      tables.packEightOn[set][eight] = static_cast<std::uint8_t>(byte + 8);
      ++eight;
    }
    for (unsigned byte = 0; byte < 4; ++byte) {
      for (unsigned blank = 0; blank < 2; ++blank) {
        if (((set >> (byte + 4 * blank)) & 1u) == 0) continue;
        const auto slot = static_cast<std::uint8_t>(2 * byte + blank);
        tables.packFour[set][four] = slot;
        tables.packFourOn[set][four] = static_cast<std::uint8_t>(slot + 8);
        ++four;
      }
    }
    for (unsigned rest = eight; rest < 8; ++rest) {
      tables.packEight[set][rest] = 0x80;
      tables.packEightOn[set][rest] = 0x80;
      tables.packFour[set][rest] = 0x80;
      tables.packFourOn[set][rest] = 0x80;
    }
    tables.count[set] = static_cast<std::uint8_t>(eight);
  }
  return tables;
}();

// A 16-bit mask as 16 bytes of all ones or zeros.
__attribute__((target("avx2"), always_inline)) inline __m128i bytesOfMask(unsigned mask) {
  const __m128i spread =
      _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(mask)),
                       _mm_set_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m128i bit = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
}

// Sixteen bytes packed by two sets of eight, or of four slots: the same
// stores either way.
__attribute__((target("avx2"), always_inline)) inline std::uint8_t* pack(
    __m128i bytes, const std::array<std::uint8_t, 8>& first,
    const std::array<std::uint8_t, 8>& second, unsigned firstCount, unsigned secondCount,
    std::uint8_t* out) {
  const __m128i order =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first.data())),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second.data())));
  const __m128i packed = _mm_shuffle_epi8(bytes, order);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  out += firstCount;
  _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(packed));
  return out + secondCount;
}

// Four bytes of a slow lane: the pack tables' index.
inline unsigned slotSet(unsigned keep, unsigned inserted, unsigned place) {
  return ((keep >> place) & 0xFu) | (((inserted >> place) & 0xFu) << 4);
}

// Sixteen bytes, their capitals made and borrowed blanks in, packed to what
// they keep.
__attribute__((target("avx2"), always_inline)) inline std::uint8_t* writeLane(
    const std::uint8_t* bytes, const ChunkPlan& plan, unsigned place, std::uint8_t* out) {
  const __m128i blank = _mm_set1_epi8(' ');
  const auto part = [place](std::uint64_t mask) {
    return static_cast<unsigned>((mask >> place) & 0xFFFFu);
  };
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + place));
  v = _mm_xor_si128(v, _mm_and_si128(bytesOfMask(part(plan.upper)), _mm_set1_epi8(32)));
  const unsigned replaced = part(plan.replaced);
  if (replaced != 0) {
    const __m128i into = bytesOfMask(replaced);
    v = _mm_or_si128(_mm_andnot_si128(into, v), _mm_and_si128(into, blank));
  }
  const unsigned keep = part(plan.keep);
  const unsigned inserted = part(plan.inserted);
  if (inserted == 0) {
    const unsigned first = keep & 0xFFu;
    const unsigned second = keep >> 8;
    return pack(v, kPack.packEight[first], kPack.packEightOn[second], kPack.count[first],
                kPack.count[second], out);
  }
  unsigned sets[4];
  for (unsigned four = 0; four < 4; ++four) sets[four] = slotSet(keep, inserted, 4 * four);
  out = pack(_mm_unpacklo_epi8(v, blank), kPack.packFour[sets[0]], kPack.packFourOn[sets[1]],
             kPack.count[sets[0]], kPack.count[sets[1]], out);
  return pack(_mm_unpackhi_epi8(v, blank), kPack.packFour[sets[2]], kPack.packFourOn[sets[3]],
              kPack.count[sets[2]], kPack.count[sets[3]], out);
}

__attribute__((target("avx2"), always_inline)) inline std::uint8_t* writeChunk(
    const std::uint8_t* chunk, const ChunkPlan& plan, std::uint8_t* out) {
  out = writeLane(chunk, plan, 0, out);
  out = writeLane(chunk, plan, 16, out);
  out = writeLane(chunk, plan, 32, out);
  return writeLane(chunk, plan, 48, out);
}

// The same plan on processors with a byte compress (AVX-512 VBMI2): the
// kinds straight into mask registers, the packing one instruction.
#define LINEMEND_COMPRESS_TARGET \
  "avx2,pclmul,popcnt,bmi,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2"

__attribute__((target(LINEMEND_COMPRESS_TARGET), always_inline)) inline __m512i every(int byte) {
  return _mm512_set1_epi8(static_cast<char>(byte));
}

__attribute__((target(LINEMEND_COMPRESS_TARGET), always_inline)) inline Kinds kindsOfVector(
    __m512i v) {
  Kinds kinds;
  kinds.text = _mm512_mask_cmple_epu8_mask(_mm512_cmpge_epu8_mask(v, every(33)), v, every(126));
  kinds.marks = _mm512_cmpeq_epi8_mask(v, every('.')) | _mm512_cmpeq_epi8_mask(v, every('?')) |
                _mm512_cmpeq_epi8_mask(v, every('!'));
  kinds.lower = _mm512_mask_cmple_epu8_mask(_mm512_cmpge_epu8_mask(v, every('a')), v, every('z'));
  kinds.blanks = _mm512_cmpeq_epi8_mask(v, every(32));
  kinds.returns = _mm512_cmpeq_epi8_mask(v, every(13));
  kinds.feeds = _mm512_cmpeq_epi8_mask(v, every(10));
  return kinds;
}

// Stores only the count written, so no room past it is needed.
__attribute__((target(LINEMEND_COMPRESS_TARGET), always_inline)) inline std::uint8_t* storePacked(
    std::uint64_t keep, __m512i v, std::uint8_t* out) {
  const auto count = static_cast<unsigned>(__builtin_popcountll(keep));
  _mm512_mask_storeu_epi8(out, _bzhi_u64(~std::uint64_t{0}, count),
                          _mm512_maskz_compress_epi8(keep, v));
  return out + count;
}

__attribute__((target(LINEMEND_COMPRESS_TARGET), always_inline)) inline std::uint8_t*
writeCompressed(__m512i v, const ChunkPlan& plan, std::uint8_t* out) {
  v = _mm512_mask_sub_epi8(v, plan.upper, v, every(32));
  v = _mm512_mask_mov_epi8(v, plan.replaced, every(' '));
  if (plan.inserted == 0) return storePacked(plan.keep, v, out);
  // Each byte with a blank after it; the blanks kept are those of the
  // marks that need one.
  alignas(64) static constexpr std::array<std::uint8_t, 128> kPairs = [] {
    std::array<std::uint8_t, 128> pairs{};
    for (unsigned byte = 0; byte < 64; ++byte) {
      pairs[2 * byte] = static_cast<std::uint8_t>(byte);
      pairs[2 * byte + 1] = 64;  // the blank vector's first byte
    }
    return pairs;
  }();
  const __m512i blanks = every(' ');
  const __m512i low = _mm512_permutex2var_epi8(
      v, _mm512_load_si512(reinterpret_cast<const void*>(kPairs.data())), blanks);
  const __m512i high = _mm512_permutex2var_epi8(
      v, _mm512_load_si512(reinterpret_cast<const void*>(kPairs.data() + 64)), blanks);
  constexpr std::uint64_t kEven = 0x5555555555555555ull;
  const std::uint64_t lowKeep =
      _pdep_u64(plan.keep & 0xFFFFFFFFu, kEven) | _pdep_u64(plan.inserted & 0xFFFFFFFFu, ~kEven);
  const std::uint64_t highKeep =
      _pdep_u64(plan.keep >> 32, kEven) | _pdep_u64(plan.inserted >> 32, ~kEven);
  out = storePacked(lowKeep, low, out);
  return storePacked(highKeep, high, out);
}

// The plans of eight chunks at once on the same processors, each chunk's
// masks in a 64-bit lane of a vector: planOf's steps, with the carries from
// chunk to chunk worked out for all lanes together from what each lane does
// to a carry: makes one (generated), hands on the one it got (passed), or
// stops it.
using Lanes = std::uint64_t __attribute__((vector_size(64)));

constexpr std::size_t kLanes = 8;
constexpr Lanes kNoLanes = {};
constexpr Lanes kEveryBit = ~kNoLanes;

struct LaneSums {
  Lanes neither;
  Lanes sum;  // without the carry in
  unsigned generated = 0;
  unsigned passed = 0;
};

__attribute__((target(LINEMEND_COMPRESS_TARGET), always_inline)) inline __m512i asVector(
    Lanes lanes) {
  return reinterpret_cast<__m512i>(lanes);
}

__attribute__((target(LINEMEND_COMPRESS_TARGET), always_inline)) inline LaneSums laneSums(
    Lanes starts, Lanes stops) {
  LaneSums lanes;
  lanes.neither = ~(starts | stops);
  lanes.sum = lanes.neither + (starts << 1);
  // A carry comes out of the sum, or the lane ends in a start.
  lanes.generated = _mm512_cmplt_epu64_mask(asVector(lanes.sum), asVector(lanes.neither)) |
                    _mm512_cmplt_epi64_mask(asVector(starts), asVector(kNoLanes));
  lanes.passed = _mm512_cmpeq_epi64_mask(asVector(lanes.sum), asVector(kEveryBit));
  return lanes;
}

// afterStart's answers, given the carry into each lane (bit j for lane j).
__attribute__((target(LINEMEND_COMPRESS_TARGET), always_inline)) inline Lanes laneAnswers(
    const LaneSums& lanes, unsigned carries) {
  const __m512i sum = _mm512_mask_sub_epi64(asVector(lanes.sum), static_cast<__mmask8>(carries),
                                            asVector(lanes.sum), asVector(kEveryBit));
  return reinterpret_cast<Lanes>(sum) ^ lanes.neither;
}

// Bit j: the carry into lane j (bit 0 the one in), bit 8 the one out. The
// carries of an addition whose digits generate and propagate as the lanes do.
inline unsigned laneCarries(unsigned generated, unsigned passed, bool carryIn) {
  const unsigned either = generated | passed;
  return (either + generated + (carryIn ? 1u : 0u)) ^ either ^ generated;
}

__attribute__((target(LINEMEND_COMPRESS_TARGET), always_inline)) inline Lanes afterStartLanes(
    Lanes starts, Lanes stops, bool& carry) {
  const LaneSums lanes = laneSums(starts, stops);
  const unsigned carries = laneCarries(lanes.generated, lanes.passed, carry);
  carry = ((carries >> 8) & 1u) != 0;
  return laneAnswers(lanes, carries);
}

// The carries of inBoth: what a lane hands on is its afterStart carry turned
// over by its own last parity (turned). A lane that passes its carry gives the
// one it got, turned or not; any other lane sets it, whatever it got. So a
// carry is the value the latest setting lane gave, turned by every passing
// lane since: a prefix parity and one more afterStart over the eight lanes.
inline unsigned inBothCarries(unsigned generated, unsigned passed, unsigned turned, bool carryIn) {
  const unsigned setting = ~passed & 0xFFu;
  unsigned parity = turned & passed;
  parity ^= parity << 1;
  parity ^= parity << 2;
  parity ^= parity << 4;
  parity &= 0xFFu;
  const unsigned value = (generated ^ turned ^ parity) & setting;
  bool carry = carryIn;
  const std::uint64_t latest = afterStart(value, setting & ~value, carry);
  const auto inclusive = static_cast<unsigned>(latest >> 1) & 0xFFu;
  return (carryIn ? 1u : 0u) | (((inclusive ^ parity) & 0xFFu) << 1);
}

// Bit i of each lane: the parity of its bits 0 to i.
__attribute__((target(LINEMEND_COMPRESS_TARGET), always_inline)) inline Lanes prefixParityLanes(
    Lanes bits) {
  for (unsigned shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

struct GroupKinds {
  Lanes text;
  Lanes marks;
  Lanes blanks;
  Lanes returns;
  Lanes feeds;
  Lanes lower;
};

struct GroupPlan {
  Lanes keep;
  Lanes replaced;
  Lanes inserted;
  Lanes upper;
};

__attribute__((target(LINEMEND_COMPRESS_TARGET), always_inline)) inline GroupPlan planGroup(
    const GroupKinds& kinds, WideState& wide) {
  const Lanes words = kinds.text & ~kinds.marks;
  const Lanes lineEnds = kinds.returns | kinds.feeds;
  const Lanes blanksDropped =
      kinds.blanks & afterStartLanes(kinds.blanks | kinds.marks, words, wide.blankBefore);
  const Lanes written = kinds.text | (kinds.blanks & ~blanksDropped);

  const Lanes kindBefore = afterStartLanes(kinds.returns, kinds.feeds, wide.kindReturn);
  const Lanes textBefore = afterStartLanes(written, lineEnds, wide.textSince);
  const Lanes differs = lineEnds & (kinds.returns ^ kindBefore);
  const Lanes reset = lineEnds & textBefore;
  const Lanes turns = prefixParityLanes(differs & reset);
  const Lanes fixed = differs ^ reset;
  const Lanes fixedValue = (differs & ~reset) ^ turns;
  const LaneSums both = laneSums(fixed & fixedValue, fixed & ~fixedValue);
  const unsigned turned = _mm512_cmplt_epi64_mask(asVector(turns), asVector(kNoLanes));
  const unsigned bothCarries = inBothCarries(both.generated, both.passed, turned, wide.inBoth);
  wide.inBoth = ((bothCarries >> 8) & 1u) != 0;
  const Lanes fromFixed = laneAnswers(both, bothCarries) & ~fixed;
  const Lanes inBoth = (fromFixed | (fixed & fixedValue)) ^ turns;
  const __m512i shifted = asVector(inBoth << 1);
  const Lanes inBothBefore = reinterpret_cast<Lanes>(_mm512_mask_or_epi64(
      shifted, static_cast<__mmask8>(bothCarries), shifted, _mm512_set1_epi64(1)));
  const Lanes lineEndsDropped = lineEnds & ~textBefore & inBothBefore;

  const Lanes dropped = ~(kinds.text | kinds.blanks | lineEnds);
  const Lanes borrowed = (kinds.marks << 1) & (kinds.blanks | dropped);
  GroupPlan plan;
  plan.replaced = borrowed & dropped;
  plan.inserted = kinds.marks & ~(borrowed >> 1);
  plan.keep = written | (lineEnds & ~lineEndsDropped) | borrowed;
  plan.upper = kinds.lower & afterStartLanes(kinds.marks, words, wide.capital);
  return plan;
}

bool processorHasWideSteps() {
#if defined(__AVX2__) && defined(__PCLMUL__)
  return true;
#else
  // Asked before the run-time library's own start-up may have asked.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
#endif
}

const bool kWideSteps = processorHasWideSteps();

bool processorHasCompress() {
  __builtin_cpu_init();
  return kWideSteps && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

const bool kCompressSteps = processorHasCompress();

// The last byte written other than a line end, as the rules keep it.
void keepLastWritten(FilterState& state, const std::uint8_t* first, const std::uint8_t* out) {
  for (const std::uint8_t* back = out; back != first;) {
    const std::uint8_t byte = *--back;
    if (byte != 10 && byte != 13) {
      state.previousChar = byte;
      return;
    }
  }
}

}  // namespace

bool wideFilterAvailable() {
  return kWideSteps;
}

bool compressFilterAvailable() {
  return kCompressSteps;
}

__attribute__((target(LINEMEND_COMPRESS_TARGET))) std::size_t filterIntoCompress(
    FilterState& state, const std::uint8_t* bytes, std::size_t count, std::uint8_t* out) {
  WideState wide = wideStateOf(state);
  std::uint8_t* const first = out;
  __m512i chunks[kLanes];
  for (std::size_t at = 0; at < count;) {
    GroupKinds kinds;
    std::size_t planned = 0;
    for (; planned < kLanes && at < count; ++planned, at += 64) {
      // The last part of fewer than 64 bytes made up with zeros, which the
      // filter drops without a trace; the load does not touch them.
      const std::size_t left = count - at;
      chunks[planned] =
          left >= 64 ? _mm512_loadu_si512(bytes + at)
                     : _mm512_maskz_loadu_epi8(
                           _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left)), bytes + at);
      const Kinds chunk = kindsOfVector(chunks[planned]);
      kinds.text[planned] = chunk.text;
      kinds.marks[planned] = chunk.marks;
      kinds.blanks[planned] = chunk.blanks;
      kinds.returns[planned] = chunk.returns;
      kinds.feeds[planned] = chunk.feeds;
      kinds.lower[planned] = chunk.lower;
    }
    // Lanes past the end hold no kinds, so every carry goes through them.
    for (std::size_t lane = planned; lane < kLanes; ++lane) {
      kinds.text[lane] = 0;
      kinds.marks[lane] = 0;
      kinds.blanks[lane] = 0;
      kinds.returns[lane] = 0;
      kinds.feeds[lane] = 0;
      kinds.lower[lane] = 0;
    }
    const GroupPlan plan = planGroup(kinds, wide);
    for (std::size_t chunk = 0; chunk < planned; ++chunk) {
      ChunkPlan one;
      one.keep = plan.keep[chunk];
      one.replaced = plan.replaced[chunk];
      one.inserted = plan.inserted[chunk];
      one.upper = plan.upper[chunk];
      out = writeCompressed(chunks[chunk], one, out);
    }
  }
  keepLastWritten(state, first, out);
  putBack(wide, state);
  return static_cast<std::size_t>(out - first);
}

__attribute__((target("avx2,pclmul"))) std::size_t filterIntoWide(FilterState& state,
                                                                  const std::uint8_t* bytes,
                                                                  std::size_t count,
                                                                  std::uint8_t* out) {
  WideState wide = wideStateOf(state);
  std::uint8_t* const first = out;
  // The last part of fewer than 64 bytes, made up with bytes the filter
  // drops without a trace.
  alignas(16) std::array<std::uint8_t, 64> last{};
  // The plans of a few chunks first, then their bytes: each plan waits on
  // the one before only for its carries, so they overlap.
  constexpr std::size_t kPlanned = 8;
  std::array<ChunkPlan, kPlanned> plans;
  std::array<const std::uint8_t*, kPlanned> chunks;
  for (std::size_t at = 0; at < count;) {
    std::size_t planned = 0;
    for (; planned < kPlanned && at < count; ++planned, at += 64) {
      const std::uint8_t* chunk = bytes + at;
      if (count - at < 64) {
        std::memcpy(last.data(), chunk, count - at);
        chunk = last.data();
      }
      chunks[planned] = chunk;
      plans[planned] = planOf(kindsOf(chunk), wide);
    }
    for (std::size_t chunk = 0; chunk < planned; ++chunk) {
      out = writeChunk(chunks[chunk], plans[chunk], out);
    }
  }
  keepLastWritten(state, first, out);
  putBack(wide, state);
  return static_cast<std::size_t>(out - first);
}

#else

bool wideFilterAvailable() {
  return false;
}

bool compressFilterAvailable() {
  return false;
}

std::size_t filterIntoCompress(FilterState& state, const std::uint8_t* bytes, std::size_t count,
                               std::uint8_t* out) {
  return filterIntoByRuns(state, bytes, count, out);
}

std::size_t filterIntoWide(FilterState& state, const std::uint8_t* bytes, std::size_t count,
                           std::uint8_t* out) {
  return filterIntoByRuns(state, bytes, count, out);
}

#endif

std::size_t filterInto(FilterState& state, const std::uint8_t* bytes, std::size_t count,
                       std::uint8_t* out) {
#if defined(LINEMEND_WIDE_FILTER)
  if (kCompressSteps) return filterIntoCompress(state, bytes, count, out);
  if (kWideSteps) return filterIntoWide(state, bytes, count, out);
#endif
  return filterIntoByRuns(state, bytes, count, out);
}

}  // namespace linemend
