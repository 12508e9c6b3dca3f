/*
 * Checks how numbers are read from typed text and how they round to a 16-bit whole number, mostly
 * by table. Each row of the text table goes through numberFromText, which either returns a
 * NumberReading with the value, its kind and the count of bytes used, or throws a Fault; the row
 * says which to expect. A second table hands ready-made readings to wholeNumberFrom, so rounding
 * and range are checked apart from parsing. Two tests between the tables cover very long texts and
 * a view that ends inside a longer string, and the last test chains both calls.
 */
#include "console/number_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "records/fault.h"
#include "support/case_name.h"

namespace linemend {
namespace {

constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

struct NumberCase {
  std::string text;
  double value;
  NumberKind kind;
  std::size_t consumed;  // kAny: not looked at
  int error;             // 0: no fault expected
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing row shows its quoted
// text instead of a dump of the struct's bytes.
void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

constexpr NumberKind w16 = NumberKind::whole16;
constexpr NumberKind w32 = NumberKind::whole32;
constexpr NumberKind real = NumberKind::real;

// Value, kind and length are fillers here: the test returns after checking the fault and never
// compares them.
NumberCase fault(std::string text, int error) {
  return {std::move(text), 0, w16, kAny, error};
}

// Length counts leading blanks and stops where the number does: " -12.5E1xyz" uses 8 bytes and
// gives -125. A point or exponent makes the kind real even for a whole value, as in "1.0" or
// "1E3". Unsigned based digits wrap to a signed value, so &HFFFF is 65535 - 65536 = -1, while a
// written sign prevents that at 16 bits: &H+FFFF stays 65535. Based digits stop before the value
// would outgrow 32 bits: &H100000000 uses eight digits and leaves the last 0 unread.
const NumberCase kNumberCases[] = {
    // Texts that do not begin with a number.
    {"", 0, w16, 0, 0},
    {"   ", 0, w16, 3, 0},
    {"X5", 0, w16, 0, 0},
    {"E", 0, real, 1, 0},
    {"d", 0, real, 1, 0},
    {"-", 0, w16, 1, 0},
    {"+", 0, w16, 1, 0},
    {".", 0, real, 1, 0},
    {"-.E+", 0, real, 4, 0},
    // The decimal form.
    {" -12.5E1xyz", -125, real, 8, 0},
    {"5%", 5, w16, 2, 0},
    {"12X", 12, w16, 2, 0},
    {"0.6", 0.6, real, 3, 0},
    {"1 000", 1000, w16, 5, 0},
    {"1 2", 12, w16, 3, 0},
    {"- 1 . 5 E 1", -15, real, 11, 0},
    {"\t\n 7", 7, w16, 4, 0},
    {"\r7", 7, w16, 2, 0},
    {"1\r\n2", 12, w16, 4, 0},
    {"5 X", 5, w16, 1, 0},
    {"+5", 5, w16, 2, 0},
    {"1.2.3", 1.2, real, 3, 0},
    {".5", 0.5, real, 2, 0},
    {"5.", 5, real, 2, 0},
    {"1E3", 1000, real, 3, 0},
    {"1e3", 1000, real, 3, 0},
    {"1D3", 1000, real, 3, 0},
    {"1d-3", 0.001, real, 4, 0},
    {"1E", 1, real, 2, 0},
    {"1E+", 1, real, 3, 0},
    {"1E5E5", 100000, real, 3, 0},
    {"1E5.5", 100000, real, 3, 0},
    {"-0", 0, w16, 2, 0},
    {"-0.000E5", 0, real, 8, 0},
    // The kinds at their edges.
    {"32767", 32767, w16, 5, 0},
    {"32768", 32768, w32, 5, 0},
    {"-32768", -32768, w16, 6, 0},
    {"-32769", -32769, w32, 6, 0},
    {"2147483647", 2147483647.0, w32, 10, 0},
    {"2147483648", 2147483648.0, real, 10, 0},
    {"-2147483648", -2147483648.0, w32, 11, 0},
    {"-2147483649", -2147483649.0, real, 11, 0},
    {"1.0", 1, real, 3, 0},
    // More than 19 significant digits: the rest are dropped, not rounded in,
    // and digits before the point still move it.
    {"0000000000000000000001234", 1234, w16, 25, 0},
    {"12345678901234567890123", 1.234567890123456789e22, real, 23, 0},
    {"1000000000000000000000000000000", 1e30, real, 31, 0},
    {"4611686018427388416.9", 4611686018427387904.0, real, 21, 0},
    {"4611686018427388416999", 4611686018427388416000.0, real, 22, 0},
    {".0000000000000000000000001", 1e-25, real, 26, 0},
    {"0.12345678901234567899", 0.1234567890123456789, real, 22, 0},
    // Exponents at and beyond the double range.
    {"1E308", 1e308, real, 5, 0},
    {"1.7976931348623158E308", std::numeric_limits<double>::max(), real, 22, 0},
    fault("1.7976931348623159E308", error::overflow),
    fault("1.8E308", error::overflow),
    fault("-1.8E308", error::overflow),
    fault("1E400", error::overflow),
    fault("1E99999999", error::overflow),
    fault("1E400%", error::overflow),
    {"4.9E-324", std::numeric_limits<double>::denorm_min(), real, 8, 0},
    {"2E-324", 0, real, 6, 0},
    {"1E-400", 0, real, 6, 0},
    {"-1E-400", 0, real, 7, 0},
    {"-.9E-324", 0, real, 8, 0},
    {"1E-99999999", 0, real, 11, 0},
    {"0E99999", 0, real, 7, 0},
    {"0.000E32767", 0, real, 11, 0},
    {"1E-32767", 0, real, 8, 0},
    // The based forms.
    {"&H10", 16, w16, 4, 0},
    {"&h1f", 31, w16, 4, 0},
    {"&HFFFF", -1, w16, 6, 0},
    {"&H8000", -32768, w16, 6, 0},
    {"&H7FFF", 32767, w16, 6, 0},
    {"&H10000", 65536, w32, 7, 0},
    {"&H7FFFFFFF", 2147483647.0, w32, 10, 0},
    {"&H80000000", -2147483648.0, w32, 10, 0},
    {"&HFFFFFFFF", -1, w16, 10, 0},
    {"&H100000000", 268435456, w32, 10, 0},
    {"&H+FFFF", 65535, w32, 7, 0},
    {"&H-1", -1, w16, 4, 0},
    {"&H-FFFF", -65535, w32, 7, 0},
    {"&H-FFFFFFFF", 1, w16, 11, 0},
    {"&H-", 0, w16, 3, 0},
    {"&H", 0, w16, 2, 0},
    {"&HG", 0, w16, 2, 0},
    {"&H 10", 0, w16, 2, 0},
    {"  &H10", 16, w16, 6, 0},
    {"&O17", 15, w16, 4, 0},
    {"&o17", 15, w16, 4, 0},
    {"&17", 15, w16, 3, 0},
    {"&-17", -15, w16, 4, 0},
    {"&O177777", -1, w16, 8, 0},
    {"&O17777777777", 2147483647.0, w32, 13, 0},
    {"&O37777777777", -1, w16, 13, 0},
    {"&O40000000000", 536870912, w32, 12, 0},
    {"&8", 0, w16, 1, 0},
    {"&", 0, w16, 1, 0},
    {"-&H1", 0, w16, 2, 0},  // a sign first makes it the decimal form; "&" is its type mark
    // Type marks on each kind.
    {"5#", 5, w16, 2, 0},
    {"5!", 5, w16, 2, 0},
    {" 5 %", 5, w16, 4, 0},
    {"70000&", 70000, w32, 6, 0},
    {"5&", 5, w16, 2, 0},
    {"1.5#", 1.5, real, 4, 0},
    {"1E3!", 1000, real, 4, 0},
    {"12@", 12, w16, 3, 0},
    {"1.2345@", 1.2345, real, 7, 0},
    {"1.5 @", 1.5, real, 5, 0},
    {"-.@", 0, real, 3, 0},
    fault("-.E@", error::typeMismatch),
    fault("5.5%", error::typeMismatch),
    fault("1.5&", error::typeMismatch),
    fault("70000%", error::typeMismatch),
    fault("3000000000&", error::typeMismatch),
    fault("3000000000%", error::typeMismatch),
    fault("1.23456@", error::typeMismatch),
    fault("1E2@", error::typeMismatch),
    fault(".%", error::typeMismatch),
    {"&H10%", 16, w16, 5, 0},
    {"&H10&", 16, w16, 5, 0},
    {"&H10#", 16, w16, 5, 0},
    {"&H10!", 16, w16, 5, 0},
    {"&HFFFFFFFF%", -1, w16, 11, 0},
    {"&H10000&", 65536, w32, 8, 0},
    {"&H10 %", 16, w16, 4, 0},  // no blanks before the mark in the based form
    fault("&H10000%", error::typeMismatch),
    fault("&H10@", error::typeMismatch),
};

class NumberFromText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberFromText, ReadsValueKindAndLength) {
  const NumberCase& c = GetParam();
  if (c.error != 0) {
    // FAIL() leaves the test function by returning, not by throwing, so the handler below sees
    // just what numberFromText threw. A different exception type would escape and be reported by
    // GoogleTest as a failure.
    try {
      numberFromText(c.text);
      FAIL() << "no fault";
    } catch (const Fault& f) {
      EXPECT_EQ(f.error, c.error);
      EXPECT_EQ(f.where.subsystem, subsystem::console);
    }
    return;
  }
  const NumberReading reading = numberFromText(c.text);
  // Exact equality with no tolerance, because some rows hinge on the last bit. For
  // 4611686018427388416.9 the first 19 digits lie exactly halfway between 2^62 and the next
  // double, 2^62 + 1024, and the tie goes to the even 2^62; had the dropped .9 counted, the result
  // would be the higher one.
  EXPECT_EQ(reading.value, c.value);
  // -0.0 == 0.0 holds, so the comparison above can't tell the two zeros apart; the sign bit has to
  // be looked at for rows such as "-0" and "-1E-400".
  if (c.value == 0) {
    EXPECT_FALSE(std::signbit(reading.value)) << "zero is +0";
  }
  EXPECT_EQ(reading.kind, c.kind);
  if (c.consumed != kAny) {
    EXPECT_EQ(reading.consumed, c.consumed);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NumberFromText, ::testing::ValuesIn(kNumberCases),
                         [](const ::testing::TestParamInfo<NumberCase>& p) {
                           // Test names may hold only letters, digits and underscores, which texts
                           // such as "&H-1" or "   " break, so the name is derived from the index
                           // and the text instead of being the text itself.
                           return testing::caseNameFrom(p.index, p.param.text);
                         });

TEST(NumberFromTextLimits, ExponentOfLongestTextStillReadsAsNumber) {
  // A text of 32,767 bytes: "1", digits dropped, then an exponent that
  // brings the value back into range.
  std::string text = "1" + std::string(32000, '0') + "E-32000";
  // The digits alone mean 10^32000, far outside the double range, and the written exponent takes
  // the same 32000 off again. Scaling by one before the other is known would end in overflow
  // instead of 1.
  const NumberReading reading = numberFromText(text);
  EXPECT_EQ(reading.value, 1.0);
  EXPECT_EQ(reading.consumed, text.size());
  // The mirror case: 32000 zeros after the point put the 1 at 10^-32001, and E32001 lifts it back
  // to 1. Treating the digits alone as an underflow would give 0.
  text = "." + std::string(32000, '0') + "1E32001";
  EXPECT_EQ(numberFromText(text).value, 1.0);
}

TEST(NumberFromTextLimits, ReadingStopsAtTheEndOfAView) {
  const std::string backing = "12345";
  // The bytes 345 follow directly after the view in memory. A reader that looked for a terminating
  // zero instead of the view's length would return 12345 and a length of 5.
  const NumberReading reading = numberFromText(std::string_view(backing).substr(0, 2));
  EXPECT_EQ(reading.value, 12);
  EXPECT_EQ(reading.consumed, 2u);
}

struct WholeCase {
  double value;
  NumberKind kind;
  int expected;  // ignored when error is set
  int error;
};

class WholeNumberFrom : public ::testing::TestWithParam<WholeCase> {};

// Ties go to the even neighbour, and the range is judged on the rounded result: 32767.5 rounds to
// 32768 and overflows, while -32768.5 rounds to -32768 and still fits. 2.4999999999999996 is the
// double just below 2.5, so it is no tie. The 1e300 rows need the range test before any conversion
// to int, since converting a double that doesn't fit is undefined.
TEST_P(WholeNumberFrom, RoundsHalfToEvenWithinSixteenBits) {
  const WholeCase& c = GetParam();
  const NumberReading reading{c.value, c.kind, 0};
  if (c.error != 0) {
    try {
      wholeNumberFrom(reading);
      FAIL() << "no fault for " << c.value;
    } catch (const Fault& f) {
      EXPECT_EQ(f.error, c.error);
    }
    return;
  }
  EXPECT_EQ(wholeNumberFrom(reading), c.expected) << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WholeNumberFrom,
    ::testing::Values(
        WholeCase{0.6, real, 1, 0}, WholeCase{2.5, real, 2, 0}, WholeCase{3.5, real, 4, 0},
        WholeCase{-0.5, real, 0, 0}, WholeCase{0.5, real, 0, 0}, WholeCase{1.5, real, 2, 0},
        WholeCase{-1.5, real, -2, 0}, WholeCase{-2.5, real, -2, 0},
        WholeCase{2.4999999999999996, real, 2, 0}, WholeCase{-5, w16, -5, 0},
        WholeCase{-32768, w16, -32768, 0}, WholeCase{32767.4, real, 32767, 0},
        WholeCase{32767.5, real, 0, error::overflow}, WholeCase{-32768.5, real, -32768, 0},
        WholeCase{-32768.6, real, 0, error::overflow}, WholeCase{32768, w32, 0, error::overflow},
        WholeCase{-32769, w32, 0, error::overflow}, WholeCase{1e300, real, 0, error::overflow},
        WholeCase{-1e300, real, 0, error::overflow}),
    [](const ::testing::TestParamInfo<WholeCase>& p) {
      // A stream prints six significant digits by default, so 2.4999999999999996 and 2.5 both come
      // out as "2.5". GoogleTest wants distinct names, which is why the index is passed along with
      // the text.
      std::ostringstream value;
      value << p.param.value;
      return testing::caseNameFrom(p.index, value.str());
    });

// The kind found by the parser must not disturb the rounding step: "&HFFFF" arrives as -1 and
// stays -1, and "E", which holds no digits, arrives as a real 0 and gives 0.
TEST(NumberThenWholeNumber, TextsOfTheNumericAnswer) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {{"2.5", 2},   {"3.5", 4}, {"-0.5", 0}, {"1E3", 1000},
               {"&H10", 16}, {"E", 0},   {"0.6", 1},  {"&HFFFF", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(wholeNumberFrom(numberFromText(c.text)), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace linemend
