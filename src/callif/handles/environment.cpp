// The environment handle and process initialisation of the handle
// interface.
//
// An environment is one process allocation laid out as: the kpdEnv record,
// the generic context, the heap descriptor of the environment's own heap,
// the trigger word of the context, then the caller's extra memory. It
// remembers the free callback that allocated it, so that it goes back
// through the same one whatever callbacks the process records later.
#include <string.h>

#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/lobs/lob_buffer_services.h"
#include "callif/objects/object_data_transfer.h"
#include "nls/handles/language_environment.h"
#include "objects/environment/kernel_vector.h"

namespace {

constexpr size_t round_to(size_t n, size_t a) { return (n + a - 1) / a * a; }

constexpr size_t kpuenvctx = round_to(sizeof(kpdEnv), alignof(kgsmp));
constexpr size_t kpuenvheap = round_to(kpuenvctx + sizeof(kgsmp), alignof(kpgmds));
constexpr size_t kpuenvtrig = round_to(kpuenvheap + sizeof(kpgmds), alignof(uint32_t));
constexpr size_t kpuenvxtra = round_to(kpuenvtrig + sizeof(uint32_t), KPU_EXTRA_ALIGN);

// Sets up the environment's globalization context and its two language
// handles from the process's language object and the language
// environment. Both handles stay null when no handle can be built.
void init_language(kpdEnv *env) {
  kpummlck();
  lxinitc(&env->glo_kpdEnv, kpummlxobj(), nullptr, 0);
  env->lxd_kpdEnv = lxhcurrlangid(&env->lxhbuf_kpdEnv, &env->glo_kpdEnv);
  env->lxh_kpdEnv = env->lxd_kpdEnv != nullptr ? &env->lxhbuf_kpdEnv : nullptr;
  if (env->lxh_kpdEnv != nullptr) {
    env->nlxhbuf_kpdEnv = env->lxhbuf_kpdEnv;
    env->nlxd_kpdEnv = lxhnlangid(&env->nlxhbuf_kpdEnv, 1, &env->glo_kpdEnv);
    env->nlxh_kpdEnv = env->nlxd_kpdEnv != nullptr ? &env->nlxhbuf_kpdEnv : nullptr;
  }
  kpummulk();
}

// Makes the environment's object environment through the first operation
// of the object service vector, with the process's memory context and
// callbacks, so that object memory comes from where the program said.
int32_t start_objects(kpdEnv *env, const kooosc *v) {
  kpummst *pm = nullptr;
  kpummgg(&pm);
  kpummlck();
  void *cctx = pm->ctxp_kpumm;
  kpummulk();
  const int32_t threaded = (env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM.Flags_kpdGH & KPU_ENV_THREADED) != 0 ? 1 : 0;
  char msg[128];
  uint32_t len = sizeof msg;
  vtuenv *oenv = nullptr;
  const int32_t rc = v->kouoini(&oenv, threaded, nullptr, nullptr, cctx, kpummalocfp, kpummfreefp, nullptr, msg, &len);
  if (rc != 0) return rc;
  env->objenv_kpdEnv = oenv;
  return 0;
}

}  // namespace

extern "C" const kooosc *kpuobjsv(void) {
  // One vector serves every environment; it holds only the entry points.
  static const kooosc vector = [] {
    kooosc v;
    kouoios(&v);
    return v;
  }();
  return &vector;
}

extern "C" vtuenv *kpuobjenv(const kpdEnv *env, const kooosc **vector) {
  if (kpummobj() == 0 || env == nullptr || env->objenv_kpdEnv == nullptr || env->osc_kpdEnv == nullptr)
    return nullptr;
  *vector = static_cast<const kooosc *>(env->osc_kpdEnv);
  return static_cast<vtuenv *>(env->objenv_kpdEnv);
}

extern "C" void kpuenvlayout(kpuenvlay *lay) {
  lay->ctx_off = kpuenvctx;
  lay->heap_off = kpuenvheap;
  lay->trig_off = kpuenvtrig;
  lay->extra_off = kpuenvxtra;
}

extern "C" int kpuhvld(const void *h, uint32_t type) {
  if (h == nullptr) return 0;
  const kpdGH *g = static_cast<const kpdGH *>(h);
  return g->CheckWd_kpdGH == KPU_CHECKWORD && g->Type_kpdGH == type;
}

extern "C" void kpuenverr(kpdEnv *env, int32_t errnum) {
  kpdGH *g = &env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM;
  kpumxlck(g);
  env->errno_kpdEnv = errnum;
  kpumxulk(g);
}

extern "C" int32_t kpuinit(kpdEnv **envp, uint32_t mode, size_t xtramem_sz, void **usrmempp,
                           int32_t skip) {
  if (envp == nullptr) return KPU_ERROR;
  // Refused before there is an environment to record why in: the caller's
  // pointer says that none was made.
  *envp = nullptr;
  if ((mode & ~KPU_ENV_NOMUTEX) != 0) return KPU_ERROR;
  if ((xtramem_sz != 0) != (usrmempp != nullptr)) return KPU_ERROR;
  if (xtramem_sz > SIZE_MAX / 2) return KPU_ERROR;
  const size_t total = kpuenvxtra + round_to(xtramem_sz, KPU_EXTRA_ALIGN);
  kpummfreef release = nullptr;
  void *cbctx = nullptr;
  auto *block = static_cast<char *>(kpummealloccb(total, &release, &cbctx));
  if (block == nullptr) return KPU_ERROR;
  memset(block, 0, total);

  auto *env = reinterpret_cast<kpdEnv *>(block);
  kpdGH *g = &env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM;
  env->pga_kpdEnv = reinterpret_cast<kgsmp *>(block + kpuenvctx);
  env->Gen_kpdEnv.Heap_kpdGHH = reinterpret_cast<kpgmds *>(block + kpuenvheap);
  env->trigger_kpdEnv = reinterpret_cast<uint32_t *>(block + kpuenvtrig);
  env->mfreefp_kpdEnv = release;
  env->mctxp_kpdEnv = cbctx;
  if (usrmempp != nullptr) *usrmempp = block + kpuenvxtra;
  g->CheckWd_kpdGH = KPU_CHECKWORD;
  g->Type_kpdGH = KPU_HTYPE_ENV;
  g->Parent_kpdGH = nullptr;
  g->Env_kpdGH = env;
  // From here on the caller gets the environment, so that an error recorded
  // in it can be read and the environment freed.
  *envp = env;

  if (kpummtsf() != 0) {
    if ((mode & KPU_ENV_NOMUTEX) == 0) {
      kpdGHM *m = &env->Gen_kpdEnv.Gen_kpdGHH;
      if (kpumxini(&m->mutex_kpdGHM, &m->mxctr_kpdGHM, &m->tid_kpdGHM) != 0) return KPU_ERROR;
      if (kpumxini(&env->mutexEhp_kpdEnv, &env->mxctrEhp_kpdEnv, &env->tidEhp_kpdEnv) != 0) {
        kpumxdst(&m->mutex_kpdGHM);
        return KPU_ERROR;
      }
      g->Flags_kpdGH |= KPU_ENV_THREADED;
    }
  } else if ((mode & KPU_ENV_NOMUTEX) != 0) {
    env->errno_kpdEnv = KPU_E_NOTTHREADED;
    return KPU_ERROR;
  }

  const int32_t rc = kpuhhini(g);
  if (rc != 0) {
    kpuenverr(env, rc);
    return KPU_ERROR;
  }
  if (skip == 0) init_language(env);
  if (kpummobj() != 0) {
    const kooosc *v = kpuobjsv();
    env->osc_kpdEnv = v;
    // The object layer's data manager reaches the server through this
    // interface's object data transfer call.
    koudhiset(&kpukodhi);
    if (skip == 0) {
      const int32_t orc = start_objects(env, v);
      if (orc != 0) {
        kpuenverr(env, orc);
        return KPU_ERROR;
      }
    }
  }
  // The object layer's LOB buffering reaches this layer through the
  // services registered here.
  const int32_t lb = kpullbspgi(env, kolbsu);
  if (lb != 0) {
    kpuenverr(env, lb);
    return KPU_ERROR;
  }
  return KPU_SUCCESS;
}

extern "C" int32_t kpupin(uint32_t mode, void *ctxp, void *(*malocfp)(void *, size_t),
                          void *(*ralocfp)(void *, void *, size_t), void (*mfreefp)(void *, void *)) {
  if ((mode & ~(KPUMM_THREADED | KPUMM_OBJECT)) != 0) return KPU_ERROR;
  if (kpummModeInit(mode) != 0) return KPU_E_NOMEM;
  return kpummpin(ctxp, malocfp, mfreefp, ralocfp, "kpumm heap");
}
