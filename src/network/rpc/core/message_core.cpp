// The message core's flushes, and its other entries until the core lands:
// receiving and sending messages and finding their calls answer
// NCRO_E_NOTAVAIL, negotiation fails (NCRO_E_NEGOTIATE, so a service that
// must negotiate cannot be made), and the network security services of a
// connection do not start.
#include "network/rpc/core/message_core.h"

#include "network/rpc/wire/wire_format.h"

extern "C" {

uint32_t ncroxdfls(ncroscx *scx, ncrodcx *dcx) {
  ncrsctx *s = scx->ses;
  ncrfctx *cx = dcx->fmt != nullptr ? dcx->fmt : scx->fmt;
  ncromsg end = {};
  end.typ = NCROM_DGEND;
  if (uint32_t rc = ncroxhdr(cx, &end, 1, nullptr)) return rc;
  return ncrsdsto(s, dcx->tap);
}

uint32_t ncroxfls(ncroscx *scx, ncrodcx *dcx) {
  ncrsctx *s = scx->ses;
  if (s == nullptr || s->mode != NCRS_WRITE) return 0;
  uint32_t rc = 0;
  if (s->is_rec != 0) {
    rc = ncrsrend(s, 0);
    if (rc == 0) rc = s->operations->flush(s);
  } else if ((scx->flg & NCROS_DATAGRAM) != 0) {
    rc = ncroxdfls(scx, dcx != nullptr ? dcx : &scx->dcx);
  } else {
    rc = s->operations->flush(s);
  }
  if (rc != 0) return rc;
  s->mode = NCRS_READ;
  return 0;
}

uint32_t ncroxmsg(ncroscx *, ncromsg *, uint32_t, ncrodcx *) { return NCRO_E_NOTAVAIL; }

uint32_t ncrocnxm(ncroscx *, ncromsg *, uint32_t, ncroccx **, ncrodcx *) {
  return NCRO_E_NOTAVAIL;
}

uint32_t ncroneg(ncroscx *, uint32_t) { return NCRO_E_NEGOTIATE; }

int32_t ncrosini(ncroscx *, uint32_t) { return -1; }

int32_t ncroscon(ncroscx *) { return -1; }

int32_t ncrostrm(ncroscx *) { return 0; }

ncrfid *ncroxdrfid(ncroscx *, ncrodcx *) { return nullptr; }

}  // extern "C"
