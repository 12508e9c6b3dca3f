// The manual page as the formatters see it: both linters quiet, the
// sections a reader looks for, and the note glyph only where it can show.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "shipping/shell_command.h"
#include "support/temp_directory.h"

namespace linemend {
namespace {

const std::string kPage = std::string(LINEMEND_SOURCE_DIR) + "/docs/linemend.1";

struct LintCase {
  const char* name;
  const char* command;  // the page's path follows
};

void PrintTo(const LintCase& c, std::ostream* out) {
  *out << c.name;
}

class ManPageLint : public ::testing::TestWithParam<LintCase> {};

TEST_P(ManPageLint, ReportsNothing) {
  const testing::CommandResult lint =
      testing::runCommand(std::string(GetParam().command) + " " + testing::shellQuoted(kPage));
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_EQ(lint.output, "");
}

INSTANTIATE_TEST_SUITE_P(Linters, ManPageLint,
                         ::testing::Values(LintCase{"Mandoc", "mandoc -Tlint"},
                                           LintCase{"Groff", "groff -man -ww -z"}),
                         [](const ::testing::TestParamInfo<LintCase>& p) { return p.param.name; });

struct SectionCase {
  const char* name;
  const char* heading;
  std::vector<const char*> mentions;
};

// The text of one section of the page source, up to the next heading.
std::string sectionText(const std::string& page, const std::string& heading) {
  const std::string start = "\n.SH " + heading + "\n";
  const std::size_t from = page.find(start);
  if (from == std::string::npos) return "";
  const std::size_t to = page.find("\n.SH ", from + start.size());
  return page.substr(from + start.size(), to == std::string::npos ? to : to - from - start.size());
}

void PrintTo(const SectionCase& c, std::ostream* out) {
  *out << c.name;
}

class ManPageSection : public ::testing::TestWithParam<SectionCase> {};

TEST_P(ManPageSection, IsThereAndNamesWhatItIsAbout) {
  const std::string text = sectionText(testing::readFile(kPage), GetParam().heading);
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
        SectionCase{"ExitStatus", "EXIT STATUS", {"0", "255"}},
        SectionCase{"SeeAlso", "SEE ALSO", {"(1)"}}, SectionCase{"Bugs", "BUGS", {}},
        SectionCase{"Copyright", "COPYRIGHT", {"Copyright (c) 2026 the LINEMEND authors", "MIT"}}),
    [](const ::testing::TestParamInfo<SectionCase>& p) { return p.param.name; });

TEST(ManPageGlyph, TheNoteShowsOnUtf8OutputAndIsWordsElsewhere) {
  const std::string page = testing::shellQuoted(kPage);
  const testing::CommandResult utf8 = testing::runCommand("groff -man -ww -Tutf8 " + page);
  const testing::CommandResult ascii = testing::runCommand("groff -man -ww -Tascii " + page);
  ASSERT_EQ(utf8.status, 0) << utf8.output;
  ASSERT_EQ(ascii.status, 0) << ascii.output;
  EXPECT_NE(utf8.output.find("\u266A"), std::string::npos);
  EXPECT_NE(ascii.output.find("eighth-note sign"), std::string::npos);
  EXPECT_EQ(ascii.output.find("warning"), std::string::npos) << ascii.output.substr(0, 150);
  for (const char c : ascii.output) {
    ASSERT_LT(static_cast<unsigned char>(c), 128u) << "a byte plain ASCII output cannot show";
  }
}

}  // namespace
}  // namespace linemend
