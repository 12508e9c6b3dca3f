// The cleaning pass over a large generated text, beside a plain copy of the
// same file in 512-byte blocks. The echo goes to /dev/null (redirected
// output). Prints figures; judges nothing.
//
//   cleaning_pass_bench [megabytes (200)] [directory ($TMPDIR or /tmp)]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cleanup/character_filter.h"
#include "cleanup/cleaning_pass.h"
#include "console/console.h"
#include "console/screen_output.h"
#include "mainflow/program.h"
#include "platform/dos_file_system.h"
#include "records/fault.h"
#include "support/kept_block.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// On Linux ru_maxrss is in KiB and is the highest the process has reached so far. It never falls,
// so two readings differ only by what raised the peak in between.
long peakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Goes on after a short write from the byte where it stopped. A write that fails or takes nothing
// gives false, and what was already written stays in the file.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Prose-like text: words, sentences, doubled blanks, empty lines with CR LF,
// now and then a tab or a byte above 126, so every branch of the filter runs.
bool generate(const std::string& path, std::size_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  static const char* const words[] = {"the",   "quick", "brown", "fox",  "jumps", "over",
                                      "lazy",  "dog",   "and",   "then", "runs",  "away",
                                      "again", "while", "it",    "is",   "late",  "now"};
  // A fixed seed gives the same text for the same size, so runs can be compared.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    // A linear congruential generator that relies on unsigned wrap-around at 32 bits. The low bits
    // of such a generator repeat after short periods, so the result comes from bits 16 to 30: 0 to
    // 32767.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  std::string chunk;
  std::size_t written = 0;
  while (written < bytes) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      chunk += words[next() % 18];
      // Of 100 words about 8 are followed by a full stop and two blanks, 2 by a question mark and
      // an empty line, 5 by a line end, 1 by a tab and a high byte, and 84 by one blank.
      const unsigned r = next() % 100;
      if (r < 8) {
        chunk += ".  ";
      } else if (r < 10) {
        chunk += "?\r\n\r\n";
      } else if (r < 15) {
        chunk += "\r\n";
      } else if (r < 16) {
        chunk += "\t\xe9 ";
      } else {
        chunk += ' ';
      }
    }
    // A chunk runs a little past 1 MiB, as it stops only after a whole word and its ending. The
    // last one is cut here, so the file holds exactly the bytes asked for, even if that splits a
    // word or a CR LF.
    const std::size_t take = std::min(chunk.size(), bytes - written);
    if (!writeAll(fd, chunk.data(), take)) {
      ::close(fd);
      return false;
    }
    written += take;
  }
  return ::close(fd) == 0;
}

// Times the whole child, from the fork through dd's start-up to its exit. With flush, dd syncs the
// output before it ends; without it the data may still be in the page cache. Gives -1.0 when dd
// does not end with status 0.
double ddCopy(const std::string& from, const std::string& to, bool flush) {
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    // dd writes its transfer statistics to standard error, where they would mix with the figures.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    const std::string in = "if=" + from;
    const std::string out = "of=" + to;
    if (flush) {
      ::execlp("dd", "dd", in.c_str(), out.c_str(), "bs=512", "conv=fsync",
               static_cast<char*>(nullptr));
    } else {
      ::execlp("dd", "dd", in.c_str(), out.c_str(), "bs=512", static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A failed exec ends the child with 127, so a missing dd is caught here too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  return secondsSince(start);
}

// One read and one write for each full block, like dd, but in this process, so without a fork and
// an exec. Nothing is flushed.
double loopCopy(const std::string& from, const std::string& to) {
  const auto start = Clock::now();
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return -1.0;
  char block[512];
  for (;;) {
    const ssize_t n = ::read(in, block, sizeof block);
    if (n <= 0) break;
    if (!writeAll(out, block, static_cast<std::size_t>(n))) break;
  }
  ::close(in);
  ::close(out);
  return secondsSince(start);
}

// What the pass costs without its channels: the same bytes read in 512-byte
// blocks straight into the filter and its echo, as the pass hands them over,
// the kept bytes only counted.
double filterOnly(const std::string& from, std::size_t& kept) {
  auto program = std::make_unique<linemend::Program>();
  const int nothingIn = ::open("/dev/null", O_RDONLY);
  const int nothingOut = ::open("/dev/null", O_WRONLY);
  linemend::openConsole(program->console, nothingIn, nothingOut);
  // Reset once, before the first block; the same state then goes through every call, so the blocks
  // are filtered as one text.
  linemend::resetFilter(program->filter);
  linemend::testing::KeptBlock block;
  std::size_t keptBytes = 0;
  const auto start = Clock::now();
  const int in = ::open(from.c_str(), O_RDONLY);
  unsigned char input[512];
  for (;;) {
    const ssize_t n = ::read(in, input, sizeof input);
    if (n <= 0) break;
    linemend::testing::filterAndEcho(program->filter, program->console, input,
                                     static_cast<std::size_t>(n), block);
    keptBytes += block.filled;
  }
  ::close(in);
  linemend::presentConsole(program->console);
  const double seconds = secondsSince(start);
  ::close(nothingIn);
  ::close(nothingOut);
  kept = keptBytes;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 200.0;
  const char* base = argc > 2 ? argv[2] : std::getenv("TMPDIR");
  std::string directory = std::string(base && *base ? base : "/tmp") + "/linemend-bench-XXXXXX";
  // mkdtemp puts the real name over the X's in the string itself, so directory holds the created
  // path from here on.
  if (!::mkdtemp(directory.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const auto bytes = static_cast<std::size_t>(megabytes * 1024 * 1024);
  const std::string chosen = directory + "/bench.txt";
  const std::string copy = directory + "/copy.txt";
  if (!generate(chosen, bytes)) {
    std::perror("generate");
    return 1;
  }

  // Each copy is removed before the next starts, so all three write a new file instead of
  // truncating an old one.
  const double dd = ddCopy(chosen, copy, false);
  ::unlink(copy.c_str());
  // The pass syncs the work file before the original goes; so does this copy.
  const double ddSynced = ddCopy(chosen, copy, true);
  ::unlink(copy.c_str());
  const double loop = loopCopy(chosen, copy);
  ::unlink(copy.c_str());

  std::size_t kept = 0;
  const double filter = filterOnly(chosen, kept);

  ::unsetenv("COMSPEC");  // the built-in rename
  auto program = std::make_unique<linemend::Program>();
  linemend::setUpDrives(program->files, directory);
  const int nothingIn = ::open("/dev/null", O_RDONLY);
  const int nothingOut = ::open("/dev/null", O_WRONLY);
  linemend::openConsole(program->console, nothingIn, nothingOut);
  program->request.fileChoice = linemend::FileChoice{"BENCH.TXT", "", "BENCH.TXT"};
  // This peak already includes the generator's chunk and the filter run above, so the later
  // reading shows only what the pass needs beyond them.
  const long peakBefore = peakKilobytes();

  const auto start = Clock::now();
  // Only a ProgramExit sets the status. If cleanFile returns normally or throws a Fault it stays
  // -1, and the benchmark ends with 1.
  int status = -1;
  try {
    linemend::cleanFile(program->console, program->files, program->channels, program->filter,
                        program->request.fileChoice);
  } catch (const linemend::ProgramExit& exit) {
    status = exit.status;
  } catch (const linemend::Fault& fault) {
    std::fprintf(stderr, "fault %d at %04X:%04X\n", fault.error, fault.where.subsystem,
                 fault.where.operation);
  }
  const double pass = secondsSince(start);
  const long peakAfter = peakKilobytes();

  // A failed dd is -1.0, so the loop's time then becomes the divisor. A pass of 0.6 s against a dd
  // of 0.5 s prints 1.20.
  const double copySeconds = dd > 0 ? dd : loop;
  std::printf("input            %.1f MB\n", static_cast<double>(bytes) / (1024 * 1024));
  std::printf("dd bs=512        %.3f s\n", dd);
  std::printf("dd conv=fsync    %.3f s\n", ddSynced);
  std::printf("512-byte loop    %.3f s\n", loop);
  std::printf("filter and echo  %.3f s  (512-byte reads, no output file, %zu bytes kept)\n", filter,
              kept);
  std::printf("cleaning pass    %.3f s  (exit status %d)\n", pass, status);
  std::printf("pass / copy      %.2f\n", pass / copySeconds);
  if (ddSynced > 0) {
    // The goal is the whole program's, against dd and the deletion together.
    std::printf("pass / synced    %.2f  (goal: see whole_program_bench)\n", pass / ddSynced);
  }
  std::printf("peak RSS         %ld KB before the pass, %ld KB after\n", peakBefore, peakAfter);

  ::unlink(chosen.c_str());
  ::unlink((directory + "/XYZXYZ").c_str());
  ::rmdir(directory.c_str());
  return status == 0 ? 0 : 1;
}
