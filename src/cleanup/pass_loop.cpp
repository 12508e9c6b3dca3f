#include "cleanup/pass_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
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

// The filter hands the work file's full blocks over this many at a time, in
// a ring of this many batches. Each hand-over the writer has to wait for is
// a wake-up on each side: at 64 blocks they took a sixth of the pass.
constexpr std::size_t kBlocksPerBatch = 512;
constexpr std::size_t kBatches = 2;
constexpr std::size_t kBatchBytes = kBlocksPerBatch * kChannelBlock;
constexpr std::size_t kCacheLine = 64;

// Kept bytes: a batch being filled, and what one more input block adds (at
// most two bytes for each).
struct KeptBytes {
  RoomyBytes<kBatchBytes + 2 * kChannelBlock> bytes;
  std::size_t filled = 0;
  std::size_t blocks = 0;  // handed over: the full blocks at the start

  void writeByte(std::uint8_t byte) { bytes[filled++] = byte; }
  void writeBytes(const std::uint8_t* from, std::size_t count) {
    copyRun(&bytes[filled], from, count);
    filled += count;
  }
};

using Batches = std::array<KeptBytes, kBatches>;

// The work file's side: its full blocks echoed and written, in order, by a
// thread of their own while the filter goes on with the next input blocks
// (or in this thread when no other can start or there is no other CPU). A
// block the host refuses is on the console and nothing after it. Either
// side is woken only when it sleeps.
struct Writer {
  Console& console;
  FileChannel& work;
  Batches& batches;
  std::mutex mutex{};
  std::condition_variable handed{};  // the writer waits for a batch
  std::condition_variable freed{};   // the filter waits for room in the ring
  std::uint64_t handedCount = 0;
  std::uint64_t writtenCount = 0;  // refused ones too
  bool writerSleeping = false;
  bool filterSleeping = false;
  bool closing = false;
  std::atomic<bool> failed{false};
  std::exception_ptr failure{};  // the fault of the first refused block
  unsigned blocksSinceWriteback = 0;
};

void writeBlocks(Writer& writer, const std::uint8_t* kept, std::size_t blocks) {
  FileChannel& work = writer.work;
  for (std::size_t block = 0; block < blocks; ++block, kept += kChannelBlock) {
    // The filter wrote these lines on another core; the next block is
    // fetched while this one is echoed and written.
    if (block + 1 < blocks) {
      for (std::size_t ahead = 0; ahead < kChannelBlock; ahead += kCacheLine) {
        __builtin_prefetch(kept + kChannelBlock + ahead, 0);
      }
    }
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
    while (writer.writtenCount == writer.handedCount && !writer.closing) {
      writer.writerSleeping = true;
      writer.handed.wait(lock);
      writer.writerSleeping = false;
    }
    if (writer.writtenCount == writer.handedCount) return;
    const KeptBytes& batch = writer.batches[writer.writtenCount % kBatches];
    lock.unlock();
    std::exception_ptr failure;
    try {
      writeBlocks(writer, batch.bytes.data(), batch.blocks);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    ++writer.writtenCount;
    if (failure) {
      writer.failure = failure;
      writer.failed = true;
    }
    if (writer.filterSleeping) writer.freed.notify_one();
    if (failure) return;
  }
}

// The pass's large buffers, taken once for the whole run and never on the
// stack, so a small stack limit cannot end a run part way. One pass at a
// time uses them.
struct PassBuffers {
  RoomyBytes<kChannelBlock> waiting;  // the input's bytes, with room to copy runs
  Batches kept;                       // one filled while the others are written
};
PassBuffers passBuffers;

struct Pass {
  FileChannel& input;
  FilterState& filter;
  Writer& writer;
  std::thread thread;
  RoomyBytes<kChannelBlock>& waiting;
  Batches& kept;
  std::size_t filling = 0;
};

// Every handler runs on the main thread: the writer starts with every
// asynchronous signal blocked, from its first instruction on. With one CPU
// the two would only take turns on it, and each turn costs.
void startWriter(Pass& pass, Writer& writer) {
  if (processorsAvailable() < 2) return;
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

// Until the writer has room for one more batch (or, with `all`, has written
// every one); false once a block was refused.
bool waitForWriter(Writer& writer, std::unique_lock<std::mutex>& lock, bool all) {
  const std::uint64_t most = all ? 0 : kBatches - 1;
  while (!writer.failure && writer.handedCount - writer.writtenCount > most) {
    writer.filterSleeping = true;
    writer.freed.wait(lock);
    writer.filterSleeping = false;
  }
  return !writer.failure;
}

// The full blocks of the batch being filled go to the writer; the rest
// starts the next batch.
void handOver(Pass& pass, std::size_t blocks) {
  Writer& writer = pass.writer;
  KeptBytes& full = pass.kept[pass.filling];
  KeptBytes& next = pass.kept[(pass.filling + 1) % kBatches];
  full.blocks = blocks;
  if (pass.thread.joinable()) {
    std::unique_lock lock(writer.mutex);
    if (writer.failure) return;
    ++writer.handedCount;
    if (writer.writerSleeping) writer.handed.notify_one();
    if (!waitForWriter(writer, lock, false)) return;
  } else {
    try {
      writeBlocks(writer, full.bytes.data(), blocks);
    } catch (...) {
      writer.failure = std::current_exception();
      writer.failed = true;
      return;
    }
  }
  const std::size_t handed = blocks * kChannelBlock;
  next.filled = full.filled - handed;
  std::memcpy(next.bytes.data(), full.bytes.data() + handed, next.filled);
  pass.filling = (pass.filling + 1) % kBatches;
}

// The bytes waiting in the input block up to the next Ctrl-Z, through the
// filter. The caller has checked that the next byte is one to deliver.
void filterWaiting(Pass& pass) {
  const std::span<const std::uint8_t> taken = takeBytesBeforeEndOfText(pass.input);
  std::memcpy(pass.waiting.data(), taken.data(), taken.size());
  KeptBytes& kept = pass.kept[pass.filling];
  // The batch's next lines were last read by the writer, on another core:
  // asked for early, they come while the filter works.
  for (std::size_t ahead = 0; ahead < 2 * kChannelBlock; ahead += kCacheLine) {
    __builtin_prefetch(&kept.bytes[std::min(kept.filled + ahead, kBatchBytes)], 1);
  }
  filterBytes(pass.filter, pass.waiting.data(), taken.size(), kept);
  if (kept.filled >= kBatchBytes) handOver(pass, kBlocksPerBatch);
}

// Every full block written (also after a read fault, as the blocks before
// it were), the writer ended; the rest echoed and left waiting in the work
// file's buffer, where the next step or a failure stop finds it.
void finish(Pass& pass, FileChannel& work) {
  const std::size_t blocks = pass.kept[pass.filling].filled / kChannelBlock;
  Writer& writer = pass.writer;
  if (blocks > 0 && !writer.failed) handOver(pass, blocks);
  if (pass.thread.joinable()) {
    {
      std::unique_lock lock(writer.mutex);
      waitForWriter(writer, lock, true);
      writer.closing = true;
      if (writer.writerSleeping) writer.handed.notify_one();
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
  Writer writer{console, work, passBuffers.kept};
  Pass pass{input, filter, writer, {}, passBuffers.waiting, passBuffers.kept, 0};
  pass.kept[0].filled = 0;
  startWriter(pass, writer);
  std::exception_ptr readFault;
  try {
    while (!writer.failed && !atEnd(input)) filterWaiting(pass);
  } catch (...) {
    readFault = std::current_exception();
  }
  finish(pass, work);
  if (readFault) std::rethrow_exception(readFault);
}

}  // namespace linemend
