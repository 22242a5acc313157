// The duration calls: a program's own durations on a connection, begun
// and ended through the object cache (which frees what they held), and
// the parent of any duration from the object heap.
#include "callif/objects/call_frame.h"
#include "morvex/cache_calls.h"
#include "objects/cache/object_cache.h"
#include "objects/heap/object_heap.h"

extern "C" {

int32_t JQVDurationBegin(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, JQVDuration parent, JQVDuration *duration) {
  if (svc == nullptr) return KOOF_INVALID;
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrunsvc(oenv, err, svc, [&](kgsmp *ctx) {
    koofarg(ctx, 5, duration);
    *duration = kocbgd(ctx, koofsvccon(ctx, svc), parent, 0);
  });
}

int32_t JQVDurationEnd(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, JQVDuration duration) {
  if (svc == nullptr) return KOOF_INVALID;
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrunsvc(oenv, err, svc, [&](kgsmp *ctx) { kocedd(ctx, koofsvccon(ctx, svc), duration); });
}

int32_t JQVDurationGetParent(JQVEnv *env, JQVError *err, JQVDuration duration, JQVDuration *parent) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    // The output is argument 5, as the begin call numbers it.
    koofarg(ctx, 5, parent);
    *parent = kohpdr(ctx, duration);
  });
}

}  // extern "C"
