#include "mainflow/failure_stop.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "cleanup/file_channels.h"
#include "console/console_keys.h"
#include "console/screen_output.h"

namespace linemend {

namespace {

std::string reportRow(const Fault& fault) {
  const int number = fault.error < 0 ? 0 : fault.error % 100;
  char row[64];
  std::snprintf(row, sizeof row, "Error %02d occurred in module LINEMEND at address %04X:%04X",
                number, static_cast<unsigned>(fault.where.subsystem),
                static_cast<unsigned>(fault.where.operation));
  return row;
}

// The first fault is the one reported: whatever goes wrong while the
// channels are closed is dropped. closeAll frees a failing channel before it
// raises, so each round gets further.
void closeChannelsQuietly(ChannelTable& table) {
  for (int round = 0; round <= kHighestChannel; ++round) {
    try {
      closeAll(table);
      return;
    } catch (const Fault&) {
    } catch (const std::exception&) {
    }
  }
}

void pauseBriefly() {
  timespec left{0, 500'000'000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

void failureStop(Program& program, const Fault& fault) {
  Console& console = program.console;
  // Nothing more goes to a file channel: the report goes to the screen or to
  // standard output.
  try {
    showTypingCursor(console, false);
    endLine(console);
    printText(console, reportRow(fault));
    endLine(console);
  } catch (const Fault&) {
  }
  closeChannelsQuietly(program.channels);
  if (!inputRedirected(console) && !outputRedirected(console)) {
    try {
      endLine(console);
      printText(console, "Hit any key to return to system");
      presentConsole(console);
      pauseBriefly();
      discardTypeAhead(console.keyboard);
      readConsoleKey(console);
      endLine(console);
    } catch (const Fault&) {
    }
  }
  try {
    presentConsole(console);
    releaseConsole(console);
  } catch (const Fault&) {
  }
  throw ProgramExit{255};
}

}  // namespace linemend
