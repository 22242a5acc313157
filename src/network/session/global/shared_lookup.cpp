// Finding a transport that a new session can share: the global's table of
// shared transports is searched with a probe record that carries what the
// open would ask for (destination, SDU, characteristics, options).
#include <string.h>

#include "network/session/global/session_internal.h"

namespace {

// The SDU as the open settles it.
uint32_t open_sdu(uint32_t sdu) {
  if (sdu == 0) return 2048;
  if (sdu > 32767) return 32767;
  if (sdu < 512) return 512;
  return sdu;
}

}  // namespace

extern "C" {

int nsgbllup(nsgbd *gbd, nsctx *ctx, const ntaddr *addr, const nsinf *inf) {
  nsgbu *gbu = nsgbdgbu(gbd);
  if (gbu == nullptr || ctx == nullptr || addr == nullptr || inf == nullptr ||
      gbu->mplx_ht_nsgbu == nullptr)
    return -1;
  nsntx probe;
  memset(&probe, 0, sizeof probe);
  probe.ntinfo_nsntx.ntinfdad = *addr;
  probe.nsntxsdu = open_sdu(inf->nsinfsdu);
  probe.ntinfo_nsntx.ntinfcha = inf->nsinfcha;
  probe.nsntxlcl = inf->nsinflcl[1];
  probe.nsntxgbl = inf->nsinfgbl[1];
  if ((inf->nainf_nsinf.naflags_nsnainf & 0x10) == 0) probe.nsntxgbl |= NSOPT_PKTCHK;

  uint8_t *busy = nsgbubusy(gbu);
  if (!nsbusytry(busy)) return -1;
  nsntx *found = static_cast<nsntx *>(nlhthget(gbu->mplx_ht_nsgbu, &probe, sizeof probe));
  int rc = -1;
  // A transport whose busy byte is held is in use by an interrupted caller:
  // it is not shared now rather than waited for.
  if (found != nullptr && nsbusytry(&found->snsbit_nsntx)) {
    ctx->nsctxntx = found;
    rc = 0;
  }
  nsbusyrel(busy);
  nttrc(nsgbdgd(gbd), NSFN_GBLLUP, 6, "%s\n", rc == 0 ? "shared transport found" : "none");
  return rc;
}

}  // extern "C"
