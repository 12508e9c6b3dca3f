#include "platform/display_hooks.h"

#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display.h"
#include "platform/terminal_hooks.h"

namespace linemend {

namespace {

bool localeIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // A copy is needed because the next setlocale call may overwrite the string returned here.
  const std::string saved = current ? current : "C";
  bool utf8 = false;
  // The empty name takes the locale from the environment; if the host refuses it, the answer stays
  // false.
  if (std::setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  }
  // The rest of the program keeps the "C" rules for bytes.
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

bool terminalCanAddress() {
  const char* name = std::getenv("TERM");
  return name != nullptr && name[0] != '\0' && std::strcmp(name, "dumb") != 0;
}

}  // namespace

void hostWindowSize(int fd, int& rows, int& columns) {
  // The standard size stands when the ioctl fails or reports a zero, so an unknown size passes the
  // check in openDisplay.
  rows = kScreenRows;
  columns = kScreenColumns;
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
}

void openDisplay(Display& display, int fd) {
  display = Display{};
  display.fd = fd;
  const bool onTerminal = ::isatty(fd) == 1;
  // A terminal that cannot place its cursor gets the plain byte stream.
  const bool drawn = onTerminal && terminalCanAddress();
  display.mode = drawn ? DisplayMode::terminal : DisplayMode::redirected;
  display.streamOnTerminal = onTerminal && !drawn;
  display.view.utf8 = localeIsUtf8();
  if (onTerminal) noteTerminalOutput(fd, drawn);
  if (!drawn) return;
  int rows = 0;
  int columns = 0;
  hostWindowSize(fd, rows, columns);
  if (columns < kScreenColumns || rows < kScreenRows) {
    // The notice of a run, short enough not to wrap on the terminal it names.
    const std::string message = sizeNotice(columns, rows) + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(2, message.data(), message.size());
    ::_exit(255);
  }
  display.view.pending += "\x1b[?25l";
  display.view.cursorKnown = true;
  display.view.cursorShown = false;
  sendPending(display);
}

void writeOutput(Display& display, const char* data, std::size_t length) {
  if (display.broken || display.fd < 0) return;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(display.fd, data + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A non-blocking descriptor that is full is waited on without a time limit. A hang-up or error
    // from poll falls through and the rest of the data is dropped.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd wait {};
      wait.fd = display.fd;
      wait.events = POLLOUT;
      const int ready = ::poll(&wait, 1, -1);
      if (ready > 0 && (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) continue;
      if (ready < 0 && errno == EINTR) continue;
    }
    // The terminal is gone (EIO) or the redirected output refuses: drop it.
    if (display.mode == DisplayMode::terminal) display.broken = true;
    return;
  }
}

void askCursorPosition(Display& display) {
  // Output already queued goes out before the query; the terminal answers on its input side, where
  // readCursorReport picks it up.
  sendPending(display);
  display.view.pending += "\x1b[6n";
  sendPending(display);
}

void drawFrame(Display& display, const ScreenCells& cells, const ScreenState& state,
               CursorWish wish) {
  int rows = 0;
  int columns = 0;
  if (!display.view.shownValid) hostWindowSize(display.fd, rows, columns);
  if (display.view.shownValid || !renderSizeNotice(display.view, rows, columns)) {
    renderFrame(display.view, cells, state, wish);
  } else if (wish == CursorWish::normal) {
    // Handed over while the notice stands in for the screen: whatever comes
    // next, the shell's prompt or the interpreter's output, starts on a
    // line of its own, and a later frame puts the notice up afresh.
    display.view.pending += "\r\n";
    display.view.tooSmall = false;
  }
  sendPending(display);
}

}  // namespace linemend
