// Starting and ending the toolkit context of a security handle.
//
// The start needs the network layer started for the toolkit under the
// program's name, which the handle interface's toolkit calls bring; until
// they do, a security handle cannot be made: the start answers the
// toolkit's "not initialized" error, so allocation fails cleanly and
// records it.
#include "callif/security/security_handle.h"
#include "network/toolkit/common/toolkit.h"

extern "C" int32_t kpuzhandleinit(kpdSec *) { return NZERROR_NOT_INITIALIZED; }

extern "C" int32_t kpuzhdlterm(kpdSec *sec) {
  // Nothing was started: there is nothing to end.
  return sec->vkf_context_kpdSec == nullptr ? 0 : NZERROR_NOT_INITIALIZED;
}
