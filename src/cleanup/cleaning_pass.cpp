#include "cleanup/cleaning_pass.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "cleanup/character_filter.h"
#include "cleanup/file_channels.h"
#include "cleanup/pass_loop.h"
#include "console/screen_output.h"
#include "platform/command_interpreter.h"
#include "platform/host_files.h"
#include "request/dos_pattern.h"

namespace linemend {

namespace {

constexpr int kChosenChannel = 1;
constexpr int kWorkChannel = 2;
constexpr std::string_view kWorkFileName = "XYZXYZ";

FaultAddress at(std::uint16_t operation) {
  return FaultAddress{subsystem::cleanup, operation};
}

struct DeletableFile {
  std::string folder;
  std::string hostName;
  std::string dosName;
};

// The DOS rules of a deletion: an ordinary file that exists, is not open on
// a channel and is not read-only.
DeletableFile deletableFile(DosFileSystem& files, const ChannelTable& table,
                            std::string_view path) {
  const PreparedPath prepared = preparePattern(files, path, PatternUse::file);
  if (prepared.lastComponent.empty()) {
    raiseFault(error::fileNotFound, at(cleanupStep::deleteEntry));
  }
  const auto directory = hostDirectoryFor(files, prepared.drive, prepared.directory);
  if (!directory) raiseFault(error::pathNotFound, at(cleanupStep::deleteDirectory));
  const DirectoryEntry* entry = findDosName(nameTableOf(files, *directory), prepared.lastComponent);
  if (!entry || entry->kind != EntryKind::plainFile) {
    raiseFault(error::fileNotFound, at(cleanupStep::deleteEntry));
  }
  DeletableFile file{*directory, entry->hostName, prepared.lastComponent};
  const std::string hostPath = hostPathOf(file.folder, file.hostName);
  HostIdentity info;
  if (hostIdentityAt(hostPath, info) != 0 || !info.regular) {
    raiseFault(error::fileNotFound, at(cleanupStep::deleteEntry));
  }
  for (const FileChannel& channel : table.channels) {
    if (channel.handle < 0) continue;
    if (channel.preparedPath == prepared.text ||
        (channel.device == info.device && channel.inode == info.inode)) {
      raiseFault(error::alreadyOpen, at(cleanupStep::deleteOpen));
    }
  }
  // The host would unlink a read-only file in a writable directory; a DOS
  // file system would not.
  if (hostFileReadOnly(hostPath)) raiseFault(error::accessRefused, at(cleanupStep::deleteReadOnly));
  return file;
}

int deletionRefusal(int hostErrno) {
  const int mapped = dosErrorFromHost(hostErrno, error::fileNotFound);
  const bool kept = mapped == error::accessRefused || mapped == error::permissionDenied ||
                    mapped == error::deviceIo || mapped == error::diskNotReady ||
                    mapped == error::diskMediaError;
  return kept ? mapped : error::fileNotFound;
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
  if (const int refused = hostSyncFolder(folder); refused != 0) {
    raiseFault(writeRefusal(refused), at(cleanupStep::flushDirectory));
  }
}

bool sameBytesFrom(int fa, int fb) {
  std::array<unsigned char, 4096> x{};
  std::array<unsigned char, 4096> y{};
  for (;;) {
    int refused = 0;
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
  const bool same = fa.fd >= 0 && fb.fd >= 0 && sameBytesFrom(fa.fd, fb.fd);
  if (fa.fd >= 0) hostClose(fa.fd);
  if (fb.fd >= 0) hostClose(fb.fd);
  return same;
}

// Done only when the folder that was searched now holds the cleaned text
// under the chosen name.
bool renameTookEffect(const Replacement& replacement) {
  HostIdentity folder;
  if (hostFolderIdentityAt(replacement.folder, folder) != 0 ||
      !sameEntry(folder, replacement.folderAtStart)) {
    return false;
  }
  std::string chosenPath = hostPathOf(replacement.folder, replacement.chosenHostName);
  const std::string workPath = hostPathOf(replacement.folder, replacement.workHostName);
  HostIdentity chosen;
  if (hostIdentityAt(chosenPath, chosen) != 0) {
    chosenPath = hostPathOf(replacement.folder, replacement.chosenDosName);
    if (hostIdentityAt(chosenPath, chosen) != 0) return false;
  }
  if (!chosen.regular) return false;
  if (sameEntry(chosen, replacement.workWritten)) return true;
  HostIdentity work;
  if (hostIdentityAt(workPath, work) != 0) {
    // Copied and then removed: all that is left to compare is the length.
    return chosen.size == replacement.workWritten.size;
  }
  return sameBytes(chosenPath, workPath);
}

// The chosen file goes only when its name still leads to the very file that
// was read, unchanged since it was opened, in the very folder that was
// searched: an editor that saved meanwhile keeps its save.
void deleteChosenFile(Program& program, std::string_view path, int folderFd,
                      const Replacement& replacement) {
  const DeletableFile file = deletableFile(program.files, program.channels, path);
  HostIdentity folder;
  if (hostIdentityOf(folderFd, folder) != 0 || !sameEntry(folder, replacement.folderAtStart)) {
    raiseFault(error::fileNotFound, at(cleanupStep::deleteFolderChanged));
  }
  HostIdentity now;
  if (file.folder != replacement.folder || hostIdentityIn(folderFd, file.hostName, now) != 0 ||
      !sameUnchanged(now, replacement.chosenAtStart)) {
    raiseFault(error::fileNotFound, at(cleanupStep::deleteChanged));
  }
  if (const int refused = hostUnlinkIn(folderFd, file.hostName); refused != 0) {
    raiseFault(deletionRefusal(refused), at(cleanupStep::deleteHost));
  }
  noteDeleted(program.files, file.folder, file.dosName);
}

// Only once the original is gone does the work file become like it: its
// permission bits and, where the host allows, its owner and group, on the
// disk before the rename. Until then a crash leaves an owner-only XYZXYZ.
void adoptChosenAttributes(int folderFd, const Replacement& replacement) {
  const HostHandle work = hostOpenIn(folderFd, replacement.workHostName);
  HostIdentity identity;
  if (work.fd < 0 || hostIdentityOf(work.fd, identity) != 0 ||
      !sameEntry(identity, replacement.workWritten)) {
    if (work.fd >= 0) hostClose(work.fd);
    raiseFault(error::fileNotFound, at(cleanupStep::workFileLost));
  }
  const HostIdentity& chosen = replacement.chosenAtStart;
  if (chosen.owner != identity.owner || chosen.group != identity.group) {
    // Only root may give a file away; anyone else keeps it as theirs.
    (void)hostSetOwner(work.fd, chosen.owner, chosen.group);
  }
  int refused = hostSetMode(work.fd, chosen.mode & 0777);
  if (refused == 0) refused = hostSync(work.fd);
  hostClose(work.fd);
  if (refused != 0) raiseFault(writeRefusal(refused), at(cleanupStep::keepPermissions));
}

}  // namespace

std::string renameCommandText(const FileChoice& choice) {
  return "RENAME " + quotedCommandName(choice.pathPrefix + std::string(kWorkFileName)) + " " +
         quotedCommandName(choice.bareName);
}

void deleteFile(DosFileSystem& files, const ChannelTable& table, std::string_view path) {
  const DeletableFile file = deletableFile(files, table, path);
  if (const int refused = hostUnlink(hostPathOf(file.folder, file.hostName)); refused != 0) {
    raiseFault(deletionRefusal(refused), at(cleanupStep::deleteHost));
  }
  noteDeleted(files, file.folder, file.dosName);
}

void runCommand(Program& program, std::string_view commandText) {
  if (commandText.size() > kLongestCommand) {
    raiseFault(error::badUse, at(cleanupStep::commandLength));
  }
  // The built-in interpreter runs here and writes through the screen
  // operations, so the screen model stays the truth and nothing needs to be
  // handed over. A program of the user's own gets the terminal.
  if (!commandInterpreterPath()) {
    runCommandText(program.files, program.console, commandText);
    return;
  }
  releaseConsole(program.console);
  try {
    runCommandText(program.files, program.console, commandText);
  } catch (...) {
    reclaimConsole(program.console);
    throw;
  }
  reclaimConsole(program.console);
}

void cleanFile(Program& program) {
  const FileChoice choice = program.request.fileChoice;
  ChannelTable& table = program.channels;
  openInput(table, program.files, choice.filePath, kChosenChannel);
  // Taken before the first byte is read, without a descriptor of its own.
  HostIdentity chosenAtStart;
  HostIdentity folderAtStart;
  {
    const FileChannel& opened = table.channels[kChosenChannel];
    if (hostIdentityOf(opened.handle, chosenAtStart) != 0 ||
        hostFolderIdentityAt(opened.hostDirectory, folderAtStart) != 0) {
      raiseFault(error::fileNotFound, at(cleanupStep::openInputKind));
    }
  }
  openOutput(table, program.files, choice.pathPrefix + std::string(kWorkFileName), kWorkChannel);
  clearScreen(program.console);
  resetFilter(program.filter);

  FileChannel& input = inputChannel(table, kChosenChannel, cleanupStep::atEndChannel);
  FileChannel& workFile = outputChannel(table, kWorkChannel);
  filterIntoWorkFile(program, input, workFile);
  presentConsole(program.console);

  Replacement replacement;
  replacement.folder = workFile.hostDirectory;
  replacement.chosenHostName = input.hostName;
  replacement.workHostName = workFile.hostName;
  replacement.chosenDosName = choice.bareName;
  replacement.folderAtStart = folderAtStart;
  replacement.chosenAtStart = chosenAtStart;

  // A crash from here on leaves the original or the complete cleaned text.
  secureOutput(table, kWorkChannel);
  if (hostIdentityOf(workFile.handle, replacement.workWritten) != 0) {
    raiseFault(error::fileNotFound, at(cleanupStep::workFileLost));
  }
  closeAll(table);
  flushFolder(replacement.folder);

  // Checked before the original goes, so a command that cannot run costs
  // nothing.
  const std::string command = renameCommandText(choice);
  if (command.size() > kLongestCommand) {
    raiseFault(error::badUse, at(cleanupStep::renameCommandLength));
  }
  if (!commandInterpreterRunnable()) {
    raiseFault(error::badUse, at(cleanupStep::interpreterMissing));
  }
  const HostHandle folder = hostOpenFolder(replacement.folder);
  if (folder.fd < 0) raiseFault(error::fileNotFound, at(cleanupStep::deleteFolderChanged));
  try {
    deleteChosenFile(program, choice.filePath, folder.fd, replacement);
    adoptChosenAttributes(folder.fd, replacement);
  } catch (...) {
    hostClose(folder.fd);
    throw;
  }
  hostClose(folder.fd);
  runCommand(program, command);
  if (!renameTookEffect(replacement)) {
    raiseFault(error::fileNotFound, at(cleanupStep::renameNotDone));
  }
  flushFolder(replacement.folder);
  endProgram(program);
}

void endProgram(Program& program) {
  closeAll(program.channels);
  presentConsole(program.console);
  releaseConsole(program.console);
  throw ProgramExit{0};
}

}  // namespace linemend
