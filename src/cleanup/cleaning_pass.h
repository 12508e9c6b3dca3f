// The cleaning pass and the normal end.
#pragma once

#include "shared/program.h"

namespace linemend {

// Cleans program.request.fileChoice in place, then ends the run. Never returns:
// throws ProgramExit (or a Fault for the failure stop).
[[noreturn]] void cleanFile(Program& program);

// Normal end: channels closed, console given back, cursor visible at the
// output position, screen unchanged; throws ProgramExit{0}.
[[noreturn]] void endProgram(Program& program);

}  // namespace linemend
