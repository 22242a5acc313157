// The lock declared apart from global_context.h, so that the sources which
// only use the rest of it do not parse <mutex> (and the <string> and
// <system_error> it brings) with every compile.
#ifndef MORVEX_NETWORK_COMMON_GLOBAL_CONTEXT_LOCK_H
#define MORVEX_NETWORK_COMMON_GLOBAL_CONTEXT_LOCK_H

#include <mutex>

#include "network/common/context/global_context.h"

// The lock of the global context's reference count and of the slots that
// layers create or join once per process (the security global, the names
// client context): taking a reference, creating or joining a slot's record
// and dropping the last reference are each one step for the other threads.
// Recursive, as creating a slot's record may take a reference.
std::recursive_mutex &nlstdlock();

#endif  // MORVEX_NETWORK_COMMON_GLOBAL_CONTEXT_LOCK_H
