#include "cleanup/pass_loop.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cleanup/character_filter.h"
#include "console/screen_output.h"
#include "platform/writeback.h"

namespace linemend {

namespace {

// Every this many blocks of the work file the host is asked to start
// writing them out (8 MiB), so the sync at the end waits for little.
constexpr unsigned kBlocksPerWriteback = 16384;

// Copies of a run go 16 bytes at a time, past its end: the buffers on both
// sides have that much room after what they hold.
constexpr std::size_t kOvershoot = 16;

// What the work file's block held, then what the filter keeps of one input
// block: at most two bytes for each.
struct KeptBytes {
  std::array<std::uint8_t, 3 * kChannelBlock + kOvershoot> bytes;
  std::size_t filled = 0;

  void writeByte(std::uint8_t byte) { bytes[filled++] = byte; }
  void writeBytes(const std::uint8_t* from, std::size_t count) {
    for (std::size_t at = 0; at < count; at += 16) std::memcpy(&bytes[filled + at], from + at, 16);
    filled += count;
  }
};

struct Pass {
  Console& console;
  FileChannel& input;
  FileChannel& work;
  FilterState& filter;
  std::array<std::uint8_t, kChannelBlock + kOvershoot> waiting;
  KeptBytes kept;
  unsigned blocksSinceWriteback = 0;
};

// Each full block echoed and then written, so a block the host refuses is
// on the console and nothing after it; the rest echoed and left in the work
// file's buffer, where a failure stop finds it.
void handOver(Pass& pass, std::size_t echoed) {
  FileChannel& work = pass.work;
  const std::uint8_t* const kept = pass.kept.bytes.data();
  const std::size_t filled = pass.kept.filled;
  std::size_t written = 0;
  for (; filled - written >= kChannelBlock; written += kChannelBlock) {
    echoKeptText(pass.console, kept + echoed, written + kChannelBlock - echoed);
    echoed = written + kChannelBlock;
    std::memcpy(work.buffer.data(), kept + written, kChannelBlock);
    work.filled = kChannelBlock;
    writeOutBlock(work);
    if (++pass.blocksSinceWriteback == kBlocksPerWriteback) {
      pass.blocksSinceWriteback = 0;
      startWriteback(work.handle);
    }
  }
  echoKeptText(pass.console, kept + echoed, filled - echoed);
  work.filled = filled - written;
  std::memcpy(work.buffer.data(), kept + written, work.filled);
}

// The bytes waiting in the input block up to the next Ctrl-Z, through the
// filter. The caller has checked that the next byte is one to deliver.
void filterWaiting(Pass& pass) {
  FileChannel& input = pass.input;
  const std::uint8_t* first = input.buffer.data() + input.next;
  const std::size_t waiting = input.filled - input.next;
  const void* endOfText = std::memchr(first, kEndOfText, waiting);
  const std::size_t count =
      endOfText ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(endOfText) - first)
                : waiting;
  std::memcpy(pass.waiting.data(), first, count);
  input.next += count;
  KeptBytes& kept = pass.kept;
  std::memcpy(kept.bytes.data(), pass.work.buffer.data(), pass.work.filled);
  kept.filled = pass.work.filled;
  filterBytes(pass.filter, pass.waiting.data(), count, kept);
  handOver(pass, pass.work.filled);
}

}  // namespace

void filterIntoWorkFile(Program& program, FileChannel& input, FileChannel& work) {
  Pass pass{program.console, input, work, program.filter, {}, {}, 0};
  while (!atEnd(input)) filterWaiting(pass);
}

}  // namespace linemend
