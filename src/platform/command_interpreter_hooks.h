// What each host writes for the command interpreter
// (posix/command_interpreter.cpp, windows/command_interpreter_windows.cpp).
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
// it cannot be started. newHostName is the chosen file's host name, for a
// rename text that refers to it as interpreterRenameTarget gave it.
void runInterpreter(const char* path, std::string_view commandText,
                    std::string_view newHostName = {});

// The new name an interpreter's RENAME is given for the chosen file, as it
// goes into the command text after source (the work file, as written
// there). Where the interpreter makes a RENAME's target the file's long
// name, that is the host name the file had, as a reference the interpreter
// expands to it (runInterpreter sets what it refers to); elsewhere its DOS
// name. hostFolder is the chosen file's folder. Fault 5 when the
// interpreter would not carry the rename out as written (Windows: a name
// cmd cannot make or would rewrite, a source or name it would expand into
// something else, a full path over its limit, a name another entry of the
// folder answers to); called before the deletion.
std::string interpreterRenameTarget(std::string_view source, std::string_view dosName,
                                    std::string_view hostName, const std::string& hostFolder);

}  // namespace linemend
