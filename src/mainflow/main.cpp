// The entry point: the run's records, the console and the terminal, then the
// program. The command line is not read.
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "console/console.h"
#include "mainflow/main_loop.h"
#include "mainflow/program.h"
#include "platform/dos_file_system.h"
#include "platform/host_files.h"
#include "platform/terminal_mode.h"

int main() {
  using namespace linemend;

  const std::optional<std::string> startDirectory = hostCurrentFolder();
  if (!startDirectory) {
    std::fputs("linemend: the current directory cannot be read\n", stderr);
    return 255;
  }

  // The match list and the channel table make the records too large for the
  // stack.
  std::unique_ptr<Program> program(new (std::nothrow) Program);
  if (!program) {
    std::fputs("linemend: not enough memory to start\n", stderr);
    return 255;
  }

  setUpDrives(program->files, *startDirectory);
  openConsole(program->console, kStandardInput, kStandardOutput);
  // With only the output a terminal, key mode still keeps stray keys from
  // echoing over the screen.
  if (isTerminal(kStandardInput)) {
    enterKeyMode(kStandardInput);
  } else if (isTerminal(kStandardOutput)) {
    enterKeyMode(kStandardOutput);
  }
  answerOutsideEvents();

  // The terminal settings come back on every way out (see terminal_mode).
  return runLinemend(*program);
}
