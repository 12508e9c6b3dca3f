// What a signal leaves, on the real binary with redirected input and output:
// a run ended before the chosen file is deleted takes away its own partial
// work file and nothing else; from the deletion on the work file stays; a
// signal ignored at start stays ignored; interrupted calls are retried; and
// a small stack limit is no reason to stop.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/cleaned_text.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

using namespace std::chrono_literals;
using testing::cleanedText;
using testing::fileExists;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string storyText(std::size_t size) {
  const char* const words[] = {"the", "river", "rose.", "people", "left", "town!", "\t", "  "};
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += words[(i * 5 + i / 3) % (sizeof words / sizeof words[0])];
    text += i % 9 == 8 ? "\r\n\r\n" : " ";
  }
  return text;
}

// Every read held a while, so the pass is still under way when the test acts.
const std::vector<std::string> kSlowReads = {
    "strace", "-o", "/dev/null", "-e", "trace=read", "-e", "inject=read:delay_exit=20000"};

bool tracerWorks() {
  return ::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
}

struct Launch {
  std::string directory;
  std::string typed = "story.txt\n";
  std::vector<std::string> before;  // programs that run the binary (strace, nohup)
  std::vector<int> ignored;         // signals ignored when the binary starts
  rlim_t stack = 0;                 // 0: as inherited
  std::string comspec;              // empty: the built-in interpreter
};

struct Launched {
  TempDirectory scratch;  // the typed answers and what was shown
  pid_t pid = -1;         // the first program of the launch
  int status = -1;        // exit code, or 128 + signal
};

void start(const Launch& launch, Launched& run) {
  writeFile(run.scratch.file("typed"), launch.typed);
  const int input = ::open(run.scratch.file("typed").c_str(), O_RDONLY);
  const int output = ::open(run.scratch.file("shown").c_str(), O_WRONLY | O_CREAT, 0600);
  if (input < 0 || output < 0) throw std::runtime_error("cannot open the run's files");
  std::vector<std::string> words = launch.before;
  words.emplace_back(LINEMEND_BINARY);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  run.pid = ::fork();
  if (run.pid < 0) throw std::runtime_error("fork failed");
  if (run.pid == 0) {
    ::setpgid(0, 0);
    ::dup2(input, 0);
    ::dup2(output, 1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 2);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::unsetenv("COMSPEC");
    if (!launch.comspec.empty()) ::setenv("COMSPEC", launch.comspec.c_str(), 1);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGTSTP}) {
      ::signal(sig, SIG_DFL);
    }
    for (int sig : launch.ignored) ::signal(sig, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (launch.stack != 0) {
      const rlimit limit{launch.stack, launch.stack};
      if (::setrlimit(RLIMIT_STACK, &limit) != 0) ::_exit(125);
    }
    if (::chdir(launch.directory.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(run.pid, run.pid);
  ::close(input);
  ::close(output);
}

int waitForEnd(Launched& run, std::chrono::milliseconds timeout = 60s) {
  if (run.status >= 0) return run.status;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(run.pid, &status, WNOHANG);
    if (done == run.pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return run.status;
    }
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-run.pid, SIGKILL);
      ::waitpid(run.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(1ms);
  }
}

std::string shown(Launched& run) {
  return readFile(run.scratch.file("shown"));
}

// The binary itself: the tracer's child where a tracer runs it.
pid_t programPid(const Launched& run, bool traced) {
  if (!traced) return run.pid;
  const std::string children =
      "/proc/" + std::to_string(run.pid) + "/task/" + std::to_string(run.pid) + "/children";
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fileExists(children)) {
      const std::string list = readFile(children);
      if (!list.empty()) return static_cast<pid_t>(std::stol(list));
    }
    std::this_thread::sleep_for(1ms);
  }
  return -1;
}

// Until the work file is there, or the run is over.
bool waitForWorkFile(const std::string& path, Launched& run) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fileExists(path)) return true;
    int status = 0;
    if (::waitpid(run.pid, &status, WNOHANG) == run.pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    std::this_thread::sleep_for(200us);
  }
  return false;
}

// Until the program has read from the chosen file: the pass is under way.
bool waitForPassUnderWay(pid_t program, const std::string& chosen, Launched& run) {
  const std::string process = "/proc/" + std::to_string(program);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (int fd = 3; fd < 16; ++fd) {
      char target[4096];
      const ssize_t length =
          ::readlink((process + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
      if (length <= 0 || std::string(target, static_cast<std::size_t>(length)) != chosen) continue;
      const std::string info = readFile(process + "/fdinfo/" + std::to_string(fd));
      if (info.rfind("pos:", 0) == 0 && std::stoll(info.substr(4)) > 0) return true;
    }
    int status = 0;
    if (::waitpid(run.pid, &status, WNOHANG) == run.pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    std::this_thread::sleep_for(200us);
  }
  return false;
}

// A signal that ends the run, sent by the test during the pass or by the
// tracer at a chosen call.
enum class Left { nothing, othersFile, cleanedText };

struct EndingCase {
  const char* name;
  int signalNumber;
  const char* inject;    // nullptr: sent by the test once the pass is under way
  bool replaceWorkFile;  // another file put under the work file's name first
  Left workFileLeft;     // what XYZXYZ holds afterwards
  bool chosenKept;       // the chosen file as it was (else gone)
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.name;
}

class EndedBySignal : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndedBySignal, LeavesTheOriginalOrTheOnlyCopy) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  const EndingCase& c = GetParam();
  TempDirectory dir;
  const std::string original = storyText(60 * 512);
  writeFile(dir.file("story.txt"), original);
  writeFile(dir.file("notes.txt"), "left alone\r\n");
  Launch launch;
  launch.directory = dir.path;
  if (c.inject) {
    launch.before = {"strace", "-o", "/dev/null", "-e", c.inject};
  } else {
    launch.before = kSlowReads;
  }
  Launched run;
  start(launch, run);
  if (!c.inject) {
    ASSERT_TRUE(waitForWorkFile(dir.file("XYZXYZ"), run)) << "the pass never started";
    const pid_t program = programPid(run, true);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(waitForPassUnderWay(program, dir.file("story.txt"), run));
    if (c.replaceWorkFile) {
      ASSERT_EQ(::rename(dir.file("XYZXYZ").c_str(), dir.file("moved").c_str()), 0);
      writeFile(dir.file("XYZXYZ"), "someone else's\r\n");
    }
    ASSERT_EQ(::kill(program, c.signalNumber), 0);
  }

  EXPECT_EQ(waitForEnd(run), 128 + c.signalNumber) << shown(run);
  if (c.chosenKept) {
    EXPECT_EQ(readFile(dir.file("story.txt")), original);
  } else {
    EXPECT_FALSE(fileExists(dir.file("story.txt")));
  }
  switch (c.workFileLeft) {
    case Left::nothing:
      EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
      break;
    case Left::othersFile:
      EXPECT_EQ(readFile(dir.file("XYZXYZ")), "someone else's\r\n");
      EXPECT_TRUE(fileExists(dir.file("moved")));
      break;
    case Left::cleanedText:
      EXPECT_EQ(readFile(dir.file("XYZXYZ")), cleanedText(original));
      break;
  }
  EXPECT_EQ(readFile(dir.file("notes.txt")), "left alone\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    WorkFile, EndedBySignal,
    ::testing::Values(
        EndingCase{"termDuringThePass", SIGTERM, nullptr, false, Left::nothing, true},
        EndingCase{"hangUpDuringThePass", SIGHUP, nullptr, false, Left::nothing, true},
        EndingCase{"termAfterTheWorkFileWasReplaced", SIGTERM, nullptr, true, Left::othersFile,
                   true},
        EndingCase{"hangUpAfterTheWorkFileWasReplaced", SIGHUP, nullptr, true, Left::othersFile,
                   true},
        // The work file's flush to the disk, the last step before the deletion.
        EndingCase{"termAtTheFlushBeforeTheDeletion", SIGTERM, "inject=fsync:signal=TERM:when=1",
                   false, Left::nothing, true},
        // After the deletion the work file holds the only copy.
        EndingCase{"termAtTheRename", SIGTERM, "inject=renameat2:error=EINTR:signal=TERM", false,
                   Left::cleanedText, false},
        EndingCase{"hangUpAtTheRename", SIGHUP, "inject=renameat2:error=EINTR:signal=HUP", false,
                   Left::cleanedText, false}),
    [](const ::testing::TestParamInfo<EndingCase>& param) {
      return std::string(param.param.name);
    });

// A signal ignored when the run starts (nohup, or a shell's trap '') stays
// ignored: the run goes on to its normal end.
struct IgnoredCase {
  const char* name;
  int signalNumber;
  bool throughNohup;  // else ignored by the parent before the start
};

void PrintTo(const IgnoredCase& c, std::ostream* out) {
  *out << c.name;
}

class IgnoredAtStart : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredAtStart, TheRunCompletes) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  const IgnoredCase& c = GetParam();
  TempDirectory dir;
  const std::string original = storyText(60 * 512);
  writeFile(dir.file("story.txt"), original);
  Launch launch;
  launch.directory = dir.path;
  launch.before = kSlowReads;
  if (c.throughNohup) {
    launch.before.emplace_back("nohup");
  } else {
    launch.ignored = {c.signalNumber};
  }
  Launched run;
  start(launch, run);
  ASSERT_TRUE(waitForWorkFile(dir.file("XYZXYZ"), run)) << "the pass never started";
  const pid_t program = programPid(run, true);
  ASSERT_GT(program, 0);
  ASSERT_TRUE(waitForPassUnderWay(program, dir.file("story.txt"), run));
  ASSERT_EQ(::kill(program, c.signalNumber), 0);

  EXPECT_EQ(waitForEnd(run), 0) << shown(run);
  EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStart,
                         ::testing::Values(IgnoredCase{"hangUpUnderNohup", SIGHUP, true},
                                           IgnoredCase{"hangUpIgnored", SIGHUP, false},
                                           IgnoredCase{"termIgnored", SIGTERM, false},
                                           IgnoredCase{"stopIgnored", SIGTSTP, false}),
                         [](const ::testing::TestParamInfo<IgnoredCase>& param) {
                           return std::string(param.param.name);
                         });

// The interpreter gets the break signals at their defaults, unless they were
// ignored when the run started.
bool ignoredIn(const std::string& status, int signalNumber) {
  const std::size_t at = status.find("SigIgn:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
  return ((mask >> (signalNumber - 1)) & 1) != 0;
}

TEST(IgnoredAtStart, BreakSignalsStayIgnoredForTheInterpreter) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "ignored at start" : "at their defaults at start");
    TempDirectory dir;
    TempDirectory tools;
    writeFile(dir.file("story.txt"), "a story.\r\n");
    Launch launch;
    launch.directory = dir.path;
    launch.comspec = tools.file("interpreter");
    writeFile(
        launch.comspec,
        "#!/bin/sh\ncat /proc/$$/status > '" + tools.file("status") + "'\nmv XYZXYZ story.txt\n",
        0755);
    if (ignored) launch.ignored = {SIGINT, SIGQUIT};
    Launched run;
    start(launch, run);
    EXPECT_EQ(waitForEnd(run), 0) << shown(run);
    EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText("a story.\r\n"));
    ASSERT_TRUE(fileExists(tools.file("status")));
    const std::string status = readFile(tools.file("status"));
    EXPECT_EQ(ignoredIn(status, SIGINT), ignored);
    EXPECT_EQ(ignoredIn(status, SIGQUIT), ignored);
  }
}

// An interrupted flush or cut is tried again, not a refusal.
TEST(InterruptedCalls, AreRetried) {
  if (!tracerWorks()) GTEST_SKIP() << "strace cannot run here";
  for (const char* inject :
       {"inject=fsync:error=EINTR:when=1", "inject=fsync:error=EINTR:when=1..3",
        "inject=ftruncate:error=EINTR:when=1"}) {
    SCOPED_TRACE(inject);
    TempDirectory dir;
    const std::string original = storyText(20 * 512);
    writeFile(dir.file("story.txt"), original);
    Launch launch;
    launch.directory = dir.path;
    // The work file is cut on the pass's writer thread.
    launch.before = {"strace", "-f", "-o", "/dev/null", "-e", inject};
    Launched run;
    start(launch, run);
    EXPECT_EQ(waitForEnd(run), 0) << shown(run);
    EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
    EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  }
}

// The large buffers are not on the stack: a whole run fits in 32 KiB of it,
// the pass's writer thread's stack (sized by the same limit) included.
TEST(SmallStack, AWholeRunCompletesAt32KiB) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs more stack than that";
  TempDirectory dir;
  const std::string original = storyText(300 * 512);
  writeFile(dir.file("story.txt"), original);
  Launch launch;
  launch.directory = dir.path;
  launch.stack = 32 * 1024;
  Launched run;
  start(launch, run);
  EXPECT_EQ(waitForEnd(run), 0) << shown(run);
  EXPECT_EQ(readFile(dir.file("story.txt")), cleanedText(original));
  EXPECT_FALSE(fileExists(dir.file("XYZXYZ")));
  EXPECT_NE(shown(run).find(testing::redirectedEcho(cleanedText(original))), std::string::npos);
}

}  // namespace
}  // namespace linemend
