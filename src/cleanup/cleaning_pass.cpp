#include "cleanup/cleaning_pass.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "cleanup/character_filter.h"
#include "cleanup/file_channels.h"
#include "cleanup/pass_loop.h"
#include "cleanup/rename_command.h"
#include "console/screen_output.h"
#include "platform/command_interpreter.h"
#include "platform/dos_paths.h"
#include "platform/host_files.h"
#include "platform/terminal_mode.h"

namespace linemend {

namespace {

constexpr int kChosenChannel = 1;
constexpr int kWorkChannel = 2;
constexpr std::string_view kWorkFileName = "XYZXYZ";

}  // namespace

DeletableFile deletableFile(DosFileSystem& files, const ChannelTable& table,
                            std::string_view path) {
  const ResolvedPath resolved = resolveDosPath(files, path);
  const PreparedPath& prepared = resolved.prepared;
  if (prepared.lastComponent.empty()) raiseFault(error::fileNotFound, faultAt::deleteEntry);
  if (!resolved.folderFound) raiseFault(error::pathNotFound, faultAt::deleteDirectory);
  if (!resolved.entry || resolved.entry->kind != EntryKind::plainFile) {
    raiseFault(error::fileNotFound, faultAt::deleteEntry);
  }
  DeletableFile file{resolved.hostDirectory, resolved.entry->hostName, prepared.lastComponent};
  const std::string hostPath = hostPathOf(file.folder, file.hostName);
  HostIdentity info;
  if (hostIdentityAt(hostPath, info) != HostFault::none || !info.regular) {
    raiseFault(error::fileNotFound, faultAt::deleteEntry);
  }
  for (const FileChannel& channel : table.channels) {
    if (channel.handle < 0) continue;
    if (channel.preparedPath == prepared.text ||
        (channel.device == info.device && channel.inode == info.inode)) {
      raiseFault(error::alreadyOpen, faultAt::deleteOpen);
    }
  }
  // The host would unlink a read-only file in a writable directory; a DOS
  // file system would not.
  if (hostFileReadOnly(hostPath)) raiseFault(error::accessRefused, faultAt::deleteReadOnly);
  return file;
}

namespace {

int deletionRefusal(HostFault fault) {
  const int mapped = errorForHostFault(fault, error::fileNotFound);
  return mapped == error::accessRefused || isDeviceFault(mapped) ? mapped : error::fileNotFound;
}

// The two files and their folder as the pass found them, so that nothing
// is deleted or reported done when the folder changed under the run.
struct Replacement {
  std::string folder;
  std::string chosenHostName;
  std::string workHostName;
  std::string chosenDosName;  // what an interpreter of the user's own may have used
  HostIdentity folderAtStart;
  HostIdentity chosenAtStart;  // as opened, before the first byte was read
  HostIdentity workWritten;    // after the last byte reached the disk
};

// A new directory entry is only safe once the directory itself is on disk.
void flushFolder(const std::string& folder) {
  if (const HostFault refused = hostSyncFolder(folder); refused != HostFault::none) {
    raiseFault(writeRefusal(refused), faultAt::flushDirectory);
  }
}

bool sameBytesFrom(int fa, int fb) {
  std::array<unsigned char, 4096> x{};
  std::array<unsigned char, 4096> y{};
  for (;;) {
    HostFault refused = HostFault::none;
    const long gotA = hostReadBlock(fa, x.data(), x.size(), refused);
    const long gotB = hostReadBlock(fb, y.data(), y.size(), refused);
    if (gotA < 0 || gotB < 0 || gotA != gotB) return false;
    if (gotA == 0) return true;
    if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(gotA)) != 0) return false;
  }
}

// An interpreter that copies instead of renaming still leaves the cleaned
// text under the chosen name.
bool sameBytes(const std::string& a, const std::string& b) {
  const HostHandle fa = hostOpenForReading(a);
  const HostHandle fb = hostOpenForReading(b);
  const bool same = fa.handle >= 0 && fb.handle >= 0 && sameBytesFrom(fa.handle, fb.handle);
  if (fa.handle >= 0) hostClose(fa.handle);
  if (fb.handle >= 0) hostClose(fb.handle);
  return same;
}

// Done only when the folder that was searched now holds the cleaned text
// under the chosen name.
bool renameTookEffect(const Replacement& replacement) {
  HostIdentity folder;
  if (hostFolderIdentityAt(replacement.folder, folder) != HostFault::none ||
      !sameEntry(folder, replacement.folderAtStart)) {
    return false;
  }
  std::string chosenPath = hostPathOf(replacement.folder, replacement.chosenHostName);
  const std::string workPath = hostPathOf(replacement.folder, replacement.workHostName);
  HostIdentity chosen;
  if (hostIdentityAt(chosenPath, chosen) != HostFault::none) {
    chosenPath = hostPathOf(replacement.folder, replacement.chosenDosName);
    if (hostIdentityAt(chosenPath, chosen) != HostFault::none) return false;
  }
  if (!chosen.regular) return false;
  if (sameEntry(chosen, replacement.workWritten)) return true;
  HostIdentity work;
  if (hostIdentityAt(workPath, work) != HostFault::none) {
    // Copied and then removed: all that is left to compare is the length.
    return chosen.size == replacement.workWritten.size;
  }
  return sameBytes(chosenPath, workPath);
}

// The work file may go on to the deletion only while its name still leads
// to the very file this run wrote and holds, with one name and the size
// written. Anything else there is another's doing, and the original stays.
void checkWorkFileIsOurs(int folderFd, const Replacement& replacement) {
  HostIdentity named;
  if (hostIdentityIn(folderFd, replacement.workHostName, named) != HostFault::none ||
      !named.regular || !sameEntry(named, replacement.workWritten) || named.links != 1 ||
      named.size != replacement.workWritten.size) {
    raiseFault(error::accessRefused, faultAt::workFileReplaced);
  }
}

// The chosen file goes only when its name still leads to the very file that
// was read, unchanged since it was opened, in the very folder that was
// searched: an editor that saved meanwhile keeps its save.
void deleteChosenFile(DosFileSystem& files, const ChannelTable& table, std::string_view path,
                      int folderFd, const Replacement& replacement) {
  const DeletableFile file = deletableFile(files, table, path);
  HostIdentity folder;
  if (hostIdentityOf(folderFd, folder) != HostFault::none ||
      !sameEntry(folder, replacement.folderAtStart)) {
    raiseFault(error::fileNotFound, faultAt::deleteFolderChanged);
  }
  HostIdentity now;
  if (file.folder != replacement.folder ||
      hostIdentityIn(folderFd, file.hostName, now) != HostFault::none ||
      !sameUnchanged(now, replacement.chosenAtStart)) {
    raiseFault(error::fileNotFound, faultAt::deleteChanged);
  }
  checkWorkFileIsOurs(folderFd, replacement);
  // From the deletion on the work file holds the only copy, whatever ends
  // the run.
  disarmWorkFileRemoval();
  if (const HostFault refused = hostUnlinkIn(folderFd, file.hostName); refused != HostFault::none) {
    raiseFault(deletionRefusal(refused), faultAt::deleteHost);
  }
  noteDeleted(files, file.folder, file.dosName);
}

// Only once the original is gone does the work file become like it: its
// permission bits and, where the host allows, its owner and group, on the
// disk before the rename. Until then a crash leaves an owner-only XYZXYZ.
void adoptChosenAttributes(int folderFd, int held, const Replacement& replacement) {
  HostIdentity named;
  if (hostIdentityIn(folderFd, replacement.workHostName, named) != HostFault::none ||
      !sameEntry(named, replacement.workWritten)) {
    raiseFault(error::fileNotFound, faultAt::workFileLost);
  }
  const HostIdentity& chosen = replacement.chosenAtStart;
  if (chosen.owner != named.owner || chosen.group != named.group) {
    // Only root may give a file away; anyone else keeps it as theirs.
    (void)hostSetOwner(held, chosen.owner, chosen.group);
  }
  HostFault refused = hostSetMode(held, chosen.mode & 0777);
  if (refused == HostFault::none) refused = hostSync(held);
  if (refused != HostFault::none) raiseFault(writeRefusal(refused), faultAt::keepPermissions);
}

// Taken as soon as the work file is made, and kept to the end of the run,
// so that no other run in this folder takes it for a left-over. The name
// is looked at once more under the hold: a run that found the fresh file
// before it was held may have removed it.
int holdWorkFile(const FileChannel& work) {
  if (const HostFault refused = hostHold(work.handle); refused != HostFault::none) {
    raiseFault(refused == HostFault::locked ? error::lockedOrWriteProtected : writeRefusal(refused),
               faultAt::workFileHold);
  }
  HostIdentity named;
  if (hostIdentityAt(hostPathOf(work.hostDirectory, work.hostName), named) != HostFault::none ||
      named.device != work.device || named.inode != work.inode) {
    raiseFault(error::lockedOrWriteProtected, faultAt::workFileHold);
  }
  const HostHandle held = hostDuplicate(work.handle);
  if (held.handle < 0) {
    raiseFault(errorForHostFault(held.fault, error::noHandleOrFolderFull), faultAt::workFileHold);
  }
  return held.handle;
}

std::string renameText(const FileChoice& choice, std::string_view newName) {
  return "RENAME " + quotedCommandName(choice.pathPrefix + std::string(kWorkFileName)) + " " +
         quotedCommandName(newName);
}

// COMSPEC's program is given the name the host wants for the cleaned file;
// the built-in RENAME looks DOS names up.
std::string passRenameText(const FileChoice& choice, std::string_view chosenHostName,
                           const std::string& folder) {
  if (commandInterpreterPath() == nullptr) return renameCommandText(choice);
  return renameText(choice, interpreterRenameTarget(choice.bareName, chosenHostName, folder));
}

}  // namespace

std::string renameCommandText(const FileChoice& choice) {
  return renameText(choice, choice.bareName);
}

void runCommand(Console& console, DosFileSystem& files, std::string_view commandText,
                std::string_view newHostName) {
  if (commandText.size() > kLongestCommand) {
    raiseFault(error::badUse, faultAt::commandLength);
  }
  // The built-in interpreter runs here and writes through the screen
  // operations, so the screen model stays the truth and nothing needs to be
  // handed over. A program of the user's own gets the terminal.
  const char* interpreter = commandInterpreterPath();
  if (!interpreter) {
    runBuiltInCommand(files, console, commandText);
    return;
  }
  releaseConsole(console);
  try {
    runInterpreter(interpreter, commandText, newHostName);
  } catch (...) {
    reclaimConsole(console);
    throw;
  }
  reclaimConsole(console);
}

void cleanFile(Console& console, DosFileSystem& files, ChannelTable& table, FilterState& filter,
               const FileChoice& choice) {
  openInput(table, files, choice.filePath, kChosenChannel);
  // Taken before the first byte is read, without a descriptor of its own.
  HostIdentity chosenAtStart;
  HostIdentity folderAtStart;
  {
    const FileChannel& opened = table.channels[kChosenChannel];
    if (hostIdentityOf(opened.handle, chosenAtStart) != HostFault::none ||
        hostFolderIdentityAt(opened.hostDirectory, folderAtStart) != HostFault::none) {
      raiseFault(error::fileNotFound, faultAt::openInputKind);
    }
  }
  openOutput(table, files, choice.pathPrefix + std::string(kWorkFileName), kWorkChannel);
  const int held = holdWorkFile(table.channels[kWorkChannel]);
  {
    const FileChannel& work = table.channels[kWorkChannel];
    armWorkFileRemoval(hostPathOf(work.hostDirectory, work.hostName), work.device, work.inode);
  }
  clearScreen(console);
  resetFilter(filter);

  FileChannel& input = inputChannel(table, kChosenChannel, faultAt::atEndChannel);
  FileChannel& workFile = outputChannel(table, kWorkChannel);
  filterIntoWorkFile(console, filter, input, workFile);
  presentConsole(console);

  Replacement replacement;
  replacement.folder = workFile.hostDirectory;
  replacement.chosenHostName = input.hostName;
  replacement.workHostName = workFile.hostName;
  replacement.chosenDosName = choice.bareName;
  replacement.folderAtStart = folderAtStart;
  replacement.chosenAtStart = chosenAtStart;

  // A crash from here on leaves the original or the complete cleaned text.
  secureOutput(table, kWorkChannel);
  if (hostIdentityOf(workFile.handle, replacement.workWritten) != HostFault::none) {
    raiseFault(error::fileNotFound, faultAt::workFileLost);
  }
  closeAll(table);
  flushFolder(replacement.folder);

  // Checked before the original goes, so a command that cannot run costs
  // nothing.
  const std::string command =
      passRenameText(choice, replacement.chosenHostName, replacement.folder);
  if (command.size() > kLongestCommand) {
    raiseFault(error::badUse, faultAt::renameCommandLength);
  }
  if (!commandInterpreterRunnable()) {
    raiseFault(error::badUse, faultAt::interpreterMissing);
  }
  const HostHandle folder = hostOpenFolder(replacement.folder);
  if (folder.handle < 0) raiseFault(error::fileNotFound, faultAt::deleteFolderChanged);
  try {
    deleteChosenFile(files, table, choice.filePath, folder.handle, replacement);
    adoptChosenAttributes(folder.handle, held, replacement);
  } catch (...) {
    hostClose(folder.handle);
    throw;
  }
  hostClose(folder.handle);
  if (!hostHoldAllowsRename()) hostClose(held);
  runCommand(console, files, command, replacement.chosenHostName);
  if (!renameTookEffect(replacement)) {
    raiseFault(error::fileNotFound, faultAt::renameNotDone);
  }
  flushFolder(replacement.folder);
  endProgram(console, table);
}

void endProgram(Console& console, ChannelTable& channels) {
  closeAll(channels);
  presentConsole(console);
  releaseConsole(console);
  throw ProgramExit{0};
}

}  // namespace linemend
