// Plans: what the interpreter derives once from a descriptor. One entry per
// element outside unions (a union takes two, its begin and its end; its arms
// none), the list of entries that are followed pointers, and the marks that
// tell the walks what kind of value they meet. Also the rules every walker
// shares: which kind an element is, and where a count field lies.
#include <string.h>

#include "network/rpc/interp/type_descriptor.h"
#include "network/rpc/repr/representation.h"

namespace {

// The type bits that do not change an element's kind.
constexpr uint32_t kKindNeutral = NCRF_K_SIGNED | NCRF_T_POINTERS | NCRF_T_INTERNAL |
                                  NCRF_T_INPLACE | NCRF_T_COUNTAFTER | NCRF_T_VARYING;

bool signable(uint32_t kind) {
  return kind == NCRF_K_B1 || kind == NCRF_K_B2 || kind == NCRF_K_B4 || kind == NCRF_K_WORD ||
         kind == NCRF_K_BIGZEL || kind == NCRF_K_B8;
}

}  // namespace

extern "C" {

// Strips the neutral bits and matches what is left exactly, so a type with any other stray bit,
// like the terminator's 0, yields 0. Walkers treat 0 as a refusal.
uint32_t ncrf_kind(uint32_t type) {
  const uint32_t kind = type & ~kKindNeutral;
  switch (kind) {
    case NCRF_K_B1: case NCRF_K_B2: case NCRF_K_B4: case NCRF_K_WORD: case NCRF_K_PTR:
    case NCRF_K_FLOAT: case NCRF_K_DOUBLE: case NCRF_K_BIGZEL: case NCRF_K_B8:
    case NCRF_K_UNION: case NCRF_K_UNION_END: case NCRF_K_RECORD: case NCRF_K_RECORD_END:
    case NCRF_K_TEXT: case NCRF_T_SELFDESC:
      break;
    default:
      return 0;
  }
  // The signed bit is neutral only on whole-number kinds; on a pointer, float or record it makes
  // the type invalid.
  if ((type & NCRF_K_SIGNED) != 0 && !signable(kind)) return 0;
  return kind;
}

int ncrf_is_pointer(uint32_t kind) { return kind == NCRF_K_PTR || kind == NCRF_T_SELFDESC; }

// Records, unions and their end markers yield 0, because their size depends on the elements they
// hold.
uint32_t ncrf_kind_size(const ncrfid *local, uint32_t kind) {
  switch (kind) {
    case NCRF_K_B1: case NCRF_K_TEXT: return 1;
    case NCRF_K_B2: return local->b2_size;
    case NCRF_K_B4: return local->b4_size;
    case NCRF_K_WORD: return local->word_size;
    case NCRF_K_PTR: case NCRF_T_SELFDESC: return local->ptr_size;
    case NCRF_K_FLOAT: return local->float_size;
    case NCRF_K_DOUBLE: return local->double_size;
    case NCRF_K_BIGZEL: return local->bigzel_size;
    case NCRF_K_B8: return local->b8_size;
    default: return 0;
  }
}

// The sign is ignored and values are zero-extended: a one-byte field holding -1 counts as 255.
// Copying with memcpy keeps the read valid at an unaligned address.
uint32_t ncrfgc(const ncrftypc *e, const void *p, uint32_t *out) {
  *out = 0;
  if ((e->type & 0xff0000u) != 0) return 0;
  const uint8_t *b = static_cast<const uint8_t *>(p);
  switch (e->type & ~static_cast<uint32_t>(NCRF_K_SIGNED)) {
    case NCRF_K_B1:
      *out = b[0];
      return 0;
    case NCRF_K_B2: {
      uint16_t v;
      memcpy(&v, b, sizeof v);
      *out = v;
      return 0;
    }
    case NCRF_K_B4:
    case NCRF_K_WORD: {
      uint32_t v;
      memcpy(&v, b, sizeof v);
      *out = v;
      return 0;
    }
    default:
      // No count can be read from a field of another kind.
      return NCRF_E_DESC;
  }
}

// Must agree with the bytes ncrfgc reads, since field_count uses this width to check that the
// field lies inside the received object before reading it.
uint32_t ncrf_count_width(const ncrftypc *e) {
  if ((e->type & 0xff0000u) != 0) return 0;
  switch (e->type & ~static_cast<uint32_t>(NCRF_K_SIGNED)) {
    case NCRF_K_B1: return 1;
    case NCRF_K_B2: return 2;
    case NCRF_K_B4:
    case NCRF_K_WORD: return 4;
    default: return 0;
  }
}

// Expects a negative count, whose magnitude is a distance in elements: -3 means three before e, or
// three after it with NCRF_T_COUNTAFTER. Widening before negation keeps the lowest count from
// overflowing.
const ncrftypc *ncrf_count_elem(const ncrftypc *desc, const ncrftypc *e) {
  const uint32_t k = static_cast<uint32_t>(-static_cast<int64_t>(e->count));
  if ((e->type & NCRF_T_COUNTAFTER) != 0) {
    // The field lies k elements on; it must not be beyond the terminator.
    for (uint32_t i = 1; i <= k; ++i)
      if (e[i].type == 0) return nullptr;
    return e + k;
  }
  if (static_cast<uint64_t>(e - desc) < k) return nullptr;
  return e - k;
}

// The first element's siz is not an offset; ncrf_next_record derives the step between repetitions
// from it.
uint32_t ncrf_elem_offset(const ncrftypc *desc, const ncrftypc *e) { return e == desc ? 0 : e->siz; }

// Expects e to begin a record or union. For record, scalar, union, scalar, union end, record end,
// depth runs 1, 1, 2, 2, 1, 0 and the element after the last is returned. Null means the
// terminator came first.
const ncrftypc *ncrf_after_group(const ncrftypc *e) {
  uint32_t depth = 0;
  for (const ncrftypc *p = e; p->type != 0; ++p) {
    const uint32_t k = ncrf_kind(p->type);
    if (k == NCRF_K_RECORD || k == NCRF_K_UNION) ++depth;
    if ((k == NCRF_K_RECORD_END || k == NCRF_K_UNION_END) && depth > 0 && --depth == 0)
      return p + 1;
  }
  return nullptr;
}

// On success the caller owns the plan, and *mode changes from the request to the varying mark. For
// scalar, union, two arms, union end, pointer, the entries are 0 scalar, 1 union, 2 union end, 3
// pointer, and the pointer list holds 3.
uint32_t ncrfclm(ncrfctx *cx, const ncrftypc *desc, uint8_t *mode, ncrfimp **out) {
  const ncrmctx *m = cx->mctx;
  const bool first_only = *mode == NCRF_MODE_FIRST;
  *out = nullptr;
  uint32_t cap = NCRF_PLAN_ENTRIES;
  auto *plan = static_cast<ncrfimp *>(ncrmalc(m, cap * sizeof(ncrfimp), NCRM_CLASS_OWN));
  if (plan == nullptr) return NCRF_E_NOMEM;
  uint32_t *ppf = nullptr;
  uint32_t pcap = 0, npf = 0;
  if ((desc[0].type & NCRF_T_POINTERS) != 0 || first_only) {
    pcap = NCRF_PLAN_PTRS;
    ppf = static_cast<uint32_t *>(ncrmalc(m, pcap * sizeof(uint32_t), NCRM_CLASS_OWN));
    if (ppf == nullptr) {
      ncrmfr(m, plan, NCRM_CLASS_OWN);
      return NCRF_E_NOMEM;
    }
  }
  uint32_t rc = 0, idx = 0, udepth = 0;
  int32_t rdepth = 0;
  uint8_t flg = 0, varying = 0;
  for (const ncrftypc *e = desc; e->type != 0; ++e) {
    const uint32_t kind = ncrf_kind(e->type);
    if (kind == 0) {
      rc = NCRF_E_KIND;
      break;
    }
    if (e->count < 0) {
      if (kind == NCRF_K_RECORD || kind == NCRF_K_RECORD_END || kind == NCRF_K_UNION_END) {
        rc = NCRF_E_DESC;
        break;
      }
      // Pointers and unions use a negative count to name their count field or discriminant; on
      // other kinds it marks a varying inline array.
      if (!ncrf_is_pointer(kind) && kind != NCRF_K_UNION) {
        varying = 1;
        flg |= NCRF_PLAN_VARYING;
      }
    }
    const bool followed = ncrf_is_pointer(kind) && e->ptr != nullptr;
    if (udepth == 0) {
      plan[idx].ctx = e;
      if (followed && ppf != nullptr) {
        // Keeps a cell free behind the last index, because visit_list reads on until it meets a 0.
        if (npf + 1 >= pcap && !ncrf_grow(m, &ppf, &pcap, NCRF_PLAN_PTRS)) {
          rc = NCRF_E_NOMEM;
          break;
        }
        ppf[npf++] = idx;
      }
    } else if (followed) {
      // Arms have no entry to list, so this flag sends ncrf_visit_fields through the discriminant
      // instead.
      flg |= NCRF_PLAN_UNIONPTR;
    }
    if (kind == NCRF_K_UNION) ++udepth;
    if (kind == NCRF_K_RECORD && first_only) ++rdepth;
    bool stop = false;
    if (kind == NCRF_K_UNION_END) {
      if (udepth == 0) {
        rc = NCRF_E_DESC;
        break;
      }
      if (--udepth == 0) {
        // The entry after the union's begin stands for its end.
        ++idx;
        if (idx + 1 >= cap && !ncrf_grow(m, &plan, &cap, NCRF_PLAN_ENTRIES)) {
          rc = NCRF_E_NOMEM;
          break;
        }
        plan[idx].ctx = e;
      }
    }
    if (kind == NCRF_K_RECORD_END && first_only) --rdepth;
    // A lone scalar stops at once, a record or union at its matching end. The signed depth also
    // lets a stray record end, at -1, stop the walk.
    if (first_only && rdepth <= 0 && udepth == 0) stop = true;
    if (udepth == 0) {
      ++idx;
      // One entry must stay free for the null ctx that ends the plan.
      if (idx + 1 >= cap && !ncrf_grow(m, &plan, &cap, NCRF_PLAN_ENTRIES)) {
        rc = NCRF_E_NOMEM;
        break;
      }
    }
    if (stop) break;
  }
  // The terminator arrived inside an open union.
  if (rc == 0 && udepth != 0) rc = NCRF_E_DESC;
  if (rc != 0) {
    ncrmfr(m, ppf, NCRM_CLASS_OWN);
    ncrmfr(m, plan, NCRM_CLASS_OWN);
    return rc;
  }
  plan[idx].ctx = nullptr;
  plan[0].flg = flg;
  plan[0].ppf = ppf;
  *mode = varying;
  *out = plan;
  return 0;
}

}  // extern "C"
