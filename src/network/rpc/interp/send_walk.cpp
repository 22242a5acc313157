// The send walk of values that hold pointers. Objects go out in the order
// they are queued, starting with the value itself: each object's bytes as
// they lie in memory (its pointer values tell the receiver only null from
// non-null and duplicates apart), then, field by field, the pointees that
// hold no pointers of their own, while those that do are queued as frames.
// The receiver mirrors the same order, so no pointee needs a length of its
// own beyond the counts of zero-terminated ones.
//
// Address-table entries taken here hold the caller's own addresses; the
// table is reset to where the send began once it ends, so that the release
// mode, which frees what receives allocated, never meets them.
#include <string.h>

#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/interp/layout.h"
#include "network/rpc/interp/scalar_rules.h"
#include "network/rpc/stream/stream.h"

namespace {

// Counts and offsets the walk adds are 4-byte words in this side's
// representation.
uint32_t put_word(ncrfctx *cx, uint32_t v) { return ncrf_move(cx, &v, sizeof v); }

// What a send in the peer's representation keeps beside the walk: the
// tokens its pointers travel as when the peer's pointers have another
// size. Null for a send in this side's representation.
struct send_conv {
  ncrf_tokens tokens;
};

// A word the walk adds (an element count as a machine word, an offset or
// a chunk length as a 4-byte integer), in the peer's representation when
// this side converts.
uint32_t put_peer_word(ncrfctx *cx, uint32_t v, uint32_t kind, send_conv *sc) {
  if (sc == nullptr) return put_word(cx, v);
  return ncrf_scalar_to_stream(cx, kind, reinterpret_cast<const uint8_t *>(&v), 1);
}

// An object's bytes: as they lie, or moved into the peer's layout (counted:
// reps replaces the first element's count).
uint32_t put_object(ncrfctx *cx, const ncrftypc *t, uint8_t *p, uint64_t len, bool counted,
                    uint32_t reps, send_conv *sc) {
  if (sc == nullptr) {
    if (len > UINT32_MAX) return NCRF_E_DESC;
    return ncrf_move(cx, p, static_cast<uint32_t>(len));
  }
  ncrf_relay r{};
  r.desc = t;
  r.base = p;
  r.cap = len;
  r.sending = 1;
  r.follows = (t[0].type & NCRF_T_POINTERS) != 0;
  r.counted = counted ? 1 : 0;
  r.reps = reps;
  r.tokens = &sc->tokens;
  return ncrf_relay_object(cx, &r);
}

const ncrfid *local_rep(const ncrfctx *cx) { return ncrf_native_record(cx->npd_global); }

bool tracking(const ncrfctx *cx) { return (ncrf_owner_mflg(cx) & NCRF_MFLG_TRACK) != 0; }

// The word an internal pointer travels as: the low 16 bits the target's
// offset (less the target descriptor's first siz unless it is the object's
// own), bits 16-24 the target element's index by the stride of its
// elements, bits 25-30 for a record target not on a stride the 1-based
// field the remainder falls on. A target outside the object, a stride of 0
// or an index beyond its bits refuses the descriptor.
// The field-th field (from 1) of the record that begins at t, nested
// records and unions counting as one field; null past its end.
const ncrftypc *record_field(const ncrftypc *t, uint32_t field) {
  uint32_t depth = 0, at = 0;
  for (const ncrftypc *p = t + 1; p->type != 0; ++p) {
    const uint32_t k = ncrf_kind(p->type);
    if (k == NCRF_K_RECORD_END || k == NCRF_K_UNION_END) {
      if (depth == 0) return nullptr;
      --depth;
      continue;
    }
    if (depth == 0 && ++at == field) return p;
    if (k == NCRF_K_RECORD || k == NCRF_K_UNION) ++depth;
  }
  return nullptr;
}

// One repetition's size of an internal pointer's target t: from its offset
// to the next element with an offset (after its record or union), or the
// object's end, divided by its count. The walk reads on from t through its
// run's elements up to the terminator, so t must be an element of the run
// and not the terminator itself: a descriptor that came off the wire can
// make the target a run with no element (a zero-terminated pointee of
// count 0 arrives as its terminator alone), and then nothing follows t
// in its block. Such a target has no stride (0, which refuses it).
uint32_t target_stride(const ncrftypc *objdesc, const ncrftypc *t) {
  if (t->type == 0) return 0;
  const uint32_t tk = ncrf_kind(t->type);
  const ncrftypc *n = (tk == NCRF_K_RECORD || tk == NCRF_K_UNION) ? ncrf_after_group(t) : t + 1;
  while (n != nullptr && n->type != 0 && n->siz == 0) ++n;
  const uint32_t end = (n != nullptr && n->type != 0) ? n->siz : objdesc[0].siz;
  const uint32_t per = t->count > 1 ? static_cast<uint32_t>(t->count) : 1;
  return end > t->siz ? (end - t->siz) / per : 0;
}

uint32_t internal_word(const ncrftypc *objdesc, const uint8_t *base, const ncrftypc *t,
                       const uint8_t *target, uint32_t *word) {
  if (target < base) return NCRF_E_DESC;
  uint64_t off = static_cast<uint64_t>(target - base);
  if (t != objdesc) {
    if (off < t->siz) return NCRF_E_DESC;
    off -= t->siz;
  }
  if (off > 0xffff) return NCRF_E_DESC;
  uint32_t w = static_cast<uint32_t>(off);
  if (off != 0) {
    const uint32_t tk = ncrf_kind(t->type);
    const uint32_t stride = target_stride(objdesc, t);
    if (stride == 0) return NCRF_E_DESC;
    const uint64_t index = off / stride, rem = off % stride;
    if (index > 0x1ff) return NCRF_E_DESC;
    w |= static_cast<uint32_t>(index) << 16;
    if (tk == NCRF_K_RECORD && rem != 0) {
      uint32_t found = 0;
      for (uint32_t field = 1; found == 0; ++field) {
        const ncrftypc *p = record_field(t, field);
        if (p == nullptr) break;
        if (p->siz >= t->siz && p->siz - t->siz >= rem) found = field;
      }
      if (found == 0 || found > 0x3f) return NCRF_E_DESC;
      w |= found << 25;
    }
  }
  *word = w;
  return 0;
}

bool seen(const ncrfctx *cx, uint32_t first, const void *p) {
  for (uint32_t i = first; i < cx->aindx; ++i)
    if (cx->addrs[i].roa == p) return true;
  return false;
}

uint32_t record_address(ncrfctx *cx, void *p) {
  uint32_t i = 0;
  if (uint32_t rc = ncrf_addr_take(cx, &i)) return rc;
  cx->addrs[i].roa = p;
  cx->addrs[i].flg = 0;
  return 0;
}

uint32_t send_pointees(ncrfctx *cx, uint32_t cur, uint32_t *last, uint32_t first, const ncrftypc *e,
                       uint32_t nslots, uint32_t offset, uint32_t rule, uint32_t countval,
                       send_conv *sc);

// The pointer step of the send walk for one field found by the visitor.
struct send_fields {
  uint32_t *last;
  uint32_t first;
  send_conv *sc;
};

uint32_t send_field(ncrfctx *cx, uint32_t cur, const ncrftypc *e, uint32_t nslots, uint32_t offset,
                    uint32_t rule, uint32_t countval, void *arg) {
  auto *sf = static_cast<send_fields *>(arg);
  if (nslots == 0) return 0;
  return send_pointees(cx, cur, sf->last, sf->first, e, nslots, offset, rule, countval, sf->sc);
}

uint32_t walk(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc, uint32_t first,
              send_conv *sc) {
  ncrfimp *plan = nullptr;
  if (uint32_t rc = ncrf_plan_get(cx, desc, NCRF_MODE_FIRST, &plan)) return rc;
  ncrfobj *f0 = &cx->frame[0];
  memset(f0, 0, sizeof *f0);
  f0->toptyctx = desc;
  f0->baddr = f0->orgaddr = static_cast<uint8_t *>(value);
  f0->dlen = length;
  f0->map = plan;
  const uint32_t k0 = ncrf_kind(desc[0].type);
  if ((k0 == NCRF_K_RECORD || k0 == NCRF_K_UNION) && desc[0].count > 1) {
    f0->state = NCRF_FR_REPEAT;
    f0->count = static_cast<uint32_t>(desc[0].count);
  }
  if (tracking(cx)) {
    if (uint32_t rc = record_address(cx, value)) return rc;
  }
  uint32_t last = 0;
  send_fields sf{&last, first, sc};
  for (uint32_t cur = 0; cur <= last; ++cur) {
    ncrfobj *f = &cx->frame[cur];
    const bool counted = (f->state & NCRF_FR_COUNTED) != 0 || f->count > 0;
    if ((f->state & NCRF_FR_COUNTED) != 0) {
      if (uint32_t rc = put_peer_word(cx, f->count, NCRF_K_WORD, sc)) return rc;
      f = &cx->frame[cur];
      f->state &= ~static_cast<uint32_t>(NCRF_FR_COUNTED);
    }
    uint64_t len = f->dlen;
    // The value's own length already holds its tail; a pointee's size
    // from its descriptor does not.
    if (cur > 0 && (f->map[0].flg & NCRF_PLAN_VARYING) != 0) {
      uint32_t extra = 0;
      const ncrfid *local = local_rep(cx);
      if (local == nullptr) return NCRF_E_NOMEM;
      if (uint32_t rc = ncrfiv(cx, f->baddr, f->map, local, &extra)) return rc;
      len += extra;
    }
    if (uint32_t rc = put_object(cx, f->toptyctx, f->baddr, len, counted, f->count, sc)) return rc;
    for (;;) {
      if (uint32_t rc = ncrf_visit_fields(cx, cur, send_field, &sf)) return rc;
      if (ncrf_next_record(cx, cur) == 0) break;
    }
  }
  return 0;
}

uint32_t send_chunks(ncrfctx *cx, ncrfistr *st, send_conv *sc) {
  uint8_t *buf = nullptr;
  while ((st->flg & NCRF_CHUNK_LAST) == 0) {
    if (st->read(st, &buf) != 0) {
      st->close(st, buf);
      return NCRF_E_STREAMCB;
    }
    uint8_t flg = static_cast<uint8_t>(st->flg & ~NCRF_CHUNK_CLEAR);
    uint32_t rc = ncrf_move(cx, &flg, 1);
    if (rc == 0) rc = put_peer_word(cx, st->siz, NCRF_K_B4, sc);
    if (rc == 0 && st->siz != 0) rc = ncrf_move(cx, buf, st->siz);
    if (rc != 0) {
      st->close(st, buf);
      return rc;
    }
  }
  st->close(st, buf);
  return 0;
}

uint32_t send_pointees(ncrfctx *cx, uint32_t cur, uint32_t *last, uint32_t first, const ncrftypc *e,
                       uint32_t nslots, uint32_t offset, uint32_t rule, uint32_t countval,
                       send_conv *sc) {
  const ncrftypc *t = e->ptr;
  const uint32_t ekind = ncrf_kind(e->type);
  const bool track = tracking(cx);
  for (uint32_t s = 0; s < nslots; ++s) {
    const ncrfobj *f = &cx->frame[cur];
    void *p = nullptr;
    memcpy(&p, f->baddr + offset + static_cast<size_t>(s) * sizeof(void *), sizeof p);
    if (p == nullptr) continue;
    if ((e->type & NCRF_T_INTERNAL) != 0) {
      uint32_t w = 0;
      if (uint32_t rc = internal_word(f->toptyctx, f->orgaddr, t, static_cast<uint8_t *>(p), &w))
        return rc;
      if (uint32_t rc = put_peer_word(cx, w, NCRF_K_B4, sc)) return rc;
      continue;
    }
    if (track && seen(cx, first, p)) continue;
    ncrfimp *plan = nullptr;
    if ((t[0].type & (NCRF_T_POINTERS | NCRF_T_VARYING)) != 0 || t[0].siz == 0 ||
        ekind == NCRF_T_SELFDESC) {
      if (uint32_t rc = ncrf_plan_get(cx, t, NCRF_MODE_WHOLE, &plan)) return rc;
    }
    const uint32_t elsize = t[0].siz;
    uint64_t n = 0, size = elsize;
    if (rule == NCRF_SLOT_COUNTED) {
      n = countval;
      size = n * elsize;
    } else if (rule == NCRF_SLOT_ZERO) {
      if (uint32_t rc = ncrf_zero_count(t, static_cast<uint8_t *>(p), elsize, &n)) return rc;
      size = n * elsize;
    }
    if (size > UINT32_MAX || n > UINT32_MAX) return NCRF_E_DESC;
    if (ekind == NCRF_T_SELFDESC) {
      if (uint32_t rc = ncrf_nested_run(cx, p, static_cast<uint32_t>(size), e)) return rc;
      if (track) {
        if (uint32_t rc = record_address(cx, p)) return rc;
      }
      continue;
    }
    if (track) {
      if (uint32_t rc = record_address(cx, p)) return rc;
    }
    if ((t[0].type & NCRF_T_POINTERS) == 0) {
      if (rule == NCRF_SLOT_ZERO) {
        if (uint32_t rc = put_peer_word(cx, static_cast<uint32_t>(n), NCRF_K_WORD, sc)) return rc;
        if (n == 0) continue;
      }
      if (plan != nullptr && (plan[0].flg & NCRF_PLAN_VARYING) != 0) {
        uint32_t extra = 0;
        const ncrfid *local = local_rep(cx);
        if (local == nullptr) return NCRF_E_NOMEM;
        if (uint32_t rc = ncrfiv(cx, p, plan, local, &extra)) return rc;
        size += extra;
        if (size > UINT32_MAX) return NCRF_E_DESC;
      }
      const bool counted = rule != NCRF_SLOT_ONE;
      if (uint32_t rc = put_object(cx, t, static_cast<uint8_t *>(p), size, counted,
                                   static_cast<uint32_t>(n), sc))
        return rc;
      continue;
    }
    if (uint32_t rc = ncrf_frame_room(cx, *last + 1)) return rc;
    ncrfobj *nf = &cx->frame[++*last];
    memset(nf, 0, sizeof *nf);
    nf->toptyctx = t;
    nf->baddr = nf->orgaddr = static_cast<uint8_t *>(p);
    nf->dlen = static_cast<uint32_t>(size);
    nf->map = plan;
    nf->count = rule == NCRF_SLOT_ONE ? 0 : static_cast<uint32_t>(n);
    if (rule == NCRF_SLOT_ZERO) nf->state |= NCRF_FR_COUNTED;
    const uint32_t tk = ncrf_kind(t[0].type);
    if (tk == NCRF_K_RECORD || tk == NCRF_K_UNION) {
      if (e->count != 1 && n > 1) {
        nf->state |= NCRF_FR_REPEAT;
      } else if (t[0].count > 1) {
        nf->state |= NCRF_FR_REPEAT;
        if (e->count > 0) nf->count = static_cast<uint32_t>(t[0].count);
      }
    }
  }
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncrfpp(ncrfctx *cx, uint32_t cur, uint32_t *last, uint32_t first, const ncrftypc *e,
                uint32_t nslots, uint32_t offset, uint32_t rule, uint32_t countval) {
  return send_pointees(cx, cur, last, first, e, nslots, offset, rule, countval, nullptr);
}

uint32_t ncrf_internal_target(const ncrftypc *objdesc, const ncrftypc *t, uint32_t word, uint64_t *off) {
  const uint64_t base = t == objdesc ? 0 : t->siz;
  *off = base;
  const uint32_t index = (word >> 16) & 0x1ffu, field = word >> 25;
  if (index == 0 && field == 0) return 0;
  const uint32_t stride = target_stride(objdesc, t);
  if (stride == 0) return NCRF_E_DESC;
  *off = base + static_cast<uint64_t>(index) * stride;
  if (field != 0) {
    if (ncrf_kind(t->type) != NCRF_K_RECORD) return NCRF_E_DESC;
    const ncrftypc *p = record_field(t, field);
    if (p == nullptr || p->siz < t->siz) return NCRF_E_DESC;
    *off += p->siz - t->siz;
  }
  return 0;
}

// This side sends in the peer's representation: every object moved into
// the peer's layout, the words the walk adds in the peer's forms, pointers
// at the peer's size; the objects go in the same order as the plain send.
uint32_t ncrfissa(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc) {
  send_conv sc{};
  const uint32_t first = cx->aindx;
  uint32_t rc = 0;
  if ((desc[0].type & NCRF_T_CHUNKED) != 0) {
    rc = send_chunks(cx, static_cast<ncrfistr *>(value), &sc);
  } else if ((desc[0].type & NCRF_T_POINTERS) == 0) {
    rc = put_object(cx, desc, static_cast<uint8_t *>(value), length, false, 0, &sc);
  } else {
    rc = walk(cx, value, length, desc, first, &sc);
  }
  ncrf_addr_reset(cx, first);
  ncrf_tokens_free(cx, &sc.tokens);
  return rc;
}

uint32_t ncrf_send(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc) {
  if (ncrf_kind(desc[0].type) == NCRF_T_SELFDESC) {
    const ncrftypc *real = desc[0].ptr;
    if (real == nullptr) return NCRF_E_DESC;
    const uint16_t old_on = cx->mflg_on;
    cx->mflg_on = static_cast<uint16_t>(cx->mflg_on | NCRF_MFLG_TRACK);
    const uint32_t rc = ncrfintn(cx, &real, sizeof real, table_ctx);
    cx->mflg_on = old_on;
    if (rc != 0) return rc;
    desc = real;
  }
  if ((cx->smr & NCRF_SMR_SENDER_CONVERTS) != 0 && cx->flags != 0)
    return ncrfissa(cx, value, length, desc);
  const uint32_t first = cx->aindx;
  uint32_t rc = 0;
  if ((desc[0].type & NCRF_T_CHUNKED) != 0) {
    rc = send_chunks(cx, static_cast<ncrfistr *>(value), nullptr);
  } else if ((desc[0].type & NCRF_T_POINTERS) == 0) {
    return ncrf_move(cx, value, length);
  } else {
    rc = walk(cx, value, length, desc, first, nullptr);
  }
  ncrf_addr_reset(cx, first);
  return rc;
}

}  // extern "C"
