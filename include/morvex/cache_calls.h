// The object cache calls for programs of the handle interface: objects
// pinned, unpinned, marked and asked about, durations begun and ended on a
// connection, and the options these calls take. Calls that change objects
// refuse an environment kept to the first connection (24350). Each call returns 0 on success, -1 with the error in the
// error handle, or -2 when a required handle is null.
#ifndef MORVEX_CACHE_CALLS_H
#define MORVEX_CACHE_CALLS_H

#include <stdint.h>

#include "morvex/object_calls.h"
#include "morvex/type_calls.h"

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

// An object's lifetime as JQVObjectGetProperty gives it for property 1.
typedef uint8_t JQVObjectPropId;
#define JQV_OBJECT_PERSISTENT 1
#define JQV_OBJECT_TRANSIENT 2
#define JQV_OBJECT_VALUE 3

// Making, freeing and moving objects. JQVObjectNew makes an instance of a
// type code (108 an object of the TDO's type, 122 a collection of the TDO's
// kind, or a scalar code) as a value or, in a table, a persistent object;
// a TDO must be a cached type descriptor whose kind matches the code.
// JQVObjectFree frees an instance (flag 1 forces a marked or pinned object
// out, flag 2 frees its dependent storage first). The REF calls copy the
// object's type REF or own REF into the caller's record; JQVObjectGetInd
// gives the object's null structure.
int32_t JQVObjectNew(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, uint16_t typecode, JQVType *tdo, void *table,
                     JQVDuration duration, int32_t value, void **instance);
int32_t JQVObjectLock(JQVEnv *env, JQVError *err, void *object);
int32_t JQVObjectAlwaysLatest(JQVEnv *env, JQVError *err, void *object);
int32_t JQVObjectNotAlwaysLatest(JQVEnv *env, JQVError *err, void *object);
int32_t JQVObjectFree(JQVEnv *env, JQVError *err, void *object, uint16_t flags);
int32_t JQVObjectMarkDelete(JQVEnv *env, JQVError *err, void *object);
int32_t JQVObjectMarkDeleteByRef(JQVEnv *env, JQVError *err, JQVRef *ref);
int32_t JQVObjectUnmarkByRef(JQVEnv *env, JQVError *err, JQVRef *ref);
int32_t JQVObjectFlush(JQVEnv *env, JQVError *err, void *object);
int32_t JQVObjectFlushRefresh(JQVEnv *env, JQVError *err, void *object);
int32_t JQVObjectRefresh(JQVEnv *env, JQVError *err, void *object);
int32_t JQVObjectCopy(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, void *source, void *source_nulls, void *target,
                      void *target_nulls, JQVType *tdo, JQVDuration duration, uint8_t option);
int32_t JQVObjectGetTypeRef(JQVEnv *env, JQVError *err, void *object, JQVRef *type_ref);
int32_t JQVObjectGetObjectRef(JQVEnv *env, JQVError *err, void *object, JQVRef *object_ref);
int32_t JQVObjectGetInd(JQVEnv *env, JQVError *err, void *object, void **nulls);
int32_t JQVObjectGetProperty(JQVEnv *env, JQVError *err, void *object, JQVObjectPropId property, void *value,
                             uint32_t *size);
// Pins the object a table name stands for (schema may be empty); pins the
// objects of many REFs at once, setting *position (when given) to 0 first
// and then to where a pin failed.
int32_t JQVObjectPinTable(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, const char *schema, uint32_t schema_length,
                          const char *table, uint32_t table_length, JQVRef *scope, JQVDuration pindur,
                          void **object);
int32_t JQVObjectArrayPin(JQVEnv *env, JQVError *err, JQVRef **refs, uint32_t count, void **cohs, uint32_t ncohs,
                          uint32_t pinopt, JQVDuration pindur, uint32_t lockopt, void **objects, uint32_t *position);

// The element type of a named collection type: the element descriptor is
// read, its type pinned into *element and the descriptor freed.
int32_t ortgcty(JQVEnv *env, JQVError *err, JQVType *coll, JQVType **element);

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
