// The receive walk of values that need no conversion: it rebuilds in local
// memory what the send walk put on the stream, in the sender's order. Each
// object's bytes come first (its pointer cells then hold the sender's
// values, good only to tell null from non-null and duplicates apart), then,
// field by field, the pointees: those without pointers are read at once,
// those with pointers are queued as frames, and every cell is repaired to
// point at the local copy.
//
// Counts and sizes that come off the wire (zero-terminated and counted
// pointees, varying tails, the sizes in a descriptor sent with its value)
// never size a block up front: a block grows as its bytes arrive, so a
// peer that announces more than it sends makes us hold about twice what it
// sent. When a block moves, every recorded cell that pointed into it, and
// every frame and cell that lay inside it, follows.
//
// Values received in place reuse the receiver's own sub-objects: their
// pointers are saved before the object is overwritten and handed out again
// slot by slot. A pointee the receiver's object cannot be shown to hold (a
// zero-terminated one longer than the receiver's, a varying tail longer
// than the receiver's) is refused; a counted pointee gets a block of its
// own, since the receiver's capacity is not known.
#include <stdint.h>
#include <string.h>

#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/interp/scalar_rules.h"
#include "network/rpc/stream/stream.h"

namespace {

// The peer's pointers have another size: the identity keys of pointees are
// then byte copies (class 2) that the release frees.
constexpr uint32_t kPointerSize = 0x80;
// A block sized off the wire starts at no more than this (or what the
// stream's window already holds) and doubles as the bytes arrive.
constexpr uint64_t kFirstGrowth = 4096;
// ncrffadr entries an object's saved-address record starts with.
constexpr uint32_t kSavedFields = 20;

uint32_t get_word(ncrfctx *cx, uint32_t *v) { return ncrf_move(cx, v, sizeof *v); }

// How the walk takes what arrives: as it is, converted in place (a peer of
// this side's layout and other conventions), or moved from the peer's
// layout (a peer of other sizes or alignments).
enum walk_mode { kPlain, kReorder, kRelay };

// A word the walk itself reads (a count as a machine word, an offset or a
// chunk's length as a 4-byte integer): in the peer's form when the walk
// converts.
uint32_t get_peer_word(ncrfctx *cx, uint32_t *v, walk_mode mode, uint32_t kind) {
  if (mode == kRelay) return ncrf_scalar_from_stream(cx, kind, reinterpret_cast<uint8_t *>(v), 1);
  if (uint32_t rc = get_word(cx, v)) return rc;
  if (mode == kPlain) return 0;
  return ncrf_scalar_in_place(cx, kind, reinterpret_cast<uint8_t *>(v), 1);
}

// Whether pointees are recorded in the address table. A self-describing
// pointee's run clears the owner's flag for its duration, yet its tables
// are dropped when it ends: every block it allocates must be recorded there
// to reach the caller's table, whose release frees them when the call owns
// received values.
bool tracking(const ncrfctx *cx) {
  return (ncrf_owner_mflg(cx) & (NCRF_MFLG_TRACK | NCRF_MFLG_OWNS)) != 0 ||
         (cx->mflg_off & NCRF_MFLG_OWNS) != 0;
}

bool in_range(const void *p, uintptr_t lo, uintptr_t n) {
  const auto a = reinterpret_cast<uintptr_t>(p);
  return a >= lo && a - lo < n;
}

template <typename T>
T *moved(T *p, uintptr_t from, uintptr_t to) {
  return reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(p) - from + to);
}

void *cell_get(const void *cell) {
  void *v = nullptr;
  memcpy(&v, cell, sizeof v);
  return v;
}

void cell_set(void *cell, const void *v) { memcpy(cell, &v, sizeof v); }

// A block of oldsz bytes at from now lies at to: address-table entries from
// search on whose copy it was take the new one, cells that lay inside it
// move with it, and every recorded cell and frame cell that pointed into it
// points into the new one; frames whose object lay inside it follow.
void relocate(ncrfctx *cx, uint32_t search, uint32_t last, uintptr_t from, uintptr_t oldsz,
              uintptr_t to) {
  for (uint32_t i = search; i < cx->aindx; ++i) {
    ncrfpadr *a = &cx->addrs[i];
    if (reinterpret_cast<uintptr_t>(a->moa) == from) a->moa = reinterpret_cast<void *>(to);
    if (a->opf == nullptr) continue;
    if (in_range(a->opf, from, oldsz)) a->opf = moved(a->opf, from, to);
    void *v = cell_get(a->opf);
    if (in_range(v, from, oldsz)) cell_set(a->opf, moved(v, from, to));
  }
  for (uint32_t i = 0; i <= last && i < cx->frsz; ++i) {
    ncrfobj *f = &cx->frame[i];
    if (in_range(f->baddr, from, oldsz)) f->baddr = moved(f->baddr, from, to);
    if (in_range(f->orgaddr, from, oldsz)) f->orgaddr = moved(f->orgaddr, from, to);
    if (f->opf == nullptr) continue;
    if (in_range(f->opf, from, oldsz)) f->opf = moved(f->opf, from, to);
    void *v = cell_get(f->opf);
    if (in_range(v, from, oldsz)) cell_set(f->opf, moved(v, from, to));
  }
}

// A block being filled: where it is, how many bytes it holds, and whether
// the walk allocated it (and so may grow it; class 1).
struct block {
  uint8_t *p;
  uint32_t cap;
  bool grows;
};

// Grows the block to cap bytes, relocating what pointed into it: false
// when memory runs out (the block stays as it was).
bool regrow(ncrfctx *cx, uint32_t search, uint32_t last, block *b, uint64_t cap) {
  auto *p = static_cast<uint8_t *>(ncrmrl(cx->mctx, b->p, cap, NCRM_CLASS_USER));
  if (p == nullptr) return false;
  if (p != b->p)
    relocate(cx, search, last, reinterpret_cast<uintptr_t>(b->p), b->cap, reinterpret_cast<uintptr_t>(p));
  b->p = p;
  b->cap = static_cast<uint32_t>(cap);
  return true;
}

// Reads n bytes at offset at of the block, then makes it hold at least want
// bytes, zero-filled beyond at + n. A block the walk may not grow must hold
// them already (NCRF_E_SHORT). A growing block is enlarged as the bytes
// arrive, relocating what pointed into it.
uint32_t fill(ncrfctx *cx, uint32_t search, uint32_t last, block *b, uint64_t at, uint64_t n,
              uint64_t want) {
  const uint64_t end = at + n;
  if (want < end) want = end;
  if (want > UINT32_MAX) return NCRF_E_DESC;
  if (!b->grows && want > b->cap) return NCRF_E_SHORT;
  uint64_t got = at;
  while (got < end) {
    if (b->cap > got) {
      const uint64_t take = (b->cap < end ? b->cap : end) - got;
      if (uint32_t rc = ncrf_move(cx, b->p + got, static_cast<uint32_t>(take))) return rc;
      got += take;
      continue;
    }
    uint64_t step = ncrf_first_block(cx, UINT32_MAX);
    if (step < got) step = got;
    if (!regrow(cx, search, last, b, got + step < end ? got + step : end)) return NCRF_E_NOMEM;
  }
  if (b->cap < want && !regrow(cx, search, last, b, want)) return NCRF_E_NOMEM;
  if (want > end) memset(b->p + end, 0, static_cast<size_t>(want - end));
  return 0;
}

// Makes the block hold one zeroed element: a count of 0 still leaves the
// terminator. No byte that arrived backs it, so an element larger than a
// block sized off the wire may start with is refused.
uint32_t zero_element(ncrfctx *cx, uint32_t search, uint32_t last, block *b, uint32_t elsize) {
  if (elsize > b->cap && b->grows) {
    if (elsize > ncrf_first_block(cx, elsize)) return NCRF_E_DESC;
    if (!regrow(cx, search, last, b, elsize)) return NCRF_E_NOMEM;
  }
  memset(b->p, 0, elsize < b->cap ? elsize : b->cap);
  return 0;
}

// A block the relay fills grows through here: doubling up to the size it
// is expected to reach, and never less than asked; new bytes are zeroed.
struct relay_growth {
  ncrfctx *cx;
  uint32_t search;
  uint32_t last;
  block *b;
  uint64_t limit;
};

uint32_t relay_grow(ncrf_relay *r, uint64_t need) {
  auto *g = static_cast<relay_growth *>(r->arg);
  block *b = g->b;
  if (!b->grows) return NCRF_E_SHORT;
  // Past the expected size (a varying array) it doubles all the same, so
  // that values arriving a batch at a time do not move it every time.
  uint64_t cap = static_cast<uint64_t>(b->cap) * 2;
  if (cap > g->limit && need <= g->limit) cap = g->limit;
  if (cap < need) cap = need;
  if (cap > UINT32_MAX) return NCRF_E_DESC;
  const uint32_t old = b->cap;
  if (!regrow(g->cx, g->search, g->last, b, cap)) return NCRF_E_NOMEM;
  memset(b->p + old, 0, b->cap - old);
  r->base = b->p;
  r->cap = b->cap;
  return 0;
}

// Moves one object of descriptor t from the peer's layout into the block
// (counted: reps records, values or slots instead of the first element's
// count), then makes the block hold want bytes, zero-filled beyond what
// arrived. *end gets the local bytes reached.
uint32_t relay_in(ncrfctx *cx, uint32_t search, uint32_t last, block *b, const ncrftypc *t,
                  bool counted, uint32_t reps, uint64_t want, uint64_t *end) {
  relay_growth g{cx, search, last, b, want};
  ncrf_relay r{};
  r.desc = t;
  r.base = b->p;
  r.cap = b->cap;
  r.grow = relay_grow;
  r.arg = &g;
  r.follows = (t[0].type & NCRF_T_POINTERS) != 0;
  r.counted = counted ? 1 : 0;
  r.reps = reps;
  if (uint32_t rc = ncrf_relay_object(cx, &r)) return rc;
  *end = r.end;
  if (want > UINT32_MAX) return NCRF_E_DESC;
  if (want > b->cap) {
    if (!b->grows) return NCRF_E_SHORT;
    const uint32_t old = b->cap;
    if (!regrow(cx, search, last, b, want)) return NCRF_E_NOMEM;
    memset(b->p + old, 0, b->cap - old);
  }
  return 0;
}

// The identity key of a pointee: the sender's pointer value, or, when the
// peer's pointers have another size, a copy of its bytes (class 2).
uint32_t key_make(ncrfctx *cx, void *v, ncrfpadr *a) {
  if ((cx->flags & kPointerSize) == 0) {
    a->roa = v;
    return 0;
  }
  void *k = ncrmal(cx->mctx, sizeof v, NCRM_CLASS_OWN);
  if (k == nullptr) return NCRF_E_NOMEM;
  memcpy(k, &v, sizeof v);
  a->roa = k;
  a->dlen = sizeof v;
  return 0;
}

bool key_equal(const ncrfctx *cx, const ncrfpadr *a, void *v) {
  if (a->roa == nullptr) return false;
  if ((cx->flags & kPointerSize) == 0) return a->roa == v;
  return a->dlen == sizeof v && memcmp(a->roa, &v, sizeof v) == 0;
}

// Records a pointee in the address table.
uint32_t record(ncrfctx *cx, void *v, void *moa, void **opf, const ncrftypc *ctx, ncrfimp *map,
                uint16_t flg, int32_t cnt) {
  uint32_t i = 0;
  if (uint32_t rc = ncrf_addr_take(cx, &i)) return rc;
  ncrfpadr *a = &cx->addrs[i];
  memset(a, 0, sizeof *a);
  a->moa = moa;
  a->opf = opf;
  a->ctx = ctx;
  a->map = map;
  a->flg = flg;
  a->cnt = cnt;
  if (v != nullptr) {
    if (uint32_t rc = key_make(cx, v, a)) {
      --cx->aindx;
      return rc;
    }
  }
  return 0;
}

// Receives a chunked stream into the caller's stream record.
uint32_t receive_chunks(ncrfctx *cx, ncrfistr *st, walk_mode conv) {
  uint8_t *buf = nullptr;
  uint32_t cap = 0;
  uint32_t rc = 0;
  for (;;) {
    uint8_t flg = 0;
    uint32_t siz = 0;
    rc = ncrf_move(cx, &flg, 1);
    if (rc == 0) rc = get_peer_word(cx, &siz, conv, NCRF_K_B4);
    if (rc != 0) break;
    st->flg = static_cast<uint8_t>(flg & ~NCRF_CHUNK_CLEAR);
    st->siz = siz;
    // The chunk's length comes off the wire: its buffer grows as the bytes
    // arrive.
    uint32_t got = 0;
    while (rc == 0 && got < siz) {
      if (cap > got) {
        const uint32_t take = (cap < siz ? cap : siz) - got;
        rc = ncrf_move(cx, buf + got, take);
        got += take;
        continue;
      }
      uint64_t want = cap == 0 ? kFirstGrowth : static_cast<uint64_t>(cap) * 2;
      if (want > siz) want = siz;
      auto *p = static_cast<uint8_t *>(ncrmrl(cx->mctx, buf, want, NCRM_CLASS_OWN));
      if (p == nullptr) {
        rc = NCRF_E_NOMEM;
        break;
      }
      buf = p;
      cap = static_cast<uint32_t>(want);
    }
    if (rc != 0) break;
    if (st->write(st, buf, siz) != 0) {
      rc = NCRF_E_STREAMCB;
      break;
    }
    if ((flg & NCRF_CHUNK_LAST) != 0) break;
  }
  st->close(st, buf);
  ncrmfr(cx->mctx, buf, NCRM_CLASS_OWN);
  return rc;
}

// The receive walk's view of one frame's pointer fields: the in-place
// cursor (the saved-address record's index in the stream's list, and the
// field reached), with what the pointer step needs.
struct recv_fields {
  uint32_t *last;
  uint32_t search;
  uint32_t xadr;   // UINT32_MAX when the frame is not received in place
  uint32_t field;  // the next saved field
  walk_mode conv;  // how what arrives is taken
};

uint32_t get_pointees(ncrfctx *cx, uint32_t cur, uint32_t *last, uint32_t search, const ncrftypc *e,
                      uint32_t nslots, uint32_t offset, uint32_t rule, uint32_t countval,
                      ncrffadr *cursor, walk_mode conv);

uint32_t recv_field(ncrfctx *cx, uint32_t cur, const ncrftypc *e, uint32_t nslots, uint32_t offset,
                    uint32_t rule, uint32_t countval, void *arg) {
  auto *rf = static_cast<recv_fields *>(arg);
  ncrffadr *cursor = nullptr;
  if (rf->xadr != UINT32_MAX) {
    const ncrsxadr *x = &cx->channel->fxad[rf->xadr];
    if (rf->field < x->numf) cursor = &x->faddrs[rf->field];
    ++rf->field;
  }
  if (nslots == 0) {
    // A counted field whose count is 0 still had its slot saved.
    if (cursor != nullptr) ++cursor->sdx;
    // Its cell holds the peer's pointer value, which means nothing here.
    if (rf->conv != kPlain && cursor == nullptr) {
      ncrfobj *f = &cx->frame[cur];
      const uint64_t at = static_cast<uint64_t>(f->baddr - f->orgaddr) + offset;
      if (at + sizeof(void *) > f->dlen) return NCRF_E_DESC;
      cell_set(f->baddr + offset, nullptr);
    }
    return 0;
  }
  return get_pointees(cx, cur, rf->last, rf->search, e, nslots, offset, rule, countval, cursor,
                      rf->conv);
}

// The local representation, for the varying-size rule.
const ncrfid *local_rep(const ncrfctx *cx) { return ncrf_native_record(cx->npd_global); }

// The extra bytes of a varying value at p; *text says whether its varying
// tail is characters.
uint32_t varying_extra(ncrfctx *cx, const void *p, ncrfimp *plan, uint32_t *extra,
                       bool *text = nullptr) {
  *extra = 0;
  if (text != nullptr) *text = false;
  const ncrfid *local = local_rep(cx);
  if (local == nullptr) return NCRF_E_NOMEM;
  const ncrftypc *tail = nullptr;
  const uint32_t rc = ncrf_varying_tail(cx, p, plan, local, extra, &tail);
  if (text != nullptr) *text = tail != nullptr && ncrf_kind(tail->type) == NCRF_K_TEXT;
  return rc;
}

// A varying tail of characters may end exactly where the value does (its
// end falls on the value's alignment), leaving no byte for a terminator:
// a block the walk allocated gets one zeroed byte past the value, so that
// the text always reads as terminated.
uint32_t terminate_text(ncrfctx *cx, uint32_t search, uint32_t last, block *b, uint32_t end) {
  if (!b->grows) return 0;
  if (b->cap < static_cast<uint64_t>(end) + 1 && !regrow(cx, search, last, b, static_cast<uint64_t>(end) + 1))
    return NCRF_E_NOMEM;
  b->p[end] = 0;
  return 0;
}

// One frame: its count (zero-terminated), its bytes, its varying tail and
// its pointer fields, once per repeated record.
uint32_t receive_frame(ncrfctx *cx, uint32_t cur, uint32_t *last, uint32_t search, walk_mode conv) {
  ncrfobj *f = &cx->frame[cur];
  const ncrftypc *t = f->toptyctx;
  const uint32_t elsize = t[0].siz;
  const bool inplace = (f->state & NCRF_FR_INPLACE) != 0;
  uint64_t want = f->dlen;
  if ((f->state & NCRF_FR_COUNTED) != 0) {
    uint32_t n = 0;
    if (uint32_t rc = get_peer_word(cx, &n, conv, NCRF_K_WORD)) return rc;
    f = &cx->frame[cur];
    f->state &= ~static_cast<uint32_t>(NCRF_FR_COUNTED);
    if (n == 0) {
      block b{f->orgaddr, f->ims, f->nores != 0};
      const uint32_t rc = zero_element(cx, search, *last, &b, elsize);
      cx->frame[cur].ims = b.cap;
      return rc;
    }
    const uint64_t len = static_cast<uint64_t>(n) * elsize;
    if (len + elsize > UINT32_MAX) return NCRF_E_DESC;
    f->count = n;
    f->dlen = static_cast<uint32_t>(len);
    // A block of n + 1 elements, the last one zeroed as the terminator.
    want = len + elsize;
    if (n > 1 && ncrf_kind(t[0].type) == NCRF_K_RECORD) f->state |= NCRF_FR_REPEAT;
    // The receiver's own run must hold what the count announces before its
    // pointers are saved record by record.
    if (inplace && want > f->ims) return NCRF_E_SHORT;
  }
  // Repeated records step by the size of one: a descriptor that came off
  // the wire can repeat a record more times than its size has bytes, and
  // every repetition would then lie at one address, visited once per
  // repetition (as many as a count allows) without a byte being read.
  if ((f->state & NCRF_FR_REPEAT) != 0 && f->count > 1) {
    const uint32_t per = t[0].count > 1 ? static_cast<uint32_t>(t[0].count) : 1;
    if (t[0].siz / per == 0) return NCRF_E_DESC;
  }
  if (inplace && (f->map[0].flg & NCRF_PLAN_UNIONPTR) != 0) return NCRF_E_DESC;
  const uint32_t reps = (f->state & NCRF_FR_REPEAT) != 0 && f->count > 1 ? f->count : 1;
  recv_fields rf{last, search, UINT32_MAX, 0, conv};
  uint32_t room = 0;
  if (inplace) {
    ncrffadr *first = nullptr;
    if (uint32_t rc = ncrfisf(cx, f->orgaddr, f->map, reps, &first)) return rc;
    rf.xadr = cx->channel->fdx - 1;
    f = &cx->frame[cur];
    if ((f->map[0].flg & NCRF_PLAN_VARYING) != 0) {
      if (uint32_t rc = varying_extra(cx, f->orgaddr, f->map, &room)) return rc;
    }
  }
  block b{f->orgaddr, f->ims, f->nores != 0};
  if (conv == kRelay) {
    uint64_t end = 0;
    const uint32_t reps_in = f->count;
    if (uint32_t rc = relay_in(cx, search, *last, &b, t, reps_in > 0, reps_in, want, &end)) return rc;
    f = &cx->frame[cur];
    f->ims = b.cap;
    if (want > f->dlen) memset(f->orgaddr + f->dlen, 0, static_cast<size_t>(want - f->dlen));
    if ((f->map[0].flg & NCRF_PLAN_VARYING) != 0) {
      uint32_t extra = 0;
      bool text = false;
      if (uint32_t rc = varying_extra(cx, f->orgaddr, f->map, &extra, &text)) return rc;
      const uint64_t full = static_cast<uint64_t>(f->dlen) + extra;
      if (full > UINT32_MAX) return NCRF_E_DESC;
      if (full > b.cap) {
        if (!b.grows) return NCRF_E_SHORT;
        if (!regrow(cx, search, *last, &b, full)) return NCRF_E_NOMEM;
        f = &cx->frame[cur];
        f->ims = b.cap;
      }
      if (end < full) memset(b.p + end, 0, static_cast<size_t>(full - end));
      f->dlen = static_cast<uint32_t>(full);
      if (text) {
        if (uint32_t rc = terminate_text(cx, search, *last, &b, f->dlen)) return rc;
        f = &cx->frame[cur];
        f->ims = b.cap;
      }
    }
    for (;;) {
      rf.field = 0;
      if (uint32_t rc = ncrf_visit_fields(cx, cur, recv_field, &rf)) return rc;
      if (ncrf_next_record(cx, cur) == 0) break;
    }
    return 0;
  }
  if (uint32_t rc = fill(cx, search, *last, &b, 0, f->dlen, want)) return rc;
  f = &cx->frame[cur];
  f->ims = b.cap;
  // Count fields (of pointees and of the varying tail) are read below:
  // they are converted first.
  if (conv != kPlain) {
    if (uint32_t rc = ncrf_convert_block(cx, t, f->orgaddr, f->dlen, reps, 0)) return rc;
  }
  if ((f->map[0].flg & NCRF_PLAN_VARYING) != 0) {
    uint32_t extra = 0;
    bool text = false;
    if (uint32_t rc = varying_extra(cx, f->orgaddr, f->map, &extra, &text)) return rc;
    if (inplace && extra > room) return NCRF_E_SHORT;
    if (extra != 0) {
      if (uint32_t rc = fill(cx, search, *last, &b, f->dlen, extra, 0)) return rc;
      f = &cx->frame[cur];
      f->ims = b.cap;
      f->dlen += extra;
    }
    if (text) {
      if (uint32_t rc = terminate_text(cx, search, *last, &b, f->dlen)) return rc;
      f = &cx->frame[cur];
      f->ims = b.cap;
    }
    if (conv != kPlain) {
      if (uint32_t rc = ncrf_convert_block(cx, t, f->orgaddr, f->dlen, 1, 1)) return rc;
    }
  }
  for (;;) {
    rf.field = 0;
    if (uint32_t rc = ncrf_visit_fields(cx, cur, recv_field, &rf)) return rc;
    if (ncrf_next_record(cx, cur) == 0) break;
  }
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncrfisf(ncrfctx *cx, void *obj, const ncrfimp *plan, uint32_t reps, ncrffadr **cursor) {
  *cursor = nullptr;
  ncrsctx *s = cx->channel;
  const ncrmctx *m = cx->mctx;
  if (s->fdx >= s->fxsz && !ncrf_grow(m, &s->fxad, &s->fxsz, NCRS_FXSZ)) return NCRF_E_NOMEM;
  ncrsxadr *x = &s->fxad[s->fdx];
  memset(x, 0, sizeof *x);
  x->address = obj;
  uint32_t fcap = 0;
  if (!ncrf_grow(m, &x->faddrs, &fcap, kSavedFields)) return NCRF_E_NOMEM;
  // The record is the stream's from here on: its termination frees it.
  ++s->fdx;
  const uint32_t *ppf = plan[0].ppf;
  const ncrftypc *t = plan[0].ctx;
  const uint32_t per = t->count > 1 ? static_cast<uint32_t>(t->count) : 1;
  const uint32_t stride = t->siz / per;
  const ncrftypc *desc = t;
  if (reps == 0) reps = 1;
  for (uint32_t r = 0; r < reps && ppf != nullptr; ++r) {
    const uint8_t *base = static_cast<const uint8_t *>(obj) + static_cast<size_t>(r) * stride;
    uint32_t k = 0;
    for (uint32_t i = 0; i == 0 || ppf[i] != 0; ++i) {
      const ncrftypc *e = plan[ppf[i]].ctx;
      if (e == nullptr || !ncrf_is_pointer(ncrf_kind(e->type)) || e->ptr == nullptr) {
        if (i == 0) break;
        continue;
      }
      const uint32_t nslots = e->count > 0 ? static_cast<uint32_t>(e->count) : 1;
      if (k == fcap && !ncrf_grow(m, &x->faddrs, &fcap, kSavedFields)) return NCRF_E_NOMEM;
      ncrffadr *fa = &x->faddrs[k];
      if (k >= x->numf) x->numf = k + 1;
      if (fa->addrs == nullptr) {
        const uint32_t siz = nslots * reps + 1;
        fa->addrs = static_cast<void **>(ncrmalc(m, static_cast<size_t>(siz) * sizeof(void *), NCRM_CLASS_OWN));
        if (fa->addrs == nullptr) return NCRF_E_NOMEM;
        fa->siz = siz;
      }
      const uint8_t *slot = base + ncrf_elem_offset(desc, e);
      for (uint32_t sl = 0; sl < nslots; ++sl) {
        if (fa->idx == fa->siz && !ncrf_grow(m, &fa->addrs, &fa->siz, 1)) return NCRF_E_NOMEM;
        fa->addrs[fa->idx++] = cell_get(slot + static_cast<size_t>(sl) * sizeof(void *));
      }
      ++k;
    }
  }
  if (x->numf != 0) *cursor = &x->faddrs[0];
  return 0;
}

uint32_t ncrfgp(ncrfctx *cx, uint32_t cur, uint32_t *last, uint32_t search, const ncrftypc *e,
                uint32_t nslots, uint32_t offset, uint32_t rule, uint32_t countval,
                ncrffadr *cursor) {
  return get_pointees(cx, cur, last, search, e, nslots, offset, rule, countval, cursor, kPlain);
}

}  // extern "C"

namespace {

uint32_t get_pointees(ncrfctx *cx, uint32_t cur, uint32_t *last, uint32_t search, const ncrftypc *e,
                      uint32_t nslots, uint32_t offset, uint32_t rule, uint32_t countval,
                      ncrffadr *cursor, walk_mode conv) {
  const ncrftypc *t = e->ptr;
  const uint32_t ekind = ncrf_kind(e->type);
  const bool track = tracking(cx);
  const bool dups = (ncrf_owner_mflg(cx) & NCRF_MFLG_TRACK) != 0;
  for (uint32_t sl = 0; sl < nslots; ++sl) {
    ncrfobj *f = &cx->frame[cur];
    // The cell must lie inside the object as received; a descriptor that
    // came off the wire could otherwise steer writes elsewhere.
    const uint64_t at = static_cast<uint64_t>(f->baddr - f->orgaddr) + offset +
                        static_cast<uint64_t>(sl) * sizeof(void *);
    if (at + sizeof(void *) > f->dlen) return NCRF_E_DESC;
    uint8_t *cellp = f->baddr + offset + static_cast<size_t>(sl) * sizeof(void *);
    void **cell = reinterpret_cast<void **>(cellp);
    void *v = cell_get(cellp);
    // The receiver's own pointer for this slot, when received in place.
    void *saved = nullptr;
    if (cursor != nullptr && cursor->sdx < cursor->idx) saved = cursor->addrs[cursor->sdx];
    if (cursor != nullptr) ++cursor->sdx;
    if (v == nullptr) continue;
    if ((e->type & NCRF_T_INTERNAL) != 0) {
      uint32_t w = 0;
      if (uint32_t rc = get_peer_word(cx, &w, conv, NCRF_K_B4)) return rc;
      f = &cx->frame[cur];
      uint64_t off = (w & 0xffffu) + (t == f->toptyctx ? 0u : t[0].siz);
      // The offset in the word's low bits is the peer's; a peer of another
      // layout is followed by the repetition and field its high bits name.
      if (conv == kRelay) {
        if (uint32_t rc = ncrf_internal_target(f->toptyctx, t, w, &off)) return rc;
      }
      if (off >= f->dlen) return NCRF_E_DESC;
      cell_set(cellp, f->orgaddr + off);
      if (track) {
        if (uint32_t rc = record(cx, nullptr, nullptr, cell, t, nullptr, NCRF_ADDR_INTERNAL, 0))
          return rc;
      }
      continue;
    }
    if (dups) {
      uint32_t i = search;
      while (i < cx->aindx && !key_equal(cx, &cx->addrs[i], v)) ++i;
      if (i < cx->aindx) {
        void *copy = cx->addrs[i].moa;
        cell_set(cellp, copy);
        if (uint32_t rc = record(cx, nullptr, copy, cell, nullptr, nullptr, NCRF_ADDR_ALIAS, 0))
          return rc;
        continue;
      }
    }
    if (ekind == NCRF_T_SELFDESC) {
      void *local = nullptr;
      cell_set(cellp, nullptr);
      if (uint32_t rc = ncrf_nested_run(cx, &local, 0, e)) return rc;
      cell_set(cellp, local);
      if (track) {
        if (uint32_t rc = record(cx, v, local, cell, e, nullptr, 0, 0)) return rc;
      }
      return 0;
    }
    ncrfimp *plan = nullptr;
    if ((t[0].type & (NCRF_T_POINTERS | NCRF_T_VARYING)) != 0 || t[0].siz == 0) {
      if (uint32_t rc = ncrf_plan_get(cx, t, NCRF_MODE_WHOLE, &plan)) return rc;
    }
    const uint32_t elsize = t[0].siz;
    const uint64_t size = rule == NCRF_SLOT_COUNTED ? static_cast<uint64_t>(countval) * elsize : elsize;
    if (size > UINT32_MAX) return NCRF_E_DESC;
    // The address table keeps a counted pointee's count negated in 32 bits.
    if (rule == NCRF_SLOT_COUNTED && countval > static_cast<uint32_t>(INT32_MAX)) return NCRF_E_DESC;
    // In place only where the receiver's own pointee can be shown to hold
    // what arrives: one element, or a zero-terminated run no longer than
    // the receiver's.
    const bool inplace = saved != nullptr && rule != NCRF_SLOT_COUNTED;
    block b{nullptr, 0, !inplace};
    if (inplace) {
      b.p = static_cast<uint8_t *>(saved);
      b.cap = static_cast<uint32_t>(size);
      if (rule == NCRF_SLOT_ZERO) {
        uint64_t n0 = 0;
        if (uint32_t rc = ncrf_zero_count(t, b.p, elsize, &n0)) return rc;
        const uint64_t cap = (n0 + 1) * elsize;
        b.cap = cap > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cap);
      }
    } else {
      // The pointee's size is the descriptor's, which may have come off the
      // wire with the value: the block grows as the bytes arrive.
      uint64_t first = ncrf_first_block(cx, size);
      if (first == 0) first = 1;
      b.p = static_cast<uint8_t *>(ncrmal(cx->mctx, first, NCRM_CLASS_USER));
      if (b.p == nullptr) {
        cell_set(cellp, nullptr);
        return NCRF_E_NOMEM;
      }
      // A relayed object leaves its local padding unwritten.
      if (conv == kRelay) memset(b.p, 0, static_cast<size_t>(first));
      b.cap = static_cast<uint32_t>(first);
    }
    cell_set(cellp, b.p);
    if (track || rule == NCRF_SLOT_ZERO) {
      const int32_t cnt = rule == NCRF_SLOT_COUNTED ? -static_cast<int32_t>(countval)
                          : rule == NCRF_SLOT_ZERO  ? 0
                                                    : t[0].count;
      const uint16_t flg = inplace ? NCRF_ADDR_INPLACE : 0;
      if (uint32_t rc = record(cx, v, b.p, cell, t, plan, flg, cnt)) {
        if (!inplace) ncrmfr(cx->mctx, b.p, NCRM_CLASS_USER);
        cell_set(cellp, nullptr);
        return rc;
      }
    }
    if ((t[0].type & NCRF_T_POINTERS) == 0) {
      uint64_t len = size, want = size;
      if (rule == NCRF_SLOT_ZERO) {
        uint32_t n = 0;
        if (uint32_t rc = get_peer_word(cx, &n, conv, NCRF_K_WORD)) return rc;
        if (n == 0) {
          const uint32_t rc = zero_element(cx, search, *last, &b, elsize);
          cell_set(cellp, b.p);
          if (rc != 0) return rc;
          continue;
        }
        len = static_cast<uint64_t>(n) * elsize;
        want = len + elsize;
      }
      if (conv == kRelay) {
        uint64_t end = 0;
        const uint32_t reps_in = rule == NCRF_SLOT_ZERO ? static_cast<uint32_t>(len / (elsize ? elsize : 1))
                                 : rule == NCRF_SLOT_COUNTED ? countval
                                                             : 0;
        uint32_t rc = relay_in(cx, search, *last, &b, t, rule != NCRF_SLOT_ONE, reps_in, want, &end);
        cell_set(cellp, b.p);
        if (rc != 0) return rc;
        if (want > len) memset(b.p + len, 0, static_cast<size_t>(want - len));
        continue;
      }
      // The receiver's varying tail bounds what may arrive in place.
      uint32_t room = 0;
      const bool varying = plan != nullptr && (plan[0].flg & NCRF_PLAN_VARYING) != 0;
      if (varying && inplace) {
        if (uint32_t rc = varying_extra(cx, b.p, plan, &room)) return rc;
      }
      uint32_t rc = fill(cx, search, *last, &b, 0, len, want);
      cell_set(cellp, b.p);
      if (rc != 0) return rc;
      if (conv != kPlain && (rc = ncrf_convert_block(cx, t, b.p, static_cast<uint32_t>(len), 0, 0)) != 0)
        return rc;
      if (varying) {
        uint32_t extra = 0;
        bool text = false;
        if ((rc = varying_extra(cx, b.p, plan, &extra, &text)) != 0) return rc;
        if (inplace && extra > room) return NCRF_E_SHORT;
        if (extra != 0) {
          rc = fill(cx, search, *last, &b, len, extra, 0);
          cell_set(cellp, b.p);
          if (rc != 0) return rc;
        }
        if (conv != kPlain &&
            (rc = ncrf_convert_block(cx, t, b.p, static_cast<uint32_t>(len + extra), 1, 1)) != 0)
          return rc;
        if (text) {
          rc = terminate_text(cx, search, *last, &b, static_cast<uint32_t>(len + extra));
          cell_set(cellp, b.p);
          if (rc != 0) return rc;
        }
      }
      continue;
    }
    if (uint32_t rc = ncrf_frame_room(cx, *last + 1)) return rc;
    ncrfobj *nf = &cx->frame[++*last];
    memset(nf, 0, sizeof *nf);
    nf->toptyctx = t;
    nf->baddr = nf->orgaddr = b.p;
    nf->opf = cell;
    nf->dlen = static_cast<uint32_t>(size);
    nf->ims = b.cap;
    nf->nores = b.grows ? 1 : 0;
    nf->map = plan;
    nf->count = rule == NCRF_SLOT_COUNTED ? countval : 0;
    if (rule == NCRF_SLOT_ZERO) nf->state |= NCRF_FR_COUNTED;
    if (inplace && (t[0].type & NCRF_T_INPLACE) != 0) nf->state |= NCRF_FR_INPLACE;
    const uint32_t tk = ncrf_kind(t[0].type);
    if (tk == NCRF_K_RECORD || tk == NCRF_K_UNION) {
      if (e->count != 1 && rule == NCRF_SLOT_COUNTED && countval > 1) {
        nf->state |= NCRF_FR_REPEAT;
      } else if (t[0].count > 1) {
        nf->state |= NCRF_FR_REPEAT;
        if (e->count > 0) nf->count = static_cast<uint32_t>(t[0].count);
      }
    }
  }
  return 0;
}

uint32_t receive_value(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc, int allocated,
                       ncrfimp *plan, walk_mode conv) {
  const uint32_t t0 = desc[0].type;
  if ((t0 & NCRF_T_CHUNKED) != 0 && (t0 & (NCRF_T_POINTERS | NCRF_T_VARYING)) == 0) {
    // A chunked stream is received into the caller's stream record, which
    // holds the callbacks; a block of the interpreter's own has none.
    if (allocated) return NCRF_E_DESC;
    return receive_chunks(cx, static_cast<ncrfistr *>(value), conv);
  }
  if (!allocated) {
    if (uint32_t rc = ncrf_plan_get(cx, desc, NCRF_MODE_WHOLE, &plan)) return rc;
  }
  if (plan == nullptr) return NCRF_E_DESC;
  // A value with pointers and a varying tail needs a block the walk may
  // grow: such values are received with length 0.
  if (!allocated && (plan[0].flg & NCRF_PLAN_VARYING) != 0 && (t0 & NCRF_T_POINTERS) != 0)
    return NCRF_E_SHORT;
  uint32_t search = cx->aindx;
  if (allocated && search > 0) --search;
  if (uint32_t rc = ncrf_frame_room(cx, 0)) return rc;
  ncrfobj *f0 = &cx->frame[0];
  memset(f0, 0, sizeof *f0);
  f0->toptyctx = desc;
  if (allocated) {
    f0->opf = static_cast<void **>(value);
    f0->baddr = f0->orgaddr = static_cast<uint8_t *>(cell_get(value));
  } else {
    f0->baddr = f0->orgaddr = static_cast<uint8_t *>(value);
  }
  f0->dlen = length;
  f0->ims = allocated ? ncrf_first_block(cx, length) : length;
  f0->nores = allocated ? 1 : 0;
  f0->map = plan;
  // A block the interpreter allocated holds none of the receiver's own
  // objects to keep (and starts shorter than the value as it grows).
  if ((t0 & NCRF_T_INPLACE) != 0 && !allocated) f0->state = NCRF_FR_INPLACE;
  const uint32_t k0 = ncrf_kind(t0);
  if ((k0 == NCRF_K_RECORD || k0 == NCRF_K_UNION) && desc[0].count > 1) {
    f0->state |= NCRF_FR_REPEAT;
    f0->count = static_cast<uint32_t>(desc[0].count);
  }
  uint32_t last = 0;
  for (uint32_t cur = 0; cur <= last; ++cur) {
    if (uint32_t rc = receive_frame(cx, cur, &last, search, conv)) return rc;
  }
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncrf_first_block(const ncrfctx *cx, uint64_t size) {
  const ncrsctx *s = cx->channel;
  uint64_t backed = s != nullptr && s->inlmt > s->inpos ? static_cast<uint64_t>(s->inlmt - s->inpos) : 0;
  if (backed < kFirstGrowth) backed = kFirstGrowth;
  if (size > backed) size = backed;
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

uint32_t ncrfipm(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc, int allocated,
                 ncrfimp *plan) {
  return receive_value(cx, value, length, desc, allocated, plan, kPlain);
}

// The peer differs only in byte orders, floating kind, complement,
// character code or the form of 8-byte integers: every block arrives as
// the local image of the value in the peer's conventions, and is converted
// in place once read, before any count in it is used.
uint32_t ncrfidr(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc, int allocated,
                 ncrfimp *plan) {
  return receive_value(cx, value, length, desc, allocated, plan, kReorder);
}

// The peer's sizes or alignments differ: every block is read at the peer's
// positions and sizes and stored at the local offsets, converted value by
// value; a union's chosen arm is read where the peer lays it out and the
// rest of the union skipped.
uint32_t ncrfidsa(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc, int allocated,
                  ncrfimp *plan) {
  return receive_value(cx, value, length, desc, allocated, plan, kRelay);
}

}  // extern "C"
