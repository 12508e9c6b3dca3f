#include "cleanup/cleaning_pass.h"

#include <string>

#include "cleanup/file_replacement.h"
#include "cleanup/pass_loop.h"
#include "cleanup/rename_command.h"
#include "console/screen_output.h"
#include "platform/dos_paths.h"
#include "platform/host_files.h"
#include "platform/terminal_mode.h"

namespace linemend {

namespace {

constexpr int kChosenChannel = 1;
constexpr int kWorkChannel = 2;

// Taken as soon as the work file is made, and kept to the end of the run,
// so that no other run in this folder takes it for a left-over. The name
// is looked at once more under the hold: a run that found the fresh file
// before it was held may have removed it. From here until the chosen file
// may go, a run that stops removes it again.
void holdWorkFile(ChannelTable& table) {
  const FileChannel& work = table.channels[kWorkChannel];
  if (const HostFault refused = hostHold(work.handle); refused != HostFault::none) {
    raiseFault(refused == HostFault::locked ? error::lockedOrWriteProtected : writeRefusal(refused),
               faultAt::workFileHold);
  }
  const std::string path = hostPathOf(work.hostDirectory, work.hostName);
  HostIdentity named;
  if (hostIdentityAt(path, named) != HostFault::none || named.device != work.device ||
      named.inode != work.inode) {
    raiseFault(error::lockedOrWriteProtected, faultAt::workFileHold);
  }
  table.work = WorkFileHold{};
  table.work.hostDirectory = work.hostDirectory;
  table.work.hostName = work.hostName;
  table.work.device = work.device;
  table.work.inode = work.inode;
  table.work.removeOnFailure = true;
  armWorkFileRemoval(path, work.device, work.inode);
}

// The chosen file open on its channel and the work file made and held, with
// what the chosen file and its folder were before the first byte is read.
Replacement openAndHold(DosFileSystem& files, ChannelTable& table, const FileChoice& choice) {
  openInput(table, files, choice.filePath, kChosenChannel);
  Replacement replacement;
  {
    const FileChannel& opened = table.channels[kChosenChannel];
    if (hostIdentityOf(opened.handle, replacement.chosenAtStart) != HostFault::none ||
        hostFolderIdentityAt(opened.hostDirectory, replacement.folderAtStart) != HostFault::none) {
      raiseFault(error::fileNotFound, faultAt::openInputKind);
    }
    replacement.folder = opened.hostDirectory;
    replacement.chosenHostName = opened.hostName;
    replacement.chosenDosName = choice.bareName;
  }
  openOutput(table, files, choice.pathPrefix + std::string(kWorkFileName), kWorkChannel);
  holdWorkFile(table);
  return replacement;
}

// Every byte up to the end of the input through the filter into the work
// file, echoed; then both channels closed, the work file's handle kept as
// its hold.
void filterChosenFile(Console& console, ChannelTable& table, FilterState& filter) {
  clearScreen(console);
  resetFilter(filter);
  filterIntoWorkFile(console, filter, inputChannel(table, kChosenChannel, faultAt::atEndChannel),
                     outputChannel(table, kWorkChannel));
  presentConsole(console);
  keepOutputAsHold(table, kWorkChannel);
  closeAll(table);
}

}  // namespace

void cleanFile(Console& console, DosFileSystem& files, ChannelTable& table, FilterState& filter,
               const FileChoice& choice) {
  const Replacement replacement = openAndHold(files, table, choice);
  filterChosenFile(console, table, filter);
  const std::string command = checkedRenameCommand(choice, replacement);
  // A file that cannot go is found before the work file is made like it:
  // where read-only is an attribute, the work file would take it and could
  // no longer be taken away.
  (void)deletableFile(files, table, choice.filePath);
  secureWorkFile(table.work, replacement);
  replaceChosenFile(console, files, table, choice, replacement, command);
  endProgram(console, table);
}

void endProgram(Console& console, ChannelTable& table) {
  closeAll(table);
  presentConsole(console);
  releaseConsole(console);
  throw ProgramExit{0};
}

}  // namespace linemend
