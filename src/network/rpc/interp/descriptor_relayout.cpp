// A descriptor received from a peer whose sizes or alignments differ
// describes the peer's layout. Before a value is received into local memory
// the descriptor is rewritten for this side: every element's offset becomes
// the local one, the first element's size the local size, the arms of each
// union the union's offset (a record arm laid out on its own from there),
// and every sub-descriptor it leads to likewise. The layouts are entered in
// the plan cache under the descriptors' addresses.
//
// Only discriminated unions can be rewritten: the bytes of a union whose
// begin element has a count of 0 or more travel as they are, and no local
// layout of them can be made, so such a descriptor is refused.
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/interp/layout.h"

namespace {

uint32_t lay_out(ncrfctx *cx, ncrftypc *d, uint8_t mode, const ncrfid *local, uint32_t *size,
                 ncrfimp **plan) {
  uint8_t m = mode;
  if (uint32_t rc = ncrfosz(cx, d, size, &m, local, plan)) return rc;
  // A plan of an earlier descriptor at the same address is no longer its.
  ncrf_plan_neutralise(cx->gcx, d);
  if (uint32_t rc = ncrf_plan_enter(cx->gcx, d, *plan)) {
    ncrf_plan_free(cx->mctx, *plan);
    *plan = nullptr;
    return rc;
  }
  return 0;
}

uint32_t rewrite_union(ncrfctx *cx, ncrftypc *ub, uint32_t uoff, const ncrfid *local);

// Gives the elements of a plan their offsets (plus base), and the unions
// among them their arms' offsets.
uint32_t apply(ncrfctx *cx, ncrfimp *plan, const ncrftypc *skip, uint32_t base, const ncrfid *local) {
  for (uint32_t i = 0; plan[i].ctx != nullptr; ++i) {
    auto *e = const_cast<ncrftypc *>(plan[i].ctx);
    if (e == skip) {
      if (ncrf_kind(e->type) == NCRF_K_UNION) {
        if (uint32_t rc = rewrite_union(cx, e, 0, local)) return rc;
      }
      continue;
    }
    e->siz = base + plan[i].pos;
    if (ncrf_kind(e->type) == NCRF_K_UNION) {
      if (uint32_t rc = rewrite_union(cx, e, e->siz, local)) return rc;
    }
  }
  return 0;
}

uint32_t rewrite_union(ncrfctx *cx, ncrftypc *ub, uint32_t uoff, const ncrfid *local) {
  if (ub->count >= 0) return NCRF_E_DESC;
  ncrftypc *arm = ub + 1;
  while (arm->type != 0 && ncrf_kind(arm->type) != NCRF_K_UNION_END) {
    const uint32_t k = ncrf_kind(arm->type);
    if (k == NCRF_K_RECORD) {
      uint32_t size = 0;
      ncrfimp *plan = nullptr;
      if (uint32_t rc = lay_out(cx, arm, NCRF_MODE_FIRST, local, &size, &plan)) return rc;
      if (uint32_t rc = apply(cx, plan, arm, uoff, local)) return rc;
      arm->siz = size;
    } else if (k == NCRF_K_UNION) {
      if (uint32_t rc = rewrite_union(cx, arm, uoff, local)) return rc;
    } else {
      arm->siz = uoff;
    }
    const ncrftypc *next = (k == NCRF_K_RECORD || k == NCRF_K_UNION) ? ncrf_after_group(arm) : arm + 1;
    if (next == nullptr) return NCRF_E_DESC;
    arm = const_cast<ncrftypc *>(next);
  }
  return arm->type == 0 ? NCRF_E_DESC : 0;
}

uint32_t relayout_one(ncrfctx *cx, ncrftypc *d, const ncrfid *local) {
  uint32_t size = 0;
  ncrfimp *plan = nullptr;
  if (uint32_t rc = lay_out(cx, d, NCRF_MODE_WHOLE, local, &size, &plan)) return rc;
  if (uint32_t rc = apply(cx, plan, d, 0, local)) return rc;
  d[0].siz = size;
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncrf_relayout(ncrfctx *cx, ncrftypc *desc, ncrftypc **subs, uint32_t nsubs) {
  const ncrfid *local = ncrf_native_record(cx->npd_global);
  if (local == nullptr) return NCRF_E_NOMEM;
  if (uint32_t rc = relayout_one(cx, desc, local)) return rc;
  for (uint32_t i = 0; i < nsubs; ++i)
    if (uint32_t rc = relayout_one(cx, subs[i], local)) return rc;
  return 0;
}

}  // extern "C"
