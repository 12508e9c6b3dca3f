// Reading a number from the start of a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/fault.h"

namespace linemend {

enum class NumberKind { whole16, whole32, real };

struct NumberReading {
  double value = 0.0;
  NumberKind kind = NumberKind::whole16;
  // Bytes read, type mark included. Leading blanks count as read; blanks after
  // the last part of the number do not.
  std::size_t consumed = 0;
};

// Faults 6 (overflow) and 13 (type mark that does not fit).
NumberReading numberFromText(std::string_view text);

// The 16-bit whole-number conversion: whole16 unchanged, others rounded half
// to even; outside -32768..32767 is fault 6.
std::int16_t wholeNumberFrom(const NumberReading& reading);

}  // namespace linemend
