// The failover set-up at attach. No connect descriptor asks for failover
// yet, so no connection gets a failover record: the record stays absent
// and the connection attaches with the string it was given.
#include "twotask/failover/failover_init.h"

extern "C" int32_t kwfcinit(void **record, const char *text, int32_t length, const char **out,
                            int32_t *outlen, void *, void *) {
  if (record != nullptr) *record = nullptr;
  *out = text;
  *outlen = length;
  return 0;
}
