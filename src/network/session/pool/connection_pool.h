// The connection pool of a global handle and its tables of shared
// transports: recording the use of a pooled transport, the shortest idle
// time after which the peer may close one, re-establishing a released one,
// giving an entry back, and the keys of the shared-transport table.
#ifndef MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H
#define MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H

#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// The network clock in centiseconds.
uint32_t nscpxtime(void);
// Records a use of the context's pooled transport: its slot's last use and
// expiry, and its place in the in-use list (ordered by expiry).
void nscpxmru(nsgbu *gbu, nsctx *ctx);
// The shortest idle time after which the peer may have closed the
// context's pooled transport; 0 without a transport state.
uint16_t nscpxmmt(const nsctx *ctx);
// Reconnects a session whose pooled transport was closed: 0 or -1.
int nscpxrecon(nsgbu *gbu, nsctx *ctx, nsntx *ntx, int probe);

// Gives the context's transport a pool entry: a free one, else the
// transport of the first expired unpinned entry whose transport is not busy
// is disconnected and loses it. With touch the entry is then recorded as
// just used. 0, or -1 when no entry could be had.
int nscpxget(nsgbu *gbu, nsctx *ctx, int touch);
// Returns the transport's pool entry to the free list.
void nscpxrls(nsgbu *gbu, nsntx *ntx);
// Returns a pool entry to the free list and clears the caller's pointer.
void nscpxfree(nsgbu *gbu, nscpx **slot);
// Disconnects the context's transport (abortive) and returns its entry; 0.
int nscpxdisc(nsgbu *gbu, nsctx *ctx, nsntx *ntx);

// Gives up the context's current entry and takes one again (without
// recording a use): 1 when no entry could be had, else 0.
int nscpxoccp(nsgbu *gbu, nsctx *ctx);
// 1 when an entry can be had now (a free one, or an unpinned one whose
// expiry passed); else 0 with *wait the centiseconds until the earliest
// unpinned expiry, or -1 when every entry in use is pinned.
int nscpxchk(nsgbu *gbu, int32_t *wait);
// Moves a packet that arrived on from's transport to to (kind: its packet
// type; packet: the received packet, nsbfsdln without the identifier, and
// in nsbfsopt/nsbfsoln any bytes read after it from the same transport;
// emptied on return) and exchanges the two transports: 0 or -1.
int nscpxswap(nsgbu *gbu, nsctx *from, nsctx *to, int kind, nsbfs *packet);

// Answering queue of a listening context on a shared transport
// (stg1_nsctx: connect request arrived; stg2_nsctx: being answered;
// free_nsctx: spare nodes).
typedef struct nsctxlist {
  nsctx *ctx_nsctxlist;
  struct nsctxlist *next_nsctxlist;
} nsctxlist;
// Takes a staged context off its listener's answering queue (the first
// stage-2 node whose session shares the context's transport).
void nsmplxdelstg2(nsctx *ctx);
// Frees a listening context's queue nodes (at its close).
void nsmplxfreeq(nsctx *ctx);

// Hash and equality of shared transports (keys are nsntx records): the
// destination address, the option words and the SDU decide whether a new
// session may share a transport already open.
uint32_t nsmplxkey(const void *key, size_t keyl);
int nsmplxeql(const void *found, size_t foundl, const void *wanted, size_t wantedl);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_POOL_CONNECTION_POOL_H
