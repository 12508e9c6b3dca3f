#include "cleanup/cleaning_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "cleanup/character_filter.h"
#include "cleanup/file_channels.h"
#include "console/screen_output.h"
#include "platform/command_interpreter.h"
#include "request/dos_pattern.h"

namespace linemend {

namespace {

constexpr int kChosenChannel = 1;
constexpr int kWorkChannel = 2;
constexpr std::string_view kWorkFileName = "XYZXYZ";

FaultAddress at(std::uint16_t operation) {
  return FaultAddress{subsystem::cleanup, operation};
}

// What the check after the rename needs to know about the two files.
struct Replacement {
  std::string chosenHostPath;
  std::string workHostPath;
  std::string directory;
  std::uint64_t workDevice = 0;
  std::uint64_t workInode = 0;
  unsigned chosenMode = 0;
};

// A new directory entry is only safe once the directory itself is on disk.
// A directory LINEMEND may not read cannot be synced; that is no reason to
// stop, the file's own data already is.
void flushDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const bool failed = ::fsync(fd) != 0 && errno != EINVAL;
  const int hostErrno = errno;
  ::close(fd);
  if (failed) {
    raiseFault(writeRefusal(hostErrno), at(cleanupStep::flushDirectory));
  }
}

bool readAll(int fd, unsigned char* data, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// An interpreter that copies instead of renaming still leaves the cleaned
// text under the chosen name.
bool sameBytes(const std::string& a, const std::string& b) {
  const int fa = ::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  const int fb = ::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  bool same = fa >= 0 && fb >= 0;
  std::array<unsigned char, 4096> x{};
  std::array<unsigned char, 4096> y{};
  while (same) {
    std::size_t gotA = 0;
    std::size_t gotB = 0;
    if (!readAll(fa, x.data(), x.size(), gotA) || !readAll(fb, y.data(), y.size(), gotB) ||
        gotA != gotB) {
      same = false;
      break;
    }
    for (std::size_t i = 0; i < gotA; ++i) {
      if (x[i] != y[i]) same = false;
    }
    if (gotA < x.size()) break;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

bool plainFileAt(const std::string& hostPath, struct stat& info) {
  return ::lstat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The rename failed when the chosen name does not hold the cleaned text
// while the work file is still there.
bool renameTookEffect(const Replacement& replacement) {
  struct stat work {};
  const bool workRemains = plainFileAt(replacement.workHostPath, work);
  if (!workRemains) return true;
  struct stat chosen {};
  if (!plainFileAt(replacement.chosenHostPath, chosen)) return false;
  if (static_cast<std::uint64_t>(chosen.st_dev) == replacement.workDevice &&
      static_cast<std::uint64_t>(chosen.st_ino) == replacement.workInode) {
    return true;
  }
  return sameBytes(replacement.chosenHostPath, replacement.workHostPath);
}

// The hot counters of the pass in locals while it filters a run of bytes:
// the work file's fill and, on a redirected output, the echo's. All of them
// are put back before the work file's block goes out, so a fault there finds
// the channel and the echo as they are.
template <bool redirected>
struct PassRun {
  Console& console;
  FileChannel& work;
  std::size_t workFilled = work.filled;
  std::size_t streamFill = console.display.streamFill;
  std::size_t lineBytes = console.redirectedLineBytes;

  void printByte(std::uint8_t byte) {
    if constexpr (redirected) {
      printRedirectedByte(console.display, streamFill, lineBytes, byte);
    } else {
      putScreenCharacter(console, byte);
    }
  }
  void writeByte(std::uint8_t byte) {
    work.buffer[workFilled++] = byte;
    if (workFilled == kChannelBlock) {
      putBack();
      writeOutBlock(work);
      workFilled = work.filled;
    }
  }
  void putBack() {
    work.filled = workFilled;
    if constexpr (redirected) {
      console.display.streamFill = streamFill;
      console.redirectedLineBytes = lineBytes;
    }
  }
};

// The bytes waiting in the input buffer up to the next Ctrl-Z, through the
// filter. The caller has checked that the next byte is one to deliver. Out
// of line, so that the loop has the registers to itself.
template <bool redirected>
[[gnu::noinline]] void filterWaiting(Program& program, FileChannel& input, FileChannel& work) {
  const std::uint8_t* first = input.buffer.data() + input.next;
  const std::size_t waiting = input.filled - input.next;
  const void* endOfText = std::memchr(first, kEndOfText, waiting);
  const std::size_t count =
      endOfText ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(endOfText) - first)
                : waiting;
  PassRun<redirected> run{program.console, work};
  filterBytes(program.filter, first, count, run, run);
  run.putBack();
  input.next += count;
}

}  // namespace

std::string renameCommandText(const FileChoice& choice) {
  return "RENAME " + quotedCommandName(choice.pathPrefix + std::string(kWorkFileName)) + " " +
         quotedCommandName(choice.bareName);
}

void deleteFile(DosFileSystem& files, const ChannelTable& table, std::string_view path) {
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
  const std::string hostPath = hostPathOf(*directory, entry->hostName);
  struct stat info {};
  if (!plainFileAt(hostPath, info)) raiseFault(error::fileNotFound, at(cleanupStep::deleteEntry));
  for (const FileChannel& channel : table.channels) {
    if (channel.handle < 0) continue;
    if (channel.preparedPath == prepared.text ||
        (channel.device == static_cast<std::uint64_t>(info.st_dev) &&
         channel.inode == static_cast<std::uint64_t>(info.st_ino))) {
      raiseFault(error::alreadyOpen, at(cleanupStep::deleteOpen));
    }
  }
  // The host would unlink a read-only file in a writable directory; a DOS
  // file system would not.
  if (hostFileReadOnly(hostPath)) raiseFault(error::accessRefused, at(cleanupStep::deleteReadOnly));
  if (::unlink(hostPath.c_str()) != 0) {
    const int mapped = dosErrorFromHost(errno, error::fileNotFound);
    const bool kept = mapped == error::accessRefused || mapped == error::permissionDenied ||
                      mapped == error::deviceIo || mapped == error::diskNotReady ||
                      mapped == error::diskMediaError;
    raiseFault(kept ? mapped : error::fileNotFound, at(cleanupStep::deleteHost));
  }
  noteDeleted(files, *directory, prepared.lastComponent);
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
  openOutput(table, program.files, choice.pathPrefix + std::string(kWorkFileName), kWorkChannel);
  clearScreen(program.console);
  resetFilter(program.filter);

  FileChannel& input = inputChannel(table, kChosenChannel, cleanupStep::atEndChannel);
  FileChannel& workFile = outputChannel(table, kWorkChannel);
  const bool redirected = outputRedirected(program.console);
  while (!atEnd(input)) {
    if (redirected) {
      filterWaiting<true>(program, input, workFile);
    } else {
      filterWaiting<false>(program, input, workFile);
    }
  }
  presentConsole(program.console);

  const FileChannel& chosen = table.channels[kChosenChannel];
  const FileChannel& work = table.channels[kWorkChannel];
  Replacement replacement;
  replacement.chosenHostPath = chosen.hostPath;
  replacement.chosenMode = chosen.hostMode;
  replacement.workHostPath = work.hostPath;
  replacement.directory = work.hostDirectory;
  replacement.workDevice = work.device;
  replacement.workInode = work.inode;

  // A crash from here on leaves the original or the complete cleaned text.
  secureOutput(table, kWorkChannel, replacement.chosenMode);
  closeAll(table);
  flushDirectory(replacement.directory);

  // Checked before the original goes, so a command that cannot run costs
  // nothing.
  const std::string command = renameCommandText(choice);
  if (command.size() > kLongestCommand) {
    raiseFault(error::badUse, at(cleanupStep::renameCommandLength));
  }
  deleteFile(program.files, table, choice.filePath);
  runCommand(program, command);
  if (!renameTookEffect(replacement)) {
    raiseFault(error::fileNotFound, at(cleanupStep::renameNotDone));
  }
  endProgram(program);
}

void endProgram(Program& program) {
  closeAll(program.channels);
  presentConsole(program.console);
  releaseConsole(program.console);
  throw ProgramExit{0};
}

}  // namespace linemend
