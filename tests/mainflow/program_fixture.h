// A whole Program run in the test process with a redirected standard input
// and output: the typed answers come from a file, the bytes the program shows
// go to another, and drive C: is a fresh temporary directory.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_output.h"
#include "mainflow/program.h"
#include "platform/display.h"
#include "platform/dos_file_system.h"
#include "request/request_screen.h"
#include "support/temp_directory.h"

namespace linemend::testing {

struct ScriptedProgram {
  TempDirectory drive;    // C:
  TempDirectory scratch;  // the input and output files, outside every drive
  std::unique_ptr<Program> program = std::make_unique<Program>();
  int inputFd = -1;
  int outputFd = -1;

  ScriptedProgram() { setUpDrives(program->files, drive.path); }
  ScriptedProgram(const ScriptedProgram&) = delete;
  ScriptedProgram& operator=(const ScriptedProgram&) = delete;
  ~ScriptedProgram() {
    if (inputFd >= 0) ::close(inputFd);
    if (outputFd >= 0) ::close(outputFd);
  }

  // Opens the console on the typed answers; call once, after the files exist.
  void type(std::string_view typed) {
    writeFile(scratch.file("typed"), typed);
    inputFd = ::open(scratch.file("typed").c_str(), O_RDONLY);
    outputFd = ::open(scratch.file("shown").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (inputFd < 0 || outputFd < 0) throw std::runtime_error("cannot open the console files");
    openConsole(program->console, inputFd, outputFd);
  }

  // As type(), but the screen is the 80 x 25 model alone, drawn nowhere, as
  // a terminal display keeps it; typed lines are echoed into it.
  void typeOnModel(std::string_view typed) {
    type(typed);
    openDetachedDisplay(program->console.display);
  }

  // One row of the model (1-based), all 80 cells.
  std::string modelRow(int row) const {
    const auto* cells = program->console.cells.data() + (row - 1) * kScreenColumns;
    return std::string(cells, cells + kScreenColumns);
  }

  // Everything written to the redirected standard output so far.
  std::string shown() {
    presentConsole(program->console);
    return readFile(scratch.file("shown"));
  }

  RequestRecords& request() { return program->request; }

  // The request screen, given the records it uses.
  void requestFile() {
    linemend::requestFile(program->console, program->files, program->search, program->request);
  }
};

}  // namespace linemend::testing
