// The least, the median and the most of a benchmark's rounds.
#pragma once

#include <algorithm>
#include <vector>

namespace linemend::bench {

struct Spread {
  double least = 0;
  double middle = 0;
  double most = 0;
};

inline Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace linemend::bench
