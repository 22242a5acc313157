// Allocating and releasing handles. Every handle but the environment is
// carved from its parent's heap: binds and defines from their statement's
// (tied to the statement's handle mark, so that they die with it), every
// other handle from the environment's. The statement, describe and server
// handles carry their own heap descriptor directly behind the record.
#include <string.h>

#include "callif/cursors/cursor_cache.h"
#include "callif/security/security_handle.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/lobs/lob_buffer_services.h"
#include "objects/environment/kernel_vector.h"

namespace {

// Creates and destroys handles, driven by a table indexed by handle type. kpughndl picks the
// parent heap, takes one block, stamps the header, and then adds the mutex, the handle's own heap
// and the type's special state in that order, undoing the work if a step fails. kpufhndl checks
// the same header, releases what the handle owns, and only then wipes the header and returns the
// block to the parent's heap. Errors are recorded in the environment once that has been verified.
// The environment itself is not made here, but it is released here, on a path of its own.
constexpr size_t round8(size_t n) { return KPU_ROUND_EXTRA(n); }

// One row per handle type.
struct kpuhrow {
  size_t size;            // the record
  bool own_heap;          // a heap descriptor follows the record
  const char *alloc_com;  // comment of the allocation
  const char *free_com;   // and of the release
};

// Indexed by the type number itself, so the empty first row only fills place 0 and the order must
// follow the handle type constants. A true own_heap makes kpuhxoff reserve room for the heap
// descriptor and kpughndl initialise it.
const kpuhrow kpuhtab[KPU_HTYPE_LAST + 1] = {
    {0, false, nullptr, nullptr},
    {sizeof(kpdEnv), true, "alloc environment hndl", "free environment hndl"},
    {sizeof(kpdErr), false, "alloc error hndl", "free error hndl"},
    {sizeof(kpdSvc), false, "alloc service hndl", "free service hndl"},
    {sizeof(kpdStm), true, "alloc statement hndl", "free statement hndl"},
    {sizeof(kpdBnd), false, "alloc bind hndl", "free bind hndl"},
    {sizeof(kpdDfn), false, "alloc define hndl", "free define hndl"},
    {sizeof(kpdDsc), true, "alloc describe hndl", "free describe hndl"},
    {sizeof(kpdSrv), true, "alloc server hndl", "free server hndl"},
    {sizeof(kpdUsr), false, "alloc authentication hndl", "free authentication hndl"},
    {sizeof(kpdTxn), false, "alloc transaction hndl", "free transaction hndl"},
    {sizeof(kpdCoh), false, "alloc complex object hndl", "free complex object hndl"},
    {sizeof(kpdSec), false, "alloc security hndl", "free security hndl"},
};

// The server's connection context allocates from the server's own heap.
void *srv_alloc(void *ctx, size_t size, const char *comment) {
  return kpuhhalo(static_cast<kpdGH *>(ctx), size, comment);
}

// Takes the same context as srv_alloc, the server handle that set_up stored, so memory returns to
// the heap it came from.
void srv_free(void *ctx, void *mem, const char *comment) {
  kpuhhfre(static_cast<kpdGH *>(ctx), mem, comment);
}

// The cast counts on the header being the first part of kpdGHM. It makes sense only for types that
// have a mutex, so callers ask kpuhmtx first.
kpdGHM *mutex_of(kpdGH *h) { return reinterpret_cast<kpdGHM *>(h); }

// Gives a handle that failed its set-up back to its parent's heap.
void give_back(kpdGH *parent, kpdGH *h, uint32_t type) {
  // Matches the condition under which kpughndl made the mutex, so one that was not made is not
  // destroyed. The handle's own heap is not released here: a set_up that fails after using that
  // heap must release it itself, as the statement case does.
  if (kpuenvthr(h->Env_kpdGH) && kpuhmtx(type)) kpumxdst(&mutex_of(h)->mutex_kpdGHM);
  h->CheckWd_kpdGH = 0;
  h->Type_kpdGH = 0;
  kpuhhfre(parent, h, kpuhtab[type].free_com);
}

// Type-specific set-up after the header. 0, or the error to record.
int32_t set_up(kpdGH *h, uint32_t type) {
  switch (type) {
    case KPU_HTYPE_ERROR:
      reinterpret_cast<kpdErr *>(h)->embufsz_kpdErr = KPU_ERRBUF_SIZE;
      return 0;
    case KPU_HTYPE_STMT: {
      kpdStm *stm = reinterpret_cast<kpdStm *>(h);
      // Three steps follow, each tried only if the one before succeeded, so a null fo stands for
      // the failure of any of them.
      stm->hndlDurMrk_kpdStm = kpuhhmrk(h);
      stm->reqDurMrk_kpdStm = stm->hndlDurMrk_kpdStm != nullptr ? kpuhhmrk(h) : nullptr;
      void *fo = stm->reqDurMrk_kpdStm != nullptr
                     ? kpuhhalo(h, sizeof(kwfcstm), "alloc kwfcstm in stmt hndl")
                     : nullptr;
      if (fo == nullptr) {
        // Undone in reverse: the later mark first, then the handle mark, then the heap both were
        // taken from.
        if (stm->reqDurMrk_kpdStm != nullptr) kpuhhrsm(h, stm->reqDurMrk_kpdStm);
        if (stm->hndlDurMrk_kpdStm != nullptr) kpuhhrsm(h, stm->hndlDurMrk_kpdStm);
        kpuhhfrh(h);
        return KPU_E_NOMEM;
      }
      stm->Failover_kpdStm = static_cast<kwfcstm *>(fo);
      stm->Failover_kpdStm->chk_kwfcstm = KWFCSTM_CHECK;
      stm->V7StmtHndl_kpdStm.kpucxcwd = KPUCX_CWD;
      stm->V7StmtHndl_kpdStm.kpucxsth = stm;
      h->Flags_kpdGH |= KPU_STM_UNPREPARED;
      stm->TopRowCountPreFch_kpdStm = 1;
      return 0;
    }
    case KPU_HTYPE_SERVER: {
      hstdef *hst = &reinterpret_cast<kpdSrv *>(h)->Hst_kpdSrv;
      // The connection context gets the server handle as its context. Its heap is ready by now,
      // because kpughndl initialises it before calling set_up.
      hst->hstmalc = srv_alloc;
      hst->hstmfre = srv_free;
      hst->hstmctx = h;
      return 0;
    }
    case KPU_HTYPE_SECURITY:
      return kpuzhandleinit(reinterpret_cast<kpdSec *>(h));
    default:
      return 0;
  }
}

// Frees what a bind or define owns in its statement's heap.
void free_objctx(kpdGH *stmt, kpcoc **objctx) {
  kpcoc *oc = *objctx;
  if (oc == nullptr) return;
  // The inner block goes first, since its address is read from the object context that is released
  // next.
  if (oc->imgfdo_kpcoc != nullptr) kpuhhfre(stmt, oc->imgfdo_kpcoc, "FDO free");
  kpuhhfre(stmt, oc, "Free ObjCtx");
  *objctx = nullptr;
}

}  // namespace

extern "C" size_t kpuhxoff(uint32_t type) {
  if (type < KPU_HTYPE_ERROR || type > KPU_HTYPE_LAST) return 0;
  const kpuhrow &r = kpuhtab[type];
  // Record and heap descriptor are rounded separately, which puts the descriptor at round8(size),
  // the place kpughndl points to. For a statement the order is record, heap descriptor, extra
  // memory.
  return round8(r.size) + (r.own_heap ? round8(sizeof(kpgmds)) : 0);
}

extern "C" int32_t kpurs2sh(void) { return 0; }

extern "C" int32_t kpughndl(kpdGH *parent, kpdGH **hndlpp, uint32_t type, size_t xtramem_sz,
                            void **usrmempp) {
  if (hndlpp == nullptr || type < KPU_HTYPE_ERROR || type > KPU_HTYPE_LAST) return KPU_INVALID_HANDLE;
  const bool under_stmt = type == KPU_HTYPE_BIND || type == KPU_HTYPE_DEFINE;
  kpdEnv *env;
  if (under_stmt) {
    // Binds and defines need a live statement, from which the environment is taken. For other
    // types the parent is only assumed to be an environment until the check below confirms it.
    if (!kpuhvld(parent, KPU_HTYPE_STMT)) return KPU_INVALID_HANDLE;
    env = parent->Env_kpdGH;
  } else {
    env = reinterpret_cast<kpdEnv *>(parent);
  }
  if (!kpuhvld(env, KPU_HTYPE_ENV)) return KPU_INVALID_HANDLE;
  if ((xtramem_sz != 0) != (usrmempp != nullptr)) {
    kpuenverr(env, KPU_E_EXTRAMEM);
    return KPU_ERROR;
  }
  const size_t off = kpuhxoff(type);
  // Leaves half of the size range for the record and the rounding, so the sum passed to the heap
  // cannot wrap.
  if (xtramem_sz > SIZE_MAX / 2) {
    kpuenverr(env, KPU_E_NOMEM);
    return KPU_ERROR;
  }
  kpdGH *heap_owner = under_stmt ? parent : &env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM;
  auto *h = static_cast<kpdGH *>(kpuhhalo(heap_owner, off + round8(xtramem_sz), kpuhtab[type].alloc_com));
  if (h == nullptr) {
    kpuenverr(env, KPU_E_NOMEM);
    return KPU_ERROR;
  }
  if (under_stmt) kpuhhmkf(parent, reinterpret_cast<kpdStm *>(parent)->hndlDurMrk_kpdStm, h);
  if (kpuhtab[type].own_heap) {
    reinterpret_cast<kpdGHH *>(h)->Heap_kpdGHH =
        reinterpret_cast<kpgmds *>(reinterpret_cast<char *>(h) + round8(kpuhtab[type].size));
  }
  if (usrmempp != nullptr) *usrmempp = reinterpret_cast<char *>(h) + off;
  h->CheckWd_kpdGH = KPU_CHECKWORD;
  h->Type_kpdGH = static_cast<uint8_t>(type);
  // kpufhndl releases the block into this parent's heap, so it must name the heap owner.
  h->Parent_kpdGH = heap_owner;
  h->Env_kpdGH = env;
  if (kpuenvthr(env) && kpuhmtx(type)) {
    kpdGHM *m = mutex_of(h);
    // Does not go through give_back, which would destroy a mutex that was never initialised.
    if (kpumxini(&m->mutex_kpdGHM, &m->mxctr_kpdGHM, &m->tid_kpdGHM) != 0) {
      h->CheckWd_kpdGH = 0;
      kpuhhfre(heap_owner, h, kpuhtab[type].free_com);
      kpuenverr(env, KPU_E_NOMEM);
      return KPU_ERROR;
    }
  }
  if (kpuhtab[type].own_heap) {
    const int32_t rc = kpuhhini(h);
    if (rc != 0) {
      give_back(heap_owner, h, type);
      kpuenverr(env, rc);
      return KPU_ERROR;
    }
  }
  // Runs last because a statement already allocates from its own heap here. The caller's pointer
  // receives the handle only once this has succeeded.
  const int32_t rc = set_up(h, type);
  if (rc != 0) {
    give_back(heap_owner, h, type);
    *hndlpp = nullptr;
    kpuenverr(env, rc);
    return KPU_ERROR;
  }
  *hndlpp = h;
  return KPU_SUCCESS;
}

namespace {

// The environment's release: object environment, mutexes, heap, memory.
int32_t free_environment(kpdEnv *env) {
  kpdGH *g = &env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM;
  kpumxlck(g);
  const kooosc *osc = nullptr;
  // Null when object support is off or the object environment was not started, and then there is
  // nothing to end.
  vtuenv *oenv = kpuobjenv(env, &osc);
  if (oenv != nullptr) {
    // What the object layer says while ending is not the caller's concern:
    // the environment goes either way.
    char msg[512];
    uint32_t len = sizeof msg;
    osc->kouotrm(oenv, nullptr, msg, &len);
    env->objenv_kpdEnv = nullptr;
  }
  kpumxulk(g);
  // The lock was let go just above, before its mutex is destroyed. The flag is set only after both
  // mutexes were made, so an environment whose mutex set-up failed skips this.
  if (kpuenvthr(env)) {
    kpumxdst(&env->Gen_kpdEnv.Gen_kpdGHH.mutex_kpdGHM);
    kpumxdst(&env->mutexEhp_kpdEnv);
  }
  // With the flag gone, kpumxlck and kpuehlck do nothing for this environment, so later steps
  // cannot touch the destroyed mutexes.
  g->Flags_kpdGH &= ~KPU_ENV_THREADED;
  // kpuinit hands out the environment before its heap is initialised, so one without a heap can
  // arrive here. The heap goes before the block, which contains its descriptor.
  if ((g->GenFlg_kpdGH & KPU_GEN_OWNHEAP) != 0) kpuhhfrh(g);
  kpummfreeto(env->mfreefp_kpdEnv, env->mctxp_kpdEnv, env);
  return KPU_SUCCESS;
}

// The statement's release under its locks: its server cursor, its marks
// and its heap. 0 or the error to record.
int32_t free_statement(kpdStm *stm) {
  kpdGH *g = &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM;
  kpdSvc *svc = stm->SvcCtx_kpdStm;
  kpumxlck(g);
  kpusvclck(svc);
  const int32_t rc = kpustmcrel(stm);
  // If the cursor cannot be released, marks and heap are left alone and the statement stays a
  // valid handle.
  if (rc == 0) {
    if (stm->reqDurMrk_kpdStm != nullptr) kpuhhrsm(g, stm->reqDurMrk_kpdStm);
    if (stm->hndlDurMrk_kpdStm != nullptr) kpuhhrsm(g, stm->hndlDurMrk_kpdStm);
    kpuhhfrh(g);
  }
  // Locks are dropped in the opposite order to taking them. The statement's mutex is in its
  // record, which lies in the environment's heap, so it outlasts the heap just released.
  kpusvculk(svc);
  kpumxulk(g);
  return rc;
}

}  // namespace

extern "C" int32_t kpufhndl(kpdGH *h, uint32_t type) {
  if (type < KPU_HTYPE_FIRST || type > KPU_HTYPE_LAST || !kpuhvld(h, type)) return KPU_INVALID_HANDLE;
  kpdEnv *env = h->Env_kpdGH;
  if (!kpuhvld(env, KPU_HTYPE_ENV)) return KPU_INVALID_HANDLE;
  if ((type == KPU_HTYPE_BIND || type == KPU_HTYPE_DEFINE) && !kpuhvld(h->Parent_kpdGH, KPU_HTYPE_STMT)) {
    return KPU_INVALID_HANDLE;
  }
  // Leaves early because an environment has no parent heap to go back to: its block returns
  // through its recorded callback.
  if (type == KPU_HTYPE_ENV) return free_environment(env);

  // A handle a call of this thread still holds stays as it is.
  if (kpuenvthr(env)) {
    // Takes the lock and looks at the re-entry count. If this thread already held the handle once,
    // the count goes from 0 to 1 and the release is refused; if another thread holds it, the call
    // waits.
    const int32_t held = kpuiDelMutex(h, type);
    if (held != 0) {
      kpuenverr(env, held);
      return KPU_ERROR;
    }
  }

  kpdGH *envh = &env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM;
  int32_t rc = 0;
  switch (type) {
    case KPU_HTYPE_STMT:
      rc = free_statement(reinterpret_cast<kpdStm *>(h));
      break;
    case KPU_HTYPE_BIND:
      free_objctx(h->Parent_kpdGH, &reinterpret_cast<kpdBnd *>(h)->objctx_kpdBnd);
      break;
    case KPU_HTYPE_DEFINE:
      free_objctx(h->Parent_kpdGH, &reinterpret_cast<kpdDfn *>(h)->objctx_kpdDfn);
      break;
    case KPU_HTYPE_DESCRIBE:
    case KPU_HTYPE_SERVER:
      kpumxlck(h);
      // Parameter descriptors made under a describe handle live in this heap and go with it.
      kpuhhfrh(h);
      kpumxulk(h);
      break;
    case KPU_HTYPE_SESSION: {
      kpdUsr *usr = reinterpret_cast<kpdUsr *>(h);
      kpumxlck(h);
      // The flags say whether the handle owns its copy of the name or password; without the flag
      // the pointer is left alone.
      if ((h->Flags_kpdGH & KPU_USR_OWNUSER) != 0) kpuhhfre(envh, usr->Username_kpdUsr, "free Username_kpdUsr");
      if ((h->Flags_kpdGH & KPU_USR_OWNPASS) != 0) kpuhhfre(envh, usr->Password_kpdUsr, "free Password_kpdUsr");
      kpuhhfre(envh, usr->lxhp_kpdUsr, "free date format");
      kpullbsust(usr);
      kpumxulk(h);
      break;
    }
    case KPU_HTYPE_TRANS:
      kpumxlck(h);
      kpuhhfre(envh, reinterpret_cast<kpdTxn *>(h)->XID_kpdTxn, "free XID_kpdTxn");
      kpumxulk(h);
      break;
    case KPU_HTYPE_SECURITY:
      kpumxlck(h);
      rc = kpuzhdlterm(reinterpret_cast<kpdSec *>(h));
      kpumxulk(h);
      break;
    case KPU_HTYPE_ERROR: {
      kpdErr *err = reinterpret_cast<kpdErr *>(h);
      kpumxlck(h);
      if ((h->Flags_kpdGH & KPU_ERR_DIAGREC) != 0) kpuhhfre(envh, err->DiagRecs_kpdErr, "free DiagRecs_kpdErr");
      kpumxulk(h);
      break;
    }
    default:
      break;
  }
  // A failed release returns before the header is wiped, so the handle still passes kpuhvld and
  // can be released again.
  if (rc != 0) {
    kpuenverr(env, rc);
    return KPU_ERROR;
  }
  // Wiped while the memory is still the handle's. From here on the type must come from the
  // parameter, as the header no longer holds it.
  h->CheckWd_kpdGH = 0;
  h->Type_kpdGH = 0;
  if (kpuenvthr(env) && kpuhmtx(type)) kpumxdst(&mutex_of(h)->mutex_kpdGHM);
  // The parent field was not wiped, so it still names the heap: the statement's for a bind or
  // define, the environment's for the others.
  kpuhhfre(h->Parent_kpdGH, h, kpuhtab[type].free_com);
  return KPU_SUCCESS;
}
