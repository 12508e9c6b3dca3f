// Inside the POSIX host: how the key reader's wait learns of a redraw signal
// that comes after it has looked at the notice.
#pragma once

namespace linemend {

// The read end of a non-blocking pipe that each redraw signal writes a byte
// to; takeResizeNotice empties it. Made at the first call once a terminal is
// in play (raw mode, or a display drawing on one); -1 before that, or when
// no pipe can be made.
int redrawNoticeFd();

}  // namespace linemend
