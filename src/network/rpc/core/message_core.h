// The message core: every operation that sends or receives goes through
// it. ncroxmsg moves one message into or out of the service's stream and
// switches the stream's direction; ncroxfls pushes buffered output to the
// transport; ncrocnxm receives the next message for a call; ncroneg
// negotiates version, options, the conversion rule and the break channel;
// ncrosini, ncroscon and ncrostrm start, connect and end the network
// security services of a connection.
//
#ifndef MORVEX_NETWORK_RPC_CORE_MESSAGE_CORE_H
#define MORVEX_NETWORK_RPC_CORE_MESSAGE_CORE_H

#include <stdint.h>

#include "network/rpc/ops/operation_layer.h"

#ifdef __cplusplus
extern "C" {
#endif

// Modes of ncroxmsg.
enum { NCROX_RECEIVE = 0, NCROX_SEND = 1, NCROX_SEND_FLUSH = 2 };
// Roles of ncroneg.
enum { NCRON_INITIATOR = 0, NCRON_RESPONDER = 1, NCRON_RENEGOTIATE = 2 };

// Sends (modes 1 and 2, 2 flushing) or receives (mode 0) one message: its
// header in the form its type takes and its body. msg->typ names the type
// expected on receipt; a receiver given no body record gets one allocated
// (on the service's allocation stack). dcx selects a call's conversion
// context and datagram peer (null: the service's).
uint32_t ncroxmsg(ncroscx *scx, ncromsg *msg, uint32_t mode, ncrodcx *dcx);
// Flushes: nothing unless the stream is writing; a record stream ends its
// record (not final) and flushes, a datagram binding sends its datagram.
// Success switches the stream to reading.
uint32_t ncroxfls(ncroscx *scx, ncrodcx *dcx);
// Receives the next message for a call (*ccx given), or for whichever call
// in use it belongs to (*ccx null: set to that call). expected 0 takes any
// type. A message of another call is held for it (NCRO_E_NOTTHISCALL).
uint32_t ncrocnxm(ncroscx *scx, ncromsg *msg, uint32_t expected, ncroccx **ccx, ncrodcx *dcx);
// Negotiates version, options, the conversion rule and the break channel:
// role NCRON_INITIATOR, NCRON_RESPONDER, or NCRON_RENEGOTIATE when the peer
// sent an offer unasked. 0, NCRO_E_NEGOTIATE without a common version,
// NCRO_E_NOREP, or a stream code.
uint32_t ncroneg(ncroscx *scx, uint32_t role);
// The network security services of the connection: started (as client for
// the initiator), connected and ended over the record stream's back-end;
// 0 or -1.
int32_t ncrosini(ncroscx *scx, uint32_t initiator);
int32_t ncroscon(ncroscx *scx);
int32_t ncrostrm(ncroscx *scx);
// Appends an end-of-datagram header and sends the datagram to the peer of
// the datagram context.
uint32_t ncroxdfls(ncroscx *scx, ncrodcx *dcx);
// Decodes the peer descriptor at the end of the received datagram into
// dcx->fid: that record, or null when it cannot be decoded.
ncrfid *ncroxdrfid(ncroscx *scx, ncrodcx *dcx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_CORE_MESSAGE_CORE_H
