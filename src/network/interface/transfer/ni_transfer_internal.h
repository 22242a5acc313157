// What the transfer entries share: the cursor modes over the connection's
// two session buffers, one data engine call each way, and the trace.
#ifndef MORVEX_NETWORK_INTERFACE_TRANSFER_NI_TRANSFER_INTERNAL_H
#define MORVEX_NETWORK_INTERFACE_TRANSFER_NI_TRANSFER_INTERNAL_H

#include <stdint.h>

#include "network/interface/connection/ni_connection.h"
#include "network/interface/transfer/ni_transfer.h"
#include "network/session/data/data_engine.h"
#include "network/session/global/session_errors.h"

// Function names of the interface's trace lines (facility 37, "nlt").
enum {
  NIFN_SEND = 3770,     // nioqsn
  NIFN_RECV = 3771,     // nioqrc
  NIFN_WAIT = 3772,     // nioqwa
  NIFN_TEST = 3773,     // nioqts
  NIFN_BREAK = 3774,    // nioqbr
  NIFN_RESET = 3775,    // nioqrs
  NIFN_MARKER = 3776,   // nioqsm
  NIFN_DRAIN = 3777,    // nioqss
  NIFN_AWAIT = 3778,    // nioqar
  NIFN_NOTICED = 3779,  // nioqhp
  NIFN_INTR = 3780,     // nioqih
  NIFN_OOB = 3781,      // nioqsoob
};

// Outcome flag of a data engine call: input was seen while it wrote.
#define NI_SES_INPUT 0x40u

// Characteristic of a connection that can carry urgent data.
#define NI_CHX_URGENT 0x1000u

// The connection behind a cursor, or null when there is none or it is not
// connected.
nictx *niq_connected(ifccdf *cursor);

// The session error of the last data engine call.
inline int32_t niq_nserr(const nictx *c) { return c->nictxcd.nscxdres.nsresns; }
inline int niq_would_block(const nictx *c) {
  return niq_nserr(c) == NSE_WOULDBLOCK || niq_nserr(c) == NSE_PARTIAL;
}

// Cursor modes. Send mode: ifccrcl is the send buffer's start. Receive
// mode on len bytes at the receive buffer's start.
inline int niq_sending(const ifccdf *cursor, const nictx *c) {
  return cursor->ifccrcl == c->nictxbs.nsbfdbuf;
}
void niq_send_mode(ifccdf *cursor, nictx *c);
void niq_recv_mode(ifccdf *cursor, nictx *c, uint32_t len);
// Drops whatever the caller had not read, early data included.
void niq_discard(ifccdf *cursor, nictx *c);

// Data that arrived while the caller is in send mode is kept in the
// receive buffer (its data length) for the caller's next receive: the
// cursors stay on the send buffer, so no byte of either goes astray.
inline uint32_t niq_early(const nictx *c) { return c->nictxbr.nsbfddln; }
// A packet just received in send mode: data is kept as early data, a
// marker is traced and dropped.
void niq_keep_early(nictx *c, uint32_t function);

// A request repeated after it was cut short: the bytes of it already done
// (nscxdapw) are passed over. The bytes still to do, or -1 when the
// request is shorter than what was done (the progress is then dropped).
int64_t niq_resume(nictx *c, uint32_t length);

// One data engine call on the connection's buffers: the send buffer as a
// whole with flags, and one packet into the receive buffer. Both 0 or -1
// with the session error in the result record; the kind of a received
// packet is in nscxdwat.
int niq_send_buffer(nictx *c, int flags);
int niq_recv_packet(nictx *c);

// The connection's mode bits, saved and cleared of non-blocking so that a
// drain blocks, and set again.
uint16_t niq_block(nictx *c);
void niq_unblock(nictx *c, uint16_t saved);

// A trace line of the interface when tracing is on.
void niq_trace(nictx *c, uint32_t function, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

#endif  // MORVEX_NETWORK_INTERFACE_TRANSFER_NI_TRANSFER_INTERNAL_H
