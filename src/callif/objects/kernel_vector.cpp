// The object kernel operation vector and the plain-image iteration (see
// objects/environment/kernel_vector.h). The vector sits with the handle
// interface that fills it: its entries report into the interface's error
// handles and take the object environment's mutex as the object calls do.
#include "objects/environment/kernel_vector.h"

#include <string.h>

#include "callif/objects/call_frame.h"
#include "kernel/errors/kernel_errors.h"
#include "kernel/heap/heap.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/instances_by_type.h"
#include "objects/instances/object_instances.h"
#include "objects/nulls/null_structures.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_records.h"
#include "objects/datamgr/image_handle.h"
#include "objects/datamgr/object_unpickling.h"
#include "objects/datamgr/piece_transfer.h"

namespace {

// The environment handle's flag that keeps a service context off the
// data manager (its objects are the client's own).
constexpr uint32_t kEnvNoConnection = 0x4;
constexpr char kManager[] = "TUMBIX";
constexpr uint16_t kTypeCodeRef = 110;

// Reports the error that ended an entry: into the error handle when one is
// given, else rendered into the caller's buffer; its number.
int32_t report(kgsmp* ctx, void* errhp, char* errbuf, uint32_t* errlen) {
  const int32_t number = kgegec(ctx, 1);
  if (errhp != nullptr) {
    koocerr(ctx, static_cast<kpdErr*>(errhp));
  } else if (errbuf != nullptr && errlen != nullptr && *errlen != 0) {
    *errlen = static_cast<uint32_t>(kgebem(ctx, 1, errbuf, *errlen));
    kgeres(ctx);
  }
  return number;
}

// The frame of an entry: under the environment's mutex and an error frame,
// the error stack reset first when `reset`; 0 or the error's number.
template <typename Body>
int32_t entry(vtuenv* env, void* errhp, char* errbuf, uint32_t* errlen, bool reset, Body body) {
  kgsmp* const ctx = env->pga_vtuenv;
  koofacq(env);
  if (reset) kgeres(ctx);
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    body(ctx);
    kgefrpop(ctx, &fr);
    koofrel(env);
    return 0;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  kgebapop(ctx, &ba);
  const int32_t n = report(ctx, errhp, errbuf, errlen);
  koofrel(env);
  return n;
}

// Slots 2 to 11: a null environment answers 3 and touches nothing.
template <typename Body>
int32_t env_entry(vtuenv* env, void* errhp, char* errbuf, uint32_t* errlen, Body body) {
  if (env == nullptr) return KOKO_NOENV;
  return entry(env, errhp, errbuf, errlen, true, body);
}

// The connection index of a service context: 0 without one or when its
// environment handle keeps it off the data manager.
uint8_t con_of(kgsmp* ctx, void* svc) {
  if (svc == nullptr) return 0;
  const kpdEnv* e = static_cast<kpdGH*>(svc)->Env_kpdGH;
  if (e != nullptr && (reinterpret_cast<const kpdGH*>(e)->Flags_kpdGH & kEnvNoConnection) != 0) return 0;
  return kodmgcn(ctx, svc);
}

vtuenv* env_of(const kokopc* tc) { return static_cast<vtuenv*>(tc->kokopcctx->kgsmp2); }

// A writable piece of the current image holder at the running offset, at
// most what remains of the image; the offset advances by it.
void next_piece(kgsmp* ctx, kokopc* tc, const kokoid* desc, uint8_t** piece, uint32_t* len, const char* refused) {
  auto* s = static_cast<kghsstream*>(tc->kokopccur);
  const uint32_t left = desc->kokoidlen > tc->kokopcoff ? desc->kokoidlen - tc->kokopcoff : 0;
  uint32_t n = 0;
  uint8_t* p = nullptr;
  if (left != 0) {
    if (s->mthds_kghsstream->gptr_kghsscbk(ctx, s, tc->kokopcoff, &n, &p) != KGHSSOK || p == nullptr || n == 0) {
      kgesin(ctx, ctx->kgefac, refused, 0);
    }
    if (n > left) n = left;
  }
  *piece = p;
  *len = n;
  tc->kokopcoff += n;
}

}  // namespace

extern "C" {

int32_t kokorsc(vtuenv* env, void* svc, void* errhp, char* errbuf, uint32_t* errlen) {
  return env_entry(env, errhp, errbuf, errlen, [&](kgsmp* ctx) {
    uint8_t index = KODM_NOCONNECTION;
    kodmcon(ctx, svc, kManager, sizeof kManager, &index);
  });
}

int32_t kokousc(vtuenv* env, void* svc, void* errhp, char* errbuf, uint32_t* errlen) {
  return env_entry(env, errhp, errbuf, errlen, [&](kgsmp* ctx) { kodmtrm(ctx, con_of(ctx, svc)); });
}

int32_t kokocmt(vtuenv* env, void* svc, void* errhp, char* errbuf, uint32_t* errlen) {
  return env_entry(env, errhp, errbuf, errlen, [&](kgsmp* ctx) {
    const uint8_t con = con_of(ctx, svc);
    kocedc(ctx, con);
    kocend(ctx, con, 0, 1);
  });
}

int32_t kokorlb(vtuenv* env, void* svc, void* errhp, char* errbuf, uint32_t* errlen) {
  return env_entry(env, errhp, errbuf, errlen, [&](kgsmp* ctx) {
    const uint8_t con = con_of(ctx, svc);
    kocedc(ctx, con);
    kocend(ctx, con, 0, 0);
  });
}

int32_t kokofls(vtuenv* env, void* svc, void* errhp, char* errbuf, uint32_t* errlen) {
  return env_entry(env, errhp, errbuf, errlen,
                   [&](kgsmp* ctx) { kocfsu(ctx, con_of(ctx, svc), nullptr, nullptr, nullptr); });
}

int32_t kokorfs(vtuenv* env, void*, void* errhp, char* errbuf, uint32_t* errlen) {
  return env_entry(env, errhp, errbuf, errlen, [](kgsmp*) {});
}

int32_t kokoscz(vtuenv* env, uint32_t optimal, uint32_t percent, void* errhp, char* errbuf, uint32_t* errlen) {
  return env_entry(env, errhp, errbuf, errlen, [&](kgsmp* ctx) { kohsiz(ctx, optimal, percent); });
}

int32_t kokogcz(vtuenv* env, uint32_t* optimal, uint32_t* percent, uint32_t* current, void* errhp, char* errbuf,
                uint32_t* errlen) {
  return env_entry(env, errhp, errbuf, errlen, [&](kgsmp* ctx) { kohgus(ctx, optimal, percent, current); });
}

int32_t kokospm(vtuenv* env, uint32_t pinopt, uint16_t alloc, uint16_t pin, void* errhp, char* errbuf,
                uint32_t* errlen) {
  return env_entry(env, errhp, errbuf, errlen, [&](kgsmp* ctx) { kocsdp(ctx, pinopt, alloc, pin); });
}

int32_t kokogpm(vtuenv* env, uint32_t* pinopt, uint16_t* alloc, uint16_t* pin, void* errhp, char* errbuf,
                uint32_t* errlen) {
  return env_entry(env, errhp, errbuf, errlen, [&](kgsmp* ctx) {
    uint32_t o = 0;
    uint16_t a = 0;
    uint16_t p = 0;
    kocgdp(ctx, &o, &a, &p);
    if (pinopt != nullptr) *pinopt = o;
    if (alloc != nullptr) *alloc = a;
    if (pin != nullptr) *pin = p;
  });
}

int32_t kokobld(kokopc* tc, const kokoid* desc, uint8_t** piece, uint32_t* len) {
  if (tc == nullptr || desc == nullptr) return KOKO_NOENV;
  *piece = nullptr;
  *len = 0;
  const int32_t failed = entry(env_of(tc), nullptr, nullptr, nullptr, false, [&](kgsmp* ctx) {
    if (koccin(ctx, desc->kokoidref, tc->kokopccon, desc->kokoidsnp, nullptr) != 0) return;
    void* holder = kociih(ctx, KOH_TC_OBJECT, desc->kokoidref, tc->kokopccon, nullptr, desc->kokoidtyp, nullptr,
                          nullptr, nullptr, nullptr, desc->kokoidlen, desc->kokoidref != nullptr ? 1 : 0,
                          "kokorbg dvoi", KOHAII_IMAGE, nullptr, nullptr);
    tc->kokopccur = holder;
    tc->kokopcoff = 0;
    // The first holder is kept for the caller, until the top object of
    // the transfer takes its place once.
    if (tc->kokopcfst == nullptr) {
      tc->kokopcfst = holder;
      tc->kokopcflg |= KOKOPC_KEPT;
    }
    if ((desc->kokoidflg & KOKOID_TOP) != 0 && (tc->kokopcflg & KOKOPC_TOPMARKED) == 0) {
      tc->kokopcfst = holder;
      tc->kokopcflg |= KOKOPC_TOPMARKED | KOKOPC_KEPT;
    }
    next_piece(ctx, tc, desc, piece, len, "kokorbg1");
  });
  if (failed != 0) return failed;
  return *len == 0 ? KOKO_EMPTYPIECE : 0;
}

int32_t kokognx(kokopc* tc, const kokoid* desc, uint8_t** piece, uint32_t* len) {
  if (tc == nullptr || desc == nullptr) return KOKO_NOENV;
  *piece = nullptr;
  *len = 0;
  return entry(env_of(tc), nullptr, nullptr, nullptr, false, [&](kgsmp* ctx) {
    if (tc->kokopccur == nullptr) kgesin(ctx, ctx->kgefac, "kokornp1", 0);
    next_piece(ctx, tc, desc, piece, len, "kokornp1");
  });
}

int32_t kokoeld(kokopc* tc, const kokoid* desc) {
  if (tc == nullptr || desc == nullptr) return KOKO_NOENV;
  return entry(env_of(tc), nullptr, nullptr, nullptr, false, [&](kgsmp* ctx) {
    if (tc->kokopccur == nullptr) return;
    // An image without REF bytes is a value (an object column's): there is
    // nothing to file it under, and the transfer context keeps and frees it.
    if (desc->kokoidref == nullptr) return;
    if (koccin(ctx, desc->kokoidref, tc->kokopccon, desc->kokoidsnp, nullptr) != 0) return;
    kocioc(ctx, desc->kokoidref, tc->kokopccon, desc->kokoidsnp, nullptr, KOCDS_EXS | KOCDS_IMAGE, tc->kokopccur,
           nullptr, nullptr);
  });
}

int32_t kokoacx(vtuenv* env, void* svc, kokopc** place) {
  if (env == nullptr || place == nullptr) return KOKO_NOENV;
  return entry(env, nullptr, nullptr, nullptr, false, [&](kgsmp* ctx) {
    auto* tc = static_cast<kokopc*>(kghalf(ctx, ctx->kgsmpg, sizeof(kokopc), 1, nullptr, "kokoapc dvoid"));
    tc->kokopcctx = ctx;
    tc->kokopccon = con_of(ctx, svc);
    *place = tc;
  });
}

int32_t kokofcx(kokopc* tc) {
  if (tc == nullptr) return KOKO_NOENV;
  return entry(env_of(tc), nullptr, nullptr, nullptr, false, [&](kgsmp* ctx) {
    if (tc->kokopcfst != nullptr) koiofre(ctx, tc->kokopcfst, "kokofpc dvoid", KOIOFRE_FORCE);
    kghfrf(ctx, ctx->kgsmpg, tc, "kokofpc kokopc");
  });
}

void* kokotim(kokopc* tc) { return tc->kokopcfst; }

void kokouim(kokopc* tc) {
  tc->kokopcfst = nullptr;
  tc->kokopcflg &= static_cast<uint8_t>(~KOKOPC_KEPT);
}

// The layouts a type descriptor got when it was filed: against the local
// and the server format, none when its type is not known by REF.
static void type_layouts(const void* tdo, const koplds** olds, const koplds** slds) {
  const auto* pair = static_cast<koplds* const*>(kohohof(tdo)->kohohtyp.kohtylds);
  *olds = pair != nullptr ? pair[0] : nullptr;
  *slds = pair != nullptr ? pair[1] : nullptr;
}

// The type descriptor an entry was given, checked to be a cached one.
static const kottd* type_descriptor(kgsmp* ctx, void* tdo) {
  const kocds* d = tdo != nullptr && (kohmtof(tdo)->kohmttyp & KOHMT_KOBJECT) != 0 ? kocdsof(tdo) : nullptr;
  if (d == nullptr || d->kocdsmag != KOCDS_MAGIC) kgesec0(ctx, ctx->kgefac, KOKO_E_NOTTYPE);
  return static_cast<const kottd*>(tdo);
}

// The duration of the null structure kokopkl makes for an object that
// has none.
static constexpr uint16_t kPickleNullsDuration = 8;

// Pickles an instance through the data manager into the stream handle in
// *image (a new one when it is empty). An atomically null object is four
// zero bytes; an object without a null structure is pickled with one of
// its own, nothing null, which is freed again whatever happens.
int32_t kokopkl(vtuenv* env, void* svc, void* instance, void* nulls, void* tdo, void*, void*, koxsihdl** image,
                uint32_t* len, void*, void* errhp, char* errbuf, uint32_t* errlen) {
  if (env == nullptr) return KOKO_NOENV;
  int32_t rc = 0;
  const int32_t failed = entry(env, errhp, errbuf, errlen, false, [&](kgsmp* ctx) {
    if (image == nullptr || len == nullptr) kgesin(ctx, ctx->kgefac, "kokopkl1", 0);
    if (nulls != nullptr && *static_cast<const int16_t*>(nulls) == -1) {
      // The caller gives the image for this case; one without it gets a
      // new one rather than an object pickled from its unset values.
      if (*image == nullptr) *image = kodpaih(ctx);
      static const uint8_t kZero[4] = {};
      uint32_t moved = 0;
      koxsihwrite(*image, 0, kZero, sizeof kZero, &moved);
      *len = 0;
      return;
    }
    if (instance == nullptr) kgesin(ctx, ctx->kgefac, "kokopkl1", 0);
    const kottd* td = type_descriptor(ctx, tdo);
    const uint8_t con = con_of(ctx, svc);
    const koplds* olds = nullptr;
    const koplds* slds = nullptr;
    type_layouts(tdo, &olds, &slds);
    void* own = nullptr;
    if (nulls == nullptr && td->kottdtc == KOH_TC_OBJECT && td->kottdnts != nullptr) {
      auto* lds = static_cast<koplds*>(
          kohalc(ctx, koplsize(td->kottdnts), KOHD_CALL, 1, "kokopkl lds", nullptr, nullptr));
      kopldsinit(td->kottdnts, kodpgof(ctx), lds);
      const uint32_t size = kopesiz(lds);
      kohfrm(ctx, lds, "kokopkl lds", nullptr, nullptr);
      own = kohalc(ctx, size, kPickleNullsDuration, 1, "kokopkl ind", nullptr, nullptr);
    }
    const auto* ns = static_cast<const int16_t*>(own != nullptr ? own : nulls);
    void* img = *image;
    const int32_t raised = kgeframed(ctx, [&] {
      rc = kodppic(ctx, con, td->kottdtds, olds, slds, instance, ns, &img, len, nullptr);
    });
    if (raised != 0) {
      kgeba ba;
      kgebapsh(ctx, &ba);
      if (own != nullptr) kohfrm(ctx, own, "kokopkl ind", nullptr, nullptr);
      kgebapop(ctx, &ba);
      kgerse(ctx);
    }
    if (own != nullptr) kohfrm(ctx, own, "kokopkl ind", nullptr, nullptr);
    *image = static_cast<koxsihdl*>(img);
  });
  return failed != 0 ? failed : rc;
}

// Without an image: a collection's indicator is made null, with a new
// collection when the caller has none; an object's null structure (the
// caller's, the instance's, a new instance's or a new one) is made
// atomically null when the flag asks for it or the caller gave a place.
static void null_instance(kgsmp* ctx, uint8_t con, void* tdo, uint16_t dur, void** instance, void** nulls, uint8_t flag) {
  const auto* td = static_cast<const kottd*>(tdo);
  const kopfdo* local = kodpgof(ctx);
  if (td->kottdtc != KOH_TC_OBJECT) {
    int16_t own = 0;
    int16_t* ind = &own;
    if (nulls != nullptr) {
      if (*nulls == nullptr) *nulls = kohalc(ctx, sizeof(int16_t), dur, 1, "kokoupkl collind", nullptr, nullptr);
      ind = static_cast<int16_t*>(*nulls);
    }
    *ind = -1;
    if (*instance == nullptr) {
      kocstc(ctx, td->kottdtc);
      *instance = koionew(ctx, con, local, nullptr, td->kottdtds, nullptr, nullptr, nullptr, 0, nullptr, dur, dur,
                          "kokoupkl coll", 1, nullptr, nullptr, KOIONEW_COLLECTION);
      kocstc(ctx, 0);
    }
    return;
  }
  void* ns = nulls != nullptr ? *nulls : nullptr;
  if (ns == nullptr && nulls == nullptr && *instance != nullptr) ns = kohohof(*instance)->kohohnul;
  if (ns == nullptr) {
    if (flag != 0) {
      if (*instance == nullptr) {
        *instance = koionew(ctx, con, local, nullptr, td->kottdtds, td->kottdnts, nullptr, nullptr, 0, nullptr, dur, dur,
                            "kokoupkl adt", 1, nullptr, &ns, 0);
      } else {
        ns = kohohof(*instance)->kohohnul;
      }
    } else if (nulls != nullptr && td->kottdnts != nullptr) {
      auto* lds = static_cast<koplds*>(
          kohalc(ctx, koplsize(td->kottdnts), KOHD_CALL, 1, "kokoupkl lds", nullptr, nullptr));
      kopldsinit(td->kottdnts, local, lds);
      const uint32_t size = kopesiz(lds);
      kohfrm(ctx, lds, "kokoupkl lds", nullptr, nullptr);
      ns = kohalc(ctx, size, dur, 1, "kokoupkl ind", nullptr, nullptr);
    }
  }
  if (nulls != nullptr) *nulls = ns;
  if ((flag != 0 || nulls != nullptr) && ns != nullptr && td->kottdnts != nullptr) {
    konino(ctx, con, nullptr, td->kottdnts, local, ns);
  }
}

// Unpickles an image through the data manager into an instance of the
// type, or without an image makes the instance or its null structure
// atomically null.
int32_t kokoupkl(vtuenv* env, void* svc, koxsihdl* image, const kopfdo* fdo, void* tdo, uint16_t dur, void** instance,
                 void** nulls, uint8_t flag, void* errhp, char* errbuf, uint32_t* errlen) {
  if (env == nullptr) return KOKO_NOENV;
  int32_t rc = 0;
  const int32_t failed = entry(env, errhp, errbuf, errlen, false, [&](kgsmp* ctx) {
    if (tdo == nullptr || instance == nullptr) kgesin(ctx, ctx->kgefac, "kokoupkl1", 0);
    const auto* td = static_cast<const kottd*>(tdo);
    const uint8_t con = con_of(ctx, svc);
    if (image == nullptr) {
      null_instance(ctx, con, tdo, dur, instance, nulls, flag);
      return;
    }
    type_descriptor(ctx, tdo);
    const kocds* d = kocdsof(tdo);
    if (d->kocdsrfp == nullptr) kgesec0(ctx, ctx->kgefac, KOKO_E_NOTTYPE);
    const kopfdo* server = kodpgsf(ctx, con);
    // The server layout only serves the connection's own format.
    const koplds* olds = nullptr;
    const koplds* slds = nullptr;
    type_layouts(tdo, &olds, &slds);
    if (fdo != nullptr && fdo != server) slds = nullptr;
    kocls load = {};
    load.koclsadr = dur;
    void* local_nulls = nullptr;
    void** np = nulls != nullptr ? nulls : &local_nulls;
    // A collection's null indicator is one 2-byte word, present here.
    if (td->kottdtc != KOH_TC_OBJECT && nulls != nullptr) {
      if (*nulls == nullptr) *nulls = kohalc(ctx, sizeof(int16_t), dur, 1, "kokoupkl collind", nullptr, nullptr);
      *static_cast<int16_t*>(*nulls) = 0;
      np = &local_nulls;
    }
    uint32_t nullsize = 0;
    rc = kodpunp(ctx, con, nullptr, d->kocdsrfp, &load, td->kottdtds, td->kottdnts, olds, slds, image,
                 fdo != nullptr ? fdo : server, instance, nullptr, np, &nullsize);
  });
  return failed != 0 ? failed : rc;
}

int32_t kokocrf(vtuenv* env, void* svc, const korfp* ref, korfc** place, uint16_t dur) {
  if (env == nullptr || place == nullptr) return KOKO_NOENV;
  return entry(env, nullptr, nullptr, nullptr, false, [&](kgsmp* ctx) {
    if (*place == nullptr) *place = static_cast<korfc*>(kohasi(ctx, kTypeCodeRef, 0, sizeof(korfc), dur, "REF allocation"));
    korfc* rec = *place;
    if (ref != nullptr) {
      const uint32_t n = korfplen(ref);
      if (rec->korfcrfp == nullptr || kohlnm(ctx, rec->korfcrfp, nullptr, nullptr) < n) {
        void* buf = rec->korfcrfp;
        rec->korfcrfp = static_cast<korfp*>(kohrsc(ctx, n, &buf, dur, 1, "koi pref", nullptr, nullptr));
      }
      memcpy(rec->korfcrfp, ref, n);
    }
    rec->korfchdl = nullptr;
    rec->korfcinc = 0;
    rec->korfccon = con_of(ctx, svc);
    rec->korfcflg = 0;
  });
}

korfp* kokogpr(korfc* rec) { return rec->korfcrfp; }

int32_t kokogtv(vtuenv* env, void* tdo, const uint8_t** oid, uint16_t* oidlen, uint16_t* version, void* errhp,
                char* errbuf, uint32_t* errlen) {
  if (env == nullptr) return KOKO_NOENV;
  return entry(env, errhp, errbuf, errlen, false, [&](kgsmp* ctx) {
    const kocds* d = tdo != nullptr && (kohmtof(tdo)->kohmttyp & KOHMT_KOBJECT) != 0 ? kocdsof(tdo) : nullptr;
    if (d == nullptr || d->kocdsmag != KOCDS_MAGIC) kgesec0(ctx, ctx->kgefac, KOKO_E_NOTTYPE);
    const uint8_t* id = nullptr;
    if (d->kocdsrfp == nullptr) kgesec0(ctx, ctx->kgefac, KOKO_E_NOTTYPE);
    const uint16_t n = korfpoid(d->kocdsrfp, &id);
    if (oid != nullptr) *oid = id;
    if (oidlen != nullptr) *oidlen = n;
    if (version != nullptr) *version = kotgtivn(ctx, tdo);
  });
}

int32_t kokogcf(vtuenv* env, const kopfdo** place) {
  *place = kodpgof(env->pga_vtuenv);
  return 0;
}

uint32_t kokogerr(vtuenv* env, char* errbuf, uint32_t errlen) {
  kgsmp* ctx = env->pga_vtuenv;
  koofacq(env);
  uint32_t n = 0;
  if (errbuf != nullptr && errlen != 0) n = static_cast<uint32_t>(kgebem(ctx, 1, errbuf, errlen));
  kgeres(ctx);
  koofrel(env);
  return n;
}

void kouoios(kooosc* v) {
  memset(v, 0, sizeof *v);
  v->kouoini = kouoini;
  v->kouotrm = kouotrm;
  v->kokorsc = kokorsc;
  v->kokousc = kokousc;
  v->kokocmt = kokocmt;
  v->kokorlb = kokorlb;
  v->kokofls = kokofls;
  v->kokorfs = kokorfs;
  v->kokoscz = kokoscz;
  v->kokogcz = kokogcz;
  v->kokospm = kokospm;
  v->kokogpm = kokogpm;
  v->kokobld = kokobld;
  v->kokognx = kokognx;
  v->kokoeld = kokoeld;
  v->kokoacx = kokoacx;
  v->kokofcx = kokofcx;
  v->kokotim = kokotim;
  v->kokouim = kokouim;
  v->kokopkl = kokopkl;
  v->kokoupkl = kokoupkl;
  v->kokocrf = kokocrf;
  v->kokogpr = kokogpr;
  v->kokogtv = kokogtv;
  v->kokogcf = kokogcf;
  v->kokogerr = kokogerr;
}

// Plain-image iteration.
const kosicbk kosicbks = {kosibegin, kosignext, kosiend};

int32_t kosibegin(kosiit* it, const kokoid* desc, uint8_t** piece, uint32_t* len) {
  it->kosiitlen = desc->kokoidlen;
  it->kosiitmod = KOSI_DIRECT;
  it->kosiitoff = 0;
  return kosignext(it, desc, piece, len);
}

int32_t kosignext(kosiit* it, const kokoid*, uint8_t** piece, uint32_t* len) {
  kgsmp* ctx = it->kosiitctx;
  if (it->kosiitlen == 0) kgesec0(ctx, ctx->kgefac, KOSI_E_EMPTY);
  const uint32_t left = it->kosiitlen > it->kosiitoff ? it->kosiitlen - it->kosiitoff : 0;
  kghsstream* s = it->kosiithdl->strm_koxsihdl;
  const uint32_t at = it->kosiithdl->off_koxsihdl + it->kosiitoff;
  int32_t more = 0;
  uint32_t n = left;
  if ((it->kosiitmod & KOSI_DIRECT) != 0) {
    uint8_t* p = nullptr;
    if (s->mthds_kghsstream->gptr_kghsscbk(ctx, s, at, &n, &p) != KGHSSOK || p == nullptr || n < left) {
      kgesec0(ctx, ctx->kgefac, KOSI_E_STREAM);
    }
    n = left;
    *piece = p;
  } else if ((it->kosiitmod & KOSI_BUFFERED) != 0) {
    if (n > KOSI_BUFFER) {
      n = KOSI_BUFFER;
      more = -1;
    }
    uint8_t* into = it->kosiitbuf;
    const uint32_t want = n;
    if (s->mthds_kghsstream->fread_kghsscbk(ctx, s, at, &into, &n) != KGHSSOK || n != want) {
      kgesec0(ctx, ctx->kgefac, KOSI_E_STREAM);
    }
    *piece = into;
  } else {
    kgesec0(ctx, ctx->kgefac, KOSI_E_UNKNOWN);
  }
  *len = n;
  it->kosiitoff += n;
  return more;
}

int32_t kosiend(uint32_t* place) {
  *place = 0;
  return 0;
}

}  // extern "C"
