#include "request/request_screen.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "console/line_input.h"
#include "console/screen_output.h"
#include "request/directory_search.h"
#include "request/match_list.h"

namespace linemend {

namespace {

void showRequestRows(Console& console) {
  for (std::string_view row : kRequestRows) printLine(console, row);
}

// The drive and directory part and the bare name, cut from filePath where
// its prefix ends. filePath begins with entry's prefix, so with no file
// chosen the prefix still comes from entry.
void splitChosenPath(RequestRecords& request) {
  FileChoice& choice = request.fileChoice;
  const auto prefixLength = static_cast<std::size_t>(request.prefixLength);
  const Text& path = choice.filePath.empty() ? request.entry : choice.filePath;
  if (prefixLength > 0) choice.pathPrefix = path.substr(0, prefixLength);
  if (!choice.filePath.empty()) choice.bareName = choice.filePath.substr(prefixLength);
}

}  // namespace

Text applyAllRule(Text entry) {
  entry = upperCased(std::move(entry));
  if (entry.size() >= kAllWord.size() &&
      std::string_view(entry).substr(entry.size() - kAllWord.size()) == kAllWord) {
    entry = entry.substr(0, entry.size() - kAllWord.size()) + Text(kAllFiles);
  }
  return entry;
}

bool wantsAllFilesAppended(const Text& entry) {
  if (entry.find('*') != Text::npos) return false;
  if (entry.empty()) return true;
  const char tested = entry.size() >= 4 ? entry[entry.size() - 4] : entry[0];
  return tested != '.';
}

int lastSeparatorPosition(const Text& entry) {
  const std::size_t at = entry.find_last_of(":\\/");
  return at == Text::npos ? 0 : static_cast<int>(at + 1);
}

void requestFile(Console& console, DosFileSystem& files, DirectorySearch& search,
                 RequestRecords& request) {
  MatchList& list = request.matchList;
  FileChoice& choice = request.fileChoice;

  for (;;) {
    clearScreen(console);
    choice.filePath.clear();
    choice.pathPrefix.clear();
    showRequestRows(console);

    request.entry = inputText(console, kRequestPrompt);
    if (request.entry.empty()) return;

    request.entry = applyAllRule(std::move(request.entry));

    for (Text& slot : list.slots) slot.clear();
    // Only whether there is a first name counts here: the second search,
    // made in every case, starts the search the list continues.
    const bool firstFound = !findFirstMatchOnly(search, files, request.entry).empty();
    if (!firstFound && wantsAllFilesAppended(request.entry)) request.entry += kAllFiles;
    list.slots[1] = findFirstMatch(search, files, request.entry);

    if (list.slots[1].empty()) {
      printLine(console, "");
      printLine(console, "");
      printText(console, Text(kNotFoundLead) + request.entry);
      (void)inputNumber(console, kNotFoundPrompt);
      continue;
    }

    // An answer ending in ".." names the folder above as a whole; with a
    // separator after it the prefix kept for filePath names that folder too,
    // not the one the ".." leaves.
    if (std::string_view(request.entry)
            .substr(static_cast<std::size_t>(lastSeparatorPosition(request.entry))) == "..") {
      request.entry += '\\';
    }
    request.prefixLength = lastSeparatorPosition(request.entry);
    const auto prefixLength = static_cast<std::size_t>(request.prefixLength);
    const Text& first = list.slots[1];
    const Text named = prefixLength < request.entry.size()
                           ? request.entry.substr(prefixLength, first.size())
                           : Text();
    if (named == first) {
      choice.filePath = request.entry;
    } else {
      listMatches(console, files, search, request);
    }
    splitChosenPath(request);
    return;
  }
}

}  // namespace linemend
