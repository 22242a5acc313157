// The lock declared apart from security_errors.h, so that the sources which
// only use the rest of it do not parse <mutex> (and the <string> and
// <system_error> it brings) with every compile.
#ifndef MORVEX_NETWORK_SECURITY_ERRORS_LOCK_H
#define MORVEX_NETWORK_SECURITY_ERRORS_LOCK_H

#include <mutex>

#include "network/security/common/security_errors.h"

// The process's error record is shared by the connections of every thread:
// pushes onto it and the parameter readers' push-and-drop hold this lock.
std::mutex &nam_error_record_lock();

#endif  // MORVEX_NETWORK_SECURITY_ERRORS_LOCK_H
