// The session's cursor cache, its close and cancel lists, and what a
// statement's release does with its cursor.
#include "callif/cursors/cursor_cache.h"

#include <string.h>

#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "twotask/failover/failover_context.h"
#include "twotask/host/upi.h"

namespace {

kpdGH *gh(void *h) { return static_cast<kpdGH *>(h); }
kpdGH *env_of(const void *h) { return gh(static_cast<const kpdGH *>(h)->Env_kpdGH); }

kpdBkt *bucket_of(kpdUsr *usr, int32_t cno) {
  return &usr->bkt_kpdUsr[static_cast<uint32_t>(cno) % KPU_USR_BUCKETS];
}

bool same_entry(const kpdcctx *a, const kpdcctx *b) {
  return a->srvh_kpdcctx == b->srvh_kpdcctx && kpueq_auth(a->auth_kpdcctx, b->auth_kpdcctx) != 0 &&
         a->cno_kpdcctx == b->cno_kpdcctx;
}

// Unlinks the entry of the bucket that matches cctx; the unlinked entry,
// or null when none matches.
kpdcctx *unlink_matching(kpdcctx *cctx) {
  kpdUsr *usr = cctx->auth_kpdcctx;
  if (usr == nullptr) return nullptr;
  kpdBkt *b = bucket_of(usr, cctx->cno_kpdcctx);
  for (kpdcctx **at = &b->head_kpdBkt; *at != nullptr; at = &(*at)->next_kpdcctx) {
    if (same_entry(*at, cctx)) {
      kpdcctx *found = *at;
      *at = found->next_kpdcctx;
      found->next_kpdcctx = nullptr;
      if (b->cnt_kpdBkt > 0) --b->cnt_kpdBkt;
      return found;
    }
  }
  return nullptr;
}

int32_t protocol_of(const kpdcctx *c) {
  return c->srvh_kpdcctx != nullptr ? c->srvh_kpdcctx->Hst_kpdSrv.hstpro : 0;
}

// Drops the statement's link to the context (the one its protocol uses).
void unlink_statement(kpdcctx *c) {
  kpdStm *stm = c->stmh_kpdcctx;
  if (stm != nullptr) {
    if (stm->v8scctx_kpdStm == c) stm->v8scctx_kpdStm = nullptr;
    if (stm->v7scctx_kpdStm == c) stm->v7scctx_kpdStm = nullptr;
  }
  c->stmh_kpdcctx = nullptr;
}

void push_close(kpdUsr *usr, kpdcctx *c) {
  c->flg_kpdcctx = KPUC_TOCLOSE;
  c->next_kpdcctx = usr->iclst_kpdUsr;
  usr->iclst_kpdUsr = c;
  ++usr->niclst_kpdUsr;
}

void free_cancel_nodes(kpdUsr *usr) {
  kpdcclst *n = usr->cclst_kpdUsr;
  while (n != nullptr) {
    kpdcclst *next = n->next_kpdcclst;
    kpuhhfre(env_of(usr), n, "cancel cursor lst");
    n = next;
  }
  usr->cclst_kpdUsr = nullptr;
  usr->ncclst_kpdUsr = 0;
}

// Frees every context of a chain (each unlinked from its statement) and
// empties it.
void free_chain(kpdcctx **head, uint32_t *count) {
  kpdcctx *c = *head;
  while (c != nullptr) {
    kpdcctx *next = c->next_kpdcctx;
    unlink_statement(c);
    kpuhhfre(env_of(c->auth_kpdcctx), c, "kpuc: free cctxp");
    c = next;
  }
  *head = nullptr;
  *count = 0;
}

// The session of the service context that the connection's call runs for.
kpdUsr *session_of(hstdef *hst) {
  auto *svc = static_cast<kpdSvc *>(hst->hstv8Svc);
  return svc != nullptr ? svc->User_kpdSvc : nullptr;
}

}  // namespace

extern "C" int kpucnolists(uint32_t fcode) {
  switch (fcode) {
    case 59: case 69: case 81: case 82: case 84: case 88: case 89: case 90:
      return 1;
    default:
      return 0;
  }
}

extern "C" int32_t kpuccc(kpdSrv *srv, kpdUsr *usr, kpdStm *stm, int32_t cno, uint8_t flag, kpdcctx **out) {
  *out = nullptr;
  auto *c = static_cast<kpdcctx *>(kpuhhalo(env_of(usr), sizeof(kpdcctx), "kpuc: alloc cctxp"));
  if (c == nullptr) return KPU_E_NOMEM;
  c->cno_kpdcctx = cno;
  c->flg_kpdcctx = flag;
  c->srvh_kpdcctx = srv;
  c->auth_kpdcctx = usr;
  c->stmh_kpdcctx = stm;
  *out = c;
  return 0;
}

extern "C" int32_t kpucic(kpdcctx *c, void *, kpdUsr *usr) {
  kpdBkt *b = bucket_of(usr, c->cno_kpdcctx);
  c->next_kpdcctx = b->head_kpdBkt;
  b->head_kpdBkt = c;
  ++b->cnt_kpdBkt;
  return 0;
}

extern "C" void kpuculnc(kpdcctx *c) {
  kpdcctx *found = unlink_matching(c);
  // Another record of the same entry is no longer reachable from anywhere.
  if (found != nullptr && found != c) {
    unlink_statement(found);
    kpucfc(found);
  }
}

extern "C" void kpucfc(kpdcctx *c) {
  if (c != nullptr) kpuhhfre(env_of(c->auth_kpdcctx), c, "kpuc: free cctxp");
}

extern "C" int32_t kpuc_svnwcsr(kpdSrv *srv, kpdUsr *usr, kpdStm *stm) {
  if (stm->Crsr_kpdStm <= 0) return 0;
  kpdcctx *c = nullptr;
  if (kpuccc(srv, usr, stm, stm->Crsr_kpdStm, KPUC_INUSE, &c) != 0) return KPU_E_NOMEM;
  if (srv->Hst_kpdSrv.hstpro < 5) stm->v7scctx_kpdStm = c;
  else stm->v8scctx_kpdStm = c;
  kpucic(c, nullptr, usr);
  return 0;
}

extern "C" int32_t kpuc_chkcsr(kpdSrv *srv, kpdUsr *usr, kpdStm *stm, int32_t *reusable) {
  kpdcctx *c = stm->v8scctx_kpdStm;
  // A cursor opened before a failover belonged to the lost connection. It
  // stays reusable on a server without a failover record, for a statement
  // without one, while the connection replays a query, or when no failover
  // raised the connection's generation since the statement's execute.
  const kwfcsch *fo = srv->Failover_kpdSrv;
  const kwfcstm *rec = stm->Failover_kpdStm;
  const bool failover_ok = fo == nullptr || rec == nullptr || (fo->replay_kwfcsch & 0x01u) != 0 ||
                           rec->gen_kwfcstm == fo->cur_kwfcsch.kwfnrgen;
  if (c != nullptr && c->flg_kpdcctx == KPUC_INUSE && c->auth_kpdcctx == usr && failover_ok) {
    *reusable = 1;
    return 0;
  }
  if (c != nullptr) kpucivscc(c);
  stm->v8scctx_kpdStm = nullptr;
  stm->Crsr_kpdStm = 0;
  stm->V7StmtHndl_kpdStm.kpucxcno = 0;
  *reusable = 0;
  return 0;
}

extern "C" void kpucivscc(kpdcctx *c) {
  // A context on the close list already stays there once.
  if (c->flg_kpdcctx != KPUC_INUSE) {
    unlink_statement(c);
    return;
  }
  kpdcctx *found = unlink_matching(c);
  if (found != nullptr && found != c) {
    unlink_statement(found);
    kpucfc(found);
  }
  unlink_statement(c);
  push_close(c->auth_kpdcctx, c);
}

extern "C" int32_t kpuccan(kpdcctx *c) {
  kpdUsr *usr = c->auth_kpdcctx;
  auto *n = static_cast<kpdcclst *>(kpuhhalo(env_of(usr), sizeof(kpdcclst), "cancel list"));
  if (n == nullptr) return KPU_E_NOMEM;
  n->cctx_kpdcclst = c;
  n->next_kpdcclst = usr->cclst_kpdUsr;
  usr->cclst_kpdUsr = n;
  ++usr->ncclst_kpdUsr;
  return 0;
}

extern "C" uint32_t kpucgcl(hstdef *hst, uint32_t **array, int32_t) {
  *array = nullptr;
  kpdUsr *usr = session_of(hst);
  if (usr == nullptr || usr->niclst_kpdUsr == 0) return 0;
  auto *a = static_cast<uint32_t *>(
      kpuhhalo(env_of(usr), usr->niclst_kpdUsr * sizeof(uint32_t), "kpuc: alloc scratch mem"));
  if (a == nullptr) return 0;
  uint32_t n = 0;
  for (kpdcctx *c = usr->iclst_kpdUsr; c != nullptr && n < usr->niclst_kpdUsr; c = c->next_kpdcctx) {
    a[n++] = static_cast<uint32_t>(c->cno_kpdcctx);
    c->flg_kpdcctx = KPUC_ANNOUNCED;
  }
  *array = a;
  return n;
}

extern "C" void kpucfcl(hstdef *hst) {
  kpdUsr *usr = session_of(hst);
  if (usr == nullptr) return;
  free_chain(&usr->iclst_kpdUsr, &usr->niclst_kpdUsr);
}

extern "C" uint32_t kpucgcanl(kpdUsr *usr, uint32_t **array) {
  *array = nullptr;
  if (usr == nullptr || usr->ncclst_kpdUsr == 0) return 0;
  auto *a = static_cast<uint32_t *>(
      kpuhhalo(env_of(usr), usr->ncclst_kpdUsr * sizeof(uint32_t), "kpuc: alloc cancel scratch mem"));
  if (a == nullptr) return 0;
  uint32_t n = 0;
  for (kpdcclst *l = usr->cclst_kpdUsr; l != nullptr && n < usr->ncclst_kpdUsr; l = l->next_kpdcclst)
    a[n++] = static_cast<uint32_t>(l->cctx_kpdcclst->cno_kpdcctx);
  *array = a;
  return n;
}

extern "C" void kpucfcanl(kpdUsr *usr, uint32_t *array) {
  if (usr == nullptr) return;
  free_cancel_nodes(usr);
  if (array != nullptr) kpuhhfre(env_of(usr), array, "kpuc: free cancel scratch mem");
}

extern "C" int32_t kpucfac(kpdUsr *usr) {
  free_chain(&usr->iclst_kpdUsr, &usr->niclst_kpdUsr);
  for (kpdBkt &b : usr->bkt_kpdUsr) free_chain(&b.head_kpdBkt, &b.cnt_kpdBkt);
  free_cancel_nodes(usr);
  return 0;
}

extern "C" void kpucia(kpdUsr *usr) {
  for (kpdBkt &b : usr->bkt_kpdUsr) {
    kpdcctx *c = b.head_kpdBkt;
    b.head_kpdBkt = nullptr;
    b.cnt_kpdBkt = 0;
    while (c != nullptr) {
      kpdcctx *next = c->next_kpdcctx;
      unlink_statement(c);
      if (c->srvh_kpdcctx != nullptr && protocol_of(c) > 4) {
        push_close(usr, c);
      } else {
        // A protocol-4 cursor is closed with its statement, never through
        // the close list.
        kpucfc(c);
      }
      c = next;
    }
  }
  free_cancel_nodes(usr);
}

namespace {

// Closes a protocol-4 cursor on the server at once: the call runs for the
// context's session, switched to for it, on the service context that last
// used the connection (else the statement's).
int32_t close_now(kpdStm *stm, kpdcctx *c) {
  kpdSrv *srv = c->srvh_kpdcctx;
  hstdef *hst = &srv->Hst_kpdSrv;
  auto *svc = static_cast<kpdSvc *>(hst->hstv8Svc);
  if (svc == nullptr) svc = stm->SvcCtx_kpdStm;
  clsdef rec{c->cno_kpdcctx};
  if (svc == nullptr || svc->Server_kpdSvc != srv) return upirtr(hst, 8, &rec);
  kpdUsr *own = svc->User_kpdSvc;
  svc->User_kpdSvc = c->auth_kpdcctx;
  if (own != c->auth_kpdcctx) gh(svc)->Flags_kpdGH |= KPU_SVC_SESSWITCH;
  const int32_t r = kpurcs(svc, 8, &rec);
  svc->User_kpdSvc = own;
  return r;
}

}  // namespace

extern "C" int32_t kpustmcrel(kpdStm *stm) {
  kpdcctx *v7 = stm->v7scctx_kpdStm;
  if (v7 != nullptr && protocol_of(v7) == 4) {
    const int32_t r = close_now(stm, v7);
    if (r != 0) return r;
    unlink_statement(v7);
    kpuculnc(v7);
    kpucfc(v7);
    return 0;
  }
  kpdcctx *v8 = stm->v8scctx_kpdStm;
  if (v8 != nullptr) kpucivscc(v8);
  if (v7 != nullptr) {
    // A cursor of a connection that is gone: nothing to tell a server.
    unlink_statement(v7);
    kpuculnc(v7);
    kpucfc(v7);
  }
  return 0;
}
