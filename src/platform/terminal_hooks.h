// What each host writes for the terminal: keys as they are typed, the
// terminal given back on every way out, and the events that reach the run
// from outside (posix/terminal_mode.cpp, windows/terminal_mode_windows.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace linemend {

bool isTerminal(int fd);

// Saves the terminal's settings on fd and sets it so that every key arrives
// at once, unchanged and not echoed, with Ctrl-C an ordinary key; the output
// is left untranslated too when standard output is that terminal
// (noteTerminalOutput). Does nothing when fd is no terminal.
void enterKeyMode(int fd);

// Standard output is the terminal fd; when the display draws on it, the
// cursor is shown again there on every way out. Also makes sure the settings
// come back at exit() (restoreTerminalAtExit).
void noteTerminalOutput(int fd, bool drawing);

// Puts the saved settings back, shows the cursor in its normal shape.
// Safe to call more than once.
void restoreTerminalMode();

// Key mode again after the command interpreter.
void reenterKeyMode();

// From now on: a run ended from outside gives the terminal back and ends; a
// resized terminal marks the display for a full redraw; a run stopped from
// outside gives the terminal back first, and once continued enters key mode
// again and marks the display for a full redraw; the break keys never end
// the run.
void answerOutsideEvents();

// While the command interpreter runs: a run ended from outside still gives
// the terminal back, resizes go unwatched, and the break keys are the
// interpreter's to answer.
void lendOutsideEventsToInterpreter();

// Until the chosen file is deleted, a run ended from outside removes its own
// partial work file (the original is intact), and only while the host path
// still leads to that very file. Disarmed just before the deletion: from
// then on the work file holds the only copy and stays.
void armWorkFileRemoval(const std::string& hostPath, std::uint64_t device, std::uint64_t inode);
void disarmWorkFileRemoval();

// From the deletion of the chosen file until its name holds the cleaned text
// again, a run ended from outside waits: the end takes effect once allowed
// again. Programs started meanwhile do not inherit the wait.
void holdOffEndFromOutside();
void allowEndFromOutside();

// True once after each resize or return from a stop.
bool takeResizeNotice();

// Sleeps until there is such a notice (left for takeResizeNotice); input is
// not touched.
void waitForRedrawNotice();

}  // namespace linemend
