#include "cleanup/file_replacement.h"

#include <array>
#include <cstdint>

#include "cleanup/rename_command.h"
#include "platform/command_interpreter_hooks.h"
#include "platform/dos_paths.h"
#include "platform/terminal_mode.h"
#include "records/fault.h"

namespace linemend {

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

// The one block every whole-file read here goes through: one file is read
// at a time, and static storage keeps it off the stack.
std::array<unsigned char, 128 * 1024> block{};

bool interpreterRenames() {
  return commandInterpreterPath() != nullptr;
}

// Reads a whole file through a handle, giving up as soon as it holds more
// than was written, and compares it with the digest of what the run wrote:
// the size and the times are not enough, as a file cut and written again,
// or rewritten in place, keeps its size.
bool holdsWhatWasWritten(int handle, const WrittenDigest& written) {
  WrittenDigest found;
  std::uint64_t offset = 0;
  for (;;) {
    HostFault refused = HostFault::none;
    const long got = hostReadAt(handle, offset, block.data(), block.size(), refused);
    if (got < 0) return false;
    if (got == 0) break;
    addToDigest(found, block.data(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
    if (offset > written.count) return false;
  }
  return sameDigest(found, written);
}

// The name XYZXYZ leads to the very file this run wrote and holds, with one
// name and the count written.
bool workNameLeadsToHold(int folderFd, const WorkFileHold& work) {
  HostIdentity named;
  return hostIdentityIn(folderFd, work.hostName, named) == HostFault::none && named.regular &&
         named.device == work.device && named.inode == work.inode && named.links == 1 &&
         static_cast<std::uint64_t>(named.size) == work.written.count;
}

// What the checks found, so the last look right before the step sees
// whether anything changed since.
struct Checked {
  DeletableFile chosen;
  HostIdentity heldFile;
};

// The chosen file goes only when its name still leads to the very file that
// was read, unchanged since it was opened, in the very folder that was
// searched (an editor that saved meanwhile keeps its save), and when the
// work file is exactly what this run wrote: anything else there is
// another's doing, and the original stays.
Checked checkBeforeReplacing(DosFileSystem& files, const ChannelTable& table, std::string_view path,
                             int folderFd, const Replacement& replacement) {
  const DeletableFile file = deletableFile(files, table, path);
  HostIdentity folder;
  if (hostIdentityOf(folderFd, folder) != HostFault::none ||
      !sameEntry(folder, replacement.folderAtStart)) {
    raiseFault(error::fileNotFound, faultAt::deleteFolderChanged);
  }
  HostIdentity now;
  if (file.folder != replacement.folder || file.hostName != replacement.chosenHostName ||
      hostIdentityIn(folderFd, file.hostName, now) != HostFault::none ||
      !sameUnchanged(now, replacement.chosenAtStart)) {
    raiseFault(error::fileNotFound, faultAt::deleteChanged);
  }
  const WorkFileHold& work = table.work;
  if (!workNameLeadsToHold(folderFd, work)) {
    raiseFault(error::accessRefused, faultAt::workFileReplaced);
  }
  Checked checked{file, {}};
  if (hostIdentityOf(work.handle, checked.heldFile) != HostFault::none ||
      !holdsWhatWasWritten(work.handle, work.written)) {
    raiseFault(error::accessRefused, faultAt::workFileChanged);
  }
  return checked;
}

// Right before the step: nothing of the two files moved since the checks.
// Another program that writes either in the instant between this look and
// the step cannot be kept out, as no rename compares before it replaces.
void lastLook(int folderFd, const ChannelTable& table, const Replacement& replacement,
              const Checked& checked) {
  HostIdentity chosen;
  if (hostIdentityIn(folderFd, replacement.chosenHostName, chosen) != HostFault::none ||
      !sameUnchanged(chosen, replacement.chosenAtStart)) {
    raiseFault(error::fileNotFound, faultAt::deleteChanged);
  }
  HostIdentity held;
  if (!workNameLeadsToHold(folderFd, table.work) ||
      hostIdentityOf(table.work.handle, held) != HostFault::none ||
      !sameUnchanged(held, checked.heldFile)) {
    raiseFault(error::accessRefused, faultAt::workFileChanged);
  }
}

// No longer only a work file: from here on it is the cleaned file, or its
// only copy.
void keepWorkFile(ChannelTable& table) {
  disarmWorkFileRemoval();
  table.work.removeOnFailure = false;
}

void syncFolder(int folderFd) {
  if (const HostFault refused = hostSync(folderFd); refused != HostFault::none) {
    raiseFault(writeRefusal(refused), faultAt::flushDirectory);
  }
}

// The built-in interpreter's rename, as the host does it better than the
// delete-then-rename the DOS platform needed: the work file renamed over the
// chosen file in one step, so that a crash at any moment leaves the original
// or the cleaned text under the chosen name.
void replaceInOneStep(ChannelTable& table, const Replacement& replacement, int folderFd,
                      const Checked& checked) {
  lastLook(folderFd, table, replacement, checked);
  if (const HostFault refused =
          hostReplace(folderFd, table.work.hostName, replacement.chosenHostName);
      refused != HostFault::none) {
    raiseFault(deletionRefusal(refused), faultAt::replaceHost);
  }
  keepWorkFile(table);
  syncFolder(folderFd);
  HostIdentity named;
  if (hostIdentityIn(folderFd, replacement.chosenHostName, named) != HostFault::none ||
      named.device != table.work.device || named.inode != table.work.inode) {
    raiseFault(error::fileNotFound, faultAt::renameNotDone);
  }
}

// Done only when the chosen name (or the DOS name an interpreter of the
// user's own may have used) leads to the very bytes this run wrote.
bool chosenNameHoldsText(int folderFd, const Replacement& replacement, const WorkFileHold& work) {
  for (const std::string& name : {replacement.chosenHostName, replacement.chosenDosName}) {
    const HostHandle opened = hostOpenIn(folderFd, name);
    if (opened.handle < 0) continue;
    HostIdentity info;
    const bool holds = hostIdentityOf(opened.handle, info) == HostFault::none && info.regular &&
                       holdsWhatWasWritten(opened.handle, work.written);
    hostClose(opened.handle);
    if (holds) return true;
  }
  return false;
}

// A fresh file under the chosen name with the held bytes, when the work
// file's own name no longer leads to them. Removed again when it cannot be
// made whole.
bool copyHeldText(int folderFd, const Replacement& replacement, const WorkFileHold& work) {
  const std::string path = hostPathOf(replacement.folder, replacement.chosenHostName);
  const HostHandle made = hostCreateExclusive(path);
  if (made.handle < 0) return false;
  bool whole = true;
  for (std::uint64_t offset = 0; whole;) {
    HostFault refused = HostFault::none;
    const long got = hostReadAt(work.handle, offset, block.data(), block.size(), refused);
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    const auto count = static_cast<std::size_t>(got);
    whole = hostWriteBlock(made.handle, block.data(), count, refused) == count;
    offset += count;
  }
  whole = whole && hostGiveAttributes(made.handle, replacement.chosenAtStart) == HostFault::none &&
          hostSync(made.handle) == HostFault::none &&
          holdsWhatWasWritten(made.handle, work.written);
  HostIdentity ours;
  const bool identified = hostIdentityOf(made.handle, ours) == HostFault::none;
  hostClose(made.handle);
  if (whole) return hostSync(folderFd) == HostFault::none;
  HostIdentity named;
  if (identified &&
      hostIdentityIn(folderFd, replacement.chosenHostName, named) == HostFault::none &&
      sameEntry(named, ours)) {
    (void)hostUnlinkIn(folderFd, replacement.chosenHostName);
  }
  return false;
}

// The interpreter did not leave the cleaned text under the chosen name: the
// run puts it there itself while it still holds the text and nothing else
// took the name — by renaming the work file when its name still leads to
// the held bytes, else by a copy from the hold.
void putTextUnderChosenName(int folderFd, const Replacement& replacement,
                            const WorkFileHold& work) {
  HostIdentity there;
  if (hostIdentityIn(folderFd, replacement.chosenHostName, there) != HostFault::missing) return;
  bool workFileIsText = false;
  if (work.handle >= 0) {
    workFileIsText =
        workNameLeadsToHold(folderFd, work) && holdsWhatWasWritten(work.handle, work.written);
  } else if (workNameLeadsToHold(folderFd, work)) {
    const HostHandle opened = hostOpenIn(folderFd, work.hostName);
    HostIdentity info;
    workFileIsText = opened.handle >= 0 && hostIdentityOf(opened.handle, info) == HostFault::none &&
                     info.device == work.device && info.inode == work.inode &&
                     holdsWhatWasWritten(opened.handle, work.written);
    if (opened.handle >= 0) hostClose(opened.handle);
  }
  if (workFileIsText &&
      hostRenameNoReplace(folderFd, work.hostName, replacement.chosenHostName) == HostFault::none) {
    (void)hostSync(folderFd);
    return;
  }
  if (work.handle >= 0 && holdsWhatWasWritten(work.handle, work.written)) {
    (void)copyHeldText(folderFd, replacement, work);
  }
}

// The run is not ended from outside between the deletion and the end of
// the interpreter's run (and the putting back after it).
struct EndHeldOff {
  EndHeldOff() { holdOffEndFromOutside(); }
  ~EndHeldOff() { allowEndFromOutside(); }
  EndHeldOff(const EndHeldOff&) = delete;
  EndHeldOff& operator=(const EndHeldOff&) = delete;
};

// COMSPEC's program renames: the chosen file is deleted first, as that
// program needs the name free.
void replaceThroughInterpreter(Console& console, DosFileSystem& files, ChannelTable& table,
                               const std::string& command, const Replacement& replacement,
                               int folderFd, const Checked& checked) {
  const DeletableFile& chosen = checked.chosen;
  const EndHeldOff heldOff;
  lastLook(folderFd, table, replacement, checked);
  if (const HostFault refused = hostUnlinkIn(folderFd, chosen.hostName);
      refused != HostFault::none) {
    raiseFault(deletionRefusal(refused), faultAt::deleteHost);
  }
  keepWorkFile(table);
  noteDeleted(files, chosen.folder, chosen.dosName);
  WorkFileHold& work = table.work;
  if (!hostHoldAllowsRename()) {
    hostClose(work.handle);
    work.handle = -1;
  }
  try {
    runCommand(console, files, command, replacement.chosenHostName);
  } catch (const Fault&) {
    putTextUnderChosenName(folderFd, replacement, work);
    throw;
  }
  if (chosenNameHoldsText(folderFd, replacement, work)) {
    syncFolder(folderFd);
    return;
  }
  putTextUnderChosenName(folderFd, replacement, work);
  raiseFault(error::fileNotFound, faultAt::renameNotDone);
}

struct OpenFolder {
  int handle = -1;
  explicit OpenFolder(const std::string& path) {
    const HostHandle opened = hostOpenFolder(path);
    if (opened.handle < 0) raiseFault(error::fileNotFound, faultAt::deleteFolderChanged);
    handle = opened.handle;
  }
  ~OpenFolder() { hostClose(handle); }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
};

}  // namespace

void secureWorkFile(const WorkFileHold& work, const Replacement& replacement) {
  HostFault refused = hostGiveAttributes(work.handle, replacement.chosenAtStart);
  if (refused != HostFault::none) raiseFault(writeRefusal(refused), faultAt::keepPermissions);
  refused = hostSync(work.handle);
  if (refused != HostFault::none) raiseFault(writeRefusal(refused), faultAt::flushToDisk);
  if (!interpreterRenames()) return;
  refused = hostSyncFolder(replacement.folder);
  if (refused != HostFault::none) raiseFault(writeRefusal(refused), faultAt::flushDirectory);
}

std::string checkedRenameCommand(const FileChoice& choice, const Replacement& replacement) {
  const bool interpreter = interpreterRenames();
  std::string command =
      interpreter ? interpreterRenameText(choice, replacement.chosenHostName, replacement.folder)
                  : renameCommandText(choice);
  checkCommandLength(command, faultAt::renameCommandLength);
  if (interpreter && !commandInterpreterRunnable()) {
    raiseFault(error::badUse, faultAt::interpreterMissing);
  }
  return command;
}

void replaceChosenFile(Console& console, DosFileSystem& files, ChannelTable& table,
                       const FileChoice& choice, const Replacement& replacement,
                       const std::string& command) {
  const OpenFolder folder(replacement.folder);
  const Checked checked =
      checkBeforeReplacing(files, table, choice.filePath, folder.handle, replacement);
  if (!interpreterRenames()) {
    replaceInOneStep(table, replacement, folder.handle, checked);
    return;
  }
  replaceThroughInterpreter(console, files, table, command, replacement, folder.handle, checked);
}

}  // namespace linemend
