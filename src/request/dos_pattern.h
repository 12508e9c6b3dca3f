// The search's wildcard templates over prepared DOS names.
#pragma once

#include <array>
#include <string_view>

#include "platform/dos_paths.h"

namespace linemend {

// The 11 positions of a template: '?' for any character, blanks pad.
std::array<char, 11> templateFromComponent(std::string_view component);
bool nameMatchesTemplate(std::string_view dosName, const std::array<char, 11>& nameTemplate);

}  // namespace linemend
