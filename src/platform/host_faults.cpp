// The usual error number of each host refusal, and of each C runtime errno.
// They name no host call, so every host build shares them.
#include <cerrno>

#include "platform/dos_file_system.h"
#include "platform/host_files.h"
#include "records/fault.h"

namespace linemend {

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

int dosErrorFromHost(int hostErrno) {
  return dosErrorFromHost(hostErrno, error::deviceFault);
}

int dosErrorFromHost(int hostErrno, int otherwise) {
  switch (hostErrno) {
    case ENOENT:
      return error::fileNotFound;
    case ENOTDIR:
      return error::pathNotFound;
    case EACCES:
    case EPERM:
      return error::accessRefused;
    case EROFS:
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      return error::lockedOrWriteProtected;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return error::diskFull;
    case EMFILE:
    case ENFILE:
      return error::noHandleOrFolderFull;
    case EIO:
      return error::deviceFault;
    case ENAMETOOLONG:
      return error::badFileName;
    default:
      return otherwise;
  }
}

}  // namespace linemend
