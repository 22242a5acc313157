// The disconnect entry: closes the session, gives its buffers back and
// either keeps a pre-spawned server for its next client (6420) or lets go
// of the interface's share of the network global.
#include <stdlib.h>
#include <string.h>

#include "network/interface/connection/connection_internal.h"
#include "network/interface/interrupt/ni_interrupt.h"
#include "network/interface/prespawn/ni_prespawn.h"
#include "network/interface/startup/ni_startup.h"
#include "network/interface/startup/ni_startup_lock.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"

namespace {

// Sends what the send buffer still holds; the close that follows does not.
void flush_pending(nictx *ctx) {
  uint8_t nothing = 0;
  size_t none = 0;
  uint8_t what = NSWH_DATA;
  nsdo(&ctx->nictxcd, NSDO_SEND, &nothing, &none, &what, NSDF_FLUSH, NSDM_STATE | NSDM_RANK);
}

}  // namespace

namespace {
int disconnect_unlocked(ifccdf *cur, uint32_t flags);
}  // namespace

extern "C" int nioqds(ifccdf *cur, uint32_t flags) {
  std::lock_guard<std::recursive_mutex> hold(niqlock());
  return disconnect_unlocked(cur, flags);
}

namespace {

int disconnect_unlocked(ifccdf *cur, uint32_t) {
  nictx *ctx = cur != nullptr ? static_cast<nictx *>(cur->ifccptr) : nullptr;
  if (ctx == nullptr || (ctx->nictxfl & NICTX_CONNECTED) == 0) return NIE_NOTCONN;
  nlstdgd *gd = ctx->nictxgh;
  nttrc(gd, NIFN_QDS, NI_LEVEL_INFO, "disconnecting\n");
  const bool server = (ctx->nictxfl & NICTX_CLIENT) == 0;
  int rc;
  if (ctx->nictxcd.nscxdres.nsresns != 0 || server) {
    flush_pending(ctx);
    rc = nsdisc(&ctx->nictxcd, NSCLOSE_NOFLUSH);
  } else {
    rc = nsdisc(&ctx->nictxcd, 0);
  }
  if (rc < 0) {
    nioqper(ctx, "disconnect");
    flush_pending(ctx);
    nsdisc(&ctx->nictxcd, NSCLOSE_NOFLUSH);
  }
  ctx->nictxfl &= ~static_cast<uint32_t>(NICTX_CONNECTED);
  if (ctx->nictxih != 0) {
    nigcui(ctx->nictxih);
    ctx->nictxih = 0;
  }
  niqbl *bl = ctx->nictxog;
  if (server && bl != nullptr) {
    --bl->niqblic;
    bl->niqblvf = 0;
  }
  nsbfree(ctx->nictxpg, &ctx->nictxbr);
  nsbfree(ctx->nictxpg, &ctx->nictxbs);
  // A pre-spawned server that stays keeps its session global and its hold
  // on the network global for the next client's open.
  if (bl != nullptr && niqpsds(gd, &bl->niqblps) != 0) {
    free(ctx);
    return NIE_STAYS;
  }
  nlstdgd *hold = gd;
  nigtrm(&hold, ctx->nictxpg);
  // The block outlives this connection only when nigtrm left it in place.
  if (bl != nullptr && gd->nlsgdgyt == bl && bl->niqblns == ctx->nictxpg) bl->niqblns = nullptr;
  free(ctx);
  cur->ifccptr = nullptr;
  return 0;
}

}  // namespace
