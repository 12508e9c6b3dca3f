#include "cleanup/pass_loop.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cleanup/character_filter.h"
#include "console/screen_output.h"
#include "console/short_copy.h"
#include "platform/writeback.h"

namespace linemend {

namespace {

// Every this many blocks of the work file the host is asked to start
// writing them out (8 MiB), so the sync at the end waits for little.
constexpr unsigned kBlocksPerWriteback = 16384;

// Where the pass puts what the filter keeps: the echo on the console, the
// bytes into the work file's block, which goes out whenever it is full.
struct PassOutput {
  Console& console;
  FileChannel& work;
  unsigned blocksSinceWriteback = 0;

  void printByte(std::uint8_t byte) { linemend::printByte(console, byte); }
  void printBytes(const std::uint8_t* bytes, std::size_t count) { echoText(console, bytes, count); }
  std::size_t room() const { return kChannelBlock - work.filled; }
  void writeByte(std::uint8_t byte) {
    work.buffer[work.filled++] = byte;
    if (work.filled == kChannelBlock) blockFull();
  }
  // Never more than room().
  void writeBytes(const std::uint8_t* bytes, std::size_t count) {
    copyShort(work.buffer.data() + work.filled, bytes, count);
    work.filled += count;
    if (work.filled == kChannelBlock) blockFull();
  }
  void blockFull() {
    writeOutBlock(work);
    if (++blocksSinceWriteback == kBlocksPerWriteback) {
      blocksSinceWriteback = 0;
      startWriteback(work.handle);
    }
  }
};

// The bytes waiting in the input block up to the next Ctrl-Z, through the
// filter. The caller has checked that the next byte is one to deliver.
void filterWaiting(FilterState& filter, FileChannel& input, PassOutput& output) {
  const std::uint8_t* first = input.buffer.data() + input.next;
  const std::size_t waiting = input.filled - input.next;
  const void* endOfText = std::memchr(first, kEndOfText, waiting);
  const std::size_t count =
      endOfText ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(endOfText) - first)
                : waiting;
  filterBytes(filter, first, count, output, output);
  input.next += count;
}

}  // namespace

void filterIntoWorkFile(Program& program, FileChannel& input, FileChannel& work) {
  PassOutput output{program.console, work};
  while (!atEnd(input)) filterWaiting(program.filter, input, output);
}

}  // namespace linemend
