#include "request/match_list.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "console/line_input.h"
#include "console/number_rules.h"
#include "console/screen_output.h"
#include "request/directory_search.h"

namespace linemend {

namespace {

void gatherMatches(DosFileSystem& files, DirectorySearch& search, MatchList& list) {
  for (int k = 2; k <= kMostMatches; ++k) {
    list.slots[k] = findNextMatch(search, files);
    if (list.slots[k].empty()) {
      list.matchCount = k - 1;
      return;
    }
  }
  // The search stays active; the next request starts a new one.
  list.matchCount = kMostMatches;
}

void startPage(Console& console) {
  clearScreen(console);
  printLine(console, kListHeading);
  printLine(console, "");
}

}  // namespace

// The order of the exchange sort (names of one search all differ, so any
// sort gives it) in n log n: a full table given backwards took the exchange
// sort two million swaps.
void sortMatches(MatchList& list) {
  if (list.matchCount < 2) return;
  std::sort(list.slots.begin() + 1, list.slots.begin() + 1 + list.matchCount);
}

void listMatches(Console& console, DosFileSystem& files, DirectorySearch& search,
                 RequestRecords& request) {
  MatchList& list = request.matchList;

  printLine(console, "");
  printLine(console, "");
  printLine(console, kSortingNotice);
  presentConsole(console);

  gatherMatches(files, search, list);
  sortMatches(list);

  startPage(console);
  Text reply(kUndecidedReply);
  std::int16_t selection = 0;

  for (int k = 1; k <= list.matchCount; ++k) {
    printListCell(console, k, list.slots[k]);
    const bool last = k == list.matchCount;
    if (k % kCellsPerRow == 0 || last) printLine(console, "");
    if (last) {
      printLine(console, "");
      printLine(console, kNoMoreFiles);
    }
    if (k % kCellsPerPage == 0 || last) {
      printLine(console, "");
      reply = inputText(console, kPageQuestion);
      // Faults 6 and 13 of the number end the run.
      selection = wholeNumberFrom(numberFromText(reply));
    }
    if (reply == kMoreReply) {
      reply = Text(kUndecidedReply);
      startPage(console);
    }
    if (reply.empty()) break;
    if (selection > 0) break;
  }

  if (selection >= 1 && selection <= list.matchCount) {
    request.fileChoice.filePath =
        request.entry.substr(0, static_cast<std::size_t>(request.prefixLength)) +
        list.slots[selection];
  } else {
    request.fileChoice.filePath.clear();
  }
}

}  // namespace linemend
