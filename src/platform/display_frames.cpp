// The frames of a terminal display, the same on every host: when to draw,
// what the renderer sends, the bell and the hand-over. Each host gives only
// its window size and its writes.
#include <chrono>
#include <string>

#include "platform/display.h"
#include "platform/terminal_mode.h"

namespace linemend {

namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(20);

void presentFrame(Display& display, const ScreenCells& cells, const ScreenState& state,
                  CursorWish wish) {
  if (takeResizeNotice()) invalidateDisplay(display);
  display.changesSinceClockCheck = 0;
  display.lastPresent = std::chrono::steady_clock::now();
  if (display.broken) {
    display.view.pending.clear();
    display.view.pendingScrolls = 0;
    return;
  }
  drawFrame(display, cells, state, wish);
}

}  // namespace

void sendPending(Display& display) {
  std::string& pending = display.view.pending;
  if (pending.empty()) return;
  writeOutput(display, pending.data(), pending.size());
  pending.clear();
}

void openDetachedDisplay(Display& display) {
  display = Display{};
}

void presentScreen(Display& display, const ScreenCells& cells, const ScreenState& state) {
  presentFrame(display, cells, state,
               display.typingCursor ? CursorWish::typing : CursorWish::hidden);
}

void checkFrameClock(Display& display, const ScreenCells& cells, const ScreenState& state) {
  display.changesSinceClockCheck = 0;
  if (display.mode != DisplayMode::terminal || display.broken) return;
  if (std::chrono::steady_clock::now() - display.lastPresent >= kFrameInterval) {
    presentScreen(display, cells, state);
  }
}

void ringBell(Display& display) {
  display.view.pending.push_back('\a');
  sendPending(display);
}

void releaseDisplay(Display& display, const ScreenCells& cells, const ScreenState& state) {
  display.typingCursor = false;
  presentFrame(display, cells, state, CursorWish::normal);
}

void invalidateDisplay(Display& display) {
  forgetShownScreen(display.view);
}

}  // namespace linemend
