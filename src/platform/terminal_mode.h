// Raw mode for the terminal, and giving the terminal back on every way out,
// signals included.
#pragma once

namespace linemend {

// Saves the terminal's settings on fd and turns off ICANON, ECHO, ISIG,
// IEXTEN, IXON, ICRNL and OPOST. Does nothing when fd is no terminal.
void enterRawMode(int fd);

// The terminal the display draws on: the cursor is shown again there on
// every way out. Also makes sure the settings come back at exit().
void noteTerminalOutput(int fd);

// Puts the saved settings back, shows the cursor in its normal shape.
// Safe to call more than once.
void restoreTerminalMode();

// Raw mode again after the command interpreter.
void reenterRawMode();

// SIGTERM and SIGHUP restore the terminal and end the run; SIGWINCH marks the
// display for a full redraw; SIGINT and SIGQUIT are ignored while the program
// runs (Ctrl-C never stops it).
void installSignalHandlers();

// Default dispositions back, for the command interpreter.
void releaseSignalHandlers();

// True once after each SIGWINCH.
bool takeResizeNotice();

}  // namespace linemend
