// The per-byte character filter. The sink is whatever the caller writes the
// kept bytes to: a file channel in the pass, a byte buffer in tests. It needs
// one operation, writeByte(std::uint8_t).
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/screen_output.h"
#include "shared/records.h"

namespace linemend {

void resetFilter(FilterState& state);

template <typename Sink>
void filterCharacter(FilterState& state, std::uint8_t byte, Console& console, Sink& sink);

}  // namespace linemend
