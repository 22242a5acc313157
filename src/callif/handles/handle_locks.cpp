// The recursive lock of the handle interface: a thread-services mutex, a
// count of the owner's re-entries and the owner's thread id. A thread that
// already owns the handle only counts; any other thread waits on the mutex.
//
// The owner id is read by threads that do not hold the mutex (to learn
// whether they own it), so it is read and written atomically. A thread only
// ever finds its own id there when it wrote it itself, so relaxed accesses
// suffice; the mutex orders everything else.
#include <pthread.h>

#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"

namespace {

bool owned_by_caller(sltsctx *ts, const sltstidr *owner) {
  const uintptr_t flg = __atomic_load_n(&owner->flg_sltstidr, __ATOMIC_RELAXED);
  if ((flg & 0xFFu) != sltstidDefault) return false;
  sltstidr me;
  sltstgi(ts, &me);
  const uintptr_t thr = __atomic_load_n(&owner->thr_sltstidr, __ATOMIC_RELAXED);
  pthread_t a{}, b{};
  static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));
  __builtin_memcpy(&a, &thr, sizeof a);
  __builtin_memcpy(&b, &me.thr_sltstidr, sizeof b);
  return pthread_equal(a, b) != 0;
}

void set_owner(sltstidr *owner, const sltstidr *who) {
  __atomic_store_n(&owner->thr_sltstidr, who->thr_sltstidr, __ATOMIC_RELAXED);
  __atomic_store_n(&owner->flg_sltstidr, who->flg_sltstidr, __ATOMIC_RELAXED);
}

void acquire(sltsctx *ts, sltsmxt *mx, int16_t *ctr, sltstidr *owner) {
  if (owned_by_caller(ts, owner)) {
    ++*ctr;
    return;
  }
  sltsmna(ts, mx);
  sltstidr me;
  sltstgi(ts, &me);
  set_owner(owner, &me);
  *ctr = 0;
}

void release(sltsctx *ts, sltsmxt *mx, int16_t *ctr, sltstidr *owner) {
  if (*ctr > 0) {
    --*ctr;
    return;
  }
  const sltstidr none = {0, sltstidNull};
  set_owner(owner, &none);
  sltsmnr(ts, mx);
}

// The handle whose mutex guards h, or null when h is not locked.
kpdGHM *guard_of(kpdGH *h) {
  if (h == nullptr) return nullptr;
  uint32_t type = h->Type_kpdGH;
  if (type == KPU_HTYPE_BIND || type == KPU_HTYPE_DEFINE) {
    h = h->Parent_kpdGH;
    if (h == nullptr) return nullptr;
    type = h->Type_kpdGH;
  }
  if (!kpuhmtx(type) || !kpuenvthr(h->Env_kpdGH)) return nullptr;
  return reinterpret_cast<kpdGHM *>(h);
}

}  // namespace

extern "C" int kpuhmtx(uint32_t type) {
  switch (type) {
    case KPU_HTYPE_ENV: case KPU_HTYPE_ERROR: case KPU_HTYPE_SVCCTX: case KPU_HTYPE_STMT:
    case KPU_HTYPE_DESCRIBE: case KPU_HTYPE_SERVER: case KPU_HTYPE_SESSION: case KPU_HTYPE_TRANS:
    case KPU_HTYPE_SECURITY:
      return 1;
    default:
      return 0;
  }
}

extern "C" int kpuenvthr(const kpdEnv *env) {
  return env != nullptr && (env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM.Flags_kpdGH & KPU_ENV_THREADED) != 0;
}

extern "C" int kpumxini(sltsmxt *mx, int16_t *ctr, sltstidr *tid) {
  *ctr = 0;
  const sltstidr none = {0, sltstidNull};
  set_owner(tid, &none);
  return sltsmxi(kpummSltsCtx(), mx) == 0 ? 0 : -1;
}

extern "C" void kpumxdst(sltsmxt *mx) { sltsmxd(kpummSltsCtx(), mx); }

extern "C" void kpumxacq(sltsctx *ts, sltsmxt *mx, int16_t *ctr, sltstidr *tid) { acquire(ts, mx, ctr, tid); }

extern "C" void kpumxrel(sltsctx *ts, sltsmxt *mx, int16_t *ctr, sltstidr *tid) { release(ts, mx, ctr, tid); }

extern "C" void kpumxlck(kpdGH *h) {
  kpdGHM *m = guard_of(h);
  if (m != nullptr) acquire(kpummSltsCtx(), &m->mutex_kpdGHM, &m->mxctr_kpdGHM, &m->tid_kpdGHM);
}

extern "C" void kpumxulk(kpdGH *h) {
  kpdGHM *m = guard_of(h);
  if (m != nullptr) release(kpummSltsCtx(), &m->mutex_kpdGHM, &m->mxctr_kpdGHM, &m->tid_kpdGHM);
}

extern "C" void kpusvclck(kpdSvc *svc) {
  if (svc == nullptr) return;
  kpumxlck(&svc->Gen_kpdSvc.Gen_kpdGHM);
  if (svc->User_kpdSvc != nullptr) kpumxlck(&svc->User_kpdSvc->Gen_kpdUsr.Gen_kpdGHM);
  if (svc->Txtion_kpdSvc != nullptr) kpumxlck(&svc->Txtion_kpdSvc->Gen_kpdTxn.Gen_kpdGHM);
  if (svc->Server_kpdSvc != nullptr) kpumxlck(&svc->Server_kpdSvc->Gen_kpdSrv.Gen_kpdGHH.Gen_kpdGHM);
}

extern "C" void kpusvculk(kpdSvc *svc) {
  if (svc == nullptr) return;
  if (svc->Server_kpdSvc != nullptr) kpumxulk(&svc->Server_kpdSvc->Gen_kpdSrv.Gen_kpdGHH.Gen_kpdGHM);
  if (svc->Txtion_kpdSvc != nullptr) kpumxulk(&svc->Txtion_kpdSvc->Gen_kpdTxn.Gen_kpdGHM);
  if (svc->User_kpdSvc != nullptr) kpumxulk(&svc->User_kpdSvc->Gen_kpdUsr.Gen_kpdGHM);
  kpumxulk(&svc->Gen_kpdSvc.Gen_kpdGHM);
}

extern "C" void kpuehlck(kpdEnv *env) {
  if (kpuenvthr(env)) acquire(kpummSltsCtx(), &env->mutexEhp_kpdEnv, &env->mxctrEhp_kpdEnv, &env->tidEhp_kpdEnv);
}

extern "C" void kpuehulk(kpdEnv *env) {
  if (kpuenvthr(env)) release(kpummSltsCtx(), &env->mutexEhp_kpdEnv, &env->mxctrEhp_kpdEnv, &env->tidEhp_kpdEnv);
}

extern "C" int32_t kpuiDelMutex(kpdGH *h, uint32_t type) {
  if (type < KPU_HTYPE_FIRST || type > KPU_HTYPE_LAST) return KPU_E_MUTEXTYPE;
  if (!kpuhmtx(type)) return 0;
  kpdGHM *m = guard_of(h);
  if (m == nullptr) return 0;
  acquire(kpummSltsCtx(), &m->mutex_kpdGHM, &m->mxctr_kpdGHM, &m->tid_kpdGHM);
  const int16_t held = m->mxctr_kpdGHM;
  release(kpummSltsCtx(), &m->mutex_kpdGHM, &m->mxctr_kpdGHM, &m->tid_kpdGHM);
  if (held != 0) return KPU_E_INUSE;
  if (type == KPU_HTYPE_ENV) {
    kpdEnv *env = reinterpret_cast<kpdEnv *>(h);
    acquire(kpummSltsCtx(), &env->mutexEhp_kpdEnv, &env->mxctrEhp_kpdEnv, &env->tidEhp_kpdEnv);
    const int16_t heapheld = env->mxctrEhp_kpdEnv;
    release(kpummSltsCtx(), &env->mutexEhp_kpdEnv, &env->mxctrEhp_kpdEnv, &env->tidEhp_kpdEnv);
    if (heapheld != 0) return KPU_E_INUSE;
  }
  return 0;
}
