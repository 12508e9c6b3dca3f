// The byte loop of the cleaning pass: the chosen file through the filter
// into the work file, echoed on the console.
#pragma once

#include "cleanup/character_filter.h"
#include "cleanup/file_channels.h"
#include "console/console.h"

namespace linemend {

// Up to the physical end or the first Ctrl-Z, in one flow: an input block
// read, filtered, and every full block of the work file it completes echoed
// and then written. Exactly one 512-byte read per input block and one
// 512-byte write per full block of the work file. On its return, or with a
// fault, every full block before the fault is written and echoed (a block
// the host refuses is the last one echoed), and what is left of a block
// waits in the work file's buffer.
void filterIntoWorkFile(Console& console, FilterState& filter, FileChannel& input,
                        FileChannel& work);

}  // namespace linemend
