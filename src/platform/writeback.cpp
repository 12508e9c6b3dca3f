/*
 * On Linux this queues the whole file, length 0 meaning to its end.
 */
#include "platform/writeback.h"

#if defined(__linux__)
#include <fcntl.h>
#endif

namespace linemend {

void startWriteback([[maybe_unused]] int fd) {
#if defined(__linux__)
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

}  // namespace linemend
