/*
 * Matches DOS names against wildcards by laying both out as 11 blank-padded positions, 8 for the
 * name and 3 for the extension, with the dot left out. The pattern is laid out once as a template,
 * and each name is then compared with it position by position. Case is not folded on either side.
 */
#include "request/dos_pattern.h"

#include <cstddef>

namespace linemend {

std::array<char, 11> templateFromComponent(std::string_view component) {
  std::array<char, 11> positions;
  positions.fill(' ');
  const std::size_t dot = component.find('.');
  const std::string_view parts[2] = {component.substr(0, dot), dot == std::string_view::npos
                                                                   ? std::string_view()
                                                                   : component.substr(dot + 1)};
  const std::size_t offsets[2] = {0, 8};
  const std::size_t widths[2] = {8, 3};
  for (int p = 0; p < 2; ++p) {
    for (std::size_t i = 0; i < parts[p].size() && i < widths[p]; ++i) {
      if (parts[p][i] == '*') {
        for (std::size_t j = i; j < widths[p]; ++j) positions[offsets[p] + j] = '?';
        break;
      }
      positions[offsets[p] + i] = parts[p][i];
    }
  }
  return positions;
}

bool nameMatchesTemplate(std::string_view dosName, const std::array<char, 11>& nameTemplate) {
  std::array<char, 11> positions;
  positions.fill(' ');
  const std::size_t dot = dosName.find('.');
  const std::string_view name = dosName.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : dosName.substr(dot + 1);
  // A ninth name character would otherwise land in the extension's positions.
  if (name.size() > 8 || extension.size() > 3) return false;
  for (std::size_t i = 0; i < name.size(); ++i) positions[i] = name[i];
  for (std::size_t i = 0; i < extension.size(); ++i) positions[8 + i] = extension[i];
  for (std::size_t i = 0; i < positions.size(); ++i) {
    // '?' also accepts a padding blank, so "A?.TXT" matches "A.TXT".
    if (nameTemplate[i] != '?' && nameTemplate[i] != positions[i]) return false;
  }
  return true;
}

}  // namespace linemend
