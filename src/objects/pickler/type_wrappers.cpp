// The pickler's per-type wrappers: a type descriptor pinned by REF for the
// length of one pickler operation over its segments.
#include <string.h>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/local_format.h"
#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/walk/instance_walks.h"
#include "objects/types/type_accessors.h"

namespace {

// The pin the object cache expects for reading a type descriptor.
constexpr uint32_t kPinAny = 3;
constexpr uint16_t kAllocSession = 10;
constexpr uint16_t kPinCall = 12;
constexpr uint32_t kLockNone = 1;

const void* pin_type(kgsmp* ctx, korfc* ref, const char* err) {
  void* tdo = kocpin(ctx, ref, kPinAny, 2, kAllocSession, kPinCall, kLockNone, 0);
  if (tdo == nullptr) kgesin(ctx, ctx->kgefac, err, 0);
  // Kept loaded while the pickler works on it (nothing for an uncached one).
  kocmkl(ctx, tdo);
  return tdo;
}

void unpin_type(kgsmp* ctx, const void* tdo) { kocunp(ctx, const_cast<void*>(tdo), 0); }

kopectx* pickler(kgsmp* ctx) { return kopugp(ctx)->ctx_kopug; }

// The TDS the attribute wrappers use: the null structure's or the value's.
const koptds* segment(kgsmp* ctx, const void* tdo, int32_t nullstruct) {
  return nullstruct != 0 ? kotgtntds(ctx, tdo) : kotgttds(ctx, tdo);
}

// Copies a pinned type's TDS into a buffer of buflen bytes and unpins
// the type; a buffer too small takes nothing.
void copy_tds(kgsmp* ctx, const void* tdo, const koptds* tds, uint32_t buflen, void* dest, const char* err) {
  const uint32_t n = koptlen(tds);
  if (n <= buflen) memcpy(dest, tds, n);
  unpin_type(ctx, tdo);
  if (n > buflen) kgesin(ctx, ctx->kgefac, err, 2, KGENUM(n), KGENUM(buflen));
}

}  // namespace

extern "C" {

void kopoptv(kgsmp* ctx, korfc* ref, void* instance, void* cbctx, void (*cb)(void* cbctx, void* at)) {
  const void* tdo = pin_type(ctx, ref, "kopoptv1");
  kgsmp* before = koputilsetpg(ctx);
  const uint8_t st = kopeptv(pickler(ctx), kotgttds(ctx, tdo), kodpgof(ctx), nullptr, instance, cbctx, cb);
  koputilsetpg(before);
  unpin_type(ctx, tdo);
  // A type whose values the work list cannot reach would leave some of
  // them unvisited.
  if (st != 0) kgesin(ctx, ctx->kgefac, "kopoptv2", 1, KGENUM(st));
}

void koportv(kgsmp* ctx, korfc* ref, void* instance, void* cbctx, void (*cb)(void* cbctx, void* at)) {
  const void* tdo = pin_type(ctx, ref, "koportv1");
  kgsmp* before = koputilsetpg(ctx);
  kopertv(pickler(ctx), kotgttds(ctx, tdo), kodpgof(ctx), nullptr, instance, cbctx, cb);
  koputilsetpg(before);
  unpin_type(ctx, tdo);
}

void kopodsa(kgsmp* ctx, korfc* ref, void* instance, uint32_t n, const void* source, int32_t nullstruct) {
  const void* tdo = pin_type(ctx, ref, "kopodsa1");
  kopedsa(pickler(ctx), segment(ctx, tdo, nullstruct), kodpgof(ctx), nullptr, instance, n, source);
  unpin_type(ctx, tdo);
}

void kopodga(kgsmp* ctx, korfc* ref, const void* instance, uint32_t n, int32_t nullstruct, void* dest) {
  const void* tdo = pin_type(ctx, ref, "kopodga1");
  kopedga(pickler(ctx), segment(ctx, tdo, nullstruct), kodpgof(ctx), nullptr, instance, n, dest);
  unpin_type(ctx, tdo);
}

uint32_t koposiz(kgsmp* ctx, korfc* ref) {
  const void* tdo = pin_type(ctx, ref, "koposiz1");
  const uint32_t size = kopevsiz(pickler(ctx), kotgttds(ctx, tdo), kodpgof(ctx), nullptr);
  unpin_type(ctx, tdo);
  return size;
}

uint32_t kopotlen(kgsmp* ctx, korfc* ref) {
  const void* tdo = pin_type(ctx, ref, "kopotlen1");
  const uint32_t n = koptlen(kotgttds(ctx, tdo));
  unpin_type(ctx, tdo);
  return n;
}

void kopotcp(kgsmp* ctx, korfc* ref, uint32_t buflen, void* dest) {
  const void* tdo = pin_type(ctx, ref, "kopotcp1");
  copy_tds(ctx, tdo, kotgttds(ctx, tdo), buflen, dest, "kopotcp2");
}

uint32_t kopontlen(kgsmp* ctx, korfc* ref) {
  const void* tdo = pin_type(ctx, ref, "kopontlen1");
  const uint32_t n = koptlen(kotgtntds(ctx, tdo));
  unpin_type(ctx, tdo);
  return n;
}

void kopontcp(kgsmp* ctx, korfc* ref, uint32_t buflen, void* dest) {
  const void* tdo = pin_type(ctx, ref, "kopontcp1");
  copy_tds(ctx, tdo, kotgtntds(ctx, tdo), buflen, dest, "kopontcp2");
}

}  // extern "C"
