// The table of sessions that share one transport, keyed by their 16-byte
// session identifiers.
#ifndef MORVEX_NETWORK_SESSION_POOL_SESSION_TABLE_H
#define MORVEX_NETWORK_SESSION_POOL_SESSION_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Hash and equality of session identifiers (keys are 16-byte identifiers).
uint32_t nsctxkey(const void *key, size_t keyl);
int nsctxeql(const void *key1, size_t key1l, const void *key2, size_t key2l);
// Enters the context under its identifier in its transport's table,
// creating the table on first use. 0, or 12531 when memory runs out.
int32_t nssesent(nsntx *ntx, nsctx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_POOL_SESSION_TABLE_H
