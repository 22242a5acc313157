// What the registration's files share: the per-listener steps and the
// handle's memory.
#ifndef MORVEX_NETWORK_SESSION_REGISTER_REGISTER_INTERNAL_H
#define MORVEX_NETWORK_SESSION_REGISTER_REGISTER_INTERNAL_H

#include <stddef.h>

#include "network/session/register/session_register.h"

// Zero-filled memory from the allocator tests can make fail, or null.
void *nsgizal(size_t size);
// A copy of text (null: the empty text), or null when memory runs out.
char *nsgistrdup(const char *text);

// Records the global context and session handle: 0 or 1404.
int32_t nsgiini(nsgihdl *hdl, nlstdgd *npd, nsgbu *gbl);
// Takes the registration information: 0, -1 (the listeners are set up
// already), 1400 to 1403 or 1405.
int32_t nsgisrinf(nsgihdl *hdl, const nsgirinf *rinf);
// Copies the load data: 0 or 1405.
int32_t nsgisdat(nsgihdl *hdl, const nsgidat *dat);
// One exchange of the command with listener i: 0, 1 (no address left), or
// 1401, 1406, 1407.
int32_t nsgisend(nsgihdl *hdl, uint16_t i, const char *cmd, uint32_t len, int retry);
// Reads listener i's reply: 0 or -1.
int32_t nsgigetinfo(nsgihdl *hdl, uint16_t i);

#endif  // MORVEX_NETWORK_SESSION_REGISTER_REGISTER_INTERNAL_H
