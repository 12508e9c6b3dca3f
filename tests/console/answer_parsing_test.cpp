// Taking the answer apart from a typed line, without a terminal.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "console/line_input.h"
#include "support/case_name.h"

namespace linemend {
namespace {

// An empty answer and a refused line are different results, which is why the answer is optional.
struct TextCase {
  std::string line;
  std::optional<std::string> answer;  // nothing: refused
};

void PrintTo(const TextCase& c, std::ostream* out) {
  *out << '[' << c.line << ']';
}

// Blanks around the answer are dropped unless quotes hold them. A quote counts only as the first
// thing after the blanks, so A"B keeps its quote and the comma in A "B,C" still refuses the line.
// A quote left open runs to the end of the line, while anything but blanks after the closing one
// refuses it.
const TextCase kTextCases[] = {
    {"", ""},
    {"     ", ""},
    {"HIST1", "HIST1"},
    {"hist1", "hist1"},
    {"HIST1, D:NEWS", std::nullopt},
    {"\"A, B\"", "A, B"},
    {"   M  ", "M"},
    {"\"OPEN", "OPEN"},
    {"\"  OPEN  ", "  OPEN  "},
    {"  \" X \"  ", " X "},
    {"\"A\"B", std::nullopt},
    {"\"A\" ,", std::nullopt},
    {"\"\"", ""},
    {"\"", ""},
    {",", std::nullopt},
    {"A,", std::nullopt},
    {"A\"B", "A\"B"},
    {"A B  C ", "A B  C"},
    {"A \"B,C\"", std::nullopt},
    {"\x7f", "\x7f"},
    {std::string(255, 'X'), std::string(255, 'X')},
};

class TextAnswer : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextAnswer, TakesTheAnswerOrRefusesTheLine) {
  EXPECT_EQ(textAnswerFromLine(GetParam().line), GetParam().answer);
}

// Test names may hold only letters, digits and underscores, so they are made from the case's index
// and line rather than the line alone.
INSTANTIATE_TEST_SUITE_P(Table, TextAnswer, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& p) {
                           return testing::caseNameFrom(p.index, p.param.line);
                         });

// A line can be refused with conversionError 0, when it is not one number, or with an error
// number, when it is one that cannot be converted.
struct NumericCase {
  std::string line;
  bool accepted;
  int value;
  int conversionError;
};

void PrintTo(const NumericCase& c, std::ostream* out) {
  *out << '[' << c.line << ']';
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. The range is checked after rounding,
// so 32767.5 becomes 32768 and fails with 6. Hexadecimal digits are taken as a bit pattern: &HFFFF
// is -1, but &H10000 is 65536 and does not fit.
const NumericCase kNumericCases[] = {
    {"", true, 0, 0},
    {"    ", true, 0, 0},
    {"abc", false, 0, 0},
    {"12abc", false, 0, 0},
    {"12   ", true, 12, 0},
    {"  12", true, 12, 0},
    {"1 2", true, 12, 0},
    {"2.5", true, 2, 0},
    {"3.5", true, 4, 0},
    {"-0.5", true, 0, 0},
    {"1E3", true, 1000, 0},
    {"&H10", true, 16, 0},
    {"E", true, 0, 0},
    {"D", true, 0, 0},
    {"-", true, 0, 0},
    {".", true, 0, 0},
    {"+.E-", true, 0, 0},
    {"32767", true, 32767, 0},
    {"-32768", true, -32768, 0},
    {"32768", false, 0, 6},
    {"-32769", false, 0, 6},
    {"32767.5", false, 0, 6},
    {"1E400", false, 0, 6},
    {"1.5%", false, 0, 13},
    {"70000%", false, 0, 13},
    {"5%", true, 5, 0},
    {"5 %", true, 5, 0},
    {"&HFFFF", true, -1, 0},
    {"&H10000", false, 0, 6},
    {"&HFFFFFFFF", true, -1, 0},
    {"1,2", false, 0, 0},
    {"1 2 X", false, 0, 0},
    {"1.2.3", false, 0, 0},
    {"-&H1", false, 0, 0},  // the decimal 0 with its "&" mark, then "H1" is left over
    {"\"5\"", false, 0, 0},
    {"32768 X", false, 0, 0},  // more than one thing on the line comes before conversion
};

class NumericAnswerTable : public ::testing::TestWithParam<NumericCase> {};

TEST_P(NumericAnswerTable, TakesTheNumberOrRefusesTheLine) {
  const NumericCase& c = GetParam();
  const NumericAnswer answer = numericAnswerFromLine(c.line);
  EXPECT_EQ(answer.accepted, c.accepted);
  // For a refused line the value is left unchecked, so callers should not rely on it.
  if (c.accepted) {
    EXPECT_EQ(answer.value, c.value);
  }
  EXPECT_EQ(answer.conversionError, c.conversionError);
}

INSTANTIATE_TEST_SUITE_P(Table, NumericAnswerTable, ::testing::ValuesIn(kNumericCases),
                         [](const ::testing::TestParamInfo<NumericCase>& p) {
                           return testing::caseNameFrom(p.index, p.param.line);
                         });

}  // namespace
}  // namespace linemend
