/*
 * Runs a command text through the interpreter named by COMSPEC or, when that is not set, through a
 * small built-in that knows only the rename command. The external path starts a child process and
 * waits for it, raising a fault when it cannot be started. The built-in path splits the text into
 * words, checks both names against the directory's name table, renames on the host and then
 * updates the table; its refusals are messages on the console. Quoting a name for a command text
 * follows the same rules as the word splitting.
 */
#include "platform/command_interpreter.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/screen_output.h"
#include "platform/host_files.h"
#include "records/fault.h"
#include "records/records.h"
#include "request/dos_pattern.h"

extern char** environ;

namespace linemend {

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// Words of a command line. A double-quoted span is literal up to its closing
// quote (two quotes inside stand for one); only blanks outside quotes part
// words. Nothing else is special: "&", "%", "|", "<" and ">" are letters here.
std::vector<std::string> commandWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i == text.size()) break;
    std::string word;
    // A quote does not end the word: "a b"c is the one word a bc. An unclosed quote runs to the
    // end of the text.
    while (i < text.size() && !blank(text[i])) {
      if (text[i] != '"') {
        word.push_back(text[i++]);
        continue;
      }
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            word.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word.push_back(text[i++]);
      }
    }
    // Pushed even when empty, so a bare pair of quotes still counts as a word.
    words.push_back(std::move(word));
  }
  return words;
}

void say(Console& console, std::string_view message) {
  printLine(console, message);
  presentConsole(console);
}

int renameInDirectory(const std::string& hostDirectory, const std::string& from,
                      const std::string& to) {
  // Both names are taken relative to this one open folder. The result is 0 or the host's error
  // number, and the folder is closed either way.
  const HostHandle folder = hostOpenFolder(hostDirectory);
  if (folder.fd < 0) return folder.hostErrno;
  const int cause = hostRenameNoReplace(folder.fd, from, to);
  // The new name should outlast a crash as the cleaned text does. A file
  // system that cannot sync a directory has nothing more to do.
  if (cause == 0) (void)hostSync(folder.fd);
  hostClose(folder.fd);
  return cause;
}

void renameBuiltIn(DosFileSystem& files, Console& console, const std::string& from,
                   const std::string& to) {
  PreparedPath source;
  std::string target;
  try {
    source = preparePattern(files, from, PatternUse::file);
    target = preparedComponent(to, PatternUse::file);
  } catch (const Fault& fault) {
    say(console, fault.error == error::noSuchDrive ? kInvalidDrive : kInvalidName);
    return;
  }
  // The new name must be one the name tables would show as it is.
  if (const auto fitting = fittingDosName(target); !fitting || *fitting != target) {
    say(console, kInvalidName);
    return;
  }
  const std::optional<std::string> hostDirectory =
      hostDirectoryFor(files, source.drive, source.directory);
  if (!hostDirectory) {
    say(console, kCannotRename);
    return;
  }
  NameTable& table = nameTableOf(files, *hostDirectory);
  // The source must be listed as a plain file and the new name must not be listed at all; both are
  // settled before anything changes on disk.
  const DirectoryEntry* chosen = findDosName(table, source.lastComponent);
  if (chosen == nullptr || chosen->kind != EntryKind::plainFile ||
      findDosName(table, target) != nullptr) {
    say(console, kCannotRename);
    return;
  }
  // A name recorded for a deleted file gets back the host name kept with it, which may differ from
  // target. That is why the host names are searched separately below.
  const auto deleted = table.deletedHostNames.find(target);
  const std::string hostTarget = deleted != table.deletedHostNames.end() ? deleted->second : target;
  if (findHostName(table, hostTarget) != nullptr) {
    say(console, kCannotRename);
    return;
  }
  // chosen points into the name table, and noteRenamed works on the same files; the copies stay
  // valid whatever becomes of the entry.
  const std::string fromDosName = chosen->dosName;
  const std::string fromHostName = chosen->hostName;
  const int cause = renameInDirectory(*hostDirectory, fromHostName, hostTarget);
  if (cause == 0) {
    // The table follows only a rename that succeeded. EEXIST is still possible after the checks
    // above, since another program can create the name in between.
    noteRenamed(files, *hostDirectory, fromDosName, hostTarget);
  } else if (cause == EEXIST || cause == ENOENT || cause == ENOTEMPTY) {
    say(console, kCannotRename);
  } else {
    say(console, kRenameRefused);
  }
}

void runBuiltIn(DosFileSystem& files, Console& console, std::string_view commandText) {
  const std::vector<std::string> words = commandWords(commandText);
  if (words.empty()) return;
  const std::string command = upperCased(words[0]);
  if (command != "RENAME" && command != "REN") {
    say(console, kBadCommand);
    return;
  }
  // The command word counts too. An unquoted blank inside a name makes a fourth word and ends
  // here.
  if (words.size() != 3) {
    say(console, kNeedsTwoNames);
    return;
  }
  renameBuiltIn(files, console, words[1], words[2]);
}

void runExternal(const char* path, std::string_view commandText) {
  // Arguments are passed as C strings, so a NUL would silently cut the command short.
  if (commandText.find('\0') != std::string_view::npos) {
    raiseFault(error::badUse, FaultAddress{subsystem::platform, commandStep::textHoldsNul});
  }
  std::string program(path);
  std::string option("/C");
  std::string text(commandText);
  // The argument array needs writable characters, hence the string copies; they must outlive the
  // spawn call.
  char* arguments[] = {program.data(), option.data(), text.data(), nullptr};
  // The interpreter gets the break keys and a closed pipe with their usual
  // effect; LINEMEND itself keeps ignoring them while it waits, so a Ctrl-C
  // meant for the interpreter cannot end the run between deletion and rename.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signalNumber : {SIGINT, SIGQUIT, SIGPIPE, SIGWINCH, SIGXFSZ}) {
    sigaddset(&defaults, signalNumber);
  }
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  const int refused =
      ::posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments, environ);
  ::posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number instead of setting errno, so the result is compared
  // directly.
  if (refused == ENOMEM) {
    raiseFault(error::outOfMemoryForCommand,
               FaultAddress{subsystem::platform, commandStep::startMemory});
  }
  if (refused != 0) {
    raiseFault(error::badUse, FaultAddress{subsystem::platform, commandStep::startFailed});
  }
  int status = 0;
  // A signal handled during the wait interrupts waitpid with EINTR; the wait then starts again, so
  // the call does not return while the child still runs.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// Inner quotes are doubled and the whole is wrapped, so a"b becomes "a""b" and commandWords reads
// it back as a"b. An empty name becomes a pair of quotes, since without them the word would
// vanish.
std::string quotedCommandName(std::string_view name) {
  bool quote = name.empty();
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte >= 127 ||
        std::string_view("\"&%|<>^()!;,=+'`").find(c) != std::string_view::npos) {
      quote = true;
    }
  }
  if (!quote) return std::string(name);
  std::string quoted = "\"";
  for (const char c : name) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  quoted.push_back('"');
  return quoted;
}

const char* commandInterpreterPath() {
  static constexpr char kEntry[] = "COMSPEC=";
  constexpr std::size_t kEntryLength = sizeof kEntry - 1;
  if (environ == nullptr) return nullptr;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The compared length includes the equals sign, so a longer variable name does not match. The
    // result points into the environment and is not the caller's to free; a variable set to
    // nothing gives an empty path, not null.
    if (std::strncmp(*entry, kEntry, kEntryLength) == 0) return *entry + kEntryLength;
  }
  return nullptr;
}

bool commandInterpreterRunnable() {
  const char* path = commandInterpreterPath();
  // Without COMSPEC the built-in takes over, so there is no file to check.
  return path == nullptr || hostRunnableFile(path);
}

void runCommandText(DosFileSystem& files, Console& console, std::string_view commandText) {
  if (const char* path = commandInterpreterPath()) {
    runExternal(path, commandText);
    return;
  }
  runBuiltIn(files, console, commandText);
}

}  // namespace linemend
