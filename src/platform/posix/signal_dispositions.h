// Inside the POSIX host: the signals' dispositions at start, which the
// command interpreter is started with too.
#pragma once

namespace linemend {

// A signal ignored at start (nohup) stays ignored, also for the command
// interpreter.
bool signalIgnoredAtStart(int signalNumber);

}  // namespace linemend
