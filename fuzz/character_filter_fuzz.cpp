// The filter against a second, deliberately plain statement of its rules:
// what stays, how blanks, marks, capitals and empty lines come out, and that
// the echo is the kept text without its line feeds. Checked one byte at a
// time, and as the pass takes the bytes: in pieces, runs of plain bytes and
// groups of the bytes that end them whole, then the piece's echo made from
// what it kept.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cleanup/character_filter.h"
#include "console/console.h"
#include "console/screen_output.h"
#include "support/cleaned_text.h"
#include "support/kept_block.h"

namespace {

bool isLineEnd(unsigned char b) {
  return b == 10 || b == 13;
}

std::string cleanedByRule(const std::uint8_t* data, std::size_t size) {
  std::string out;
  char lastText = 0;  // last written byte that is no line end; 0 before any
  bool sawReturn = false, sawFeed = false, capital = false;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char b = data[i];
    if (!isLineEnd(b) && (b < 32 || b > 126)) continue;
    if (isLineEnd(b)) {
      if (sawReturn && sawFeed) continue;  // an empty line
      out.push_back(static_cast<char>(b));
      (b == 13 ? sawReturn : sawFeed) = true;
      continue;
    }
    if (b == ' ' && lastText == ' ') continue;
    // Only a pair of line ends is forgotten by other text; a lone CR or LF
    // stays remembered until its partner comes.
    if (sawReturn && sawFeed) sawReturn = sawFeed = false;
    char c = static_cast<char>(b);
    if (capital && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    out.push_back(c);
    if (c == '.' || c == '?' || c == '!') {
      out.push_back(' ');
      lastText = ' ';
      capital = true;
    } else {
      lastText = c;
      capital = false;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 20000) return 0;  // the whole echo must fit in the pipe
  // The echo goes through a real pipe, large enough for the whole of it.
  static int echoPipe[2] = {-1, -1};
  static linemend::Console* console = [] {
    auto* made = new linemend::Console;
    if (::pipe(echoPipe) != 0) std::abort();
#ifdef F_SETPIPE_SZ
    ::fcntl(echoPipe[0], F_SETPIPE_SZ, 1 << 20);
#endif
    ::fcntl(echoPipe[0], F_SETFL, O_NONBLOCK);
    const int in = ::open("/dev/null", O_RDONLY);
    linemend::openConsole(*made, in, echoPipe[1]);
    return made;
  }();
  const std::string expected = cleanedByRule(data, size);
  auto takeEcho = [] {
    linemend::presentConsole(*console);
    std::string echo;
    char chunk[4096];
    for (ssize_t n; (n = ::read(echoPipe[0], chunk, sizeof chunk)) > 0;) {
      echo.append(chunk, static_cast<std::size_t>(n));
    }
    return echo;
  };

  console->stream.lineBytes = 0;
  linemend::FilterState state;
  linemend::resetFilter(state);
  linemend::testing::TextSink sink;
  for (std::size_t i = 0; i < size; ++i) {
    linemend::testing::filterCharacter(state, data[i], *console, sink);
  }
  if (sink.bytes != expected) std::abort();
  if (takeEcho() != linemend::testing::redirectedEcho(expected)) std::abort();

  // Pieces of 1, 16, 79, 80, 81 and 512 bytes in turn, starting at a place
  // the input picks, so runs and groups meet piece ends and the 80-byte line
  // everywhere.
  console->stream.lineBytes = 0;
  linemend::resetFilter(state);
  linemend::testing::KeptBlock block;
  std::string kept;
  static constexpr std::size_t kPieces[] = {1, 16, 79, 80, 81, 512};
  std::size_t turn = size > 0 ? data[0] % 6 : 0;
  for (std::size_t at = 0; at < size; ++turn) {
    const std::size_t piece = std::min(kPieces[turn % 6], size - at);
    linemend::testing::filterAndEcho(state, *console, data + at, piece, block);
    kept.append(reinterpret_cast<const char*>(block.bytes.data()), block.filled);
    at += piece;
  }
  if (kept != expected) std::abort();
  if (takeEcho() != linemend::testing::redirectedEcho(expected)) std::abort();

  // Each of the filter's ways over runs of bytes on its own, the wide steps
  // and their compress where the processor has them, in the same pieces,
  // each piece in a buffer of its own so that a read past it shows.
  using Filter =
      std::size_t (*)(linemend::FilterState&, const std::uint8_t*, std::size_t, std::uint8_t*);
  const Filter ways[] = {
      linemend::filterIntoByRuns,
      linemend::wideFilterAvailable() ? linemend::filterIntoWide : linemend::filterIntoByRuns,
      linemend::compressFilterAvailable() ? linemend::filterIntoCompress
                                          : linemend::filterIntoByRuns};
  for (const Filter way : ways) {
    linemend::resetFilter(state);
    kept.clear();
    turn = size > 0 ? data[0] % 6 : 0;
    for (std::size_t at = 0; at < size; ++turn) {
      const std::size_t piece = std::min(kPieces[turn % 6], size - at);
      std::vector<std::uint8_t> in(data + at, data + at + piece);
      std::vector<std::uint8_t> out(2 * piece + linemend::kFilterRoom);
      kept.append(reinterpret_cast<const char*>(out.data()),
                  way(state, in.data(), piece, out.data()));
      at += piece;
    }
    if (kept != expected) std::abort();
  }
  return 0;
}
