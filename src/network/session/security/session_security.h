// Identity questions about a connection, answered by its native-service
// context or by the transport.
#ifndef MORVEX_NETWORK_SESSION_SECURITY_SESSION_SECURITY_H
#define MORVEX_NETWORK_SESSION_SECURITY_SESSION_SECURITY_H

#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// A caller's buffer for a returned name.
typedef struct nszbuf {
  char *nszbuftxt;      // buffer
  size_t nszbufsiz;     // its size
  size_t nszbuflen;     // out: length of the name
} nszbuf;

// The peer's user name. 0, or 12534 (not available), 12675, or an error
// recorded in the handle's result record. source: 0 none, 1 vouched for,
// 2 given by the transport without its word for it.
int32_t nszgetuser(nscxd *cxd, void *shared, nszbuf *name, int32_t *source);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_SECURITY_SESSION_SECURITY_H
