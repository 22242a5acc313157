// Layout computation. A record starts at an offset aligned to the largest
// alignment of what it holds and ends padded to it; a record with a count
// above 1 is laid out that many times back to back; a union takes the size
// and alignment of its largest arm, its arms all starting at the union's
// offset. Representations whose alignments are not powers of two align by
// remainder, the kinds that need it being flagged in the representation.
//
// The walk is recursive; its depth is bounded by the 16 levels of record
// and union nesting that the walks of the interpreter support.
#include "network/rpc/interp/layout.h"

#include <string.h>

#include "network/rpc/common/rpc_base.h"

namespace {

constexpr uint32_t kEndByRemainder = 0x20;    // record, union and value ends by remainder
constexpr uint32_t kDoubleFirst = 0x10;       // the double first-field rule
constexpr uint32_t kUnionUnrounded = 0x04000000;
constexpr uint32_t kStructRemainder = 0x00400000;

struct kind_align {
  uint32_t align;
  uint32_t remainder_bit;
};

kind_align align_of(const ncrfid *r, uint32_t kind) {
  switch (kind) {
    case NCRF_K_B1: case NCRF_K_TEXT: return {r->b1_align, 0x00010000};
    case NCRF_K_B2: return {r->b2_align, 0x00020000};
    case NCRF_K_B4: return {r->b4_align, 0x00040000};
    case NCRF_K_B8: return {r->b8_align, 0x00080000};
    case NCRF_K_WORD: return {r->word_align, 0x00100000};
    case NCRF_K_PTR: case NCRF_T_SELFDESC: return {r->ptr_align, 0x00200000};
    case NCRF_K_DOUBLE: return {r->double_align, 0x00800000};
    case NCRF_K_FLOAT: return {r->float_align, 0x01000000};
    case NCRF_K_BIGZEL: return {r->bigzel_align, 0x02000000};
    default: return {r->struct_align, kStructRemainder};
  }
}

bool is_scalar(uint32_t kind) {
  return kind != 0 && kind != NCRF_K_UNION && kind != NCRF_K_UNION_END &&
         kind != NCRF_K_RECORD && kind != NCRF_K_RECORD_END;
}

// The conversion-difference bits that keep an element of a kind out of a
// run of bytes moved as one block.
bool joins_run(const ncrfctx *cx, const ncrftypc *e, uint32_t kind) {
  if (e->count < 0) return false;
  switch (kind) {
    case NCRF_K_B1: return e->count >= 1;
    case NCRF_K_TEXT: return (cx->flags & 0x2) == 0;
    case NCRF_K_B2: return (cx->flags & 0x101010) == 0;
    case NCRF_K_B4: return (cx->flags & 0x202020) == 0;
    case NCRF_K_WORD: return (cx->flags & 0x404040) == 0;
    case NCRF_K_FLOAT: return (cx->flags & 0x5040200) == 0;
    case NCRF_K_DOUBLE: return (cx->flags & 0x6080400) == 0;
    case NCRF_K_BIGZEL: return (cx->flags & 0x820100) == 0;
    case NCRF_K_B8: return cx->secf == 0;
    default: return false;
  }
}

uint32_t count_of(const ncrftypc *e) { return e->count > 0 ? static_cast<uint32_t>(e->count) : 1; }

// The state of one layout computation.
struct layout {
  ncrfctx *cx;
  const ncrfid *rep;
  uint8_t mode;
  bool pointers;       // the descriptor's first element carries NCRF_T_POINTERS
  ncrfimp *plan;       // null in mode 1
  uint32_t cap;
  uint32_t idx;
  uint32_t *ppf;
  uint32_t pcap;
  uint32_t npf;
  int64_t run;         // entry that starts the current run, or -1
  uint8_t flg;
  uint8_t varying;
  bool mark;           // the double first-field rule's stop mark
  uint32_t rdepth;     // open records outside unions
  uint32_t udepth;     // open unions and records inside unions
  uint32_t rc;
};

bool fail(layout &L, uint32_t rc) {
  if (L.rc == 0) L.rc = rc;
  return false;
}

bool next_entry(layout &L) {
  if (L.plan == nullptr) return true;
  if (++L.idx + 1 < L.cap || ncrf_grow(L.cx->mctx, &L.plan, &L.cap, NCRF_PLAN_ENTRIES)) return true;
  return fail(L, NCRF_E_NOMEM);
}

bool add_pointer(layout &L) {
  if (L.npf + 1 >= L.pcap && !ncrf_grow(L.cx->mctx, &L.ppf, &L.pcap, NCRF_PLAN_PTRS))
    return fail(L, NCRF_E_NOMEM);
  L.ppf[L.npf++] = L.idx;
  return true;
}

// Checks an element's count and notes a varying inline array.
bool check_count(layout &L, const ncrftypc *e, uint32_t kind) {
  if (e->count >= 0) return true;
  if (kind == NCRF_K_RECORD || kind == NCRF_K_RECORD_END || kind == NCRF_K_UNION_END)
    return fail(L, NCRF_E_DESC);
  if (!ncrf_is_pointer(kind) && kind != NCRF_K_UNION) L.varying = 1;
  return true;
}

// A scalar's alignment under the double first-field rule: doubled inside a
// record whose first field is a double, until the stop mark is set; a
// double in a nested record of another first field sets the mark.
uint32_t scalar_align(layout &L, uint32_t kind, uint32_t first_kind, uint32_t level, bool fresh) {
  uint32_t a = align_of(L.rep, kind).align;
  if (kind != NCRF_K_DOUBLE || (L.rep->flags & kDoubleFirst) == 0) return a;
  if (first_kind == NCRF_K_DOUBLE && !L.mark && fresh) return 2 * a + 1;
  if (first_kind != NCRF_K_DOUBLE && level >= 2) L.mark = true;
  return a;
}

const ncrftypc *inside(layout &L, const ncrftypc *e, uint32_t first_kind, uint32_t level,
                       bool fresh, uint64_t *size, uint32_t *align);

// Lays out one element outside unions (a scalar, a pointer, a record with
// all it holds, or a union), moving *off past it. Entries are written when
// emit is set. Returns the element after it, or null on failure.
const ncrftypc *outside(layout &L, const ncrftypc *e, uint64_t *off, uint32_t first_kind,
                        uint32_t level, bool emit) {
  const uint32_t kind = ncrf_kind(e->type);
  if (kind == 0) return fail(L, NCRF_E_KIND), nullptr;
  if (!check_count(L, e, kind)) return nullptr;
  const ncrfid *r = L.rep;
  emit = emit && L.plan != nullptr;
  if (is_scalar(kind)) {
    const kind_align ka = align_of(r, kind);
    const uint32_t a = scalar_align(L, kind, first_kind, level, true);
    *off = ncrf_align(*off, a, (r->flags & ka.remainder_bit) != 0);
    const uint64_t sz = static_cast<uint64_t>(count_of(e)) * ncrf_kind_size(r, kind);
    if (emit) {
      ncrfimp &en = L.plan[L.idx];
      en.pos = static_cast<uint32_t>(*off);
      en.ctx = e;
      if (ncrf_is_pointer(kind)) {
        L.run = -1;
        if (e->ptr != nullptr && (L.pointers || L.mode == NCRF_MODE_FIRST) && !add_pointer(L))
          return nullptr;
      } else if (joins_run(L.cx, e, kind)) {
        if (L.run < 0) {
          L.run = L.idx;
          en.sklen = static_cast<uint32_t>(sz);
        } else {
          ncrfimp &head = L.plan[L.run];
          head.sklen = static_cast<uint32_t>(*off + sz - head.pos);
        }
        L.plan[L.run].skm = L.idx + 1;
      } else {
        L.run = -1;
      }
      if (!next_entry(L)) return nullptr;
    }
    *off += sz;
    if (*off > UINT32_MAX) return fail(L, NCRF_E_DESC), nullptr;
    return e + 1;
  }
  if (kind == NCRF_K_RECORD) {
    if (++L.rdepth > NCRF_LAYOUT_DEPTH) return fail(L, NCRF_E_DESC), nullptr;
    uint32_t ralign = 0;
    if (uint32_t rc = ncrfila(e, &ralign, r)) return fail(L, rc), nullptr;
    *off = ncrf_align(*off, r->struct_align, (r->flags & kStructRemainder) != 0);
    *off = ncrf_align(*off, ralign, (r->flags & kStructRemainder) != 0);
    L.run = -1;
    const uint32_t reps = count_of(e);
    if (emit) {
      L.plan[L.idx].pos = static_cast<uint32_t>(*off);
      L.plan[L.idx].ctx = e;
      if (e->count > 1) L.flg |= NCRF_PLAN_REPEATED;
      if (!next_entry(L)) return nullptr;
    }
    const uint32_t fk = ncrf_kind(e[1].type);
    const ncrftypc *p = nullptr;
    // Every repetition starts and ends on the record's alignment, so from
    // the second on (when the double rule's mark has settled) each takes
    // the same room: the rest are added at once.
    for (uint32_t rep = 0; rep < reps && rep < 2; ++rep) {
      const bool em = emit && rep == 0;
      const uint64_t start = *off;
      p = e + 1;
      if (em && ncrf_kind(p->type) != NCRF_K_RECORD_END) L.plan[L.idx].llalign = ralign;
      while (ncrf_kind(p->type) != NCRF_K_RECORD_END) {
        if (p->type == 0) return fail(L, NCRF_E_DESC), nullptr;
        p = outside(L, p, off, fk, level + 1, em);
        if (p == nullptr) return nullptr;
      }
      if (!check_count(L, p, NCRF_K_RECORD_END)) return nullptr;
      *off = ncrf_align(*off, ralign, (r->flags & kEndByRemainder) != 0);
      L.run = -1;
      if (*off > UINT32_MAX) return fail(L, NCRF_E_DESC), nullptr;
      if (em) {
        L.plan[L.idx].pos = static_cast<uint32_t>(*off);
        L.plan[L.idx].ctx = p;
        if (!next_entry(L)) return nullptr;
      }
      if (rep == 1) *off += (*off - start) * (reps - 2);
    }
    if (*off > UINT32_MAX) return fail(L, NCRF_E_DESC), nullptr;
    --L.rdepth;
    return p + 1;
  }
  if (kind == NCRF_K_UNION) {
    if (++L.udepth > NCRF_LAYOUT_DEPTH) return fail(L, NCRF_E_DESC), nullptr;
    *off = ncrf_align(*off, r->struct_align, (r->flags & kStructRemainder) != 0);
    L.run = -1;
    const uint32_t begin = L.idx;
    if (emit) {
      L.plan[begin].pos = static_cast<uint32_t>(*off);
      L.plan[begin].ctx = e;
      if (e->count > 1) L.flg |= NCRF_PLAN_REPEATED;
      if (!next_entry(L)) return nullptr;
    }
    uint64_t usize = 0;
    uint32_t ualign = 0;
    const ncrftypc *p = e + 1;
    while (ncrf_kind(p->type) != NCRF_K_UNION_END) {
      if (p->type == 0) return fail(L, NCRF_E_DESC), nullptr;
      uint64_t s = 0;
      uint32_t a = 0;
      p = inside(L, p, first_kind, level + 1, true, &s, &a);
      if (p == nullptr) return nullptr;
      if (s > usize) usize = s;
      if (a > ualign) ualign = a;
    }
    if (!check_count(L, p, NCRF_K_UNION_END)) return nullptr;
    *off = ncrf_align(*off, ualign, (r->flags & kStructRemainder) != 0);
    if ((r->flags & kUnionUnrounded) == 0)
      usize = ncrf_align(usize, ualign, (r->flags & kEndByRemainder) != 0);
    *off += usize * count_of(e);
    if (*off > UINT32_MAX) return fail(L, NCRF_E_DESC), nullptr;
    if (emit) {
      L.plan[begin].pos = static_cast<uint32_t>(
          ncrf_align(L.plan[begin].pos, ualign, (r->flags & kStructRemainder) != 0));
      L.plan[L.idx].llalign = ualign;
      L.plan[L.idx].pos = static_cast<uint32_t>(*off);
      L.plan[L.idx].ctx = p;
      if (!next_entry(L)) return nullptr;
    }
    --L.udepth;
    return p + 1;
  }
  // A record or union end with no begin.
  return fail(L, NCRF_E_DESC), nullptr;
}

// Sizes one arm (or an element of a record arm) inside a union: the offset
// does not move; the size and alignment go to the enclosing level.
const ncrftypc *inside(layout &L, const ncrftypc *e, uint32_t first_kind, uint32_t level,
                       bool fresh, uint64_t *size, uint32_t *align) {
  const uint32_t kind = ncrf_kind(e->type);
  if (kind == 0) return fail(L, NCRF_E_KIND), nullptr;
  if (!check_count(L, e, kind)) return nullptr;
  const ncrfid *r = L.rep;
  if (is_scalar(kind)) {
    if (ncrf_is_pointer(kind) && e->ptr != nullptr) L.flg |= NCRF_PLAN_UNIONPTR;
    *align = scalar_align(L, kind, first_kind, level, fresh);
    *size = static_cast<uint64_t>(count_of(e)) * ncrf_kind_size(r, kind);
    return e + 1;
  }
  if (kind != NCRF_K_RECORD && kind != NCRF_K_UNION) return fail(L, NCRF_E_DESC), nullptr;
  if (++L.udepth > NCRF_LAYOUT_DEPTH) return fail(L, NCRF_E_DESC), nullptr;
  const bool rec = kind == NCRF_K_RECORD;
  const uint32_t end_kind = rec ? NCRF_K_RECORD_END : NCRF_K_UNION_END;
  uint32_t lalign = 0;
  if (rec) {
    if (uint32_t rc = ncrfila(e, &lalign, r)) return fail(L, rc), nullptr;
  }
  const uint32_t fk = rec ? ncrf_kind(e[1].type) : first_kind;
  uint64_t gathered = 0;
  const ncrftypc *p = e + 1;
  while (ncrf_kind(p->type) != end_kind) {
    if (p->type == 0) return fail(L, NCRF_E_DESC), nullptr;
    uint64_t s = 0;
    uint32_t a = 0;
    const uint32_t pk = ncrf_kind(p->type);
    const uint32_t rem_bit = is_scalar(pk) ? align_of(r, pk).remainder_bit : kStructRemainder;
    p = inside(L, p, fk, level + 1, gathered == 0, &s, &a);
    if (p == nullptr) return nullptr;
    if (rec) {
      // Each field of a record arm lies at its own alignment, as the
      // machine that sends the union lays it out: the gaps count.
      gathered = ncrf_align(gathered, a, (r->flags & rem_bit) != 0) + s;
    } else if (s > gathered) {
      gathered = s;
    }
    if (gathered > UINT32_MAX) return fail(L, NCRF_E_DESC), nullptr;
    if (a > lalign) lalign = a;
  }
  if (!check_count(L, p, end_kind)) return nullptr;
  if (rec || (r->flags & kUnionUnrounded) == 0)
    gathered = ncrf_align(gathered, lalign, (r->flags & kEndByRemainder) != 0);
  *size = gathered * count_of(e);
  if (*size > UINT32_MAX) return fail(L, NCRF_E_DESC), nullptr;
  *align = lalign;
  --L.udepth;
  return p + 1;
}

}  // namespace

extern "C" {

uint64_t ncrf_align(uint64_t off, uint32_t align, int remainder) {
  if (align == 0) return off;
  const uint64_t r = remainder ? off % (static_cast<uint64_t>(align) + 1) : off & align;
  return r == 0 ? off : off + align + 1 - r;
}

uint32_t ncrf_kind_align(const ncrfid *rep, uint32_t kind, int *remainder) {
  const kind_align ka = align_of(rep, kind);
  *remainder = (rep->flags & ka.remainder_bit) != 0;
  return ka.align;
}

uint32_t ncrf_group_layout(ncrfctx *cx, const ncrftypc *e, const ncrfid *rep, uint64_t *size,
                           uint32_t *align) {
  layout L{};
  L.cx = cx;
  L.rep = rep;
  L.mode = NCRF_MODE_SIZE;
  L.run = -1;
  *size = 0;
  *align = 0;
  const uint32_t kind = ncrf_kind(e->type);
  if (kind != NCRF_K_RECORD && kind != NCRF_K_UNION) return NCRF_E_DESC;
  const ncrftypc *next = inside(L, e, 0, 1, true, size, align);
  if (next == nullptr) return L.rc != 0 ? L.rc : NCRF_E_DESC;
  return 0;
}

uint32_t ncrfila(const ncrftypc *first, uint32_t *align, const ncrfid *rep) {
  *align = 0;
  uint32_t result = 0, level = 0, awaiting = 0;
  bool mark = false;
  uint32_t first_kind[NCRF_ILA_DEPTH + 1];
  first_kind[0] = 0;
  for (const ncrftypc *p = first; p->type != 0; ++p) {
    const uint32_t kind = ncrf_kind(p->type);
    if (kind == 0) return NCRF_E_KIND;
    if (kind == NCRF_K_RECORD || kind == NCRF_K_UNION) {
      if (rep->struct_align > result) result = rep->struct_align;
      if (level == NCRF_ILA_DEPTH) return NCRF_E_DESC;
      first_kind[++level] = 0;
      ++awaiting;  // the next element that is not a begin names this level's first field
      continue;
    }
    if (kind == NCRF_K_RECORD_END || kind == NCRF_K_UNION_END) {
      awaiting = 0;
      if (level == 0 || --level == 0) break;
      continue;
    }
    for (; awaiting > 0; --awaiting) first_kind[level - awaiting + 1] = kind;
    uint32_t a = align_of(rep, kind).align;
    if (kind == NCRF_K_DOUBLE && (rep->flags & kDoubleFirst) != 0) {
      if (first_kind[level] == NCRF_K_DOUBLE && !mark) a = 2 * a + 1;
      if (first_kind[level] != NCRF_K_DOUBLE && level >= 2) mark = true;
    }
    if (a > result) result = a;
    if (level == 0) break;  // a scalar alone
  }
  *align = result;
  return 0;
}

uint32_t ncrfosz(ncrfctx *cx, const ncrftypc *desc, uint32_t *size, uint8_t *mode,
                 const ncrfid *rep, ncrfimp **plan) {
  layout L{};
  L.cx = cx;
  L.rep = rep;
  L.mode = *mode;
  L.pointers = (desc[0].type & NCRF_T_POINTERS) != 0;
  L.run = -1;
  if (plan != nullptr) *plan = nullptr;
  *size = 0;
  const uint32_t first = ncrf_kind(desc[0].type);
  if (L.mode == NCRF_MODE_SIZE && first != 0 && is_scalar(first)) {
    if (desc[0].count < 0 && !ncrf_is_pointer(first)) *mode = 1;
    else *mode = 0;
    *size = ncrf_kind_size(rep, first);
    return 0;
  }
  if (L.mode != NCRF_MODE_SIZE) {
    if (plan == nullptr) return NCRF_E_DESC;
    L.cap = NCRF_PLAN_ENTRIES;
    L.plan = static_cast<ncrfimp *>(ncrmalc(cx->mctx, L.cap * sizeof(ncrfimp), NCRM_CLASS_OWN));
    if (L.plan == nullptr) return NCRF_E_NOMEM;
  }
  uint64_t off = 0;
  for (const ncrftypc *e = desc; e != nullptr && e->type != 0;) {
    e = outside(L, e, &off, 0, 0, true);
    if (e == nullptr) break;
    if (L.mode != NCRF_MODE_WHOLE) break;
    if (off > UINT32_MAX) {
      fail(L, NCRF_E_DESC);
      break;
    }
  }
  if (L.rc == 0 && off > UINT32_MAX) L.rc = NCRF_E_DESC;
  if (L.rc != 0) {
    ncrmfr(cx->mctx, L.ppf, NCRM_CLASS_OWN);
    ncrmfr(cx->mctx, L.plan, NCRM_CLASS_OWN);
    return L.rc;
  }
  *size = static_cast<uint32_t>(off);
  *mode = L.varying;
  if (L.plan != nullptr) {
    L.plan[L.idx].ctx = nullptr;
    L.plan[0].size = static_cast<uint32_t>(off);
    L.plan[0].flg |= static_cast<uint8_t>(L.flg | (L.varying ? NCRF_PLAN_VARYING : 0));
    if (L.npf == 0) {
      ncrmfr(cx->mctx, L.ppf, NCRM_CLASS_OWN);
      L.ppf = nullptr;
    }
    L.plan[0].ppf = L.ppf;
    *plan = L.plan;
  }
  return 0;
}

}  // extern "C"
