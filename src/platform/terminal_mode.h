// Raw mode for the terminal, and giving the terminal back on every way out,
// signals included.
#pragma once

#include <cstdint>
#include <string>

namespace linemend {

// The standard streams as the console opens them.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

bool isTerminal(int fd);

// Saves the terminal's settings on fd and turns off ICANON, ECHO, ISIG,
// IEXTEN and every input translation, with 8-bit characters; OPOST too when
// standard output is that terminal (noteTerminalOutput). Does nothing when fd
// is no terminal.
void enterRawMode(int fd);

// Standard output is the terminal fd; when the display draws on it, the
// cursor is shown again there on every way out. Also makes sure the settings
// come back at exit().
void noteTerminalOutput(int fd, bool drawing);

// Puts the saved settings back, shows the cursor in its normal shape.
// Safe to call more than once.
void restoreTerminalMode();

// Raw mode again after the command interpreter.
void reenterRawMode();

// SIGTERM and SIGHUP restore the terminal and end the run; SIGWINCH marks the
// display for a full redraw; SIGTSTP gives the terminal back and stops, and
// SIGCONT enters raw mode again and marks the display for a full redraw;
// SIGINT and SIGQUIT are ignored while the program runs (Ctrl-C never stops
// it).
void installSignalHandlers();

// Until the chosen file is deleted, a run ended by a signal removes its own
// partial work file (the original is intact), and only while the host path
// still leads to that very file. Disarmed just before the deletion: from
// then on the work file holds the only copy and stays.
void armWorkFileRemoval(const std::string& hostPath, std::uint64_t device, std::uint64_t inode);
void disarmWorkFileRemoval();

// From the deletion of the chosen file until its name holds the cleaned text
// again, a run ended from outside (SIGTERM, SIGHUP) waits: the end takes
// effect once allowed again. Programs started meanwhile do not inherit the
// wait.
void holdOffEndFromOutside();
void allowEndFromOutside();

// A signal ignored at start (nohup) stays ignored, also for the command
// interpreter.
bool signalIgnoredAtStart(int signalNumber);

// Default dispositions back, for the command interpreter.
void releaseSignalHandlers();

// True once after each SIGWINCH or return from a stop.
bool takeResizeNotice();

// Sleeps until there is such a notice (left for takeResizeNotice); input is
// not touched.
void waitForRedrawNotice();

}  // namespace linemend
