// The process record of the handle interface: the process mode, fixed by
// the first mode initialisation; the program's memory callbacks for process
// allocations; the thread-services context; the language object every
// environment builds its globalization context from.
//
// The record and the globalization layer's shared language data are kept
// under one process lock, so that threads of a threaded program never race
// on them; the lock is a leaf.
#include <pthread.h>
#include <string.h>

#include "callif/handles/handle_records.h"
#include "callif/heaps/heaps.h"
#include "nls/boot/nls_context.h"
#include "twotask/callbacks/callbacks.h"

namespace {

kpummst kpummgl;
pthread_mutex_t kpummmx = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

extern "C" void kpummlck(void) { pthread_mutex_lock(&kpummmx); }

extern "C" void kpummulk(void) { pthread_mutex_unlock(&kpummmx); }

extern "C" int kpummModeInit(uint32_t mode) {
  kpummlck();
  if (kpummgl.inited_kpumm != 0) {
    kpummulk();
    return 0;
  }
  sltsctx *ts = nullptr;
  if ((mode & KPUMM_THREADED) != 0) {
    if (lxzinit() != 0) {
      kpummulk();
      return -1;
    }
    ts = sltsini();
    if (ts == nullptr) {
      kpummulk();
      return -1;
    }
  }
  // Read without the lock by every call that locks a handle.
  __atomic_store_n(&kpummgl.sltsctxp_kpumm, ts, __ATOMIC_RELEASE);
  __atomic_store_n(&kpummgl.mode_kpumm, mode, __ATOMIC_RELEASE);
  kpummgl.inited_kpumm = 1;
  kpummulk();
  return 0;
}

extern "C" uint32_t kpummtsf(void) {
  return __atomic_load_n(&kpummgl.mode_kpumm, __ATOMIC_ACQUIRE) & KPUMM_THREADED;
}

extern "C" uint32_t kpummobj(void) {
  return __atomic_load_n(&kpummgl.mode_kpumm, __ATOMIC_ACQUIRE) & KPUMM_OBJECT;
}

extern "C" sltsctx *kpummSltsCtx(void) {
  return __atomic_load_n(&kpummgl.sltsctxp_kpumm, __ATOMIC_ACQUIRE);
}

extern "C" const char *kpummglstr(void) { return kpummgl.str_kpumm; }

extern "C" int kpummgg(kpummst **out) {
  *out = &kpummgl;
  return 0;
}

// The caller holds the process lock. Loads the language object for the
// process; a second load of the shared object gives its extra use back.
static int32_t load_language_object(void) {
  uint32_t status = 0;
  void **obj = lxlinit(nullptr, 1, &status);
  if (obj == nullptr || status == LXE_NOMEM) return KPU_E_LANGOBJ;
  void **prev = kpummgl.lxobjp_kpumm;
  if (prev != nullptr && prev == obj) {
    lxglo g;
    lxinitc(&g, obj, nullptr, 0);
    lxlterm(&g);
  }
  kpummgl.lxobjp_kpumm = obj;
  return 0;
}

extern "C" int32_t kpummpin(void *ctx, kpummalocf alloc, kpummfreef release, kpummralocf realloc,
                            const char *name) {
  const bool a = alloc != nullptr, f = release != nullptr, r = realloc != nullptr;
  if (a != f || a != r) return KPU_E_CALLBACKS;
  kpummlck();
  kpummgl.ctxp_kpumm = ctx;
  kpummgl.malocfp_kpumm = alloc;
  kpummgl.mfreefp_kpumm = release;
  kpummgl.mralocfp_kpumm = realloc;
  const int32_t rc = load_language_object();
  if (rc == 0) {
    const size_t n = name != nullptr ? strnlen(name, KPUMM_NAMESIZE - 1) : 0;
    memcpy(kpummgl.str_kpumm, name != nullptr ? name : "", n);
    kpummgl.str_kpumm[n] = '\0';
  }
  kpummulk();
  return rc;
}

// The language object of the process, loaded on first need when memory
// initialisation never ran. The caller holds the process lock.
extern "C" void **kpummlxobj(void) {
  if (kpummgl.lxobjp_kpumm == nullptr) load_language_object();
  return kpummgl.lxobjp_kpumm;
}

extern "C" void *kpummealloccb(size_t size, kpummfreef *release, void **ctx) {
  kpummlck();
  const kpummalocf alloc = kpummgl.malocfp_kpumm;
  void *c = kpummgl.ctxp_kpumm;
  *release = kpummgl.mfreefp_kpumm;
  *ctx = c;
  sltsctx *ts = kpummSltsCtx();
  kpummulk();
  if (alloc != nullptr) return alloc(c, size);
  *ctx = ts;
  return sktsfMalloc(ts, size);
}

extern "C" void kpummfreeto(kpummfreef release, void *ctx, void *memory) {
  if (memory == nullptr) return;
  if (release != nullptr) {
    release(ctx, memory);
  } else {
    sktsfFree(ctx, memory);
  }
}

extern "C" void *kpummealloc(size_t size) {
  kpummfreef release;
  void *ctx;
  return kpummealloccb(size, &release, &ctx);
}

extern "C" void kpummefree(void *memory) {
  kpummlck();
  const kpummfreef release = kpummgl.mfreefp_kpumm;
  void *ctx = release != nullptr ? kpummgl.ctxp_kpumm : kpummSltsCtx();
  kpummulk();
  kpummfreeto(release, ctx, memory);
}

extern "C" void *kpummalocfp(void *ctx, size_t size) {
  kpummlck();
  const kpummalocf alloc = kpummgl.malocfp_kpumm;
  kpummulk();
  return alloc != nullptr ? alloc(ctx, size) : sktsfMalloc(ctx, size);
}

extern "C" void kpummfreefp(void *ctx, void *memory) {
  kpummlck();
  const kpummfreef release = kpummgl.mfreefp_kpumm;
  kpummulk();
  kpummfreeto(release, ctx, memory);
}

extern "C" void *kpummralocfp(void *ctx, void *memory, size_t size) {
  kpummlck();
  const kpummralocf realloc = kpummgl.mralocfp_kpumm;
  kpummulk();
  return realloc != nullptr ? realloc(ctx, memory, size) : sktsfRealloc(ctx, memory, size);
}

extern "C" void kpummgnls(kpdGH *handle, lxglo **glo, lx_langid *lang, int national) {
  kpdEnv *env = handle->Env_kpdGH;
  *glo = &env->glo_kpdEnv;
  if (national == 1) {
    *lang = env->nlxd_kpdEnv;
    return;
  }
  if (handle->Type_kpdGH == KPU_HTYPE_SESSION) {
    const kpdUsr *usr = reinterpret_cast<const kpdUsr *>(handle);
    if (usr->lxd_kpdUsr != nullptr) {
      *lang = usr->lxd_kpdUsr;
      return;
    }
  }
  *lang = env->lxd_kpdEnv;
}
