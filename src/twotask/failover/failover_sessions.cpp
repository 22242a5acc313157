// Failover at session begin, and the re-attach and session-begin steps a
// failover is made of.
#include "twotask/failover/failover_sessions.h"

#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/handles/handle_records.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "twotask/failover/failover_context.h"
#include "twotask/failover/failover_internal.h"

namespace {

// Hangs the server's failover context on the service context when a session begins, and supplies
// the steps that move that service context to a new connection. The re-attach and session-begin
// steps read the context from there without a null check, so it must be set before they run. A
// successful re-attach raises the connection generation, and a session begun afterwards stamps the
// new value on its user handle. Results pass through one mapping, so the retry loops can tell
// success, a lost connection and a call still executing from errors worth another try.
bool valid(const kwfcsch *ctx) { return kwfc_valid(ctx); }

}  // namespace

int32_t kwfc_last_error(const kpdErr *err) {
  if (err == nullptr || err->DiagRecs_kpdErr == nullptr || err->RecNum_kpdErr == 0) return 0;
  return err->DiagRecs_kpdErr->DwepErrNo_kpdDiagRec;
}

// Both 0 and 1 count as success, and a still-executing result passes through unchanged for the
// caller to repeat. Otherwise the first diagnostic record's error number wins over the raw result:
// -1 with 3113 recorded gives 3113, and -1 with nothing recorded stays -1.
int32_t kwfc_result(int32_t r, const kpdErr *err) {
  if (r == 0 || r == 1) return 0;
  if (r == KPU_STILL_EXECUTING) return r;
  const int32_t e = kwfc_last_error(err);
  return e != 0 ? e : r;
}

bool kwfc_attached(const kpdSrv *srv) {
  return srv != nullptr && (kwfc_gh(srv)->Flags_kpdGH & KPU_SRV_ATTACHED) != 0;
}

uint32_t kwfc_attach_mode(const kpdSrv *srv) {
  return (kwfc_gh(srv)->Flags_kpdGH & 0x10u) != 0 ? 4u : 0u;
}

extern "C" int32_t kwfcmc(void *svcv, void *errhp, void *usrv, uint32_t, uint32_t mode, uint32_t) {
  kpdSvc *svc = static_cast<kpdSvc *>(svcv);
  kpdSrv *srv = svc->Server_kpdSvc;
  kwfcsch *ctx = srv != nullptr ? srv->Failover_kpdSrv : nullptr;
  if (ctx == nullptr) return 0;
  if (!valid(ctx)) return -2;
  // Set even for type none, before that check returns.
  svc->Failover_kpdSvc = ctx;
  if (ctx->type_kwfcsch == KWFN_TYPE_NONE) return 0;
  kpdErr *err = static_cast<kpdErr *>(errhp);
  // The bit is set only once the instance information is in hand, so a call repeated after a
  // nonzero result from kwfcsii asks again.
  if ((ctx->call_kwfcsch & KWFC_CL_INFO) == 0) {
    if ((ctx->state_kwfcsch & KWFC_ST_KNOWN) == 0) {
      const int32_t r = kwfcsii(svc, &ctx->cur_kwfcsch, err, 0xffffffffu);
      if (r != 0) return r;
    }
    ctx->call_kwfcsch |= KWFC_CL_INFO;
  }
  if (usrv != nullptr) static_cast<kpdUsr *>(usrv)->FailSer_kpdUsr = ctx->cur_kwfcsch.kwfnrgen;
  // The basic method needs no backup connection, and a context already known has been through this
  // set-up before.
  if (ctx->method_kwfcsch == KWFN_METHOD_BASIC || (ctx->state_kwfcsch & KWFC_ST_KNOWN) != 0) {
    ctx->state_kwfcsch |= KWFC_ST_KNOWN;
    ctx->call_kwfcsch = 0;
    return 0;
  }
  ctx->state_kwfcsch |= KWFC_ST_KNOWN;
  if ((ctx->call_kwfcsch & KWFC_CL_INFOONLY) != 0) return 0;
  int32_t r = 0;
  if ((ctx->call_kwfcsch & KWFC_CL_NOPRE) == 0) {
    ctx->bsrv_kwfcsch->Failover_kpdSrv = ctx;
    r = kwfcbat(srv, err, mode);
    if (r == KPU_STILL_EXECUTING) return r;
  }
  ctx->call_kwfcsch = 0;
  return r;
}

// Rebuilds the ownership marks from the pointers present and zeroes the session id, so that the
// next begin does not start from the old session's id.
extern "C" void kwfccuh(kpdUsr *usr) {
  uint32_t &f = kwfc_gh(usr)->Flags_kpdGH;
  f &= ~0x3u;
  if (usr->Password_kpdUsr != nullptr) f |= KPU_USR_OWNPASS;
  if (usr->Username_kpdUsr != nullptr) f |= KPU_USR_OWNUSER;
  memset(&usr->Sesid_kpdUsr, 0, sizeof usr->Sesid_kpdUsr);
}

extern "C" int32_t kwfcch(kpdSvc *svc, uint32_t *flags, kpdErr *errhp, uint32_t mode) {
  *flags &= ~static_cast<uint32_t>(KPU_SVC_SESSIONSET);
  return kpudtch(svc->Server_kpdSvc, errhp, mode, 0);
}

int32_t kwfc_attach_once(kpdSvc *svc, kpdErr *errhp, uint32_t mode, bool descriptor, bool detach) {
  kpdSrv *srv = svc->Server_kpdSvc;
  kwfcsch *ctx = svc->Failover_kpdSvc;
  if (detach) kwfcch(svc, &kwfc_gh(svc)->Flags_kpdGH, errhp, 0);
  // The detach result is ignored; what counts is whether the server handle is still attached. If
  // it is, the generation stays as it was.
  if (kwfc_attached(srv)) return 0;
  const char *text = descriptor ? ctx->desc_kwfcsch : ctx->cur_kwfcsch.kwfnrcs;
  const uint32_t len = descriptor ? ctx->descl_kwfcsch : ctx->cur_kwfcsch.kwfnrcsl;
  // The attach must not make a context of its own: this one stays.
  const int32_t r = kwfc_result(kpuatch(srv, errhp, text, static_cast<int32_t>(len), mode, nullptr, nullptr), errhp);
  // Statements executed under the old generation no longer match, which is how kwfcpfc notices a
  // failover: a record made at 1 meets 3 and goes to replay.
  if (r == 0) ctx->cur_kwfcsch.kwfnrgen += 2;
  return r;
}

int32_t kwfc_begin_once(kpdSvc *svc, kpdUsr *usr, kpdErr *errhp, uint32_t mode, bool prepare) {
  kwfcsch *ctx = svc->Failover_kpdSvc;
  if (prepare) kwfccuh(usr);
  const uint32_t credt = usr->Username_kpdUsr != nullptr ? KPU_CRED_RDBMS : KPU_CRED_EXT;
  const int32_t r = kwfc_result(kpuauth(svc, errhp, usr, credt, mode == 4 ? 0u : mode, 0), errhp);
  if (r == 0) {
    // The service context goes on with the session it had.
    kwfc_gh(svc)->Flags_kpdGH |= KPU_SVC_SESSIONSET;
    usr->FailSer_kpdUsr = ctx->cur_kwfcsch.kwfnrgen;
  }
  return r;
}

extern "C" int32_t kwfcrat(kpdSvc *svc, kpdErr *errhp, uint32_t mode, uint32_t flags) {
  const int tries = (flags & 0x1u) != 0 ? 10 : 1;
  int32_t r = 0;
  for (int i = 0; i < tries; ++i) {
    // Only the first try detaches, and flag 0x4 suppresses even that. Flags 0x3, for example, mean
    // one detach and up to ten attaches with the descriptor text.
    r = kwfc_attach_once(svc, errhp, mode, (flags & 0x2u) != 0, i == 0 && (flags & 0x4u) == 0);
    if (r == 0 || r == KWFC_LOST || r == KPU_STILL_EXECUTING) break;
  }
  return r;
}

extern "C" int32_t kwfcrc(kpdSvc *svc, kpdUsr *usr, kpdErr *errhp, uint32_t mode, uint32_t flags) {
  const int tries = (flags & 0x1u) != 0 ? 10 : 1;
  int32_t r = 0;
  for (int i = 0; i < tries; ++i) {
    // Unless flag 0x2 is set, the user handle is prepared again before each try.
    r = kwfc_begin_once(svc, usr, errhp, mode, (flags & 0x2u) == 0);
    if (r == 0 || r == KWFC_LOST || r == KPU_STILL_EXECUTING) break;
  }
  return r;
}

extern "C" int32_t kwfcdis(kpdSvc *svc, kpdErr *errhp) {
  kwfcsch *ctx = svc->Failover_kpdSvc;
  if (ctx == nullptr || ctx->old_kwfcsch == nullptr) return 0;
  // Allocated on first use and kept in the context, so later checks reuse it.
  if (ctx->fresh_kwfcsch == nullptr) {
    ctx->fresh_kwfcsch = static_cast<kwfnrec *>(kpuhhalo(kwfc_heap(ctx), sizeof(kwfnrec), "kwfcdis kwfni"));
    if (ctx->fresh_kwfcsch == nullptr) return -1;
  }
  const kwfnrec *old = ctx->old_kwfcsch;
  const int32_t r = kwfcsii(svc, ctx->fresh_kwfcsch, errhp, old->kwfnrw3);
  if (r != 0) return r;
  const kwfnrec *now = ctx->fresh_kwfcsch;
  // All three values must match the old instance's: 7, 1, 3 against 7, 1, 4 is reported as lost.
  return now->kwfnrw1 == old->kwfnrw1 && now->kwfnrw2 == old->kwfnrw2 && now->kwfnrw3 == old->kwfnrw3 ? 0
                                                                                                  : KWFC_LOST;
}
