// The text rules, and the records that more than one subsystem reads: the
// output position and the request's answer, choice and list. Records with
// a single owner live with it.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace linemend {

// A text is a run of bytes 0-255, compared byte by byte as unsigned values;
// std::string's operator< on char would compare signed, so use textLess.
using Text = std::string;

inline bool textLess(const Text& a, const Text& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

inline Text upperCased(Text text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScrollingRows = 24;
inline constexpr int kPendingWrapColumn = 81;

// The output position. Column 81 is the pending-wrap state.
struct ScreenState {
  int cursorRow = 1;
  int cursorColumn = 1;
};

struct FileChoice {
  Text filePath;
  Text pathPrefix;
  Text bareName;
};

inline constexpr int kMatchSlotCount = 2001;  // slots 0..2000; slot 0 stays empty
inline constexpr int kMostMatches = 2000;

struct MatchList {
  std::array<Text, kMatchSlotCount> slots;
  int matchCount = 0;
};

// What the request screen and the list share.
struct RequestRecords {
  Text entry;
  FileChoice fileChoice;
  int prefixLength = 0;
  MatchList matchList;
};

}  // namespace linemend
