// Global contexts: created by ncroini with the caller's network global
// context, ended by ncrotrm with everything below them.
//
// A global context needs a network global context: the native
// representation is reached only through it. ncroini refuses a null one
// (NCRO_E_NOTAVAIL), so no global context exists without it.
#include <stdlib.h>
#include <string.h>

#include "network/rpc/ops/operation_layer.h"

extern "C" {

nlstdgd *ncro_netglobal(const ncrogcx *gcx) {
  return gcx->pcx != nullptr ? gcx->pcx : gcx->npd;
}

uint32_t ncroini(void *pd, ncrogcx **out, const ncrogpm *gpm, nlstdgd *pcx) {
  if (out == nullptr) return NCRO_E_NOTAVAIL;
  *out = nullptr;
  if (pcx == nullptr) return NCRO_E_NOTAVAIL;
  uint32_t nsc = gpm != nullptr ? gpm->nsc : 0;
  if (nsc == 0) nsc = NCRO_NSC_DEFAULT;
  if (nsc > NCRO_NSC_MAX) nsc = NCRO_NSC_MAX;
  const ncrmctx *hooks = gpm != nullptr && gpm->mctx != nullptr ? gpm->mctx : &ncrmdflt;

  // The global's copy of the hooks comes from the system allocator, so that
  // the hooks can free everything else.
  auto *own = static_cast<ncrmctx *>(malloc(sizeof(ncrmctx)));
  if (own == nullptr) return NCRO_E_NOMEM;
  *own = *hooks;
  static_assert(sizeof(ncrogcx) % alignof(ncroscx *) == 0, "slots follow the record");
  const size_t size = sizeof(ncrogcx) + nsc * sizeof(ncroscx *);
  auto *g = static_cast<ncrogcx *>(ncrmalc(own, size, NCRM_CLASS_OWN));
  if (g == nullptr) {
    free(own);
    return NCRO_E_NOMEM;
  }
  g->pd = pd;
  g->pcx = pcx;
  g->npd = pcx;
  g->sct = reinterpret_cast<ncroscx **>(g + 1);
  g->nsc = static_cast<uint16_t>(nsc);
  g->mctx = own;
  g->rfsz = NCRO_RFSZ;
  g->sbg.gcx = g;
  if (ncrf_plan_cache_init(g) != 0) {
    ncrmfr(own, g, NCRM_CLASS_OWN);
    free(own);
    return NCRO_E_NOMEM;
  }
  *out = g;
  return 0;
}

uint32_t ncrotrm(ncrogcx *gcx) {
  if (gcx == nullptr) return 0;
  // The break signals are given back and the endpoint closed first: a
  // handler must not reach services that are being taken apart.
  if ((gcx->sbg.flg & NCROSBG_OPEN) != 0) ncrobrtrm(&gcx->sbg);
  for (uint32_t i = 0; i < gcx->nsc; ++i)
    if (gcx->sct[i] != nullptr) ncrodsc(gcx->sct[i]);
  if ((gcx->flg & (NCROG_BINDING | NCROG_ROUTING)) != 0 || gcx->rslv != nullptr) ncrorr(gcx, nullptr);
  ncrr_teardown(gcx);
  ncrf_plan_cache_free(gcx);
  ncrmctx *own = gcx->mctx;
  for (ncrorfcx &entry : gcx->rfid) {
    if (entry.remote == nullptr) continue;
    ncrf_free_tables(own, entry.remote);
    ncrmfr(own, entry.remote, NCRM_CLASS_OWN);
    entry.remote = nullptr;
  }
  ncrmfr(own, gcx, NCRM_CLASS_OWN);
  free(own);
  return 0;
}

}  // extern "C"
