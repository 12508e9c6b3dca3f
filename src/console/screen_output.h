// The screen operations: every character LINEMEND shows goes through here.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace linemend {

void clearScreen(Console& console);
void locateCursor(Console& console, int row, int column);  // outside: fault 5
void printText(Console& console, std::string_view text);
void printLine(Console& console, std::string_view text);
void printListCell(Console& console, int number, std::string_view name);
void putCharacter(Console& console, std::uint8_t byte);
void endLine(Console& console);

// Brings the display up to date; called before every key read, every wait,
// the command interpreter and every end.
void presentConsole(Console& console);

// The underline cursor while the line editor reads; hidden otherwise.
void showTypingCursor(Console& console, bool shown);

void soundBell(Console& console);

// Hands the console back to the system (terminal settings, cursor visible at
// the output position) and takes it back after the command interpreter.
void releaseConsole(Console& console);
void reclaimConsole(Console& console);

}  // namespace linemend
