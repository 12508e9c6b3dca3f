// The program binary run as a script would run it: typed answers from a
// file, the screen to a file, in a directory of the test's choosing, in a
// process group of its own so a test can kill it with all it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace linemend::testing {

struct TempDirectory;

struct ProgramProcess {
  pid_t pid = -1;
  std::string outputPath;  // what the program wrote to standard output
  int exitStatus = -1;     // exit code, or 128 + signal
  // Where the transcript lies; removed with the last copy of the record, so
  // a test that stops early leaves nothing behind either.
  std::shared_ptr<TempDirectory> scratch;
};

// A fresh record with its transcript file made, opened for the program's
// standard output.
ProgramProcess processWithTranscript(int& outputFd);

// The typed answers in a file of the folder that no name leads to, read
// from its start.
int typedAnswers(std::string_view typed, const std::string& folder);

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
