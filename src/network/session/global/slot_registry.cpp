// The registry of connection slots: every open connection occupies one
// slot of its global handle. The slot table, the identifier table and the
// shared-transport table are guarded by the global busy byte; a busy
// global gives 12612 instead of waiting.
#include "network/common/trace/trace.h"
#include "network/common/trace/trace_collection.h"
#include "network/session/global/session_internal.h"

namespace {

int32_t check_in(nsgbu *gbu, nsctx *ctx) {
  if (gbu->nsgbuinc != 0) return NSE_INCONSISTENT;
  int32_t slots = gbu->nsgbunos;
  if (ctx == nullptr) return gbu->nsgbunof > 0 ? 0 : NSE_NOSLOT;
  // The same handle may hold one slot only; the scan ends once every
  // occupied slot has been seen.
  int32_t occupied = slots - gbu->nsgbunof;
  for (int32_t i = 0, seen = 0; i < slots && seen < occupied; ++i) {
    nsctx *held = gbu->nsgbunst[i];
    if (held == nullptr) continue;
    ++seen;
    if (held == ctx || (held->nsctxcxd != nullptr && held->nsctxcxd == ctx->nsctxcxd))
      return NSE_ALREADY_REGISTERED;
  }
  if (gbu->nsgbunof <= 0) return NSE_NOSLOT;
  int32_t slot = gbu->nsgbunxf;
  if (slot < 0 || slot >= slots || gbu->nsgbunst[slot] != nullptr) {
    slot = -1;
    for (int32_t i = 0; i < slots; ++i)
      if (gbu->nsgbunst[i] == nullptr) {
        slot = i;
        break;
      }
    if (slot < 0) return NSE_NOSLOT;  // the free count was wrong: never hand out a held slot
  }
  gbu->nsgbunst[slot] = ctx;
  int32_t next = slot + 1;
  gbu->nsgbunxf = next < slots && gbu->nsgbunst[next] == nullptr ? next : -1;
  nscxd *cxd = ctx->nsctxcxd;
  if (cxd != nullptr) {
    cxd->nscxdcid = slot;
    cxd->nscxdptr[NSCXD_BUSY] = &gbu->nsgbubit[slot];
  }
  gbu->nsgbubit[slot] = 0;
  --gbu->nsgbunof;
  return 0;
}

int32_t check_out(nsgbu *gbu, const nsgbd *gbd, nsctx *ctx) {
  nscxd *cxd = ctx != nullptr ? ctx->nsctxcxd : nullptr;
  int32_t slot = cxd != nullptr ? cxd->nscxdcid : -1;
  if (slot < 0 || slot >= gbu->nsgbunos || gbu->nsgbunst[slot] != ctx) {
    // Not where the handle says: look for it, so a stale index never
    // empties another connection's slot.
    slot = -1;
    for (int32_t i = 0; ctx != nullptr && i < gbu->nsgbunos; ++i)
      if (gbu->nsgbunst[i] == ctx) {
        slot = i;
        break;
      }
    if (slot < 0) return 0;
  }
  gbu->nsgbunst[slot] = nullptr;
  ++gbu->nsgbunof;
  gbu->nsgbunxf = gbu->nsgbunof == gbu->nsgbunos ? 0 : -1;
  nldtcx *trace = static_cast<nldtcx *>(gbd->nsgbdtrc);
  if (trace != nullptr) {
    nlepe scratch = {};
    nldtotdereg(&scratch, trace, reinterpret_cast<const uint32_t *>(&ctx->nsctxcfi),
                ctx->nsctxcfp);
  }
  return 0;
}

}  // namespace

extern "C" {

int32_t nsgblchk(nsgbd *gbd, nsctx *ctx, int add) {
  nsgbu *gbu = nsgbdgbu(gbd);
  if (gbu == nullptr || gbu->nsgbunst == nullptr) return NSE_BADGLOBAL;
  uint8_t *busy = nsgbubusy(gbu);
  if (!nsbusytry(busy)) return NSE_BUSY;
  int32_t rc = add ? check_in(gbu, ctx) : check_out(gbu, gbd, ctx);
  nsbusyrel(busy);
  nttrc(nsgbdgd(gbd), NSFN_GBLCHK, 15, "%s: %d (free %d)\n", add ? "check-in" : "check-out",
        rc, gbu->nsgbunof);
  return rc;
}

}  // extern "C"
