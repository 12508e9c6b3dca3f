/*
 * Runs shell commands for the shipping tests and hands back their exit status and everything they
 * print. Callers build a command line from quoted pieces, through makeCommand when it is for make,
 * and pass it to runCommand, which waits for it to end. The sample check uses the same path to
 * drive a linemend binary in a temporary folder.
 */
#include "shipping/shell_command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "support/temp_directory.h"

namespace linemend::testing {

CommandResult runCommand(const std::string& command) {
  CommandResult result;
  // Redirects the shell itself, so errors from every part of "a && b" are caught, not just the
  // last.
  const std::string full = "exec 2>&1; " + command;
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    result.output.append(buffer.data(), got);
  }
  const int status = ::pclose(pipe);
  // A command killed by signal 11 gives 139, as a shell would report it.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string makeCommand(std::string_view arguments) {
  // Settings inherited from a make that started the tests, or from the user's shell, would
  // otherwise change this run.
  return "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DESTDIR -u PREFIX make -s -C " +
         shellQuoted(LINEMEND_SOURCE_DIR) + " BUILD=" + shellQuoted(LINEMEND_BUILD_DIR) + " " +
         std::string(arguments);
}

int cleanSampleWith(const std::string& binary, std::string& cleaned) {
  TempDirectory folder;
  writeFile(folder.file("sample.txt"), kSampleText);
  const CommandResult run =
      runCommand("cd " + shellQuoted(folder.path) + " && printf 'sample.txt\\r' | env -u COMSPEC " +
                 shellQuoted(binary) + " > transcript");
  cleaned = readFile(folder.file("sample.txt"));
  return run.status;
}

}  // namespace linemend::testing
