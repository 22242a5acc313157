// Reading, deleting and resetting the error stack.
//
// Readers see a region: the entries above the saved count of the barrier
// below the top barrier, or all entries when fewer than two barriers are
// open, so that a handler behind its own barrier still sees the error that
// brought it there. The bottom entry is the oldest entry above the top
// barrier's saved count (entry 0 without a barrier).
#include <string.h>

#include "kernel/errors/error_area_internal.h"

namespace {

int32_t region_base(const kgepg* a) {
  return a->kgepgtba != nullptr && a->kgepgtba->kgebaprv != nullptr
             ? a->kgepgtba->kgebaprv->kgebater
             : 0;
}

// The k-th newest entry of the region, or null.
kgeer* newest(kgsmp* ctx, int32_t k) {
  kgepg* a = &ctx->kgepga;
  if (k < 1 || k > a->kgepgter - region_base(a)) return nullptr;
  return &a->kgepgerr[a->kgepgter - k];
}

kgeer* bottom(kgsmp* ctx) {
  kgepg* a = &ctx->kgepga;
  const int32_t at = a->kgepgtba != nullptr ? a->kgepgtba->kgebater : 0;
  return at < a->kgepgter ? &a->kgepgerr[at] : nullptr;
}

int32_t item_count(const kgeer* e) {
  return e != nullptr && e->kgeertyp == KGEER_NUMBERED ? e->kgeeruni.kgeerer_.kgeercn_ : 0;
}

int item(const kgeer* e, int32_t i, int* kind, uintptr_t* value, const uint8_t** text) {
  kgeitem it;
  if (e == nullptr || !kgeitemat(e, i, &it)) return 0;
  if (it.kind == KGE_ITEM_DIGITS) {
    uintptr_t v = 0;
    for (uint32_t j = 0; j < it.len; j++) v = v * 10 + static_cast<uintptr_t>(it.bytes[j] - '0');
    *kind = KGE_ARG_NUMBER;
    *value = v;
    if (text != nullptr) *text = nullptr;
  } else {
    *kind = KGE_ARG_TEXT;
    *value = it.len;
    if (text != nullptr) *text = it.bytes;
  }
  return 1;
}

// Removes the entry at an index, its items cut out of the buffer.
void delete_at(kgepg* a, int32_t at) {
  kgeer* e = &a->kgepgerr[at];
  size_t len = 0;
  if (e->kgeertyp == KGEER_NUMBERED && e->kgeeruni.kgeerer_.kgeerle_ > 0) {
    len = static_cast<size_t>(e->kgeeruni.kgeerer_.kgeerle_);
    uint8_t* from = e->kgeeruni.kgeerer_.kgeerpa_;
    memmove(from, from + len, static_cast<size_t>(a->kgepgepa - (from + len)));
    a->kgepgbpa -= len;
    for (int32_t i = at + 1; i < a->kgepgter; i++) {
      kgeer* above = &a->kgepgerr[i];
      if (above->kgeertyp == KGEER_NUMBERED && above->kgeeruni.kgeerer_.kgeerle_ > 0) {
        above->kgeeruni.kgeerer_.kgeerpa_ -= len;
      }
    }
  }
  if (a->kgepgtba != nullptr && at < a->kgepgtba->kgebater) {
    a->kgepgtba->kgebater--;
    a->kgepgtba->kgebabpa -= len;
  }
  memmove(&a->kgepgerr[at], &a->kgepgerr[at + 1],
          static_cast<size_t>(a->kgepgter - at - 1) * sizeof(kgeer));
  a->kgepgter--;
}

void reset_to_barrier(kgepg* a) {
  if (a->kgepgtba != nullptr) {
    a->kgepgter = a->kgepgtba->kgebater;
    a->kgepgbpa = a->kgepgtba->kgebabpa;
  } else {
    a->kgepgter = 0;
    a->kgepgbpa = a->kgepgpar;
  }
}

}  // namespace

extern "C" int32_t kgegec(kgsmp* ctx, int32_t k) {
  const kgeer* e = newest(ctx, k);
  return e != nullptr ? kgeernum(e) : 0;
}

extern "C" kgefa* kgegef(kgsmp* ctx, int32_t k) {
  const kgeer* e = newest(ctx, k);
  return e != nullptr ? e->kgeerfac : nullptr;
}

extern "C" int32_t kgegen(kgsmp* ctx, int32_t k) { return item_count(newest(ctx, k)); }

extern "C" int kgegep(kgsmp* ctx, int32_t k, int32_t i, int* kind, uintptr_t* value,
                      const uint8_t** text) {
  return item(newest(ctx, k), i, kind, value, text);
}

extern "C" int32_t kgegbc(kgsmp* ctx) {
  const kgeer* e = bottom(ctx);
  return e != nullptr ? kgeernum(e) : 0;
}

extern "C" kgefa* kgegbf(kgsmp* ctx) {
  const kgeer* e = bottom(ctx);
  return e != nullptr ? e->kgeerfac : nullptr;
}

extern "C" int32_t kgegbn(kgsmp* ctx) { return item_count(bottom(ctx)); }

extern "C" int kgegbp(kgsmp* ctx, int32_t i, int* kind, uintptr_t* value, const uint8_t** text) {
  return item(bottom(ctx), i, kind, value, text);
}

extern "C" void kgedec(kgsmp* ctx, int32_t k) {
  kgepg* a = &ctx->kgepga;
  if (newest(ctx, k) == nullptr) return;
  delete_at(a, a->kgepgter - k);
}

extern "C" void kgedbc(kgsmp* ctx) {
  kgepg* a = &ctx->kgepga;
  const kgeer* e = bottom(ctx);
  if (e != nullptr) delete_at(a, static_cast<int32_t>(e - a->kgepgerr));
}

extern "C" void kgeres(kgsmp* ctx) {
  kgepg* a = &ctx->kgepga;
  if (a->kgepgter > 0) {
    const kgeer* e = &a->kgepgerr[a->kgepgter - 1];
    if (e->kgeertyp == KGEER_NUMBERED && (e->kgeeruni.kgeerer_.kgeerfl_ & KGEER_PROTECTED) != 0) {
      kgesic1(ctx, ctx->kgefac, KGE_E_PROTECTED, KGENUM(static_cast<uint32_t>(kgeernum(e))));
    }
  }
  reset_to_barrier(a);
}

extern "C" void kgermsg(kgsmp* ctx) { reset_to_barrier(&ctx->kgepga); }

extern "C" void kgeces(kgsmp* ctx) {
  kgepg* a = &ctx->kgepga;
  a->kgepgtba = nullptr;
  a->kgepgter = 0;
  a->kgepgbpa = a->kgepgpar;
}
