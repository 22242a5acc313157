// One step of the connect handshake, as the data engine hands it over:
// operation 67 sends the packet the what byte names, 68 reads the next one.
#include "network/session/connect/connect_internal.h"
#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"

extern "C" int nscon(nscxd *cxd, int op, uint8_t *data, uint32_t *length, uint8_t *what,
                     uint32_t flags) {
  if (cxd == nullptr || what == nullptr) return -1;
  nsctx *ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  if (ctx == nullptr) return nserrbd(cxd, op, NSE_INVALID, 0);
  uint32_t none = 0;
  if (length == nullptr) length = &none;
  if (op == NSOP_SEND) return nscon_send(cxd, ctx, data, *length, *what);
  if (op == NSOP_RECEIVE) return nscon_receive(cxd, ctx, data, length, what, flags);
  return nserrbc(ctx, op, NSE_BADSTATE, NSE_OPERATION);
}
