// The entry point: the run's records, the console and the terminal, then the
// program. The command line is not read.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "console/console.h"
#include "mainflow/main_loop.h"
#include "platform/dos_file_system.h"
#include "platform/terminal_mode.h"
#include "records/program.h"

int main() {
  using namespace linemend;

  char* directory = getcwd(nullptr, 0);
  if (directory == nullptr) {
    std::fputs("linemend: the current directory cannot be read\n", stderr);
    return 255;
  }
  const std::string startDirectory(directory);
  std::free(directory);

  // The match list and the channel table make the records too large for the
  // stack.
  std::unique_ptr<Program> program(new (std::nothrow) Program);
  if (!program) {
    std::fputs("linemend: not enough memory to start\n", stderr);
    return 255;
  }

  setUpDrives(program->files, startDirectory);
  openConsole(program->console, STDIN_FILENO, STDOUT_FILENO);
  // With only the output a terminal, raw mode still keeps stray keys from
  // echoing over the screen.
  if (isatty(STDIN_FILENO)) {
    enterRawMode(STDIN_FILENO);
  } else if (isatty(STDOUT_FILENO)) {
    enterRawMode(STDOUT_FILENO);
  }
  installSignalHandlers();

  // The terminal settings come back on every way out (see terminal_mode).
  return runLinemend(*program);
}
