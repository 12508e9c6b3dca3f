// Any text through numberFromText and the whole-number conversion: only
// faults 6 and 13, never a read past the text, kinds that match their values,
// and the same reading from the part that was read.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/number_rules.h"
#include "records/fault.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool sameReading(const linemend::NumberReading& a, const linemend::NumberReading& b) {
  return a.value == b.value && std::signbit(a.value) == std::signbit(b.value) && a.kind == b.kind &&
         a.consumed == b.consumed;
}

// A plain decimal of at most 19 digits and no blanks reads as strtod reads it.
bool isPlainDecimal(std::string_view text) {
  int digits = 0;
  int points = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  return digits >= 1 && digits <= 19 && points <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace linemend;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  NumberReading reading;
  try {
    reading = numberFromText(text);
  } catch (const Fault& fault) {
    check(fault.error == error::overflow || fault.error == error::typeMismatch);
    check(fault.where.subsystem == subsystem::console);
    return 0;
  }
  check(reading.consumed <= size);
  check(std::isfinite(reading.value));
  if (reading.value == 0) check(!std::signbit(reading.value));
  if (reading.kind != NumberKind::real) check(reading.value == std::floor(reading.value));
  if (reading.kind == NumberKind::whole16) {
    check(reading.value >= -32768 && reading.value <= 32767);
  }
  if (reading.kind == NumberKind::whole32) {
    check(reading.value >= -2147483648.0 && reading.value <= 2147483647.0);
    check(reading.value < -32768 || reading.value > 32767);
  }

  // What was read reads the same by itself and with something else after it.
  const std::string_view read = text.substr(0, reading.consumed);
  check(sameReading(numberFromText(read), reading));
  check(sameReading(numberFromText(std::string(read) + "X"), reading));

  if (isPlainDecimal(text)) {
    const std::string copy(text);
    check(reading.value == std::strtod(copy.c_str(), nullptr));
    check(reading.consumed == size);
  }

  try {
    const std::int16_t whole = wholeNumberFrom(reading);
    check(std::fabs(whole - reading.value) <= 0.5);
    if (reading.kind == NumberKind::whole16) check(whole == reading.value);
  } catch (const Fault& fault) {
    check(fault.error == error::overflow);
    check(reading.kind != NumberKind::whole16);
    check(reading.value >= 32767.5 || reading.value < -32768.5);
  }
  return 0;
}
