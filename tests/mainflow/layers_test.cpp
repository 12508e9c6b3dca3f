// The layers, read from the includes: records, the platform, the console,
// the request, the cleanup and the main flow, each using only those below
// it; and inside the platform, the host-free files using neither host's
// folder, and each host's folder not the other's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace linemend {
namespace {

namespace fs = std::filesystem;

const fs::path kSources = fs::path(LINEMEND_SOURCE_DIR) / "src";

int rankOf(const std::string& layer) {
  if (layer == "records") return 0;
  if (layer == "platform") return 1;
  if (layer == "console") return 2;
  if (layer == "request") return 3;
  if (layer == "cleanup") return 4;
  if (layer == "mainflow") return 5;
  return -1;
}

// The folder under src/ a path lies in, and below platform/ its host, if any.
struct Place {
  std::string layer;
  std::string host;
};

Place placeOf(const std::string& relative) {
  Place place;
  const std::size_t slash = relative.find('/');
  place.layer = relative.substr(0, slash);
  if (place.layer == "platform") {
    const std::string rest = relative.substr(slash + 1);
    const std::size_t inner = rest.find('/');
    if (inner != std::string::npos) place.host = rest.substr(0, inner);
  }
  return place;
}

// The header of an #include "..." line, or nothing.
std::string includedHeader(const std::string& line) {
  const std::size_t mark = line.find("#include \"");
  if (mark == std::string::npos || line.find_first_not_of(" \t") != mark) return {};
  const std::size_t first = mark + 10;
  const std::size_t end = line.find('"', first);
  return end == std::string::npos ? std::string() : line.substr(first, end - first);
}

TEST(Layers, NoFileIncludesOneOfALayerAboveItsOwn) {
  std::vector<std::string> against;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSources)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), kSources).generic_string();
    const Place from = placeOf(relative);
    if (rankOf(from.layer) < 0) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string included = includedHeader(line);
      if (included.empty()) continue;
      const Place to = placeOf(included);
      if (rankOf(to.layer) < 0) continue;
      const std::string where = relative + ":" + std::to_string(number) + ": " + included;
      if (rankOf(to.layer) > rankOf(from.layer)) against.push_back(where + " (a layer above)");
      if (!to.host.empty() && to.host != from.host) {
        against.push_back(where + " (" + (from.host.empty() ? "host-free" : from.host) +
                          " code using another host's folder)");
      }
    }
  }
  EXPECT_GT(files, 50u) << "the sources were not found";
  EXPECT_TRUE(against.empty()) << ::testing::PrintToString(against);
}

}  // namespace
}  // namespace linemend
