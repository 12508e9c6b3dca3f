/*
 * Reads a number from the start of a text and, as a separate step, rounds such a reading to 16
 * bits. numberFromText chooses between the "&" form and the decimal form; both give the value, its
 * kind and the place where reading stopped, and the caller decides whether what follows is
 * acceptable. Values out of range and type marks that do not suit the number are raised as faults.
 */
#include "console/number_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace linemend {

namespace {

// Nineteen digits stay below 10^19, which an unsigned 64-bit mantissa holds; a twentieth could
// overflow it.
constexpr int kMostSignificantDigits = 19;
constexpr int kExponentCeiling = 32767;
// Past this the 19-digit mantissa is infinite or zero in any case; clamping
// keeps the text handed to strtod short.
constexpr std::int64_t kScaleClamp = 100000;

unsigned char byteAt(std::string_view text, std::size_t place) {
  return static_cast<unsigned char>(text[place]);
}

bool isDigit(int c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for a byte that is no digit of this base: "8" is refused in base 8 and read as 8 in
// base 16.
int digitValue(int c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

// Looks at the range alone, not at a fraction, so it is for values already known to be whole.
NumberKind kindOfWhole(double value) {
  if (value >= -32768.0 && value <= 32767.0) return NumberKind::whole16;
  if (value >= -2147483648.0 && value <= 2147483647.0) return NumberKind::whole32;
  return NumberKind::real;
}

// The decimal form skips these anywhere inside the number.
bool isInnerBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads over the decimal form, which skips blanks between any two parts: a
// byte is looked at past the blanks and taken only when it belongs.
struct DecimalScan {
  std::string_view text;
  std::size_t place = 0;  // just after the last byte taken

  // Looking past blanks does not move the place, so blanks after the last part taken stay
  // unconsumed: "1 2 x" reads as 12 and stops just after the 2.
  std::size_t nextPlace() const {
    std::size_t p = place;
    while (p < text.size() && isInnerBlank(byteAt(text, p))) ++p;
    return p;
  }
  int peek() const {
    const std::size_t p = nextPlace();
    return p < text.size() ? byteAt(text, p) : -1;
  }
  void take() { place = nextPlace() + 1; }
};

[[noreturn]] void typeMarkFault() {
  raiseFault(error::typeMismatch, faultAt::typeMarkMismatch);
}

// Expects the place to be on the "&". Octal is the base when no letter follows, and unlike the
// decimal form this one skips no blanks.
NumberReading basedNumber(std::string_view text, std::size_t place) {
  ++place;  // the "&"
  int base = 8;
  if (place < text.size()) {
    const unsigned char c = byteAt(text, place);
    if (c == 'H' || c == 'h') {
      base = 16;
      ++place;
    } else if (c == 'O' || c == 'o') {
      ++place;
    }
  }
  bool signWritten = false;
  bool negative = false;
  if (place < text.size() && (byteAt(text, place) == '+' || byteAt(text, place) == '-')) {
    signWritten = true;
    negative = byteAt(text, place) == '-';
    ++place;
  }
  std::uint64_t gathered = 0;
  while (place < text.size()) {
    const int digit = digitValue(byteAt(text, place), base);
    if (digit < 0) break;
    const std::uint64_t next =
        gathered * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // The digit that would pass 32 bits is left unread: &H123456789 gathers 12345678 and stops
    // before the 9. Keeping to 32 bits also keeps the next product well inside 64.
    if (next > 0xFFFFFFFFu) break;
    gathered = next;
    ++place;
  }
  double value = 0.0;
  // Without a sign, up to FFFF is taken as a 16-bit pattern, so &HFFFF is -1. A written sign
  // selects the 32-bit reading, and &H+FFFF is 65535.
  if (!signWritten && gathered <= 0xFFFFu) {
    value = static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(gathered)));
  } else {
    auto bits = static_cast<std::uint32_t>(gathered);
    if (negative) bits = 0u - bits;
    value = static_cast<double>(static_cast<std::int32_t>(bits));
  }
  NumberReading reading{value, kindOfWhole(value), place};
  if (place < text.size()) {
    const unsigned char mark = byteAt(text, place);
    if (mark == '#' || mark == '!') {
      ++reading.consumed;
    } else if (mark == '%') {
      if (reading.kind != NumberKind::whole16) typeMarkFault();
      ++reading.consumed;
    } else if (mark == '&') {
      ++reading.consumed;  // every based value fits 32 bits
    } else if (mark == '@') {
      typeMarkFault();  // "@" belongs to decimal numbers only
    }
  }
  return reading;
}

// mantissa * 10^scale, rounded once to the nearest double.
double scaledValue(std::uint64_t mantissa, std::int64_t scale) {
  if (mantissa == 0) return 0.0;
  scale = std::clamp(scale, -kScaleClamp, kScaleClamp);
  char written[64];
  // The number is spelled as digits and exponent, 123.45 as 12345e-2, so strtod does the only
  // rounding. With no decimal point in the text, the locale's choice of one does not matter.
  char* end = std::to_chars(written, written + 30, mantissa).ptr;
  *end++ = 'e';
  end = std::to_chars(end, written + sizeof written - 1, scale).ptr;
  *end = '\0';
  return std::strtod(written, nullptr);
}

NumberReading decimalNumber(std::string_view text, std::size_t place) {
  DecimalScan scan{text, place};
  bool negative = false;
  if (scan.peek() == '+' || scan.peek() == '-') {
    negative = scan.peek() == '-';
    scan.take();
  }
  std::uint64_t mantissa = 0;
  int significantDigits = 0;
  std::int64_t scale = 0;
  bool pointSeen = false;
  std::int64_t digitsAfterPoint = 0;
  bool exponentSeen = false;
  for (;;) {
    const int c = scan.peek();
    if (isDigit(c)) {
      scan.take();
      const int digit = c - '0';
      if (pointSeen) ++digitsAfterPoint;
      // Leading zeros use up none of the nineteen digits, but after the point they still shift the
      // scale: 0.005 ends as mantissa 5 with scale -3.
      if (significantDigits == 0 && digit == 0) {
        if (pointSeen) --scale;
      } else if (significantDigits < kMostSignificantDigits) {
        // Digits beyond the nineteenth are cut off, not rounded in; those after the point need no
        // change of scale.
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(digit);
        ++significantDigits;
        if (pointSeen) --scale;
      } else if (!pointSeen) {
        ++scale;  // dropped, but it still moves the point
      }
    } else if (c == '.' && !pointSeen) {
      scan.take();
      pointSeen = true;
    } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      scan.take();
      exponentSeen = true;
      bool exponentNegative = false;
      if (scan.peek() == '+' || scan.peek() == '-') {
        exponentNegative = scan.peek() == '-';
        scan.take();
      }
      // An exponent letter without digits counts as exponent 0, so "5E" is 5, though of kind real.
      int exponent = 0;
      while (isDigit(scan.peek())) {
        // Stopping at the ceiling keeps the int from overflowing on a long row of digits.
        exponent = std::min(kExponentCeiling, exponent * 10 + (scan.peek() - '0'));
        scan.take();
      }
      scale += exponentNegative ? -exponent : exponent;
      break;
    } else {
      break;
    }
  }
  double value = scaledValue(mantissa, scale);
  if (std::isinf(value)) raiseFault(error::overflow, faultAt::decimalOverflow);
  if (negative && value != 0) value = -value;  // zero, also from underflow, is +0

  // The written form decides, not the value: "5." and "5E0" are real, so a "%" after either is a
  // mismatch.
  const bool wholeForm = !pointSeen && !exponentSeen;
  NumberReading reading{value, wholeForm ? kindOfWhole(value) : NumberKind::real, scan.place};
  const int mark = scan.peek();
  if (mark == '#' || mark == '!') {
    scan.take();
  } else if (mark == '%') {
    if (reading.kind != NumberKind::whole16) typeMarkFault();
    scan.take();
  } else if (mark == '&') {
    if (reading.kind == NumberKind::real) typeMarkFault();
    scan.take();
  } else if (mark == '@') {
    // Counts the digits as written, trailing zeros included: 1.5000@ is accepted and 1.50000@ is a
    // mismatch.
    if (exponentSeen || digitsAfterPoint > 4) typeMarkFault();
    scan.take();
  }
  reading.consumed = scan.place;
  return reading;
}

}  // namespace

// Text that holds no number, an empty one too, reads as zero; only the consumed place shows that
// nothing was taken.
NumberReading numberFromText(std::string_view text) {
  std::size_t place = 0;
  while (place < text.size() && (byteAt(text, place) == ' ' || byteAt(text, place) == '\t' ||
                                 byteAt(text, place) == '\n')) {
    ++place;
  }
  if (place < text.size() && byteAt(text, place) == '&') return basedNumber(text, place);
  return decimalNumber(text, place);
}

std::int16_t wholeNumberFrom(const NumberReading& reading) {
  const double value = reading.value;
  if (reading.kind == NumberKind::whole16 && value >= -32768.0 && value <= 32767.0 &&
      value == std::floor(value)) {
    return static_cast<std::int16_t>(value);
  }
  double whole = std::floor(value);
  const double fraction = value - whole;
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5, whose floor is -3, gives
  // -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  // The range is checked after rounding, so 32767.4 passes as 32767 while 32767.5 becomes 32768
  // and overflows.
  if (!(whole >= -32768.0 && whole <= 32767.0)) {
    raiseFault(error::overflow, faultAt::wholeNumberRange);
  }
  return static_cast<std::int16_t>(whole);
}

}  // namespace linemend
