// The cleaning pass and the normal end.
#pragma once

#include "cleanup/character_filter.h"
#include "cleanup/file_channels.h"
#include "console/console.h"
#include "platform/dos_file_system.h"
#include "records/records.h"

namespace linemend {

// Cleans the chosen file in place, then ends the run. Never returns:
// throws ProgramExit (or a Fault for the failure stop).
[[noreturn]] void cleanFile(Console& console, DosFileSystem& files, ChannelTable& table,
                            FilterState& filter, const FileChoice& choice);

// Normal end: channels closed, console given back, cursor visible at the
// output position, screen unchanged; throws ProgramExit{0}.
[[noreturn]] void endProgram(Console& console, ChannelTable& table);

}  // namespace linemend
