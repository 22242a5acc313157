// The failover set-up of a connection that the handle interface attaches.
#ifndef MORVEX_TWOTASK_FAILOVER_FAILOVER_INIT_H
#define MORVEX_TWOTASK_FAILOVER_FAILOVER_INIT_H

#include <stdint.h>

#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes the server's failover record (*record) for the connect string
// text (length bytes) and gives the connect string to attach with in *out
// and *outlen. 0 or an error.
int32_t kwfcinit(void **record, const char *text, int32_t length, const char **out, int32_t *outlen,
                 void *errhp, void *envhp);
// The piggy-back routine of failover information (function code 106):
// non-zero when it filled *pis with something to send.
int32_t kwfcfoi(hstdef *hst, uint32_t fcode, pisdef *pis, int32_t phase);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_FAILOVER_FAILOVER_INIT_H
