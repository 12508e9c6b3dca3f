// The manual page as the formatters see it: both linters quiet, the
// sections a reader looks for, and the note glyph only where it can show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "shipping/shell_command.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

// The page's source in the source tree, not an installed or compressed copy.
const std::string kPage = std::string(LINEMEND_SOURCE_DIR) + "/docs/linemend.1";

struct LintCase {
  const char* name;
  const char* command;  // the page's path follows
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as the
// struct. Failure messages then show the case's name instead of its bytes.
void PrintTo(const LintCase& c, std::ostream* out) {
  *out << c.name;
}

class ManPageLint : public ::testing::TestWithParam<LintCase> {};

TEST_P(ManPageLint, ReportsNothing) {
  const testing::CommandResult lint =
      testing::runCommand(std::string(GetParam().command) + " " + testing::shellQuoted(kPage));
  // Both checks are needed, since a linter can print a warning and still exit with 0.
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_EQ(lint.output, "");
}

// -z stops groff from printing the formatted page, so whatever output remains is a diagnostic; -ww
// turns on all its warnings.
INSTANTIATE_TEST_SUITE_P(Linters, ManPageLint,
                         ::testing::Values(LintCase{"Mandoc", "mandoc -Tlint"},
                                           LintCase{"Groff", "groff -man -ww -z"}),
                         [](const ::testing::TestParamInfo<LintCase>& p) { return p.param.name; });

// The mentions are looked for literally in the page's source, so formatting escapes and line
// breaks count: "hard links" split over two lines would not be found. An empty list checks only
// that the section has text.
struct SectionCase {
  const char* name;
  const char* heading;
  std::vector<const char*> mentions;
};

// The text of one section of the page source, up to the next heading.
std::string sectionText(const std::string& page, const std::string& heading) {
  // The line ends on both sides make this match a whole heading line, so "FILES" does not match a
  // longer heading that begins with it. Headings of several words must stand unquoted in the page.
  const std::string start = "\n.SH " + heading + "\n";
  const std::size_t from = page.find(start);
  if (from == std::string::npos) return "";
  const std::size_t to = page.find("\n.SH ", from + start.size());
  // The last section has no heading after it; npos as the length then takes the rest of the page.
  return page.substr(from + start.size(), to == std::string::npos ? to : to - from - start.size());
}

void PrintTo(const SectionCase& c, std::ostream* out) {
  *out << c.name;
}

class ManPageSection : public ::testing::TestWithParam<SectionCase> {};

TEST_P(ManPageSection, IsThereAndNamesWhatItIsAbout) {
  const std::string text = sectionText(testing::readFile(kPage), GetParam().heading);
  // A missing section comes back as an empty string, and the assertion stops the test here, before
  // each mention fails as well.
  ASSERT_NE(text, "") << "no section " << GetParam().heading;
  for (const char* mention : GetParam().mentions) {
    EXPECT_NE(text.find(mention), std::string::npos) << mention;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sections, ManPageSection,
    ::testing::Values(
        SectionCase{
            "Environment", "ENVIRONMENT", {"COMSPEC", "TERM", "LANG", "LC_ALL", "LC_CTYPE"}},
        SectionCase{"Files",
                    "FILES",
                    {"XYZXYZ", "0600", "error 75", "error 53", "error 70", "lock",
                     "exactly the bytes", "SIGTERM", "SIGHUP"}},
        SectionCase{"Notes",
                    "NOTES",
                    {"new file", "hard links", "extended attributes", "modification time",
                     "owner and group"}},
        SectionCase{"ExitStatus", "EXIT STATUS", {"0", "255", "DIAGNOSTICS"}},
        SectionCase{"Diagnostics", "DIAGNOSTICS", {"Error 05", "two digits"}},
        SectionCase{"SeeAlso", "SEE ALSO", {"(1)"}}, SectionCase{"Bugs", "BUGS", {}},
        SectionCase{"Copyright", "COPYRIGHT", {"Copyright (c) 2026 the LINEMEND authors", "MIT"}}),
    [](const ::testing::TestParamInfo<SectionCase>& p) { return p.param.name; });

// The error numbers the program has, read from its own table.
std::vector<int> programErrorNumbers() {
  // Constants in a namespace cannot be listed at run time, so the header is read as text. The two
  // marker lines searched for below must keep their exact wording.
  const std::string table =
      testing::readFile(std::string(LINEMEND_SOURCE_DIR) + "/src/records/fault.h");
  const std::size_t from = table.find("namespace error {");
  const std::size_t to = table.find("}  // namespace error", from);
  std::vector<int> numbers;
  if (from == std::string::npos || to == std::string::npos) return numbers;
  const std::string body = table.substr(from, to - from);
  // Each "= N;" of the table, wherever its line breaks.
  for (std::size_t at = body.find('='); at != std::string::npos; at = body.find('=', at + 1)) {
    // A failed search gives npos, and the next search from npos gives npos again, so both can be
    // tested together below.
    std::size_t digit = body.find_first_not_of(" \n", at + 1);
    const std::size_t end = body.find_first_not_of("0123456789", digit);
    if (digit == std::string::npos || end == digit || end == std::string::npos) continue;
    // Only blanks or line ends may stand between the number and its semicolon. "= 53;" gives 53,
    // while "= 5 + 1;" is passed over because the plus sign comes first.
    if (body.find_first_not_of(" \n", end) != body.find(';', end)) continue;
    numbers.push_back(std::stoi(body.substr(digit, end - digit)));
  }
  return numbers;
}

// "Error 05": the number as the report prints it.
std::string reportForm(int number) {
  // Works for 0 to 99: 5 gives "0" and "5". From 100 on the first character would no longer be a
  // digit.
  return std::string("Error ") + static_cast<char>('0' + number / 10) +
         static_cast<char>('0' + number % 10);
}

// Every number the program can report has an entry of its own, in the
// report's form and in order, that says what it means and what to do; and
// the list names no number the program does not have.
TEST(ManPageErrors, EveryNumberIsListedAsTheReportPrintsIt) {
  const std::vector<int> numbers = programErrorNumbers();
  // Without this, an empty table would let the loop below pass without checking an entry.
  ASSERT_GE(numbers.size(), 15u) << "the table of error numbers was not found";
  const std::string text = sectionText(testing::readFile(kPage), "DIAGNOSTICS");
  ASSERT_NE(text, "");
  std::size_t previous = 0;
  for (const int number : numbers) {
    SCOPED_TRACE(reportForm(number));
    // The number must stand alone on its bold line; text after it on that line would make the
    // entry count as not listed.
    const std::string heading = "\n.B " + reportForm(number) + "\n";
    const std::size_t at = text.find(heading);
    ASSERT_NE(at, std::string::npos) << "not listed";
    // The order wanted is that of the table in the header, so a new error number needs its entry
    // at the matching place in the page.
    EXPECT_GT(at, previous) << "out of order";
    previous = at;
    const std::size_t next = text.find("\n.TP\n", at);
    // An entry runs to the next .TP. For the last one next is npos, and substr() cuts the
    // oversized length at the end of the section.
    std::istringstream entry(text.substr(at + heading.size(), next - at - heading.size()));
    int words = 0;
    for (std::string word; entry >> word;) ++words;
    EXPECT_GE(words, 15) << "too few words to say what it means and what to do";
  }
  const std::string mark = "\n.B Error ";
  // The other direction: walk through the entries on the page and look each one up in the table.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    // The search starts at at + 1 because the mark itself begins with a line end. In "Error 05"
    // this leaves "05".
    const std::string shown =
        text.substr(at + mark.size(), text.find('\n', at + 1) - at - mark.size());
    EXPECT_EQ(shown.size(), 2u) << shown << ": not in two digits";
    EXPECT_EQ(shown.find_first_not_of("0123456789"), std::string::npos) << shown;
    // atoi() gives 0 for text that is not a number, where stoi() would throw; the checks above do
    // not stop the test, so such text can get this far.
    const int number = std::atoi(shown.c_str());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), number), numbers.end())
        << number << " is listed but the program has no such error";
  }
}

TEST(ManPageGlyph, TheNoteShowsOnUtf8OutputAndIsWordsElsewhere) {
  const std::string page = testing::shellQuoted(kPage);
  // The same page is formatted for two devices: the source has to choose between the glyph and the
  // words by what the output can show.
  const testing::CommandResult utf8 = testing::runCommand("groff -man -ww -Tutf8 " + page);
  const testing::CommandResult ascii = testing::runCommand("groff -man -ww -Tascii " + page);
  ASSERT_EQ(utf8.status, 0) << utf8.output;
  ASSERT_EQ(ascii.status, 0) << ascii.output;
  EXPECT_NE(utf8.output.find("\u266A"), std::string::npos);
  EXPECT_NE(ascii.output.find("eighth-note sign"), std::string::npos);
  // -ww makes groff report a character the device lacks, so the page must not even try to print
  // the glyph here.
  EXPECT_EQ(ascii.output.find("warning"), std::string::npos) << ascii.output.substr(0, 150);
  for (const char c : ascii.output) {
    // The cast matters where char is signed: a byte above 127 would be negative there and pass as
    // less than 128.
    ASSERT_LT(static_cast<unsigned char>(c), 128u) << "a byte plain ASCII output cannot show";
  }
}

}  // namespace
}  // namespace linemend
