// User-defined-type callbacks of the pickler: see user_type_callbacks.h.
#include "objects/pickler/user_type_callbacks.h"

#include <string.h>

#include <type_traits>

#include "kernel/errors/kernel_errors.h"
#include "objects/datatypes/collections/collection_context.h"
#include "objects/datatypes/collections/collection_pickling.h"
#include "objects/datatypes/collections/collections.h"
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
    // The prefix is the element's null image, a bitmap over the value
    // TDS's root group.
    const uint8_t* valtds = segment + 4;
    uint32_t count = 0;
    const uint32_t prefix = kopinisize(valtds, &count);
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

// The layer that pickles and unpickles element objects (code 250) is not
// part of the library yet: the data manager's prefix-segment writer and
// object unpickling. Each path signals an internal error named after the
// callback inside the callback's frame, so a run that meets such a value
// stops with KOPE_ST_CALLBACK and a recorded error instead of reaching an
// empty slot. Collections held by objects (code 251) go to the
// collections' own pickling.
[[noreturn]] void element_pickle_unavailable(kgsmp* ctx) { kgesin(ctx, ctx->kgefac, "kopupkl1", 0); }
[[noreturn]] void element_unpickle_unavailable(kgsmp* ctx) { kgesin(ctx, ctx->kgefac, "kopuupkl1", 0); }

}  // namespace

extern "C" {

uint32_t kopupkl(void* cctx, const kopmihdl* handler, void* image, uint32_t offset, const void* value, uint8_t code,
                 const uint8_t* segment, uint32_t, uint32_t, uint32_t, uint8_t* status) {
  kgsmp* ctx = static_cast<kolctx*>(cctx)->gp_kolctx;
  *status = KOPE_ST_OK;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    if (code == KOPT_UPT_ELEMENTS) element_pickle_unavailable(ctx);
    // The collection layer records its own errors and reports them in the
    // status.
    const uint32_t wrote = kolcpkl(static_cast<kolctx*>(cctx), handler, image, offset,
                                   static_cast<kolcol*>(const_cast<void*>(value)), code, segment, status);
    kgefrpop(ctx, &fr);
    return wrote;
  }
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
    if (code == KOPT_UPT_ELEMENTS) element_unpickle_unavailable(ctx);
    const int32_t rc = kolcpupkl(static_cast<kolctx*>(cctx), handler, image, offset, reinterpret_cast<kolcol**>(slot),
                                 code, segment);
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
