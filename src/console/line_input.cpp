#include "console/line_input.h"

#include "console/console.h"
#include "console/number_rules.h"
#include "console/screen_output.h"
#include "platform/display.h"

namespace linemend {

namespace {

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kBackspace = 8;

void putBytes(Console& console, std::string_view bytes) {
  putText(console, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Backspace on the screen: back one cell (over a wrap to column 80 of the row
// above; out of the pending-wrap state to column 80), blank it, stay there.
void eraseBackOneCell(Console& console) {
  ScreenState& state = console.state;
  if (state.cursorColumn == kPendingWrapColumn) {
    state.cursorColumn = kScreenColumns;
  } else if (state.cursorColumn > 1) {
    --state.cursorColumn;
  } else if (state.cursorRow > 1) {
    --state.cursorRow;
    state.cursorColumn = kScreenColumns;
  } else {
    return;  // nothing left of the line on the screen to take back
  }
  const auto cell =
      static_cast<std::size_t>((state.cursorRow - 1) * kScreenColumns + (state.cursorColumn - 1));
  console.cells[cell] = ' ';
  noteScreenChanges(console.display, console.cells, state, 1);
}

// Backspace in the stream of a terminal that cannot place its cursor: back,
// blank, back, as such a terminal shows it. The byte taken back no longer
// counts for the fit rule.
void eraseBackInStream(Console& console) {
  static constexpr std::uint8_t kErase[3] = {kBackspace, ' ', kBackspace};
  streamBytes(console, kErase, sizeof kErase);
  if (console.stream.lineBytes > 0) --console.stream.lineBytes;
}

Text editLine(Console& console) {
  const bool echo = !outputRedirected(console);
  const bool cursorShown = echo && !inputRedirected(console);
  // The stream goes to the very terminal being typed on: each key shows as
  // it is typed, or the user would type blind until Enter.
  const bool streamEcho = !echo && console.display.streamOnTerminal && !inputRedirected(console);
  if (cursorShown) showTypingCursor(console, true);
  Text line;
  for (;;) {
    const Key key = readConsoleKey(console);
    if (key.kind == KeyKind::endOfInput) {
      if (cursorShown) showTypingCursor(console, false);
      raiseFault(error::inputPastEnd, faultAt::inputEnded);
    }
    if (key.kind != KeyKind::byte) {
      soundBell(console);
      continue;
    }
    const std::uint8_t byte = key.byte;
    if (byte == kEnter) break;
    if (byte == kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        if (echo) eraseBackOneCell(console);
        if (streamEcho) eraseBackInStream(console);
      }
    } else if (byte >= 32 && byte <= 127) {
      if (line.size() >= kLongestLine) {
        soundBell(console);
      } else {
        line.push_back(static_cast<char>(byte));
        if (echo || streamEcho) putCharacter(console, byte);
      }
    }
  }
  if (cursorShown) showTypingCursor(console, false);
  // Output that is no terminal saw nothing while typing: the line goes out whole.
  if (!echo && !streamEcho) putBytes(console, line);
  return line;
}

Text promptedLine(Console& console, std::string_view prompt) {
  putBytes(console, prompt);
  putBytes(console, "? ");
  Text line = editLine(console);
  endLine(console);
  return line;
}

void refuseLine(Console& console, int conversionError) {
  if (conversionError != 0) {
    endLine(console);
    putBytes(console, errorOccurred(conversionError));
  }
  endLine(console);
  putBytes(console, "Redo from start");
  endLine(console);
}

std::size_t skipBlanks(std::string_view line, std::size_t place) {
  while (place < line.size() && line[place] == ' ') ++place;
  return place;
}

}  // namespace

std::optional<Text> textAnswerFromLine(std::string_view line) {
  const std::size_t start = skipBlanks(line, 0);
  if (start < line.size() && line[start] == '"') {
    const std::size_t close = line.find('"', start + 1);
    if (close == std::string_view::npos) return Text(line.substr(start + 1));
    if (skipBlanks(line, close + 1) != line.size()) return std::nullopt;
    return Text(line.substr(start + 1, close - start - 1));
  }
  if (line.find(',', start) != std::string_view::npos) return std::nullopt;
  std::size_t end = line.size();
  while (end > start && line[end - 1] == ' ') --end;
  return Text(line.substr(start, end - start));
}

NumericAnswer numericAnswerFromLine(std::string_view line) {
  try {
    const NumberReading reading = numberFromText(line);
    if (skipBlanks(line, reading.consumed) != line.size()) return {};
    return {true, wholeNumberFrom(reading), 0};
  } catch (const Fault& fault) {
    if (fault.error != error::overflow && fault.error != error::typeMismatch) throw;
    return {false, 0, fault.error};
  }
}

Text inputText(Console& console, std::string_view prompt) {
  for (;;) {
    const Text line = promptedLine(console, prompt);
    if (std::optional<Text> answer = textAnswerFromLine(line)) return *answer;
    refuseLine(console, 0);
  }
}

std::int16_t inputNumber(Console& console, std::string_view prompt) {
  for (;;) {
    const Text line = promptedLine(console, prompt);
    const NumericAnswer answer = numericAnswerFromLine(line);
    if (answer.accepted) return answer.value;
    refuseLine(console, answer.conversionError);
  }
}

}  // namespace linemend
