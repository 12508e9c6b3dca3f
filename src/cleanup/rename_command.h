// The rename command: its text, its length rule, and the interpreters that
// carry it out — COMSPEC's program, or the built-in one that stands in when
// no COMSPEC is set, which knows RENAME and REN, finds both names through
// the DOS name tables and writes its messages at the output position.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/dos_file_system.h"
#include "records/fault.h"
#include "records/records.h"

namespace linemend {

inline constexpr std::size_t kLongestCommand = 124;
inline constexpr std::string_view kWorkFileName = "XYZXYZ";

// Fault 5 at `where` for a command text over 124 characters.
void checkCommandLength(std::string_view commandText, FaultAddress where);

// "RENAME <work file> <bare name>", each name one literal word.
std::string renameCommandText(const FileChoice& choice);

// The rename text COMSPEC's program is given: the new name as that program
// wants the chosen file's host name handed over (the host's own rules; fault
// 5 when it cannot be carried out as written).
std::string interpreterRenameText(const FileChoice& choice, std::string_view chosenHostName,
                                  const std::string& hostFolder);

// Has the command interpreter carry out the text and waits for it; its
// outcome is not looked at. Fault 5 for a text over 124 characters.
// newHostName: the chosen file's host name, for a text that refers to it.
void runCommand(Console& console, DosFileSystem& files, std::string_view commandText,
                std::string_view newHostName = {});

inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kCannotRename =
    "Cannot rename: no such file, or the new name is taken";
inline constexpr std::string_view kNeedsTwoNames = "RENAME takes two names";
inline constexpr std::string_view kInvalidName = "Not a valid file name";
inline constexpr std::string_view kInvalidDrive = "No such drive";
inline constexpr std::string_view kRenameRefused = "Not allowed to rename that file";

// A name as one literal word of a command: quoted when it holds a blank or
// a byte the interpreter would act on. A double quote inside is doubled,
// which the built-in interpreter reads back as one literal double quote.
std::string quotedCommandName(std::string_view name);

// Carries out one command text; what it cannot do it says on the screen.
void runBuiltInCommand(DosFileSystem& files, Console& console, std::string_view commandText);

}  // namespace linemend
