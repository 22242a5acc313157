// The call phases: a client starts a call, sends its in-arguments and
// receives its out-results or a status; a server takes the call, receives
// the in-arguments and sends the out-results or a status; and the call
// operations outside the argument phases (flush, wait, release of decoded
// memory, interrupts, transfers, reset).
//
// The pipe form of a block transfer (ncroxfr without a callback) is not
// built yet and answers NCRO_E_NOTAVAIL.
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
uint32_t ncroxfr(ncroccx *ccx, uint32_t flags, ncrocbf cb, void *arg);
uint32_t ncrores(ncroscx *scx, uint32_t initiator);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_CALLS_CALL_PHASES_H
