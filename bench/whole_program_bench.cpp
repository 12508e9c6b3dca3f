// How long the whole program takes to clean a large file, beside a plain
// block copy of the same file, and how much a real terminal costs beside
// redirected output. Figures only: nothing here passes or fails.
//
//   whole_program_bench [MEGABYTES [PTY_MEGABYTES]]   (defaults 200 and 20)
//
// Each run answers the request screen with the file's exact name. Times are
// given for the whole run and from the moment the request prompt appears, so
// the start-up pause (just over one second) can be told apart.
#include <fcntl.h>
#include <pty.h>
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

extern char** environ;

namespace {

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
  int status = -1;
  long peakKilobytes = 0;  // the program's peak resident memory
};

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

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

// The program with its standard input from a file holding the answer and its
// standard output into a pipe that is read as fast as it comes.
Timing runRedirected(const std::string& binary, const std::string& directory,
                     const std::string& answerFile) {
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
    prepareChildEnvironment();
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  Drain drain;
  drain.fd = pipeFds[0];
  std::thread reader([&] { drain.run(); });
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const auto end = Clock::now();
  reader.join();
  ::close(pipeFds[0]);
  timing.peakKilobytes = usage.ru_maxrss;
  timing.whole = secondsBetween(start, end);
  timing.afterPrompt = drain.promptSeen ? secondsBetween(drain.promptAt, end) : timing.whole;
  timing.status = statusOf(status);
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
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = Clock::now();
  reader.join();
  ::close(master);
  timing.whole = secondsBetween(start, end);
  timing.afterPrompt = secondsBetween(drain.promptAt, end);
  timing.status = statusOf(status);
  return timing;
}

double runDd(const std::string& from, const std::string& to, bool flushToDisk) {
  const std::string input = "if=" + from;
  const std::string output = "of=" + to;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<const char*> args = {"dd", input.c_str(), output.c_str(), "bs=512", "status=none"};
    if (flushToDisk) args.push_back("conv=fsync");
    args.push_back(nullptr);
    ::execvp("dd", const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = Clock::now();
  if (statusOf(status) != 0) std::printf("  (dd ended with status %d)\n", statusOf(status));
  return secondsBetween(start, end);
}

// Five: the disk's flushes vary from run to run by a third of dd's time.
constexpr int kRounds = 5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Each figure on its own: the median whole time, the median time after the
// prompt, the largest peak.
Timing medianTiming(const std::vector<Timing>& timings) {
  std::vector<double> whole;
  std::vector<double> afterPrompt;
  Timing middle = timings.front();
  for (const Timing& timing : timings) {
    whole.push_back(timing.whole);
    afterPrompt.push_back(timing.afterPrompt);
    middle.peakKilobytes = std::max(middle.peakKilobytes, timing.peakKilobytes);
    if (timing.status != 0) middle.status = timing.status;
  }
  middle.whole = median(whole);
  middle.afterPrompt = median(afterPrompt);
  return middle;
}

void report(const char* what, const Timing& timing) {
  std::printf("  %-44s %8.3f s whole, %8.3f s after the prompt (exit %d)\n", what, timing.whole,
              timing.afterPrompt, timing.status);
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 200.0;
  const double ptyMegabytes = argc > 2 ? std::atof(argv[2]) : 20.0;
  const auto bytes = static_cast<std::size_t>(megabytes * 1024 * 1024);
  const auto ptyBytes = static_cast<std::size_t>(ptyMegabytes * 1024 * 1024);
  const std::string binary = LINEMEND_BINARY;

  try {
    const std::string scratch = makeScratchDirectory();
    const std::string work = scratch + "/work";
    ::mkdir(work.c_str(), 0755);
    const std::string master = scratch + "/master.txt";
    const std::string answerFile = scratch + "/answer";
    const std::string emptyAnswerFile = scratch + "/answer-empty";
    {
      const int fd = ::open(answerFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      writeAll(fd, "big.txt\r", 8);
      ::close(fd);
      const int emptyFd = ::open(emptyAnswerFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      writeAll(emptyFd, "empty.txt\r", 10);
      ::close(emptyFd);
    }

    std::printf("whole program, %.1f MB of generated text (%zu bytes), median of %d rounds\n",
                megabytes, bytes, kRounds);
    writeGeneratedFile(master, bytes);
    ::close(::open((work + "/empty.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    // The rounds take turns, and each run starts with nothing left to write
    // back, so one run's dirty pages never land on another's clock.
    std::vector<Timing> passes;
    std::vector<Timing> empties;
    std::vector<double> copies;
    std::vector<double> flushedCopies;
    std::size_t cleanedBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
      copyFile(master, work + "/big.txt");
      ::sync();
      passes.push_back(runRedirected(binary, work, answerFile));
      cleanedBytes = fileSize(work + "/big.txt");
      ::unlink((work + "/big.txt").c_str());
      // The same run on an empty file: the start-up pause and the rest of
      // what does not grow with the file, to be taken out.
      empties.push_back(runRedirected(binary, work, emptyAnswerFile));
      ::sync();
      copies.push_back(runDd(master, scratch + "/copy.txt", false));
      ::unlink((scratch + "/copy.txt").c_str());
      ::sync();
      flushedCopies.push_back(runDd(master, scratch + "/copy.txt", true));
      ::unlink((scratch + "/copy.txt").c_str());
    }
    ::unlink((work + "/empty.txt").c_str());
    const Timing redirected = medianTiming(passes);
    const Timing empty = medianTiming(empties);
    const double dd = median(copies);
    const double ddFlushed = median(flushedCopies);
    report("linemend, input and output redirected", redirected);
    report("linemend on an empty file", empty);
    std::printf("  %-44s %8.3f s\n", "dd bs=512", dd);
    std::printf("  %-44s %8.3f s\n", "dd bs=512 conv=fsync (linemend flushes too)", ddFlushed);
    std::printf("  cleaned file: %zu bytes\n", cleanedBytes);
    std::printf("  ratio to dd bs=512:             %.2f whole, %.2f after the prompt\n",
                redirected.whole / dd, redirected.afterPrompt / dd);
    std::printf("  ratio to dd bs=512 conv=fsync:  %.2f whole, %.2f after the prompt\n",
                redirected.whole / ddFlushed, redirected.afterPrompt / ddFlushed);
    std::printf(
        "  pass, the empty file's time taken out, to dd bs=512 conv=fsync: %.2f (goal: at most "
        "1.25)\n",
        (redirected.whole - empty.whole) / ddFlushed);

    std::printf("\nterminal beside redirected output, %.1f MB (%zu bytes)\n", ptyMegabytes,
                ptyBytes);
    writeGeneratedFile(master, ptyBytes);
    copyFile(master, work + "/big.txt");
    const Timing onPty = runOnPty(binary, work, "big.txt\r");
    ::unlink((work + "/big.txt").c_str());
    copyFile(master, work + "/big.txt");
    const Timing plain = runRedirected(binary, work, answerFile);
    ::unlink((work + "/big.txt").c_str());
    report("linemend on a pseudo-terminal", onPty);
    report("linemend, input and output redirected", plain);
    std::printf(
        "  ratio:                          %.2f whole, %.2f after the prompt (goal: at most "
        "1.2)\n",
        onPty.whole / plain.whole, onPty.afterPrompt / plain.afterPrompt);
    std::printf("\npeak memory: %ld KB on %.1f MB, %ld KB on %.1f MB (goal: flat in file size)\n",
                plain.peakKilobytes, ptyMegabytes, redirected.peakKilobytes, megabytes);

    ::unlink(master.c_str());
    ::unlink(answerFile.c_str());
    ::unlink(emptyAnswerFile.c_str());
    ::rmdir(work.c_str());
    ::rmdir(scratch.c_str());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "whole_program_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}
