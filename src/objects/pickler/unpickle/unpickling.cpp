// Unpickling: see unpickling.h.
#include "objects/pickler/unpickle/unpickling.h"

#include <string.h>

#include "nls/boot/nls_context.h"
#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/convert/format_conversion.h"
#include "objects/pickler/convert/stream_primitives.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/tds_internal.h"
#include "objects/pickler/walk/walk_internal.h"
#include "objects/pickler/walk/work_list.h"
#include "objects/refs/object_refs.h"

namespace {

using kope::group_table;
using kope::pointer_at;
using kope::step;
using kopt::get16;
using kopt::get32;
using kopt::put32;

// Stages of kopeupic (the third byte of jval_koper).
enum : uint32_t {
  kStageStart = 0,
  kStageVersion = 1,
  kStagePrefixLen = 2,
  kStageEngine = 3,
  kStagePrefix = 4,
  kStageDataLen = 5,
  kStageData = 6,
  kStageLength = 7,
};

// The data segment comes in pieces of at most this much, into a buffer
// that grows with what arrived: a data length that the stream does not
// back with bytes never sizes an allocation by itself.
constexpr uint32_t kDataPiece = 65536;
// Stages of the engine (the second byte): walking cells, or inside a
// collection's elements.
enum : uint32_t {
  kEngineCells = 1,
  kEngineElements = 8,
};

uint32_t stage_of(const koper* rs) { return KOPE_JV_UPIC(rs->jval_koper); }
void set_stage(koper* rs, uint32_t s) { rs->jval_koper = (rs->jval_koper & 0xFF00FFFFu) | (s << 16); }
uint32_t engine_of(const koper* rs) { return KOPE_JV_UNP(rs->jval_koper); }
void set_engine(koper* rs, uint32_t s) { rs->jval_koper = (rs->jval_koper & 0xFFFF00FFu) | (s << 8); }

void put_slot(void* slot, void* value) { memcpy(slot, &value, sizeof value); }

// What one run reads from and writes into.
struct Run {
  kopectx* ctx;
  koper* rs;
  const koptds* tds;
  const kopfdo* imgfdo;
  const kopfdo* objfdo;
  const kopefcs* cbs;
  void** object;
  uint32_t* cattrno;
  const uint8_t* seg;   // the data segment
  uint32_t dlen;        // its length
};

// Outcome of one step of the engine.
enum Outcome { kDone, kMore, kStop };

struct Failure {
  uint8_t status;
};

void* obj_alloc(const Run& r, void* old, size_t size) {
  void* p = r.cbs->orsz_kopefcs(r.cbs->omemctx_kopefcs, old, size != 0 ? size : 1);
  if (p == nullptr) koputilassert(KOPU_A_NO_MEMORY);
  return p;
}

kopec* cell_at(const koper* rs, uint32_t number) {
  return static_cast<kopec*>(kopd_elem(rs->todo_koper, rs->todo_koper->curlo_kopdar + number - 1));
}

kopdar* scratch_list(kopectx* ctx, size_t elsize) {
  kopdar* d = kopdarnew(ctx->stalc_kopectx, ctx->stfre_kopectx, ctx->stmemctx_kopectx, elsize);
  if (d == nullptr) koputilassert(KOPU_A_NO_MEMORY);
  return d;
}

void append_to(kopdar* d, const void* elem) {
  if (kopd_append(d, elem) == nullptr) koputilassert(KOPU_A_NO_MEMORY);
}

// Bytes of the data segment from pos on, or 0 past its end.
uint32_t left_at(const Run& r, uint32_t pos) { return pos < r.dlen ? r.dlen - pos : 0; }

// A value of `need` bytes at pos lies wholly inside the data segment.
bool fits(const Run& r, uint32_t pos, uint64_t need) { return pos <= r.dlen && need <= r.dlen - pos; }

// The last data offset handed to a new cell: every new value lies past it.
uint32_t& frontier(koper* rs) { return rs->plen_koper; }

// Appends a cell for an out-of-line value at offset `at`, refusing one that
// does not lie past every value found before it or outside the segment.
bool append_value(const Run& r, const uint8_t* op, void* slot, void* before, uint32_t atno, uint32_t at) {
  if (at >= r.dlen || at <= frontier(r.rs)) return false;
  frontier(r.rs) = at;
  kopec c = {};
  c.kopecopcd = op;
  c.kopecbadr = slot;
  c.kopecbdrc = before;
  c.kopecatno = atno;
  c.kopeciloc = at;
  append_to(r.rs->todo_koper, &c);
  return true;
}

// Sizes of a varray's or PTR's elements on the two sides.
uint32_t image_size(const Run& r, const uint8_t* elem) {
  return *elem == KOPT_OP_STARTADT ? group_table(r.rs->ilds_koper, elem)[0] : kopfgsize(*elem, r.imgfdo);
}
uint32_t object_size(const Run& r, const uint8_t* elem) {
  return *elem == KOPT_OP_STARTADT ? group_table(r.rs->olds_koper, elem)[0] : kopfgsize(*elem, r.objfdo);
}

// Reads one fixed-size value from the image side's form into the object
// side's.
void read_fixed(const Run& r, const uint8_t* src, uint8_t* dst, uint8_t op, uint32_t isize) {
  if (r.rs->ndcv_koper == 0) {
    memcpy(dst, src, isize);
    return;
  }
  kopxf* xf = r.rs->xfmt_koper;
  kopxnpsc(src, dst, op, &xf->imgi_kopxf, &xf->obji_kopxf);
}

// Reads n objects of a group laid out one after another in the image at
// src into dst (zero-filled, object layout).
void read_objects(const Run& r, const uint8_t* group, const uint8_t* src, uint8_t* dst, uint32_t n) {
  const koplds* it = group_table(r.rs->ilds_koper, group);
  const koplds* ot = group_table(r.rs->olds_koper, group);
  if (r.rs->ndcv_koper == 0) {
    memcpy(dst, src, static_cast<size_t>(n) * it[0]);
    return;
  }
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t k = 0;
    for (const uint8_t* p = group + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
      if (*p < 1 || *p > KOPT_LEAF_MAX) continue;
      ++k;
      if (kopfipt(*p, r.imgfdo) != 0) continue;
      read_fixed(r, src + static_cast<size_t>(j) * it[0] + it[k], dst + static_cast<size_t>(j) * ot[0] + ot[k], *p,
                 kopfgsize(*p, r.imgfdo));
    }
  }
}

// The object cell (owner of a block) whose data offset is `at`, or 0.
uint32_t object_cell_at(const koper* rs, uint32_t at) {
  const uint32_t n = kopd_count(rs->todo_koper);
  for (uint32_t i = 1; i <= n; ++i) {
    const kopec* c = cell_at(rs, i);
    if ((c->kopecflgs & KOPEC_OBJ) != 0 && (c->kopecflgs & KOPEC_LEAF) == 0 && c->kopeciloc == at) return i;
  }
  return 0;
}

void share(const Run& r, void* target, void* slot) {
  if (r.rs->upat_koper == nullptr) r.rs->upat_koper = scratch_list(r.ctx, sizeof(kopepat));
  const kopepat p = {target, static_cast<void**>(slot)};
  append_to(r.rs->upat_koper, &p);
}

// The cells of the out-of-line attributes of n objects of a group just
// read into `block` from image offset pos. False for an image whose slots
// break the rules.
bool expand_objects(const Run& r, const uint8_t* group, uint8_t* block, uint32_t n, uint32_t pos,
                    void* const* before) {
  koper* rs = r.rs;
  const koplds* it = group_table(rs->ilds_koper, group);
  const koplds* ot = group_table(rs->olds_koper, group);
  uint32_t k = 0;
  for (const uint8_t* p = group + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
    if (*p < 1 || *p > KOPT_LEAF_MAX) continue;
    ++k;
    if (kopfipt(*p, r.imgfdo) == 0) continue;
    for (uint32_t j = 0; j < n; ++j) {
      uint8_t* slot = block + static_cast<size_t>(j) * ot[0] + ot[k];
      const uint32_t at = get32(r.seg + pos + static_cast<size_t>(j) * it[0] + it[k]);
      // The slot held the image's offset bytes since the fixed part was
      // read: it gets what it held before the read until its value is
      // built.
      void* prior = before != nullptr && j == 0 ? before[k] : nullptr;
      put_slot(slot, prior);
      if (*p == KOPM_OTS_PTR) {
        if (j != 0) continue;  // no writer follows PTRs of later objects
        const uint8_t* target = koptogvo(r.tds, p);
        if (*target != KOPT_OP_STARTADT) return false;
        if (at == KOPI_SLOT_NULL) continue;
        if (at == KOPI_SLOT_ROOT) {
          share(r, *r.object, slot);
          continue;
        }
        const uint32_t owner = object_cell_at(rs, at);
        if (owner != 0) {
          kopec* o = cell_at(rs, owner);
          if (owner > rs->ictr_koper) {
            append_to(o->kopecupdr, &slot);
          } else {
            share(r, o->kopecbdrc, slot);
          }
          continue;
        }
        if (!append_value(r, p, slot, prior, k, at)) return false;
        kopec* c = cell_at(rs, kopd_count(rs->todo_koper));
        c->kopecflgs = KOPEC_OBJ;
        c->kopecupdr = scratch_list(r.ctx, sizeof(void*));
        append_to(c->kopecupdr, &slot);
        continue;
      }
      if (at == KOPI_SLOT_NULL) continue;
      if (!append_value(r, p, slot, prior, k, at)) return false;
    }
  }
  return true;
}

// Reads a text, raw, REF, LOB, canonical or user-type value at image
// offset pos into the slot (its previous content may be reused). Returns
// kDone, kMore (a user-type unpickler must be called again) or kStop with
// *fail set (or, for a length violation, *cvio).
Outcome read_value(const Run& r, const uint8_t* op, void* slot, uint32_t pos, uint8_t* cvio, Failure* fail) {
  koper* rs = r.rs;
  void* old = pointer_at(slot);
  const uint8_t code = *op;
  const uint8_t* at = r.seg + pos;
  switch (code) {
    case KOPM_OTS_LOB:
    case KOPM_OTS_CLOB:
    case KOPM_OTS_BLOB:
    case KOPM_OTS_BFILE: {
      const uint32_t size = kopilobsize(code);
      if (!fits(r, pos, size)) break;
      void* v = obj_alloc(r, old, size);
      memcpy(v, at, size);
      put_slot(slot, v);
      return kDone;
    }
    case KOPM_OTS_REF: {
      if (!fits(r, pos, 2)) break;
      const uint32_t m = get16(at);
      if (!fits(r, pos, 2u + m)) break;
      auto* ref = static_cast<korfc*>(old);
      korfp* body = ref != nullptr ? ref->korfcrfp : nullptr;
      body = static_cast<korfp*>(obj_alloc(r, body, m + 2u));
      memcpy(body, at, m + 2u);
      if (ref == nullptr) ref = static_cast<korfc*>(obj_alloc(r, nullptr, sizeof(korfc)));
      memset(ref, 0, sizeof *ref);
      ref->korfcrfp = body;
      put_slot(slot, ref);
      return kDone;
    }
    case KOPM_OTS_CANONICAL: {
      if (!fits(r, pos, 4)) break;
      const uint32_t n = get32(at);
      if (!fits(r, pos, 4ull + n)) break;
      void* v = obj_alloc(r, old, size_t{n} + 4);
      memcpy(v, at, size_t{n} + 4);
      put_slot(slot, v);
      return kDone;
    }
    case KOPM_OTS_UPT: {
      if (!fits(r, pos, 4)) break;
      const uint32_t n = get32(at);
      if (!fits(r, pos, 4ull + n)) break;
      uint8_t st = 0;
      uint8_t violation = 0;
      const uint32_t rc = r.cbs->uptupick_kopefcs(r.cbs->uptupctx_kopefcs, rs->mhdl_koper, rs->imag_koper.imgu_koperu,
                                                  rs->sbas_koper + rs->idst_koper + pos, static_cast<void**>(slot),
                                                  op[5], koptogudata(r.tds, op), rs->cflg_koper, &violation, &st);
      if (st == KOPE_ST_MORE) return kMore;
      if (st != 0 || rc != 0) {
        fail->status = st != 0 ? st : static_cast<uint8_t>(KOPE_ST_CALLBACK);
        return kStop;
      }
      if (violation != 0) {
        *cvio = 1;
        return kStop;
      }
      return kDone;
    }
    case KOPM_OTS_SQL_CHAR:
    case KOPM_OTS_SQL_VARCHAR2:
    case KOPM_OTS_RAW: {
      if (!fits(r, pos, 4)) break;
      const uint32_t n = get32(at);
      if (!fits(r, pos, 4ull + n)) break;
      kopxf* xf = rs->xfmt_koper;
      if (rs->cflg_koper != 0 && kopeccheck(rs->cflg_koper, xf, n, op, rs->ndcv_koper) != 0) {
        *cvio = 1;
        return kStop;
      }
      const uint32_t declared = get16(op + 1);
      const bool blank = code == KOPM_OTS_SQL_CHAR && xf->blhandle_kopxf != nullptr && rs->ndcv_koper != 0 && n != 0;
      const uint32_t basis = blank && declared > n ? declared : n;
      const uint32_t most = rs->ndcv_koper != 0 && code != KOPM_OTS_RAW ? kopx_unpmaxstrlen(op, xf, basis) : basis;
      const uint32_t tail = code == KOPM_OTS_RAW ? 4u : 5u;
      if (most > UINT32_MAX - tail) break;
      auto* v = static_cast<uint8_t*>(obj_alloc(r, old, size_t{most} + tail));
      uint32_t length = blank ? declared : most;
      if (rs->ndcv_koper == 0 || code == KOPM_OTS_RAW) {
        memcpy(v + 4, at + 4, n);
        length = n;
      } else {
        const uint8_t* src = at + 4;
        uint32_t srclen = n;
        uint8_t st = 0;
        lxglo* glo = xf->gloptr_kopxf;
        if (glo != nullptr) memset(&glo->lxglonst, 0, sizeof glo->lxglonst);
        const uint32_t got = kopxcvt(&src, &srclen, v + 4, most, &xf->imgi_kopxf, &xf->obji_kopxf, op, glo, most, n,
                                     rs->cflg_koper, &st);
        if (st == KOPE_ST_CHARCNV || got > most) {
          put_slot(slot, v);
          fail->status = KOPE_ST_CHARCNV;
          return kStop;
        }
        if (st == 1 && xf->blhandle_kopxf == nullptr) {
          put_slot(slot, v);
          *cvio = 1;
          return kStop;
        }
        if (code == KOPM_OTS_SQL_VARCHAR2) {
          length = xf->blhandle_kopxf != nullptr && got > declared ? declared : got;
        } else if ((rs->cflg_koper & KOPE_CF_CHAR) == 0 || !blank) {
          length = got;
        }
      }
      memcpy(v, &length, 4);
      if (code != KOPM_OTS_RAW) v[4 + (length < most ? length : most)] = 0;
      put_slot(slot, v);
      return kDone;
    }
    default:
      return kDone;
  }
  fail->status = KOPE_ST_CORRUPT;
  return kStop;
}

// Where a cell's result goes: its slot, or the caller's instance pointer
// for the root.
void* result_slot(const Run& r, const kopec* c) { return c->kopecbadr != nullptr ? c->kopecbadr : r.object; }

// An object block, or a varray's or PTR's array of objects, or an array of
// elements.
Outcome read_array(const Run& r, kopec* c, Failure* fail) {
  koper* rs = r.rs;
  const uint8_t op = *c->kopecopcd;
  const bool group_cell = op == KOPT_OP_STARTADT;
  const uint8_t* elem = group_cell ? c->kopecopcd : koptogvo(r.tds, c->kopecopcd);
  uint32_t pos = c->kopeciloc;
  uint32_t n = 1;
  if (op == KOPM_OTS_VARRAY) {
    if (!fits(r, pos, 4)) {
      fail->status = KOPE_ST_CORRUPT;
      return kStop;
    }
    n = get32(r.seg + pos);
    pos += 4;
  }
  const uint32_t isize = image_size(r, elem);
  const uint32_t osize = object_size(r, elem);
  // Elements that take no bytes in the image cannot bound their count:
  // no more of them than the segment has bytes.
  if (!fits(r, pos, static_cast<uint64_t>(n) * isize) || (isize == 0 && n > left_at(r, pos))) {
    fail->status = KOPE_ST_CORRUPT;
    return kStop;
  }
  c->kopecnlts = n;
  const bool root = c->kopecbadr == nullptr;
  uint8_t* block = nullptr;
  // The root's out-of-line values as they were, so that a null one in the
  // image leaves the caller's value in place.
  void** prior = nullptr;
  if (op == KOPM_OTS_VARRAY) {
    const uint32_t pfx = kopevpfx(r.tds, c->kopecopcd, r.objfdo);
    uint8_t* raw = static_cast<uint8_t*>(obj_alloc(r, nullptr, pfx + static_cast<size_t>(n) * osize));
    memset(raw, 0, pfx + static_cast<size_t>(n) * osize);
    block = raw + pfx;
    kopevsetcnt(block, n);
  } else if (root && *r.object != nullptr && group_cell) {
    block = static_cast<uint8_t*>(*r.object);
    const koplds* ot = group_table(rs->olds_koper, elem);
    uint32_t leaves = 0;
    for (const uint8_t* p = elem + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p))
      if (*p >= 1 && *p <= KOPT_LEAF_MAX) ++leaves;
    prior = static_cast<void**>(r.ctx->stalc_kopectx(r.ctx->stmemctx_kopectx, (leaves + 1) * sizeof(void*)));
    if (prior == nullptr) koputilassert(KOPU_A_NO_MEMORY);
    uint32_t k = 0;
    for (const uint8_t* p = elem + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
      if (*p < 1 || *p > KOPT_LEAF_MAX) continue;
      ++k;
      prior[k] = kopfipt(*p, r.objfdo) != 0 ? pointer_at(block + ot[k]) : nullptr;
    }
    memset(block, 0, osize);
  } else {
    block = static_cast<uint8_t*>(obj_alloc(r, nullptr, static_cast<size_t>(n) * osize));
    memset(block, 0, static_cast<size_t>(n) * osize);
  }
  if (*elem == KOPT_OP_STARTADT) {
    read_objects(r, elem, r.seg + pos, block, n);
    if (root) {
      *r.object = block;
      if (group_cell) rs->rtsz_koper = osize;
    } else if (c->kopecupdr != nullptr) {
      for (uint32_t i = c->kopecupdr->curlo_kopdar; i < c->kopecupdr->curhi_kopdar; ++i)
        put_slot(*static_cast<void**>(kopd_elem(c->kopecupdr, i)), block);
      kopd_free(c->kopecupdr);
      c->kopecupdr = nullptr;
    } else {
      put_slot(c->kopecbadr, block);
    }
    // Later PTRs to this object find its block here.
    c->kopecbdrc = block;
    const bool ok = expand_objects(r, elem, block, n, pos, prior);
    if (prior != nullptr) r.ctx->stfre_kopectx(r.ctx->stmemctx_kopectx, prior);
    if (!ok) {
      fail->status = KOPE_ST_CORRUPT;
      return kStop;
    }
    return kDone;
  }
  put_slot(result_slot(r, c), block);
  if (kopfipt(*elem, r.imgfdo) != 0) {
    for (uint32_t k = 0; k < n; ++k) {
      if (!fits(r, pos + k * isize, 4)) {
        fail->status = KOPE_ST_CORRUPT;
        return kStop;
      }
      const uint32_t at = get32(r.seg + pos + static_cast<size_t>(k) * isize);
      if (at == KOPI_SLOT_NULL) continue;
      if (!append_value(r, elem, block + static_cast<size_t>(k) * osize, nullptr, k + 1, at)) {
        fail->status = KOPE_ST_CORRUPT;
        return kStop;
      }
    }
    return kDone;
  }
  for (uint32_t k = 0; k < n; ++k)
    read_fixed(r, r.seg + pos + static_cast<size_t>(k) * isize, block + static_cast<size_t>(k) * osize, *elem, isize);
  return kDone;
}

// The elements of a collection root. Resumes inside the elements when a
// user-type unpickler asked to be called again.
Outcome read_collection(const Run& r, kopec* c, Failure* fail) {
  koper* rs = r.rs;
  const kopefcs* v = r.cbs;
  const uint8_t* d = koptogvo(r.tds, c->kopecopcd);
  const bool outline = kopfipt(*d, r.imgfdo) != 0;
  if (engine_of(rs) != kEngineElements) {
    const uint32_t pos = c->kopeciloc;
    if (!fits(r, pos, 5)) {
      fail->status = KOPE_ST_CORRUPT;
      return kStop;
    }
    const uint32_t n = get32(r.seg + pos);
    const uint8_t indexed = r.seg[pos + 4];
    const uint32_t per = (indexed != 0 ? 5u : 1u) + (outline ? 4u : kopfgsize(*d, r.imgfdo));
    // Every element takes at least its header and its value's first
    // bytes: a count the segment cannot hold is refused before anything is
    // built for it.
    if (static_cast<uint64_t>(n) * per > left_at(r, pos + 5)) {
      fail->status = KOPE_ST_CORRUPT;
      return kStop;
    }
    void** place = static_cast<void**>(result_slot(r, c));
    if (pointer_at(place) == nullptr && v->colcon_kopefcs(v->colctx_kopefcs, r.tds, place) != 0) {
      fail->status = KOPE_ST_CALLBACK;
      return kStop;
    }
    uint32_t flag = indexed != 0 ? 1u : 0u;
    rs->citr_koper = nullptr;
    if (v->colitc_kopefcs(v->colctx_kopefcs, pointer_at(place), 1, &flag, &rs->citr_koper) != 0) {
      fail->status = KOPE_ST_CALLBACK;
      return kStop;
    }
    rs->elsz_koper = n;
    rs->indx_koper = indexed != 0 ? 1 : 0;
    rs->actr_koper = 0;
    rs->Scan_koper = pos + 5;
    rs->cadr_koper = nullptr;
    set_engine(rs, kEngineElements);
  }
  const uint32_t isize = kopfgsize(*d, r.imgfdo);
  Outcome out = kDone;
  while (rs->actr_koper < rs->elsz_koper) {
    uint32_t pos = rs->Scan_koper;
    if (rs->cadr_koper == nullptr) {
      const uint32_t head = rs->indx_koper != 0 ? 5u : 1u;
      if (!fits(r, pos, head)) {
        fail->status = KOPE_ST_CORRUPT;
        out = kStop;
        break;
      }
      rs->invl_koper = static_cast<int16_t>(static_cast<int8_t>(r.seg[pos]));
      rs->ixvl_koper = rs->indx_koper != 0 ? static_cast<int32_t>(get32(r.seg + pos + 1)) : 0;
      pos += head;
      rs->Scan_koper = pos;
      uint8_t ind = r.seg[pos - head];
      if (v->colgne_kopefcs(v->colctx_kopefcs, rs->citr_koper, &rs->cadr_koper, &ind, &rs->ixvl_koper) != 0 ||
          rs->cadr_koper == nullptr) {
        fail->status = KOPE_ST_CALLBACK;
        out = kStop;
        break;
      }
    }
    if (!outline) {
      if (!fits(r, pos, isize)) {
        fail->status = KOPE_ST_CORRUPT;
        out = kStop;
        break;
      }
      read_fixed(r, r.seg + pos, static_cast<uint8_t*>(rs->cadr_koper), *d, isize);
      pos += isize;
    } else {
      uint8_t cvio = 0;
      const Outcome o = read_value(r, d, rs->cadr_koper, pos, &cvio, fail);
      if (o == kMore) return kMore;
      if (o == kStop) {
        if (cvio != 0) *r.cattrno = rs->actr_koper + 1;
        out = kStop;
        break;
      }
      // Every out-of-line element carries a 4-byte length (a REF a 2-byte
      // one, a locator none) in front of its bytes.
      const uint8_t* at = r.seg + pos;
      if (*d == KOPM_OTS_REF) {
        pos += 2u + get16(at);
      } else if (kopilobsize(*d) != 0) {
        pos += kopilobsize(*d);
      } else {
        pos += 4u + get32(at);
      }
    }
    rs->Scan_koper = pos;
    rs->cadr_koper = nullptr;
    ++rs->actr_koper;
  }
  v->colitd_kopefcs(v->colctx_kopefcs, rs->citr_koper);
  rs->citr_koper = nullptr;
  set_engine(rs, kEngineCells);
  return out;
}

// One cell.
Outcome read_cell(const Run& r, kopec* c, Failure* fail) {
  const uint8_t op = *c->kopecopcd;
  if (c->kopecbadr != nullptr && (c->kopecflgs & KOPEC_OBJ) == 0) put_slot(c->kopecbadr, c->kopecbdrc);
  if (op == KOPT_OP_STARTADT || (c->kopecflgs & KOPEC_OBJ) != 0 || op == KOPM_OTS_VARRAY ||
      (op == KOPM_OTS_PTR && *koptogvo(r.tds, c->kopecopcd) == KOPT_OP_STARTADT))
    return read_array(r, c, fail);
  if (op == KOPM_OTS_COLLECTION) return read_collection(r, c, fail);
  uint8_t cvio = 0;
  const Outcome o = read_value(r, c->kopecopcd, result_slot(r, c), c->kopeciloc, &cvio, fail);
  if (o == kStop && cvio != 0) *r.cattrno = c->kopecatno;
  return o;
}

// Frees the lists of a run, and its segment copy and generated layouts.
void finish(kopectx* ctx, const koplds* imglds, const koplds* objlds) {
  koper* rs = &ctx->rs_kopectx;
  if (rs->todo_koper != nullptr) {
    const uint32_t n = kopd_count(rs->todo_koper);
    for (uint32_t i = 1; i <= n; ++i) kopd_free(cell_at(rs, i)->kopecupdr);
  }
  kopd_free(rs->todo_koper);
  kopd_free(rs->upat_koper);
  rs->todo_koper = nullptr;
  rs->upat_koper = nullptr;
  if (rs->nwbk_koper != nullptr) ctx->stfre_kopectx(ctx->stmemctx_kopectx, rs->nwbk_koper);
  rs->nwbk_koper = nullptr;
  if (imglds == nullptr && rs->ilds_koper != nullptr) koplidst(ctx, const_cast<koplds*>(rs->ilds_koper));
  if (objlds == nullptr && rs->olds_koper != nullptr) koplidst(ctx, const_cast<koplds*>(rs->olds_koper));
  rs->ilds_koper = nullptr;
  rs->olds_koper = nullptr;
  if (rs->citr_koper != nullptr && rs->cbks_koper != nullptr)
    rs->cbks_koper->colitd_kopefcs(rs->cbks_koper->colctx_kopefcs, rs->citr_koper);
  rs->citr_koper = nullptr;
  rs->nbrw_koper = 0;
  rs->jval_koper = 0;
}

// The engine over the data segment in memory: the cells from the current
// one on. kMore only for a user-type unpickler that asked to be called
// again.
Outcome run_engine(const Run& r, Failure* fail) {
  koper* rs = r.rs;
  const uint32_t at = engine_of(rs);
  if (at != 0 && at != kEngineCells && at != kEngineElements) koputilassert(KOPU_A_UNPICKLE_STEP);
  if (at == 0) {
    rs->ndcv_koper = kopxfinit(r.ctx, r.cbs, r.imgfdo, r.objfdo, rs->ilds_koper, rs->olds_koper,
                               r.ctx->gloptr_kopectx, rs->xfmt_koper);
    rs->xfmt_koper->imgi_kopxf.fdo_kopxi = r.imgfdo;
    rs->xfmt_koper->obji_kopxf.fdo_kopxi = r.objfdo;
    rs->rtsz_koper = 0;
    rs->upat_koper = nullptr;
    rs->todo_koper = scratch_list(r.ctx, sizeof(kopec));
    frontier(rs) = 0;
    const uint8_t* root = r.tds + KOPT_ROOT_AT;
    const uint8_t* first = root + KOPT_STARTADT_SIZE;
    kopec c = {};
    c.kopeciloc = 0;
    if (r.tds[KOPT_KIND_AT] != KOPT_KIND_COLLECTION) {
      c.kopecopcd = root;
      c.kopecflgs = KOPEC_OBJ;
    } else if (kopfipt(*first, r.imgfdo) != 0 || *first == KOPM_OTS_COLLECTION) {
      c.kopecopcd = first;
    } else {
      c.kopecopcd = root;
    }
    append_to(rs->todo_koper, &c);
    rs->ictr_koper = 1;
    set_engine(rs, kEngineCells);
  }
  while (rs->ictr_koper <= kopd_count(rs->todo_koper)) {
    kopec* c = cell_at(rs, rs->ictr_koper);
    if ((c->kopecflgs & KOPEC_LEAF) == 0) {
      const Outcome o = read_cell(r, c, fail);
      if (o != kDone) return o;
    }
    ++rs->ictr_koper;
  }
  if (rs->upat_koper != nullptr) {
    for (uint32_t i = rs->upat_koper->curlo_kopdar; i < rs->upat_koper->curhi_kopdar; ++i) {
      const auto* p = static_cast<const kopepat*>(kopd_elem(rs->upat_koper, i));
      put_slot(p->slot_kopepat, p->tgt_kopepat);
    }
  }
  return kDone;
}

uint32_t more(uint8_t* status) {
  *status = KOPE_ST_MORE;
  return 0;
}

}  // namespace

extern "C" {

uint32_t kopeupic(kopectx* ctx, void* image, const kopmihdl* handler, uint32_t strmoffset, const koptds* tds,
                  const kopfdo* imgfdo, const kopfdo* objfdo, const koplds* imglds, const koplds* objlds,
                  const kopefcs* callbacks, void** object, uint32_t cflags, uint32_t* cattrno, uint8_t* status) {
  koper* rs = &ctx->rs_kopectx;
  rs->imag_koper.imgu_koperu = image;
  rs->mhdl_koper = handler != nullptr ? handler : &kopidmhdl;
  rs->cbks_koper = callbacks;
  *status = KOPE_ST_OK;
  for (;;) {
    switch (stage_of(rs)) {
      case kStageStart:
        if (rs->jval_koper != 0) koputilassert(KOPU_A_UPIC_STAGE);
        rs->sbas_koper = strmoffset;
        rs->cflg_koper = cflags;
        rs->tdsp_koper = tds;
        *cattrno = 0;
        if (strmoffset == KOPE_NO_IMAGE) {
          if (tds[KOPT_KIND_AT] == KOPT_KIND_COLLECTION &&
              tds[KOPT_ROOT_AT + KOPT_STARTADT_SIZE] == KOPM_OTS_COLLECTION) {
            if (callbacks->colcon_kopefcs(callbacks->colctx_kopefcs, tds, object) != 0) *status = KOPE_ST_CALLBACK;
          } else {
            *object = nullptr;
          }
          return 0;
        }
        rs->iptr_koper = 0;
        rs->nwbk_koper = nullptr;
        set_stage(rs, kStageLength);
        break;
      case kStageLength:
        // The image's length word (Scve_koper until the data length is
        // checked against it).
        if (kopsc4read(rs, &rs->Scve_koper) != 0) return more(status);
        set_stage(rs, kStageVersion);
        break;
      case kStageVersion: {
        if (kopscread(rs, &rs->Vpcp_koper, 1) != 0) return more(status);
        const uint8_t bad = kopichkver(rs->Vpcp_koper, tds);
        if (bad != 0) {
          rs->jval_koper = 0;
          *status = bad;
          return 0;
        }
        rs->iptr_koper = 6;
        set_stage(rs, kStagePrefixLen);
        break;
      }
      case kStagePrefixLen:
        if (kopsc4read(rs, &rs->ncop_koper) != 0) return more(status);
        // The prefix is read by its reader at its own offset: the prefix
        // length must leave room for the data length behind it.
        if (rs->ncop_koper > UINT32_MAX - KOPI_FRAME - 4) {
          rs->jval_koper = 0;
          *status = KOPE_ST_CORRUPT;
          return 0;
        }
        rs->idst_koper = rs->ncop_koper + KOPI_FRAME;
        set_stage(rs, kStagePrefix);
        break;
      case kStagePrefix:
        if (callbacks->psegread_kopefcs != nullptr &&
            callbacks->psegread_kopefcs(callbacks->psegrctx_kopefcs, image, rs->mhdl_koper, strmoffset + KOPI_PREAMBLE,
                                        rs->idst_koper - KOPI_FRAME) == 1)
          return more(status);
        rs->iptr_koper = rs->idst_koper - 4;
        set_stage(rs, kStageDataLen);
        break;
      case kStageDataLen: {
        if (kopsc4read(rs, &rs->Clen_koper) != 0) return more(status);
        kopfbadfdo(imgfdo);
        kopfbadfdo(objfdo);
        // The framing must agree with itself: length = P + D + 10.
        if (uint64_t{rs->Scve_koper} != uint64_t{rs->idst_koper} - KOPI_FRAME + rs->Clen_koper + KOPI_PREAMBLE) {
          rs->jval_koper = 0;
          *status = KOPE_ST_CORRUPT;
          return 0;
        }
        rs->Scan_koper = 0;  // bytes of the segment read so far
        rs->Scve_koper = 0;  // bytes the buffer holds
        set_stage(rs, kStageData);
        break;
      }
      case kStageData:
        while (rs->Scan_koper < rs->Clen_koper) {
          const uint32_t want = rs->Clen_koper - rs->Scan_koper;
          const uint32_t piece = want < kDataPiece ? want : kDataPiece;
          if (rs->Scve_koper < rs->Scan_koper + piece) {
            uint64_t grown = uint64_t{rs->Scve_koper} * 2;
            if (grown < uint64_t{rs->Scan_koper} + piece) grown = uint64_t{rs->Scan_koper} + piece;
            if (grown > rs->Clen_koper) grown = rs->Clen_koper;
            void* b = rs->nwbk_koper == nullptr
                          ? ctx->stalc_kopectx(ctx->stmemctx_kopectx, grown)
                          : ctx->strlc_kopectx(ctx->stmemctx_kopectx, rs->nwbk_koper, grown);
            if (b == nullptr) koputilassert(KOPU_A_NO_MEMORY);
            rs->nwbk_koper = static_cast<uint8_t*>(b);
            rs->Scve_koper = static_cast<uint32_t>(grown);
          }
          if (kopscread(rs, rs->nwbk_koper + rs->Scan_koper, piece) != 0) return more(status);
          rs->Scan_koper += piece;
        }
        rs->ilds_koper = imglds != nullptr ? imglds : kopligen(ctx, tds, imgfdo);
        rs->olds_koper = objlds != nullptr ? objlds : kopligen(ctx, tds, objfdo);
        if (rs->ilds_koper == nullptr || rs->olds_koper == nullptr) koputilassert(KOPU_A_NO_MEMORY);
        set_stage(rs, kStageEngine);
        break;
      case kStageEngine: {
        const Run r = {ctx, rs, tds, imgfdo, objfdo, callbacks, object, cattrno, rs->nwbk_koper, rs->Clen_koper};
        Failure fail = {0};
        const Outcome o = run_engine(r, &fail);
        if (o == kMore) return more(status);
        const uint32_t size = rs->rtsz_koper;
        finish(ctx, imglds, objlds);
        *status = fail.status;
        return o == kDone ? size : 0;
      }
      default:
        koputilassert(KOPU_A_UPIC_STAGE);
    }
  }
}

uint32_t kopenupic(kopectx* ctx, void* image, const kopmihdl* handler, uint32_t strmoffset, const koptds* tds,
                   const kopefcs* callbacks, int16_t** object, uint8_t* status) {
  koper* rs = &ctx->rs_kopectx;
  rs->imag_koper.imgu_koperu = image;
  rs->mhdl_koper = handler != nullptr ? handler : &kopidmhdl;
  *status = KOPE_ST_OK;
  const uint32_t n = kopinullcount(tds);
  const uint32_t size = kopinullsize(tds);
  switch (rs->jval_koper) {
    case 0:
      rs->sbas_koper = strmoffset;
      rs->iptr_koper = 0;
      rs->jval_koper = 1;
      [[fallthrough]];
    case 1: {
      if (kopsc4read(rs, &rs->ncop_koper) != 0) return more(status);
      // The image's length is the writer's word; the type says how many
      // bytes a null image of it holds, and only those are read.
      if (rs->ncop_koper + 4ull < size) {
        rs->jval_koper = 0;
        *status = KOPE_ST_NOTNULL;
        return 0;
      }
      rs->citr_koper = ctx->stalc_kopectx(ctx->stmemctx_kopectx, size);
      if (rs->citr_koper == nullptr) koputilassert(KOPU_A_NO_MEMORY);
      rs->jval_koper = 2;
    }
      [[fallthrough]];
    case 2: {
      auto* buf = static_cast<uint8_t*>(rs->citr_koper);
      if (kopscread(rs, buf + 4, size - 4) != 0) return more(status);
      const bool is_null = buf[5] == KOPI_FLAG_NULL;
      if (is_null) {
        if (*object == nullptr)
          *object = static_cast<int16_t*>(callbacks->orsz_kopefcs(callbacks->omemctx_kopefcs, nullptr, 2 * n));
        if (*object == nullptr) koputilassert(KOPU_A_NO_MEMORY);
        kopinbunpack(buf + KOPI_NULL_HEAD, n, *object);
      }
      ctx->stfre_kopectx(ctx->stmemctx_kopectx, buf);
      rs->citr_koper = nullptr;
      rs->jval_koper = 0;
      if (!is_null) {
        *status = KOPE_ST_NOTNULL;
        return 0;
      }
      return 2 * n;
    }
    default:
      koputilassert(KOPU_A_NULLR_STEP);
  }
}

}  // extern "C"
