// The varying-size rule: a value whose descriptor ends in an inline array
// counted by one of its fields is larger than its declared size by the
// elements beyond the first, the end rounded up to the value's largest
// alignment.
#include "network/rpc/interp/layout.h"
#include "network/rpc/interp/type_descriptor.h"
#include "network/rpc/repr/representation.h"

namespace {

bool is_marker(uint32_t kind) {
  return kind == NCRF_K_RECORD || kind == NCRF_K_RECORD_END || kind == NCRF_K_UNION ||
         kind == NCRF_K_UNION_END;
}

// The count of the varying element e: the field |count| elements before it.
bool read_count(const ncrftypc *desc, const ncrftypc *e, const uint8_t *value, uint32_t *n) {
  const uint32_t k = static_cast<uint32_t>(-static_cast<int64_t>(e->count));
  if (static_cast<uint64_t>(e - desc) < k) return false;
  const ncrftypc *c = e - k;
  // A descriptor that came off the wire may place the field anywhere: it
  // must lie inside the value's declared size, which its block holds.
  const uint64_t off = ncrf_elem_offset(desc, c);
  if (off + ncrf_count_width(c) > desc[0].siz) return false;
  return ncrfgc(c, value + off, n) == 0;
}

}  // namespace

extern "C" {

uint32_t ncrfiv(ncrfctx *cx, const void *value, ncrfimp *plan, const ncrfid *local,
                uint32_t *extra) {
  const ncrftypc *tail = nullptr;
  return ncrf_varying_tail(cx, value, plan, local, extra, &tail);
}

uint32_t ncrf_varying_tail(ncrfctx *cx, const void *value, ncrfimp *plan, const ncrfid *local,
                           uint32_t *extra, const ncrftypc **tail) {
  *extra = 0;
  *tail = nullptr;
  const ncrftypc *desc = plan[0].ctx;
  if (desc == nullptr) return NCRF_E_DESC;
  const auto *v = static_cast<const uint8_t *>(value);
  const bool pointers = (desc[0].type & NCRF_T_POINTERS) != 0;
  const ncrftypc *varying = nullptr, *ub = nullptr;
  uint32_t udepth = 0;
  for (const ncrftypc *e = desc; e->type != 0; ++e) {
    const uint32_t kind = ncrf_kind(e->type);
    if (kind == NCRF_K_UNION && udepth++ == 0) ub = e;
    if (kind == NCRF_K_UNION_END && udepth > 0) --udepth;
    if (udepth != 0 || e->count >= 0 || is_marker(kind)) continue;
    if (pointers && ncrf_is_pointer(kind)) continue;
    varying = e;
  }
  uint32_t n = 0;
  if (varying != nullptr) {
    if (!read_count(desc, varying, v, &n)) return NCRF_E_DESC;
  } else if (ub != nullptr && ub->count < 0) {
    uint32_t d = 0;
    if (!read_count(desc, ub, v, &d)) return NCRF_E_DESC;
    // Arm d is the element d places on; it must lie inside the union.
    const ncrftypc *arm = ub;
    for (uint32_t i = 0; i < d; ++i) {
      ++arm;
      if (arm->type == 0 || ncrf_kind(arm->type) == NCRF_K_UNION_END) return NCRF_E_DESC;
    }
    if (d == 0) return NCRF_E_DESC;
    if (ncrf_kind(arm->type) != NCRF_K_RECORD) {
      varying = arm;
    } else {
      ncrfimp *ap = nullptr;
      if (uint32_t rc = ncrf_plan_get(cx, arm, NCRF_MODE_FIRST, &ap)) return rc;
      if ((ap[0].flg & NCRF_PLAN_VARYING) == 0) return 0;
      uint32_t depth = 0;
      for (const ncrftypc *e = arm; e->type != 0; ++e) {
        const uint32_t kind = ncrf_kind(e->type);
        if (kind == NCRF_K_RECORD) ++depth;
        if (kind == NCRF_K_RECORD_END && --depth == 0) break;
        if (e->count < 0 && !is_marker(kind) && !(pointers && ncrf_is_pointer(kind))) {
          varying = e;
          break;
        }
      }
    }
    if (varying == nullptr || varying->count >= 0) return NCRF_E_DESC;
    if (!read_count(desc, varying, v, &n)) return NCRF_E_DESC;
  } else {
    return NCRF_E_DESC;
  }
  *tail = varying;
  if (n < 2) return 0;
  uint64_t end = varying->siz + static_cast<uint64_t>(n) * ncrf_kind_size(local, ncrf_kind(varying->type));
  if (plan[0].llalign == 0) {
    uint32_t a = 0;
    if (uint32_t rc = ncrfila(desc, &a, local)) return rc;
    plan[0].llalign = 1;
    plan[1].llalign = a;
  }
  end = ncrf_align(end, plan[1].llalign, (local->flags & 0x20) != 0);
  if (end <= desc[0].siz) return 0;
  if (end - desc[0].siz > UINT32_MAX) return NCRF_E_DESC;
  *extra = static_cast<uint32_t>(end - desc[0].siz);
  return 0;
}

}  // extern "C"
