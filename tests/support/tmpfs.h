// A small tmpfs of its own, for a disk that fills up. Needs root; tests skip
// when it cannot be had.
#pragma once

#include <cstddef>
#include <string>

#include "support/temp_directory.h"

namespace linemend::testing {

struct SmallTmpfs {
  explicit SmallTmpfs(std::size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  TempDirectory mountPoint;
  bool mounted = false;
  std::string whyNot;  // when not mounted
  const std::string& path() const { return mountPoint.path; }
};

}  // namespace linemend::testing
