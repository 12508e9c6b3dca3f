// How the whole program copes with one very large folder, beside the host's
// own listing of it (`ls -f | wc -l`, timed in the same rounds): the time
// from the request prompt to the first page of ALL, and that time over the
// listing's; the time from the prompt to the end of a run that names one
// file exactly, and how much more that takes than the same run in an empty
// folder; the peak memory of each run. Interleaved rounds, min, median and
// max, each figure beside its goal. Figures only: nothing here passes or
// fails.
//
//   big_folder_bench [--rounds N] [--binary PATH]... [ENTRIES ...]
//
// Defaults: 7 rounds, the build's program, 1000000 and 2000000 entries.
// With --binary given more than once (an old build and a new one), every
// program runs in every round on the same folder, so their figures compare.
//
// The folder is made on a tmpfs of its own (root is needed to mount it), so
// the disk does not decide the figures. Most entries are hard links to one
// empty file, which keeps the tmpfs small; each is still a plain file in the
// listing. One entry in a hundred has a long name and gets an alias.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "spread.h"

namespace {

using linemend::bench::Spread;
using linemend::bench::spreadOf;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kRequestPrompt = "HIT ENTER TO END?";
constexpr std::string_view kPageQuestion = "HIT ENTER FOR MAIN MENU?";
// ALL to its first page over `ls -f | wc -l` on the same folder.
constexpr double kGoalAllOverListing = 1.15;
// An exact name in the big folder over the same run in an empty one.
constexpr double kGoalExactOverEmpty = 0.1;

// The other goals grow with the folder: those for a million entries, and
// twice them for two million.
double goalAllSeconds(unsigned long entries) {
  return entries > 1500000 ? 1.2 : 0.6;
}
double goalExactSeconds(unsigned long entries) {
  return entries > 1500000 ? 1.6 : 0.8;
}
double goalMebibytes(unsigned long entries) {
  return entries > 1500000 ? 160.0 : 80.0;
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void writeFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("create " + path);
  writeAll(fd, bytes);
  ::close(fd);
}

struct Tmpfs {
  std::string path;
  bool mounted = false;

  Tmpfs() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/linemend-folder-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) fail("mkdtemp");
    path = buffer.data();
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256m,mode=0755") != 0) {
      const int cause = errno;
      ::rmdir(path.c_str());
      errno = cause;
      fail("mount a tmpfs (root is needed)");
    }
    mounted = true;
  }
  ~Tmpfs() {
    if (mounted && ::umount2(path.c_str(), 0) != 0) ::umount2(path.c_str(), MNT_DETACH);
    ::rmdir(path.c_str());
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
};

void makeFolder(const std::string& folder, unsigned long entries) {
  if (::mkdir(folder.c_str(), 0755) != 0) fail("mkdir " + folder);
  const std::string seed = folder + "/f0000000.txt";
  writeFile(seed, "");
  char name[64];
  for (unsigned long i = 1; i < entries; ++i) {
    if (i % 100 == 0) {
      std::snprintf(name, sizeof name, "/long name %07lu.text", i);
    } else {
      std::snprintf(name, sizeof name, "/f%07lu.txt", i);
    }
    if (::link(seed.c_str(), (folder + name).c_str()) != 0) fail("link");
  }
  writeFile(folder + "/hist1.txt", "the market square.  it was   laid out\r\n\r\nfor fairs\r\n");
}

struct Run {
  double toMark = -1;  // from the request prompt to the mark; -1: never seen
  double toEnd = -1;   // from the request prompt to the end of the process
  double megabytes = 0;
  int status = -1;
};

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// Reads the program's output as fast as it comes, noting when the request
// prompt and then the mark went by.
struct Watch {
  int fd = -1;
  std::string_view mark;
  std::atomic<bool> promptSeen{false};
  Clock::time_point promptAt{};
  Clock::time_point markAt{};
  bool markSeen = false;

  void run() {
    std::string seen;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      if (markSeen) continue;
      seen.append(buffer.data(), static_cast<std::size_t>(n));
      if (!promptSeen) {
        const std::size_t at = seen.find(kRequestPrompt);
        if (at == std::string::npos) continue;
        promptAt = Clock::now();
        promptSeen = true;
        seen.erase(0, at + kRequestPrompt.size());
      }
      if (!mark.empty() && seen.find(mark) != std::string::npos) {
        markAt = Clock::now();
        markSeen = true;
      }
    }
  }
};

Run runProgram(const std::string& binary, const std::string& folder, const std::string& answerFile,
               std::string_view mark) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) fail("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(answerFile.c_str(), O_RDONLY);
    const int err = ::open("/dev/null", O_WRONLY);
    if (in < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(pipeFds[1], 1);
    ::dup2(err, 2);
    ::close(pipeFds[0]);
    ::unsetenv("COMSPEC");
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  Watch watch;
  watch.fd = pipeFds[0];
  watch.mark = mark;
  std::thread reader([&] { watch.run(); });
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const auto end = Clock::now();
  reader.join();
  ::close(pipeFds[0]);
  Run run;
  run.status = statusOf(status);
  run.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  if (watch.promptSeen) {
    run.toEnd = secondsBetween(watch.promptAt, end);
    if (watch.markSeen) run.toMark = secondsBetween(watch.promptAt, watch.markAt);
  }
  return run;
}

// The host's own listing of the folder, without sorting or looking at the
// entries, counted rather than shown: the floor of listing it at all.
double listingSeconds(const std::string& folder) {
  const auto from = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open("/dev/null", O_WRONLY);
    if (out < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::dup2(out, 1);
    ::execl("/bin/sh", "sh", "-c", "ls -f | wc -l", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (statusOf(status) != 0) throw std::runtime_error("ls -f | wc -l failed");
  return secondsBetween(from, Clock::now());
}

// One program's rounds.
struct Figures {
  std::string binary;
  std::vector<double> listing, all, allOverListing, allMebibytes;
  std::vector<double> exact, exactEmpty, exactOverEmpty, exactMebibytes;
  int allStatus = 0;
  int exactStatus = 0;
};

void timeRow(const std::string& what, const std::vector<double>& values, const char* unit,
             double goal) {
  const Spread spread = spreadOf(values);
  std::printf("  %-40s %7.3f %7.3f %7.3f %s", what.c_str(), spread.least, spread.middle,
              spread.most, unit);
  if (goal > 0) std::printf("  (goal %.2f %s)", goal, unit);
  std::printf("\n");
}

void memoryRow(const std::string& what, const std::vector<double>& mebibytes, double goal,
               int status) {
  const Spread spread = spreadOf(mebibytes);
  std::printf("  %-40s %7.1f %7.1f %7.1f MiB  (goal %.0f MiB)  exit %d\n", what.c_str(),
              spread.least, spread.middle, spread.most, goal, status);
}

void report(const Figures& figures, const std::string& label, unsigned long entries) {
  const std::string tag = label.empty() ? "" : label + " ";
  timeRow(tag + "ls -f | wc -l", figures.listing, "s", 0);
  timeRow(tag + "ALL, prompt to the first page", figures.all, "s", goalAllSeconds(entries));
  timeRow(tag + "ALL over ls -f | wc -l", figures.allOverListing, "x", kGoalAllOverListing);
  memoryRow(tag + "ALL, peak memory", figures.allMebibytes, goalMebibytes(entries),
            figures.allStatus);
  timeRow(tag + "exact name, prompt to the end", figures.exact, "s", goalExactSeconds(entries));
  timeRow(tag + "exact name, in an empty folder", figures.exactEmpty, "s", 0);
  timeRow(tag + "exact name, big minus empty folder", figures.exactOverEmpty, "s",
          kGoalExactOverEmpty);
  memoryRow(tag + "exact name, peak memory", figures.exactMebibytes, goalMebibytes(entries),
            figures.exactStatus);
}

bool cleanedInPlace(const std::string& folder) {
  struct stat info {};
  return ::stat((folder + "/hist1.txt").c_str(), &info) == 0 && info.st_size > 0;
}

void benchFolder(const std::vector<std::string>& binaries, unsigned long entries, int rounds) {
  Tmpfs tmpfs;
  const std::string folder = tmpfs.path + "/folder";
  const std::string empty = tmpfs.path + "/empty";
  const std::string allAnswers = tmpfs.path + "/all";
  const std::string exactAnswer = tmpfs.path + "/exact";
  writeFile(allAnswers, "all\r\r\r");
  writeFile(exactAnswer, "hist1.txt\r");

  std::printf("one folder of %lu entries on tmpfs, %d interleaved rounds\n", entries + 1, rounds);
  std::vector<Figures> figures(binaries.size());
  for (std::size_t i = 0; i < binaries.size(); ++i) {
    figures[i].binary = binaries[i];
    if (binaries.size() > 1)
      std::printf("  %c: %s\n", static_cast<char>('A' + i), binaries[i].c_str());
  }
  if (binaries.size() == 1) std::printf("  of %s\n", binaries[0].c_str());
  const auto madeFrom = Clock::now();
  makeFolder(folder, entries);
  if (::mkdir(empty.c_str(), 0755) != 0) fail("mkdir " + empty);
  writeFile(empty + "/hist1.txt", "the market square.  it was   laid out\r\n");
  std::printf("  (made in %.1f s)\n", secondsBetween(madeFrom, Clock::now()));
  std::printf("  %-40s %7s %7s %7s\n", "", "min", "median", "max");

  for (int round = 0; round < rounds; ++round) {
    for (Figures& program : figures) {
      const double listing = listingSeconds(folder);
      const Run all = runProgram(program.binary, folder, allAnswers, kPageQuestion);
      program.listing.push_back(listing);
      program.all.push_back(all.toMark);
      program.allOverListing.push_back(all.toMark / listing);
      program.allMebibytes.push_back(all.megabytes);
      if (all.status != 0) program.allStatus = all.status;
      const Run exact = runProgram(program.binary, folder, exactAnswer, {});
      const Run exactEmpty = runProgram(program.binary, empty, exactAnswer, {});
      program.exact.push_back(exact.toEnd);
      program.exactEmpty.push_back(exactEmpty.toEnd);
      program.exactOverEmpty.push_back(exact.toEnd - exactEmpty.toEnd);
      program.exactMebibytes.push_back(exact.megabytes);
      if (exact.status != 0) program.exactStatus = exact.status;
      if (exactEmpty.status != 0) program.exactStatus = exactEmpty.status;
      if (!cleanedInPlace(folder) || !cleanedInPlace(empty)) {
        std::printf("  (hist1.txt was not cleaned in place)\n");
      }
    }
  }
  for (std::size_t i = 0; i < figures.size(); ++i) {
    report(figures[i], figures.size() > 1 ? std::string(1, static_cast<char>('A' + i)) : "",
           entries);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int rounds = 7;
  std::vector<std::string> binaries;
  std::vector<unsigned long> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::string_view(argv[i]) == "--binary" && i + 1 < argc) {
      // Each run starts in the folder, so a relative path would not lead there.
      char* whole = ::realpath(argv[++i], nullptr);
      binaries.emplace_back(whole != nullptr ? whole : argv[i]);
      std::free(whole);
    } else {
      sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
  }
  if (binaries.empty()) binaries.emplace_back(LINEMEND_BINARY);
  if (sizes.empty()) sizes = {1000000UL, 2000000UL};
  try {
    for (const unsigned long entries : sizes) benchFolder(binaries, entries, rounds);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "big_folder_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}
