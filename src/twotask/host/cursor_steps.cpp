// Parse-and-execute as the logon's language step uses it. It travels with
// the statement calls of the interface, which this library does not offer
// yet: it answers 3115 (the call is not supported), so a logon at
// protocol level 4 or above fails its language step cleanly and logs off.
#include "twotask/host/upi_internal.h"

extern "C" int32_t upipse(hstdef *hst, int32_t, const char *, int32_t) {
  return upi_store(upi_host(hst), UPI_ERR_UNSUPPORTED);
}
