// The sorted, paged list of the names a search matched, and the choice of one.
#pragma once

#include <string_view>

#include "console/console.h"
#include "platform/dos_file_system.h"
#include "records/records.h"
#include "request/directory_search.h"

namespace linemend {

inline constexpr std::string_view kSortingNotice = "   SORTING... PLEASE WAIT";
inline constexpr std::string_view kListHeading = "LIST OF MATCHING FILES SORTED BY NAME";
inline constexpr std::string_view kNoMoreFiles = "NO MORE FILES TO LIST";
inline constexpr std::string_view kPageQuestion =
    "   ENTER NUMBER OF FILE, M FOR MORE OR HIT ENTER FOR MAIN MENU";
inline constexpr std::string_view kMoreReply = "M";
inline constexpr std::string_view kUndecidedReply = "Z";

inline constexpr int kCellsPerRow = 4;
inline constexpr int kCellsPerPage = 80;

// Gathers the rest of the current search after slot 1, sorts slots
// 1..matchCount, shows them page by page and reads the choice. Sets
// matchCount and filePath (prefix of entry plus the chosen name, or empty).
void listMatches(Console& console, DosFileSystem& files, DirectorySearch& search,
                 RequestRecords& request);

// Ascending text order over slots 1..matchCount; slot 0 is left alone.
void sortMatches(MatchList& list);

}  // namespace linemend
