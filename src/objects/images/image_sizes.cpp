// Sizes of images before they are pickled: see image_streams.h.
#include <stdint.h>

#include "kernel/errors/kernel_errors.h"
#include "kernel/heap/heap.h"
#include "objects/images/image_streams.h"
#include "objects/pickler/image/image_access.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/tds_internal.h"
#include "objects/pickler/tds/type_descriptors.h"

namespace {

// A collection that travels by its locator: the direct image of its
// prefix (flags byte, REF with its length word, snapshot).
constexpr uint32_t kLocatorPrefix = 61;

koxsmst* state_of(void* st) { return static_cast<koxsmst*>(st); }

// The bound of an image of tds with a prefix of plen bytes, its layout
// built for the state's format in the process heap while it is sized.
int64_t sized_with_layout(koxsmst* st, const koptds* tds, uint32_t plen) {
  kgsmp* ctx = st->ctx_koxsmst;
  auto* lds = static_cast<koplds*>(kghalf(ctx, ctx->kgsmpg, koplsize(tds), 1, nullptr, "lds : koxsmusz"));
  int64_t volatile size = -1;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    kopldsinit(tds, st->fdo_koxsmst, lds);
    size = kopiisize(plen, tds, st->fdo_koxsmst, lds, koxsmusz, st);
    kgefrpop(ctx, &fr);
  } else {
    kgeba ba;
    kgebapsh(ctx, &ba);
    kghfrf(ctx, ctx->kgsmpg, lds, "lds : koxsmusz");
    kgebapop(ctx, &ba);
    kgerse(ctx);
  }
  kghfrf(ctx, ctx->kgsmpg, lds, "lds : koxsmusz");
  return size;
}

}  // namespace

extern "C" {

int64_t koxsmusz(void* state, uint8_t code, const uint8_t* segment) {
  koxsmst* st = state_of(state);
  kgsmp* ctx = st->ctx_koxsmst;
  if (code == KOPT_UPT_ELEMENTS) {
    // The block: its length word, the value TDS, then the null-structure
    // TDS when the word counts one; that one's null image is the prefix.
    const koptds* valtds = segment + 4;
    uint32_t plen = 0;
    if (kopt::get32(segment) > koptlen(valtds)) {
      uint32_t count = 0;
      plen = kopinisize(valtds, &count);
    }
    return sized_with_layout(st, valtds, plen);
  }
  if (code != KOPT_UPT_COLLECTION) kgesin(ctx, ctx->kgefac, "koxsmusz1", 1, KGENUM(code));
  uint32_t elop = 0;
  uint16_t ellen = 0;
  uint32_t max = 0;
  uint8_t kind = 0;
  uint8_t upt = 0;
  const uint8_t* inner = nullptr;
  if (koptgcmd(segment, 1, &elop, &ellen, &max, &kind, &upt, &inner) != 0)
    kgesin(ctx, ctx->kgefac, "koxsmusz1", 1, KGENUM(code));
  // Nested tables travel with their elements only under flag 2, varrays
  // only under flag 1; any other collection goes by its locator.
  const bool inline_elements = (kind == KOLCTNTBL && (st->flags_koxsmst & KOXSM_NESTED_TABLES) != 0) ||
                               (kind == KOLCTVARY && (st->flags_koxsmst & KOXSM_VARRAYS) != 0);
  if (!inline_elements) return kopidisize(kLocatorPrefix);
  // A nested table, or a varray without a bound, has no largest image.
  if (kind == KOLCTNTBL || max == 0) return -1;
  return sized_with_layout(st, segment, 1);
}

int64_t koxsmisz(kgsmp* ctx, const koptds* tds, const koplds* lds, const kopfdo* fdo, uint32_t initial,
                 uint32_t flags) {
  koxsmst st = {ctx, fdo, flags};
  if (tds[KOPT_ROOT_AT + KOPT_STARTADT_SIZE] == KOPM_OTS_COLLECTION) return koxsmusz(&st, KOPT_UPT_COLLECTION, tds);
  uint32_t plen = initial;
  if ((flags & KOXSM_NULL_PREFIX) != 0) {
    uint32_t count = 0;
    plen = kopinisize(tds, &count);
  }
  return kopiisize(plen, tds, fdo, lds, koxsmusz, &st);
}

}  // extern "C"
