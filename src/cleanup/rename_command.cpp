/*
 * Makes the text that renames the work file to its final name and has that text carried out. Names
 * are quoted on the way into the text, and the word splitter here undoes that quoting when no
 * interpreter path is set and the text is run in this process. That route looks both names up in
 * the DOS name tables, renames within one host folder and then tells the tables. What it declines
 * it prints instead of returning, so a caller learns the outcome only from the files.
 */
#include "cleanup/rename_command.h"

#include <string>
#include <vector>

#include "console/screen_output.h"
#include "platform/command_interpreter_hooks.h"
#include "platform/dos_paths.h"
#include "platform/host_files.h"
#include "records/fault.h"
#include "records/records.h"

namespace linemend {

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// Words of a command line. A double-quoted span is literal up to its closing
// quote (two quotes inside stand for one); only blanks outside quotes part
// words. Nothing else is special: "&", "%", "|", "<" and ">" are letters here.
std::vector<std::string> commandWords(std::string_view text) {
  // A quote may open in the middle of a word, and an unclosed one runs to the end of the text. REN
  // "A ""B" "" gives three words: REN, then A "B, then an empty one, which still counts as a name.
  std::vector<std::string> words;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i == text.size()) break;
    std::string word;
    while (i < text.size() && !blank(text[i])) {
      if (text[i] != '"') {
        word.push_back(text[i++]);
        continue;
      }
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          // A quote that is the last character has no neighbour to look at, so it closes the span.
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
    words.push_back(std::move(word));
  }
  return words;
}

void say(Console& console, std::string_view message) {
  printLine(console, message);
  presentConsole(console);
}

// Both names are relative to the one opened folder, and an existing target makes the rename fail
// instead of being overwritten. The result is the fault of the opening or of the rename; closing
// comes after it is known.
HostFault renameInDirectory(const std::string& hostDirectory, const std::string& from,
                            const std::string& to) {
  const HostHandle folder = hostOpenFolder(hostDirectory);
  if (folder.handle < 0) return folder.fault;
  const HostFault cause = hostRenameNoReplace(folder.handle, from, to);
  // The new name should outlast a crash as the cleaned text does. A file
  // system that cannot sync a directory has nothing more to do.
  if (cause == HostFault::none) (void)hostSync(folder.handle);
  hostClose(folder.handle);
  return cause;
}

// Names are checked first, then the tables, then the host, so every refusal before the last step
// leaves the disk as it was.
void renameBuiltIn(DosFileSystem& files, Console& console, const std::string& from,
                   const std::string& to) {
  ResolvedPath source;
  std::string target;
  try {
    source = resolveDosPath(files, from);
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
  if (!source.folderFound) {
    say(console, kCannotRename);
    return;
  }
  const std::string& hostDirectory = source.hostDirectory;
  NameTable& table = nameTableOf(files, hostDirectory);
  const DirectoryEntry* chosen = source.entry;
  if (chosen == nullptr || chosen->kind != EntryKind::plainFile ||
      findDosName(table, target) != nullptr) {
    say(console, kCannotRename);
    return;
  }
  // A deleted file's DOS name may stand for another host spelling. If the table maps README.TXT to
  // readme.txt, the renamed file becomes readme.txt again.
  const auto deleted = table.deletedHostNames.find(target);
  const std::string hostTarget = deleted != table.deletedHostNames.end() ? deleted->second : target;
  // The host spelling can differ from the DOS name looked up above, so it needs its own check.
  if (findHostName(table, hostTarget) != nullptr) {
    say(console, kCannotRename);
    return;
  }
  // Copied because chosen points to an entry kept elsewhere, and noteRenamed is there to change
  // the tables.
  const std::string fromDosName = chosen->dosName;
  const std::string fromHostName = chosen->hostName;
  const HostFault cause = renameInDirectory(hostDirectory, fromHostName, hostTarget);
  if (cause == HostFault::none) {
    noteRenamed(files, hostDirectory, fromDosName, hostTarget);
  } else if (cause == HostFault::taken || cause == HostFault::missing) {
    say(console, kCannotRename);
  } else {
    say(console, kRenameRefused);
  }
}

}  // namespace

void runBuiltInCommand(DosFileSystem& files, Console& console, std::string_view commandText) {
  const std::vector<std::string> words = commandWords(commandText);
  if (words.empty()) return;
  const std::string command = upperCased(words[0]);
  if (command != "RENAME" && command != "REN") {
    say(console, kBadCommand);
    return;
  }
  // Names with blanks must arrive quoted: REN A B C is four words and is refused.
  if (words.size() != 3) {
    say(console, kNeedsTwoNames);
    return;
  }
  renameBuiltIn(files, console, words[1], words[2]);
}

// An empty name becomes "" so that it remains a word; A"B becomes "A""B".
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

namespace {

std::string workFileOperand(const FileChoice& choice) {
  return quotedCommandName(choice.pathPrefix + std::string(kWorkFileName));
}

// The source comes already quoted and the new name raw; quoting either twice would change the
// name.
std::string renameText(std::string_view source, std::string_view newName) {
  return "RENAME " + std::string(source) + " " + quotedCommandName(newName);
}

}  // namespace

// 124 characters pass, 125 raise the fault.
void checkCommandLength(std::string_view commandText, FaultAddress where) {
  if (commandText.size() > kLongestCommand) raiseFault(error::badUse, where);
}

std::string renameCommandText(const FileChoice& choice) {
  return renameText(workFileOperand(choice), choice.bareName);
}

std::string interpreterRenameText(const FileChoice& choice, std::string_view chosenHostName,
                                  const std::string& hostFolder) {
  const std::string source = workFileOperand(choice);
  return renameText(source,
                    interpreterRenameTarget(source, choice.bareName, chosenHostName, hostFolder));
}

void runCommand(Console& console, DosFileSystem& files, std::string_view commandText,
                std::string_view newHostName) {
  checkCommandLength(commandText, faultAt::commandLength);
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
    // The console is taken back before the fault travels on, so its handler can use the screen.
    reclaimConsole(console);
    throw;
  }
  reclaimConsole(console);
}

}  // namespace linemend
