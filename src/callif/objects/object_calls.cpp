// The object calls on cached objects: pinning by REF under the handles of
// the REF's connection, and unpinning, marking and the flag questions on a
// pinned object under the object environment alone.
#include "callif/objects/call_frame.h"
#include "morvex/cache_calls.h"
#include "objects/cache/object_cache.h"
#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/instances_by_type.h"

namespace {

// An environment that keeps to the first connection may not change objects.
constexpr uint32_t kFirstConnection = 0x4;
constexpr int32_t kUnusable = 24350;

// Steps 1 to 3 of an object call: the handles, object mode, and an
// environment that may change objects.
int32_t begin(JQVEnv *env, JQVError *err, vtuenv **oenv) {
  if (const int32_t rc = koofbeg(env, err, oenv); rc != 0) return rc;
  if ((env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM.Flags_kpdGH & kFirstConnection) != 0) {
    koocefi(err, kUnusable);
    return KOOF_ERROR;
  }
  return KOOF_SUCCESS;
}

// A call on one object under the object environment alone.
template <typename Op>
int32_t on_object(JQVEnv *env, JQVError *err, void *object, Op op) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = begin(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, object);
    op(ctx);
  });
}

// A flag of an object into the caller's word.
int32_t flag(JQVEnv *env, JQVError *err, void *object, int32_t *out, int32_t (*read)(kgsmp *, const void *)) {
  return on_object(env, err, object, [&](kgsmp *ctx) {
    koofarg(ctx, 4, out);
    *out = read(ctx, object);
  });
}

}  // namespace

extern "C" {

int32_t JQVObjectPin(JQVEnv *env, JQVError *err, JQVRef *ref, void *coh, uint32_t pinopt, JQVDuration pindur,
                     uint32_t lockopt, void **object) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = begin(env, err, &oenv); rc != 0) return rc;
  kpdSvc *svc = ref != nullptr ? koofcnsvc(oenv, ref->korfccon) : nullptr;
  return koofrunsvc(oenv, err, svc, [&](kgsmp *ctx) {
    if (ref == nullptr || kolrnul(ref) != 0) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(3));
    if (pindur < JQV_DURATION_DEFAULT) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(6));
    if (lockopt != JQV_LOCK_NONE && lockopt != JQV_LOCK_X) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(7));
    koofarg(ctx, 8, object);
    *object = kocgpn(ctx, ref, coh, nullptr, pinopt, 0, KOHD_SESSION, pindur, lockopt, 0);
  });
}

int32_t JQVObjectUnpin(JQVEnv *env, JQVError *err, void *object) {
  return on_object(env, err, object, [&](kgsmp *ctx) { kocunp(ctx, object, 0); });
}

int32_t JQVObjectPinCountReset(JQVEnv *env, JQVError *err, void *object) {
  return on_object(env, err, object, [&](kgsmp *ctx) { kocunp(ctx, object, 1); });
}

int32_t JQVObjectMarkUpdate(JQVEnv *env, JQVError *err, void *object) {
  return on_object(env, err, object, [&](kgsmp *ctx) { kocupd(ctx, object); });
}

int32_t JQVObjectUnmark(JQVEnv *env, JQVError *err, void *object) {
  return on_object(env, err, object, [&](kgsmp *ctx) {
    if (kocdsof(object) != nullptr) kocumd(ctx, object);
  });
}

int32_t JQVObjectExists(JQVEnv *env, JQVError *err, void *object, int32_t *exists) {
  return flag(env, err, object, exists, koiogex);
}

int32_t JQVObjectIsLocked(JQVEnv *env, JQVError *err, void *object, int32_t *locked) {
  return flag(env, err, object, locked, koioglk);
}

int32_t JQVObjectIsDirty(JQVEnv *env, JQVError *err, void *object, int32_t *dirty) {
  return flag(env, err, object, dirty, koiogdr);
}

int32_t JQVObjectIsDirtied(JQVEnv *env, JQVError *err, void *object, int32_t *dirty) {
  return JQVObjectIsDirty(env, err, object, dirty);
}

int32_t JQVObjectIsLoaded(JQVEnv *env, JQVError *err, void *object, int32_t *loaded) {
  return flag(env, err, object, loaded, koiogld);
}

}  // extern "C"
