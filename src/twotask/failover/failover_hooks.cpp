// The failover layer's hooks in the round trip: re-authentication before a
// call, the session-end hook before a dead connection is detached, and the
// failover of a lost connection.
//
// The failover runs inside the round trip of the call that lost its
// connection and makes calls of its own on the same server handle (attach,
// session begin, instance information). Those calls come back through the
// round trip and its hooks; the progress word marks the failover as
// running so that they pass through the hooks untouched.
#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "twotask/failover/failover_context.h"
#include "twotask/failover/failover_internal.h"
#include "twotask/host/upi.h"

namespace {

// Progress bits of our own, beside the steps: a call of kwfcfoc is running
// (so the calls it makes meet no second failover), and event 1 was sent.
constexpr uint32_t kRunning = 0x1;
constexpr uint32_t kEndSent = 0x2;

bool busy(const kwfcsch *ctx) {
  return (ctx->progress_kwfcsch & kRunning) != 0 || (ctx->state_kwfcsch & KWFC_ST_UNDERWAY) != 0;
}

int32_t call_back(kwfcsch *ctx, kpdSvc *svc, uint32_t event) {
  return ctx->cb_kwfcsch(svc, kwfc_gh(svc)->Env_kpdGH, ctx->cbctx_kwfcsch, ctx->type_kwfcsch, event);
}

bool has_callback(const kwfcsch *ctx) {
  return (ctx->state_kwfcsch & KWFC_ST_CALLBACK) != 0 && ctx->cb_kwfcsch != nullptr;
}

// Puts the host extension set aside before the session begin back. The
// copy goes back only into the extension it was set aside from: one torn
// down meanwhile gave back what the copy's frames held, and one that a lost
// connection moved to the backup gives it back now, so that no extension
// keeps pointing at the copy, which is freed next.
void take_back(kwfcsch *ctx, kpdSrv *srv) {
  hstex1 *copy = ctx->savext_kwfcsch;
  hstdef *hst = &srv->Hst_kpdSrv;
  if (hst->hsteun.hstext != nullptr && hst->hsteun.hstext->hx1aside == copy) {
    upi_ext_take_back(hst, hst->hsteun.hstext, copy);
    return;
  }
  kpdSrv *b = ctx->bsrv_kwfcsch;
  if (b != nullptr && b->Hst_kpdSrv.hsteun.hstext != nullptr && b->Hst_kpdSrv.hsteun.hstext->hx1aside == copy)
    upi_ext_drop_aside(&b->Hst_kpdSrv, b->Hst_kpdSrv.hsteun.hstext);
}

}  // namespace

void kwfc_exchange_ext(kpdSrv *from, kpdSrv *to) {
  hstdef *a = &from->Hst_kpdSrv;
  hstdef *b = &to->Hst_kpdSrv;
  hstex1 *ea = a->hsteun.hstext;
  hstex1 *eb = b->hsteun.hstext;
  if (ea == nullptr) return;
  void *ta = ea->hx1nblk.hstnbtni;
  void *tb = eb != nullptr ? eb->hx1nblk.hstnbtni : nullptr;
  a->hsteun.hstext = eb;
  b->hsteun.hstext = ea;
  ea->hx1nblk.hstnbtni = tb;
  if (eb != nullptr) eb->hx1nblk.hstnbtni = ta;
  // The language context the host points to lives in its extension.
  a->hstlxglop = eb != nullptr ? &eb->hx1osi.hxoclx.ttclxglo : nullptr;
  b->hstlxglop = &ea->hx1osi.hxoclx.ttclxglo;
}

extern "C" void kwfcshdl(void *server, void *backup) {
  kpdSrv *srv = static_cast<kpdSrv *>(server);
  if (srv == nullptr) return;
  kwfcsch *ctx = srv->Failover_kpdSrv;
  if (ctx == nullptr || !kwfc_valid(ctx) || ctx->type_kwfcsch == KWFN_TYPE_NONE) return;
  // A connection lost under the failover's own calls leaves the cursors
  // where the failover put them.
  if ((ctx->progress_kwfcsch & kRunning) != 0) return;
  kpdSrv *to = backup != nullptr ? static_cast<kpdSrv *>(backup) : ctx->bsrv_kwfcsch;
  if (to == nullptr || to == srv) return;
  kwfc_exchange_ext(srv, to);
}

extern "C" int32_t kwfcrau(void *svcv) {
  kpdSvc *svc = static_cast<kpdSvc *>(svcv);
  kwfcsch *ctx = svc->Failover_kpdSvc;
  kpdUsr *usr = svc->User_kpdSvc;
  kpdSrv *srv = svc->Server_kpdSvc;
  if (ctx == nullptr || usr == nullptr || srv == nullptr) return 0;
  if (!kwfc_valid(ctx)) return -2;
  if ((kwfc_gh(usr)->Flags_kpdGH & KPU_USR_MIGRATABLE) != 0) return 0;
  // Only a begun session whose generation lags behind the connection's
  // is begun again; the failover's own calls pass.
  if (busy(ctx) || (kwfc_gh(usr)->Flags_kpdGH & KPU_USR_BEGUN) == 0 ||
      usr->FailSer_kpdUsr == ctx->cur_kwfcsch.kwfnrgen)
    return 0;
  hstex1 *ext = srv->Hst_kpdSrv.hsteun.hstext;
  if (ext == nullptr) return 0;
  if ((ctx->rau_kwfcsch & 0x01u) == 0) {
    if (ctx->tmperr_kwfcsch == nullptr) {
      kpdGH *h = nullptr;
      const int32_t r = kpughndl(kwfc_heap(ctx), &h, KPU_HTYPE_ERROR, 0, nullptr);
      if (r != 0) return r;
      ctx->tmperr_kwfcsch = reinterpret_cast<kpdErr *>(h);
    }
    // The call this runs before keeps its state in the extension; the
    // session begin's own calls must not overwrite it.
    auto *copy = static_cast<hstex1 *>(kpuhhalo(kwfc_heap(ctx), sizeof(hstex1), "tmp FO extension"));
    if (copy == nullptr) return 0;
    // The session begin's calls start on a blank stack; what the call's
    // frames hold comes back with the copy, or goes back at the
    // extension's teardown if that comes first.
    upi_ext_set_aside(ext, copy);
    ctx->savext_kwfcsch = copy;
    ext->hx1nblk.hstnbfc = 0;
    ctx->rau_kwfcsch |= 0x01u;
  }
  ctx->state_kwfcsch |= KWFC_ST_UNDERWAY;
  const int32_t r = kwfcrc(svc, usr, ctx->tmperr_kwfcsch, kwfc_attach_mode(srv), 0);
  ctx->state_kwfcsch &= ~static_cast<uint32_t>(KWFC_ST_UNDERWAY);
  if (r == KPU_STILL_EXECUTING) return r;
  kpufhndl(kwfc_gh(ctx->tmperr_kwfcsch), KPU_HTYPE_ERROR);
  ctx->tmperr_kwfcsch = nullptr;
  take_back(ctx, srv);
  kpuhhfre(kwfc_heap(ctx), ctx->savext_kwfcsch, "tmp FO extension");
  ctx->savext_kwfcsch = nullptr;
  if (has_callback(ctx)) call_back(ctx, svc, KWFC_EV_REAUTH);
  ctx->rau_kwfcsch = 0;
  return r != 0 ? r : KWFC_DONE;
}

extern "C" int32_t kwfcfoc(void *svcv, void *errv, int32_t e) {
  kpdSvc *svc = static_cast<kpdSvc *>(svcv);
  if (svc == nullptr) return e;
  kwfcsch *ctx = svc->Failover_kpdSvc;
  if (ctx == nullptr) return e;
  if (!kwfc_valid(ctx)) return -2;
  if (ctx->type_kwfcsch == KWFN_TYPE_NONE) return e;
  uint32_t &pg = ctx->progress_kwfcsch;
  // A call of the failover itself lost its connection: the failover
  // running below sees the failure.
  if ((pg & kRunning) != 0) return e;
  if (ctx->method_kwfcsch == KWFN_METHOD_PRECONNECT && (pg & KWFC_PG_SWITCHED) != 0 &&
      (pg & (KWFC_PG_CHECKED | KWFC_PG_CHECKCUT)) == 0)
    return e;
  kpdSrv *srv = svc->Server_kpdSvc;
  kpdUsr *usr = svc->User_kpdSvc;
  if (srv == nullptr || usr == nullptr) return e;
  pg |= kRunning;
  const uint32_t mode = kwfc_attach_mode(srv);
  kpdErr *err = static_cast<kpdErr *>(errv);
  int32_t result = 0;
  bool failed = false;
  if (err == nullptr) {
    if (ctx->tmperr_kwfcsch == nullptr) {
      kpdGH *h = nullptr;
      if (kpughndl(kwfc_heap(ctx), &h, KPU_HTYPE_ERROR, 0, nullptr) != 0 || h == nullptr) {
        result = KWFC_NOERRHP;
        goto finish;
      }
      ctx->tmperr_kwfcsch = reinterpret_cast<kpdErr *>(h);
      pg |= KWFC_PG_TMPERR;
    }
    err = ctx->tmperr_kwfcsch;
  }
  if ((kwfc_gh(usr)->Flags_kpdGH & 0x20u) != 0 || (ctx->state_kwfcsch & KWFC_ST_NOREDO) != 0) {
    pg |= KWFC_PG_NOREDO;
    ctx->state_kwfcsch &= ~static_cast<uint32_t>(KWFC_ST_NOREDO);
  }
  for (;;) {
    failed = false;
    // Where a new attempt starts: past event 8, keeping the temporary
    // error handle (and whether the failover ends with 25402).
    const uint32_t restart = kRunning | (pg & KWFC_PG_TMPERR) |
                             ((pg & KWFC_PG_NOREDO) != 0 ? KWFC_PG_NOREDO | KWFC_PG_BEGUN : KWFC_PG_BEGUN);
    bool from_desc = ctx->method_kwfcsch == KWFN_METHOD_BASIC || (pg & KWFC_PG_DESC) != 0;
    // a. The start.
    if ((pg & KWFC_PG_STARTED) == 0) {
      pg |= KWFC_PG_STARTED;
      if (e == KWFC_LOST) pg |= KWFC_PG_LOST;
      ctx->state_kwfcsch |= KWFC_ST_UNDERWAY;
    }
    // b. Event 8: the program may stop the failover here.
    if (has_callback(ctx) && (pg & KWFC_PG_BEGUN) == 0) {
      pg |= KWFC_PG_BEGUN;
      const int32_t a = call_back(ctx, svc, KWFC_EV_BEGIN);
      if (a != 0) {
        result = a;
        goto finish;
      }
    }
    // c. The information of the lost instance, to compare the new one with.
    if ((pg & KWFC_PG_SAVED) == 0) {
      if (e != KWFC_LOST && e != KWFC_KILLED) {
        if (ctx->old_kwfcsch == nullptr)
          ctx->old_kwfcsch = static_cast<kwfnrec *>(kpuhhalo(kwfc_heap(ctx), sizeof(kwfnrec), "kwfcdis old kwfni"));
        if (ctx->old_kwfcsch == nullptr) {
          result = e;
          failed = true;
          goto ended;
        }
        memcpy(ctx->old_kwfcsch, &ctx->cur_kwfcsch, sizeof(kwfnrec));
      }
      pg |= KWFC_PG_SAVED;
    }
    // d. A pre-attached backup takes over the connection.
    if (ctx->method_kwfcsch == KWFN_METHOD_PRECONNECT && (pg & KWFC_PG_SWITCHED) == 0) {
      if (kwfc_attached(ctx->bsrv_kwfcsch)) {
        // The service context moves to the backup handle, whose connection
        // comes with the extension kwfcshdl parked on it: the cursors'
        // state is in place already. The handles change roles rather than
        // contents, since a connection's host record must stay where the
        // network layer knows it.
        kpdSrv *live = ctx->bsrv_kwfcsch;
        ctx->bsrv_kwfcsch = srv;
        svc->Server_kpdSvc = live;
        srv = live;
        kwfcsw(nullptr, ctx, 0);
        pg |= KWFC_PG_SWITCHED | KWFC_PG_ATTACHED | KWFC_PG_EXTBACK;
      } else {
        pg |= KWFC_PG_DESC;
        from_desc = true;
      }
    }
    // e. Re-attach, then f. session begin with the stored credentials,
    // each once. 25404 from either starts the loop again (the session
    // begin's from event 8 on, without 25402), -3123 comes back to the
    // caller, any other failure ends the failover.
    {
      struct step {
        uint32_t mark;
        bool attach;
        uint32_t again;
      };
      const step steps[] = {{KWFC_PG_ATTACHED, true, restart},
                            {KWFC_PG_SESSION, false, kRunning | (pg & KWFC_PG_TMPERR) | KWFC_PG_BEGUN}};
      bool again = false;
      for (const step &st : steps) {
        if ((pg & st.mark) != 0) continue;
        // One attempt each: the loop here decides what comes next.
        const int32_t r = st.attach ? kwfcrat(svc, err, mode, from_desc ? 0x2u : 0u)
                                    : kwfcrc(svc, usr, err, mode, 0);
        if (r == KWFC_LOST) {
          e = KWFC_LOST;
          pg = st.again;
          again = true;
          break;
        }
        if (r == KPU_STILL_EXECUTING) {
          pg &= ~kRunning;
          return r;
        }
        if (r != 0) {
          result = e;
          failed = true;
          break;
        }
        pg |= st.mark;
      }
      if (again) continue;
    }
    if (failed) goto ended;
    // g. Same instance or another? A killed session, or an instance
    // already known to be lost, needs no check.
    if ((pg & KWFC_PG_CHECKED) == 0) {
      if (e != KWFC_LOST && e != KWFC_KILLED && ctx->old_kwfcsch != nullptr) {
        pg &= ~static_cast<uint32_t>(KWFC_PG_CHECKCUT);
        const int32_t r = kwfcdis(svc, err);
        if (r == KPU_STILL_EXECUTING) {
          pg |= KWFC_PG_CHECKCUT;
          pg &= ~kRunning;
          return r;
        }
        if (r == 0) {
          // The lost instance is still the same running instance: the
          // connection loss is reported as it came.
          kpuhhfre(kwfc_heap(ctx), ctx->old_kwfcsch, "kwfcdis old kwfni");
          ctx->old_kwfcsch = nullptr;
          int32_t a = 0;
          if (has_callback(ctx)) a = call_back(ctx, svc, KWFC_EV_ABORT);
          result = a != 0 ? a : e;
          goto finish;
        }
        if (r != KWFC_LOST && ctx->method_kwfcsch == KWFN_METHOD_PRECONNECT) {
          kwfcsw(nullptr, ctx, 0);
          pg &= ~static_cast<uint32_t>(KWFC_PG_ATTACHED | KWFC_PG_SESSION);
          pg |= KWFC_PG_DESC | KWFC_PG_CHECKED;
          continue;
        }
        // Another instance (25404), or a failed check without a
        // pre-attached backup, lets the failover go on.
      }
      pg |= KWFC_PG_CHECKED;
    }
  ended:
    // h. The cursors' client state comes back to the live connection.
    if ((pg & KWFC_PG_EXTBACK) == 0 && !failed) {
      kwfc_exchange_ext(ctx->bsrv_kwfcsch, srv);
      pg |= KWFC_PG_EXTBACK;
    }
    // The new connection's server is told the mode with its next call.
    if (!failed) ctx->state_kwfcsch &= ~static_cast<uint32_t>(KWFC_ST_REPORTED);
    if (!failed) {
      // i. Event 1.
      if (has_callback(ctx) && (pg & kEndSent) == 0) {
        pg |= kEndSent;
        const int32_t a = call_back(ctx, svc, KWFC_EV_END);
        if (a != 0) {
          result = a;
          goto finish;
        }
      }
      // j.
      if ((pg & KWFC_PG_NOREDO) != 0) {
        ctx->state_kwfcsch |= KWFC_ST_NOREDO;
        result = KWFC_DONE_NOREDO;
      } else {
        result = 0;
      }
      goto finish;
    }
    // k. A step failed: the program may ask for another attempt.
    if (has_callback(ctx)) {
      const int32_t a = call_back(ctx, svc, KWFC_EV_ERROR);
      if (a == KWFC_RETRY) {
        pg = restart;
        continue;
      }
      result = a != 0 ? a : e;
    } else {
      result = e;
    }
    goto finish;
  }
finish:
  // A failover that did not complete leaves the cursors' client state
  // where the round trip found it, on the service's server handle.
  if ((pg & KWFC_PG_EXTBACK) == 0 && srv->Hst_kpdSrv.hsteun.hstext == nullptr)
    kwfc_exchange_ext(ctx->bsrv_kwfcsch, srv);
  if ((pg & KWFC_PG_TMPERR) != 0 && ctx->tmperr_kwfcsch != nullptr) {
    kpufhndl(kwfc_gh(ctx->tmperr_kwfcsch), KPU_HTYPE_ERROR);
    ctx->tmperr_kwfcsch = nullptr;
  }
  pg = 0;
  ctx->state_kwfcsch &= ~static_cast<uint32_t>(KWFC_ST_UNDERWAY);
  if (result != 0) ctx->state_kwfcsch |= KWFC_ST_FAILED;
  return result != 0 ? result : KWFC_DONE;
}
