#include "cleanup/pass_loop.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "cleanup/character_filter.h"
#include "console/screen_output.h"
#include "platform/host_files.h"
#include "platform/terminal_mode.h"
#include "records/run_copy.h"

namespace linemend {

namespace {

// Every this many blocks of the work file the host is asked to start
// writing them out (8 MiB), so the sync at the end waits for little.
constexpr unsigned kBlocksPerWriteback = 16384;

// The filter hands the work file's full blocks over this many at a time.
constexpr std::size_t kBlocksPerBatch = 64;
constexpr std::size_t kBatchBytes = kBlocksPerBatch * kChannelBlock;

// Kept bytes: a batch being filled, and what one more input block adds (at
// most two bytes for each).
struct KeptBytes {
  RoomyBytes<kBatchBytes + 2 * kChannelBlock> bytes;
  std::size_t filled = 0;

  void writeByte(std::uint8_t byte) { bytes[filled++] = byte; }
  void writeBytes(const std::uint8_t* from, std::size_t count) {
    copyRun(&bytes[filled], from, count);
    filled += count;
  }
};

// The work file's side: its full blocks echoed and written, in order, by a
// thread of their own while the filter goes on with the next input blocks
// (or in this thread when no other can start). A block the host refuses is
// on the console and nothing after it.
struct Writer {
  Console& console;
  FileChannel& work;
  std::mutex mutex;
  std::condition_variable changed;
  const std::uint8_t* batch = nullptr;  // handed over, not yet written
  std::size_t blocks = 0;
  bool closing = false;
  std::exception_ptr failure;  // the fault of the first refused block
  unsigned blocksSinceWriteback = 0;
};

void writeBlocks(Writer& writer, const std::uint8_t* kept, std::size_t blocks) {
  FileChannel& work = writer.work;
  for (std::size_t block = 0; block < blocks; ++block, kept += kChannelBlock) {
    echoKeptText(writer.console, kept, kChannelBlock);
    writeBytes(work, kept, kChannelBlock);
    if (++writer.blocksSinceWriteback == kBlocksPerWriteback) {
      writer.blocksSinceWriteback = 0;
      startWriteback(work.handle);
    }
  }
}

void writeHandedBatches(Writer& writer) {
  std::unique_lock lock(writer.mutex);
  for (;;) {
    while (writer.batch == nullptr && !writer.closing) writer.changed.wait(lock);
    if (writer.batch == nullptr) return;
    lock.unlock();
    std::exception_ptr failure;
    try {
      writeBlocks(writer, writer.batch, writer.blocks);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    writer.failure = failure;
    writer.batch = nullptr;
    writer.changed.notify_all();
    if (failure) return;
  }
}

// The pass's large buffers, taken once for the whole run and never on the
// stack, so a small stack limit cannot end a run part way. One pass at a
// time uses them.
struct PassBuffers {
  RoomyBytes<kChannelBlock> waiting;  // the input's bytes, with room to copy runs
  std::array<KeptBytes, 2> kept;      // one filled while the other is written
};
PassBuffers passBuffers;

struct Pass {
  FileChannel& input;
  FilterState& filter;
  Writer& writer;
  std::thread thread;
  RoomyBytes<kChannelBlock>& waiting;
  std::array<KeptBytes, 2>& kept;
  unsigned filling = 0;
};

// Every handler runs on the main thread: the writer starts with every
// asynchronous signal blocked, from its first instruction on.
void startWriter(Pass& pass, Writer& writer) {
  blockSignalsForNewThread();
  try {
    pass.thread = std::thread(writeHandedBatches, std::ref(writer));
  } catch (const std::system_error&) {
    // No second thread: the blocks are written here, between the reads.
  } catch (...) {
    restoreSignalsAfterNewThread();
    throw;
  }
  restoreSignalsAfterNewThread();
}

// Waits until the writer has taken everything handed over; false once a
// block was refused.
bool writerFree(Pass& pass, std::unique_lock<std::mutex>& lock) {
  Writer& writer = pass.writer;
  while (writer.batch != nullptr) writer.changed.wait(lock);
  return !writer.failure;
}

// The full blocks of the batch being filled go to the writer; the rest
// starts the other batch.
void handOver(Pass& pass, std::size_t blocks) {
  Writer& writer = pass.writer;
  KeptBytes& full = pass.kept[pass.filling];
  KeptBytes& next = pass.kept[pass.filling ^ 1];
  if (pass.thread.joinable()) {
    std::unique_lock lock(writer.mutex);
    if (!writerFree(pass, lock)) return;
    writer.batch = full.bytes.data();
    writer.blocks = blocks;
    writer.changed.notify_all();
  } else {
    try {
      writeBlocks(writer, full.bytes.data(), blocks);
    } catch (...) {
      writer.failure = std::current_exception();
      return;
    }
  }
  const std::size_t handed = blocks * kChannelBlock;
  next.filled = full.filled - handed;
  std::memcpy(next.bytes.data(), full.bytes.data() + handed, next.filled);
  pass.filling ^= 1;
}

bool writerFailed(Pass& pass) {
  std::lock_guard lock(pass.writer.mutex);
  return static_cast<bool>(pass.writer.failure);
}

// The bytes waiting in the input block up to the next Ctrl-Z, through the
// filter. The caller has checked that the next byte is one to deliver.
void filterWaiting(Pass& pass) {
  const std::span<const std::uint8_t> taken = takeBytesBeforeEndOfText(pass.input);
  std::memcpy(pass.waiting.data(), taken.data(), taken.size());
  KeptBytes& kept = pass.kept[pass.filling];
  filterBytes(pass.filter, pass.waiting.data(), taken.size(), kept);
  if (kept.filled >= kBatchBytes) handOver(pass, kBlocksPerBatch);
}

// Every full block written (also after a read fault, as the blocks before
// it were), the writer ended; the rest echoed and left waiting in the work
// file's buffer, where the next step or a failure stop finds it.
void finish(Pass& pass, FileChannel& work) {
  KeptBytes& kept = pass.kept[pass.filling];
  const std::size_t blocks = kept.filled / kChannelBlock;
  if (blocks > 0 && !writerFailed(pass)) handOver(pass, blocks);
  Writer& writer = pass.writer;
  if (pass.thread.joinable()) {
    {
      std::unique_lock lock(writer.mutex);
      writerFree(pass, lock);
      writer.closing = true;
      writer.changed.notify_all();
    }
    pass.thread.join();
  }
  if (writer.failure) std::rethrow_exception(writer.failure);
  const KeptBytes& rest = pass.kept[pass.filling];
  echoKeptText(writer.console, rest.bytes.data(), rest.filled);
  writeBytes(work, rest.bytes.data(), rest.filled);
}

}  // namespace

void filterIntoWorkFile(Console& console, FilterState& filter, FileChannel& input,
                        FileChannel& work) {
  Writer writer{console, work, {}, {}, nullptr, 0, false, {}, 0};
  Pass pass{input, filter, writer, {}, passBuffers.waiting, passBuffers.kept, 0};
  pass.kept[0].filled = 0;
  startWriter(pass, writer);
  std::exception_ptr readFault;
  try {
    while (!writerFailed(pass) && !atEnd(input)) filterWaiting(pass);
  } catch (...) {
    readFault = std::current_exception();
  }
  finish(pass, work);
  if (readFault) std::rethrow_exception(readFault);
}

}  // namespace linemend
