/*
 * Starts the built binary as a child process with chosen input, limits, signals, user and folder,
 * then collects its exit status and what it showed. A Launch is filled in first, start forks and
 * prepares the child from it, and finish waits, reads the transcript and deletes it; runProgram
 * joins these steps. While a program runs, the waitFor functions poll the file system and /proc
 * until it reaches a wanted state. The remaining helpers make input text, find an unused user id
 * and record a folder's contents for comparison.
 */
#include "support/program_launch.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/temp_directory.h"

namespace linemend::testing {

namespace {

using namespace std::chrono_literals;

// The build may lie in a folder another user cannot enter (a clone in
// root's home): such a run gets a copy of the binary in a folder of its own
// that anyone may enter, removed when the test ends.
const std::string& binaryForOthers() {
  static std::unique_ptr<TempDirectory> folder;
  static std::string path;
  // The copy is made on the first call and shared by later ones in this test process.
  if (!folder) {
    folder = std::make_unique<TempDirectory>(Reach::everyone);
    ::chmod(folder->path.c_str(), 0755);
    path = folder->file("linemend");
    std::filesystem::copy_file(LINEMEND_BINARY, path);
    ::chmod(path.c_str(), 0755);
    // Registered after the statics exist, so it runs before they are destroyed. A forked child
    // that leaves through _exit skips it and cannot remove the folder under the parent.
    std::atexit([] { folder.reset(); });
  }
  return path;
}

}  // namespace

// Builds the same text every time, of at least size bytes and not cut to it: size 10 gives "the
// and rose. ", 14 bytes.
std::string storyText(std::size_t size) {
  const char* const words[] = {"the",  "river", "rose.", "people", "left", "town!",
                               "why?", "and",   "\t",    "  ",     "then", "rain"};
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    // The factor 7 shares no divisor with the 12 words, so the index reaches them all; i / 5
    // shifts the cycle so that it does not simply repeat every 12 words.
    text += words[(i * 7 + i / 5) % (sizeof words / sizeof words[0])];
    text += i % 11 == 10 ? "\r\n\r\n" : " ";
  }
  return text;
}

namespace {

// Whether the id lies in a range this user namespace maps, so setuid takes it.
bool mappedUser(unsigned id) {
  std::ifstream map("/proc/self/uid_map");
  unsigned long long inside = 0;
  unsigned long long outside = 0;
  unsigned long long count = 0;
  while (map >> inside >> outside >> count) {
    // Subtracting first avoids an overflow of inside + count. A map line "0 100000 65536" accepts
    // ids 0 to 65535.
    if (id >= inside && id - inside < count) return true;
  }
  return false;
}

// Whether any process runs as the id, real, effective or saved.
bool someProcessRunsAs(unsigned id) {
  DIR* processes = ::opendir("/proc");
  // If /proc cannot be read, the id counts as taken, so the caller never picks one it could not
  // check.
  if (!processes) return true;
  bool found = false;
  while (const dirent* item = ::readdir(processes)) {
    if (item->d_name[0] < '1' || item->d_name[0] > '9') continue;
    std::ifstream status(std::string("/proc/") + item->d_name + "/status");
    std::string field;
    while (status >> field) {
      if (field != "Uid:") continue;
      // The Uid line also holds a fourth, file system id, which is not read. A process that ends
      // meanwhile yields no fields and is passed over.
      for (int which = 0; which < 3; ++which) {
        unsigned uid = 0;
        if (status >> uid && uid == id) found = true;
      }
      break;
    }
    if (found) break;
  }
  ::closedir(processes);
  return found;
}

}  // namespace

// Returns an id with no account, no group and no process. The kernel counts a process limit per
// real user, so a shared id would let other processes use up the run's allowance.
unsigned userOfItsOwn() {
  // Ids from this test process's own pid: no test that runs beside it comes
  // to the same one, and each step stays clear of every other pid's ids.
  constexpr unsigned kFirst = 1'500'000'000;
  constexpr unsigned kStep = 1u << 22;  // above any pid the kernel gives
  const auto pid = static_cast<unsigned>(::getpid());
  for (unsigned step = 0; step < 64; ++step) {
    // Pid 1000 tries 1500001000, then 1504195304. Even the last step stays far below the 32-bit
    // limit.
    const unsigned id = kFirst + pid + step * kStep;
    if (mappedUser(id) && ::getpwuid(id) == nullptr && ::getgrgid(id) == nullptr &&
        !someProcessRunsAs(id)) {
      return id;
    }
  }
  // A namespace that maps only the first 65536 ids: one below nobody's,
  // again from the pid.
  for (unsigned step = 0; step < 64; ++step) {
    // Gives ids 20000 to 59999: pid 50000 tries 30000, then 37919. Pids 40000 apart begin at the
    // same id here, so the check for running processes matters more than above.
    const unsigned id = 20'000 + (pid + step * 7'919) % 40'000;
    if (mappedUser(id) && ::getpwuid(id) == nullptr && ::getgrgid(id) == nullptr &&
        !someProcessRunsAs(id)) {
      return id;
    }
  }
  throw std::runtime_error("no user id free for a run of its own");
}

Launch launchIn(const std::string& directory, const std::string& typed) {
  Launch launch;
  launch.directory = directory;
  launch.typed = typed;
  return launch;
}

// The script lies in folder, which must last until the run is over; start hands its path to the
// child as COMSPEC.
void useInterpreterScript(Launch& launch, const std::string& folder, const std::string& body) {
  launch.comspec = folder + "/interpreter";
  writeFile(launch.comspec, "#!/bin/sh\n" + body + "\n", 0755);
}

// With pipeOut the program's output goes into a pipe whose read end the caller must close, and the
// transcript file stays without it; otherwise the output goes to that file. In the child, status
// 125 means a limit, processor or user could not be set, 126 the folder could not be entered, and
// 127 the program could not be run.
ProgramProcess start(const Launch& launch, int* pipeOut) {
  int output = -1;
  ProgramProcess process = processWithTranscript(output);
  const int input = typedAnswers(launch.typed, process.scratch->path);
  if (launch.user != 0 && ::fchown(output, launch.user, launch.user) != 0) {
    throw std::runtime_error("cannot give the transcript to the run's user");
  }
  int transcript[2] = {-1, -1};
  if (pipeOut && ::pipe(transcript) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> words = launch.before;
#if defined(LINEMEND_PORTABLE_POSIX)
  // That build renames by a new link and then an unlink, so a fault meant
  // for the rename goes to the link.
  for (std::string& word : words) {
    constexpr std::string_view kRename = "inject=renameat2:";
    // Position 7 is just after "inject=", and 17 - 8 = 9 is the length of "renameat2", so
    // "inject=renameat2:error=EIO" becomes "inject=linkat:error=EIO".
    if (word.rfind(kRename, 0) == 0) word.replace(7, kRename.size() - 8, "linkat");
  }
#endif
  words.emplace_back(launch.user != 0 ? binaryForOthers() : std::string(LINEMEND_BINARY));
  std::vector<char*> argv;
  // These pointers lead into words, which must not change from here until the exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  process.pid = ::fork();
  if (process.pid < 0) throw std::runtime_error("fork failed");
  // Parent and child both set the process group, so it exists whichever of them runs first.
  if (process.pid == 0) {
    ::setpgid(0, 0);
    ::dup2(input, 0);
    ::dup2(pipeOut ? transcript[1] : output, 1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 2);
    // Nothing but the standard three may be open when a limit counts them.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::unsetenv("COMSPEC");
    if (!launch.comspec.empty()) ::setenv("COMSPEC", launch.comspec.c_str(), 1);
    // An ignored signal stays ignored across exec, so whatever the test runner ignores would
    // otherwise reach the program.
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGXFSZ, SIGTSTP}) {
      ::signal(sig, SIG_DFL);
    }
    // Must follow the reset above, which would undo it.
    for (int sig : launch.ignored) ::signal(sig, SIG_IGN);
    // The signal mask also survives exec; a signal blocked in the test process would never be
    // delivered to the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Zero leaves the inherited limit alone. Soft and hard limit are set alike, so a program
    // without privileges cannot raise it again.
    const auto limit = [](int resource, rlim_t value) {
      const rlimit bound{value, value};
      if (value != 0 && ::setrlimit(resource, &bound) != 0) ::_exit(125);
    };
    limit(RLIMIT_NOFILE, launch.openFiles);
    limit(RLIMIT_FSIZE, launch.fileSize);
    limit(RLIMIT_NPROC, launch.processes);
    limit(RLIMIT_STACK, launch.stack);
    if (!launch.cpus.empty()) {
      cpu_set_t allowed;
      CPU_ZERO(&allowed);
      for (const int cpu : launch.cpus) CPU_SET(cpu, &allowed);
      if (::sched_setaffinity(0, sizeof allowed, &allowed) != 0) ::_exit(125);
    }
    // Groups go first and the user last, because after setuid the process no longer has the right
    // to change its groups. The limits come earlier for the same reason: raising a hard limit
    // needs privileges.
    if (launch.user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(launch.user) != 0 ||
                             ::setuid(launch.user) != 0)) {
      ::_exit(125);
    }
    // Entered after the change of user, so the folder must be open to that user.
    if (::chdir(launch.directory.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(process.pid, process.pid);
  ::close(input);
  ::close(output);
  // The parent must drop its write end, or a reader would never see the end of the pipe.
  if (pipeOut) {
    ::close(transcript[1]);
    *pipeOut = transcript[0];
  }
  return process;
}

Finished finish(ProgramProcess& process) {
  Finished run;
  run.status = waitForProgram(process, 60s);
  // A run still going after 60 seconds is killed and waited for again, but keeps the negative
  // status, which tells the caller it did not end by itself.
  if (run.status < 0) signalProgram(process, SIGKILL), waitForProgram(process);
  run.shown = readFile(process.outputPath);
  std::remove(process.outputPath.c_str());
  return run;
}

Finished runProgram(const Launch& launch) {
  // A file size limit would also cut off a transcript kept in a file, so such a run writes to a
  // pipe instead.
  if (launch.fileSize == 0) {
    ProgramProcess process = start(launch);
    return finish(process);
  }
  int transcript = -1;
  ProgramProcess process = start(launch, &transcript);
  // Emptied before waiting for the exit: a program facing a full pipe would block and never end.
  const std::string shown = readToEnd(transcript);
  Finished run = finish(process);
  run.shown = shown;
  return run;
}

// Takes over fd and closes it. An interrupted read is tried again; any other error ends the
// reading with the bytes so far.
std::string readToEnd(int fd) {
  std::string bytes;
  char block[65536];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n > 0) bytes.append(block, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(fd);
  return bytes;
}

// Maps paths relative to the outermost folder to what lies there, links recorded and not followed.
// A folder that cannot be opened gives no entries.
std::map<std::string, Entry> snapshot(const std::string& folder, const std::string& chosen,
                                      const std::string& prefix) {
  std::map<std::string, Entry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return entries;
  while (dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    // Chosen is compared with its prefix, so "sub/a.txt" is left out only inside sub, while the
    // name XYZXYZ is left out at every depth.
    if (prefix + name == chosen || name == "XYZXYZ") continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    Entry entry{"", static_cast<unsigned>(info.st_mode), info.st_uid, info.st_gid, info.st_ino, ""};
    if (S_ISREG(info.st_mode)) entry.bytes = readFile(path);
    if (S_ISLNK(info.st_mode)) {
      char target[512] = {};
      // A failed readlink returns -1, which max turns into an empty target; targets longer than
      // 511 bytes are cut.
      entry.linkTarget = std::string(target, static_cast<std::size_t>(std::max<ssize_t>(
                                                 0, ::readlink(path.c_str(), target, 511))));
    }
    entries[prefix + name] = entry;
    if (S_ISDIR(info.st_mode)) {
      for (auto& [inner, value] : snapshot(path, chosen, prefix + name + "/")) {
        entries[inner] = value;
      }
    }
  }
  ::closedir(dir);
  return entries;
}

std::string bytesOr(const std::string& path, const char* missing) {
  return fileExists(path) ? readFile(path) : std::string(missing);
}

Stat statOf(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  // The mask keeps the permission, set-id and sticky bits and drops the file type. A missing path
  // gives zeros, as info starts cleared.
  return Stat{static_cast<unsigned>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

bool tracerWorks() {
  return ::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
}

namespace {

template <typename Ready>
bool waitUntil(ProgramProcess& process, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    // The program may have met the condition just before it ended, after the check above, so it is
    // checked once more.
    if (waitForProgram(process, 0ms) >= 0) return ready();
    std::this_thread::sleep_for(200us);
  }
  return false;
}

// /proc/locks names a lock's file as MAJOR:MINOR:INODE, in hex for the
// device and decimal for the inode.
bool heldInKernelTable(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  std::string line;
  std::ostringstream wanted;
  // Device 8:1 with inode 1234 becomes "08:01:1234 ".
  wanted << std::hex;
  wanted.width(2);
  wanted.fill('0');
  wanted << major(file.st_dev) << ":";
  wanted.width(2);
  wanted << minor(file.st_dev) << ":" << std::dec << file.st_ino << " ";
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos) continue;  // waiting, not holding
    // The spaces on both sides keep inode 1234 from matching 12345.
    if ((line + " ").find(" " + wanted.str()) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool waitForFile(const std::string& path, ProgramProcess& process) {
  return waitUntil(process, [&] { return fileExists(path); });
}

bool waitForFileSize(const std::string& path, long long size, ProgramProcess& process) {
  return waitUntil(process, [&] {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && info.st_size >= size;
  });
}

bool waitForHeldFile(const std::string& path, ProgramProcess& process) {
  return waitUntil(process, [&] {
    // Looked up anew on each poll, so a file replaced under this name is judged by its new inode.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && heldInKernelTable(info);
  });
}

// True once a descriptor from 3 to 15 open on chosen has moved past the file's start. Chosen must
// be spelled as the kernel shows it, an absolute path with links resolved.
bool passUnderWay(pid_t program, const std::string& chosen) {
  const std::string process = "/proc/" + std::to_string(program);
  for (int fd = 3; fd < 16; ++fd) {
    char target[4096];
    const ssize_t length =
        ::readlink((process + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    if (length <= 0 || std::string(target, static_cast<std::size_t>(length)) != chosen) continue;
    std::ifstream info(process + "/fdinfo/" + std::to_string(fd));
    std::string field;
    long long position = 0;
    if (info >> field >> position && field == "pos:" && position > 0) return true;
  }
  return false;
}

// Gives the first child the kernel lists for the tracer's main thread, or -1 if none appears
// within 10 seconds.
pid_t tracedProgram(pid_t tracer) {
  const std::string children =
      "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream list(children);
    long pid = 0;
    if (list >> pid && pid > 0) return static_cast<pid_t>(pid);
    std::this_thread::sleep_for(1ms);
  }
  return -1;
}

bool waitForPassUnderWay(ProgramProcess& process, pid_t program, const std::string& chosen) {
  return waitUntil(process, [&] { return passUnderWay(program, chosen); });
}

namespace {

std::vector<std::string> threadsOf(pid_t program) {
  std::vector<std::string> threads;
  const std::string tasks = "/proc/" + std::to_string(program) + "/task";
  if (DIR* dir = ::opendir(tasks.c_str())) {
    while (const dirent* item = ::readdir(dir)) {
      if (item->d_name[0] != '.') threads.push_back(tasks + "/" + item->d_name);
    }
    ::closedir(dir);
  }
  return threads;
}

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

// Waits until a thread sleeps inside a write to standard output, as happens when nobody empties a
// full pipe.
bool waitForStuckOutput(ProgramProcess& process, pid_t program) {
  const std::string writing = std::to_string(SYS_write) + " 0x1 ";
  return waitUntil(process, [&] {
    for (const std::string& thread : threadsOf(program)) {
      const std::string stat = firstLine(thread + "/stat");
      // The thread's name stands in parentheses and may hold some itself, so the last one marks
      // its end; the state letter follows it.
      const std::size_t nameEnd = stat.rfind(')');
      if (nameEnd == std::string::npos || stat.compare(nameEnd, 3, ") S") != 0) continue;
      if (firstLine(thread + "/syscall").rfind(writing, 0) == 0) return true;
    }
    return false;
  });
}

int threadCount(pid_t program) {
  return static_cast<int>(threadsOf(program).size());
}

// Reads the transcript file afresh each time, so it suits only a start without pipeOut. It does
// not notice the program ending and then waits out the timeout.
bool waitForShown(const ProgramProcess& process, const std::string& text,
                  std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (bytesOr(process.outputPath, "").find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

}  // namespace linemend::testing
