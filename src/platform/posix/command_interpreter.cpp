#include "platform/command_interpreter_hooks.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host_files.h"
#include "platform/posix/signal_dispositions.h"
#include "records/fault.h"

extern char** environ;

namespace linemend {

// The rename text names the DOS name itself, so the host name is not needed.
void runInterpreter(const char* path, std::string_view commandText, std::string_view) {
  if (commandText.find('\0') != std::string_view::npos) {
    raiseFault(error::badUse, faultAt::textHoldsNul);
  }
  std::string program(path);
  std::string option("/C");
  std::string text(commandText);
  char* arguments[] = {program.data(), option.data(), text.data(), nullptr};
  // The interpreter gets the break keys and a closed pipe with their usual
  // effect; LINEMEND itself keeps ignoring them while it waits, so a Ctrl-C
  // meant for the interpreter cannot end the run between deletion and rename.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signalNumber : {SIGINT, SIGQUIT, SIGPIPE, SIGWINCH, SIGXFSZ}) {
    if (!signalIgnoredAtStart(signalNumber)) sigaddset(&defaults, signalNumber);
  }
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The run holds off its own end while the interpreter works; the
  // interpreter is not held.
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigdelset(&mask, SIGTERM);
  sigdelset(&mask, SIGHUP);
  ::posix_spawnattr_setsigmask(&attributes, &mask);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  const int refused =
      ::posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments, environ);
  ::posix_spawnattr_destroy(&attributes);
  if (refused == ENOMEM) {
    raiseFault(error::tooLittleMemory, faultAt::startMemory);
  }
  if (refused != 0) {
    raiseFault(error::badUse, faultAt::startFailed);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

const char* commandInterpreterPath() {
  static constexpr char kEntry[] = "COMSPEC=";
  constexpr std::size_t kEntryLength = sizeof kEntry - 1;
  if (environ == nullptr) return nullptr;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kEntry, kEntryLength) == 0) return *entry + kEntryLength;
  }
  return nullptr;
}

std::string interpreterRenameTarget(std::string_view, std::string_view dosName, std::string_view,
                                    const std::string&) {
  return std::string(dosName);
}

bool commandInterpreterRunnable() {
  const char* path = commandInterpreterPath();
  return path == nullptr || hostRunnableFile(path);
}

}  // namespace linemend
