// The failover set-up at attach and the failover information sent ahead
// of calls. No connect descriptor asks for failover yet, so no connection
// gets a failover record: the record stays absent, the connection attaches
// with the string it was given, and there is no information to send.
#include "twotask/failover/failover_init.h"

extern "C" int32_t kwfcinit(void **record, const char *text, int32_t length, const char **out,
                            int32_t *outlen, void *, void *) {
  if (record != nullptr) *record = nullptr;
  *out = text;
  *outlen = length;
  return 0;
}

extern "C" int32_t kwfcfoi(hstdef *, uint32_t, pisdef *, int32_t) { return 0; }
