// Prompted reads: the prompt, "? ", the line editor, and "Redo from start".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "records/fault.h"
#include "records/records.h"

namespace linemend {

Text inputText(Console& console, std::string_view prompt);
std::int16_t inputNumber(Console& console, std::string_view prompt);

inline constexpr std::size_t kLongestLine = 255;

// The answer of a text read, or nothing when the line is refused (a comma
// outside double quotes, something after the closing quote).
std::optional<Text> textAnswerFromLine(std::string_view line);

struct NumericAnswer {
  bool accepted = false;
  std::int16_t value = 0;
  int conversionError = 0;  // 6 or 13 when the number could not be converted, else 0
};

// The answer of a number read. Never raises: faults of the number rules come
// back as conversionError.
NumericAnswer numericAnswerFromLine(std::string_view line);

}  // namespace linemend
