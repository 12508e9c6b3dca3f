// The text rules, and the records that more than one subsystem reads: the
// output position and the request's answer, choice and list. Records with
// a single owner live with it.
#pragma once

#include <array>
#include <string>

namespace linemend {

// A text is a run of bytes 0-255. Its < is already the text order: the
// traits of char compare bytes as unsigned char, the shorter text first.
using Text = std::string;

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
