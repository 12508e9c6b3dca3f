// Replacing the chosen file with the work file, so that whatever ends the
// run the chosen name holds its original or the whole cleaned text.
#pragma once

#include <string>
#include <string_view>

#include "cleanup/file_channels.h"
#include "console/console.h"
#include "platform/dos_file_system.h"
#include "platform/host_files.h"
#include "records/records.h"

namespace linemend {

// The chosen file and its folder as the pass found them, so that nothing is
// deleted or reported done when they changed under the run.
struct Replacement {
  std::string folder;
  std::string chosenHostName;
  std::string chosenDosName;  // what an interpreter of the user's own may have used
  HostIdentity folderAtStart;
  HostIdentity chosenAtStart;  // as opened, before the first byte was read
};

// A file the DOS rules let the pass delete: an ordinary file that exists, is
// not open on a channel and is not read-only (faults 53, 55, 75, 76).
struct DeletableFile {
  std::string folder;
  std::string hostName;
  std::string dosName;
};
DeletableFile deletableFile(DosFileSystem& files, const ChannelTable& table, std::string_view path);

// The work file made like the chosen file (mode, owner) and on the disk,
// before any check of the replacement; where an interpreter will rename it,
// its folder entry too, so that nothing between the deletion and the rename
// makes the deletion durable on its own.
void secureWorkFile(const WorkFileHold& work, const Replacement& replacement);

// The rename command for this choice, checked before anything is changed:
// fault 5 for a text over 124 characters, an interpreter that cannot start
// or one that could not carry it out as written.
std::string checkedRenameCommand(const FileChoice& choice, const Replacement& replacement);

// Every check the deletion makes, the last right before the step, then the
// chosen file replaced: in one step by the host's own rename where the
// built-in interpreter would rename, else deleted and renamed by COMSPEC's
// program, with the cleaned text put under the chosen name by the run itself
// when that program did not.
void replaceChosenFile(Console& console, DosFileSystem& files, ChannelTable& table,
                       const FileChoice& choice, const Replacement& replacement,
                       const std::string& command);

}  // namespace linemend
