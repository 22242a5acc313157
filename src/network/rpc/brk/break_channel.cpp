// The break channel, until it lands: the endpoint never opens, so
// negotiation switches the channel off; sending and polling breaks answer
// NCRO_E_NOTAVAIL.
#include "network/rpc/brk/break_channel.h"

#include "network/rpc/ops/operation_layer.h"

extern "C" {

int32_t ncrobrini(ncrosbg *, ncrogcx *) { return -1; }

void ncrobrtrm(ncrosbg *sbg) { sbg->flg = 0; }

void ncrobrclr(ncroscx *scx) {
  ncrmfr(scx->gcx->mctx, scx->sbs.des.addr, NCRM_CLASS_OWN);
  scx->sbs.des.addr = nullptr;
  scx->sbs.des.size = 0;
}

uint32_t ncrosbr(ncroscx *) { return NCRO_E_NOTAVAIL; }

uint32_t ncrorbr(ncrogcx *, void *) { return NCRO_E_NOTAVAIL; }

}  // extern "C"
