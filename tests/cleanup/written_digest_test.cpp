// The running digest the work file is read back against.
#include "cleanup/written_digest.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linemend {
namespace {

std::vector<unsigned char> drawnBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::uint32_t seed = 2024;
  for (unsigned char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(seed >> 23);
  }
  return bytes;
}

// The bytes taken in pieces of the given size, the last one shorter.
WrittenDigest digestInPieces(const std::vector<unsigned char>& bytes, std::size_t piece) {
  WrittenDigest digest;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t take = bytes.size() - at < piece ? bytes.size() - at : piece;
    addToDigest(digest, bytes.data() + at, take);
  }
  return digest;
}

TEST(WrittenDigest, AnyPiecesGiveTheSameDigest) {
  const std::vector<unsigned char> bytes = drawnBytes(5000);
  const WrittenDigest whole = digestInPieces(bytes, bytes.size());
  for (const std::size_t piece : {1, 3, 255, 256, 257, 512, 4096}) {
    EXPECT_TRUE(sameDigest(digestInPieces(bytes, piece), whole)) << piece;
  }
}

TEST(WrittenDigest, TheLanesAreTheSameWithOrWithoutVectors) {
  const std::vector<unsigned char> bytes = drawnBytes(40 * kDigestStripe);
  WrittenDigest byWords;
  digest_detail::stripesByWords(byWords, bytes.data(), bytes.size());
  WrittenDigest taken;
  addToDigest(taken, bytes.data(), bytes.size());
  EXPECT_EQ(taken.lanes, byWords.lanes);
  EXPECT_NE(taken.lanes, WrittenDigest{}.lanes);
}

TEST(WrittenDigest, EveryChangedByteAppendAndCutIsFound) {
  // A file rewritten in place at the same size, one byte at each place and
  // every bit of it, or appended to or cut by one byte.
  const std::vector<unsigned char> bytes = drawnBytes(3 * kDigestStripe + 77);
  const WrittenDigest written = digestInPieces(bytes, 512);
  for (std::size_t place = 0; place < bytes.size(); ++place) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      std::vector<unsigned char> changed = bytes;
      changed[place] = static_cast<unsigned char>(changed[place] ^ (1u << bit));
      ASSERT_FALSE(sameDigest(digestInPieces(changed, 512), written)) << place << " bit " << bit;
    }
  }
  std::vector<unsigned char> appended = bytes;
  appended.push_back(0);
  EXPECT_FALSE(sameDigest(digestInPieces(appended, 512), written));
  std::vector<unsigned char> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(sameDigest(digestInPieces(cut, 512), written));
}

}  // namespace
}  // namespace linemend
