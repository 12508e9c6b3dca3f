// Runs one real shell command the way a user would type it, for the checks
// of what is shipped: install, package, manual page.
#pragma once

#include <string>
#include <string_view>

namespace linemend::testing {

struct CommandResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output and standard error together
};

CommandResult runCommand(const std::string& command);

// The text in single quotes for sh, whatever it holds.
std::string shellQuoted(std::string_view text);

// `make` in the source tree on this build folder, unaffected by a make that
// may be running the tests.
std::string makeCommand(std::string_view arguments);

// A text the program cleans, and what it becomes.
inline constexpr std::string_view kSampleText = "hello.  world\r\n\r\n\r\nline two";
inline constexpr std::string_view kSampleCleaned = "hello. World\r\nline two";

// Runs `binary` in a fresh folder holding the sample as sample.txt, its
// name piped in as a script would; returns the status, the file afterwards
// in `cleaned`.
int cleanSampleWith(const std::string& binary, std::string& cleaned);

}  // namespace linemend::testing
