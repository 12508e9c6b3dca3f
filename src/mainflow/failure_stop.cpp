#include "mainflow/failure_stop.h"

#include <cstdio>
#include <exception>
#include <string>

#include "cleanup/file_channels.h"
#include "console/console.h"
#include "console/screen_output.h"
#include "platform/clock.h"
#include "platform/terminal_mode.h"

namespace linemend {

namespace {

std::string reportRow(const Fault& fault) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>(fault.where.subsystem),
                static_cast<unsigned>(fault.where.operation));
  return errorOccurred(fault.error) + " in module LINEMEND at address " + address;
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

}  // namespace

void failureStop(Console& console, ChannelTable& table, const Fault& fault) {
  // A signal while the stop waits for its key changes nothing more.
  disarmWorkFileRemoval();
  // Nothing more goes to a file channel: the report goes to the screen or to
  // standard output.
  try {
    showTypingCursor(console, false);
    endLine(console);
    printText(console, reportRow(fault));
    endLine(console);
  } catch (const Fault&) {
  }
  closeChannelsQuietly(table);
  // Before the chosen file went the work file is never the only copy: the
  // folder is left as the run found it, so the next run works.
  dropUnfinishedWorkFile(table);
  if (!inputRedirected(console) && !outputRedirected(console)) {
    try {
      endLine(console);
      printText(console, "Hit any key to return to system");
      presentConsole(console);
      pauseFor(500);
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
