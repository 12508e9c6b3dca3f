// The program binary run as a script would run it: typed answers from a
// file, the screen to a file, in a directory of the test's choosing, in a
// process group of its own so a test can kill it with all it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace linemend::testing {

struct ProgramProcess {
  pid_t pid = -1;
  std::string outputPath;  // what the program wrote to standard output
  int exitStatus = -1;     // exit code, or 128 + signal
};

struct ProcessOptions {
  std::string workingDirectory;
  std::vector<std::string> setEnvironment;    // "NAME=value" entries added
  std::vector<std::string> unsetEnvironment;  // names removed (COMSPEC by default)
};

ProgramProcess startRedirected(std::string_view typed, const ProcessOptions& options);

// Returns the exit status, or -1 when it has not ended within the timeout.
int waitForProgram(ProgramProcess& process,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Signals the whole process group.
void signalProgram(const ProgramProcess& process, int signalNumber);

}  // namespace linemend::testing
