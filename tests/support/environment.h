// Environment entries for a child the tests start.
#pragma once

#include <cstdlib>
#include <string>

namespace linemend::testing {

// Sets "NAME=value" in this process's environment; an entry without "=" is
// passed over.
inline void setEnvironmentEntry(const std::string& entry) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string::npos) return;
  ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
}

}  // namespace linemend::testing
