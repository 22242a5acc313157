// User-defined-type callbacks of the pickler: see user_type_callbacks.h.
#include "objects/pickler/user_type_callbacks.h"

#include <string.h>

#include <type_traits>

#include "kernel/errors/kernel_errors.h"
#include "kernel/heap/heap.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/datamgr/object_unpickling.h"
#include "objects/datamgr/segment_writer.h"
#include "objects/datatypes/collections/collection_context.h"
#include "objects/datatypes/collections/collection_pickling.h"
#include "objects/datatypes/collections/collections.h"
#include "objects/instances/object_instances.h"
#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/image/image_access.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_internal.h"

namespace {

// A locator-only collection image: preamble, the prefix's flag byte, the
// REF's 2-byte length and the 24-byte snapshot around the REF bytes.
constexpr uint32_t kLocatorFrame = 27 + KOPI_PREAMBLE;
// What a collection with neither storage nor REF takes: its image length
// word.
constexpr uint32_t kEmptyCollection = 4;

// Whether a code-250 block holds a null-structure TDS behind the value
// TDS: its length word counts more than the value TDS.
bool has_null_structure(const uint8_t* block) { return kopt::get32(block) > koptlen(block + 4); }

// The prefix of an element's image: its null image, a bitmap over the
// value TDS's root group, when the element has a null structure; none
// otherwise.
uint32_t element_prefix(const uint8_t* block) {
  if (!has_null_structure(block)) return 0;
  uint32_t count = 0;
  return kopinisize(block + 4, &count);
}

// The measure itself, run inside kopuuptsize's frame. The pickler context
// of the estimate lives only for it.
uint32_t measure(kolctx* k, const void* value, uint8_t code, const uint8_t* segment, const kopfdo* imgfdo,
                 const kopfdo* objfdo, uint8_t* status) {
  kgsmp* ctx = k->gp_kolctx;
  const kopug* env = kopugp(ctx);
  kopefcs v = *env->fcs_kopug;
  v.uptsctx_kopefcs = k;
  v.uptsize_kopefcs = kopuuptsize;
  v.colctx_kopefcs = k;
  if (code == KOPT_UPT_COLLECTION) {
    const auto* coll = static_cast<const kolcol*>(value);
    if (coll->scoll_kolcol == nullptr) {
      if (coll->pref_kolcol != nullptr) return kopt::get16(coll->pref_kolcol) + kLocatorFrame;
      return kEmptyCollection;
    }
  }
  kopectx* pctx = kopocpc(ctx);
  uint32_t size = 0;
  if (code == KOPT_UPT_ELEMENTS) {
    // The block: its length, the value TDS, then the null-structure TDS.
    const uint8_t* valtds = segment + 4;
    const uint32_t prefix = element_prefix(segment);
    size = kopepwlen(pctx, prefix, const_cast<void*>(value), valtds, imgfdo, objfdo, nullptr, nullptr, &v, status);
  } else {
    // The prefix: the image flags, and the REF and snapshot when the
    // collection has a REF.
    const korfp* ref = static_cast<const kolcol*>(value)->pref_kolcol;
    const uint32_t prefix = ref != nullptr ? kopt::get16(ref) + 27u : 1u;
    size = kopepwlen(pctx, prefix, const_cast<void*>(value), segment, imgfdo, objfdo, nullptr, nullptr, &v, status);
  }
  kopodst(ctx, pctx);
  return size;
}

// Unpickles the element object of a code-250 block at offset of the image
// into *slot (made by the object cache when empty) through the data
// manager, in the caller's connection; the null structure comes from the
// image's prefix into the instance's header. A failure is the data
// manager's error, signalled inside kopuupkl's frame.
void unpickle_element(kolctx* k, const kopmihdl* handler, void* image, uint32_t offset, void** slot,
                      const uint8_t* segment) {
  kgsmp* ctx = k->gp_kolctx;
  const uint8_t* valtds = segment + 4;
  const uint8_t* ntds = has_null_structure(segment) ? valtds + koptlen(valtds) : nullptr;
  void* nulls = *slot != nullptr ? kohohof(*slot)->kohohnul : nullptr;
  uint32_t size = 0;
  const int32_t rc = kodpunpat(ctx, k->con_kolctx, nullptr, nullptr, nullptr, valtds, ntds, nullptr, nullptr,
                               handler, image, offset, nullptr, slot, nullptr, &nulls, &size);
  if (rc != 0) kgesec0(ctx, ctx->kgefac, rc == KOD_E_V1COLLECTION ? rc : static_cast<int32_t>(KOD_E_PICKLE));
}

// Releases the nested run of kopupadt that waits in k (and any run still
// waiting in its own collection context, when an error ended them
// together) and clears the in-progress flag.
void release_element_run(kolctx* k) {
  kgsmp* ctx = k->gp_kolctx;
  kolrspcl* rs = &k->rs_kolctx;
  kopodst(ctx, rs->npictx_kolrspcl);
  // A run an error stopped part way still holds its lists and layouts.
  if (rs->pctx_kolrspcl != nullptr) kopepicdrop(rs->pctx_kolrspcl, nullptr, nullptr);
  kopodst(ctx, rs->pctx_kolrspcl);
  if (kopefcs* v = rs->callbacks_kolrspcl) {
    if (auto* inner = static_cast<kolctx*>(v->uptpctx_kopefcs)) {
      if (inner->upadt_kolctx != 0) release_element_run(inner);
      kghfrf(ctx, ctx->kgsmpg, inner, "kopupadt kolctx");
    }
    kghfrf(ctx, ctx->kgsmpg, v, "kopupadt kopefcs");
  }
  if (rs->koddcgp_kolrspcl != nullptr) kghfrf(ctx, ctx->kgsmpg, rs->koddcgp_kolrspcl, "kopupadt kodpps");
  rs->koddcgp_kolrspcl = nullptr;
  rs->npictx_kolrspcl = nullptr;
  rs->pctx_kolrspcl = nullptr;
  rs->callbacks_kolrspcl = nullptr;
  rs->imfdo_kolrspcl = nullptr;
  rs->currimage_kolrspcl = nullptr;
  rs->tds_kolrspcl = nullptr;
  rs->obj_kolrspcl = nullptr;
  k->upadt_kolctx = 0;
}

// The first call of an element's nested run: the server format, then the
// contexts, each kept in k as soon as it is made so that an error part
// way releases what was made.
void begin_element_run(kolctx* k, const void* value, const uint8_t* segment) {
  kgsmp* ctx = k->gp_kolctx;
  kolrspcl* rs = &k->rs_kolctx;
  const kopfdo* server = kodpgsf(ctx, k->con_kolctx);
  rs->npictx_kolrspcl = nullptr;
  rs->pctx_kolrspcl = nullptr;
  rs->callbacks_kolrspcl = nullptr;
  rs->koddcgp_kolrspcl = nullptr;
  k->upadt_kolctx = 1;
  rs->imfdo_kolrspcl = server;
  rs->tds_kolrspcl = segment + 4;
  rs->obj_kolrspcl = const_cast<void*>(value);
  rs->constr_attrno_kolrspcl = 0;
  rs->pctx_kolrspcl = kopocpc(ctx);
  auto* v = static_cast<kopefcs*>(kghalf(ctx, ctx->kgsmpg, sizeof(kopefcs), 1, nullptr, "kopupadt kopefcs"));
  *v = *kopugp(ctx)->fcs_kopug;
  v->uptpctx_kopefcs = nullptr;
  rs->callbacks_kolrspcl = v;
  // The element's own user-type and collection values run over a context
  // of their own: a collection or element inside it can wait across calls
  // there while this run waits in k.
  auto* inner = static_cast<kolctx*>(kghalf(ctx, ctx->kgsmpg, sizeof(kolctx), 1, nullptr, "kopupadt kolctx"));
  inner->gp_kolctx = ctx;
  inner->duration_kolctx = k->duration_kolctx;
  inner->con_kolctx = k->con_kolctx;
  v->uptsctx_kopefcs = inner;
  v->uptpctx_kopefcs = inner;
  v->uptupctx_kopefcs = inner;
  v->colctx_kopefcs = inner;
  v->psegwctx_kopefcs = nullptr;
  v->psegwrite_kopefcs = nullptr;
  if (has_null_structure(segment)) {
    // The prefix is the element's null image, written by the data
    // manager's writer over a state of its own. An element whose null
    // structure was never made has nothing null: its image says so from
    // indicators that are all 0, kept behind the state.
    const kohoh* header = kohohof(value);
    uint32_t count = 0;
    kopinisize(segment + 4, &count);
    const size_t own = header->kohohnul == nullptr ? size_t{count} * sizeof(int16_t) : 0;
    auto* ps = static_cast<kodpps*>(kghalf(ctx, ctx->kgsmpg, sizeof(kodpps) + own, 1, nullptr, "kopupadt kodpps"));
    rs->koddcgp_kolrspcl = ps;
    rs->npictx_kolrspcl = kopocpc(ctx);
    ps->ctx_kodpps = ctx;
    ps->tds_kodpps = segment + 4;
    ps->instance_kodpps = const_cast<void*>(value);
    ps->server_kodpps = server;
    ps->callbacks_kodpps = v;
    ps->npictx_kodpps = rs->npictx_kolrspcl;
    ps->nulls_kodpps = header->kohohnul != nullptr ? static_cast<const int16_t*>(header->kohohnul)
                                                   : reinterpret_cast<const int16_t*>(ps + 1);
    v->psegwctx_kopefcs = ps;
    v->psegwrite_kopefcs = kodpsegi;
  }
}

}  // namespace

extern "C" {

uint32_t kopupadt(kolctx* k, const kopmihdl* handler, void* image, uint32_t offset, const void* value,
                  const uint8_t* segment, uint8_t* status) {
  kgsmp* ctx = k->gp_kolctx;
  kolrspcl* rs = &k->rs_kolctx;
  if (k->upadt_kolctx == 0) begin_element_run(k, value, segment);
  rs->currimage_kolrspcl = image;
  auto* ps = static_cast<kodpps*>(rs->koddcgp_kolrspcl);
  if (ps != nullptr) ps->image_kodpps = image;
  uint8_t st = KOPE_ST_OK;
  const uint32_t wrote =
      kopepic(rs->pctx_kolrspcl, element_prefix(segment), const_cast<void*>(value), segment + 4,
              rs->imfdo_kolrspcl, kodpgof(ctx), nullptr, nullptr, rs->callbacks_kolrspcl, &rs->currimage_kolrspcl,
              handler, offset, 0, &rs->constr_attrno_kolrspcl, &st);
  // The null image that failed holds the run at the prefix: the element
  // cannot be pickled, and kopupkl's frame releases the run.
  if (ps != nullptr && ps->error_kodpps != 0) kgesec0(ctx, ctx->kgefac, KOD_E_PICKLE);
  *status = st;
  if (st == KOPE_ST_MORE) return 0;
  release_element_run(k);
  return wrote;
}

uint32_t kopupkl(void* cctx, const kopmihdl* handler, void* image, uint32_t offset, const void* value,
                 uint8_t code, const uint8_t* segment, uint32_t, uint32_t, uint32_t, uint8_t* status) {
  auto* k = static_cast<kolctx*>(cctx);
  kgsmp* ctx = k->gp_kolctx;
  *status = KOPE_ST_OK;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    // The collection layer records its own errors and reports them in the
    // status.
    const uint32_t wrote =
        code == KOPT_UPT_ELEMENTS
            ? kopupadt(k, handler, image, offset, value, segment, status)
            : kolcpkl(k, handler, image, offset, static_cast<kolcol*>(const_cast<void*>(value)), code, segment,
                      status);
    kgefrpop(ctx, &fr);
    return wrote;
  }
  // The element's run cannot be taken up again: what it made goes now.
  if (code == KOPT_UPT_ELEMENTS && k->upadt_kolctx != 0) release_element_run(k);
  *status = KOPE_ST_CALLBACK;
  return static_cast<uint32_t>(kgegec(ctx, 1));
}

uint32_t kopuupkl(void* cctx, const kopmihdl* handler, void* image, uint32_t offset, void** slot, uint8_t code,
                  const uint8_t* segment, uint32_t, uint8_t*, uint8_t* status) {
  kgsmp* ctx = static_cast<kolctx*>(cctx)->gp_kolctx;
  *status = KOPE_ST_OK;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    int32_t rc = 0;
    if (code == KOPT_UPT_ELEMENTS) {
      unpickle_element(static_cast<kolctx*>(cctx), handler, image, offset, slot, segment);
    } else {
      rc = kolcpupkl(static_cast<kolctx*>(cctx), handler, image, offset, reinterpret_cast<kolcol**>(slot), code,
                     segment, status);
    }
    kgefrpop(ctx, &fr);
    if (rc != 0) *status = KOPE_ST_CALLBACK;
    return rc != 0 ? 1u : 0u;
  }
  *status = KOPE_ST_CALLBACK;
  return 1;
}

uint32_t kopuuptsize(void* cctx, const void* value, uint8_t code, const uint8_t* segment, const uint8_t* imgfdo,
                     const uint8_t* objfdo, uint8_t* status) {
  auto* k = static_cast<kolctx*>(cctx);
  kgsmp* ctx = k->gp_kolctx;
  *status = KOPE_ST_OK;
  // Codes and kinds no caller may hand in are the caller's fault, not a
  // measure that failed: they go past this callback's frame.
  if (code != KOPT_UPT_ELEMENTS && code != KOPT_UPT_COLLECTION) kgesin(ctx, ctx->kgefac, "kopuuptsize1", 1, KGENUM(code));
  if (code == KOPT_UPT_COLLECTION) {
    // The kind is read as the number it holds: a record from elsewhere may
    // hold one that no enumerator names.
    std::underlying_type_t<kolctyp> kind = 0;
    memcpy(&kind, &static_cast<const kolcol*>(value)->collmd_kolcol.coltyp_kolcmd, sizeof kind);
    if (kind != KOLCTITBL && kind != KOLCTNTBL && kind != KOLCTVARY)
      kgesin(ctx, ctx->kgefac, "kopuuptsize2", 1, KGENUM(kind));
  }
  volatile uint32_t size = 0;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    size = measure(k, value, code, segment, imgfdo, objfdo, status);
    kgefrpop(ctx, &fr);
    return size;
  }
  *status = KOPE_ST_CALLBACK;
  return static_cast<uint32_t>(kgegec(ctx, 1));
}

uint8_t* kopuaasm(kopectx* ctx, const koptds* first, const koptds* second) {
  const uint32_t a = koptlen(first);
  const uint32_t b = koptlen(second);
  auto* block = static_cast<uint8_t*>(ctx->stalc_kopectx(ctx->stmemctx_kopectx, size_t{a} + b + 4));
  if (block == nullptr) return nullptr;
  kopt::put32(block, a + b);
  memcpy(block + 4, first, a);
  memcpy(block + 4 + a, second, b);
  return block;
}

}  // extern "C"
