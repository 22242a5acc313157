// The cursor calls the logon's language step makes: open a cursor, parse
// and execute the ALTER SESSION statement on it, close it. They travel
// with the cursor calls of the interface, which this library does not
// offer yet: each answers 3115 (the call is not supported), so a logon at
// protocol level 4 or above fails its language step cleanly and logs off.
#include "twotask/host/upi_internal.h"

extern "C" int32_t upiopn(hstdef *hst, int32_t *, int32_t) {
  return upi_store(upi_host(hst), UPI_ERR_UNSUPPORTED);
}

extern "C" int32_t upicls(hstdef *hst, int32_t) {
  return upi_store(upi_host(hst), UPI_ERR_UNSUPPORTED);
}

extern "C" int32_t upipse(hstdef *hst, int32_t, const char *, int32_t) {
  return upi_store(upi_host(hst), UPI_ERR_UNSUPPORTED);
}
