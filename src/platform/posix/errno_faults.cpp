// The C runtime's errno in the host layer's words, for every POSIX call and
// listing that reports through it.
#include "platform/posix/errno_faults.h"

#include <cerrno>

#include "records/fault.h"

namespace linemend {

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

int dosErrorFromHost(int hostErrno, int otherwise) {
  return errorForHostFault(hostFaultFromErrno(hostErrno), otherwise);
}

}  // namespace linemend
