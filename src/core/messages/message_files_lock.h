// The lock declared apart from message_files.h, so that the sources which
// only use the rest of it do not parse <mutex> (and the <string> and
// <system_error> it brings) with every compile.
#ifndef MORVEX_CORE_MESSAGE_FILES_LOCK_H
#define MORVEX_CORE_MESSAGE_FILES_LOCK_H

#include <mutex>

#include "core/messages/message_files.h"

// The lock of a handle's lookups. A lookup moves the nodes of the lent
// cache area between its lists, reads through the one file descriptor and
// writes the handle's text buffer and status, so threads that share a
// handle take turns: lmsagb1 holds it for each lookup, and a caller that
// reads the status or the buffer afterwards, or opens the handle lazily,
// holds it across both (it may be taken again by the same thread).
std::recursive_mutex &lmshdmutex(const lmshd *h);

#endif  // MORVEX_CORE_MESSAGE_FILES_LOCK_H
