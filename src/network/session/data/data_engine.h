// The data engine: every movement of data on a session connection goes
// through nsdo (open, send, receive, receive in place, disconnect, urgent
// byte). Outgoing data is packed into the context's send buffer and cut
// into DATA packets of at most the SDU; incoming packets are read by nsrdr,
// which also runs the half-duplex and confirmation state machine.
#ifndef MORVEX_NETWORK_SESSION_DATA_DATA_ENGINE_H
#define MORVEX_NETWORK_SESSION_DATA_DATA_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// Operation codes of nsdo (their rank is the bits 0x1C0).
enum {
  NSDO_FAIL = 63,      // fail without action
  NSDO_OPEN = 65,      // allocate buffers, enter the first state
  NSDO_DISC = 66,      // disconnect
  NSDO_SEND = 67,
  NSDO_RECV = 68,
  NSDO_SENDBFD = 84,   // send from a buffer descriptor
  NSDO_RECVIP = 85,    // receive in place
  NSDO_GIVEBACK = 86,  // give back the bytes the last receive step took
  NSDO_NOTHING = 94,
  NSDO_ABORT = 98,     // disconnect, abort form
  NSDO_URGENT = 152,   // read one urgent byte
};

// What bytes.
enum {
  NSWH_NONE = 0,
  NSWH_DATA = 1,
  NSWH_BFD = 2,      // a whole prepared buffer (send)
  NSWH_CONFREQ = 3,  // data asking for confirmation / the peer asks
  NSWH_CONFIRM = 4,
  NSWH_TOSEND = 7,   // the right to send arrived without data
  NSWH_CONNECT = 8,  // a CONNECT on a multiplexed transport
  NSWH_ACCEPT = 9,
  NSWH_REFUSE = 10,
  NSWH_REDIRECT = 11,
  NSWH_MARKER = 17,  // data marker
  NSWH_ATTN = 18,    // attention
  NSWH_MARKERBFD = 19,
};

// Request flags.
enum {
  NSDF_FILL = 0x1,
  NSDF_FLUSH = 0x2,
  NSDF_CONFIRM = 0x4,
  // A prepared buffer in the middle of a message: its packet may be held
  // back to go out with the packets after it (nspsend). Alone.
  NSDF_HOLD = 0x8,
  NSDF_PURGE = 0x10,
  NSDF_PTR = 0x20,
  NSDF_ABORT = 0x40,
  NSDF_RTS = 0x100,
  NSDF_CDTOLERATE = 0x2000,
  NSDF_CONNECTDATA = 0x4000,
};

// Mode bits.
enum { NSDM_STATE = 0x1, NSDM_RANK = 0x2 };

// Outcome flags left in nscxdflg.
enum {
  NSDO_MORE = 0x01,
  NSDO_PEERMORE = 0x02,
  NSDO_LEFTOVER = 0x04,
  NSDO_EOD = 0x08,
  NSDO_RTS = 0x10,
  NSDO_ADAPTER = 0x20,
};

// A caller's packet-buffer descriptor: data pointer (buffer + 10), room
// (effective length - 10), the record, and its data length.
typedef struct nsbfd {
  uint8_t *nsbfdbuf;
  uint32_t nsbfdlen;  // room
  uint32_t nsbfddln;  // data length
  nsbfs *nsbfdbfs;
} nsbfd;

// 0 or -1 (error recorded with the operation code). buffer/length/what may
// be null for operations that carry no data.
int nsdo(nscxd *cxd, int op, void *buffer, size_t *length, uint8_t *what,
         int flags, int mode);
// Bytes sent or received, or -1.
long nsdsend(nscxd *cxd, const void *buffer, long length);
long nsdwrite(nscxd *cxd, const void *buffer, long length);
long nsdrecv(nscxd *cxd, void *buffer, long length);
long nsdread(nscxd *cxd, void *buffer, long length);

int nsdofls(nsbfs *bfs, nsctx *ctx, int dflags);
int nsdoacts(nsbfs *bfs, nsctx *ctx, int flags);
int nsdowt4(nsctx *ctx, int wanted, int keep_reading);
// 1 CONNECT, 6 DATA, 7 nothing to deliver, 12 data marker, 13 attention, 0 error.
int nsrdr(nsctx *ctx, nsbfs *bfs);
int nsmore2recv(nscxd *cxd, int kind);

// Packet buffers: n + 22 bytes, the record's pointer 6 bytes in.
// nsbflimit sets a buffer's data limit (at most what the buffer holds less
// the room of an appended session identifier) and its put capacity with
// it, so that a send never fills a packet past the limit; nothing for null.
void nsbflimit(nsbfs *bfs, uint32_t limit);
int nsbal(nsgbd *gbd, nsbfs **out, uint32_t sdu);
void nsbfr(nsgbd *gbd, nsbfs **bfs);
int nsbalc(nsctx *ctx, uint32_t sdu, int one_buffer, int free_first);
void nsbfrc(nsctx *ctx);
nsbfs *nsbgetfl(nsgbu *gbu, uint32_t minimum);
void nsbaddfl(nsgbu *gbu, nsbfs *bfs);
void nsbrfr(nsgbu *gbu, nsbfs **bfs);
void nsbfrfl(nsgbu *gbu);
int nsballoc(nsgbu *gbu, nsbfd *bfd, uint32_t sdu);
void nsbfree(nsgbu *gbu, nsbfd *bfd);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_DATA_DATA_ENGINE_H
