// Least form of the working entries until the transfer code is in: every
// entry refuses as "not connected" and the interrupt routines do nothing.
#include "network/interface/transfer/ni_transfer.h"

extern "C" {

int nioqsn(ifccdf *, uint32_t, const uint8_t *, uint32_t) { return NIE_NOTCONN; }
int nioqrc(ifccdf *, uint32_t, uint8_t *, uint32_t) { return NIE_NOTCONN; }
int nioqwa(ifccdf *, uint32_t, ifcvdrvf, void *, int *) { return NIE_NOTCONN; }
int nioqts(ifccdf *, uint32_t) { return NIE_NOTCONN; }
int nioqbr(ifccdf *, uint32_t) { return NIE_NOTCONN; }
int nioqrs(ifccdf *, uint32_t) { return NIE_NOTCONN; }
void nioqih(void *) {}
void nioqsoob(void *) {}
int nioqsm(nictx *, int, int) { return NIE_NOTCONN; }
int nioqss(nictx *) { return NIE_NOTCONN; }
int nioqar(nictx *) { return NIE_NOTCONN; }
int nioqhp(nictx *) { return NIE_NOTCONN; }

}  // extern "C"
