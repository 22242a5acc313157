// The type look-ups of the handle interface: types pinned by schema and
// name through a service context, or by their REFs. Unlike the other type
// calls they insist on real handles (check word and handle type), since a
// describe hands them whatever the program passed; and a name that does
// not resolve is reported with the schema and name the program meant, on
// top of whatever the pin itself raised.
#include "callif/attributes/attributes.h"
#include "callif/handles/handles.h"
#include "callif/objects/call_frame.h"
#include "morvex/type_calls.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/instances_by_type.h"
#include "objects/types/type_manager.h"

namespace {

// Types live in namespace 2 of the data manager's names.
constexpr uint16_t kTypeNamespace = 2;
// The environment flag of a program that keeps to the first connection.
constexpr uint32_t kFirstConnection = 0x4;
// An error of the pin that the look-ups pass on without naming the type
// (as they do the caller's own argument errors).
constexpr int32_t kPassedOn = 22886;
// The complex-object handle's attribute that asks a pin for the type with
// all its descriptors, and the value that does.
constexpr uint32_t kCorLevelAttr = 52;
constexpr uint32_t kCorLevelAll = 2;

// The handle checks of the look-ups: each handle present, valid and of its
// type.
bool valid_handles(JQVEnv *env, JQVError *err) {
  return kpuhvld(env, KPU_HTYPE_ENV) != 0 && kpuhvld(err, KPU_HTYPE_ERROR) != 0;
}

bool first_connection_env(const kpdEnv *env) {
  return (env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM.Flags_kpdGH & kFirstConnection) != 0;
}

void get_option(kgsmp *ctx, int32_t position, uint32_t getopt) {
  if (getopt > JQV_TYPEGET_ALL) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(position));
}

// Records 22303 for a name: the schema given, or the connection's current
// one.
void record_unresolved(kgsmp *ctx, uint8_t con, const char *schema, uint32_t schemalen, const char *name,
                       uint32_t namelen) {
  char current[KODM_SCHEMA];
  if (schema == nullptr || schemalen == 0) {
    schemalen = 0;
    kgeba ba;
    kgebapsh(ctx, &ba);
    if (kgeframed(ctx, [&] { kodosch(ctx, con, current, &schemalen); }) != 0) {
      kgeres(ctx);
      schemalen = 0;
    }
    kgebapop(ctx, &ba);
    schema = current;
  }
  kgerec2(ctx, ctx->kgefac, KOT_E_NOTYPE, KGETXT(schema, schemalen), KGETXT(name, namelen));
}

// Whether a raised error gets the unresolved names recorded on top.
bool names_the_type(int32_t code) { return code != KOOF_E_ARGUMENT && code != kPassedOn; }

// Every output of a pin must hold a type.
void all_pinned(kgsmp *ctx, JQVType *const *tdos, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (tdos[i] == nullptr) kgesec0(ctx, ctx->kgefac, KOC_E_NOTFOUND);
  }
}

}  // namespace

extern "C" {

int32_t JQVTypeByName(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, const char *schema, uint32_t schemalen,
                      const char *name, uint32_t namelen, const char *, uint32_t, uint16_t pindur, uint32_t getopt,
                      JQVType **tdo) {
  if (!valid_handles(env, err) || kpuhvld(svc, KPU_HTYPE_SVCCTX) == 0) return KOOF_INVALID;
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrunsvc(oenv, err, svc, [&](kgsmp *ctx) {
    koofarg(ctx, 6, name);
    if (namelen == 0) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(7));
    get_option(ctx, 10, getopt);
    koofarg(ctx, 11, tdo);
    const uint8_t con = koofsvccon(ctx, svc);
    void *found = nullptr;
    const int32_t code = kgeframed(ctx, [&] {
      koioapm(ctx, con, kTypeNamespace, &schema, &schemalen, &name, &namelen, nullptr, 1, KOC_PIN_LATEST,
              KOHD_SESSION, pindur, getopt, &found);
      if (found == nullptr) kgesec0(ctx, ctx->kgefac, KOC_E_NOTFOUND);
    });
    if (code != 0) {
      if (names_the_type(code)) record_unresolved(ctx, con, schema, schemalen, name, namelen);
      kgerse(ctx);
    }
    *tdo = static_cast<JQVType *>(found);
  });
}

int32_t JQVTypeArrayByName(JQVEnv *env, JQVError *err, JQVSvcCtx *svc, uint32_t count, const char **schemas,
                           const uint32_t *schemalens, const char **names, const uint32_t *namelens, const char **,
                           const uint32_t *, uint16_t pindur, uint32_t getopt, JQVType **tdos) {
  if (!valid_handles(env, err) || kpuhvld(svc, KPU_HTYPE_SVCCTX) == 0) return KOOF_INVALID;
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrunsvc(oenv, err, svc, [&](kgsmp *ctx) {
    if (count == 0) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(4));
    koofarg(ctx, 7, names);
    koofarg(ctx, 8, namelens);
    get_option(ctx, 12, getopt);
    koofarg(ctx, 13, tdos);
    const uint8_t con = koofsvccon(ctx, svc);
    const uint32_t pinopt = first_connection_env(env) ? KOC_PIN_LATEST : KOC_PIN_ANY;
    for (uint32_t i = 0; i < count; ++i) tdos[i] = nullptr;
    const int32_t code = kgeframed(ctx, [&] {
      koioapm(ctx, con, kTypeNamespace, schemas, schemalens, names, namelens, nullptr, count, pinopt,
              KOHD_SESSION, pindur, getopt, reinterpret_cast<void **>(tdos));
      all_pinned(ctx, tdos, count);
    });
    if (code == 0) return;
    if (names_the_type(code)) {
      for (uint32_t i = 0; i < count; ++i) {
        if (tdos[i] != nullptr) continue;
        const char *schema = schemas != nullptr ? schemas[i] : nullptr;
        const uint32_t schemalen = schemalens != nullptr ? schemalens[i] : 0;
        record_unresolved(ctx, con, schema, schemalen, names[i], namelens[i]);
      }
    }
    kgerse(ctx);
  });
}

int32_t JQVTypeByRef(JQVEnv *env, JQVError *err, const JQVRef *ref, uint16_t pindur, uint32_t getopt,
                     JQVType **tdo) {
  if (!valid_handles(env, err)) return KOOF_INVALID;
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  kpdSvc *svc = ref != nullptr ? koofcnsvc(oenv, ref->korfccon) : nullptr;
  // The complex-object handle of a full pin lives only for this call; it
  // is made and freed outside the error frame so that no raised error can
  // skip its release.
  kpdGH *coh = nullptr;
  if (getopt == JQV_TYPEGET_ALL && ref != nullptr && tdo != nullptr) {
    uint32_t level = kCorLevelAll;
    if (kpughndl(&env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM, &coh, KPU_HTYPE_COMPLEXOBJ, 0, nullptr) != 0 ||
        kpusattr(coh, KPU_HTYPE_COMPLEXOBJ, &level, sizeof level, kCorLevelAttr, err) != 0) {
      if (coh != nullptr) kpufhndl(coh, KPU_HTYPE_COMPLEXOBJ);
      koocefi(err, KPU_E_NOMEM);
      return KOOF_ERROR;
    }
  }
  const int32_t rc = koofrunsvc(oenv, err, svc, [&](kgsmp *ctx) {
    koofarg(ctx, 3, ref);
    get_option(ctx, 5, getopt);
    koofarg(ctx, 6, tdo);
    korfc *rec = const_cast<korfc *>(ref);
    void *found = nullptr;
    if (getopt == JQV_TYPEGET_HEADER) {
      found = kocpin(ctx, rec, KOC_PIN_DEFAULT, 0, KOHD_SESSION, pindur, KOC_LOCK_NONE, 0);
    } else {
      // The caller's pin duration does not apply: a full type stays for
      // the session.
      found = kocgpn(ctx, rec, coh, nullptr, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_SESSION, KOC_LOCK_NONE, 0);
    }
    if (found == nullptr) kgesec0(ctx, ctx->kgefac, KOC_E_NOTFOUND);
    *tdo = static_cast<JQVType *>(found);
  });
  if (coh != nullptr) kpufhndl(coh, KPU_HTYPE_COMPLEXOBJ);
  return rc;
}

int32_t JQVTypeArrayByRef(JQVEnv *env, JQVError *err, uint32_t count, const JQVRef **refs, uint16_t pindur,
                          uint32_t getopt, JQVType **tdos) {
  if (!valid_handles(env, err)) return KOOF_INVALID;
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  kpdSvc *svc = refs != nullptr && refs[0] != nullptr ? koofcnsvc(oenv, refs[0]->korfccon) : nullptr;
  return koofrunsvc(oenv, err, svc, [&](kgsmp *ctx) {
    if (count == 0) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(3));
    koofarg(ctx, 4, refs);
    for (uint32_t i = 0; i < count; ++i) koofarg(ctx, 4, refs[i]);
    get_option(ctx, 6, getopt);
    koofarg(ctx, 7, tdos);
    for (uint32_t i = 0; i < count; ++i) tdos[i] = nullptr;
    kocapn(ctx, const_cast<korfc **>(refs), count, nullptr, 0, KOC_PIN_DEFAULT, pindur, KOC_LOCK_NONE,
           reinterpret_cast<void **>(tdos), nullptr);
    all_pinned(ctx, tdos, count);
  });
}

}  // extern "C"
