// Moving one packet between a connection context and its transport:
// nspsend writes one, nsprecv reads one (nsprcvs with a time limit, nsprah
// ahead without consuming it), nsperr turns a packet-level failure into a
// session error. Both directions are resumable: bytes of a packet already
// written or read stay counted in the transport state (pwr_nsntx,
// prd_nsntx), so a call that would block is simply repeated.
//
// Packet buffers hold SDU + 16 usable bytes and one spare byte past them:
// the checksum of an odd length stores a zero there.
#ifndef MORVEX_NETWORK_SESSION_PACKETS_PACKETS_H
#define MORVEX_NETWORK_SESSION_PACKETS_PACKETS_H

#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"
#include "network/session/packets/packet_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

// Internal codes the packet routines leave in nsctxerr (a session error
// number, such as 12531, may stand there too).
enum {
  NSPE_TRANSPORT = 1,  // the transport failed: its error is in the transport's result
  NSPE_CHECKSUM = 2,   // header or packet checksum mismatch
  NSPE_HEADER = 3,     // bad length or type
  NSPE_TYPE = 4,       // not the packet type asked for
  NSPE_SESSION = 6,    // the packet belongs to another session
  NSPE_POOL = 7,       // a pooled transport could not be re-established
};

// nsctxevt byte 0: events after which a receive does not wait for the rest
// of a packet, and the ready-for-send event.
enum { NSP_EVT_NOWAIT = 0x22, NSP_EVT_SEND = 0x10 };
// State of a context whose connect handshake is pending.
enum { NSP_STATE_PENDING = 14 };
// The broken state that receive failures put a connection in, and the
// data-transfer state.
enum { NSP_STATE_BROKEN = 1, NSP_STATE_DATA = 8 };

// Writes the packet in bfs (bfs->nsbfsdln bytes, header included) as `type`.
// 0, or -1 with nsctxerr set. With NSCTX_HOLD set on a blocking bequeathed
// connection that no other session shares, the packet may instead be held back (copied)
// up to NSP_HOLD_MOST bytes: held packets go out in one write together with
// the next packet sent without it, or before the next read (nspflush), so
// that a message of several packets costs its sender one write and its
// reader's wake-up one read. The bytes on the wire do not change.
int nspsend(nsctx *ctx, uint8_t type, nsbfs *bfs);
enum { NSP_HOLD_MOST = 32768 };
// The room a bequeathed connection's receive buffer has past one packet:
// a read takes what has arrived up to it, so that the packets of a message
// written at once are read at once too; the bytes past the packet stay
// there as leftover for the next receive.
enum { NSP_READ_AHEAD = 32768 };
// Writes the packets held back, if any: 0, or -1 with nsctxerr set (a
// non-blocking write that would block has counted what it sent).
int nspflush(nsctx *ctx);
// Reads one packet: *type 0 takes any type, otherwise the type required;
// on success *type is the type and bfs holds the packet (its storage is
// exchanged with the transport's receive buffer, so bfs must have been
// made by nspbfalc for the connection's SDU). 0, or -1 with nsctxerr set.
int nsprecv(nsctx *ctx, uint8_t *type, nsbfs *bfs);
// nsprecv with every transport read limited to nsctxcto seconds.
int nsprcvs(nsctx *ctx, uint8_t *type, nsbfs *bfs);
// nsprecv with every transport read limited to the given seconds.
int nsprcvt(nsctx *ctx, uint8_t *type, nsbfs *bfs, int32_t seconds);
// Reads the next packet (waiting at most a second for each piece), copies
// it into bfs and reports its type and header flags, leaving it unread for
// the next nsprecv.
int nsprah(nsctx *ctx, uint8_t *type, nsbfs *bfs, uint8_t *flags);
// Records nsctxerr as a session error (operation 67 when sending, else 68),
// clears it and returns -1.
int nsperr(nsctx *ctx, int sending);

// A packet buffer of `size` usable bytes (SDU + 16) with the spare byte;
// positions are reset to the data start of a DATA packet. Null when memory
// runs out. nspbffre frees one (nothing for null).
enum { NSPBFLEAD = 6 };  // bytes of a buffer's block before its packet
nsbfs *nspbfalc(nsgbd *gbd, uint32_t size);
void nspbffre(nsgbd *gbd, nsbfs *bfs);
// Releases what the packet routines keep in a transport state: its
// receive buffer with any leftover, packets held back, and its table of sessions. For the
// close of the transport's last session.
void nspntfre(nsgbd *gbd, nsntx *ntx);

// One trace line of the context's network global (a printf format) under
// a function number (the message number of the function's name).
void nsptrc(const nsctx *ctx, uint32_t function, uint32_t level, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Whether the context appends a session identifier to its packets.
int nsphasid(const nsctx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_PACKETS_PACKETS_H
