// The break channel: one UDP endpoint per global context over which a side
// interrupts its peer out of band, the peer's break address in each service
// context, and the signals that deliver breaks.
//
// What is here are the two records, the endpoint that negotiation opens and
// hands to the peer, and the calls the operation layer makes when it ends a
// service or a global context. Sending and polling breaks (ncrosbr,
// ncrorbr) and the signals answer NCRO_E_NOTAVAIL.
#ifndef MORVEX_NETWORK_RPC_BRK_BREAK_CHANNEL_H
#define MORVEX_NETWORK_RPC_BRK_BREAK_CHANNEL_H

#include <stdint.h>

#include "network/rpc/common/rpc_base.h"

#ifdef __cplusplus
extern "C" {
#endif

// The break-interrupt callback: (service context, 1 after a break was sent
// on an interrupt, 0 when one arrived).
typedef void (*ncrointf)(ncroscx *scx, int32_t sent);

// The break endpoint of a global context.
typedef struct ncrosbg {
  uint8_t flg;       // 0x1 open
  const char *typ;   // "SOC"
  int32_t *xpt;      // the socket descriptor (class 2 block)
  uint16_t ept;      // the local UDP port
  ncrodes add;       // the official name of the local host
  ncrogcx *gcx;
} ncrosbg;

enum { NCROSBG_OPEN = 0x1, NCROSBS_CANNOT = 0x1 };

// A service's peer break address.
typedef struct ncrosbs {
  uint8_t flg;       // 0x1 the peer cannot take part
  uint16_t ept;      // the peer's port
  ncrodes des;       // the peer's host-name text; after resolution its address
  ncroscx *scx;
  ncrointf int_;     // the break-interrupt callback
} ncrosbs;

// Opens the endpoint (a UDP socket on a free port, with the local host's
// official name): 0 or -1.
int32_t ncrobrini(ncrosbg *sbg, ncrogcx *gcx);
// Closes an open endpoint; nothing for one that is not open.
void ncrobrtrm(ncrosbg *sbg);
// Frees a service's peer break address and sets its size to 0.
void ncrobrclr(ncroscx *scx);
// Sends a break to the service's peer; polls the endpoint for one: both
// NCRO_E_NOTAVAIL.
uint32_t ncrosbr(ncroscx *scx);
uint32_t ncrorbr(ncrogcx *gcx, void *area);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_BRK_BREAK_CHANNEL_H
