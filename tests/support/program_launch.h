// The real binary started as a user's shell would start it, or not quite:
// through a tracer that holds chosen system calls, with limits, as another
// user, with a signal ignored. What it showed and how it ended come back,
// and nothing of the run stays in the temporary folder.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "support/program_process.h"

namespace linemend::testing {

inline constexpr unsigned kNobody = 65534;

// A user and group id that no account names and no process on the machine
// runs as, for a run whose limits count the processes of its user: only
// the run itself is counted then. Nothing is made, so nothing is left; the
// files the run makes go with the test's folder.
unsigned userOfItsOwn();

// A text with every kind of byte run the filter changes, of about size bytes.
std::string storyText(std::size_t size);

struct Launch {
  std::string directory;
  std::string typed;
  std::vector<std::string> before;  // a program that runs the binary (strace ...)
  std::string comspec;              // empty: none
  rlim_t openFiles = 0;             // 0: as inherited
  rlim_t fileSize = 0;
  rlim_t processes = 0;  // of the user (give it userOfItsOwn()); 1: no thread can start
  rlim_t stack = 0;
  std::vector<int> cpus;     // the only CPUs it may run on; empty: as inherited
  unsigned user = 0;         // runs as this user and group; 0: as the test itself
  std::vector<int> ignored;  // signals ignored when the binary starts (nohup)
};

Launch launchIn(const std::string& directory, const std::string& typed);

// COMSPEC set to a shell script with that body, made in the folder given.
void useInterpreterScript(Launch& launch, const std::string& folder, const std::string& body);

// With a file-size limit the transcript goes through a pipe, which the
// limit does not cover; pipeOut then gives its reading end.
ProgramProcess start(const Launch& launch, int* pipeOut = nullptr);

struct Finished {
  int status = -1;
  std::string shown;
};

// Waits for the end (killing a run that hangs), reads what it showed and
// removes that transcript.
Finished finish(ProgramProcess& process);
Finished runProgram(const Launch& launch);

// Everything a pipe gives until its other end is closed; then closes it.
std::string readToEnd(int fd);

// One entry of a folder as far as "changed" goes.
struct Entry {
  std::string bytes;
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
  ino_t inode = 0;
  std::string linkTarget;
  bool operator==(const Entry&) const = default;
};

// Every entry of a folder and its subfolders but the chosen file and XYZXYZ.
std::map<std::string, Entry> snapshot(const std::string& folder, const std::string& chosen,
                                      const std::string& prefix = "");

std::string bytesOr(const std::string& path, const char* missing);

struct Stat {
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
};
Stat statOf(const std::string& path);

bool tracerWorks();

// Until the path exists; false when the run ended first or 30 s passed.
bool waitForFile(const std::string& path, ProgramProcess& process);
// Until the file holds at least that many bytes; false as with waitForFile.
bool waitForFileSize(const std::string& path, long long size, ProgramProcess& process);

// Until some process holds the file's advisory lock, read from the kernel's
// table so that looking takes nothing; false as with waitForFile.
bool waitForHeldFile(const std::string& path, ProgramProcess& process);

// Whether the program has read from the chosen file yet, so the pass is
// under way, past the making and holding of the work file.
bool passUnderWay(pid_t program, const std::string& chosen);

// The binary itself where a tracer runs it: the tracer's child, once there
// is one (-1 after 10 s).
pid_t tracedProgram(pid_t tracer);

// Until the pass is under way; false when the run ended first or 30 s passed.
bool waitForPassUnderWay(ProgramProcess& process, pid_t program, const std::string& chosen);

// Until a thread of the program sleeps in a write to its standard output,
// as it does once a pipe there is full and nobody reads it; false as with
// waitForFile. Then threadCount(program) says how many threads it runs.
bool waitForStuckOutput(ProgramProcess& process, pid_t program);
int threadCount(pid_t program);

// Until what the run showed holds the text.
bool waitForShown(const ProgramProcess& process, const std::string& text,
                  std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace linemend::testing
