// errno as the host layer's faults and as the program's error numbers.
#pragma once

#include "platform/host_files.h"

namespace linemend {

// One table for every host call and listing that reports through errno.
HostFault hostFaultFromErrno(int cause);

// The error number an errno usually means; what the table does not name
// gives otherwise (57, a device fault, when not given).
int dosErrorFromHost(int hostErrno);
int dosErrorFromHost(int hostErrno, int otherwise);

}  // namespace linemend
