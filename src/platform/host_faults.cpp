// The usual error number of each host refusal, and of each C runtime errno.
// They name no host call, so every host build shares them.
#include <cerrno>

#include "platform/dos_file_system.h"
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

// Causes that call for the same answer are folded together here, so the finer errno is lost to
// whoever keeps only the result. The labels under #ifdef are errno names that some hosts lack.
HostFault hostFaultFromErrno(int cause) {
  switch (cause) {
    case 0:
      return HostFault::none;
    case ENOENT:
      return HostFault::missing;
    case ENOTDIR:
      return HostFault::notAFolder;
    case EACCES:
    case EPERM:
      return HostFault::refused;
    case EROFS:
      return HostFault::readOnly;
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
    case EAGAIN:  // a mandatory lock
      return HostFault::locked;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:  // over the file-size limit: the disk is full for this run
      return HostFault::full;
    case EMFILE:
    case ENFILE:
      return HostFault::noHandles;
    case EIO:
      return HostFault::device;
    case ENAMETOOLONG:
      return HostFault::nameTooLong;
#ifdef ELOOP
    case ELOOP:
      return HostFault::link;
#endif
    case EEXIST:
    case ENOTEMPTY:
      return HostFault::taken;
    case EINTR:
      return HostFault::interrupted;
    default:
      return HostFault::other;
  }
}

int dosErrorFromHost(int hostErrno) {
  return dosErrorFromHost(hostErrno, error::deviceFault);
}

// Maps in two steps: EACCES becomes refused and then accessRefused, while EEXIST becomes taken,
// which has no number of its own, and gives otherwise. An errno of 0 gives otherwise as well, not
// 0, so call this only after something has failed.
int dosErrorFromHost(int hostErrno, int otherwise) {
  return errorForHostFault(hostFaultFromErrno(hostErrno), otherwise);
}

}  // namespace linemend
