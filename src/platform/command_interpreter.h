// Running one command text: COMSPEC's program when the environment names one
// (started directly, no shell, with "/C" and the text), otherwise the
// built-in interpreter that knows RENAME / REN.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/dos_file_system.h"

namespace linemend {

// The operation half of the fault addresses raised here (subsystem platform).
namespace commandStep {
inline constexpr std::uint16_t startMemory = 0x0C01;   // 7: too little memory to start it
inline constexpr std::uint16_t startFailed = 0x0C02;   // 5: missing, a directory, not runnable
inline constexpr std::uint16_t textHoldsNul = 0x0C03;  // 5: a byte 0 cannot be handed over
}  // namespace commandStep

// The built-in interpreter's messages.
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

// The value of the first "COMSPEC=" entry of environ, or nothing.
const char* commandInterpreterPath();

// True when no COMSPEC is set (the built-in one runs), or when it names a
// regular file this user may run; checked before anything is deleted.
bool commandInterpreterRunnable();

// Runs the command and waits. The console must be released by the caller.
// Faults 7 and 5 when an external interpreter cannot be started. The built-in
// interpreter writes its messages with the console's screen operations.
void runCommandText(DosFileSystem& files, Console& console, std::string_view commandText);

}  // namespace linemend
