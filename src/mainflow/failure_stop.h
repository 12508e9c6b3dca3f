// The one way a fault ends the run.
#pragma once

#include "cleanup/file_channels.h"
#include "console/console.h"
#include "records/fault.h"

namespace linemend {

// Report row, channels closed, the key wait when nothing is redirected, the
// console given back; throws ProgramExit{255}.
[[noreturn]] void failureStop(Console& console, ChannelTable& table, const Fault& fault);

}  // namespace linemend
