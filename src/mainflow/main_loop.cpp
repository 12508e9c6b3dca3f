#include "mainflow/main_loop.h"

#include <exception>
#include <new>

#include "cleanup/cleaning_pass.h"
#include "console/screen_output.h"
#include "mainflow/failure_stop.h"
#include "mainflow/start_up.h"
#include "platform/terminal_mode.h"
#include "request/request_screen.h"

namespace linemend {

namespace {

[[noreturn]] void runFlow(Program& program) {
  showStartUpScreen(program.console);
  presentConsole(program.console);
  startUpPause(program.clock);
  for (;;) {
    clearScreen(program.console);
    requestFile(program.console, program.files, program.search, program.request);
    if (program.request.entry.empty()) endProgram(program.console, program.channels);
    if (!program.request.fileChoice.filePath.empty()) {
      cleanFile(program.console, program.files, program.channels, program.filter,
                program.request.fileChoice);
    }
  }
}

// The failure stop itself may meet a fault (a channel that cannot be
// flushed); the terminal must still be given back.
int stopAfterFault(Program& program, const Fault& fault) {
  try {
    failureStop(program.console, program.channels, fault);
  } catch (const ProgramExit& exit) {
    return exit.status;
  } catch (...) {
  }
  restoreTerminalMode();
  return 255;
}

}  // namespace

int runLinemend(Program& program) {
  try {
    runFlow(program);
  } catch (const ProgramExit& exit) {
    return exit.status;
  } catch (const Fault& fault) {
    return stopAfterFault(program, fault);
  } catch (const std::bad_alloc&) {
    return stopAfterFault(program, Fault{error::outOfTextMemory, faultAt::textMemoryUsedUp});
  } catch (const std::exception&) {
    // A host library refusing something the program did not foresee: end
    // through the failure stop rather than with the terminal left raw.
    return stopAfterFault(program, Fault{error::badUse, faultAt::unexpectedHostFault});
  }
}

}  // namespace linemend
