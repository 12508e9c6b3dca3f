// Any line through the text and the numeric answer: no fault escapes, a text
// answer is one run of the line, and an accepted number is what the number
// rules and the conversion give. The same bytes, piped into prompted reads on
// a screen, give answers of at most 255 bytes from 32 to 127 and end with
// fault 62.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/line_input.h"
#include "console/number_rules.h"
#include "console/screen_output.h"
#include "records/fault.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void checkTextAnswer(std::string_view line) {
  const std::optional<linemend::Text> answer = linemend::textAnswerFromLine(line);
  std::size_t first = 0;
  while (first < line.size() && line[first] == ' ') ++first;
  const bool quoted = first < line.size() && line[first] == '"';
  if (!answer) {
    // Refused only for a comma outside quotes or something after the closing quote.
    if (quoted) {
      const std::size_t close = line.find('"', first + 1);
      check(close != std::string_view::npos);
      check(line.find_first_not_of(' ', close + 1) != std::string_view::npos);
    } else {
      check(line.find(',', first) != std::string_view::npos);
    }
    return;
  }
  check(answer->size() <= line.size());
  check(line.find(*answer) != std::string_view::npos);
  if (quoted) {
    check(answer->find('"') == std::string::npos);
  } else {
    check(answer->find(',') == std::string::npos);
    if (!answer->empty()) check(answer->front() != ' ' && answer->back() != ' ');
  }
}

void checkNumericAnswer(std::string_view line) {
  using namespace linemend;
  NumericAnswer answer;
  try {
    answer = numericAnswerFromLine(line);
  } catch (...) {
    std::abort();  // refusals come back as results, never as faults
  }
  if (answer.accepted) {
    check(answer.conversionError == 0);
    const NumberReading reading = numberFromText(line);
    check(line.find_first_not_of(' ', reading.consumed) == std::string_view::npos);
    check(wholeNumberFrom(reading) == answer.value);
  } else {
    check(answer.conversionError == 0 || answer.conversionError == error::overflow ||
          answer.conversionError == error::typeMismatch);
  }
}

// Enough for many lines; a pipe holds it without a reader.
constexpr std::size_t kMostPipedBytes = 2048;

void checkPipedReads(std::string_view input, bool numbers) {
  using namespace linemend;
  int ends[2];
  if (pipe(ends) != 0) return;
  const std::string_view piped = input.substr(0, std::min(input.size(), kMostPipedBytes));
  const bool written =
      write(ends[1], piped.data(), piped.size()) == static_cast<ssize_t>(piped.size());
  close(ends[1]);
  if (written) {
    auto console = std::make_unique<Console>();
    openDetachedConsole(*console);
    openKeyboard(console->keyboard, ends[0]);
    try {
      for (;;) {
        if (numbers) {
          inputNumber(*console, "N");
        } else {
          const Text answer = inputText(*console, " NOT FOUND - HIT ENTER");
          check(answer.size() <= kLongestLine);
          for (const char c : answer) {
            check(static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127);
          }
        }
        check(console->state.cursorColumn == 1);
        check(console->state.cursorRow >= 1 && console->state.cursorRow <= kScrollingRows);
      }
    } catch (const Fault& fault) {
      check(fault.error == error::inputPastEnd);
    }
  }
  close(ends[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  checkTextAnswer(line);
  checkNumericAnswer(line);
  checkPipedReads(line, size % 2 == 1);
  return 0;
}
