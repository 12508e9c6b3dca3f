/*
 * Mounts a size-limited tmpfs over a fresh temporary directory; where that fails, mounted stays
 * false and whyNot holds the reason.
 */
#include "support/tmpfs.h"

#if defined(__linux__)
#include <sys/mount.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace linemend::testing {

SmallTmpfs::SmallTmpfs(std::size_t bytes) {
#if !defined(__linux__)
  (void)bytes;
  whyNot = "tmpfs size limits need Linux";
#else
  if (::geteuid() != 0) {
    whyNot = "mounting a tmpfs needs root";
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", mountPoint.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
      0) {
    whyNot = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
    return;
  }
  mounted = true;
#endif
}

SmallTmpfs::~SmallTmpfs() {
#if defined(__linux__)
  // Runs before mountPoint is destroyed, so its cleanup finds a plain directory; MNT_DETACH works
  // even while files are open.
  if (mounted) ::umount2(mountPoint.path.c_str(), MNT_DETACH);
#endif
}

}  // namespace linemend::testing
