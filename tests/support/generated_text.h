// A text with everything the filter meets: words, marks, blank runs, tabs,
// CR LF and bare LF line ends, empty lines and bytes above 126. The same
// every time, for tests and measurements alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace linemend::testing {

inline std::string generatedText(std::size_t size) {
  static const char* const words[] = {"the",   "quick", "brown", "fox", "jumps", "over",
                                      "a",     "lazy",  "dog",   "and", "then",  "sleeps",
                                      "again", "while", "it",    "may"};
  std::string text;
  text.reserve(size + 16);
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  while (text.size() < size) {
    text += words[next() % 16];
    switch (next() % 12) {
      case 0:
        text += ". ";
        break;
      case 1:
        text += "?  ";
        break;
      case 2:
        text += "\r\n";
        break;
      case 3:
        text += "\r\n\r\n";
        break;
      case 4:
        text += "\t";
        break;
      case 5:
        text += "\xe9 ";
        break;
      case 6:
        text += "!\n";
        break;
      default:
        text += ' ';
        break;
    }
  }
  text.resize(size);
  return text;
}

}  // namespace linemend::testing
