// Prompted reads: the prompt, "? ", the line editor, and "Redo from start".
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "shared/records.h"

namespace linemend {

Text inputText(Console& console, std::string_view prompt);
std::int16_t inputNumber(Console& console, std::string_view prompt);

}  // namespace linemend
