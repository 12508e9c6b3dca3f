// How long the whole program takes to clean a large file, beside two floors:
// a plain block copy of the same file flushed to the disk (dd bs=512
// conv=fsync) plus the deletion of a copy of the original, the one thing the
// program does that dd does not; and the parts of the pass timed apart, in
// this process: the 512-byte reads of the file alone, the 512-byte writes of
// as many bytes as the cleaned file holds alone, their fsync, and the rm.
// Also the CPU the program and dd take, beside the CPU of writing the bytes
// of the redirected echo into a pipe alone (dd writes none) and of reading
// the cleaned file back once (the run's check of its work file), the same
// on one CPU, and what a real terminal costs beside redirected output.
// Figures only: nothing here passes or fails.
//
//   whole_program_bench [--rounds N] [--load K] [--pty MEGABYTES]
//                       [--binary PATH ...] [MEGABYTES ...]
//
// Defaults: 7 rounds, no other work, 20 MB on the terminal, 200 MB, the
// program this build made. --load starts K busy loops that run through
// every round, so the figures show a busy machine. Each --binary adds a
// program; several are measured side by side in the same rounds (an older
// build beside this one). Each run answers the request screen with the
// file's exact name; the pass is a run less the run on an empty file, which
// takes out the start-up pause.
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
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

extern char** environ;

namespace {

using linemend::bench::Spread;
using linemend::bench::spreadOf;
using Clock = std::chrono::steady_clock;

// The terminal is sent only changed cells, so the blank after "?" may never
// go by.
constexpr std::string_view kPrompt = "HIT ENTER TO END?";

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::string makeScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/linemend-bench-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return buffer.data();
}

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Text of the kind the program is for: CR LF lines, runs of blanks, empty
// lines, tabs, sentences in lower case and a few bytes above 126.
std::string sampleBlock() {
  const char* lines[] = {
      "the harbour  was quiet that morning.the boats lay   at anchor\r\n",
      "\r\n",
      "\r\n",
      "  a gull\tcried over the wall ,and the tide turned!who would sail today?\r\n",
      "nobody  answered.the bell rang twice \xb0 then stopped\r\n",
      "\r\n",
      "by noon the wind had   come round to the west and the first sails went out\r\n",
  };
  std::string block;
  while (block.size() < 64 * 1024) {
    for (const char* line : lines) block += line;
  }
  return block;
}

void writeGeneratedFile(const std::string& path, std::size_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const std::string block = sampleBlock();
  std::size_t left = bytes;
  while (left > 0) {
    const std::size_t n = left < block.size() ? left : block.size();
    writeAll(fd, block.data(), n);
    left -= n;
  }
  ::close(fd);
}

void copyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) throw std::runtime_error("cannot copy " + from);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("read failed");
    if (n == 0) break;
    writeAll(out, buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(in);
  ::close(out);
}

std::size_t fileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

struct Timing {
  double whole = 0;        // start to end of the process
  double afterPrompt = 0;  // from the request prompt to the end
  double cpu = 0;          // user and system time
  int status = -1;
  long peakKilobytes = 0;       // peak resident memory
  std::size_t outputBytes = 0;  // what standard output carried
};

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

double cpuSeconds(const struct rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits for the child and fills in what the end of a run tells.
void waitFor(pid_t pid, Clock::time_point start, Timing& timing) {
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  timing.whole = secondsBetween(start, Clock::now());
  timing.cpu = cpuSeconds(usage);
  timing.peakKilobytes = usage.ru_maxrss;
  timing.status = statusOf(status);
}

// In a child before its exec: confined to one CPU when cpu is not -1.
void confineTo(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(125);
}

// This process confined to one CPU (or back to the CPUs it had) while it
// times the parts of the pass.
struct OwnConfinement {
  cpu_set_t before{};
  bool confined = false;
  explicit OwnConfinement(int cpu) {
    if (cpu < 0 || ::sched_getaffinity(0, sizeof before, &before) != 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    confined = ::sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~OwnConfinement() {
    if (confined) ::sched_setaffinity(0, sizeof before, &before);
  }
  OwnConfinement(const OwnConfinement&) = delete;
  OwnConfinement& operator=(const OwnConfinement&) = delete;
};

// Reads fd until it ends, noting when the request prompt went by.
struct Drain {
  int fd = -1;
  std::atomic<bool> promptSeen{false};
  Clock::time_point promptAt{};
  std::size_t bytes = 0;

  void run() {
    std::string tail;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // end of output, or EIO once the pty's child is gone
      bytes += static_cast<std::size_t>(n);
      if (promptSeen) continue;
      tail.append(buffer.data(), static_cast<std::size_t>(n));
      if (tail.find(kPrompt) != std::string::npos) {
        promptAt = Clock::now();
        promptSeen = true;
      } else if (tail.size() > kPrompt.size()) {
        tail.erase(0, tail.size() - kPrompt.size());
      }
    }
  }
};

void prepareChildEnvironment() {
  ::unsetenv("COMSPEC");  // the built-in rename
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  if (!::getenv("TERM")) ::setenv("TERM", "xterm-256color", 1);
}

// Waits for the child while what it writes to fd is read as fast as it
// comes; fd is closed after. The end is the child's.
Clock::time_point waitDraining(pid_t pid, int fd, Clock::time_point start, Drain& drain,
                               Timing& timing) {
  drain.fd = fd;
  std::thread reader([&] { drain.run(); });
  waitFor(pid, start, timing);
  const auto end = Clock::now();
  reader.join();
  ::close(fd);
  return end;
}

// The program with its standard input from a file holding the answer and its
// standard output into a pipe that is read as fast as it comes.
Timing runRedirected(const std::string& binary, const std::string& directory,
                     const std::string& answerFile, int cpu) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  Timing timing;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(answerFile.c_str(), O_RDONLY);
    const int err = ::open("/dev/null", O_WRONLY);
    if (in < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(pipeFds[1], 1);
    ::dup2(err, 2);
    ::close(pipeFds[0]);
    confineTo(cpu);
    prepareChildEnvironment();
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  Drain drain;
  const Clock::time_point end = waitDraining(pid, pipeFds[0], start, drain, timing);
  timing.afterPrompt = drain.promptSeen ? secondsBetween(drain.promptAt, end) : timing.whole;
  timing.outputBytes = drain.bytes;
  return timing;
}

// A process that writes as many bytes into a pipe as the run's echo put
// there, 64 KiB a call from memory, the pipe read as fast as it comes: what
// the echo's bytes cost the kernel, which dd beside the run does not pay.
Timing runPipeWriter(std::size_t bytes, int cpu) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  const std::string text = sampleBlock();
  Timing timing;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    confineTo(cpu);
    for (std::size_t left = bytes; left > 0;) {
      const std::size_t n = std::min<std::size_t>(left, 64 * 1024);
      const ssize_t put = ::write(pipeFds[1], text.data(), n);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) ::_exit(1);
      left -= static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  Drain drain;
  waitDraining(pid, pipeFds[0], start, drain, timing);
  return timing;
}

// A process that reads the cleaned file through once, 128 KiB a call, as
// the run reads its work file back before the replacement to check that it
// holds what was written: another cost dd does not pay.
Timing runReadBack(const std::string& path, int cpu) {
  Timing timing;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    confineTo(cpu);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) ::_exit(126);
    std::vector<char> block(128 * 1024);
    for (off_t offset = 0;;) {
      const ssize_t n = ::pread(fd, block.data(), block.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ::_exit(1);
      if (n == 0) ::_exit(0);
      offset += n;
    }
  }
  waitFor(pid, start, timing);
  return timing;
}

// The program on a pseudo-terminal of 80 x 25; the answer is typed once the
// request prompt is on the screen (raw mode is on by then).
Timing runOnPty(const std::string& binary, const std::string& directory,
                const std::string& answer) {
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  Timing timing;
  const auto start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    prepareChildEnvironment();
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Drain drain;
  drain.fd = master;
  std::thread reader([&] { drain.run(); });
  while (!drain.promptSeen) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      reader.join();
      ::close(master);
      timing.status = statusOf(status);
      return timing;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writeAll(master, answer.data(), answer.size());
  waitFor(pid, start, timing);
  const auto end = Clock::now();
  reader.join();
  ::close(master);
  timing.afterPrompt = secondsBetween(drain.promptAt, end);
  return timing;
}

Timing runDd(const std::string& from, const std::string& to, int cpu) {
  const std::string input = "if=" + from;
  const std::string output = "of=" + to;
  Timing timing;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    confineTo(cpu);
    ::execlp("dd", "dd", input.c_str(), output.c_str(), "bs=512", "conv=fsync", "status=none",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  waitFor(pid, start, timing);
  if (timing.status != 0) std::printf("  (dd ended with status %d)\n", timing.status);
  return timing;
}

// The file read to its end 512 bytes a call, as the pass reads it.
double timeReads(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  char block[512];
  const auto start = Clock::now();
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("read failed");
    if (n == 0) break;
  }
  const double took = secondsBetween(start, Clock::now());
  ::close(fd);
  return took;
}

struct WriteParts {
  double writes = 0;
  double sync = 0;
};

// A new file of the given size written 512 bytes a call, as the pass writes
// its work file, then its fsync.
WriteParts timeWrites(const std::string& path, std::size_t bytes) {
  const std::string text = sampleBlock();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  WriteParts parts;
  const auto start = Clock::now();
  for (std::size_t at = 0; at < bytes; at += 512) {
    const std::size_t count = std::min<std::size_t>(512, bytes - at);
    writeAll(fd, text.data() + at % (text.size() - 512), count);
  }
  const auto written = Clock::now();
  if (::fsync(fd) != 0) throw std::runtime_error("fsync failed");
  parts.writes = secondsBetween(start, written);
  parts.sync = secondsBetween(written, Clock::now());
  ::close(fd);
  return parts;
}

double timeUnlink(const std::string& path) {
  const auto start = Clock::now();
  if (::unlink(path.c_str()) != 0) throw std::runtime_error("cannot remove " + path);
  return secondsBetween(start, Clock::now());
}

// Busy loops that run until the benchmark ends, and die with it.
std::vector<pid_t> startOtherWork(int loops) {
  std::vector<pid_t> children;
  for (int i = 0; i < loops; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) children.push_back(pid);
  }
  return children;
}

void stopOtherWork(const std::vector<pid_t>& children) {
  for (const pid_t pid : children) ::kill(pid, SIGKILL);
  for (const pid_t pid : children) ::waitpid(pid, nullptr, 0);
}

std::string loadAverage() {
  char text[64] = {};
  const int fd = ::open("/proc/loadavg", O_RDONLY);
  if (fd < 0) return "?";
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  std::string average(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  return average.substr(0, average.find(' '));
}

// The CPU this process may run on with the highest number: the one-CPU runs
// are confined there.
int lastAllowedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return 0;
}

void printSpread(const char* what, const std::vector<double>& values, const char* unit,
                 const char* goal = "") {
  const Spread spread = spreadOf(values);
  std::printf("  %-42s %8.3f %8.3f %8.3f %s %s\n", what, spread.least, spread.middle, spread.most,
              unit, goal);
}

// One configuration's series, a value for each round.
struct Series {
  std::vector<double> run, empty, pass, dd, removal, floor, ratio, runCpu, ddCpu, cpuRatio;
  std::vector<double> pipeCpu, cpuRatioWithPipe, readBackCpu, cpuRatioWithBoth;
  std::vector<double> reads, writes, sync, parts, partsRatio, overParts;
  long peakKilobytes = 0;
  int status = 0;
};

struct Files {
  std::string master, work, scratch, answer, emptyAnswer;
};

// One round of one configuration: the program on the file and on an empty
// one, then the floor. Every step starts with nothing left to write back,
// so no step's dirty pages land on another's clock.
void runRound(const std::string& binary, const Files& files, int cpu, std::size_t& cleanedBytes,
              Series& series) {
  const std::string big = files.work + "/big.txt";
  copyFile(files.master, big);
  ::sync();
  const Timing run = runRedirected(binary, files.work, files.answer, cpu);
  const std::size_t cleaned = fileSize(big);
  const Timing readBack = runReadBack(big, cpu);
  if (cleanedBytes != 0 && cleaned != cleanedBytes) {
    std::printf("  (the cleaned file held %zu bytes, not %zu)\n", cleaned, cleanedBytes);
  }
  cleanedBytes = cleaned;
  ::unlink(big.c_str());
  const Timing empty = runRedirected(binary, files.work, files.emptyAnswer, cpu);
  ::sync();
  const std::string copy = files.scratch + "/copy.txt";
  const Timing dd = runDd(files.master, copy, cpu);
  const double removal = timeUnlink(copy);
  const Timing piped = runPipeWriter(run.outputBytes, cpu);
  ::sync();
  double reads = 0;
  WriteParts writes;
  {
    const OwnConfinement confined(cpu);
    reads = timeReads(files.master);
    writes = timeWrites(files.scratch + "/parts.txt", cleaned);
  }
  ::unlink((files.scratch + "/parts.txt").c_str());
  ::sync();

  const double pass = run.whole - empty.whole;
  const double parts = reads + writes.writes + writes.sync + removal;
  series.reads.push_back(reads);
  series.writes.push_back(writes.writes);
  series.sync.push_back(writes.sync);
  series.parts.push_back(parts);
  series.partsRatio.push_back(pass / parts);
  series.overParts.push_back(pass - parts);
  series.run.push_back(run.whole);
  series.empty.push_back(empty.whole);
  series.pass.push_back(pass);
  series.dd.push_back(dd.whole);
  series.removal.push_back(removal);
  series.floor.push_back(dd.whole + removal);
  series.ratio.push_back(pass / (dd.whole + removal));
  series.runCpu.push_back(run.cpu);
  series.ddCpu.push_back(dd.cpu);
  series.cpuRatio.push_back(run.cpu / dd.cpu);
  series.pipeCpu.push_back(piped.cpu);
  series.cpuRatioWithPipe.push_back(run.cpu / (dd.cpu + piped.cpu));
  series.readBackCpu.push_back(readBack.cpu);
  series.cpuRatioWithBoth.push_back(run.cpu / (dd.cpu + piped.cpu + readBack.cpu));
  series.peakKilobytes = std::max(series.peakKilobytes, run.peakKilobytes);
  if (run.status != 0) series.status = run.status;
  if (empty.status != 0) series.status = empty.status;
}

void printSeries(const Series& series, const char* passGoal) {
  printSpread("run", series.run, "s");
  printSpread("run on an empty file", series.empty, "s");
  printSpread("pass (run less the empty file's run)", series.pass, "s");
  printSpread("dd bs=512 conv=fsync", series.dd, "s");
  printSpread("rm of a copy of the original", series.removal, "s");
  printSpread("floor (dd and rm)", series.floor, "s");
  printSpread("pass / floor", series.ratio, " ", passGoal);
  printSpread("512-byte reads of the file alone", series.reads, "s");
  printSpread("512-byte writes of the cleaned bytes", series.writes, "s");
  printSpread("their fsync", series.sync, "s");
  printSpread("parts (reads, writes, fsync and rm)", series.parts, "s");
  printSpread("pass / parts", series.partsRatio, " ");
  printSpread("pass less the parts", series.overParts, "s");
  printSpread("CPU of the run (user and system)", series.runCpu, "s");
  printSpread("CPU of dd (user and system)", series.ddCpu, "s");
  printSpread("run's CPU / dd's CPU", series.cpuRatio, " ", "(goal: at most 1.25)");
  printSpread("CPU of the echo's bytes into a pipe alone", series.pipeCpu, "s");
  printSpread("run's CPU / (dd's and the pipe's)", series.cpuRatioWithPipe, " ");
  printSpread("CPU of reading the cleaned file back alone", series.readBackCpu, "s");
  printSpread("run's CPU / (dd's, the pipe's, the read's)", series.cpuRatioWithBoth, " ");
  std::printf("  peak memory %ld KB, exit status %d\n", series.peakKilobytes, series.status);
}

struct Options {
  int rounds = 7;
  int load = 0;
  double ptyMegabytes = 20;
  std::vector<std::string> binaries;
  std::vector<double> sizes;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "--rounds" && hasValue) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (word == "--load" && hasValue) {
      options.load = std::max(0, std::atoi(argv[++i]));
    } else if (word == "--pty" && hasValue) {
      options.ptyMegabytes = std::atof(argv[++i]);
    } else if (word == "--binary" && hasValue) {
      // The runs start in the scratch folder: a relative path would not lead there.
      char* full = ::realpath(argv[++i], nullptr);
      options.binaries.push_back(full ? full : argv[i]);
      std::free(full);
    } else {
      options.sizes.push_back(std::atof(argv[i]));
    }
  }
  if (options.sizes.empty()) options.sizes.push_back(200.0);
  if (options.binaries.empty()) options.binaries.push_back(LINEMEND_BINARY);
  return options;
}

void writeAnswer(const std::string& path, std::string_view answer) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  writeAll(fd, answer.data(), answer.size());
  ::close(fd);
}

void benchSize(const Options& options, const Files& files, double megabytes, int oneCpu) {
  const auto bytes = static_cast<std::size_t>(megabytes * 1024 * 1024);
  std::printf("\nwhole program, %.1f MB of generated text (%zu bytes), %d interleaved rounds\n",
              megabytes, bytes, options.rounds);
  writeGeneratedFile(files.master, bytes);
  const std::size_t programs = options.binaries.size();
  std::vector<Series> everyCpu(programs);
  std::vector<Series> single(programs);
  std::vector<std::size_t> cleanedBytes(programs, 0);
  for (int round = 0; round < options.rounds; ++round) {
    for (std::size_t program = 0; program < programs; ++program) {
      runRound(options.binaries[program], files, -1, cleanedBytes[program], everyCpu[program]);
      runRound(options.binaries[program], files, oneCpu, cleanedBytes[program], single[program]);
    }
  }
  for (std::size_t program = 0; program < programs; ++program) {
    std::printf("\n program %s\n", options.binaries[program].c_str());
    std::printf("  %-42s %8s %8s %8s\n", "", "min", "median", "max");
    std::printf(" every CPU the machine gives, load average now %s\n", loadAverage().c_str());
    printSeries(everyCpu[program], "(goal: at most 1.10)");
    std::printf(" the program, dd and the parts confined to CPU %d\n", oneCpu);
    printSeries(single[program], "(goal: at most 1.10)");
    std::printf("  cleaned file: %zu bytes\n", cleanedBytes[program]);
  }
  ::unlink(files.master.c_str());
}

// The echo to a terminal beside the same run redirected, a pair a round.
void benchTerminal(const Options& options, const Files& files) {
  const auto bytes = static_cast<std::size_t>(options.ptyMegabytes * 1024 * 1024);
  std::printf("\nterminal beside redirected output, %.1f MB (%zu bytes), %d rounds, %s\n",
              options.ptyMegabytes, bytes, options.rounds, options.binaries.back().c_str());
  std::printf("  %-42s %8s %8s %8s\n", "", "min", "median", "max");
  writeGeneratedFile(files.master, bytes);
  const std::string big = files.work + "/big.txt";
  std::vector<double> onPty, redirected, whole, afterPrompt;
  for (int round = 0; round < options.rounds; ++round) {
    copyFile(files.master, big);
    ::sync();
    const Timing pty = runOnPty(options.binaries.back(), files.work, "big.txt\r");
    ::unlink(big.c_str());
    copyFile(files.master, big);
    ::sync();
    const Timing plain = runRedirected(options.binaries.back(), files.work, files.answer, -1);
    ::unlink(big.c_str());
    onPty.push_back(pty.whole);
    redirected.push_back(plain.whole);
    whole.push_back(pty.whole / plain.whole);
    afterPrompt.push_back(pty.afterPrompt / plain.afterPrompt);
  }
  printSpread("on a pseudo-terminal", onPty, "s");
  printSpread("input and output redirected", redirected, "s");
  printSpread("terminal / redirected, whole runs", whole, " ", "(goal: at most 1.2)");
  printSpread("terminal / redirected, after the prompt", afterPrompt, " ");
  ::unlink(files.master.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a file
  const Options options = parseOptions(argc, argv);
  try {
    Files files;
    files.scratch = makeScratchDirectory();
    files.work = files.scratch + "/work";
    ::mkdir(files.work.c_str(), 0755);
    files.master = files.scratch + "/master.txt";
    files.answer = files.scratch + "/answer";
    files.emptyAnswer = files.scratch + "/answer-empty";
    writeAnswer(files.answer, "big.txt\r");
    writeAnswer(files.emptyAnswer, "empty.txt\r");
    ::close(::open((files.work + "/empty.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));

    const int oneCpu = lastAllowedCpu();
    for (const std::string& binary : options.binaries) std::printf("program: %s\n", binary.c_str());
    std::printf("load average before: %s on %u CPUs\n", loadAverage().c_str(),
                std::thread::hardware_concurrency());
    const std::vector<pid_t> otherWork = startOtherWork(options.load);
    std::printf("other work through every round: %d busy loops (one process each)\n", options.load);
    for (const double megabytes : options.sizes) benchSize(options, files, megabytes, oneCpu);
    if (options.ptyMegabytes > 0) benchTerminal(options, files);
    stopOtherWork(otherWork);

    ::unlink((files.work + "/empty.txt").c_str());
    ::unlink(files.answer.c_str());
    ::unlink(files.emptyAnswer.c_str());
    ::rmdir(files.work.c_str());
    ::rmdir(files.scratch.c_str());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "whole_program_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}
