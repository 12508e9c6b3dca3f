// The request screen: the user names the file to clean, or ends the run.
#pragma once

#include <string_view>

#include "console/console.h"
#include "platform/dos_file_system.h"
#include "records/records.h"
#include "request/directory_search.h"

namespace linemend {

// Rows 1 to 20 of the request screen, each written as one line; empty texts
// are empty rows. The prompt follows on row 21.
inline constexpr std::string_view kRequestRows[] = {
    "",
    "* THIS PROGRAM IS OPTIONAL: YOU DO NOT NEED TO RUN IT ON EACH FILE *",
    "",
    "              * THAT YOU WISH TO TEST WITH DRILLPAD *",
    "",
    "",
    "LINEMEND WILL READ THROUGH ANY TEXT FILE THAT YOU SPECIFY AND FIX THE FOLLOWING:",
    "",
    "   CONDENSE MULTIPLE SPACES TO ONE SPACE, PUT A SPACE AFTER EACH PERIOD,",
    "",
    "   START EACH LINE WITH A CAPITAL LETTER, REMOVE NON-KEYBOARD CHARACTERS.",
    "",
    "",
    "",
    "ENTER FILE NAME ( FOR EXAMPLE - HIST1, D:NEWS ) OR",
    "",
    "ENTER PARTIAL FILE NAME ( FOR EXAMPLE - HIS, D:\\WIN\\NE ) OR",
    "",
    "ENTER ALL TO LIST ALL FILES ( FOR EXAMPLE - ALL, C:\\AB\\ALL ) OR",
    "",
};

inline constexpr std::string_view kRequestPrompt = "HIT ENTER TO END";
inline constexpr std::string_view kNotFoundLead = "   ";
inline constexpr std::string_view kNotFoundPrompt = " NOT FOUND - HIT ENTER";
inline constexpr std::string_view kAllWord = "ALL";
inline constexpr std::string_view kAllFiles = "*.*";

// Shows the request screen and resolves the answer. On return: entry empty
// (end the run), or filePath set with pathPrefix and bareName, or entry set
// and filePath empty (the list was left without a choice).
void requestFile(Console& console, DosFileSystem& files, DirectorySearch& search,
                 RequestRecords& request);

// entry after upper-casing and the "ALL" rule.
Text applyAllRule(Text entry);

// Whether the partial-name rule appends "*.*" after a first search that found
// nothing.
bool wantsAllFilesAppended(const Text& entry);

// The position (from 1) of the last drive or directory separator, 0 when
// there is none. "/" counts like "\": the search takes both as separators,
// so the prefix kept for filePath must end where the searched directory does.
int lastSeparatorPosition(const Text& entry);

}  // namespace linemend
