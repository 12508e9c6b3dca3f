// Reading a number from the start of a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace linemend {

enum class NumberKind { whole16, whole32, real };

struct NumberReading {
  double value = 0.0;
  NumberKind kind = NumberKind::whole16;
  std::size_t consumed = 0;  // bytes read, type mark included
};

// Faults 6 (overflow) and 13 (type mark that does not fit).
NumberReading numberFromText(std::string_view text);

// The 16-bit whole-number conversion: whole16 unchanged, others rounded half
// to even; outside -32768..32767 is fault 6.
std::int16_t wholeNumberFrom(const NumberReading& reading);

}  // namespace linemend
