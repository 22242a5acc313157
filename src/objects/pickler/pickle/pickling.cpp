// Pickling: see pickling.h.
#include "objects/pickler/pickle/pickling.h"

#include <string.h>

#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/convert/format_conversion.h"
#include "objects/pickler/convert/stream_primitives.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/tds_internal.h"
#include "objects/pickler/walk/walk_internal.h"
#include "objects/refs/object_refs.h"

namespace {

using kope::group_table;
using kope::native32;
using kope::pointer_at;
using kope::step;
using kopt::get16;
using kopt::get32;
using kopt::put32;

// The cache may hold at most this much; a chunk starts with at most the
// header bytes of its cell (indicator, index, length word) buffered.
constexpr uint32_t kCacheLimit = 620;
constexpr uint32_t kChunkHead = 10;

// Zeros that stand for an absent element value.
alignas(16) const uint8_t kZeros[KOPI_FILE_IMAGE] = {};

bool is_text(uint8_t op) { return op == KOPM_OTS_SQL_CHAR || op == KOPM_OTS_SQL_VARCHAR2; }

kopec* cell_at(const koper* rs, uint32_t number) {
  return static_cast<kopec*>(kopd_elem(rs->todo_koper, rs->todo_koper->curlo_kopdar + number - 1));
}

uint32_t cells_in(const koper* rs) { return rs->todo_koper != nullptr ? kopd_count(rs->todo_koper) : 0; }

uint32_t buffered(const kopesc* c) { return static_cast<uint32_t>(c->topp_kopesc - c->buff_kopesc); }

// Room for n more bytes in the cache, within its reach.
uint8_t* reserve(koper* rs, uint32_t n) {
  kopesc* c = &rs->scache_koper;
  if (buffered(c) + n > kCacheLimit) koputilassert(KOPU_A_CACHE_FULL);
  uint8_t* at = c->topp_kopesc;
  c->topp_kopesc += n;
  rs->iptr_koper += n;
  return at;
}

void put_bytes(koper* rs, const void* src, uint32_t n) {
  if (n != 0) memcpy(reserve(rs, n), src, n);
}

void put_word(koper* rs, uint32_t v) { put32(reserve(rs, 4), v); }

// The data offset of a cell's value (the root's is 0).
uint32_t data_at(const kopec* c) { return c->kopeciloc == KOPE_ILOC_ROOT ? 0 : c->kopeciloc; }

// Writes the cache out after applying the patches whose slots it holds.
// 0 when done (the cache is empty), 1 when the stream took less: the same
// flush goes on at the next call.
int32_t flush(koper* rs) {
  kopesc* c = &rs->scache_koper;
  const uint32_t n = buffered(c);
  if (n == 0) return 0;
  while (c->pdnx_kopesc <= c->pdtp_kopesc) {
    const auto* p = static_cast<const kopep*>(kopd_elem(rs->pdar_koper, rs->pdar_koper->curlo_kopdar + c->pdnx_kopesc - 1));
    if (p->kopepploc >= c->base_kopesc + n) break;
    if (p->kopepploc < c->base_kopesc || p->kopepploc + 4 > c->base_kopesc + n) koputilassert(KOPU_A_PATCH_AT);
    put32(c->buff_kopesc + (p->kopepploc - c->base_kopesc), p->kopeppval);
    ++c->pdnx_kopesc;
  }
  if (kopscwrite(rs, rs->sbas_koper + rs->idst_koper + c->base_kopesc, c->buff_kopesc, n) != 0) return 1;
  c->base_kopesc += n;
  c->topp_kopesc = c->buff_kopesc;
  return 0;
}

// Where a cell's bytes start in memory: the object or element array, the
// bytes after a text or raw value's native length word, a REF's body, a
// locator or a canonical value with its own length.
const uint8_t* source_of(const kopec* c) {
  const auto* v = static_cast<const uint8_t*>(c->kopecbadr);
  const uint8_t op = *c->kopecopcd;
  if (is_text(op) || op == KOPM_OTS_RAW) return v + sizeof(uint32_t);
  if (op == KOPM_OTS_REF) {
    const korfp* body = static_cast<const korfc*>(c->kopecbadr)->korfcrfp;
    return body != nullptr ? body : kZeros;
  }
  return v;
}

// Whether a cell holds whole objects of a group (the root, a PTR target, a
// varray of objects), and that group.
const uint8_t* object_group(const koper* rs, const kopec* c) {
  if ((c->kopecflgs & KOPEC_OBJ) == 0) return nullptr;
  if (*c->kopecopcd == KOPT_OP_STARTADT) return c->kopecopcd;
  return koptogvo(rs->tdsp_koper, c->kopecopcd);
}

// The varray element a cell's elements are, or null.
const uint8_t* varray_element(const koper* rs, const kopec* c) {
  if (*c->kopecopcd != KOPM_OTS_VARRAY) return nullptr;
  return koptogvo(rs->tdsp_koper, c->kopecopcd);
}

uint32_t leaf_count(const uint8_t* group) {
  uint32_t n = 0;
  for (const uint8_t* p = group + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p))
    if (*p >= 1 && *p <= KOPT_LEAF_MAX) ++n;
  return n;
}

// The end of the next chunk of an object value written from `done` bytes
// on, with the leaf that starts it in *next: it stops at the start of an
// attribute, the last one that leaves the chunk within the cache's reach.
uint32_t object_chunk_end(const koplds* it, uint32_t leaves, uint32_t from_leaf, uint32_t done, uint32_t* next) {
  uint32_t k = from_leaf < 1 ? 1 : from_leaf;
  while (k <= leaves && it[k] < done + KOPE_CACHE_REACH) ++k;
  // it[k] is the first attribute at or beyond the reach (or none is); the
  // chunk ends where the attribute before it starts.
  uint32_t end_leaf = k > leaves ? leaves : k - 1;
  if (end_leaf < 1 || it[end_leaf] <= done) {
    // One attribute fills the reach from here: it goes whole.
    end_leaf = k <= leaves ? k : leaves;
    if (it[end_leaf] <= done) end_leaf = leaves + 1;
  }
  *next = end_leaf;
  return end_leaf > leaves ? it[0] : it[end_leaf];
}

// The out-of-line slots of the objects in image bytes [lo, hi) of a cell
// of objects of a group, written at `at`, are cleared in full: only their
// first four bytes get a patch, and the rest must not carry the pointer
// bits that a copy brought along.
void clear_slots(const koper* rs, const uint8_t* group, uint8_t* at, uint32_t lo, uint32_t hi) {
  const koplds* it = group_table(rs->ilds_koper, group);
  const kopfdo* fdo = rs->xfmt_koper->imgi_kopxf.fdo_kopxi;
  const uint32_t e = it[0];
  if (e == 0) return;
  for (uint32_t j = lo / e; j * e < hi; ++j) {
    uint32_t k = 0;
    for (const uint8_t* p = group + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
      if (*p < 1 || *p > KOPT_LEAF_MAX) continue;
      ++k;
      if (kopfipt(*p, fdo) == 0) continue;
      const uint32_t s = j * e + it[k];
      const uint32_t t = s + kopfgsize(*p, fdo);
      const uint32_t a = s > lo ? s : lo;
      const uint32_t b = t < hi ? t : hi;
      if (a < b) memset(at + (a - lo), 0, b - a);
    }
  }
}

// The image bytes of the next chunk of a cell from scnb_koper on: all of
// what remains below the cache's reach; else objects cut at an attribute
// (one object) or after whole objects, varrays after whole elements, and
// anything else at the reach.
uint32_t chunk_length(koper* rs, const kopec* c, const uint8_t* group, uint32_t* next_leaf) {
  const uint32_t done = rs->scnb_koper;
  const uint32_t remaining = c->kopecclen - done;
  *next_leaf = 0;
  if (remaining < KOPE_CACHE_REACH) return remaining;
  if (buffered(&rs->scache_koper) > kChunkHead) koputilassert(KOPU_A_CHUNK_HEAD);
  if (group != nullptr && c->kopecnlts <= 1 && *c->kopecopcd == KOPT_OP_STARTADT) {
    const koplds* it = group_table(rs->ilds_koper, group);
    return object_chunk_end(it, leaf_count(group), rs->Scan_koper, done, next_leaf) - done;
  }
  if (*c->kopecopcd == KOPM_OTS_VARRAY || group != nullptr) {
    const uint32_t e = group != nullptr ? group_table(rs->ilds_koper, group)[0]
                                        : (c->kopecnlts != 0 ? c->kopecclen / c->kopecnlts : 0);
    if (e == 0 || e > KOPE_CACHE_REACH) koputilassert(KOPU_A_ELEM_SIZE);
    return KOPE_CACHE_REACH / e * e;
  }
  return KOPE_CACHE_REACH;
}

// Copies the next chunk of a cell into the cache (both formats alike).
void copy_chunk(koper* rs, const kopec* c, const uint8_t* group, uint32_t n) {
  const uint32_t done = rs->scnb_koper;
  uint8_t* at = reserve(rs, n);
  const uint8_t* velem = varray_element(rs, c);
  if (velem != nullptr && group == nullptr && kopfipt(*velem, rs->xfmt_koper->obji_kopxf.fdo_kopxi) != 0) {
    // Element slots of out-of-line values: the patches fill the non-null
    // ones.
    memset(at, 0, n);
    return;
  }
  memcpy(at, source_of(c) + done, n);
  if (group != nullptr) clear_slots(rs, group, at, done, done + n);
}

// Converts the next chunk of a cell into the cache; *produced gets the
// bytes it took when fewer than n. Returns 0, or the converter's status
// for a text value (1: a constraint violation, KOPE_ST_CHARCNV: a failed
// conversion).
uint8_t convert_chunk(koper* rs, const kopec* c, const uint8_t* group, uint32_t n, uint32_t next_leaf,
                      uint32_t* produced) {
  kopxf* xf = rs->xfmt_koper;
  kopxi* from = &xf->obji_kopxf;
  kopxi* to = &xf->imgi_kopxf;
  const uint32_t done = rs->scnb_koper;
  uint8_t* at = reserve(rs, n);
  const uint8_t op = *c->kopecopcd;
  // An empty value (an empty varray, whose elements were never set up as
  // objects) has nothing to convert.
  if (n == 0 && !is_text(op)) return 0;
  if (group != nullptr) {
    const koplds* ot = group_table(rs->olds_koper, group);
    const koplds* it = group_table(rs->ilds_koper, group);
    const auto* base = static_cast<const uint8_t*>(c->kopecbadr);
    if (c->kopecnlts <= 1 && op == KOPT_OP_STARTADT && (done != 0 || n != c->kopecclen)) {
      // A range of one object's attributes, from the attribute cursor.
      const uint32_t first = rs->Scan_koper < 1 ? 1 : rs->Scan_koper;
      const uint32_t leaves = leaf_count(group);
      const uint32_t last = next_leaf == 0 || next_leaf > leaves ? 0 : next_leaf - 1;
      const uint8_t* src = base + ot[first];
      uint8_t* dst = at;
      kopxwadt(rs, xf, &dst, &src, group, first, last);
      return 0;
    }
    // Whole objects.
    const uint32_t e = it[0];
    const uint8_t* src = base + (done / e) * ot[0];
    uint8_t* dst = at;
    for (uint32_t j = 0; j < n / e; ++j) kopxwadt(rs, xf, &dst, &src, group, 0, 0);
    return 0;
  }
  const uint8_t* velem = varray_element(rs, c);
  if (velem != nullptr) {
    if (kopfipt(*velem, from->fdo_kopxi) != 0) {
      memset(at, 0, n);
      return 0;
    }
    const uint32_t e = kopfgsize(*velem, to->fdo_kopxi);
    const uint32_t oe = kopfgsize(*velem, from->fdo_kopxi);
    const auto* src = static_cast<const uint8_t*>(c->kopecbadr) + (done / e) * oe;
    memset(at, 0, n);
    for (uint32_t j = 0; j < n / e; ++j) kopxnpsc(src + j * oe, at + j * e, *velem, from, to);
    return 0;
  }
  if ((c->kopecflgs & KOPEC_LEAF) != 0 && kopfipt(op, from->fdo_kopxi) == 0) {
    // A fixed-size element, or the root group of a collection of them.
    memset(at, 0, n);
    if (op == KOPT_OP_STARTADT) {
      const uint8_t* src = static_cast<const uint8_t*>(c->kopecbadr);
      uint8_t* dst = at;
      kopxwadt(rs, xf, &dst, &src, c->kopecopcd, 0, 0);
    } else {
      kopxnpsc(static_cast<const uint8_t*>(c->kopecbadr), at, op, from, to);
    }
    return 0;
  }
  // Text, raw, REF, LOB and canonical values: text continues from the
  // source bytes it has used up (Scan_koper), the rest byte for byte.
  const uint8_t* src = source_of(c);
  uint32_t srclen = 0;
  if (is_text(op)) {
    if (done == 0) {
      rs->Scan_koper = 0;
      // A text starts with no conversion state left from the one before.
      if (xf->gloptr_kopxf != nullptr) memset(&xf->gloptr_kopxf->lxglonst, 0, sizeof xf->gloptr_kopxf->lxglonst);
    }
    srclen = native32(c->kopecbadr) - rs->Scan_koper;
    src += rs->Scan_koper;
  } else {
    src += done;
    srclen = c->kopecclen - done;
  }
  const uint8_t* before = src;
  uint8_t st = 0;
  const uint32_t checks = done == 0 ? rs->cflg_koper : 0;
  const uint32_t chklen = is_text(op) || op == KOPM_OTS_RAW ? native32(c->kopecbadr) : 0;
  const uint32_t got = kopxcvt(&src, &srclen, at, n, from, to, c->kopecopcd, xf->gloptr_kopxf, n, chklen, checks, &st);
  if (is_text(op)) rs->Scan_koper += static_cast<uint32_t>(src - before);
  if (st == KOPE_ST_CHARCNV) return st;
  // A converted text may stop short of the chunk before a character that
  // does not fit whole: the rest of the cell takes it. Anything else, or
  // no progress at all, is a length that disagrees with the measure.
  if (got > n || (got != n && (!is_text(op) || got == 0))) return KOPE_ST_CHARCNV;
  if (got != n) {
    rs->scache_koper.topp_kopesc -= n - got;
    rs->iptr_koper -= n - got;
    *produced = got;
  }
  if (st == 1 && ((op == KOPM_OTS_SQL_CHAR && (rs->cflg_koper & (KOPE_CF_CHAR | KOPE_CF_TEXT)) != 0) ||
                  (op == KOPM_OTS_SQL_VARCHAR2 && (rs->cflg_koper & (KOPE_CF_VARCHAR2 | KOPE_CF_TEXT)) != 0) ||
                  (op == KOPM_OTS_RAW && (rs->cflg_koper & KOPE_CF_RAW) != 0)))
    return 1;
  return 0;
}

// The header bytes of a cell that begins: its indicator and index, a
// varray's count, a collection's count and index flag, a text or raw
// value's length; each with the check that the image is where the cell
// says.
void put_header(koper* rs, const kopec* c) {
  const uint8_t op = *c->kopecopcd;
  if (op == KOPM_OTS_COLLECTION) {
    put_word(rs, c->kopecnlts);
    const uint8_t flag = (c->kopecflgs & KOPEC_INDEX) != 0 ? 1 : 0;
    put_bytes(rs, &flag, 1);
    return;
  }
  if ((c->kopecflgs & KOPEC_IND) != 0) put_bytes(rs, &c->kopecindb, 1);
  if ((c->kopecflgs & KOPEC_INDEX) != 0) put_word(rs, static_cast<uint32_t>(c->kopeccidx));
  const uint32_t at = rs->iptr_koper - rs->idst_koper;
  if (op == KOPM_OTS_VARRAY) {
    // A varray of objects names the data past its count.
    uint32_t want = c->kopeciloc;
    if ((c->kopecflgs & KOPEC_OBJ) != 0) want -= 4;
    if (want == KOPE_ILOC_ROOT) want = 0;
    if (at != want) koputilassert(KOPU_A_VARRAY_AT);
    put_word(rs, c->kopecnlts);
    return;
  }
  if (is_text(op) || op == KOPM_OTS_RAW) {
    if (at != data_at(c)) koputilassert(KOPU_A_TEXT_AT);
    put_word(rs, c->kopecclen);
    return;
  }
  if (at != data_at(c)) koputilassert(KOPU_A_CELL_AT);
}

// Puts the next stretch of the current cell into the cache. Returns 0, or
// 1 for a constraint violation, or KOPE_ST_CHARCNV.
uint8_t put_cell(koper* rs, kopec* c) {
  if (rs->scnb_koper == 0) {
    put_header(rs, c);
    rs->Scan_koper = 0;
    if (*c->kopecopcd == KOPM_OTS_COLLECTION) return 0;
  }
  const uint8_t* group = object_group(rs, c);
  uint32_t next_leaf = 0;
  const uint32_t n = chunk_length(rs, c, group, &next_leaf);
  uint32_t produced = n;
  if (rs->ndcv_koper == 0) {
    copy_chunk(rs, c, group, n);
  } else {
    const uint8_t st = convert_chunk(rs, c, group, n, next_leaf, &produced);
    if (st != 0) return st;
  }
  if (!is_text(*c->kopecopcd)) rs->Scan_koper = next_leaf;
  rs->scnb_koper += produced;
  if (rs->scnb_koper >= c->kopecclen) rs->scnb_koper = 0;
  return 0;
}

// Frees what a run holds: its lists, the layouts it made and the
// collection iterator the builder opened; the run state goes idle.
void finish(kopectx* ctx, const koplds* imglds, const koplds* objlds) {
  koper* rs = &ctx->rs_kopectx;
  kopd_free(rs->todo_koper);
  kopd_free(rs->pdar_koper);
  rs->todo_koper = nullptr;
  rs->pdar_koper = nullptr;
  if (imglds == nullptr && rs->ilds_koper != nullptr) koplidst(ctx, const_cast<koplds*>(rs->ilds_koper));
  if (objlds == nullptr && rs->olds_koper != nullptr) koplidst(ctx, const_cast<koplds*>(rs->olds_koper));
  rs->ilds_koper = nullptr;
  rs->olds_koper = nullptr;
  if (rs->citr_koper != nullptr && rs->cbks_koper != nullptr && rs->cbks_koper->colitd_kopefcs != nullptr)
    rs->cbks_koper->colitd_kopefcs(rs->cbks_koper->colctx_kopefcs, rs->citr_koper);
  rs->citr_koper = nullptr;
  rs->scnb_koper = 0;
  rs->nbrw_koper = 0;
  rs->jval_koper = KOPE_PS_START;
}

const koplds* layout(kopectx* ctx, const koplds* given, const koptds* tds, const kopfdo* fdo) {
  if (given != nullptr) return given;
  const koplds* l = kopligen(ctx, tds, fdo);
  if (l == nullptr) koputilassert(KOPU_A_NO_MEMORY);
  return l;
}

// The run's start: layouts, conversion record and work list. False when
// the run ends here (a violation or a failure), with the run finished.
bool start(kopectx* ctx, uint32_t plen, void* object, const koptds* tds, const kopfdo* imgfdo, const kopfdo* objfdo,
           const koplds* imglds, const koplds* objlds, const kopefcs* callbacks, uint32_t cflags, uint32_t* cattrno,
           uint8_t* status) {
  koper* rs = &ctx->rs_kopectx;
  kopfbadfdo(imgfdo);
  kopfbadfdo(objfdo);
  rs->ilds_koper = layout(ctx, imglds, tds, imgfdo);
  rs->olds_koper = layout(ctx, objlds, tds, objfdo);
  rs->ndcv_koper = kopxfinit(ctx, callbacks, imgfdo, objfdo, rs->ilds_koper, rs->olds_koper, ctx->gloptr_kopectx,
                             rs->xfmt_koper);
  // The copy path reads the sides' format descriptors from the record too.
  rs->xfmt_koper->imgi_kopxf.fdo_kopxi = imgfdo;
  rs->xfmt_koper->obji_kopxf.fdo_kopxi = objfdo;
  rs->citr_koper = nullptr;
  uint8_t st = 0;
  const uint32_t dlen = kopetodo(ctx, tds, objfdo, rs->olds_koper, object, imgfdo, rs->ilds_koper, &rs->todo_koper,
                                 &rs->pdar_koper, callbacks, cflags, cattrno, rs->ndcv_koper, rs->xfmt_koper,
                                 &rs->citr_koper, &st);
  if (st != 0 || *cattrno != 0) {
    finish(ctx, imglds, objlds);
    *status = st;
    return false;
  }
  rs->Clen_koper = dlen;
  rs->plen_koper = plen;
  rs->iptr_koper = rs->idst_koper = plen + KOPI_FRAME;
  kopesc* c = &rs->scache_koper;
  c->topp_kopesc = c->buff_kopesc;
  c->base_kopesc = 0;
  c->pdnx_kopesc = 1;
  c->pdtp_kopesc = rs->pdar_koper != nullptr ? kopd_count(rs->pdar_koper) : 0;
  kopiwpreamble(&kopidmhdl, c->buff_kopesc, plen, dlen, 0);
  return true;
}

uint32_t more(uint8_t* status) {
  *status = KOPE_ST_MORE;
  return 0;
}

}  // namespace

extern "C" {

uint32_t kopepic(kopectx* ctx, uint32_t plen, void* object, const koptds* tds, const kopfdo* imgfdo,
                 const kopfdo* objfdo, const koplds* imglds, const koplds* objlds, const kopefcs* callbacks,
                 void** image, const kopmihdl* handler, uint32_t strmoffset, uint32_t cflags, uint32_t* cattrno,
                 uint8_t* status) {
  koper* rs = &ctx->rs_kopectx;
  rs->imag_koper.imgp_koperu = image;
  rs->mhdl_koper = handler != nullptr ? handler : &kopidmhdl;
  rs->cbks_koper = callbacks;
  *status = KOPE_ST_OK;
  for (;;) {
    switch (rs->jval_koper) {
      case KOPE_PS_START:
        rs->sbas_koper = strmoffset;
        rs->tdsp_koper = tds;
        rs->cflg_koper = cflags;
        *cattrno = 0;
        if (!start(ctx, plen, object, tds, imgfdo, objfdo, imglds, objlds, callbacks, cflags, cattrno, status))
          return 0;
        if (*image == nullptr) *image = callbacks->iscre_kopefcs(callbacks->istrmctx_kopefcs);
        rs->jval_koper = KOPE_PS_PREAMBLE;
        break;
      case KOPE_PS_PREAMBLE:
        if (kopscwrite(rs, strmoffset, rs->scache_koper.buff_kopesc, KOPI_PREAMBLE) != 0) return more(status);
        rs->jval_koper = KOPE_PS_PREFIX;
        break;
      case KOPE_PS_PREFIX:
        if (callbacks->psegwrite_kopefcs != nullptr &&
            callbacks->psegwrite_kopefcs(callbacks->psegwctx_kopefcs, *image, rs->mhdl_koper,
                                         strmoffset + KOPI_PREAMBLE, plen) == 1)
          return more(status);
        rs->jval_koper = KOPE_PS_DATALEN;
        put32(rs->scache_koper.buff_kopesc, rs->Clen_koper);
        break;
      case KOPE_PS_DATALEN:
        if (kopscwrite(rs, strmoffset + plen + KOPI_PREAMBLE, rs->scache_koper.buff_kopesc, 4) != 0)
          return more(status);
        rs->scache_koper.topp_kopesc = rs->scache_koper.buff_kopesc;
        rs->ictr_koper = 1;
        rs->scnb_koper = 0;
        rs->jval_koper = KOPE_PS_CELL;
        break;
      case KOPE_PS_CELL: {
        if (rs->ictr_koper > cells_in(rs)) {
          rs->jval_koper = KOPE_PS_END;
          break;
        }
        kopec* c = cell_at(rs, rs->ictr_koper);
        rs->cellp_koper = c;
        if (rs->scnb_koper != 0 || (c->kopecflgs & KOPEC_FLUSH) != 0) {
          // The previous chunk of this cell, or what came before a cell
          // that starts afresh, goes out first.
          if (flush(rs) != 0) return more(status);
        }
        if (*c->kopecopcd == KOPM_OTS_UPT) {
          if ((c->kopecflgs & KOPEC_IND) != 0) put_bytes(rs, &c->kopecindb, 1);
          if ((c->kopecflgs & KOPEC_INDEX) != 0) put_word(rs, static_cast<uint32_t>(c->kopeccidx));
          if (rs->iptr_koper - rs->idst_koper != data_at(c)) koputilassert(KOPU_A_CELL_AT);
          rs->jval_koper = KOPE_PS_UPTFLUSH;
          break;
        }
        const uint8_t st = put_cell(rs, c);
        if (st == 1) {
          *cattrno = c->kopecatno;
          finish(ctx, imglds, objlds);
          return rs->iptr_koper;
        }
        if (st != 0) {
          finish(ctx, imglds, objlds);
          *status = st;
          return 0;
        }
        if (rs->scnb_koper == 0) ++rs->ictr_koper;
        break;
      }
      case KOPE_PS_UPTFLUSH:
        if (flush(rs) != 0) return more(status);
        rs->jval_koper = KOPE_PS_UPTCALL;
        break;
      case KOPE_PS_UPTCALL: {
        kopec* c = cell_at(rs, rs->ictr_koper);
        uint8_t st = 0;
        const uint32_t wrote = callbacks->uptpick_kopefcs(
            callbacks->uptpctx_kopefcs, rs->mhdl_koper, *image, strmoffset + rs->iptr_koper, c->kopecbadr,
            c->kopecopcd[5], koptogudata(tds, c->kopecopcd), cflags, c->kopecclen, 0, &st);
        if (st == KOPE_ST_MORE) return more(status);
        if (st != 0) {
          finish(ctx, imglds, objlds);
          *status = st;
          return 0;
        }
        if (wrote != c->kopecclen) koputilassert(KOPU_A_UPT_LEN);
        rs->iptr_koper += wrote;
        rs->scache_koper.base_kopesc += wrote;
        ++rs->ictr_koper;
        rs->jval_koper = KOPE_PS_CELL;
        break;
      }
      case KOPE_PS_END: {
        if (flush(rs) != 0) return more(status);
        const uint32_t total = rs->iptr_koper;
        finish(ctx, imglds, objlds);
        return total;
      }
      default:
        koputilassert(KOPU_A_PICKLE_STEP);
    }
  }
}

void kopepicdrop(kopectx* ctx, const koplds* imglds, const koplds* objlds) {
  if (ctx->rs_kopectx.jval_koper != KOPE_PS_START) finish(ctx, imglds, objlds);
}

uint32_t kopenpic(kopectx* ctx, const int16_t* object, const koptds* tds, const kopefcs* callbacks, void** image,
                  const kopmihdl* handler, uint32_t strmoffset, uint8_t* status) {
  koper* rs = &ctx->rs_kopectx;
  rs->imag_koper.imgp_koperu = image;
  rs->mhdl_koper = handler != nullptr ? handler : &kopidmhdl;
  *status = KOPE_ST_OK;
  switch (rs->jval_koper) {
    case 0: {
      if (*image == nullptr) *image = callbacks->iscre_kopefcs(callbacks->istrmctx_kopefcs);
      const uint32_t entries = get16(tds + KOPT_ENTRIES_AT);
      uint8_t* buf = rs->scache_koper.buff_kopesc;
      rs->citr_koper = nullptr;
      if (entries > 200) {
        // The bitmap takes a quarter byte per entry; a buffer of one byte
        // per entry holds it with room to spare.
        const uint32_t need = kopinullsize(tds);
        buf = static_cast<uint8_t*>(ctx->stalc_kopectx(ctx->stmemctx_kopectx, entries > need ? entries : need));
        if (buf == nullptr) koputilassert(KOPU_A_NO_MEMORY);
        rs->citr_koper = buf;
      }
      rs->elsz_koper = kopinullimg(tds, object, buf);
      rs->jval_koper = 1;
    }
      [[fallthrough]];
    case 1: {
      const uint8_t* buf = rs->citr_koper != nullptr ? static_cast<const uint8_t*>(rs->citr_koper)
                                                      : rs->scache_koper.buff_kopesc;
      if (kopscwrite(rs, strmoffset, buf, rs->elsz_koper) != 0) return more(status);
      if (rs->citr_koper != nullptr) ctx->stfre_kopectx(ctx->stmemctx_kopectx, rs->citr_koper);
      rs->citr_koper = nullptr;
      rs->jval_koper = 0;
      return rs->elsz_koper;
    }
    default:
      koputilassert(KOPU_A_NULLW_STEP);
  }
}

uint32_t kopedicreate(kopectx* ctx, const kopmihdl* handler, void* img, uint32_t strmoffset, const uint8_t* prefix,
                      uint32_t plen, uint8_t* status) {
  koper* rs = &ctx->rs_kopectx;
  rs->imag_koper.imgp_koperu = &img;
  rs->mhdl_koper = handler != nullptr ? handler : &kopidmhdl;
  *status = KOPE_ST_OK;
  uint8_t* buf = rs->scache_koper.buff_kopesc;
  switch (rs->jval_koper) {
    case 0:
      put32(buf, plen + 6);
      buf[4] = KOPI_VERSION;
      buf[5] = 0;
      put32(buf + 6, plen);
      rs->jval_koper = 1;
      [[fallthrough]];
    case 1:
      if (kopscwrite(rs, strmoffset, buf, KOPI_PREAMBLE) != 0) return more(status);
      rs->jval_koper = 2;
      [[fallthrough]];
    case 2:
      if (kopscwrite(rs, strmoffset + KOPI_PREAMBLE, prefix, plen) != 0) return more(status);
      rs->jval_koper = 0;
      return plen + KOPI_PREAMBLE;
    default:
      koputilassert(KOPU_A_DIC_STEP);
  }
}

uint32_t kopepwptr(const void* addr, const uint8_t* op, const kopel* cinfo, uint8_t* status) {
  const uint8_t code = *op;
  switch (code) {
    case KOPM_OTS_SQL_CHAR:
    case KOPM_OTS_SQL_VARCHAR2: {
      const uint8_t form = op[3];
      if ((form == 1 && cinfo->cz_kopel != 0) || (form == 2 && cinfo->nz_kopel != 0)) {
        uint8_t st = 0;
        const uint32_t n = kopeccstrlen(addr, form, cinfo, &st);
        if (st != 0) {
          *status = KOPE_ST_CHARCNV;
          return 0;
        }
        return n + 4;
      }
      return native32(addr) + 4;
    }
    case KOPM_OTS_RAW:
      return native32(addr) + 4;
    case KOPM_OTS_REF: {
      const korfp* body = static_cast<const korfc*>(addr)->korfcrfp;
      return (body != nullptr ? get16(body) : 0) + 2u;
    }
    case KOPM_OTS_LOB:
    case KOPM_OTS_CLOB:
    case KOPM_OTS_BLOB:
    case KOPM_OTS_BFILE:
      return kopilobsize(code);
    case KOPM_OTS_UPT:
    case KOPM_OTS_CANONICAL:
      return get32(static_cast<const uint8_t*>(addr)) + 4;
    case KOPM_OTS_VARRAY:
      *status = KOPE_ST_VARRAY;
      return 0;
    case KOPM_OTS_PTR:
      *status = KOPE_ST_PTR;
      return 0;
    default:
      return 0;
  }
}

uint32_t kopepwlen(kopectx* ctx, uint32_t plen, void* object, const koptds* tds, const kopfdo* imgfdo,
                   const kopfdo* objfdo, const koplds* imglds, const koplds* objlds, const kopefcs* callbacks,
                   uint8_t* status) {
  *status = KOPE_ST_OK;
  uint32_t total = plen + KOPI_FRAME;
  kopel cinfo;
  kopeikopel(imgfdo, objfdo, &cinfo, ctx->gloptr_kopectx);
  const uint8_t* root = tds + KOPT_ROOT_AT;
  const uint8_t* first = root + KOPT_STARTADT_SIZE;
  if (tds[KOPT_KIND_AT] == KOPT_KIND_COLLECTION) {
    if (*first != KOPM_OTS_COLLECTION) {
      *status = KOPE_ST_COLLROOT;
      return 0;
    }
    const kopefcs* v = callbacks;
    const uint32_t n = v->colsize_kopefcs(v->colctx_kopefcs, object);
    void* iter = nullptr;
    uint32_t indexed = 0;
    if (v->colitc_kopefcs(v->colctx_kopefcs, object, 0, &indexed, &iter) != 0) {
      *status = KOPE_ST_CALLBACK;
      return 0;
    }
    total += 5 + n * (indexed != 0 ? 5 : 1);
    const uint8_t* d = koptogvo(tds, first);
    if (kopfipt(*d, imgfdo) != 0) {
      void* elem = nullptr;
      uint8_t ind = 0;
      int32_t index = 0;
      for (;;) {
        const int32_t got = v->colgne_kopefcs(v->colctx_kopefcs, iter, &elem, &ind, &index);
        if (got == 2) break;
        uint8_t st = got != 0 ? KOPE_ST_CALLBACK : 0;
        if (st == 0) {
          const void* held = pointer_at(elem);
          const void* value = held != nullptr ? held : kZeros;
          total += *d == KOPM_OTS_UPT ? v->uptsize_kopefcs(v->uptsctx_kopefcs, value, d[5], koptogudata(tds, d),
                                                           imgfdo, objfdo, &st)
                                      : kopepwptr(value, d, &cinfo, &st);
        }
        if (st != 0) {
          v->colitd_kopefcs(v->colctx_kopefcs, iter);
          *status = st;
          return 0;
        }
      }
    } else {
      total += n * kopfgsize(*d, imgfdo);
    }
    v->colitd_kopefcs(v->colctx_kopefcs, iter);
    return total;
  }
  const koplds* il = layout(ctx, imglds, tds, imgfdo);
  const koplds* ol = layout(ctx, objlds, tds, objfdo);
  total += group_table(il, root)[0];
  const koplds* ot = group_table(ol, root);
  const auto* base = static_cast<const uint8_t*>(object);
  uint32_t k = 0;
  for (const uint8_t* p = first; *p != KOPT_OP_ENDADT; p = step(p)) {
    if (*p < 1 || *p > KOPT_LEAF_MAX) continue;
    ++k;
    if (kopfipt(*p, objfdo) == 0) continue;
    const void* value = pointer_at(base + ot[k]);
    if (value == nullptr) continue;
    uint8_t st = 0;
    total += *p == KOPM_OTS_UPT ? callbacks->uptsize_kopefcs(callbacks->uptsctx_kopefcs, value, p[5],
                                                             koptogudata(tds, p), imgfdo, objfdo, &st)
                                : kopepwptr(value, p, &cinfo, &st);
    if (st != 0) {
      *status = st;
      break;
    }
  }
  if (imglds == nullptr) koplidst(ctx, const_cast<koplds*>(il));
  if (objlds == nullptr) koplidst(ctx, const_cast<koplds*>(ol));
  return total;
}

uint8_t kopecchk(kopectx* ctx, const kopefcs* callbacks, void* object, const koptds* tds, const kopfdo* fdo,
                 const koplds* lds, uint32_t cflags, uint32_t* cattrno) {
  const koplds* l = layout(ctx, lds, tds, fdo);
  kopxf* xf = ctx->rs_kopectx.xfmt_koper;
  kopxfinit(ctx, callbacks, fdo, fdo, l, l, ctx->gloptr_kopectx, xf);
  kopdar* todo = nullptr;
  kopdar* patches = nullptr;
  void* iter = nullptr;
  uint32_t found = 0;
  uint8_t st = 0;
  kopetodo(ctx, tds, fdo, l, object, fdo, l, &todo, &patches, callbacks, cflags, &found, 0, xf, &iter, &st);
  kopd_free(todo);
  kopd_free(patches);
  if (lds == nullptr) koplidst(ctx, const_cast<koplds*>(l));
  if (iter != nullptr) callbacks->colitd_kopefcs(callbacks->colctx_kopefcs, iter);
  if (found == 0) return 0;
  *cattrno = found;
  return 1;
}

}  // extern "C"
