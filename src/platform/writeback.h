// Starting the write of a file's dirty pages early, so the final sync has
// little left to wait for. Only where the host has a call for it.
#pragma once

namespace linemend {

// Asks the host to start writing what fd holds back to the disk, without
// waiting for it. Errors are left to the final sync.
void startWriteback(int fd);

}  // namespace linemend
