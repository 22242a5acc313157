// What the send walk and the receive walks share: the order in which they
// meet the pointer fields of an object (the same fields with the same slot
// counts, which is what lets the receiver decode pointees that carry no
// lengths of their own), the length of a zero-terminated pointee, and the
// nested run of the interpreter for a self-describing pointee.
#include <string.h>

#include "network/rpc/interp/interpreter.h"
#include "network/rpc/stream/stream.h"

namespace {

bool followed(const ncrftypc *e) {
  return e != nullptr && ncrf_is_pointer(ncrf_kind(e->type)) && e->ptr != nullptr;
}

// The count field ce (of a counted pointer, or a union's discriminant) of
// the object of frame cur. A descriptor that came off the wire may place
// it anywhere: on receive it must lie inside the object as received.
uint32_t field_count(ncrfctx *cx, uint32_t cur, const ncrftypc *desc, const ncrftypc *ce,
                     uint32_t *out) {
  *out = 0;
  const ncrfobj *f = &cx->frame[cur];
  const uint64_t off = ncrf_elem_offset(desc, ce);
  if (cx->channel != nullptr && cx->channel->mode == NCRS_READ) {
    const uint64_t at = static_cast<uint64_t>(f->baddr - f->orgaddr) + off;
    if (at + ncrf_count_width(ce) > f->dlen) return NCRF_E_DESC;
  }
  return ncrfgc(ce, f->baddr + off, out);
}

// One pointer field of the object of frame cur: the number of slots and the
// count rule come from its count (a counted field read from the object; a
// first element of an object that is itself an array of pointers takes the
// frame's count). A counted field whose count is 0 is reported with no
// slots.
uint32_t visit_field(ncrfctx *cx, uint32_t cur, const ncrftypc *e, ncrf_field_fn fn, void *arg) {
  const ncrfobj *f = &cx->frame[cur];
  const ncrftypc *desc = f->toptyctx;
  uint32_t nslots = 1, rule = NCRF_SLOT_ONE, countval = 0;
  if (e == desc && f->count > 0) {
    nslots = f->count;
    rule = e->count == 0 ? NCRF_SLOT_ZERO : NCRF_SLOT_ONE;
  } else if (e->count < 0) {
    const ncrftypc *ce = ncrf_count_elem(desc, e);
    if (ce == nullptr) return NCRF_E_DESC;
    if (uint32_t rc = field_count(cx, cur, desc, ce, &countval)) return rc;
    rule = NCRF_SLOT_COUNTED;
    if (countval == 0) nslots = 0;
  } else if (e->count > 0) {
    nslots = static_cast<uint32_t>(e->count);
  } else {
    rule = NCRF_SLOT_ZERO;
  }
  return fn(cx, cur, e, nslots, ncrf_elem_offset(desc, e), rule, countval, arg);
}

// The fields named by a plan's pointer list (which ends at the first 0
// after its first cell).
uint32_t visit_list(ncrfctx *cx, uint32_t cur, const ncrfimp *plan, ncrf_field_fn fn, void *arg) {
  const uint32_t *ppf = plan[0].ppf;
  if (ppf == nullptr) return 0;
  for (uint32_t i = 0; i == 0 || ppf[i] != 0; ++i) {
    const ncrftypc *e = plan[ppf[i]].ctx;
    if (!followed(e)) {
      if (i == 0) break;
      continue;
    }
    if (uint32_t rc = visit_field(cx, cur, e, fn, arg)) return rc;
  }
  return 0;
}

// A block the run allocated that the caller's table must take over.
bool movable(const ncrfpadr *a, const void *top) {
  return a->moa != nullptr && a->moa != top &&
         (a->flg & (NCRF_ADDR_INTERNAL | NCRF_ADDR_INPLACE | NCRF_ADDR_ALIAS)) == 0;
}

}  // namespace

extern "C" {

uint32_t ncrf_zero_count(const ncrftypc *t, const uint8_t *p, uint32_t elsize, uint64_t *n) {
  const uint32_t k = ncrf_kind(t->type);
  if (k == NCRF_K_B1 || k == NCRF_K_TEXT) {
    *n = strlen(reinterpret_cast<const char *>(p));
    return 0;
  }
  if (elsize == 0) return NCRF_E_DESC;
  uint64_t i = 0;
  for (;; ++i) {
    const uint8_t *el = p + i * elsize;
    uint32_t b = 0;
    while (b < elsize && el[b] == 0) ++b;
    if (b == elsize) break;
  }
  *n = i;
  return 0;
}

uint32_t ncrf_nested_run(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *e) {
  const ncrmctx *m = cx->mctx;
  auto *frames = static_cast<ncrfobj *>(ncrmalc(m, NCRF_FRAMES * sizeof(ncrfobj), NCRM_CLASS_OWN));
  auto *addrs = static_cast<ncrfpadr *>(ncrmalc(m, NCRF_ADDRS * sizeof(ncrfpadr), NCRM_CLASS_OWN));
  if (frames == nullptr || addrs == nullptr) {
    ncrmfr(m, frames, NCRM_CLASS_OWN);
    ncrmfr(m, addrs, NCRM_CLASS_OWN);
    return NCRF_E_NOMEM;
  }
  ncrfobj *old_frame = cx->frame;
  ncrfpadr *old_addrs = cx->addrs;
  const uint32_t old_frsz = cx->frsz, old_aindx = cx->aindx;
  uint32_t old_asz = cx->asz;
  const uint16_t old_off = cx->mflg_off;
  cx->frame = frames;
  cx->frsz = NCRF_FRAMES;
  cx->addrs = addrs;
  cx->asz = NCRF_ADDRS;
  cx->aindx = 0;
  cx->mflg_off = static_cast<uint16_t>(cx->mflg_off | NCRF_MFLG_OWNS);
  uint32_t rc = ncrfintn(cx, value, length, e);
  // The run's own table is dropped below, yet only it knows the blocks the
  // receive allocated. The caller records the pointee itself when the run
  // succeeds; every other block (what the pointee's own pointer fields
  // lead to) moves into the caller's table, so the caller's release frees
  // it as it frees everything else received. After a failed receive the
  // run frees them all. Sending records the caller's memory, which is
  // never ours to free.
  uint32_t moved = 0;
  if (rc == 0 && cx->channel->mode == NCRS_READ) {
    void *top = nullptr;
    if (length == 0) memcpy(&top, value, sizeof top);
    for (uint32_t i = 0; i < cx->aindx; ++i)
      if (movable(&cx->addrs[i], top)) ++moved;
    while (old_aindx + moved > old_asz) {
      if (!ncrf_grow(m, &old_addrs, &old_asz, NCRF_ADDRS)) {
        rc = NCRF_E_NOMEM;
        moved = 0;
        break;
      }
    }
    if (rc == 0) {
      uint32_t to = old_aindx;
      for (uint32_t i = 0; i < cx->aindx; ++i) {
        ncrfpadr *a = &cx->addrs[i];
        if (!movable(a, top)) continue;
        // Only the block moves: with no peer address the entry can never
        // be taken for a duplicate of one of the caller's pointers.
        memset(&old_addrs[to], 0, sizeof old_addrs[to]);
        old_addrs[to++].moa = a->moa;
        a->moa = nullptr;
      }
      // What stays (the pointee, the peer addresses) is the run's to drop.
      for (uint32_t i = 0; i < cx->aindx; ++i) cx->addrs[i].moa = nullptr;
      ncrf_addr_release(cx, 0);
    }
  }
  if (rc != 0 && cx->channel->mode == NCRS_READ) ncrf_addr_release(cx, 0);
  ncrmfr(m, cx->frame, NCRM_CLASS_OWN);
  ncrmfr(m, cx->addrs, NCRM_CLASS_OWN);
  cx->frame = old_frame;
  cx->frsz = old_frsz;
  cx->addrs = old_addrs;
  cx->asz = old_asz;
  cx->aindx = old_aindx + moved;
  cx->mflg_off = old_off;
  return rc;
}

int ncrf_next_record(ncrfctx *cx, uint32_t cur) {
  ncrfobj *f = &cx->frame[cur];
  if ((f->state & NCRF_FR_REPEAT) == 0) return 0;
  if (f->count <= 1) {
    f->state &= ~static_cast<uint32_t>(NCRF_FR_REPEAT);
    return 0;
  }
  --f->count;
  const ncrftypc *t = f->toptyctx;
  const uint32_t per = t[0].count > 1 ? static_cast<uint32_t>(t[0].count) : 1;
  f->baddr += t[0].siz / per;
  return 1;
}

uint32_t ncrf_visit_fields(ncrfctx *cx, uint32_t cur, ncrf_field_fn fn, void *arg) {
  const ncrfimp *plan = cx->frame[cur].map;
  if ((plan[0].flg & NCRF_PLAN_UNIONPTR) == 0) return visit_list(cx, cur, plan, fn, arg);
  for (uint32_t i = 0; plan[i].ctx != nullptr; ++i) {
    const ncrftypc *e = plan[i].ctx;
    if (followed(e)) {
      if (uint32_t rc = visit_field(cx, cur, e, fn, arg)) return rc;
      continue;
    }
    if (ncrf_kind(e->type) != NCRF_K_UNION || e->count >= 0) continue;
    const ncrftypc *desc = cx->frame[cur].toptyctx;
    const ncrftypc *ce = ncrf_count_elem(desc, e);
    if (ce == nullptr) return NCRF_E_DESC;
    uint32_t d = 0;
    if (uint32_t rc = field_count(cx, cur, desc, ce, &d)) return rc;
    const ncrftypc *arm = e;
    for (uint32_t k = 0; k < d; ++k) {
      ++arm;
      if (arm->type == 0 || ncrf_kind(arm->type) == NCRF_K_UNION_END) return NCRF_E_DESC;
    }
    if (d == 0) return NCRF_E_DESC;
    cx->frame[cur].dscrctx = arm;
    if (followed(arm)) {
      if (uint32_t rc = visit_field(cx, cur, arm, fn, arg)) return rc;
    } else if (ncrf_kind(arm->type) == NCRF_K_RECORD) {
      ncrfimp *ap = nullptr;
      if (uint32_t rc = ncrf_plan_get(cx, arm, NCRF_MODE_FIRST, &ap)) return rc;
      if (uint32_t rc = visit_list(cx, cur, ap, fn, arg)) return rc;
    }
  }
  return 0;
}

}  // extern "C"
