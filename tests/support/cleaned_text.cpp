/*
 * Runs a text through the filter one byte at a time, echoing to a detached display, and returns
 * the bytes that reached the sink.
 */
#include "support/cleaned_text.h"

#include <cstdint>
#include <memory>

#include "cleanup/character_filter.h"
#include "console/console.h"
#include "platform/display.h"

namespace linemend::testing {

namespace {
struct TextSink {
  std::string bytes;
  void writeByte(std::uint8_t b) { bytes.push_back(static_cast<char>(b)); }
};
}  // namespace

std::string cleanedText(std::string_view original) {
  auto console = std::make_unique<Console>();
  openDetachedDisplay(console->display);
  console->cells.fill(' ');
  FilterState state;
  resetFilter(state);
  TextSink sink;
  for (char c : original) {
    // Ctrl-Z ends the text, so neither it nor what follows reaches the filter.
    if (c == 26) break;
    filterCharacter(state, static_cast<std::uint8_t>(c), *console, sink);
  }
  return sink.bytes;
}

}  // namespace linemend::testing
