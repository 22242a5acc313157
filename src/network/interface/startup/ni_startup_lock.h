// The lock declared apart from ni_startup.h, so that the sources which
// only use the rest of it do not parse <mutex> (and the <string> and
// <system_error> it brings) with every compile.
#ifndef MORVEX_NETWORK_INTERFACE_STARTUP_NI_STARTUP_LOCK_H
#define MORVEX_NETWORK_INTERFACE_STARTUP_NI_STARTUP_LOCK_H

#include <mutex>

#include "network/interface/startup/ni_startup.h"

// Opening and disconnecting change what the process's connections share
// (the global context and its use count, the interface block, parameter
// tables, the error stack, naming with the names client and its caches):
// threads open and disconnect one at a time, under this lock, which the
// front end's connect takes around the name resolution and the open. An
// open connection moves its bytes without it.
std::recursive_mutex &niqlock();

#endif  // MORVEX_NETWORK_INTERFACE_STARTUP_NI_STARTUP_LOCK_H
