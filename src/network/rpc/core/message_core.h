// The message core: every operation that sends or receives goes through
// it. ncroxmsg moves one message into or out of the service's stream and
// switches the stream's direction; ncroxfls pushes buffered output to the
// transport; ncrocnxm receives the next message for a call; ncroneg
// negotiates version, options, the conversion rule and the break channel;
// ncrosini, ncroscon and ncrostrm start, connect and end the network
// security services of a connection.
//
// Here now: the flushes (ncroxfls, ncroxdfls). Until the message core lands,
// ncroxmsg and ncrocnxm answer NCRO_E_NOTAVAIL, negotiation fails with
// NCRO_E_NEGOTIATE, ncroxdrfid finds no peer, the security services do not
// start (-1) and ending them does nothing.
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

uint32_t ncroxmsg(ncroscx *scx, ncromsg *msg, uint32_t mode, ncrodcx *dcx);
// Flushes: nothing unless the stream is writing; a record stream ends its
// record (not final) and flushes, a datagram binding sends its datagram.
// Success switches the stream to reading.
uint32_t ncroxfls(ncroscx *scx, ncrodcx *dcx);
uint32_t ncrocnxm(ncroscx *scx, ncromsg *msg, uint32_t expected, ncroccx **ccx, ncrodcx *dcx);
uint32_t ncroneg(ncroscx *scx, uint32_t role);
int32_t ncrosini(ncroscx *scx, uint32_t initiator);
int32_t ncroscon(ncroscx *scx);
int32_t ncrostrm(ncroscx *scx);
// Appends an end-of-datagram header and sends the datagram to the peer of
// the datagram context.
uint32_t ncroxdfls(ncroscx *scx, ncrodcx *dcx);
ncrfid *ncroxdrfid(ncroscx *scx, ncrodcx *dcx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_CORE_MESSAGE_CORE_H
