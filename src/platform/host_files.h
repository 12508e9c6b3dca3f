// The host's files as the program takes them: the hooks, and the error
// number each refusal usually means (host_faults.cpp), the same on every
// host. What each host writes is in host_files_hooks.h.
#pragma once

#include "platform/host_files_hooks.h"

namespace linemend {

// The error number a host refusal usually means; what it does not name
// gives otherwise.
int errorForHostFault(HostFault fault, int otherwise);

}  // namespace linemend
