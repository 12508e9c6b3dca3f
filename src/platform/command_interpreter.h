// Starting COMSPEC's program: directly, no shell, with "/C" and the command
// text as its two arguments, and waiting for it.
#pragma once

#include <string>
#include <string_view>

namespace linemend {

// The value of the first "COMSPEC=" entry of environ, or nothing.
const char* commandInterpreterPath();

// True when no COMSPEC is set (the built-in one runs), or when it names a
// regular file this user may run; checked before anything is deleted.
bool commandInterpreterRunnable();

// Runs the program at path with the text and waits; its outcome is not
// looked at. The console must be released by the caller. Faults 7 and 5 when
// it cannot be started.
void runInterpreter(const char* path, std::string_view commandText);

// The new name an interpreter's RENAME is given for the chosen file. Where
// the interpreter makes a RENAME's target the file's long name, that is the
// host name the file had; elsewhere its DOS name.
std::string interpreterRenameTarget(std::string_view dosName, std::string_view hostName);

}  // namespace linemend
