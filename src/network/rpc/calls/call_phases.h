// The call phases: a client starts a call, sends its in-arguments and
// receives its out-results or a status; a server takes the call, receives
// the in-arguments and sends the out-results or a status; and the call
// operations outside the argument phases (flush, wait, release of decoded
// memory, interrupts, transfers, reset).
//
// A block transfer without a callback is a pipe: bytes on the stream's
// transport beside the record framing (ncrotfr says what to move).
#ifndef MORVEX_NETWORK_RPC_CALLS_CALL_PHASES_H
#define MORVEX_NETWORK_RPC_CALLS_CALL_PHASES_H

#include <stdint.h>

#include "network/rpc/ops/operation_layer.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t ncrospi(ncroscx *scx, ncroccx **out, ncropid *pid);
uint32_t ncrorpi(ncroscx *scx, ncroccx **out, ncropid *pid);
uint32_t ncrosin(ncroccx *ccx, ncrocbf cb, void *arg);
uint32_t ncrorin(ncroccx *ccx, ncrocbf cb, void *arg);
uint32_t ncrosou(ncroccx *ccx, ncrocbf cb, void *arg);
uint32_t ncrorou(ncroccx *ccx, ncrocbf cb, void *arg);
uint32_t ncrosac(ncroccx *ccx, uint32_t status);
uint32_t ncrorac(ncroccx *ccx, uint32_t *status);
uint32_t ncrowht(ncroscx *scx, uint8_t *type, ncroccx **ccx);
uint32_t ncrofls(ncroscx *scx);
uint32_t ncrorls(ncroccx *ccx, ncrocbf cb, void *arg);
uint32_t ncroint(ncrogcx *gcx, ncroscx *scx, ncropid *pid);
// A pipe transfer: the caller's bytes and what moved.
typedef struct ncrotfr {
  uint16_t flags;
  void *buf;        // the caller's bytes
  uint32_t nreq;    // bytes requested
  uint32_t nact;    // bytes done
  uint32_t npipe;   // bytes of the sender's count still to come
} ncrotfr;

// Transfers one block outside the argument phases: with a callback in a
// transfer message, without one (arg an ncrotfr) as a pipe. Flags: 0x1
// send (else receive); 0x2 continue without a header, or continue a
// partial pipe write with exactly its remainder.
uint32_t ncroxfr(ncroccx *ccx, uint32_t flags, ncrocbf cb, void *arg);
// The pipe: 0, NCRO_E_NOTAVAIL for a stream without one, NCRO_E_STATE for
// a write that does not continue the one in progress, NCRS_E_WOULDBLOCK
// (the rest stays pending), NCRS_E_WRITE for a transport that failed or
// ended early.
uint32_t ncro_pipe(ncroccx *ccx, uint32_t flags, ncrotfr *x);
uint32_t ncrores(ncroscx *scx, uint32_t initiator);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_CALLS_CALL_PHASES_H
