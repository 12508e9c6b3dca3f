// Short names for table rows that carry no name of their own: the row number
// and the letters and digits of the row's text, so a test list stays one
// short line per row instead of a dump of the row's bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace linemend::testing {

inline std::string caseNameFrom(std::size_t index, std::string_view text) {
  constexpr std::size_t kLongest = 24;
  std::string name = "n" + std::to_string(index);
  bool gap = true;  // after the number, the first kept character needs a '_'
  for (const char c : text) {
    if (name.size() >= kLongest) break;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap) name += '_';
    name += c;
    gap = false;
  }
  return name;
}

}  // namespace linemend::testing
