/*
 * Returns the filter's memory to its state before any byte.
 */
#include "cleanup/character_filter.h"

namespace linemend {

void resetFilter(FilterState& state) {
  state = FilterState{};
}

}  // namespace linemend
