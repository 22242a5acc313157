// The object environment's process, session, call and transaction state
// objects, the type numbers the kernel reads from the context, and the
// language and date contexts that the user records hold.
//
// Each object lives in the user shared record and is made lazily: the
// process under nothing, session and call under the process, the
// transaction under the session. The user process record names the ones
// that exist; the context's kgsupg_ words point at those names.
#include <string.h>

#include "datatypes/dates/date_type.h"
#include "nls/boot/nls_objects.h"
#include "nls/handles/language_environment.h"
#include "objects/datatypes/datatypes.h"
#include "objects/kernel_services/object_kernel_services.h"

namespace {

// Internal error of the environment's set-up, as the object layer's
// start-up reports language failures.
constexpr int32_t kSetupError = 19000;

kogupg* upg(vtuenv* env) { return static_cast<kogupg*>(env->userpga_vtuenv); }
kogusg* usg(vtuenv* env) { return static_cast<kogusg*>(env->usersga_vtuenv); }
kgsso* so_of(kgssp* p) { return &p->kgsspobj; }

kogprc* process(vtuenv* env) {
  kogupg* rec = upg(env);
  if (rec->prc_kogupg != nullptr) return rec->prc_kogupg;
  kogprc* p = &usg(env)->prc_kogusg;
  memset(static_cast<void*>(p), 0, sizeof *p);
  kgssad(env->pga_vtuenv, static_cast<uint8_t>(env->process_vtuenv), so_of(&p->so_kogprc), nullptr);
  p->so_kogprc.kgsspobj.kgssoflg |= KGSSO_INIT;
  rec->prc_kogupg = p;
  return p;
}

// Adds a zeroed object of a type under its owner, in use.
void add(vtuenv* env, kgssp* obj, size_t size, int32_t type, kgssp* owner) {
  memset(static_cast<void*>(obj), 0, size);
  kgssad(env->pga_vtuenv, static_cast<uint8_t>(type), so_of(obj), so_of(owner));
  obj->kgsspobj.kgssoflg |= KGSSO_INIT;
}

// Ends one object: its children first when its type descends into them
// and it is in use; its type's delete runs unless a child had to stay.
void end(vtuenv* env, kgssp* obj, int32_t how) {
  kgsmp* ctx = env->pga_vtuenv;
  kgsso* so = so_of(obj);
  const kgssd* d = &kogssdt[so->kgssotyp];
  intptr_t arg = how;
  if ((d->kgssdflg & KGSSD_DESCEND) == 0 || (so->kgssoflg & KGSSO_INIT) == 0 ||
      kgssdh(ctx, so, reinterpret_cast<void*>(arg)) != 0) {
    if (d->kgssdgop != nullptr && d->kgssdgop->kgssgdel != nullptr) {
      d->kgssdgop->kgssgdel(ctx, so, reinterpret_cast<void*>(arg));
    }
  }
}

// A language context over the shared language data; the caller ends it
// with lxlterm. The environment holds the data for its whole life, so
// that the contexts it keeps stay usable.
void open_language(kgsmp* ctx, lxglo* glo) {
  uint32_t status = 0;
  void** table = lxlinit(nullptr, 1, &status);
  if (table == nullptr) kgesicu(ctx, ctx->kgefac, kSetupError, 1, KGENUM(status));
  lxinitc(glo, table, nullptr, 0);
}

void dump_line(kgsmp* ctx, kgsso* so, int32_t level) {
  kgssdc(ctx, so, level);
}

int indent(int32_t level) { return level < 0 ? 0 : 2 * level; }

}  // namespace

extern "C" void kogsini(vtuenv* env, int32_t phase) {
  if (phase != 2) return;
  kgsms* sga = env->pga_vtuenv->kgsmsp;
  sga->kgllck = KOGS_LOCK;
  sga->kglpnn = KOGS_PIN;
  sga->kglllk = KOGS_LOADLOCK;
  sga->kgki = KOGS_KGK;
  sga->kgffi = KOGS_KGFF;
  env->session_vtuenv = KOGS_SESSION;
  env->process_vtuenv = KOGS_PROCESS;
  env->call_vtuenv = KOGS_CALL;
  env->transact_vtuenv = KOGS_TRANSACTION;
}

extern "C" void koguini(vtuenv* env, int32_t phase) {
  kgsmp* ctx = env->pga_vtuenv;
  switch (phase) {
    case 2: {
      // The shared handle of the process's language, and the id of its
      // national character set.
      kgsms* sga = ctx->kgsmsp;
      auto* lid = static_cast<lxhnd*>(kghalp(ctx, sga->kgsmsg, sizeof(lxhnd), 1, nullptr, "kogusgli"));
      auto* tmp = static_cast<lxhnd*>(kghalf(ctx, ctx->kgsmpg, sizeof(lxhnd), 1, nullptr, "tmp langid"));
      lxglo glo;
      open_language(ctx, &glo);
      const bool have = lxhcurrlangid(lid, &glo) != nullptr;
      const bool nchar = have && lxhnlangid(tmp, 1, &glo) != nullptr;
      const int32_t csid = nchar ? lxhcsn(tmp, &glo) : 0;
      lxlterm(&glo);
      kghfrf(ctx, ctx->kgsmpg, tmp, "temp langid");
      if (!have) kgesicu(ctx, ctx->kgefac, kSetupError, 1, KGENUM(kSetupError));
      usg(env)->lid_kogusg = lid;
      sga->kgsusli = lid;
      sga->kgsusnc = static_cast<uint16_t>(csid);
      break;
    }
    case 3: {
      kogupg* rec = upg(env);
      memset(static_cast<void*>(rec), 0, sizeof *rec);
      ctx->kgsupg[0] = &rec->prc_kogupg;
      ctx->kgsupg[1] = &rec->ses_kogupg;
      ctx->kgsupg[2] = &rec->ses_kogupg;
      ctx->kgsupg[3] = &rec->cal_kogupg;
      ctx->kgsupg[4] = &rec->trn_kogupg;
      ctx->kgsudtx = kghalf(ctx, ctx->kgsmpg, sizeof(ldxx), 1, nullptr, "date context");
      break;
    }
    case 4: {
      kgsmu* uga = ctx->kgsmup;
      auto* lid = static_cast<lxhnd*>(kghalf(ctx, uga->kgsmug, sizeof(lxhnd), 1, nullptr, "session lang handle"));
      *lid = *usg(env)->lid_kogusg;
      uga->kgsulid = lid;
      auto* glo = static_cast<lxglo*>(kghalf(ctx, uga->kgsmug, sizeof(lxglo), 1, nullptr, "session NLS global memory"));
      uga->kgsuglo = glo;
      open_language(ctx, glo);
      lxlterm(glo);
      ldxini(static_cast<ldxx*>(ctx->kgsudtx), lid, kolderr, ctx);
      break;
    }
    default:
      break;
  }
}

extern "C" kogses* kogusec(vtuenv* env) {
  kogupg* rec = upg(env);
  if (rec->ses_kogupg != nullptr) return rec->ses_kogupg;
  kogprc* p = process(env);
  kogses* s = &usg(env)->ses_kogusg;
  add(env, &s->so_kogses, sizeof *s, env->session_vtuenv, &p->so_kogprc);
  rec->ses_kogupg = s;
  kogmini(env, KOGM_SESSION, 0, nullptr);
  koguini(env, 4);
  return s;
}

extern "C" kogcal* kogucac(vtuenv* env) {
  kogupg* rec = upg(env);
  if (rec->cal_kogupg != nullptr) return rec->cal_kogupg;
  kogprc* p = process(env);
  kogcal* c = &usg(env)->cal_kogusg;
  add(env, &c->so_kogcal, sizeof *c, env->call_vtuenv, &p->so_kogprc);
  rec->cal_kogupg = c;
  c->heap_kogcal = kogmich(env);
  return c;
}

extern "C" kogtrn* kogutrb(vtuenv* env) {
  kogupg* rec = upg(env);
  if (rec->trn_kogupg != nullptr) return rec->trn_kogupg;
  kgsmp* ctx = env->pga_vtuenv;
  if (rec->ses_kogupg == nullptr) {
    // A session half made is ended again before the error goes on.
    kgefr fr;
    if (slgset(&fr.kgefrjbf) == 0) {
      kgefrpsh(ctx, &fr);
      kogusec(env);
      kgefrpop(ctx, &fr);
    } else {
      kgeba ba;
      kgebapsh(ctx, &ba);
      kogused(env, KOGU_ROLLBACK);
      kgebapop(ctx, &ba);
      kgerse(ctx);
    }
  }
  kogtrn* t = &usg(env)->trn_kogusg;
  add(env, &t->so_kogtrn, sizeof *t, env->transact_vtuenv, &rec->ses_kogupg->so_kogses);
  rec->trn_kogupg = t;
  return t;
}

extern "C" void kogused(vtuenv* env, int32_t how) {
  kogupg* rec = upg(env);
  kogses* s = rec->ses_kogupg;
  if (s == nullptr) return;
  kogmfuh(env);
  // Every record the session's heap held is gone with it: the words that
  // named them are cleared, so that nothing reads freed memory (which the
  // next session's heap may hand out again) as a record. The library
  // cache's user record is made again on its next use; the object layers'
  // are made by the environment's session set-up.
  kgsmu* uga = env->pga_vtuenv->kgsmup;
  uga->kgsulid = nullptr;
  uga->kgsuglo = nullptr;
  uga->kgluga = nullptr;
  uga->kohuga = nullptr;
  uga->kotuga = nullptr;
  uga->kocuga = nullptr;
  uga->kodoua = nullptr;
  uga->kopuga = nullptr;
  end(env, &s->so_kogses, how);
  rec->ses_kogupg = nullptr;
}

extern "C" void kogucad(vtuenv* env, int32_t how) {
  kogupg* rec = upg(env);
  kogcal* c = rec->cal_kogupg;
  if (c == nullptr) return;
  kogmfch(env);
  c->heap_kogcal = nullptr;
  end(env, &c->so_kogcal, how);
  rec->cal_kogupg = nullptr;
}

extern "C" void kogutrc(vtuenv* env) {
  kogupg* rec = upg(env);
  if (rec->trn_kogupg == nullptr) return;
  end(env, &rec->trn_kogupg->so_kogtrn, KOGU_COMMIT);
  rec->trn_kogupg = nullptr;
}

extern "C" void kogutrr(vtuenv* env) {
  kogupg* rec = upg(env);
  if (rec->trn_kogupg == nullptr) return;
  end(env, &rec->trn_kogupg->so_kogtrn, KOGU_ROLLBACK);
  rec->trn_kogupg = nullptr;
}

extern "C" kgsso* kogugpp(kgsmp* ctx, kgsso* so) {
  const vtuenv* env = kogenv(ctx);
  for (kgsso* o = so != nullptr ? so->kgssoown : nullptr; o != nullptr; o = o->kgssoown) {
    if (o->kgssotyp == env->process_vtuenv) return o;
  }
  return nullptr;
}

extern "C" int koguxxdl(kgsmp* ctx, kgsso* so, void*) {
  kgssrm(ctx, so);
  so->kgssoflg &= static_cast<uint8_t>(~KGSSO_INIT);
  // An object deleted with its owner is no longer the environment's.
  kogupg* rec = upg(kogenv(ctx));
  if (so == reinterpret_cast<kgsso*>(rec->ses_kogupg)) rec->ses_kogupg = nullptr;
  if (so == reinterpret_cast<kgsso*>(rec->cal_kogupg)) rec->cal_kogupg = nullptr;
  if (so == reinterpret_cast<kgsso*>(rec->trn_kogupg)) rec->trn_kogupg = nullptr;
  return 1;
}

extern "C" void kogusemp(kgsmp* ctx, kgsso* so, int32_t level) {
  dump_line(ctx, so, level);
  const kogses* s = reinterpret_cast<const kogses*>(so);
  const int len = s->len1_kogses <= KOGSES_NAMESZ ? s->len1_kogses : KOGSES_NAMESZ;
  kgsfslot(ctx, KGSF_WRF)->kgsfvwrf(ctx, "%*ssession: session=%lx id=%lu name=%.*s\n", indent(level), "",
                                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(so)),
                                    static_cast<unsigned long>(s->id_kogses), len,
                                    reinterpret_cast<const char*>(s->nam1_kogses));
}

extern "C" void koguprmp(kgsmp* ctx, kgsso* so, int32_t level) {
  dump_line(ctx, so, level);
  kgsfslot(ctx, KGSF_WRF)->kgsfvwrf(ctx, "%*sprocess: process=%lx\n", indent(level), "",
                                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(so)));
}

extern "C" void kogucamp(kgsmp* ctx, kgsso* so, int32_t level) {
  dump_line(ctx, so, level);
  kgsfslot(ctx, KGSF_WRF)->kgsfvwrf(ctx, "%*scall: call=%lx\n", indent(level), "",
                                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(so)));
}

extern "C" void kogutrmp(kgsmp* ctx, kgsso* so, int32_t level) {
  dump_line(ctx, so, level);
  kgsfslot(ctx, KGSF_WRF)->kgsfvwrf(ctx, "%*stransaction: transaction=%lx\n", indent(level), "",
                                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(so)));
}
