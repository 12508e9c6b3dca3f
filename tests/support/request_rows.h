// The screens the unit tests expect, written out here rather than taken from
// the program's own tables, so that a slip in those tables shows.
#pragma once

#include <string_view>

namespace linemend::testing {

// Rows 1 to 20 of the request screen.
inline constexpr std::string_view kExpectedRequestRows[] = {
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

// The start-up screen's banner, rows 8 to 12, and its two notice lines.
inline constexpr std::string_view kExpectedBannerRows[] = {
    "****************", "*              *", "*   LINEMEND   *",
    "*              *", "****************",
};
inline constexpr std::string_view kExpectedFirstNotice = "TIDIES A TEXT FILE";
inline constexpr std::string_view kExpectedSecondNotice = "CLEANED TEXT REPLACES IT";

}  // namespace linemend::testing
