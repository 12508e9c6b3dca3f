// The text the cleaning pass should leave, worked out with the program's own
// filter steps one byte at a time (the fuzz target checks that filter against a
// plain statement of the rules), and the echo a redirected output gets.
// Header-only, so the fuzz targets can use it without the test library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cleanup/character_filter.h"
#include "console/console.h"
#include "console/screen_output.h"
#include "platform/display.h"
#include "support/byte_filter.h"

namespace linemend::testing {

// Collects what the filter writes.
struct TextSink {
  std::string bytes;
  void writeByte(std::uint8_t b) { bytes.push_back(static_cast<char>(b)); }
};

// Cleans bytes up to the first Ctrl-Z, as the pass does, echoing on the
// given console from a cleared screen.
inline std::string cleanedText(std::string_view original, Console& console) {
  clearScreen(console);
  FilterState state;
  resetFilter(state);
  TextSink sink;
  for (const char c : original) {
    if (c == 26) break;
    filterCharacter(state, static_cast<std::uint8_t>(c), console, sink);
  }
  return sink.bytes;
}

// The same with the echo going nowhere.
inline std::string cleanedText(std::string_view original) {
  auto console = std::make_unique<Console>();
  openDetachedDisplay(console->display);
  return cleanedText(original, *console);
}

// The echo on a redirected standard output: the text without its line
// feeds, one byte at a time, so a line end comes before every 81st byte of
// a line.
inline std::string redirectedEcho(std::string_view cleaned) {
  std::string echo;
  std::size_t onLine = 0;
  for (const char c : cleaned) {
    if (c == '\n') continue;
    if (onLine == 80) {
      echo += "\r\n";
      onLine = 0;
    }
    echo.push_back(c);
    ++onLine;
  }
  return echo;
}

}  // namespace linemend::testing
