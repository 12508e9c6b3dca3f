// Real temporary directories for tests that touch files.
#pragma once

#include <string>
#include <string_view>

namespace linemend::testing {

// Who must be able to reach what a folder holds.
enum class Reach {
  owner,     // the test's own user
  everyone,  // other users too: a run as another user works in it
};

// Made fresh under $TMPDIR (or /tmp); removed with all its contents on
// destruction, read-only entries included. For Reach::everyone a TMPDIR that
// another user cannot get through (inside a 0700 home) gives way to /tmp or
// /var/tmp.
struct TempDirectory {
  explicit TempDirectory(Reach reach = Reach::owner);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  std::string path;
  std::string file(std::string_view name) const { return path + "/" + std::string(name); }
};

void writeFile(const std::string& path, std::string_view bytes, unsigned mode = 0644);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);  // lstat: links count too

}  // namespace linemend::testing
