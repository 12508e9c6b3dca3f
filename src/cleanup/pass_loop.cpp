#include "cleanup/pass_loop.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>

#include "cleanup/character_filter.h"
#include "console/screen_output.h"
#include "platform/host_files.h"

namespace linemend {

namespace {

// Every this many blocks of the work file the host is asked to start
// writing them out (8 MiB), so the sync at the end waits for little.
constexpr unsigned kBlocksPerWriteback = 16384;

// Kept bytes wait here until they make a full block of the work file. The
// blocks already written are only dropped from the front once this much is
// used, so the rest of a block is seldom moved.
constexpr std::size_t kKeptSpan = 64 * kChannelBlock;

// Taken once for the whole run and never on the stack, so a small stack
// limit cannot end a run part way: what one more input block can add (at
// most two bytes for each) and the filter's and the echo's room behind it.
std::array<std::uint8_t, kKeptSpan + 2 * kChannelBlock + kFilterRoom> keptBytes;

}  // namespace

void filterIntoWorkFile(Console& console, FilterState& filter, FileChannel& input,
                        FileChannel& work) {
  std::uint8_t* const kept = keptBytes.data();
  std::size_t written = 0;  // the kept bytes before this are echoed and written
  std::size_t filled = 0;
  unsigned blocksSinceWriteback = 0;
  std::exception_ptr readFault;
  for (;;) {
    try {
      if (atEnd(input)) break;
    } catch (...) {
      // The blocks before it are written first, as they were read first.
      readFault = std::current_exception();
      break;
    }
    const std::span<const std::uint8_t> taken = takeBytesBeforeEndOfText(input);
    filled += filterInto(filter, taken.data(), taken.size(), kept + filled);
    for (; filled - written >= kChannelBlock; written += kChannelBlock) {
      echoKeptText(console, kept + written, kChannelBlock);
      writeBytes(work, kept + written, kChannelBlock);
      if (++blocksSinceWriteback == kBlocksPerWriteback) {
        blocksSinceWriteback = 0;
        startWriteback(work.handle);
      }
    }
    if (filled >= kKeptSpan) {
      std::memmove(kept, kept + written, filled - written);
      filled -= written;
      written = 0;
    }
  }
  echoKeptText(console, kept + written, filled - written);
  writeBytes(work, kept + written, filled - written);
  if (readFault) std::rethrow_exception(readFault);
}

}  // namespace linemend
