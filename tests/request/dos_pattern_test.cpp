/*
 * Checks how a typed path becomes a full upper-case DOS path, and which stored names its last
 * component then matches. Each row of the table runs against its own drive setup, goes through
 * preparePattern, and ends either in an expected fault or in a path whose last component is
 * expanded to a template and compared with sample names. Two shorter tests call the steps
 * underneath directly: the expansion to a template, and the preparation of a single name without
 * drive or directory.
 */
#include "request/dos_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/fault.h"

namespace linemend {
namespace {

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Thirteen directories take "C:\" (3) plus 13 * 9 = 120 characters, which leaves 9 for the last
// component. "ABCDEFG.I" fills that exactly to 129, while "ABCDEFGHI" becomes "ABCDEFGH.I" and
// makes 130.
const std::vector<std::string> kThirteenDeep(13, "ABCDEFGH");
// Fourteen directories take 3 + 14 * 9 = 129 characters, so the limit is reached before "*.*" is
// filled in. The finished text is 132 long and still accepted, because the count is taken before
// the fill.
const std::vector<std::string> kFourteenDeep(14, "ABCDEFGH");

struct PatternCase {
  const char* what;
  std::string pattern;
  PatternUse use;
  std::vector<std::string> currentDirectory;  // of drive C:
  // A nonzero value makes the test ignore the three fields below.
  int error;                                  // 0: prepared
  std::string text;                           // the prepared path
  std::vector<std::string> matching;
  std::vector<std::string> notMatching;
};

// The two uses differ in the last component: a search accepts wildcards and turns an empty
// component into "*.*", while a file path refuses wildcards with error 64 and keeps an empty
// component empty.
constexpr PatternUse S = PatternUse::search;
constexpr PatternUse F = PatternUse::file;

// Lengths are judged on the result, not on what was typed: twenty times "XXXXXXXX\..\" is 240
// characters, yet it prepares to "C:\X". A star counts as a character of the name, so in
// "ABCDEFGH*.*" it is the ninth, begins the extension and makes the following dot a second one,
// whereas "ABCDEFG*.*" still fits. The control-character row splits its literal because "B" would
// otherwise be read as a further hex digit.
const PatternCase kCases[] = {
    // The 8.3 limits.
    {"9th character begins the extension",
     "ABCDEFGHIJ",
     S,
     {},
     0,
     "C:\\ABCDEFGH.IJ",
     {"ABCDEFGH.IJ"},
     {"ABCDEFGH", "ABCDEFGHIJ"}},
    {"eight then star-dot-star is a second dot", "ABCDEFGH*.*", S, {}, 64, "", {}, {}},
    {"seven then star-dot-star",
     "ABCDEFG*.*",
     S,
     {},
     0,
     "C:\\ABCDEFG*.*",
     {"ABCDEFG", "ABCDEFGH.TXT", "ABCDEFGX"},
     {"ABCDEFX", "ABCDEF"}},
    {"extension cut to three",
     "HIST.TEXT",
     S,
     {},
     0,
     "C:\\HIST.TEX",
     {"HIST.TEX"},
     {"HIST.TXT", "HIST"}},
    {"a second dot", "A.B.C", S, {}, 64, "", {}, {}},
    {"a dot after a cut extension", "HIST.TEXT.X", S, {}, 64, "", {}, {}},
    {"trailing dot", "HIST.", S, {}, 0, "C:\\HIST", {"HIST"}, {"HIST.TXT", "HIST1"}},
    // Components beginning with a dot.
    {"component beginning with a dot", ".TXT", S, {}, 64, "", {}, {}},
    {"three dots", "...", S, {}, 64, "", {}, {}},
    {"dot directory inside", "AB\\.\\X.TXT", S, {}, 0, "C:\\AB\\X.TXT", {"X.TXT"}, {}},
    {"dot alone is the current directory", ".", S, {"AB"}, 0, "C:\\AB\\*.*", {"X"}, {}},
    {"dot-dot at the end", "AB\\..", S, {}, 0, "C:\\*.*", {"HIST.TXT"}, {}},
    {"dot-dot at the root", "..", S, {}, 64, "", {}, {}},
    {"dot-dot above the root of an absolute path", "\\AB\\..\\..\\X", S, {}, 64, "", {}, {}},
    {"dot-dot from the current directory", "..\\X.TXT", S, {"AB"}, 0, "C:\\X.TXT", {}, {}},
    // Wildcards.
    {"question mark also matches the shorter name",
     "HIST?",
     S,
     {},
     0,
     "C:\\HIST?",
     {"HIST", "HIST1"},
     {"HIST12", "HIST.TXT", "HIS"}},
    {"star alone: names without extension", "*", S, {}, 0, "C:\\*", {"HIST", "A"}, {"HIST.TXT"}},
    {"H star", "H*", S, {}, 0, "C:\\H*", {"H", "HIST"}, {"HIST.TXT", "A"}},
    {"star-dot-star", "*.*", S, {}, 0, "C:\\*.*", {"A", "HIST.TXT", "ABCDEFGH.IJK"}, {}},
    {"text after a star is ignored",
     "HI*XY.T*Q",
     S,
     {},
     0,
     "C:\\HI*XY.T*Q",
     {"HIST1.TXT", "HI.T", "HIXY.TQ"},
     {"HIST1", "HA.TXT"}},
    {"no dot: extension-less names only", "HIST", S, {}, 0, "C:\\HIST", {"HIST"}, {"HIST.TXT"}},
    {"question marks in the extension",
     "HIST.T??",
     S,
     {},
     0,
     "C:\\HIST.T??",
     {"HIST.T", "HIST.TXT"},
     {"HIST", "HIST.AXT"}},
    // The empty last component.
    {"the empty pattern", "", S, {}, 0, "C:\\*.*", {"HIST.TXT"}, {}},
    {"the empty pattern in a directory", "", S, {"AB"}, 0, "C:\\AB\\*.*", {}, {}},
    {"a drive alone", "C:", S, {}, 0, "C:\\*.*", {}, {}},
    {"a drive alone uses its current directory", "C:", S, {"AB"}, 0, "C:\\AB\\*.*", {}, {}},
    {"ending with a separator", "C:\\AB\\", S, {}, 0, "C:\\AB\\*.*", {"X.TXT"}, {}},
    {"root alone", "\\", S, {"AB"}, 0, "C:\\*.*", {}, {}},
    // Drives.
    {"a drive that does not exist", "Q:X", S, {}, 68, "", {}, {}},
    {"no letter before the colon", "1:X", S, {}, 68, "", {}, {}},
    {"a test drive", "d:x.txt", S, {}, 0, "D:\\X.TXT", {"X.TXT"}, {}},
    {"drive Z", "Z:\\TMP\\", S, {}, 0, "Z:\\TMP\\*.*", {}, {}},
    {"a drive with a relative path", "C:X.TXT", S, {"AB"}, 0, "C:\\AB\\X.TXT", {}, {}},
    {"an absolute path ignores the current directory",
     "C:\\X.TXT",
     S,
     {"AB"},
     0,
     "C:\\X.TXT",
     {},
     {}},
    // Characters.
    {"plus", "A+B", S, {}, 64, "", {}, {}},
    {"comma", "A,B", S, {}, 64, "", {}, {}},
    {"semicolon", "A;B", S, {}, 64, "", {}, {}},
    {"less", "A<B", S, {}, 64, "", {}, {}},
    {"equals", "A=B", S, {}, 64, "", {}, {}},
    {"greater", "A>B", S, {}, 64, "", {}, {}},
    {"brackets", "A[B]", S, {}, 64, "", {}, {}},
    {"bar", "A|B", S, {}, 64, "", {}, {}},
    {"double quote", "A\"B", S, {}, 64, "", {}, {}},
    {"control character",
     "A\x01"
     "B",
     S,
     {},
     64,
     "",
     {},
     {}},
    {"a colon later on", "AB:C", S, {}, 64, "", {}, {}},
    {"a byte above 126 is no fault", "\xe9.TXT", S, {}, 0, "C:\\\xe9.TXT", {}, {"E.TXT"}},
    {"a blank is no fault", "A B", S, {}, 0, "C:\\A B", {}, {"AB"}},
    {"tilde, percent and ampersand", "CH~1%&.TXT", S, {}, 0, "C:\\CH~1%&.TXT", {"CH~1%&.TXT"}, {}},
    // Separators and case.
    {"slashes separate directories", "/AB/CD\\X.TXT", S, {"Q"}, 0, "C:\\AB\\CD\\X.TXT", {}, {}},
    {"a doubled separator", "AB\\\\X", S, {}, 0, "C:\\AB\\X", {}, {}},
    {"lower case", "hist*.txt", S, {}, 0, "C:\\HIST*.TXT", {"HIST1.TXT"}, {"hist1.txt"}},
    {"directories get the 8.3 limits too", "abcdefghij\\x", S, {}, 0, "C:\\ABCDEFGH.IJ\\X", {}, {}},
    // The 129-character path, counted from the drive letter.
    {"129 characters through the current directory",
     "ABCDEFG.I",
     S,
     kThirteenDeep,
     0,
     "C:\\" + repeated("ABCDEFGH\\", 13) + "ABCDEFG.I",
     {},
     {}},
    {"130 characters through the current directory", "ABCDEFGHI", S, kThirteenDeep, 64, "", {}, {}},
    {"129 characters absolute",
     "\\" + repeated("ABCDEFGH\\", 13) + "ABCDEFG.I",
     S,
     {},
     0,
     "C:\\" + repeated("ABCDEFGH\\", 13) + "ABCDEFG.I",
     {},
     {}},
    {"130 characters absolute",
     "\\" + repeated("ABCDEFGH\\", 13) + "ABCDEFG.IJ",
     S,
     {},
     64,
     "",
     {},
     {}},
    {"129 before the fill",
     "",
     S,
     kFourteenDeep,
     0,
     "C:\\" + repeated("ABCDEFGH\\", 14) + "*.*",
     {},
     {}},
    {"dot-dot shortens the count", repeated("XXXXXXXX\\..\\", 20) + "X", S, {}, 0, "C:\\X", {}, {}},
    // Paths of files to open or delete.
    {"a file path", "hist1.txt", F, {}, 0, "C:\\HIST1.TXT", {"HIST1.TXT"}, {}},
    {"a file path with a question mark", "HIST?.TXT", F, {}, 64, "", {}, {}},
    {"a file path with a star", "*", F, {}, 64, "", {}, {}},
    {"a file path keeps an empty name", "C:\\AB\\", F, {}, 0, "C:\\AB\\", {}, {}},
    {"the work file", "AB\\XYZXYZ", F, {}, 0, "C:\\AB\\XYZXYZ", {"XYZXYZ"}, {"XYZXYZ.TXT"}},
    {"a file path with a bad drive", "K:X", F, {}, 68, "", {}, {}},
};

TEST(DosPattern, PreparationAndMatching) {
  for (const PatternCase& c : kCases) {
    // Built anew for each row, so that one row's current directory cannot reach the next.
    DosFileSystem files;
    setUpDrives(files, "/start");
    // D: exists just for the row that types "d:x.txt". Q: and K: are left without a drive, because
    // their rows expect error 68.
    addDrive(files, 'D', "/second");
    files.drives[0].currentDirectory = c.currentDirectory;
    SCOPED_TRACE(c.what);
    if (c.error != 0) {
      // The throw is the passing path here; reaching the line after the call means that a bad
      // pattern was accepted.
      try {
        const PreparedPath prepared = preparePattern(files, c.pattern, c.use);
        ADD_FAILURE() << "prepared as " << prepared.text;
      } catch (const Fault& fault) {
        EXPECT_EQ(fault.error, c.error);
        EXPECT_EQ(fault.where.subsystem, subsystem::request);
      }
      continue;
    }
    const PreparedPath prepared = preparePattern(files, c.pattern, c.use);
    EXPECT_EQ(prepared.text, c.text);
    // The parts say the same as the text.
    std::string rebuilt = std::string(1, prepared.drive) + ":\\";
    // Each directory brings its own closing backslash, so an empty list leaves "C:\" and {"AB"}
    // gives "C:\AB\".
    for (const std::string& part : prepared.directory) rebuilt += part + "\\";
    EXPECT_EQ(rebuilt + prepared.lastComponent, prepared.text);
    // Matching looks at the last component alone, so the sample names carry no directory. They
    // must be upper case: "hist1.txt" does not match "HIST*.TXT".
    const auto nameTemplate = templateFromComponent(prepared.lastComponent);
    for (const std::string& name : c.matching) {
      EXPECT_TRUE(nameMatchesTemplate(name, nameTemplate)) << name;
    }
    for (const std::string& name : c.notMatching) {
      EXPECT_FALSE(nameMatchesTemplate(name, nameTemplate)) << name;
    }
  }
}

TEST(DosPattern, TemplatePositions) {
  // A template has eleven positions without the dot, eight for the name and three for the
  // extension, padded with blanks. A star fills the rest of its own part with question marks and
  // drops what follows it there, so "A*B.*C" gives "A", seven marks for the name and three for the
  // extension. ".TXT" expands here without complaint, although preparePattern refuses it.
  const std::pair<const char*, const char*> cases[] = {
      {"*.*", "???????????"},    {"HIST", "HIST       "},         {"H*.T?T", "H???????T?T"},
      {"A*B.*C", "A??????????"}, {"ABCDEFGH.IJK", "ABCDEFGHIJK"}, {"", "           "},
      {".TXT", "        TXT"},
  };
  for (const auto& [component, positions] : cases) {
    const auto got = templateFromComponent(component);
    EXPECT_EQ(std::string(got.begin(), got.end()), positions) << component;
  }
}

TEST(DosPattern, BareNamesForTheRenameTarget) {
  // Bare names get the same upper case and 8.3 cutting as path components: the ninth character of
  // "ABCDEFGHIJ" starts the extension, "x.text" loses its last letter and the dot closing "a."
  // disappears.
  const std::pair<const char*, const char*> good[] = {
      {"hist1.txt", "HIST1.TXT"}, {"ABCDEFGHIJ", "ABCDEFGH.IJ"}, {"a.", "A"}, {"x.text", "X.TEX"}};
  for (const auto& [name, prepared] : good) {
    EXPECT_EQ(preparedComponent(name, PatternUse::file), prepared);
  }
  // A bare name has no directory to resolve against, so ".", "..", separators and a colon are
  // faults here, though a whole path may contain them. Wildcards are refused because the use is
  // file.
  for (const char* name : {".", "..", ".TXT", "A\\B", "A/B", "A:B", "A*", "A?", "A.B.C", "A+B"}) {
    try {
      (void)preparedComponent(name, PatternUse::file);
      ADD_FAILURE() << name;
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.error, 64) << name;
    }
  }
}

}  // namespace
}  // namespace linemend
