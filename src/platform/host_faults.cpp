// The usual error number of each host refusal. It names no host call, so
// every host build shares it.
#include "platform/host_files.h"
#include "records/fault.h"

namespace linemend {

// The default takes none, link, taken, interrupted and other, so the caller decides what those
// mean for its own operation. A new HostFault value lands there silently too until it is given a
// case.
int errorForHostFault(HostFault fault, int otherwise) {
  switch (fault) {
    case HostFault::missing:
      return error::fileNotFound;
    case HostFault::notAFolder:
      return error::pathNotFound;
    case HostFault::refused:
      return error::accessRefused;
    case HostFault::readOnly:
    case HostFault::locked:
      return error::lockedOrWriteProtected;
    case HostFault::full:
      return error::diskFull;
    case HostFault::noHandles:
      return error::noHandleOrFolderFull;
    case HostFault::device:
      return error::deviceFault;
    case HostFault::notReady:
      return error::driveNotReady;
    case HostFault::unreadable:
      return error::mediumUnreadable;
    case HostFault::noDrive:
      return error::noSuchDrive;
    case HostFault::nameTooLong:
      return error::badFileName;
    default:
      return otherwise;
  }
}

}  // namespace linemend
