// Instances by type code: the dispatch through the tables and the
// operations on single instances; see instances_by_type.h. Every step may
// raise through the kernel error area, so nothing here holds an object
// with a destructor.
#include <string.h>

#include <initializer_list>

#include "objects/instances/instances_by_type.h"

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/instances/object_instances.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/datatypes/datatypes.h"
#include "objects/datatypes/varrays.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_records.h"

namespace {

[[noreturn]] void unsupported(kgsmp* ctx, uint16_t tc) { kgesec1(ctx, ctx->kgefac, KOI_E_NOOP, KGENUM(tc)); }

template <typename Fn>
Fn slot_for(kgsmp* ctx, const Fn* table, uint16_t tc) {
  const uint16_t idx = kottc2oid(tc);
  const Fn fn = idx > 0 && idx < KOI_SLOTS ? table[idx] : nullptr;
  if (fn == nullptr) unsupported(ctx, tc);
  return fn;
}

// A cached object's descriptor, or none for any other instance; a
// descriptor without object or magic is 21710.
kocds* cached(kgsmp* ctx, const void* instance) {
  if ((kohmtof(instance)->kohmttyp & KOHMT_KINDMASK) != KOHMT_KOBJECT) return nullptr;
  void* sta = kohohof(instance)->kohohsta;
  if (sta == nullptr) return nullptr;
  kocds* d = kocdsof(instance);
  if (d == nullptr) kgesec0(ctx, ctx->kgefac, KOC_E_NOTCACHED);
  return d;
}

bool persistent(const kocds* d) { return (d->kocdsflg & KOCDS_TRN) == 0; }

// A REF record names something: a transient one by its handle, any other
// by a REF body whose set flag is on.
bool usable(const korfc* r) {
  if (r == nullptr) return false;
  if ((r->korfcflg & KORFC_TRANSIENT) != 0) return r->korfchdl != nullptr;
  return r->korfcrfp != nullptr && (r->korfcrfp[2] & KORFP_SET) != 0;
}

// The environment is in system mode: new objects may be the type
// manager's own descriptors, and REFs are made without pinning the table.
bool system_mode(const kgsmp* ctx) {
  const vtuenv* env = kogenv(ctx);
  return env != nullptr && (env->gblflag_vtuenv & VTUENV_SYSTEM) != 0;
}

// Whether a type REF names one of the predefined types whose new instances
// need REF records of their own (type descriptor, type body, attribute,
// method). Each REF is built on the stack: nothing process-wide is shared.
bool predefined_type(const korfp* tref) {
  if (tref == nullptr) return false;
  for (uint16_t n : {KOIO_TYPE_TTD, KOIO_TYPE_TTB, KOIO_TYPE_TAD, KOIO_TYPE_TMD}) {
    uint8_t ref[KORFP_BUFFER] = {};
    kotoini(nullptr, ref, n);
    if (korfpequ(tref, ref) != 0) return true;
  }
  return false;
}

}  // namespace

extern "C" {

void* koiocon(kgsmp* ctx, uint16_t tc, uint8_t con, uint16_t dur, const void* tds, const void* fdo, const void* lds,
              size_t size, void** place, const char* comment, int32_t construct, void* loadspec, void* alloc,
              void* actx) {
  const koicfn make = slot_for(ctx, koicsca, tc);
  koicc c = {};
  c.ctx_koicc = ctx;
  c.con_koicc = con;
  c.dur_koicc = dur;
  c.flg_koicc = static_cast<uint16_t>(construct != 0 ? 1 : 0);
  c.cmt_koicc = comment;
  c.lds_koicc = static_cast<const koplds*>(lds);
  c.fdo_koicc = static_cast<const kopfdo*>(fdo);
  c.siz_koicc = static_cast<int64_t>(size);
  c.tc_koicc = tc;
  c.cls_koicc = loadspec;
  c.alc_koicc = reinterpret_cast<kohrlcfn>(alloc);
  c.actx_koicc = actx;
  void* local = nullptr;
  void** at = place != nullptr ? place : &local;
  if (make(&c, at, tc & 0xFF, static_cast<const koptds*>(tds)) != 0) return nullptr;
  return *at;
}

int32_t koiocop(kgsmp* ctx, uint16_t tc, uint8_t con, uint16_t dur, const void* tds, const void* fdo,
                const void* lds, const void* src, void** place) {
  if (place != nullptr && *place == src) return 0;
  const koipfn copy = slot_for(ctx, koicpca, tc);
  if (place == nullptr || src == nullptr) kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 1, KGENUM(tc));
  koipc c = {ctx, con, dur, static_cast<const koplds*>(lds), static_cast<const kopfdo*>(fdo)};
  return copy(&c, place, src, tc & 0xFF, static_cast<const koptds*>(tds));
}

int32_t koiodes(kgsmp* ctx, uint16_t tc, const void* tds, const void* fdo, void* lds, void* instance, int32_t free) {
  if (instance == nullptr) return 0;
  const koidfn destroy = slot_for(ctx, koidsca, tc);
  koidc c = {ctx, static_cast<const koplds*>(lds), static_cast<const kopfdo*>(fdo),
             static_cast<uint16_t>(free != 0 ? 1 : 0)};
  void* at = instance;
  return destroy(&c, &at, tc & 0xFF, static_cast<const koptds*>(tds));
}

void koiugi(kgsmp* ctx) { kohugp(ctx)->kohugcbk = kohcb{koiocon, koiocop, koiodes}; }

void* koionew(kgsmp* ctx, uint8_t con, const kopfdo* fdo, const korfc* tref, const koptds* tds, const koptds* ntds,
              const koplds* olds, const koplds* nlds, size_t size, const korfc* tabref, uint16_t dur, uint16_t pindur,
              const char* comment, int32_t value, korfc* ref, void** nullout, uint32_t flags) {
  if (ctx == nullptr) return nullptr;
  if (con == KOH_NOCONNECTION) kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 1, KGENUM(con));
  uint16_t kind = kocgtc(ctx);
  if (kind == 0) kind = (flags & KOIONEW_COLLECTION) != 0 ? KOH_TC_COLLECTION
                        : tref != nullptr || tds != nullptr ? KOH_TC_OBJECT
                                                            : 1;
  if (kind == 122 || kind == 247 || kind == 248) kind = KOH_TC_COLLECTION;
  const bool typed = usable(tref);
  if ((kind == KOH_TC_OBJECT || kind == KOH_TC_COLLECTION) && !typed && tds == nullptr && size < 1) {
    kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 1, KGENUM(kind));
  }
  const korfp* tbody = tref != nullptr ? tref->korfcrfp : nullptr;
  const uint32_t iflags = flags & (KOIONEW_NOCONSTRUCT | KOIONEW_IMAGE);
  if (kind != KOH_TC_OBJECT || value != 0 || tref == nullptr || dur <= 6) {
    // A value: a stand-alone instance, in no cache.
    return kohaii(ctx, kind, con, tds == nullptr ? tbody : nullptr, tds, ntds, olds, nlds, size, dur, comment, iflags,
                  nullout, nullptr, nullptr, nullptr);
  }
  // A persistent object, made by the cache under its REF: the caller's,
  // or one the data manager makes for the table; without a usable table
  // REF the caller's REF is not used.
  uint8_t buf[KORFP_BUFFER] = {};
  const korfp* oref = nullptr;
  const bool sysmode = system_mode(ctx);
  if (usable(tabref)) {
    if (ref != nullptr && ref->korfcrfp != nullptr) {
      oref = ref->korfcrfp;
    } else if (sysmode) {
      // The table may itself be being defined: its id comes from the
      // table REF record, not from a pinned table object.
      kodinwp(ctx, con, nullptr, tbody, buf, 1);
      kodiini(ctx, con, buf, tabref);
      oref = buf;
    } else {
      korfc table = *tabref;
      void* tobj = kocpin(ctx, &table, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_TRANSACTION, KOC_LOCK_NONE, 0);
      // The table is pinned for this call only: a failure to make the REF
      // unpins it before the error goes on.
      kgefr fr;
      if (slgset(&fr.kgefrjbf) != 0) {
        kgeba ba;
        kgebapsh(ctx, &ba);
        kocunp(ctx, tobj, 0);
        kgebapop(ctx, &ba);
        kgerse(ctx);
      }
      kgefrpsh(ctx, &fr);
      kodinwp(ctx, con, tobj, tbody, buf, 1);
      kgefrpop(ctx, &fr);
      kocunp(ctx, tobj, 0);
      oref = buf;
    }
  }
  // A predefined type's instance is left unconstructed by the cache: its
  // type cannot be pinned while the type manager is making it, and its
  // REF fields are made here instead.
  const bool predefined = sysmode && predefined_type(tbody);
  void* inst = kocnew(ctx, oref, con, fdo, tbody, olds, nlds, size, dur, pindur, comment, nullout,
                      iflags | (predefined ? KOIONEW_NOCONSTRUCT : 0u), flags & (KOIONEW_DFLAGS));
  if (predefined && (flags & KOIONEW_NOCONSTRUCT) == 0) koioini(ctx, tref, dur, inst);
  return inst;
}

void* koiopnm(kgsmp* ctx, uint8_t con, uint16_t nsp, const char* schema, uint32_t schemalen, const char* name,
              uint32_t namelen, const korfc* tref, uint32_t pinopt, uint16_t alloc, uint16_t pin) {
  // The name record holds 30 bytes of each; a longer name would be cut to
  // another object's name.
  if (schemalen > KONAM_TEXT || namelen > KONAM_TEXT || (schemalen != 0 && schema == nullptr) || name == nullptr) {
    kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 2, KGENUM(schemalen), KGENUM(namelen));
  }
  konam nm = {};
  nm.konamnsp = nsp;
  if (schemalen != 0) memcpy(nm.konamsch, schema, schemalen);
  nm.konamscl = static_cast<uint8_t>(schemalen);
  nm.konamscp = tref != nullptr ? tref->korfcrfp : nullptr;
  memcpy(nm.konamtxt, name, namelen);
  nm.konamlen = static_cast<uint8_t>(namelen);
  uint8_t buf[KORFP_BUFFER] = {};
  korfc rec = {};
  rec.korfccon = con;
  rec.korfcrfp = buf;
  return kocpnm(ctx, &nm, pinopt, alloc, pin, &rec);
}

void koioapm(kgsmp* ctx, uint8_t con, uint16_t nsp, const char* const* schemas, const uint32_t* schemalens,
             const char* const* names, const uint32_t* namelens, const korfc* tref, uint32_t count, uint32_t pinopt,
             uint16_t alloc, uint16_t pin, uint32_t gto, void** result) {
  if (count == 0 || names == nullptr || namelens == nullptr) kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 1, KGENUM(count));
  // Every name is checked before anything is allocated: a konam field holds
  // 30 bytes, and a longer name would be cut to another object's.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t sl = schemalens != nullptr ? schemalens[i] : 0;
    if (sl > KONAM_TEXT || namelens[i] > KONAM_TEXT || (sl != 0 && (schemas == nullptr || schemas[i] == nullptr)) ||
        names[i] == nullptr) {
      kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 3, KGENUM(i), KGENUM(sl), KGENUM(namelens[i]));
    }
  }
  auto* volatile list =
      static_cast<konam*>(kohalc(ctx, sizeof(konam) * count, KOHD_CALL, 1, "koioapm konam", nullptr, nullptr));
  for (uint32_t i = 0; i < count; ++i) {
    konam* nm = &list[i];
    const uint32_t sl = schemalens != nullptr ? schemalens[i] : 0;
    nm->konamnsp = nsp;
    if (sl != 0) memcpy(nm->konamsch, schemas[i], sl);
    nm->konamscl = static_cast<uint8_t>(sl);
    nm->konamscp = tref != nullptr ? tref->korfcrfp : nullptr;
    memcpy(nm->konamtxt, names[i], namelens[i]);
    nm->konamlen = static_cast<uint8_t>(namelens[i]);
  }
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    kocapm(ctx, list, count, con, pinopt, alloc, pin, gto, result);
    kgefrpop(ctx, &fr);
    kohfrm(ctx, list, "koioapm konam", nullptr, nullptr);
    return;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  kohfrm(ctx, list, "koioapm konam", nullptr, nullptr);
  kgebapop(ctx, &ba);
  kgerse(ctx);
}

void koioini(kgsmp* ctx, const korfc* tref, uint16_t dur, void* instance) {
  if (ctx == nullptr || tref == nullptr || tref->korfcrfp == nullptr || instance == nullptr) {
    if (ctx != nullptr) kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 0);
    return;
  }
  const uint8_t* oid = nullptr;
  if (korfpoid(tref->korfcrfp, &oid) < KOIO_OIDLEN || oid == nullptr || kotoidrsv(oid) == 0) return;
  const uint8_t con = tref->korfccon;
  // A null REF record of the type's connection with a body of its own.
  const auto record = [&](const char* cref, const char* pref) {
    auto* r = static_cast<korfc*>(kohalc(ctx, sizeof(korfc), dur, 1, cref, nullptr, nullptr));
    r->korfcrfp = static_cast<korfp*>(kohalc(ctx, KORFP_BUFFER, dur, 1, pref, nullptr, nullptr));
    kolrclr(r);
    r->korfccon = con;
    return r;
  };
  const auto array = [&](void* field) {
    void* v = nullptr;
    kolaini(ctx, &v);
    memcpy(field, &v, sizeof v);
  };
  switch (kotpreoid(oid)) {
    case KOIO_TYPE_TTD:
      static_cast<kottd*>(instance)->kottdtb = record("kottdbdy cref", "kottdbdy pref");
      break;
    case KOIO_TYPE_TTB: {
      auto* b = static_cast<kottb*>(instance);
      array(&b->kottbatt);
      array(&b->kottbmet);
      b->kottbxrf = record("kottbadd cref", "kottbadd pref");
      break;
    }
    case KOIO_TYPE_TAD: {
      auto* a = static_cast<kotad*>(instance);
      a->kotadtyp = record("kotadtrf cref", "kotadtrf pref");
      a->kotadprf = record("kotadprf cref", "kotadprf pref");
      a->kotadxrf = record("kotadadd cref", "kotadadd pref");
      break;
    }
    case KOIO_TYPE_TMD: {
      auto* m = static_cast<kotmd*>(instance);
      array(&m->kotmdpar);
      array(&m->kotmdres);
      break;
    }
    default:
      break;
  }
}

// The schema (property 2) or name (3) of a persistent object's table: the
// table object is pinned by the REF its data manager makes from the
// object's, and its name read through the manager. The text goes to
// result, cut to the room *size gives (all of it without a size), and its
// length to *size.
static void table_name(kgsmp* ctx, const kocds* d, uint32_t prop, char* result, uint32_t* size) {
  const uint8_t con = d->kocdscon->koccncon;
  uint8_t tref[KORFP_BUFFER];
  memset(tref, 0, sizeof tref);
  kodcgep(ctx, con, d->kocdsrfp, tref);
  korfc rec;
  memset(&rec, 0, sizeof rec);
  rec.korfccon = con;
  rec.korfcrfp = tref;
  void* table = kocpin(ctx, &rec, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_TRANSACTION, KOC_LOCK_NONE, 0);
  char text[KODM_SCHEMA];
  uint32_t len = 0;
  const int32_t raised = kgeframed(ctx, [&] {
    if (prop == KOIOGPR_SCHEMA) {
      kodcgti(ctx, con, table, text, &len, nullptr, nullptr);
    } else {
      kodcgti(ctx, con, table, nullptr, nullptr, text, &len);
    }
  });
  kgeba ba;
  if (raised != 0) kgebapsh(ctx, &ba);
  kocunp(ctx, table, 0);
  if (raised != 0) {
    kgebapop(ctx, &ba);
    kgerse(ctx);
  }
  if (len > sizeof text) len = sizeof text;
  if (size != nullptr && len > *size) len = *size;
  memcpy(result, text, len);
  if (size != nullptr) *size = len;
}

void koiogpr(kgsmp* ctx, void* instance, uint32_t prop, void* result, uint32_t* size) {
  if (ctx == nullptr || instance == nullptr || result == nullptr) {
    if (ctx != nullptr) kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 0);
    return;
  }
  const kocds* d = cached(ctx, instance);
  const uint32_t life = d == nullptr ? KOIOGPR_VALUE : persistent(d) ? KOIOGPR_PERSISTENT : KOIOGPR_TRANSIENT;
  const auto persistent_only = [&](const char* what) {
    if (life != KOIOGPR_PERSISTENT) kgesec1(ctx, ctx->kgefac, KOI_E_LIFETIME, KGETXT(what, strlen(what)));
  };
  const auto not_for_values = [&](const char* what) {
    if (life == KOIOGPR_VALUE) kgesec1(ctx, ctx->kgefac, KOI_E_VALUEPROP, KGETXT(what, strlen(what)));
  };
  uint32_t v = 0;
  switch (prop) {
    case KOIOGPR_LIFETIME:
      v = life;
      break;
    case KOIOGPR_SCHEMA:
    case KOIOGPR_TABLE:
      persistent_only("SCHEMA or TABLE NAME");
      table_name(ctx, d, prop, static_cast<char*>(result), size);
      return;
    case KOIOGPR_PINDUR:
      not_for_values("PIN DURATION");
      v = d->kocdspnd;
      break;
    case KOIOGPR_ALLOCDUR:
      v = d != nullptr ? d->kocdsald : kohmtof(instance)->kohmtdur;
      break;
    case KOIOGPR_LOCK:
      persistent_only("LOCK STATUS");
      v = (d->kocdsflg & KOCDS_LCK) != 0 ? 2 : 1;
      break;
    case KOIOGPR_MARK:
      not_for_values("MARK STATUS");
      v = ((d->kocdsflg & KOCDS_NEW) != 0 ? 1u : 0u) | ((d->kocdsflg & KOCDS_DEL) != 0 ? 2u : 0u) |
          ((d->kocdsflg & KOCDS_UPD) != 0 ? 4u : 0u);
      break;
    case KOIOGPR_PKREF:
      persistent_only("SCHEMA or TABLE NAME");
      v = d->kocdsrfp != nullptr && (d->kocdsrfp[2] & KORFP_PKEY) != 0 ? 1 : 0;
      break;
    default:
      kgesec1(ctx, ctx->kgefac, KOI_E_PROPERTY, KGENUM(prop));
  }
  memcpy(result, &v, sizeof v);
  if (size != nullptr) *size = sizeof v;
}

void koiofre(kgsmp* ctx, void* instance, const char* comment, uint32_t flags) {
  if (ctx == nullptr || instance == nullptr) {
    if (ctx != nullptr) kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 0);
    return;
  }
  const bool force = (flags & KOIOFRE_FORCE) != 0;
  kocds* d = cached(ctx, instance);
  if (d == nullptr) {
    if ((flags & KOIOFRE_DEPENDENTS) != 0) kohdns(ctx, instance);
    kohfri(ctx, instance, 0, comment, nullptr, nullptr);
    return;
  }
  if (persistent(d) && (d->kocdsflg & KOCDS_DIRTY) != 0 && !force) kgesec0(ctx, ctx->kgefac, KOI_E_NOFREE);
  if (d->kocdspin != 0) kocunp(ctx, instance, 0);
  if (d->kocdspin != 0 && !force) kgesec0(ctx, ctx->kgefac, KOI_E_NOFREE);
  if ((flags & KOIOFRE_DEPENDENTS) != 0) kohdns(ctx, instance);
  kocpur(ctx, instance);
}

void koiopdl(kgsmp* ctx, void* instance) {
  if (ctx == nullptr || instance == nullptr) {
    if (ctx != nullptr) kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 0);
    return;
  }
  if (cached(ctx, instance) == nullptr) {
    kohfri(ctx, instance, 0, "koiopdl", nullptr, nullptr);
    return;
  }
  uint8_t buf[KORFP_BUFFER] = {};
  korfc rec = {};
  rec.korfcrfp = buf;
  kocgor(ctx, instance, &rec, 1);
  kocdel(ctx, &rec);
}

int32_t koiogex(kgsmp* ctx, const void* instance) {
  const kocds* d = cached(ctx, instance);
  return d == nullptr || (d->kocdsflg & KOCDS_EXS) != 0 ? 1 : 0;
}

int32_t koioglk(kgsmp* ctx, const void* instance) {
  const kocds* d = cached(ctx, instance);
  return d != nullptr && (d->kocdsflg & KOCDS_LCK) != 0 ? 1 : 0;
}

int32_t koiogdr(kgsmp* ctx, const void* instance) {
  const kocds* d = cached(ctx, instance);
  return d != nullptr && (d->kocdsflg & KOCDS_DIRTY) != 0 ? 1 : 0;
}

int32_t koiogld(kgsmp* ctx, const void* instance) {
  const kocds* d = cached(ctx, instance);
  return d != nullptr && (d->kocdsflg & KOCDS_INTXN) != 0 ? 1 : 0;
}

}  // extern "C"
