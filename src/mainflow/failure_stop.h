// The one way a fault ends the run.
#pragma once

#include "records/fault.h"
#include "records/program.h"

namespace linemend {

// Report row, channels closed, the key wait when nothing is redirected, the
// console given back; throws ProgramExit{255}.
[[noreturn]] void failureStop(Program& program, const Fault& fault);

}  // namespace linemend
