/*
 * Runs the binary with its input and output in files of a scratch folder, then waits for it or
 * signals it. processWithTranscript and typedAnswers prepare the two descriptors, which the child
 * takes over as its standard input and output. waitForProgram reaps the child and keeps its status
 * in the record, so later calls return the same answer.
 */
#include "support/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/environment.h"
#include "support/temp_directory.h"

namespace linemend::testing {

ProgramProcess processWithTranscript(int& outputFd) {
  ProgramProcess process;
  process.scratch = std::make_shared<TempDirectory>();
  process.outputPath = process.scratch->file("shown");
  // Close-on-exec applies to this descriptor but not to the copy dup2 makes, so the program keeps
  // only its standard output.
  outputFd = ::open(process.outputPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (outputFd < 0) throw std::runtime_error("cannot make " + process.outputPath);
  return process;
}

// The typed answers in a file that no name leads to.
int typedAnswers(std::string_view typed, const std::string& folder) {
  // mkstemp writes the real name over the X's, and unlink needs that name. The open descriptor
  // keeps the file alive.
  std::string inputTemplate = folder + "/typed-XXXXXX";
  const int input = ::mkstemp(inputTemplate.data());
  if (input < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(inputTemplate.c_str());
  if (::write(input, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    throw std::runtime_error("cannot write the typed answers");
  }
  ::lseek(input, 0, SEEK_SET);
  return input;
}

ProgramProcess startRedirected(std::string_view typed, const ProcessOptions& options) {
  int output = -1;
  ProgramProcess process = processWithTranscript(output);
  const int input = typedAnswers(typed, process.scratch->path);

  process.pid = ::fork();
  if (process.pid < 0) throw std::runtime_error("fork failed");
  if (process.pid == 0) {
    ::setpgid(0, 0);
    ::dup2(input, 0);
    ::dup2(output, 1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 2);
    ::unsetenv("COMSPEC");
    // Removed before the additions, so a name in both lists ends up set.
    for (const std::string& name : options.unsetEnvironment) ::unsetenv(name.c_str());
    for (const std::string& entry : options.setEnvironment) setEnvironmentEntry(entry);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) ::signal(sig, SIG_DFL);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    ::execl(LINEMEND_BINARY, LINEMEND_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(process.pid, process.pid);
  ::close(input);
  ::close(output);
  return process;
}

int waitForProgram(ProgramProcess& process, std::chrono::milliseconds timeout) {
  // A child can be reaped only once; asking waitpid again would fail.
  if (process.exitStatus >= 0) return process.exitStatus;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(process.pid, &status, WNOHANG);
    if (done == process.pid) {
      // A program killed by SIGKILL gives 128 + 9 = 137.
      process.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return process.exitStatus;
    }
    if (done < 0 && errno != EINTR) return -1;
    // Checked after waitpid, so even a timeout of 0 notices a child that has ended.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void signalProgram(const ProgramProcess& process, int signalNumber) {
  // The negative pid addresses the group. Without the check, the initial pid of -1 would become 1
  // and signal process 1.
  if (process.pid > 0) ::kill(-process.pid, signalNumber);
}

}  // namespace linemend::testing
