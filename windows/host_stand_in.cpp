// The host operations that the console, line editor and pattern code call,
// for the Windows build until its own host layer exists. There is no console
// yet: a display is either detached (the model alone) or a redirected byte
// stream written with the C runtime; the keyboard has no keys. The drive
// table is the same plain lookup the POSIX host keeps.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/dos_file_system.h"
#include "platform/key_reader.h"
#include "platform/terminal_mode.h"

namespace linemend {

namespace {

void writeAll(Display& display, const char* data, std::size_t length) {
  std::size_t done = 0;
  while (done < length && !display.broken) {
    const std::size_t chunk = length - done > 0x10000 ? 0x10000 : length - done;
    const int n = ::_write(display.fd, data + done, static_cast<unsigned>(chunk));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      display.broken = true;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

char upperLetter(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

Drive* findDriveToChange(DosFileSystem& files, char letter) {
  for (Drive& drive : files.drives) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

}  // namespace

void enterRawMode(int) {}
void noteTerminalOutput(int) {}
void restoreTerminalMode() {}
void reenterRawMode() {}
void installSignalHandlers() {}
void releaseSignalHandlers() {}
bool takeResizeNotice() {
  return false;
}
// Only a display that is too small waits, and this one never is.
void waitForRedrawNotice() {}

void openDisplay(Display& display, int fd) {
  display = Display{};
  display.fd = fd;
  display.isTerminal = false;
  display.broken = fd < 0;
  // The C runtime would turn every LF of the echo into CR LF.
  if (fd >= 0) ::_setmode(fd, _O_BINARY);
}

void openDetachedDisplay(Display& display) {
  display = Display{};
  display.fd = -1;
  display.isTerminal = true;
  display.broken = true;
}

void flushDisplay(Display& display) {
  if (!display.pending.empty()) {
    if (!display.broken) writeAll(display, display.pending.data(), display.pending.size());
    display.pending.clear();
  }
  if (display.streamFill > 0) {
    if (!display.broken) writeAll(display, display.stream.data(), display.streamFill);
    display.streamFill = 0;
  }
}

void presentScreen(Display& display, const ScreenCells& cells, const ScreenState&) {
  if (display.isTerminal) {
    display.shown = cells;
    display.shownValid = true;
    display.dirty = false;
    return;
  }
  flushDisplay(display);
}

void checkFrameClock(Display& display, const ScreenCells&, const ScreenState&) {
  display.changesSinceClockCheck = 0;
}

void writeRedirected(Display& display, std::string_view bytes) {
  display.pending.append(bytes);
}

void ringBell(Display& display) {
  if (!display.isTerminal) writeRedirected(display, "\a");
}

void releaseDisplay(Display& display, const ScreenCells&, const ScreenState&) {
  flushDisplay(display);
}

ScreenState reclaimDisplay(Display&, int, const ScreenState& state) {
  return state;
}

ScreenState reclaimDisplay(Display&, int, const ScreenState& state, std::deque<std::uint8_t>&) {
  return state;
}

void invalidateDisplay(Display& display) {
  display.shownValid = false;
}

void openKeyboard(Keyboard& keyboard, int fd) {
  keyboard = Keyboard{};
  keyboard.fd = fd;
  if (fd >= 0) ::_setmode(fd, _O_BINARY);
}

Key readKey(Keyboard& keyboard) {
  keyboard.ended = true;
  return Key{KeyKind::endOfInput, 0};
}

void discardTypeAhead(Keyboard& keyboard) {
  keyboard.ahead.clear();
}

void setUpDrives(DosFileSystem& files, const std::string& startDirectory) {
  files.drives.clear();
  files.tables.clear();
  files.drives.push_back(Drive{'C', startDirectory, {}});
  files.drives.push_back(Drive{'Z', "/", {}});
  files.currentDrive = 'C';
}

void addDrive(DosFileSystem& files, char letter, const std::string& hostRoot) {
  letter = upperLetter(letter);
  if (Drive* drive = findDriveToChange(files, letter)) {
    drive->hostRoot = hostRoot;
    drive->currentDirectory.clear();
    return;
  }
  files.drives.push_back(Drive{letter, hostRoot, {}});
}

const Drive* findDrive(const DosFileSystem& files, char letter) {
  letter = upperLetter(letter);
  for (const Drive& drive : files.drives) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

}  // namespace linemend
