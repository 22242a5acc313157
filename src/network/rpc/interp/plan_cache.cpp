// The plan cache of a global context: 101 bucket cells followed by overflow
// cells (30 at first, doubling), each holding a plan, its key (the address
// of the descriptor's first element) and the index of the next cell of its
// chain. Cells are never removed; every plan lives until the global context
// ends.
#include <stdint.h>
#include <string.h>

#include "network/rpc/interp/type_descriptor.h"
#include "network/rpc/ops/operation_layer.h"

namespace {

uint32_t bucket(const ncrogcx *gcx, const void *key) {
  return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(key) >> gcx->msh) % NCRF_PLAN_BUCKETS);
}

}  // namespace

extern "C" {

uint32_t ncrf_plan_cache_init(ncrogcx *gcx) {
  const size_t cells = NCRF_PLAN_BUCKETS + NCRF_PLAN_OVERFLOW;
  gcx->maps = static_cast<ncrofadr *>(ncrmalc(gcx->mctx, cells * sizeof(ncrofadr), NCRM_CLASS_OWN));
  if (gcx->maps == nullptr) return NCRO_E_NOMEM;
  gcx->mdx = 0;
  gcx->msz = NCRF_PLAN_OVERFLOW;
  gcx->msh = NCRF_PLAN_SHIFT;
  return 0;
}

void ncrf_plan_free(const ncrmctx *m, ncrfimp *plan) {
  if (plan == nullptr) return;
  if (ncrfrmp *rmt = plan[0].rmt) {
    for (uint32_t i = 0; i < rmt[0].rmtsz && rmt[i].rfid != nullptr; ++i) {
      if (rmt[i].rmtmap != nullptr) ncrmfr(m, rmt[i].rmtmap[0].ppf, NCRM_CLASS_OWN);
      ncrmfr(m, rmt[i].rmtmap, NCRM_CLASS_OWN);
    }
    ncrmfr(m, rmt, NCRM_CLASS_OWN);
  }
  ncrmfr(m, plan[0].ppf, NCRM_CLASS_OWN);
  ncrmfr(m, plan, NCRM_CLASS_OWN);
}

void ncrf_plan_cache_free(ncrogcx *gcx) {
  if (gcx->maps != nullptr) {
    const uint32_t cells = NCRF_PLAN_BUCKETS + gcx->msz;
    for (uint32_t i = 0; i < cells; ++i) ncrf_plan_free(gcx->mctx, gcx->maps[i].map);
  }
  ncrmfr(gcx->mctx, gcx->maps, NCRM_CLASS_OWN);
  gcx->maps = nullptr;
  gcx->mdx = 0;
  gcx->msz = 0;
}

ncrfimp *ncrf_plan_find(ncrogcx *gcx, const void *key) {
  if (gcx->maps == nullptr || key == nullptr) return nullptr;
  uint32_t i = bucket(gcx, key);
  for (;;) {
    const ncrofadr &c = gcx->maps[i];
    if (c.ctx == key) return c.map;
    if (c.dup == 0) return nullptr;
    i = c.dup;
  }
}

uint32_t ncrf_plan_enter(ncrogcx *gcx, const void *key, ncrfimp *plan) {
  uint32_t i = bucket(gcx, key);
  if (gcx->maps[i].ctx != nullptr) {
    while (gcx->maps[i].dup != 0) i = gcx->maps[i].dup;
    // Room for the next overflow cell is made before the chain is touched,
    // so that a failure leaves the cache as it was.
    if (gcx->mdx + 1 >= gcx->msz) {
      const uint32_t msz = gcx->msz * 2;
      auto *cells = static_cast<ncrofadr *>(ncrmrl(
          gcx->mctx, gcx->maps, (NCRF_PLAN_BUCKETS + static_cast<size_t>(msz)) * sizeof(ncrofadr),
          NCRM_CLASS_OWN));
      if (cells == nullptr) return NCRF_E_NOMEM;
      memset(cells + NCRF_PLAN_BUCKETS + gcx->msz, 0, (msz - gcx->msz) * sizeof(ncrofadr));
      gcx->maps = cells;
      gcx->msz = msz;
    }
    const uint32_t next = NCRF_PLAN_BUCKETS + gcx->mdx++;
    gcx->maps[i].dup = next;
    i = next;
  }
  gcx->maps[i].ctx = key;
  gcx->maps[i].map = plan;
  gcx->maps[i].dup = 0;
  return 0;
}

uint32_t ncrf_plan_get(ncrfctx *cx, const ncrftypc *desc, uint8_t mode, ncrfimp **out) {
  ncrogcx *gcx = cx->gcx;
  if (ncrfimp *p = ncrf_plan_find(gcx, desc)) {
    *out = p;
    return 0;
  }
  uint8_t m = mode;
  ncrfimp *plan = nullptr;
  if (uint32_t rc = ncrfclm(cx, desc, &m, &plan)) return rc;
  if (uint32_t rc = ncrf_plan_enter(gcx, desc, plan)) {
    ncrf_plan_free(cx->mctx, plan);
    return rc;
  }
  *out = plan;
  return 0;
}

void ncrf_plan_neutralise(ncrogcx *gcx, const void *key) {
  if (gcx->maps == nullptr || key == nullptr) return;
  const uint32_t cells = NCRF_PLAN_BUCKETS + gcx->msz;
  for (uint32_t i = 0; i < cells; ++i)
    if (gcx->maps[i].ctx == key) gcx->maps[i].ctx = gcx->maps[i].map;
}

}  // extern "C"
