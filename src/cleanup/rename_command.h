// The built-in command interpreter that stands in when no COMSPEC is set: it
// knows RENAME and REN, finds both names through the DOS name tables and
// writes its messages at the output position.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/dos_file_system.h"

namespace linemend {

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
