// Protocol and data-type negotiation: the exchanges of message types 1 and
// 2 before a connection's first call.
//
// Message 1 agrees on the protocol level (the highest level of the
// client's version list that the peer names), tells each side the other's
// platform text, and, from level 3, carries the server's character set
// block; from level 5 it also carries the server's format descriptor.
// Message 2 agrees, for every element type, on the conversion routine that
// puts its values on the wire: between different platforms by describing
// each routine's wire representation, on the same platform by choosing
// locally. Every routine here is resumable through the state stack.
#ifndef MORVEX_TWOTASK_NEGOTIATION_NEGOTIATION_H
#define MORVEX_TWOTASK_NEGOTIATION_NEGOTIATION_H

#include <stdint.h>

#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors of negotiation.
enum {
  TTC_ERR_NORANGES = 3105,    // the server has no range list for its character set
  TTC_ERR_DTYSTATE = 3116,    // data-type exchange frame in an unknown state
  TTC_ERR_NOEXT = 1041,       // the connection has no host extension
  TTC_ERR_CHARSET = 12703,    // no conversion between the two character sets
};

// The platform text this build sends in message 1 (23 characters ending in
// a blank, then its 0). It names the x86_64 build: a peer that sends the
// same text has this build's host images.
extern const char gytpor[24];
#define TTC_PLATFORM_LEN 23

// The protocol exchange (message 1) and the data-type exchange (message 2):
// send 1 sends this side's message, 0 reads the peer's (the driver has read
// its type byte); client 1 is the client form, 0 the server form. 0 or an
// error; resumable through the state stack.
int32_t ttcpro(hstdef *hst, int32_t send, int32_t client);
int32_t ttcdty(hstdef *hst, int32_t send, int32_t client);

// The character set block of message 1: the server sends it, the client
// reads it and picks the sets data travels in.
int32_t ttclxs(hstdef *hst);
int32_t ttclxr(hstdef *hst);
// The 5 bytes of character set ids in message 2: the client sends them,
// the server reads them.
int32_t ttclxp(hstdef *hst);
int32_t ttclxg(hstdef *hst);
// Recomputes the expansion ratios between the local and remote sets.
void ttclxx(hstdef *hst);

// The format descriptor of message 1: the server sends it, the client reads
// it into memory from the connection's allocation callback (hstfdo).
int32_t ttcfdos(hstdef *hst);
int32_t ttcfdor(hstdef *hst);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_NEGOTIATION_NEGOTIATION_H
