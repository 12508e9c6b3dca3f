// The text the cleaning pass should leave, worked out with the program's own
// filter (which the fuzz target checks against a plain statement of the rules).
#pragma once

#include <string>
#include <string_view>

namespace linemend::testing {

// Cleans bytes up to the first Ctrl-Z, as the pass does.
std::string cleanedText(std::string_view original);

}  // namespace linemend::testing
