// The cache calls: flushing, refreshing, unpinning, freeing, unmarking and
// listing the objects of one connection's cache under the handles of the
// service context that names it, and the event callbacks of the whole
// cache under the object environment alone.
#include <type_traits>

#include "callif/objects/call_frame.h"
#include "morvex/cache_calls.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datatypes/datatypes.h"

namespace {

// The public callback types are the cache's own.
static_assert(std::is_same_v<JQVCacheRefFn, kocitfn>);
static_assert(std::is_same_v<JQVCacheObjectFn, kocgpfn>);
static_assert(std::is_same_v<JQVObjectEventFn, kocevfn>);

// The connection of the object layer that a service context uses. The
// data manager answers "none" with the number the cache reads as "every
// connection": a service context without a connection is refused rather
// than turned into a call on every other connection's objects.
uint8_t connection_of(kgsmp *ctx, kpdSvc *svc) {
  const uint8_t con = kodmgcn(ctx, svc);
  if (con == KODM_NOCONNECTION) kgesec1(ctx, ctx->kgefac, KOC_E_NOCONNECTION, KGENUM(con));
  return con;
}

// A cache call: the handles (the service context required), object mode,
// an environment that may change objects, then op(ctx, connection) under
// the service context's handles and the object environment. The REF a
// call reports a failing object in (when given) is made null first, before
// anything is checked.
template <typename Op>
int32_t on_cache(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, JQVRef *failed, Op op) {
  if (svc == nullptr) return KOOF_INVALID;
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbegc(env, err, &oenv); rc != KOOF_SUCCESS) return rc;
  return koofrunsvc(oenv, err, svc, [&](kgsmp *ctx) {
    kolrclr(failed);
    op(ctx, connection_of(ctx, svc));
  });
}

// The flush calls: a context is useless without the get callback that
// reads it (argument 5).
template <typename Op>
int32_t on_named(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, void *context, JQVCacheRefFn get, JQVRef *failed,
                 Op op) {
  return on_cache(env, err, svc, failed, [&](kgsmp *ctx, uint8_t con) {
    if (context != nullptr && get == nullptr) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(5));
    op(ctx, con);
  });
}

}  // namespace

extern "C" {

int32_t JQVCacheFlush(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, void *context, JQVCacheRefFn get,
                      JQVRef *failed) {
  return on_named(env, err, svc, context, get, failed,
                  [&](kgsmp *ctx, uint8_t con) { kocfsu(ctx, con, context, get, failed); });
}

int32_t JQVCacheFlushRefresh(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, void *context, JQVCacheRefFn get,
                             JQVRef *failed) {
  return on_named(env, err, svc, context, get, failed,
                  [&](kgsmp *ctx, uint8_t con) { kocfru(ctx, con, context, get, failed); });
}

int32_t JQVCacheRefresh(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, uint32_t option, void *context,
                        JQVCacheRefFn get, JQVRef *failed) {
  return on_cache(env, err, svc, failed, [&](kgsmp *ctx, uint8_t con) {
    kocrfu(ctx, con, option, context, get, failed);
  });
}

int32_t JQVCacheUnpin(JQVEnv *env, JQVError *err, JQVSvcCtx *svc) {
  return on_cache(env, err, svc, nullptr, [](kgsmp *ctx, uint8_t con) { kocupu(ctx, con); });
}

int32_t JQVCacheFree(JQVEnv *env, JQVError *err, JQVSvcCtx *svc) {
  return on_cache(env, err, svc, nullptr, [](kgsmp *ctx, uint8_t con) { kocfrd(ctx, con); });
}

int32_t JQVCacheUnmark(JQVEnv *env, JQVError *err, JQVSvcCtx *svc) {
  return on_cache(env, err, svc, nullptr, [](kgsmp *ctx, uint8_t con) { kocumu(ctx, con); });
}

int32_t JQVCacheGetObjects(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, uint32_t property, void *context,
                           JQVCacheObjectFn callback) {
  return on_cache(env, err, svc, nullptr, [&](kgsmp *ctx, uint8_t con) {
    // The cache calls back for every object with the property: without a
    // callback there is nothing to call.
    if (callback == nullptr) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(6));
    kocgpr(ctx, con, property, context, callback);
  });
}

int32_t JQVCacheRegister(JQVEnv *env, JQVError *err, JQVObjectEvent event, void *context,
                         JQVObjectEventFn callback) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbegc(env, err, &oenv); rc != KOOF_SUCCESS) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) { kocscb(ctx, event, context, callback); });
}

}  // extern "C"
