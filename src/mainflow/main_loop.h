// The program's top-level flow.
#pragma once

#include "mainflow/program.h"

namespace linemend {

// Start-up screen, pause, the request loop and the cleaning pass. Catches the
// faults and the end of the run; returns the exit status.
int runLinemend(Program& program);

}  // namespace linemend
