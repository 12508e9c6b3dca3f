// How fast the character filter runs: alone (each of its ways, and the one
// the pass takes), and with its echo on the screen model alone, with the
// echo going to a redirected output (/dev/null), and with the model rendered
// to a pseudo-terminal whose other side is drained by a thread.
//
//   filter_bench [megabytes]   (default 20)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cleanup/character_filter.h"
#include "console/screen_output.h"
#include "support/generated_text.h"
#include "support/kept_block.h"

namespace {

using linemend::Console;
using linemend::FilterState;

// Every run starts from a reset filter and a cleared screen, so rounds can share a console. The
// clearing is off the clock, the final presentConsole on it. kept is zeroed first, so it holds the
// latest run's count, not a sum.
double runFilter(const std::string& text, Console& console, std::size_t& kept) {
  FilterState state;
  linemend::resetFilter(state);
  linemend::testing::KeptBlock block;
  kept = 0;
  linemend::clearScreen(console);
  const auto start = std::chrono::steady_clock::now();
  // In 512-byte pieces, as the pass hands over its input blocks.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // The last piece may be short: 20000000 bytes make 39062 full pieces and one of 256.
  for (std::size_t at = 0; at < text.size(); at += 512) {
    linemend::testing::filterAndEcho(state, console, bytes + at,
                                     std::min<std::size_t>(512, text.size() - at), block);
    kept += block.filled;
  }
  linemend::presentConsole(console);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

using Filter = std::size_t (*)(FilterState&, const std::uint8_t*, std::size_t, std::uint8_t*);

// The filter alone, in 512-byte pieces as the pass reads them, into one
// buffer as the pass's.
double runFilterAlone(const std::string& text, Filter filter, std::size_t& kept) {
  FilterState state;
  linemend::resetFilter(state);
  std::vector<std::uint8_t> out(2 * 512 + linemend::kFilterRoom);
  kept = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < text.size(); at += 512) {
    kept += filter(state, bytes + at, std::min<std::size_t>(512, text.size() - at), out.data());
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

void report(const char* what, std::size_t bytes, double seconds) {
  std::printf("%-34s %8.3f s  %9.1f MB/s\n", what, seconds,
              static_cast<double>(bytes) / seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 20;
  const std::string text =
      linemend::testing::generatedText(static_cast<std::size_t>(megabytes) * 1000 * 1000);
  // A round of 20 MB takes about 10 ms, short enough for one slice of
  // another task to land in it: the best of several is the filter's own.
  constexpr int kRounds = 9;
  std::size_t kept = 0;

  // The filter alone, its ways in turn in every round.
  struct Way {
    const char* what;
    Filter filter;
    double best = 1e9;
  };
  std::vector<Way> ways = {{"filter alone, as the pass takes it", linemend::filterInto},
                           {"filter alone, plain runs", linemend::filterIntoByRuns}};
  if (linemend::wideFilterAvailable()) {
    ways.push_back({"filter alone, wide steps", linemend::filterIntoWide});
  }
  if (linemend::compressFilterAvailable()) {
    ways.push_back({"filter alone, wide steps, compress", linemend::filterIntoCompress});
  }
  for (int i = 0; i < kRounds; ++i) {
    for (Way& way : ways) way.best = std::min(way.best, runFilterAlone(text, way.filter, kept));
  }

  double model = 1e9;
  {
    auto console = std::make_unique<Console>();
    linemend::openDetachedConsole(*console);
    for (int i = 0; i < kRounds; ++i) model = std::min(model, runFilter(text, *console, kept));
  }

  double devNull = 1e9;
  {
    const int fd = ::open("/dev/null", O_WRONLY);
    auto console = std::make_unique<Console>();
    linemend::openDisplay(console->display, fd);
    console->cells.fill(32);
    for (int i = 0; i < kRounds; ++i) devNull = std::min(devNull, runFilter(text, *console, kept));
    ::close(fd);
  }

  double rendered = 1e9;
  std::atomic<std::size_t> terminalBytes{0};
  {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      std::perror("openpty");
      return 1;
    }
    std::atomic<bool> stop{false};
    std::thread drain([&] {
      char buffer[65536];
      while (!stop.load()) {
        struct pollfd wait {};
        wait.fd = master;
        wait.events = POLLIN;
        if (::poll(&wait, 1, 20) <= 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) terminalBytes += static_cast<std::size_t>(n);
        if (n == 0) break;
      }
    });
    auto console = std::make_unique<Console>();
    linemend::openDisplay(console->display, slave);
    console->cells.fill(32);
    for (int i = 0; i < kRounds; ++i) {
      rendered = std::min(rendered, runFilter(text, *console, kept));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    drain.join();
    ::close(slave);
    ::close(master);
  }

  std::printf("input %zu bytes, %zu kept, best of %d rounds\n", text.size(), kept, kRounds);
  for (const Way& way : ways) report(way.what, text.size(), way.best);
  std::printf("filter alone, as the pass takes it: %.1f MB/s (goal: at least 2000 MB/s)\n",
              static_cast<double>(text.size()) / ways.front().best / 1e6);
  report("filter + echo, model only", text.size(), model);
  report("filter + echo, redirected /dev/null", text.size(), devNull);
  report("filter + echo, rendered to a pty", text.size(), rendered);
  std::printf("rendering adds %.1f%% to the model-only time (goal: at most 30%%)\n",
              (rendered - model) / model * 100.0);
  std::printf("terminal received %zu bytes over %d rounds\n", terminalBytes.load(), kRounds);
  return 0;
}
