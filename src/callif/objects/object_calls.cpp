// The object calls: pinning by REF (one or many) or by table name under
// the handles of the connection, making, copying and freeing instances,
// and unpinning, marking, locking, flushing, refreshing and the questions
// on a pinned object.
#include "callif/objects/call_frame.h"
#include "morvex/cache_calls.h"
#include "morvex/type_calls.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/local_format.h"
#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/instances_by_type.h"
#include "objects/instances/object_instances.h"
#include "objects/nulls/null_structures.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_records.h"

namespace {

// A call on one object under the object environment alone.
template <typename Op>
int32_t on_object(JQVEnv *env, JQVError *err, void *object, Op op) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbegc(env, err, &oenv); rc != 0) return rc;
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
  if (const int32_t rc = koofbegc(env, err, &oenv); rc != 0) return rc;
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

// The calls that make, free, move and read objects, and pin them by table
// name or in arrays.
namespace {

constexpr const char* kComment = "ori objects";
// The least duration an object may be copied into.
constexpr JQVDuration kLeastCopyDuration = 7;
// Setting up a new object's null structure failed.
constexpr int32_t kNullSetupFailed = 999;
// The namespace of tables for a pin by name.
constexpr uint16_t kTableNamespace = 1;

// The service context of a cached object's connection, read under the
// object environment's mutex; none for anything else.
kpdSvc* object_svc(vtuenv* oenv, void* object) {
  koofacq(oenv);
  const kocds* d = kocdsof(object);
  const uint8_t con = d != nullptr ? d->kocdscon->koccncon : 0;
  koofrel(oenv);
  return d != nullptr ? koofcnsvc(oenv, con) : nullptr;
}

// A call on one object under its connection's handles and the object
// environment.
template <typename Op>
int32_t on_connection(JQVEnv* env, JQVError* err, void* object, Op op) {
  vtuenv* oenv = nullptr;
  if (const int32_t rc = koofbegc(env, err, &oenv); rc != 0) return rc;
  kpdSvc* svc = object_svc(oenv, object);
  return koofrunsvc(oenv, err, svc, [&](kgsmp* ctx) {
    koofarg(ctx, 3, object);
    op(ctx);
  });
}

// A call on a REF under the object environment alone: a null REF is
// argument 3.
template <typename Op>
int32_t on_ref(JQVEnv* env, JQVError* err, JQVRef* ref, Op op) {
  vtuenv* oenv = nullptr;
  if (const int32_t rc = koofbegc(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp* ctx) {
    if (ref == nullptr || kolrnul(ref) != 0) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(3));
    op(ctx);
  });
}

// The local layout a completed type keeps in its header, or none.
const koplds* type_layout(const void* tdo) {
  const auto* pair = static_cast<koplds* const*>(kohohof(tdo)->kohohtyp.kohtylds);
  return pair != nullptr ? pair[0] : nullptr;
}

bool needs_type(uint16_t code) {
  return code == KOTTC_OBJECT || code == KOTTC_NAMEDCOLL || code == KOTTC_VARRAY || code == KOTTC_NTABLE;
}

// Makes the instance of JQVObjectNew once the handles are taken.
void new_instance(kgsmp* ctx, kpdSvc* svc, uint16_t code, JQVType* tdo, void* table, JQVDuration duration,
                  int32_t value, void** instance) {
  koofarg(ctx, 9, instance);
  if (needs_type(code) && tdo == nullptr) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(4));
  if (kottc2oid(code) == 0) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(4));
  uint8_t con = 0;
  korfc tref = {};
  const koplds* olds = nullptr;
  if (tdo != nullptr) {
    // The code and the TDO's kind must agree. A named collection takes
    // its own kind from its type; with a type that is no collection there
    // is no kind to take, and the two disagree as well.
    const uint16_t kind = tdo->kottdtc;
    const bool collection_code = code == KOTTC_NAMEDCOLL || code == KOTTC_VARRAY || code == KOTTC_NTABLE;
    if ((collection_code && kind != KOTTC_NAMEDCOLL) || (code == KOTTC_OBJECT && kind != KOTTC_OBJECT)) {
      kgesec2(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(3), KGENUM(4));
    }
    if (code == KOTTC_NAMEDCOLL) code = kotgdttc(ctx, tdo);
    con = kocdsci(ctx, tdo)->kocdscon->koccncon;
    kocgor(ctx, tdo, &tref, 0);
    olds = type_layout(tdo);
  } else {
    con = koofsvccon(ctx, svc);
  }
  korfc tabref = {};
  if (table != nullptr) kocgor(ctx, table, &tabref, 0);
  const uint16_t alloc = table != nullptr && code == KOTTC_OBJECT ? static_cast<uint16_t>(KOHD_SESSION) : duration;
  void* nulls = nullptr;
  kocstc(ctx, code);
  // A value is typed by the pinned TDO's segments, so that making it pins
  // nothing; an object in a table is typed by the TDO's REF.
  const koptds* tds = tdo != nullptr ? kotgttds(ctx, tdo) : nullptr;
  const koptds* ntds = tdo != nullptr ? kotgtntds(ctx, tdo) : nullptr;
  void* made = koionew(ctx, con, kodpgof(ctx), tdo != nullptr ? &tref : nullptr, tds, ntds, olds, nullptr, 0,
                       table != nullptr ? &tabref : nullptr, alloc, duration, kComment, value, nullptr, &nulls, 0);
  // The null structure is described by the TDO's own null segment.
  if (code == KOTTC_OBJECT && nulls != nullptr && ntds != nullptr) {
    konino(ctx, con, nullptr, ntds, kodpgof(ctx), nulls);
    if (konano(ctx, con, nullptr, ntds, kodpgof(ctx), nulls) != 1) kgesec0(ctx, ctx->kgefac, kNullSetupFailed);
  }
  *instance = made;
}

}  // namespace

extern "C" {

int32_t JQVObjectNew(JQVEnv* env, JQVError* err, JQVSvcCtx* svc, uint16_t typecode, JQVType* tdo, void* table,
                     JQVDuration duration, int32_t value, void** instance) {
  if (svc == nullptr) return KOOF_INVALID;
  vtuenv* oenv = nullptr;
  // A value changes no object: an environment kept to the first
  // connection may make one.
  if (const int32_t rc = value != 0 ? koofbeg(env, err, &oenv) : koofbegc(env, err, &oenv); rc != 0) return rc;
  return koofrunsvc(oenv, err, svc, [&](kgsmp* ctx) {
    new_instance(ctx, svc, typecode, tdo, table, duration, value, instance);
  });
}

int32_t JQVObjectLock(JQVEnv* env, JQVError* err, void* object) {
  return on_connection(env, err, object, [&](kgsmp* ctx) { koclck(ctx, object); });
}

int32_t JQVObjectAlwaysLatest(JQVEnv* env, JQVError* err, void* object) {
  return on_object(env, err, object, [&](kgsmp* ctx) {
    if (kocdsof(object) != nullptr) kocmkl(ctx, object);
  });
}

int32_t JQVObjectNotAlwaysLatest(JQVEnv* env, JQVError* err, void* object) {
  return on_object(env, err, object, [&](kgsmp* ctx) {
    if (kocdsof(object) != nullptr) kocuml(ctx, object);
  });
}

int32_t JQVObjectFree(JQVEnv* env, JQVError* err, void* object, uint16_t flags) {
  vtuenv* oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp* ctx) {
    koofarg(ctx, 3, object);
    koiofre(ctx, object, kComment, flags);
  });
}

int32_t JQVObjectMarkDelete(JQVEnv* env, JQVError* err, void* object) {
  return on_object(env, err, object, [&](kgsmp* ctx) { koiopdl(ctx, object); });
}

int32_t JQVObjectMarkDeleteByRef(JQVEnv* env, JQVError* err, JQVRef* ref) {
  return on_ref(env, err, ref, [&](kgsmp* ctx) { kocdel(ctx, ref); });
}

int32_t JQVObjectUnmarkByRef(JQVEnv* env, JQVError* err, JQVRef* ref) {
  return on_ref(env, err, ref, [&](kgsmp* ctx) { kocumr(ctx, ref); });
}

int32_t JQVObjectFlush(JQVEnv* env, JQVError* err, void* object) {
  return on_connection(env, err, object, [&](kgsmp* ctx) { kocfls(ctx, object); });
}

int32_t JQVObjectFlushRefresh(JQVEnv* env, JQVError* err, void* object) {
  return on_connection(env, err, object, [&](kgsmp* ctx) { kocfrh(ctx, object); });
}

int32_t JQVObjectRefresh(JQVEnv* env, JQVError* err, void* object) {
  return on_connection(env, err, object, [&](kgsmp* ctx) {
    // Only a cached object is refreshed; one whose header names a cache
    // descriptor that does not name it back is damaged (21710).
    const bool object_kind = (kohmtof(object)->kohmttyp & KOHMT_KINDMASK) == KOHMT_KOBJECT;
    if (!object_kind || kohohof(object)->kohohsta == nullptr) return;
    kocrfh(ctx, nullptr, kocdsci(ctx, object), 0, nullptr, nullptr, JQV_LOCK_NONE, nullptr);
  });
}

int32_t JQVObjectCopy(JQVEnv* env, JQVError* err, JQVSvcCtx* svc, void* source, void* source_nulls, void* target,
                      void* target_nulls, JQVType* tdo, JQVDuration duration, uint8_t) {
  if (svc == nullptr) return KOOF_INVALID;
  vtuenv* oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrunsvc(oenv, err, svc, [&](kgsmp* ctx) {
    koofarg(ctx, 4, source);
    koofarg(ctx, 6, target);
    koofarg(ctx, 8, tdo);
    if (duration < kLeastCopyDuration) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(9));
    // The pinned TDO lends its segments and its layout.
    kohcpi(ctx, KOTTC_OBJECT, koofsvccon(ctx, svc), source, source_nulls, target, target_nulls, nullptr, nullptr,
           kotgttds(ctx, tdo), kotgtntds(ctx, tdo), type_layout(tdo), nullptr, 0, duration);
  });
}

int32_t JQVObjectGetTypeRef(JQVEnv* env, JQVError* err, void* object, JQVRef* type_ref) {
  return on_object(env, err, object, [&](kgsmp* ctx) {
    koofarg(ctx, 4, type_ref);
    korfc shared = {};
    kocgtr(ctx, object, &shared, 0);
    kolrcpy(ctx, &shared, type_ref);
  });
}

int32_t JQVObjectGetObjectRef(JQVEnv* env, JQVError* err, void* object, JQVRef* object_ref) {
  return on_object(env, err, object, [&](kgsmp* ctx) {
    koofarg(ctx, 4, object_ref);
    korfc shared = {};
    kocgor(ctx, object, &shared, 0);
    kolrcpy(ctx, &shared, object_ref);
  });
}

int32_t JQVObjectGetInd(JQVEnv* env, JQVError* err, void* object, void** nulls) {
  vtuenv* oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp* ctx) {
    koofarg(ctx, 3, object);
    koofarg(ctx, 4, nulls);
    *nulls = kohohof(object)->kohohnul;
  });
}

int32_t JQVObjectGetProperty(JQVEnv* env, JQVError* err, void* object, JQVObjectPropId property, void* value,
                             uint32_t* size) {
  return on_object(env, err, object, [&](kgsmp* ctx) {
    koofarg(ctx, 5, value);
    // The schema and table properties are texts of a length the caller
    // must give room for.
    if ((property == KOIOGPR_SCHEMA || property == KOIOGPR_TABLE) && size == nullptr) {
      kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(6));
    }
    koiogpr(ctx, object, property, value, size);
  });
}

int32_t JQVObjectPinTable(JQVEnv* env, JQVError* err, JQVSvcCtx* svc, const char* schema, uint32_t schema_length,
                          const char* table, uint32_t table_length, JQVRef* scope, JQVDuration pindur,
                          void** object) {
  if (svc == nullptr) return KOOF_INVALID;
  vtuenv* oenv = nullptr;
  if (const int32_t rc = koofbegc(env, err, &oenv); rc != 0) return rc;
  return koofrunsvc(oenv, err, svc, [&](kgsmp* ctx) {
    koofarg(ctx, 6, table);
    if (table_length == 0) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(7));
    koofarg(ctx, 10, object);
    *object = koiopnm(ctx, koofsvccon(ctx, svc), kTableNamespace, schema, schema_length, table, table_length, scope,
                      JQV_PIN_ANY, KOHD_SESSION, pindur);
  });
}

int32_t JQVObjectArrayPin(JQVEnv* env, JQVError* err, JQVRef** refs, uint32_t count, void** cohs, uint32_t ncohs,
                          uint32_t pinopt, JQVDuration pindur, uint32_t lockopt, void** objects,
                          uint32_t* position) {
  if (position != nullptr) *position = 0;
  vtuenv* oenv = nullptr;
  if (const int32_t rc = koofbegc(env, err, &oenv); rc != 0) return rc;
  kpdSvc* svc = refs != nullptr && count > 0 && refs[0] != nullptr ? koofcnsvc(oenv, refs[0]->korfccon) : nullptr;
  return koofrunsvc(oenv, err, svc, [&](kgsmp* ctx) {
    koofarg(ctx, 3, refs);
    koofarg(ctx, 10, objects);
    kocapn(ctx, refs, count, cohs, ncohs, pinopt, pindur, lockopt, objects, position);
  });
}

int32_t ortgcty(JQVEnv* env, JQVError* err, JQVType* coll, JQVType** element) {
  if (element != nullptr) *element = nullptr;
  JQVTypeElem* ado = nullptr;
  if (const int32_t rc = JQVTypeCollElem(env, err, coll, &ado); rc != 0) return rc;
  // The descriptor is freed even when its type could not be pinned.
  const int32_t rc = JQVTypeElemType(env, err, ado, element);
  const int32_t freed = JQVObjectFree(env, err, ado, 0);
  return rc != 0 ? rc : freed;
}

}  // extern "C"
