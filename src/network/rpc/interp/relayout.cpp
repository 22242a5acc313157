// Moving one object between the local layout and a peer's layout: the walk
// that a peer of other sizes or alignments needs in both directions. It
// goes over the descriptor as the layout computation does for the peer's
// representation (each element at its own peer alignment, records aligned
// and padded, a union as large as its largest arm), reading or writing
// each value at its peer position and size while the local side takes the
// descriptor's own offsets. Alignment gaps are skipped on receipt and
// written as zero bytes when sending; of a discriminated union only the
// chosen arm moves, and the peer position then goes on to the union's end.
//
// Counts that come off the wire never size a block up front: the block
// grows as values arrive, a batch at a time.
#include <string.h>

#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/interp/layout.h"
#include "network/rpc/interp/scalar_rules.h"

namespace {

// Records and unions nest no deeper than this in a walk.
constexpr uint32_t kMaxDepth = 32;
// The peer's pointers have another size.
constexpr uint32_t kPointerSize = 0x80;
constexpr uint32_t kStructRemainder = 0x00400000;
constexpr uint32_t kEndByRemainder = 0x20;
// Values moved between two growths of a receiving block.
constexpr uint64_t kBatch = 512;
// Tokens a send's table starts with (doubling).
constexpr uint32_t kFirstTokens = 16;

struct walker {
  ncrfctx *cx;
  ncrf_relay *r;
  const ncrfid *peer;
  const ncrfid *local;
  uint32_t depth;
  // The double first-field rule of peers that have it, as the layout
  // computation applies it: the first field's kind of the innermost
  // record, the record nesting level, and the rule's stop mark.
  uint32_t first_kind;
  uint32_t level;
  bool mark;
};

constexpr uint32_t kDoubleFirst = 0x10;

// A scalar's peer alignment, doubled for a double inside a record whose
// first field is a double until a double in a nested record of another
// first field stops it.
uint32_t peer_align(walker &w, uint32_t kind, int *rem) {
  uint32_t a = ncrf_kind_align(w.peer, kind, rem);
  if (kind != NCRF_K_DOUBLE || (w.peer->flags & kDoubleFirst) == 0) return a;
  if (w.first_kind == NCRF_K_DOUBLE && !w.mark) return 2 * a + 1;
  if (w.first_kind != NCRF_K_DOUBLE && w.level >= 2) w.mark = true;
  return a;
}

// Moves the peer position to to: the gap's bytes are skipped on receipt
// and written as zeros when sending.
uint32_t gap(walker &w, uint64_t to) {
  ncrf_relay *r = w.r;
  while (r->peer < to) {
    uint8_t pad[16] = {};
    const uint64_t left = to - r->peer;
    const uint32_t k = left < sizeof pad ? static_cast<uint32_t>(left) : static_cast<uint32_t>(sizeof pad);
    if (uint32_t rc = ncrf_move(w.cx, pad, k)) return rc;
    r->peer += k;
  }
  return 0;
}

// Makes the local block hold need bytes: a receiving block grows, anything
// else must hold them already.
uint32_t room(walker &w, uint64_t need) {
  ncrf_relay *r = w.r;
  if (need <= r->cap) return 0;
  if (need > UINT32_MAX) return NCRF_E_DESC;
  if (r->sending) return NCRF_E_DESC;
  if (r->grow == nullptr) return NCRF_E_SHORT;
  return r->grow(r, need);
}

void touched(ncrf_relay *r, uint64_t end) {
  if (end > r->end) r->end = end;
}

// The bytes one value of a kind takes on the peer's side.
uint64_t peer_size(const walker &w, uint32_t kind) {
  if (kind == NCRF_K_B8 && (w.peer->flags & NCRF_NO_B8ORDER) != 0) return 2ull * w.peer->b4_size;
  return ncrf_kind_size(w.peer, kind);
}

// n values of e's kind at local offset off.
uint32_t values(walker &w, const ncrftypc *e, uint64_t off, uint64_t n) {
  ncrf_relay *r = w.r;
  const uint32_t kind = ncrf_kind(e->type);
  const uint32_t lsize = ncrf_kind_size(w.local, kind);
  const uint64_t psize = peer_size(w, kind);
  if (lsize == 0 || psize == 0) return NCRF_E_KIND;
  const uint32_t type = e->type & 0xffffu;
  while (n > 0) {
    const uint64_t k = n < kBatch ? n : kBatch;
    if (uint32_t rc = room(w, off + k * lsize)) return rc;
    uint8_t *p = r->base + off;
    const uint32_t rc = r->sending ? ncrf_scalar_to_stream(w.cx, type, p, static_cast<uint32_t>(k))
                                   : ncrf_scalar_from_stream(w.cx, type, p, static_cast<uint32_t>(k));
    if (rc != 0) return rc;
    r->peer += k * psize;
    off += k * lsize;
    n -= k;
    touched(r, off);
  }
  return 0;
}

// The token a pointee travels under to a peer of another pointer size: its
// place in the send's table, counted from 1, so that null stays null and
// one pointee keeps one token.
uint32_t token_of(walker &w, const void *p, uint64_t *token) {
  ncrf_tokens *t = w.r->tokens;
  if (t == nullptr) return NCRF_E_DESC;
  uint32_t i = 0;
  while (i < t->n && t->v[i] != p) ++i;
  if (i == t->n) {
    if (t->n == t->cap && !ncrf_grow(w.cx->mctx, &t->v, &t->cap, kFirstTokens)) return NCRF_E_NOMEM;
    t->v[t->n++] = p;
  }
  *token = static_cast<uint64_t>(i) + 1;
  return 0;
}

// nslots pointer cells at local offset off.
uint32_t pointers(walker &w, const ncrftypc *e, uint64_t off, uint64_t nslots) {
  ncrf_relay *r = w.r;
  const uint32_t psize = w.peer->ptr_size;
  if (psize == 0 || psize > NCRF_BUFSIZE - 1) return NCRF_E_BADREP;
  const bool differs = (w.cx->flags & kPointerSize) != 0 || psize != sizeof(void *);
  // A pointer the walk follows keeps its identity; the others only tell
  // null from not null.
  const bool keeps = e->ptr != nullptr && r->follows;
  for (uint64_t s = 0; s < nslots; ++s) {
    // The cells come a batch at a time, like values: a count off the wire
    // sizes nothing up front.
    if (s % kBatch == 0) {
      const uint64_t k = nslots - s < kBatch ? nslots - s : kBatch;
      if (uint32_t rc = room(w, off + (s + k) * sizeof(void *))) return rc;
    }
    uint8_t *cell = r->base + off + s * sizeof(void *);
    uint8_t peer[NCRF_BUFSIZE] = {};
    if (r->sending) {
      void *v = nullptr;
      memcpy(&v, cell, sizeof v);
      if (!differs) {
        memcpy(peer, &v, sizeof v);
      } else if (v != nullptr) {
        uint64_t token = 0;
        if (uint32_t rc = token_of(w, v, &token)) return rc;
        const uint32_t placed = psize < 8 ? psize : 8;
        if (placed < 8 && (token >> (8 * placed)) != 0) return NCRF_E_DESC;
        for (uint32_t b = 0; b < placed; ++b) peer[b] = static_cast<uint8_t>(token >> (8 * b));
      }
      if (uint32_t rc = ncrf_move(w.cx, peer, psize)) return rc;
    } else {
      if (uint32_t rc = ncrf_move(w.cx, peer, psize)) return rc;
      uint8_t local[sizeof(void *)] = {};
      if (!differs) {
        memcpy(local, peer, sizeof local);
      } else {
        uint32_t b = 0;
        while (b < psize && peer[b] == 0) ++b;
        // The peer's bytes become a key that tells null and equality, and
        // only for a cell the pointer step replaces; no other cell holds
        // them.
        if (b < psize && keeps) {
          if (psize > sizeof local) return NCRF_E_DESC;
          memcpy(local, peer, psize);
        }
      }
      memcpy(cell, local, sizeof local);
    }
    r->peer += psize;
  }
  touched(r, off + nslots * sizeof(void *));
  return 0;
}

// Reads a count field of the local object (already in place).
uint32_t local_count(walker &w, const ncrftypc *ce, uint64_t lb, uint32_t *n) {
  const uint64_t off = lb + ncrf_elem_offset(w.r->desc, ce);
  const uint32_t size = ncrf_kind_size(w.local, ncrf_kind(ce->type));
  if (size == 0 || off + size > w.r->cap) return NCRF_E_DESC;
  return ncrfgc(ce, w.r->base + off, n);
}

uint32_t element(walker &w, const ncrftypc *e, uint64_t lb, uint64_t *poff, bool in_arm,
                 const ncrftypc **next, int64_t reps);

uint32_t sequence(walker &w, const ncrftypc *from, const ncrftypc *stop, uint64_t lb, uint64_t *poff,
                  bool in_arm) {
  for (const ncrftypc *e = from; e != stop;) {
    if (e->type == 0) return stop == nullptr ? 0 : NCRF_E_DESC;
    const ncrftypc *next = nullptr;
    if (uint32_t rc = element(w, e, lb, poff, in_arm, &next, -1)) return rc;
    e = next;
  }
  return 0;
}

// A discriminated union at e: the chosen arm at the union's start, then on
// to the union's end in the peer's layout.
uint32_t union_arm(walker &w, const ncrftypc *e, uint64_t lb, uint64_t *poff, const ncrftypc **next) {
  const ncrfid *peer = w.peer;
  // Only a union that names its discriminant says which bytes it holds.
  if (e->count >= 0 || (e->type & NCRF_T_COUNTAFTER) != 0) return NCRF_E_DESC;
  const ncrftypc *after = ncrf_after_group(e);
  const ncrftypc *ce = ncrf_count_elem(w.r->desc, e);
  if (after == nullptr || ce == nullptr) return NCRF_E_DESC;
  uint32_t d = 0;
  if (uint32_t rc = local_count(w, ce, lb, &d)) return rc;
  if (d == 0 || d > static_cast<uint64_t>(after - e)) return NCRF_E_DESC;
  const ncrftypc *arm = e + d;
  const uint32_t ak = ncrf_kind(arm->type);
  if (arm >= after - 1 || ak == NCRF_K_RECORD_END || ak == NCRF_K_UNION_END) return NCRF_E_DESC;
  const int srem = (peer->flags & kStructRemainder) != 0;
  uint64_t usize = 0;
  uint32_t ualign = 0;
  if (uint32_t rc = ncrf_group_layout(w.cx, e, peer, &usize, &ualign)) return rc;
  *poff = ncrf_align(ncrf_align(*poff, peer->struct_align, srem), ualign, srem);
  const uint64_t start = *poff;
  uint64_t at = start;
  const ncrftypc *skip = nullptr;
  if (uint32_t rc = element(w, arm, lb, &at, true, &skip, -1)) return rc;
  if (at > start + usize) return NCRF_E_DESC;
  *poff = start + usize;
  if (uint32_t rc = gap(w, *poff)) return rc;
  *next = after;
  return 0;
}

// One element (a scalar, a pointer, or a record or union with all it
// holds) at peer offset *poff, which moves past it; the local side is
// the element's own offset from lb. reps, when not negative, replaces the
// first element's count (records, values or pointer slots).
uint32_t element(walker &w, const ncrftypc *e, uint64_t lb, uint64_t *poff, bool in_arm,
                 const ncrftypc **next, int64_t reps) {
  const ncrfid *peer = w.peer;
  const uint32_t kind = ncrf_kind(e->type);
  if (kind == 0) return NCRF_E_KIND;
  const ncrftypc *desc = w.r->desc;
  if (kind == NCRF_K_UNION) {
    if (++w.depth > kMaxDepth) return NCRF_E_DESC;
    const uint32_t rc = union_arm(w, e, lb, poff, next);
    --w.depth;
    return rc;
  }
  if (kind == NCRF_K_RECORD) {
    // Repeated records in an arm: one repetition is all a union's layout
    // leaves room to tell apart.
    if (in_arm && e->count > 1) return NCRF_E_DESC;
    if (++w.depth > kMaxDepth) return NCRF_E_DESC;
    const ncrftypc *after = ncrf_after_group(e);
    if (after == nullptr) return NCRF_E_DESC;
    const int srem = (peer->flags & kStructRemainder) != 0;
    uint32_t ralign = 0;
    if (uint32_t rc = ncrfila(e, &ralign, peer)) return rc;
    *poff = ncrf_align(ncrf_align(*poff, peer->struct_align, srem), ralign, srem);
    const uint32_t per = e->count > 1 ? static_cast<uint32_t>(e->count) : 1;
    const uint64_t n = reps >= 0 ? static_cast<uint64_t>(reps) : per;
    const uint64_t stride = e->siz / per;
    const uint32_t outer_kind = w.first_kind, outer_level = w.level;
    w.first_kind = ncrf_kind(e[1].type);
    w.level = outer_level + 1;
    for (uint64_t i = 0; i < n; ++i) {
      if (uint32_t rc = sequence(w, e + 1, after - 1, lb + i * stride, poff, in_arm)) return rc;
      *poff = ncrf_align(*poff, ralign, (peer->flags & kEndByRemainder) != 0);
      if (uint32_t rc = gap(w, *poff)) return rc;
    }
    w.first_kind = outer_kind;
    w.level = outer_level;
    --w.depth;
    *next = after;
    return 0;
  }
  if (kind == NCRF_K_RECORD_END || kind == NCRF_K_UNION_END) return NCRF_E_DESC;
  int rem = 0;
  const uint32_t a = peer_align(w, kind, &rem);
  *poff = ncrf_align(*poff, a, rem);
  if (uint32_t rc = gap(w, *poff)) return rc;
  const uint64_t off = lb + ncrf_elem_offset(desc, e);
  if (ncrf_is_pointer(kind)) {
    // A pointer in an arm counted by a later field would be sized by
    // bytes of the value not read yet.
    if (in_arm && e->count < 0 && (e->type & NCRF_T_COUNTAFTER) != 0) return NCRF_E_DESC;
    const uint64_t nslots = reps >= 0 ? static_cast<uint64_t>(reps) : e->count > 1 ? e->count : 1;
    if (uint32_t rc = pointers(w, e, off, nslots)) return rc;
  } else {
    uint64_t n = e->count > 0 ? static_cast<uint64_t>(e->count) : 1;
    if (reps >= 0) {
      n = static_cast<uint64_t>(reps);
    } else if (e->count < 0) {
      // A varying inline array: its count field lies before it and has
      // been moved already.
      const ncrftypc *ce = ncrf_count_elem(desc, e);
      if (ce == nullptr || ce >= e) return NCRF_E_DESC;
      uint32_t c = 0;
      if (uint32_t rc = local_count(w, ce, lb, &c)) return rc;
      n = c == 0 ? 1 : c;
    }
    if (uint32_t rc = values(w, e, off, n)) return rc;
  }
  *poff = w.r->peer;
  *next = e + 1;
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncrf_relay_object(ncrfctx *cx, ncrf_relay *r) {
  const ncrfid *local = ncrf_native_record(cx->npd_global);
  if (local == nullptr) return NCRF_E_NOMEM;
  walker w{cx, r, cx->remote != nullptr ? cx->remote : local, local, 0, 0, 0, false};
  r->peer = 0;
  r->end = 0;
  uint64_t poff = 0;
  const ncrftypc *e = r->desc;
  if (e->type == 0) return NCRF_E_DESC;
  const ncrftypc *next = nullptr;
  const int64_t reps = r->counted ? static_cast<int64_t>(r->reps) : -1;
  if (uint32_t rc = element(w, e, 0, &poff, false, &next, reps)) return rc;
  // An object whose count was given is its first element alone; otherwise
  // the whole descriptor, as its layout goes.
  if (r->counted) return 0;
  return sequence(w, next, nullptr, 0, &poff, false);
}

void ncrf_tokens_free(ncrfctx *cx, ncrf_tokens *t) {
  ncrmfr(cx->mctx, t->v, NCRM_CLASS_OWN);
  t->v = nullptr;
  t->n = t->cap = 0;
}

}  // extern "C"
