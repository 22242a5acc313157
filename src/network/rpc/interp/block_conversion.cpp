// In-place conversion of a block that arrived in the peer's conventions but
// in the local layout (the reordering receive walk): each element of the
// descriptor is converted at its own offset by the scalar rules. Pointer
// cells are left to the pointer step; of a discriminated union only the arm
// the discriminant chooses is converted, the other arms stay as received.
//
// The descriptor may have come off the wire (self-describing values), so
// every element is checked to lie inside the block before it is touched.
#include <string.h>

#include "network/rpc/interp/interpreter.h"
#include "network/rpc/interp/scalar_rules.h"

namespace {

// Unions nest no deeper than this; a deeper descriptor is refused rather
// than recursed through.
constexpr uint32_t kMaxUnionDepth = 32;

// One block under conversion: the descriptor its offsets are taken from,
// where the (current record of the) block starts and how many bytes lie
// from there to the block's end.
struct span {
  ncrfctx *cx;
  const ncrftypc *desc;
  uint8_t *base;
  uint64_t len;
  bool varying;  // convert only the varying inline arrays (their tails have arrived)
};

bool scalar_kind(uint32_t k) {
  switch (k) {
    case NCRF_K_B1:
    case NCRF_K_B2:
    case NCRF_K_B4:
    case NCRF_K_WORD:
    case NCRF_K_BIGZEL:
    case NCRF_K_B8:
    case NCRF_K_FLOAT:
    case NCRF_K_DOUBLE:
    case NCRF_K_TEXT:
      return true;
    default:
      return false;
  }
}

uint32_t local_size(ncrfctx *cx, uint32_t kind) {
  return ncrf_kind_size(ncrf_native_record(cx->npd_global), kind);
}

// Converts n values of e's kind at offset off of the span.
uint32_t convert_values(const span &s, const ncrftypc *e, uint64_t off, uint64_t n) {
  const uint32_t kind = ncrf_kind(e->type);
  const uint32_t size = local_size(s.cx, kind);
  if (size == 0) return NCRF_E_KIND;
  if (n == 0) return 0;
  if (off > s.len || n > (s.len - off) / size) return NCRF_E_DESC;
  return ncrf_scalar_in_place(s.cx, e->type & 0xffffu, s.base + off, static_cast<uint32_t>(n));
}

// The value of the count field ce, converted: a field that lies before the
// element asking for it has been converted already; one after it is
// converted in a copy.
uint32_t count_of(const span &s, const ncrftypc *e, const ncrftypc *ce, uint32_t *v) {
  const uint32_t kind = ncrf_kind(ce->type);
  if (kind != NCRF_K_B1 && kind != NCRF_K_B2 && kind != NCRF_K_B4 && kind != NCRF_K_WORD)
    return NCRF_E_DESC;
  const uint32_t size = local_size(s.cx, kind);
  const uint64_t off = ncrf_elem_offset(s.desc, ce);
  if (size == 0 || off > s.len || size > s.len - off) return NCRF_E_DESC;
  if (ce < e) {
    return ncrfgc(ce, s.base + off, v);
  }
  uint8_t copy[8] = {};
  memcpy(copy, s.base + off, size);
  if (uint32_t rc = ncrf_scalar_in_place(s.cx, ce->type & 0xffffu, copy, 1)) return rc;
  return ncrfgc(ce, copy, v);
}

uint32_t walk(const span &s, const ncrftypc *from, const ncrftypc *stop, bool in_arm, uint32_t depth);

// One element outside the record and union markers.
uint32_t element(const span &s, const ncrftypc *e, bool in_arm) {
  const uint32_t kind = ncrf_kind(e->type);
  if (ncrf_is_pointer(kind)) {
    // A pointer in an arm whose count lies after it would be sized by a
    // field of another arm's bytes: refused.
    if (in_arm && e->count < 0 && (e->type & NCRF_T_COUNTAFTER) != 0) return NCRF_E_DESC;
    return 0;
  }
  if (!scalar_kind(kind)) return NCRF_E_KIND;
  const uint64_t off = ncrf_elem_offset(s.desc, e);
  if (e->count >= 0) {
    if (s.varying) return 0;
    return convert_values(s, e, off, static_cast<uint32_t>(e->count));
  }
  // A varying inline array: converted once its tail has arrived, with the
  // count its (converted) count field gives.
  if (!s.varying) return 0;
  const ncrftypc *ce = ncrf_count_elem(s.desc, e);
  if (ce == nullptr) return NCRF_E_DESC;
  uint32_t n = 0;
  if (uint32_t rc = count_of(s, e, ce, &n)) return rc;
  return convert_values(s, e, off, n);
}

// A discriminated union at u: converts the chosen arm and returns in *next
// the element after the union.
uint32_t union_arm(const span &s, const ncrftypc *u, const ncrftypc **next, uint32_t depth) {
  if (depth >= kMaxUnionDepth) return NCRF_E_DESC;
  // Only unions that name their discriminant say which bytes to convert.
  if (u->count >= 0) return NCRF_E_DESC;
  const ncrftypc *after = ncrf_after_group(u);
  if (after == nullptr) return NCRF_E_DESC;
  *next = after;
  const ncrftypc *ce = ncrf_count_elem(s.desc, u);
  if (ce == nullptr) return NCRF_E_DESC;
  uint32_t d = 0;
  if (uint32_t rc = count_of(s, u, ce, &d)) return rc;
  if (d == 0) return NCRF_E_DESC;
  // The arm is the element d places on, as the pointer step counts it.
  if (d > static_cast<uint64_t>(after - u)) return NCRF_E_DESC;
  const ncrftypc *arm = u + d;
  const uint32_t ak = ncrf_kind(arm->type);
  if (arm->type == 0 || arm >= after - 1 || ak == NCRF_K_RECORD_END || ak == NCRF_K_UNION_END)
    return NCRF_E_DESC;
  if (ak == NCRF_K_UNION) {
    const ncrftypc *skip = nullptr;
    return union_arm(s, arm, &skip, depth + 1);
  }
  if (ak == NCRF_K_RECORD) {
    const ncrftypc *end = ncrf_after_group(arm);
    if (end == nullptr) return NCRF_E_DESC;
    return walk(s, arm + 1, end - 1, true, depth + 1);
  }
  return element(s, arm, true);
}

// Converts the elements from from up to stop (exclusive; null: the
// descriptor's end).
uint32_t walk(const span &s, const ncrftypc *from, const ncrftypc *stop, bool in_arm, uint32_t depth) {
  for (const ncrftypc *e = from; e->type != 0 && e != stop;) {
    const uint32_t kind = ncrf_kind(e->type);
    if (kind == NCRF_K_UNION) {
      const ncrftypc *next = nullptr;
      if (uint32_t rc = union_arm(s, e, &next, depth)) return rc;
      e = next;
      continue;
    }
    if (kind != NCRF_K_RECORD && kind != NCRF_K_RECORD_END && kind != NCRF_K_UNION_END) {
      if (uint32_t rc = element(s, e, in_arm)) return rc;
    }
    ++e;
  }
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncrf_convert_block(ncrfctx *cx, const ncrftypc *desc, uint8_t *p, uint32_t len, uint32_t reps,
                            int varying) {
  if (ncrf_native_record(cx->npd_global) == nullptr) return NCRF_E_NOMEM;
  const uint32_t k0 = ncrf_kind(desc[0].type);
  if (k0 != NCRF_K_RECORD && k0 != NCRF_K_UNION) {
    // An array of one kind: every whole value the block holds.
    if (ncrf_is_pointer(k0) || varying) return 0;
    if (!scalar_kind(k0)) return NCRF_E_KIND;
    const uint32_t size = local_size(cx, k0);
    if (size == 0) return NCRF_E_KIND;
    span s{cx, desc, p, len, false};
    return convert_values(s, desc, 0, len / size);
  }
  const uint32_t per = desc[0].count > 1 ? static_cast<uint32_t>(desc[0].count) : 1;
  const uint64_t stride = desc[0].siz / per;
  if (reps == 0) reps = stride != 0 && len / stride > 1 ? static_cast<uint32_t>(len / stride) : 1;
  if (stride == 0 && reps > 1) return NCRF_E_DESC;
  for (uint32_t r = 0; r < reps; ++r) {
    const uint64_t at = stride * r;
    if (at > len) return NCRF_E_DESC;
    span s{cx, desc, p + at, len - at, varying != 0};
    if (uint32_t rc = walk(s, desc, nullptr, false, 0)) return rc;
  }
  return 0;
}

}  // extern "C"
