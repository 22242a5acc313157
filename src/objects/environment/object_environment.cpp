// Starting and ending an object environment: the client service functions,
// the parameter text, the layout of the environment block and the set-up
// of every object-layer part in the order later parts rely on.
#include "objects/environment/object_environment.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kernel/libcache/libcache.h"
#include "nls/handles/language_environment.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/instances_by_type.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/types/type_manager.h"

namespace {

const int32_t kDefaultSgaValue = koudfltshs;

// An error of the set-up with the result that caused it.
[[noreturn]] void setup_error(kgsmp* ctx, int32_t what) {
  kgesicu(ctx, ctx->kgefac, KOUO_E_SETUP, 1, KGENUM(static_cast<intptr_t>(what)));
}

bool made(const kogmhp* h) { return (h->ds_kogmhp.kghdsflg & KGHDS_INIT) != 0; }

// Gives back what a set-up or an end leaves: the message facilities, the
// language data the environment holds, and the top heaps with all that
// was carved from them.
void release(kouenv* b) {
  kgsmp* ctx = &b->ctx_kouenv;
  if (ctx->kgepga.kgepgfac != nullptr) kgefaf(ctx);
  if (b->glo_kouenv != nullptr && b->glo_kouenv->lxgloobl != nullptr) lxlterm(b->glo_kouenv);
  b->glo_kouenv = nullptr;
  ctx->kgelxg = nullptr;
  if (made(&b->pgah_kouenv)) kghfrh(ctx, &b->pgah_kouenv.ds_kogmhp);
  if (made(&b->sgah_kouenv)) kghfrh(ctx, &b->sgah_kouenv.ds_kogmhp);
}

// Reports the error that ended a set-up or an end: its number, and its
// text in the caller's buffer.
int32_t report(kgsmp* ctx, int32_t* errnum, char* errbuf, uint32_t* errlen) {
  const int32_t number = kgegec(ctx, 1);
  if (errnum != nullptr) *errnum = number;
  if (errbuf != nullptr && errlen != nullptr && *errlen != 0) {
    // A set-up that failed before its language context existed renders
    // through one made for the purpose.
    lxglo tmp;
    const bool own = ctx->kgelxg == nullptr;
    uint32_t status = 0;
    void** table = own ? lxlinit(nullptr, 1, &status) : nullptr;
    if (own && table == nullptr) {
      *errlen = static_cast<uint32_t>(snprintf(errbuf, *errlen, "internal error %d\n", static_cast<int>(number)));
    } else {
      if (own) {
        lxinitc(&tmp, table, nullptr, 0);
        ctx->kgelxg = &tmp;
      }
      *errlen = static_cast<uint32_t>(kgebem(ctx, 1, errbuf, *errlen));
      if (own) {
        ctx->kgelxg = nullptr;
        lxlterm(&tmp);
      }
    }
  }
  kgeres(ctx);
  return number;
}

void read_int(kgsmp* ctx, lrmctx* lrm, const char* name, int32_t* out) {
  const int32_t rc = lrmgiv(lrm, nullptr, nullptr, 0, name, 0, out);
  if (rc != 0 && rc != LRMERR_UNKNOWN) setup_error(ctx, rc);
}

// Everything after the block is laid out, in the order each part expects
// of those before it.
void setup(kouenv* b, int32_t threaded, lrmctx* lrm) {
  vtuenv* env = &b->hdr_kouenv;
  kgsmp* ctx = &b->ctx_kouenv;
  kgsms* sga = &b->sga_kouenv;
  if (threaded != 0) {
    // The flag says the mutex exists: set only once it does, so that the
    // end destroys only a mutex that was made.
    if (sltsmxi(sltsini(), &env->mutex_vtuenv) != 0) setup_error(ctx, KOUO_E_SETUP);
    env->mxctr_vtuenv = 0;
    env->tid_vtuenv = sltstidr{0, sltstidNull};
    env->gblflag_vtuenv |= VTUENV_THREADED;
  }
  kogmini(env, KOGM_PROCESS, 0, nullptr);
  kogsini(env, 1);
  koguini(env, 1);
  sga->kgsfmi = 0;
  sga->kgsfsg = 1;

  int32_t size = kDefaultSgaValue;
  const int32_t rc = lrmgiv(lrm, nullptr, nullptr, 0, "maximum_sga_heap_size", 0, &size);
  if (rc != 0) setup_error(ctx, rc);
  kogmini(env, KOGM_SHARED, size, &b->lru_kouenv);
  kogsini(env, 2);

  // The process's language; the environment keeps its data loaded while
  // it lives, since its contexts and facilities go on using it.
  auto* glo = static_cast<lxglo*>(kghalf(ctx, ctx->kgsmpg, sizeof(lxglo), 1, nullptr, "KGE lxglo"));
  uint32_t status = 0;
  void** table = lxlinit(nullptr, 1, &status);
  if (table == nullptr) setup_error(ctx, KOUO_E_SETUP);
  lxinitc(glo, table, nullptr, 0);
  b->glo_kouenv = glo;
  lxhnd lid;
  char language[100];
  if (lxhcurrlangid(&lid, glo) == nullptr || lxhidtolang(&lid, language, sizeof language, glo) == nullptr) {
    setup_error(ctx, KOUO_E_SETUP);
  }

  koguini(env, 2);
  kglsgi(ctx, 1, 1);
  kohsgi(ctx);
  kocsgi(ctx);
  kodosgi(ctx);
  kotsgi(ctx);
  ctx->kgelxg = glo;
  ctx->kgefac = kgefaa(ctx, "VIZUV", "JQV", 0, nullptr, language, nullptr, KOUO_MSGCACHE, KOUO_MSGLOW,
                       KOUO_MSGHIGH);
  kogmini(env, 3, 0, nullptr);
  kogsini(env, 3);
  koguini(env, 3);
  kglpgi(ctx);
  kohpgi(ctx);
  kotpgi(ctx);
  kocpgi(ctx);
  kodopgi(ctx, kodmsu);
  koipgi(ctx);

  kogses* ses = kogusec(env);
  kogucac(env);
  kogutrb(env);

  const char* name = nullptr;
  size_t namelen = 0;
  const int32_t nrc = lrmgsp(lrm, nullptr, nullptr, 0, "user_name", 0, &name, &namelen);
  if (nrc != 0 && nrc != LRMERR_UNKNOWN) setup_error(ctx, nrc);
  if (nrc != 0 || name == nullptr) namelen = 0;
  // A name that does not fit the session's fields is refused, not cut.
  if (namelen > KOUO_NAMEMAX) setup_error(ctx, static_cast<int32_t>(namelen));
  if (namelen != 0) {
    memcpy(ses->nam1_kogses, name, namelen);
    memcpy(ses->nam2_kogses, name, namelen);
  }
  ses->len1_kogses = static_cast<uint8_t>(namelen);
  ses->len2_kogses = static_cast<uint8_t>(namelen);

  kohugi(ctx);
  kotugi(ctx);
  koiugi(ctx);
  kocugi(ctx);
  kodougi(ctx);
  kohinu(ctx, static_cast<uint32_t>(size), 0);
  kodoini(ctx);

  int32_t optimal = 0, maximum = 0;
  read_int(ctx, lrm, "optimal_cache_size", &optimal);
  read_int(ctx, lrm, "maximum_cache_size", &maximum);
  kocinu(ctx);

  kopougi(ctx);
  kopoini(ctx);
}

}  // namespace

extern "C" {

constinit const lrmpd kouopt[7] = {
    {"init_file", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "INIT_FILE: (optional) name of init file", -1, LRMT_FILE, 0},
    {"language", 0, nullptr, nullptr, "AMERICAN_AMERICA.US7ASCII", nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "LANGUAGE: language+territory+char set", -1, LRMT_STRING, 0},
    {"user_name", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "USER_NAME: (optional) name of user", -1, LRMT_STRING, 0},
    {"maximum_sga_heap_size", 0, nullptr, nullptr, nullptr, &kDefaultSgaValue, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "MAXIMUM_SGA_HEAP_SIZE", -1, LRMT_INT, 0},
    {"optimal_cache_size", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, "OPTIMAL_CACHE_SIZE", -1, LRMT_INT, 0},
    {"maximum_cache_size", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, "MAXIMUM_CACHE_SIZE", -1, LRMT_INT, 0},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0, 0, 0},
};

constinit const lrmbeh koubeh = {nullptr, nullptr, nullptr, nullptr, nullptr, 0};

void* kouodalc(void*, size_t size) { return malloc(size); }
void kouodfre(void*, void* memory) { free(memory); }
void kouodout(void*, const char* text, size_t len) { skguwrf(nullptr, "%.*s", static_cast<int>(len), text); }
void kouodfls(void*) { skgufls(nullptr); }
void kouomhndlr(void*, const char* text) { skguwrf(nullptr, "%s\n", text); }

int32_t kouogini(const koosf* sf, void* cctx, vtuenv** place, int32_t threaded, int32_t* errnum, void*,
                 char* errbuf, uint32_t* errlen, const char* params, size_t paramlen, lrmctx* lrm) {
  if (sf == nullptr || sf->alloc_koosf == nullptr || sf->free_koosf == nullptr || sf->output_koosf == nullptr ||
      sf->flush_koosf == nullptr) {
    return KOUO_NOSLOT;
  }
  if (place == nullptr) return KOUO_NOPLACE;

  // The parser reads a terminated text; the caller's is counted.
  if (params != nullptr && paramlen != 0) {
    if (paramlen > LRM_MAXSTRING) return KOUO_PARAMS;
    auto* text = static_cast<char*>(sf->alloc_koosf(cctx, paramlen + 1));
    if (text == nullptr) return KOUO_NOMEM;
    memcpy(text, params, paramlen);
    text[paramlen] = '\0';
    const int32_t rc = lrmpst(lrm, &koubeh, kouopt, text);
    sf->free_koosf(cctx, text);
    if (rc != 0) return KOUO_PARAMS;
  } else if (lrmpst(lrm, &koubeh, kouopt, "") != 0) {
    return KOUO_PARAMS;
  }

  auto* b = static_cast<kouenv*>(sf->alloc_koosf(cctx, sizeof(kouenv)));
  if (b == nullptr) return KOUO_NOMEM;
  if (reinterpret_cast<uintptr_t>(b) % alignof(kouenv) != 0) {
    sf->free_koosf(cctx, b);
    return KOUO_NOMEM;
  }
  memset(static_cast<void*>(b), 0, sizeof *b);
  vtuenv* env = &b->hdr_kouenv;
  kgsmp* ctx = &b->ctx_kouenv;
  *place = env;
  kogmigp(env, ctx);
  kogmigs(env, &b->sga_kouenv);
  kogmigu(env, &b->uga_kouenv);
  ctx->kgsmpg = &b->pgah_kouenv.ds_kogmhp;
  b->sga_kouenv.kgsmsg = &b->sgah_kouenv.ds_kogmhp;
  b->uga_kouenv.kgsmug = &b->ugah_kouenv.ds_kogmhp;
  env->userpga_vtuenv = &b->upg_kouenv;
  env->usersga_vtuenv = &b->usg_kouenv;
  env->clientsf_vtuenv = sf;
  env->clienctx_vtuenv = cctx;
  kgefpi(ctx);
  ctx->kgsfpt = &kogsfv;
  ctx->kgsdtf = &b->zero_kouenv;

  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    setup(b, threaded, lrm);
    kgefrpop(ctx, &fr);
    return KOUO_OK;
  }
  report(ctx, errnum, errbuf, errlen);
  release(b);
  *place = nullptr;
  kouofre(env);
  return KOUO_ERROR;
}

int32_t kouoini(vtuenv** place, int32_t threaded, void*, void*, void* cctx, kouoalcfn alloc, kouofrefn free,
                void* errhp, char* errbuf, uint32_t* errlen) {
  koosf* sf = nullptr;
  if (alloc != nullptr && free != nullptr) {
    sf = static_cast<koosf*>(alloc(cctx, sizeof(koosf)));
    if (sf == nullptr) return KOUO_NOMEM;
    *sf = koosf{alloc, free, kouodout, kouodfls};
  } else {
    cctx = nullptr;
    sf = static_cast<koosf*>(kouodalc(nullptr, sizeof(koosf)));
    if (sf == nullptr) return KOUO_NOMEM;
    *sf = koosf{kouodalc, kouodfre, kouodout, kouodfls};
  }
  lrmctx* lrm = lrmini(nullptr, kouomhndlr, nullptr, 0, nullptr, nullptr);
  if (lrm == nullptr) {
    sf->free_koosf(cctx, sf);
    return KOUO_PARAMS;
  }
  int32_t errnum = 0;
  const int32_t rc = kouogini(sf, cctx, place, threaded, &errnum, errhp, errbuf, errlen, nullptr, 0, lrm);
  lrmtrm(lrm);
  // A set-up that failed before the block existed leaves the vector here.
  if (rc != KOUO_OK && rc != KOUO_ERROR) sf->free_koosf(cctx, sf);
  return errnum != 0 ? errnum : rc;
}

int32_t kouotrm(vtuenv* env, void*, char* errbuf, uint32_t* errlen) {
  if (env == nullptr) return KOUO_NOPLACE;
  kgsmp* ctx = env->pga_vtuenv;
  kgeres(ctx);
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    // A termination refused (marked objects left) may be tried again: the
    // pickler's context is destroyed once.
    if (kopugp(ctx) != nullptr) {
      kopodst(ctx, kopugp(ctx)->ctx_kopug);
      kopugp(ctx)->ctx_kopug = nullptr;
    }
    koctmu(ctx);
    kohugc(ctx);
    kgefrpop(ctx, &fr);
  } else {
    return report(ctx, nullptr, errbuf, errlen);
  }
  release(reinterpret_cast<kouenv*>(env));
  kouofre(env);
  return KOUO_OK;
}

void kouofre(vtuenv* env) {
  if ((env->gblflag_vtuenv & VTUENV_THREADED) != 0) sltsmxd(sltsini(), &env->mutex_vtuenv);
  const koosf* sf = env->clientsf_vtuenv;
  void* cctx = env->clienctx_vtuenv;
  sf->free_koosf(cctx, env);
  sf->free_koosf(cctx, const_cast<koosf*>(sf));
}

}  // extern "C"
