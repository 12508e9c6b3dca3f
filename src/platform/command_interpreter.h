// Running one command text: COMSPEC's program when the environment names one
// (started directly, no shell, with "/C" and the text), otherwise the
// built-in interpreter that knows RENAME / REN.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/dos_file_system.h"

namespace linemend {

// A name as one literal word of a command: quoted when it holds a blank or
// a byte the interpreter would act on.
std::string quotedCommandName(std::string_view name);

// The value of the first "COMSPEC=" entry of environ, or nothing.
const char* commandInterpreterPath();

// Runs the command and waits. The console must be released by the caller.
// Faults 7 and 5 when an external interpreter cannot be started. The built-in
// interpreter writes its messages with the console's screen operations.
void runCommandText(DosFileSystem& files, Console& console, std::string_view commandText);

}  // namespace linemend
