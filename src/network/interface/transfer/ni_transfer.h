// The network interface's working entries: moving the two-task layer's
// bytes between its buffer cursors and the session data engine, waiting on
// the two-task driver, and the break and reset protocol, plus the two
// routines that react to interrupts and urgent data.
#ifndef MORVEX_NETWORK_INTERFACE_TRANSFER_NI_TRANSFER_H
#define MORVEX_NETWORK_INTERFACE_TRANSFER_NI_TRANSFER_H

#include <stdint.h>

#include "network/interface/connection/ni_connection.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of the transfer entries beyond the connection's own.
enum {
  NIE_BREAK = 3111,     // a break was noticed: the caller resets
  NIE_SEND = 12150,     // send failure
  NIE_RECV = 12151,     // receive failure
  NIE_MARKER = 12152,   // marker send failure
  NIE_MARKTYPE = 12155, // unknown marker type
};

// Marker types carried in a marker's one data byte.
enum { NIMK_BREAK = 1, NIMK_RESET = 2, NIMK_INTERRUPT = 3 };

// Entries of the transport vector. The word is the vector pair's word; it
// is 0 and ignored.
int nioqsn(ifccdf *cursor, uint32_t word, const uint8_t *data, uint32_t length);
int nioqrc(ifccdf *cursor, uint32_t word, uint8_t *buffer, uint32_t length);
int nioqwa(ifccdf *cursor, uint32_t word, ifcvdrvf driver, void *argument, int *oserr);
int nioqts(ifccdf *cursor, uint32_t word);
int nioqbr(ifccdf *cursor, uint32_t word);
int nioqrs(ifccdf *cursor, uint32_t word);

// The client's user-interrupt routine (context: the nictx) and the
// server's urgent-data signal routine (argument: the session handle).
void nioqih(void *context);
void nioqsoob(void *handle);

// Internal steps of the break protocol.
int nioqsm(nictx *ctx, int type, int urgent);  // send one marker
int nioqss(nictx *ctx);                        // drain to the right to send
int nioqar(nictx *ctx);                        // await the peer's reset
int nioqhp(nictx *ctx);                        // a noticed break as the result

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_INTERFACE_TRANSFER_NI_TRANSFER_H
