// What a connection can tell about itself: its negotiated parameters and
// its addresses as descriptor text.
#ifndef MORVEX_NETWORK_SESSION_LISTEN_CONNECTION_INFO_H
#define MORVEX_NETWORK_SESSION_LISTEN_CONNECTION_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills info from the connection (its timings nsinftim are kept).
void nsgetcinfo(nscxd *cxd, nsinf *info);
// The local (local non-zero) or remote address as descriptor text into
// buf; *len is the buffer size on entry and the text length on return
// (0 on failure). 0, or -1 with operation 76 recorded: 12589 for a partial
// address when strict, 12560 when it cannot be converted.
int nsgetaddr(nscxd *cxd, int local, char *buf, size_t *len, int strict);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_LISTEN_CONNECTION_INFO_H
