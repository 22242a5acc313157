// The object cache calls for programs of the handle interface: objects
// pinned, unpinned, marked and asked about, durations begun and ended on a
// connection, and the options these calls take. Calls that change objects
// refuse an environment kept to the first connection (24350). Each call returns 0 on success, -1 with the error in the
// error handle, or -2 when a required handle is null.
#ifndef MORVEX_CACHE_CALLS_H
#define MORVEX_CACHE_CALLS_H

#include <stdint.h>

#include "morvex/object_calls.h"

#ifdef __cplusplus
extern "C" {
#endif

// A duration: 8 the default, 9 null, 10 session, 11 transaction, 12 call,
// higher numbers durations a program began.
typedef uint16_t JQVDuration;
#define JQV_DURATION_DEFAULT 8
#define JQV_DURATION_NULL 9
#define JQV_DURATION_SESSION 10
#define JQV_DURATION_TRANS 11
#define JQV_DURATION_CALL 12

// Pin options.
#define JQV_PIN_DEFAULT 1
#define JQV_PIN_ANY 3
#define JQV_PIN_RECENT 4
#define JQV_PIN_LATEST 5
// Lock options.
#define JQV_LOCK_NONE 1
#define JQV_LOCK_X 2

// Objects in the cache. An object is pinned by its REF (with an optional
// complex-object handle) in a pin duration of at least the default one and
// with lock option JQV_LOCK_NONE or JQV_LOCK_X; the other calls take the
// pinned object. Unmarking something that is not a cached object (a value)
// changes nothing. The flag calls give 1 or 0 in their output.
int32_t JQVObjectPin(JQVEnv *env, JQVError *err, JQVRef *ref, void *coh, uint32_t pinopt, JQVDuration pindur,
                     uint32_t lockopt, void **object);
int32_t JQVObjectUnpin(JQVEnv *env, JQVError *err, void *object);
int32_t JQVObjectPinCountReset(JQVEnv *env, JQVError *err, void *object);
int32_t JQVObjectMarkUpdate(JQVEnv *env, JQVError *err, void *object);
int32_t JQVObjectUnmark(JQVEnv *env, JQVError *err, void *object);
int32_t JQVObjectExists(JQVEnv *env, JQVError *err, void *object, int32_t *exists);
int32_t JQVObjectIsLocked(JQVEnv *env, JQVError *err, void *object, int32_t *locked);
int32_t JQVObjectIsDirty(JQVEnv *env, JQVError *err, void *object, int32_t *dirty);
int32_t JQVObjectIsDirtied(JQVEnv *env, JQVError *err, void *object, int32_t *dirty);
int32_t JQVObjectIsLoaded(JQVEnv *env, JQVError *err, void *object, int32_t *loaded);

// Begins a duration under a parent one on the service context's
// connection; ends one (with everything it holds); reads a duration's
// parent.
int32_t JQVDurationBegin(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, JQVDuration parent, JQVDuration *duration);
int32_t JQVDurationEnd(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, JQVDuration duration);
int32_t JQVDurationGetParent(JQVEnv *env, JQVError *err, JQVDuration duration, JQVDuration *parent);

// The cache of a connection as a whole. The flush, flush-refresh and
// refresh calls first make the REF they report a failing object in (when
// given) a null REF; a get callback names the REFs to work on, setting
// *last with the last one, and a context needs its callback. A refresh
// option 1 (JQV_REFRESH_LOADED) refreshes the objects loaded in the
// transaction. JQVCacheGetObjects calls back with each object of the
// transaction that has the property. A service context that no connection
// of the object layer uses is refused (21705).
typedef JQVRef *(*JQVCacheRefFn)(void *context, int32_t *last);
typedef void (*JQVCacheObjectFn)(void *context, void *object);
#define JQV_REFRESH_LOADED 1
#define JQV_OBJECTPROP_DIRTIED 1
#define JQV_OBJECTPROP_LOADED 2
#define JQV_OBJECTPROP_LOCKED 3
int32_t JQVCacheFlush(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, void *context, JQVCacheRefFn get, JQVRef *failed);
int32_t JQVCacheFlushRefresh(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, void *context, JQVCacheRefFn get,
                             JQVRef *failed);
int32_t JQVCacheRefresh(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, uint32_t option, void *context,
                        JQVCacheRefFn get, JQVRef *failed);
int32_t JQVCacheUnpin(JQVEnv *env, JQVError *err, JQVSvcCtx *svc);
int32_t JQVCacheFree(JQVEnv *env, JQVError *err, JQVSvcCtx *svc);
int32_t JQVCacheUnmark(JQVEnv *env, JQVError *err, JQVSvcCtx *svc);
int32_t JQVCacheGetObjects(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, uint32_t property, void *context,
                           JQVCacheObjectFn callback);

// Events of the object cache, for which a program registers one callback
// each (a null callback takes the registration back); the callback gets
// its context, the event and the object.
typedef uint32_t JQVObjectEvent;
#define JQV_OBJECTEVENT_BEFORE_FLUSH 1
#define JQV_OBJECTEVENT_AFTER_FLUSH 2
#define JQV_OBJECTEVENT_BEFORE_REFRESH 3
#define JQV_OBJECTEVENT_AFTER_REFRESH 4
#define JQV_OBJECTEVENT_WHEN_MARK_UPDATED 5
#define JQV_OBJECTEVENT_WHEN_MARK_DELETED 6
#define JQV_OBJECTEVENT_WHEN_UNMARK 7
#define JQV_OBJECTEVENT_WHEN_LOCK 8
typedef void (*JQVObjectEventFn)(void *context, JQVObjectEvent event, void *object);
int32_t JQVCacheRegister(JQVEnv *env, JQVError *err, JQVObjectEvent event, void *context, JQVObjectEventFn callback);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CACHE_CALLS_H
