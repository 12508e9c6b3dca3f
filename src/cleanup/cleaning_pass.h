// The cleaning pass and the normal end.
#pragma once

#include <string>
#include <string_view>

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
[[noreturn]] void endProgram(Console& console, ChannelTable& channels);

// A file the DOS rules let the pass delete: an ordinary file that exists, is
// not open on a channel and is not read-only (faults 53, 55, 75, 76).
struct DeletableFile {
  std::string folder;
  std::string hostName;
  std::string dosName;
};
DeletableFile deletableFile(DosFileSystem& files, const ChannelTable& table, std::string_view path);

// Has the command interpreter carry out the text and waits for it; its
// outcome is not looked at. Fault 5 for a text over 124 characters.
// newHostName: the chosen file's host name, for a text that refers to it.
void runCommand(Console& console, DosFileSystem& files, std::string_view commandText,
                std::string_view newHostName = {});

// "RENAME <work file> <bare name>", each name one literal word.
std::string renameCommandText(const FileChoice& choice);

}  // namespace linemend
