// The collection callbacks of the pickler's vector; see
// collection_pickling.h. Each callback's work runs between setjmp and a
// possible longjmp, so nothing here holds an object with a destructor, and
// what a handler reads after a longjmp is volatile.
#include "objects/datatypes/collections/collection_pickling.h"

#include <string.h>

#include <type_traits>

#include "kernel/errors/kernel_errors.h"
#include "kernel/heap/heap.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/datamgr/segment_writer.h"
#include "objects/heap/object_heap.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_internal.h"
#include "objects/pickler/unpickle/unpickling.h"

namespace {

kolctx* kctx(void* c) { return static_cast<kolctx*>(c); }

void* word_at(const void* p) {
  void* w = nullptr;
  memcpy(&w, p, sizeof w);
  return w;
}

bool by_pointer(const kolcol* c) { return (c->collmd_kolcol.flag_kolcmd & KOLCMD_POINTER) != 0; }
bool with_indicators(const kolcol* c) { return (c->collmd_kolcol.flag_kolcmd & KOLCMD_INDICATORS) != 0; }
bool sized_kind(const kolcol* c) {
  const kolctyp k = c->collmd_kolcol.coltyp_kolcmd;
  return k == KOLCTVARY || k == KOLCTNTBL;
}

[[noreturn]] void internal_text(kgsmp* env, int32_t code, const char* text, uintptr_t n) {
  kgesicu(env, env->kgefac, code, 2, KGETXT(text, strlen(text)), KGENUM(n));
}

// The kind byte of a TDS is read as the number it holds: 19706 outside 1-3.
kolctyp kind_of(kgsmp* env, uint32_t kind) {
  if (kind != KOLCTITBL && kind != KOLCTNTBL && kind != KOLCTVARY) kgesicu(env, env->kgefac, KOLC_I_COLLKIND, 1, KGENUM(kind));
  return static_cast<kolctyp>(kind);
}

// The metadata of a collection type's first attribute.
struct CollectionType {
  uint32_t elop = 0;
  uint16_t ellen = 0;
  uint32_t max = 0;
  uint8_t kind = 0;
  uint8_t upt = 0;
  const uint8_t* segment = nullptr;
};

CollectionType collection_type(kgsmp* env, const koptds* tds, const char* who) {
  CollectionType t;
  if (tds == nullptr || koptgcmd(tds, 1, &t.elop, &t.ellen, &t.max, &t.kind, &t.upt, &t.segment) != 0) {
    internal_text(env, KOLC_I_CODE, who, 0);
  }
  return t;
}

// Everything a collection record owns besides the record: its storage,
// the type copies of a collection of objects, its REF body and snapshot.
void release_parts(kgsmp* env, kolcol* c) {
  kolsfre(env, &c->scoll_kolcol);
  if (c->collmd_kolcol.tc_kolcmd == KOLC_TC_OBJECT) {
    kolcamd* a = &c->collmd_kolcol.elmmd_kolcmd.adtmd_kolcmd;
    void** parts[] = {reinterpret_cast<void**>(&a->dtds_kolcamd), reinterpret_cast<void**>(&a->itds_kolcamd),
                      reinterpret_cast<void**>(&a->dlds_kolcamd), reinterpret_cast<void**>(&a->ilds_kolcamd)};
    for (void** p : parts) {
      if (*p != nullptr) kohfrm(env, *p, "kolcp type", nullptr, nullptr);
      *p = nullptr;
    }
  }
  if (c->pref_kolcol != nullptr) kohfrm(env, c->pref_kolcol, "kolcpupkl korfp", nullptr, nullptr);
  if (c->snap_kolcol != nullptr) kohfrm(env, c->snap_kolcol, "kolcpupkl kosnp", nullptr, nullptr);
  c->pref_kolcol = nullptr;
  c->snap_kolcol = nullptr;
}

void destroy(kgsmp* env, kolcol* c) {
  if (c == nullptr) return;
  release_parts(env, c);
  kohfrm(env, c, "kolcpcon kolcol", nullptr, nullptr);
}

// The metadata of a new empty collection of the type the TDS describes;
// for objects it points into the TDS.
kolcmd metadata_of(kolctx* k, const koptds* tds) {
  kgsmp* env = k->gp_kolctx;
  const CollectionType t = collection_type(env, tds, "kolcpcon");
  kolcmd md = {};
  md.tc_kolcmd = kolcp2o(env, t.elop);
  md.coltyp_kolcmd = kind_of(env, t.kind);
  md.max_kolcmd = md.coltyp_kolcmd == KOLCTVARY ? static_cast<int32_t>(t.max) : -1;
  md.duration_kolcmd = k->duration_kolctx;
  md.con_kolcmd = k->con_kolctx;
  md.flag_kolcmd = KOLCMD_INDICATORS;
  if (md.tc_kolcmd == KOLC_TC_OBJECT) {
    if (t.upt != KOPT_UPT_ELEMENTS) internal_text(env, KOLC_I_NOTDS, "kolcpcon: uptcode != KOTTCREC", t.upt);
    if (t.segment == nullptr) internal_text(env, KOLC_I_NOTDS, "kolcpcon: datatds or nulltds is null", 0);
    // The block: its length, the data TDS, the null-indicator TDS; each
    // must lie inside the block.
    const uint32_t block = kopt::get32(t.segment);
    const koptds* dtds = t.segment + 4;
    const uint32_t dl = block >= 4 ? koptlen(dtds) : 0;
    const uint32_t il = dl != 0 && dl + 4 <= block ? koptlen(dtds + dl) : 0;
    if (dl == 0 || il == 0 || dl + il > block) {
      kgesicu(env, env->kgefac, KOLC_I_NOTDS, 3, KGETXT("kolcpcon", 8), KGENUM(dl), KGENUM(il));
    }
    md.elmmd_kolcmd.adtmd_kolcmd.dtds_kolcamd = const_cast<koptds*>(dtds);
    md.elmmd_kolcmd.adtmd_kolcmd.itds_kolcamd = const_cast<koptds*>(dtds + dl);
  } else {
    md.elmmd_kolcmd.maxelmsiz_kolcmd = t.ellen;
  }
  return md;
}

kolcol* construct(kolctx* k, const koptds* tds) {
  const kolcmd md = metadata_of(k, tds);
  return kolcalc(k->gp_kolctx, &md);
}

// The element address the pickler is handed for a slot: an inline object
// through the iterator's word holding its address, a fixed character
// value held by pointer as its buffer, anything else as the slot.
void* element_of(kolcitr* it, void* slot, bool fill) {
  const kolcol* c = it->coll_kolcitr;
  const uint16_t tc = c->collmd_kolcol.tc_kolcmd;
  if (tc == KOLC_TC_OBJECT && !by_pointer(c)) {
    it->obj_kolcitr = static_cast<char*>(slot) + KOLC_OBJECT_HEADER;
    return &it->obj_kolcitr;
  }
  if (fill && tc == KOLC_TC_CHAR && by_pointer(c)) return word_at(slot);
  return slot;
}

void* indicator_of(const kolcol* c, void* slot) {
  return with_indicators(c) ? static_cast<char*>(slot) + c->elemsiz_kolcol : nullptr;
}

int32_t fill_next(kgsmp* env, kolcitr* it, void** element, const uint8_t* indicator, const int32_t* index) {
  kolcol* c = it->coll_kolcitr;
  const int32_t idx = (it->flg_kolcitr & KOLCITR_INDEXED) != 0 && index != nullptr ? *index : c->siz_kolcol;
  void* slot = nullptr;
  if (kolsiins(env, idx, c->scoll_kolcol, &it->pos_kolcitr, &slot) == 0 || slot == nullptr) {
    internal_text(env, KOLC_I_INSERT, "kolcpinxt: failed element insert", static_cast<uintptr_t>(idx));
  }
  it->flg_kolcitr = static_cast<uint8_t>(it->flg_kolcitr & ~KOLCITR_START);
  void* ind = indicator_of(c, slot);
  if (c->collmd_kolcol.tc_kolcmd != KOLC_TC_OBJECT && indicator != nullptr && ind != nullptr) {
    const int16_t v = *indicator != 0 ? -1 : 0;
    memcpy(ind, &v, sizeof v);
  }
  c->siz_kolcol++;
  *element = element_of(it, slot, true);
  return 0;
}

int32_t read_next(kgsmp* env, kolcitr* it, void** element, uint8_t* indicator, int32_t* index) {
  if ((it->flg_kolcitr & KOLCITR_END) != 0) return 2;
  kolcol* c = it->coll_kolcitr;
  kolspos next = it->pos_kolcitr;
  void* slot = nullptr;
  int32_t idx = 0;
  if (kolsinxt(env, c->scoll_kolcol, &next, (it->flg_kolcitr & KOLCITR_START) != 0 ? 1 : 0, &slot, &idx) == 0) {
    it->flg_kolcitr |= KOLCITR_END;
    return 2;
  }
  it->pos_kolcitr = next;
  it->flg_kolcitr = static_cast<uint8_t>(it->flg_kolcitr & ~KOLCITR_START);
  if (index != nullptr) *index = idx;
  if (indicator != nullptr) {
    int16_t v = 0;
    const void* ind = indicator_of(c, slot);
    if (c->collmd_kolcol.tc_kolcmd != KOLC_TC_OBJECT && ind != nullptr) memcpy(&v, ind, sizeof v);
    *indicator = v != 0 ? 1 : 0;
  }
  *element = element_of(it, slot, false);
  return 0;
}

void free_iterator(kgsmp* env, kolctx* k, kolcitr* it) {
  if (it != nullptr) kohfrm(env, it, "kolcpicon kolcitr", nullptr, nullptr);
  if (k->imlds_kolctx != nullptr) kohfrm(env, k->imlds_kolctx, "kolcpicon koplds", nullptr, nullptr);
  k->imlds_kolctx = nullptr;
  k->oblds_kolctx = nullptr;
}

// ---------------------------------------------------------------------------
// Pickling one collection as a user-defined-type value.

// What the first call of a full pickle makes, reachable from the caller's
// context until the call that ends it: the pickler context, the callback
// copy, and through the copy the new collection context and the segment
// writer's state.
void end_full_pickle(kgsmp* env, kolrspcl* rs) {
  if (rs->pctx_kolrspcl != nullptr) kopodst(env, rs->pctx_kolrspcl);
  rs->pctx_kolrspcl = nullptr;
  kopefcs* v = rs->callbacks_kolrspcl;
  if (v != nullptr) {
    if (v->colctx_kopefcs != nullptr) kghfrf(env, env->kgsmpg, v->colctx_kopefcs, "kolcpkl kolctx");
    if (v->psegwctx_kopefcs != nullptr) kghfrf(env, env->kgsmpg, v->psegwctx_kopefcs, "kolcpkl kodpsc");
    kghfrf(env, env->kgsmpg, v, "kolcpkl kopefcs");
  }
  rs->callbacks_kolrspcl = nullptr;
  rs->currimage_kolrspcl = nullptr;
  rs->restarted_kolrspcl = 0;
}

void end_locator_pickle(kgsmp* env, kolrspcl* rs) {
  if (rs->npictx_kolrspcl != nullptr) kopodst(env, rs->npictx_kolrspcl);
  rs->npictx_kolrspcl = nullptr;
  rs->restarted_kolrspcl = 0;
}

void start_full_pickle(kolctx* k, void* image) {
  kgsmp* env = k->gp_kolctx;
  kolrspcl* rs = &k->rs_kolctx;
  // Each piece is linked where the error path finds it before the next one
  // is asked for.
  rs->restarted_kolrspcl = 1;
  auto* v = static_cast<kopefcs*>(kghalf(env, env->kgsmpg, sizeof(kopefcs), 1, nullptr, "kolcpkl kopefcs"));
  *v = *kopugp(env)->fcs_kopug;
  v->colctx_kopefcs = nullptr;
  v->psegwctx_kopefcs = nullptr;
  rs->callbacks_kolrspcl = v;
  auto* nk = static_cast<kolctx*>(kghalf(env, env->kgsmpg, sizeof(kolctx), 1, nullptr, "kolcpkl kolctx"));
  v->colctx_kopefcs = nk;
  nk->gp_kolctx = env;
  nk->con_kolctx = k->con_kolctx;
  nk->duration_kolctx = KOHD_DEFAULT;
  v->uptpctx_kopefcs = nk;
  v->uptsctx_kopefcs = nk;
  auto* seg = static_cast<kodpsc*>(kghalf(env, env->kgsmpg, sizeof(kodpsc), 1, nullptr, "kolcpkl kodpsc"));
  v->psegwctx_kopefcs = seg;
  v->psegwrite_kopefcs = kodpsegw;
  rs->pctx_kolrspcl = kopocpc(env);
  rs->currimage_kolrspcl = image;
  rs->imfdo_kolrspcl = kodpgsf(env, k->con_kolctx);
}

uint32_t pickle(kolctx* k, const kopmihdl* handler, void* image, uint32_t offset, kolcol* coll, uint8_t code,
                const koptds* tds, uint8_t* status) {
  kgsmp* env = k->gp_kolctx;
  kolrspcl* rs = &k->rs_kolctx;
  if (code != KOPT_UPT_COLLECTION) internal_text(env, KOLC_I_CODE, "kolcpkl", code);
  // The kind is read as the number it holds: a record from elsewhere may
  // hold one that no enumerator names.
  std::underlying_type_t<kolctyp> kind = 0;
  memcpy(&kind, &coll->collmd_kolcol.coltyp_kolcmd, sizeof kind);
  kind_of(env, static_cast<uint32_t>(kind));
  uint8_t prefix[KOLC_PREFIX_MAX] = {};
  const uint32_t plen = kolcpfx(env, coll, prefix);
  uint32_t n = 0;
  if (coll->scoll_kolcol != nullptr) {
    if (rs->restarted_kolrspcl == 0) start_full_pickle(k, image);
    kopefcs* v = rs->callbacks_kolrspcl;
    auto* seg = static_cast<kodpsc*>(v->psegwctx_kopefcs);
    seg->buf_kodpsc = prefix;
    n = kopepic(rs->pctx_kolrspcl, plen, coll, tds, rs->imfdo_kolrspcl, kodpgof(env), nullptr, nullptr, v,
                &rs->currimage_kolrspcl, handler, offset, 0, &rs->constr_attrno_kolrspcl, status);
    if (*status == KOPE_ST_MORE) return n;
    end_full_pickle(env, rs);
    if (*status == KOPE_ST_V1COLL) {
      kgerec0(env, env->kgefac, KOLC_E_OLDIMAGE);
    } else if (*status != KOPE_ST_OK) {
      kgeric1(env, env->kgefac, KOLC_I_PICKLE, KGENUM(*status));
    }
    return n;
  }
  // Known only by its REF: the image is its prefix.
  if (coll->pref_kolcol == nullptr) kgesicu(env, env->kgefac, KOLC_I_NOSTORE, 0);
  if (rs->restarted_kolrspcl == 0) {
    rs->restarted_kolrspcl = 1;
    rs->npictx_kolrspcl = kopocpc(env);
  }
  n = kopedicreate(rs->npictx_kolrspcl, handler, image, offset, prefix, plen, status);
  if (*status == KOPE_ST_MORE) return n;
  end_locator_pickle(env, rs);
  if (*status != KOPE_ST_OK) kgeric1(env, env->kgefac, KOLC_I_LOCATOR, KGENUM(*status));
  return n;
}

// ---------------------------------------------------------------------------
// Unpickling.

// Reads len bytes at off of the stream, in as many reads as it takes;
// false when the stream gives nothing more for now.
bool read_all(const kopmihdl* handler, void* image, uint32_t off, void* dst, uint32_t len) {
  auto* to = static_cast<uint8_t*>(dst);
  uint32_t got = 0;
  while (got < len) {
    uint32_t moved = 0;
    handler->read_kopmihdl(image, off + got, to + got, len - got, &moved);
    if (moved == 0 || moved > len - got) return false;
    got += moved;
  }
  return true;
}

// What an unpickle that runs across calls keeps besides its pickler
// context: the callback copy it runs with, whose memory record and
// collection context are the two that follow, and the image flags.
struct resumed_unpickle {
  kopefcs v;
  kopodc mem;
  kolctx inner;
  uint8_t flags;
};

// Ends an unpickle kept in k, and any that its inner context still keeps
// (an error can stop both at once).
void end_unpickle(kgsmp* env, kolctx* k) {
  auto* rsu = static_cast<resumed_unpickle*>(k->upstate_kolctx);
  if (k->upctx_kolctx != nullptr) kopodst(env, k->upctx_kolctx);
  k->upctx_kolctx = nullptr;
  if (rsu != nullptr) {
    if (rsu->inner.upstate_kolctx != nullptr || rsu->inner.upctx_kolctx != nullptr) end_unpickle(env, &rsu->inner);
    kghfrf(env, env->kgsmpg, rsu, "kolcpupkl state");
  }
  k->upstate_kolctx = nullptr;
}

// A full image into *coll. A stream that stops part way leaves the run in
// k (status 8); the next call with the same arguments goes on with it.
void unpickle_full(kolctx* k, const kopmihdl* handler, void* image, uint32_t offset, kolcol** coll, const koptds* tds,
                   uint8_t flags, uint8_t* status) {
  kgsmp* env = k->gp_kolctx;
  auto* rsu = static_cast<resumed_unpickle*>(k->upstate_kolctx);
  if (rsu == nullptr) {
    rsu = static_cast<resumed_unpickle*>(kghalf(env, env->kgsmpg, sizeof(resumed_unpickle), 1, nullptr,
                                                  "kolcpupkl state"));
    k->upstate_kolctx = rsu;
    rsu->flags = flags;
    rsu->mem = {env, k->duration_kolctx};
    rsu->inner.gp_kolctx = env;
    rsu->inner.duration_kolctx = k->duration_kolctx;
    rsu->inner.con_kolctx = k->con_kolctx;
    rsu->v = *kopugp(env)->fcs_kopug;
    rsu->v.omemctx_kopefcs = &rsu->mem;
    // Its own collection context: a collection inside this one keeps its
    // run apart from this one's.
    rsu->v.uptupctx_kopefcs = &rsu->inner;
    rsu->v.colctx_kopefcs = &rsu->inner;
    k->upctx_kolctx = kopocpc(env);
  }
  const kopfdo* server = kodpgsf(env, k->con_kolctx);
  uint32_t attrno = 0;
  uint8_t st = 0;
  kopeupic(k->upctx_kolctx, image, handler, offset, tds, server, kodpgof(env), nullptr, nullptr, &rsu->v,
           reinterpret_cast<void**>(coll), 0, &attrno, &st);
  if (st == KOPE_ST_MORE) {
    *status = KOPE_ST_MORE;
    return;
  }
  const uint8_t taken = rsu->flags;
  end_unpickle(env, k);
  if (st != KOPE_ST_OK) kgesicu(env, env->kgefac, KOLC_I_UNPICKLE, 1, KGENUM(st));
  if (*coll != nullptr) (*coll)->imgflg_kolcol = taken;
}

void unpickle_locator(kolctx* k, const kopmihdl* handler, void* image, uint32_t offset, kolcol** coll,
                      const koptds* tds, uint32_t plen, uint8_t* status) {
  kgsmp* env = k->gp_kolctx;
  // A locator prefix is the flags byte, a REF body and a snapshot, no more
  // than the 64 bytes it is built in.
  uint8_t prefix[KOLC_PREFIX_MAX] = {};
  if (plen < 3 || plen > KOLC_PREFIX_MAX) internal_text(env, KOLC_I_PREFIX, "kolcpupkl", plen);
  // Nothing is built before the whole prefix is here: a stream that
  // stops first is simply asked again.
  if (!read_all(handler, image, offset + KOPI_PREAMBLE, prefix, plen)) {
    *status = KOPE_ST_MORE;
    return;
  }
  const uint32_t reflen = kopt::get16(prefix + 1);
  if (reflen + 3u + KOLC_SNAPSHOT != plen) internal_text(env, KOLC_I_PREFIX, "kolcpupkl", reflen);
  const CollectionType t = collection_type(env, tds, "kolcpupkl");
  const kolctyp kind = kind_of(env, t.kind);
  kolcol* c = *coll;
  if (c != nullptr) {
    release_parts(env, c);
  } else {
    c = static_cast<kolcol*>(kohalc(env, sizeof(kolcol), k->duration_kolctx, 0, "kolcpupkl kolcol", nullptr, nullptr));
  }
  memset(c, 0, sizeof *c);
  *coll = c;
  c->collmd_kolcol.duration_kolcmd = k->duration_kolctx;
  c->collmd_kolcol.con_kolcmd = k->con_kolctx;
  c->collmd_kolcol.coltyp_kolcmd = kind;
  c->imgflg_kolcol = prefix[0];
  c->pref_kolcol = static_cast<korfp*>(kohalc(env, reflen + 2u, k->duration_kolctx, 0, "kolcpupkl korfp", nullptr,
                                              nullptr));
  memcpy(c->pref_kolcol, prefix + 1, reflen + 2u);
  c->snap_kolcol = static_cast<uint8_t*>(kohalc(env, KOLC_SNAPSHOT, k->duration_kolctx, 0, "kolcpupkl kosnp",
                                                nullptr, nullptr));
  memcpy(c->snap_kolcol, prefix + 3 + reflen, KOLC_SNAPSHOT);
}

int32_t unpickle(kolctx* k, const kopmihdl* given, void* image, uint32_t offset, kolcol** coll, uint8_t code,
                 const koptds* tds, uint8_t* status) {
  kgsmp* env = k->gp_kolctx;
  const kopmihdl* handler = given != nullptr ? given : &kopidmhdl;
  if (offset == KOPE_NO_IMAGE) {
    if (*coll == nullptr) *coll = construct(k, tds);
    kolcol* c = *coll;
    if (c->scoll_kolcol != nullptr) kolstal(env, c->scoll_kolcol);
    c->siz_kolcol = 0;
    return 0;
  }
  if (code != KOPT_UPT_COLLECTION) internal_text(env, KOLC_I_CODE, "kolcpupkl", code);
  // A run under way goes on; its image flags are kept with it.
  if (k->upstate_kolctx != nullptr) {
    unpickle_full(k, handler, image, offset, coll, tds, 0, status);
    return 0;
  }
  uint8_t pre[KOPI_PREAMBLE + 1] = {};
  if (!read_all(handler, image, offset, pre, sizeof pre)) {
    *status = KOPE_ST_MORE;
    return 0;
  }
  const uint32_t plen = kopt::get32(pre + 6);
  const uint8_t flags = pre[KOPI_PREAMBLE];
  if ((flags & KOLC_PFX_ELEMENTS) != 0) {
    unpickle_full(k, handler, image, offset, coll, tds, flags, status);
  } else {
    unpickle_locator(k, handler, image, offset, coll, tds, plen, status);
  }
  return 0;
}

}  // namespace

extern "C" {

uint32_t kolcpfx(kgsmp* env, const kolcol* coll, uint8_t* buf) {
  buf[0] = static_cast<uint8_t>(coll->imgflg_kolcol | (coll->scoll_kolcol != nullptr ? KOLC_PFX_STORAGE : 0));
  const korfp* ref = coll->pref_kolcol;
  if (ref == nullptr) return 1;
  const uint32_t len = kopt::get16(ref);
  // The 64-byte prefix holds a REF of at most 37 bytes after its length:
  // a longer one would overrun it.
  if (len > KOLC_PREFIX_REF_MAX) internal_text(env, KOLC_I_PREFIX, "kolcpkl", len);
  memcpy(buf + 1, ref, len + 2u);
  if (coll->snap_kolcol != nullptr) memcpy(buf + 3 + len, coll->snap_kolcol, KOLC_SNAPSHOT);
  return len + 3u + KOLC_SNAPSHOT;
}

int32_t kolcpcon(void* cctx, const uint8_t* tds, void** object) {
  kolctx* k = kctx(cctx);
  kgsmp* env = k->gp_kolctx;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(env, &fr);
    // A construct that fails part-way leaves nothing: kolcalc checks what
    // it can before it allocates and frees what it made otherwise.
    *object = construct(k, tds);
    kgefrpop(env, &fr);
    return 0;
  }
  *object = nullptr;
  return 1;
}

int32_t kolcpcin(kolctx* k, const uint8_t* tds, kolcol* record) {
  kgsmp* env = k->gp_kolctx;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(env, &fr);
    const kolcmd md = metadata_of(k, tds);
    memset(record, 0, sizeof *record);
    kolcinit(env, record, &md);
    kgefrpop(env, &fr);
    return 0;
  }
  kgeba ba;
  kgebapsh(env, &ba);
  release_parts(env, record);
  kgebapop(env, &ba);
  memset(record, 0, sizeof *record);
  return 1;
}

int32_t kolcprel(kolctx* k, kolcol* coll) {
  if (coll == nullptr) return 0;
  kgsmp* env = k->gp_kolctx;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(env, &fr);
    release_parts(env, coll);
    coll->siz_kolcol = 0;
    kgefrpop(env, &fr);
    return 0;
  }
  return 1;
}

int32_t kolcpdst(kolctx* k, kolcol* coll) {
  if (coll == nullptr) return 0;
  kgsmp* env = k->gp_kolctx;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(env, &fr);
    destroy(env, coll);
    kgefrpop(env, &fr);
    return 0;
  }
  return 1;
}

int32_t kolcpcpy(kolctx* k, kolcol* src, kolcol** target) {
  kgsmp* env = k->gp_kolctx;
  kolcol* volatile made = nullptr;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(env, &fr);
    kolcol* t = *target == src ? nullptr : *target;
    if (t == nullptr || t->scoll_kolcol == nullptr) {
      // A copy of the source's type in the target's duration, with
      // storage of its own and neither REF nor snapshot: the source's stay
      // the source's.
      kolcmd md = src->collmd_kolcol;
      if (t == nullptr) {
        md.duration_kolcmd = k->duration_kolctx;
        t = static_cast<kolcol*>(kohalc(env, sizeof(kolcol), md.duration_kolcmd, 0, "kolcpcon kolcol", nullptr,
                                        nullptr));
        memset(t, 0, sizeof *t);
        made = t;
        *target = t;
      } else {
        md.duration_kolcmd = t->collmd_kolcol.duration_kolcmd;
        release_parts(env, t);
        memset(t, 0, sizeof *t);
      }
      kolcinit(env, t, &md);
    }
    kolcasg(env, src, t);
    kgefrpop(env, &fr);
    return 0;
  }
  kolcol* m = made;
  if (m != nullptr) {
    kgeba ba;
    kgebapsh(env, &ba);
    destroy(env, m);
    kgebapop(env, &ba);
    *target = nullptr;
  }
  return 1;
}

int32_t kolcpicon(void* cctx, void* collp, int32_t mode, uint32_t* indexed, void** iterator) {
  kolctx* k = kctx(cctx);
  kgsmp* env = k->gp_kolctx;
  kolcitr* volatile made = nullptr;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(env, &fr);
    auto* c = static_cast<kolcol*>(collp);
    auto* it = static_cast<kolcitr*>(kohalc(env, sizeof(kolcitr), k->duration_kolctx, 1, "kolcpicon kolcitr",
                                            nullptr, nullptr));
    made = it;
    *iterator = it;
    kolcload(env, c);
    if (mode != 1) *indexed = c->collmd_kolcol.coltyp_kolcmd == KOLCTITBL ? 1 : 0;
    kolciit(env, c, it, mode == 1 ? 1 : 0, static_cast<int32_t>(*indexed));
    k->imlds_kolctx = nullptr;
    k->oblds_kolctx = nullptr;
    if (c->collmd_kolcol.tc_kolcmd == KOLC_TC_OBJECT && mode != 2) {
      const kolcamd* a = &c->collmd_kolcol.elmmd_kolcmd.adtmd_kolcmd;
      const kopfdo* server = kodpgsf(env, c->collmd_kolcol.con_kolcmd);
      auto* lds = static_cast<koplds*>(kohalc(env, koplsize(a->dtds_kolcamd), k->duration_kolctx, 1,
                                              "kolcpicon koplds", nullptr, nullptr));
      k->imlds_kolctx = lds;
      kopldsinit(a->dtds_kolcamd, server, lds);
      k->oblds_kolctx = a->dlds_kolcamd;
    }
    kgefrpop(env, &fr);
    return 0;
  }
  kgeba ba;
  kgebapsh(env, &ba);
  free_iterator(env, k, made);
  kgebapop(env, &ba);
  *iterator = nullptr;
  return 1;
}

int32_t kolcpinxt(void* cctx, void* iterator, void** element, uint8_t* indicator, int32_t* index) {
  kgsmp* env = kctx(cctx)->gp_kolctx;
  auto* it = static_cast<kolcitr*>(iterator);
  volatile int32_t rc = 0;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(env, &fr);
    rc = (it->flg_kolcitr & KOLCITR_FILL) != 0 ? fill_next(env, it, element, indicator, index)
                                               : read_next(env, it, element, indicator, index);
    kgefrpop(env, &fr);
    return rc;
  }
  return 1;
}

int32_t kolcpidst(void* cctx, void* iterator) {
  if (iterator == nullptr) return 0;
  kolctx* k = kctx(cctx);
  kgsmp* env = k->gp_kolctx;
  auto* it = static_cast<kolcitr*>(iterator);
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(env, &fr);
    kolcol* c = it->coll_kolcitr;
    // Positions the image no longer supplies are removed.
    if ((it->flg_kolcitr & KOLCITR_FILL) != 0 && sized_kind(c) && it->siz_kolcitr > c->siz_kolcol) {
      const int32_t drop = it->siz_kolcitr - c->siz_kolcol;
      c->siz_kolcol = it->siz_kolcitr;
      kolctrm(env, drop, c);
    }
    free_iterator(env, k, it);
    kgefrpop(env, &fr);
    return 0;
  }
  return 1;
}

uint32_t kolcpkl(kolctx* k, const kopmihdl* handler, void* image, uint32_t offset, kolcol* coll, uint8_t code,
                 const koptds* tds, uint8_t* status) {
  kgsmp* env = k->gp_kolctx;
  *status = KOPE_ST_OK;
  volatile uint32_t n = 0;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(env, &fr);
    n = pickle(k, handler, image, offset, coll, code, tds, status);
    kgefrpop(env, &fr);
    return n;
  }
  // A pickle abandoned by an error gives back what its first call made.
  kgeba ba;
  kgebapsh(env, &ba);
  end_full_pickle(env, &k->rs_kolctx);
  end_locator_pickle(env, &k->rs_kolctx);
  kgebapop(env, &ba);
  *status = KOPE_ST_CALLBACK;
  return 0;
}

int32_t kolcpupkl(kolctx* k, const kopmihdl* handler, void* image, uint32_t offset, kolcol** coll, uint8_t code,
                  const koptds* tds, uint8_t* status) {
  kgsmp* env = k->gp_kolctx;
  *status = KOPE_ST_OK;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(env, &fr);
    const int32_t rc = unpickle(k, handler, image, offset, coll, code, tds, status);
    kgefrpop(env, &fr);
    return rc;
  }
  // A run an error stopped cannot be taken up again.
  kgeba ba;
  kgebapsh(env, &ba);
  end_unpickle(env, k);
  kgebapop(env, &ba);
  *status = KOPE_ST_OK;
  return 1;
}

}  // extern "C"
