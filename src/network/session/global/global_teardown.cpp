// Tear-down of a global handle: every connection still registered is
// closed as an abort, the handle's storage is released, and the last
// global of the list takes the transport layer and the list with it.
#include <stdlib.h>

#include "network/session/data/data_engine.h"
#include "network/session/global/session_internal.h"
#include "network/session/open/session_close.h"
#include "network/session/timers/dead_connection.h"

namespace {

void unlink(nsgbu *gbu) {
  nsglnk *link = &gbu->nsgbulnk;
  if (link->nsgblfwd == nullptr || link->nsgblbwd == nullptr) return;
  link->nsgblbwd->nsgblfwd = link->nsgblfwd;
  link->nsgblfwd->nsgblbwd = link->nsgblbwd;
  link->nsgblfwd = link->nsgblbwd = nullptr;
}

}  // namespace

extern "C" {

void nsgbltrm(nsgbu *gbu) {
  if (gbu == nullptr || gbu->nsgbumgc != NS_MAGIC) return;
  nlstdgd *gd = gbu->nsgbunpd;
  nttrc(gd, NSFN_GBLTRM, 6, "tearing down the global handle\n");

  // Abort every connection still registered; the close empties its slot.
  for (int32_t i = 0; gbu->nsgbunst != nullptr && i < gbu->nsgbunos; ++i) {
    nsctx *ctx = gbu->nsgbunst[i];
    if (ctx == nullptr) continue;
    if (ctx->nsctxcxd != nullptr) nsclose(ctx->nsctxcxd, 0, NSCLOSE_ABORT);
    gbu->nsgbunst[i] = nullptr;  // a close that could not run leaves no reference
  }
  nstimdei(gbu);
  free(gbu->nsgbunst);
  free(gbu->nsgbunsl);
  free(gbu->nsgbuntl);
  free(gbu->nsgbunol);
  free(gbu->nsgbubit);
  gbu->nsgbunst = nullptr;
  gbu->nsgbunsl = nullptr;
  gbu->nsgbuntl = nullptr;
  gbu->nsgbunol = nullptr;
  gbu->nsgbubit = nullptr;
  gbu->nsgbumgc = 0;

  bool listed = (gbu->nsgbuflg & NSGBU_INITIALISING) == 0 && gbu->nsgbulnk.nsgblfwd != nullptr;
  nsgbl *list = gd != nullptr ? static_cast<nsgbl *>(gd->nlsgdns) : nullptr;
  if (listed) {
    unlink(gbu);
    if (list != nullptr) --list->nsgblucn;
  }
  // Packet buffers kept for reuse go with the handle.
  nsbfrfl(gbu);
  free(gbu->pool_nscpx_nsgbu);
  if (gbu->pool_nlht_nsgbu != nullptr) nlhthfre(gbu->pool_nlht_nsgbu);
  if (gbu->mplx_ht_nsgbu != nullptr) nlhthfre(gbu->mplx_ht_nsgbu);
  free(gbu);

  if (list != nullptr && list->nsgblucn == 0) {
    ntgbltrm(gd);
    free(list);
    gd->nlsgdns = nullptr;
  }
}

}  // extern "C"
