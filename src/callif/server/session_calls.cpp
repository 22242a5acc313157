// Session end, the one-call logon and logoff, the readiness check of a
// service context and the session's language settings from key/value
// pairs.
#include <string.h>

#include "callif/attributes/attributes.h"
#include "callif/cursors/cursor_cache.h"
#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "objects/environment/kernel_vector.h"
#include "twotask/host/upi.h"

namespace {

kpdGH *gh(void *h) { return static_cast<kpdGH *>(h); }

bool would_block(int32_t r) { return r == UPI_ERR_WOULDBLOCK || r == -UPI_ERR_WOULDBLOCK; }

// Tells the object layer that the session on svc ends; its answer changes
// nothing here.
void object_session_end(kpdEnv *env, kpdSvc *svc, kpdErr *errhp) {
  const kooosc *v = nullptr;
  vtuenv *oenv = kpuobjenv(env, &v);
  if (oenv == nullptr) return;
  char msg[256];
  uint32_t len = sizeof msg;
  v->kokousc(oenv, svc, errhp, msg, &len);
}

// Logs the session off the connection, under the caller's locks: 0,
// KPU_STILL_EXECUTING or -1 with the error recorded.
int32_t log_off(kpdSvc *svc, kpdErr *errhp, kpdUsr *usr) {
  kpdSrv *srv = svc->Server_kpdSvc;
  hstdef *hst = &srv->Hst_kpdSrv;
  kpdGH *sg = gh(svc);
  // The session to end travels as the service context's for this call;
  // a session other than the current one is switched to first, unless it
  // is one the server moves between connections itself.
  kpdUsr *previous = nullptr;
  if (svc->User_kpdSvc != usr) {
    previous = svc->User_kpdSvc;
    svc->User_kpdSvc = usr;
    if ((gh(usr)->Flags_kpdGH & KPU_USR_MIGRATABLE) == 0) sg->Flags_kpdGH |= KPU_SVC_SESSWITCH;
  }
  hst->hstv8Svc = svc;
  const int32_t r = upilof(hst);
  if (previous != nullptr) {
    // The connection stays logged on with the session put back.
    hst->hstflg |= KPU_HST_AUTHED;
    svc->User_kpdSvc = previous;
  }
  if (would_block(r)) {
    sg->Flags_kpdGH |= KPU_SVC_ENDBLOCKED;
    return KPU_STILL_EXECUTING;
  }
  sg->Flags_kpdGH &= ~KPU_SVC_ENDBLOCKED;
  if (r != 0) {
    kpusebh(errhp, r, hst);
    return KPU_ERROR;
  }
  gh(usr)->Flags_kpdGH &= ~KPU_USR_BEGUN;
  return KPU_SUCCESS;
}

}  // namespace

extern "C" int32_t kpueq_auth(const kpdUsr *a, const kpdUsr *b) { return a == b ? 1 : 0; }

extern "C" int32_t kpusvcready(const kpdSvc *svc) {
  const kpdSrv *srv = svc->Server_kpdSvc;
  const kpdUsr *usr = svc->User_kpdSvc;
  if (srv == nullptr || usr == nullptr || !kpuhvld(usr, KPU_HTYPE_SESSION) || !kpuhvld(srv, KPU_HTYPE_SERVER))
    return KPU_E_SVCNOTREADY;
  const hstdef *hst = &srv->Hst_kpdSrv;
  // A connection that ended under an attached server took its extension
  // with it: that is a connection lost, not one never set up.
  if ((hst->hstflg & HST_HANDLE) == 0 || hst->hsteun.hstext == nullptr)
    return kpusrvlost(srv) ? static_cast<int32_t>(KPU_E_NOCONNECT) : static_cast<int32_t>(KPU_E_NOHOSTEXT);
  if ((hst->hstflg & HST_CONNECTED) == 0) return KPU_E_NOCONNECT;
  if ((usr->Gen_kpdUsr.Gen_kpdGHM.Flags_kpdGH & KPU_USR_BEGUN) == 0) return KPU_E_SESSNOTBEGUN;
  return 0;
}

extern "C" int32_t kpuValidateSvc(kpdSvc *svc, kpdErr *errhp) {
  const int32_t e = kpusvcready(svc);
  if (e == 0) return KPU_SUCCESS;
  kpusebf(errhp, e, 0);
  return KPU_ERROR;
}

extern "C" int32_t kputac(kpdSvc *svc, kpdErr *errhp, kpdUsr *usr, uint32_t, uint32_t flag) {
  if (!kpuhvld(svc, KPU_HTYPE_SVCCTX) || !kpuhvld(errhp, KPU_HTYPE_ERROR) ||
      !kpuhvld(svc->Server_kpdSvc, KPU_HTYPE_SERVER) || !kpuhvld(usr, KPU_HTYPE_SESSION))
    return KPU_INVALID_HANDLE;
  kpdSrv *srv = svc->Server_kpdSvc;
  kpumxlck(gh(svc));
  kpumxlck(gh(usr));
  kpumxlck(gh(srv));
  int32_t r = KPU_SUCCESS;
  if ((gh(svc)->Flags_kpdGH & KPU_SVC_SESSIONSET) != 0 && kpusrvlost(srv)) {
    // The session went with its lost connection: there is no server to
    // tell, and it ends on this side.
    kpucfac(usr);
    gh(usr)->Flags_kpdGH &= ~KPU_USR_BEGUN;
  } else if ((gh(svc)->Flags_kpdGH & KPU_SVC_SESSIONSET) != 0 && (gh(srv)->Flags_kpdGH & KPU_SRV_ATTACHED) != 0) {
    // The session's cached cursors end with it: before the logoff, or
    // after it for a failover end.
    if (flag == 0) kpucfac(usr);
    r = log_off(svc, errhp, usr);
    if (flag != 0) kpucfac(usr);
  }
  if (r == KPU_SUCCESS) {
    kpdEnv *env = gh(svc)->Env_kpdGH;
    if (flag == 0) object_session_end(env, svc, errhp);
    if (usr->lxhp_kpdUsr != nullptr) {
      kpuhhfre(gh(env), usr->lxhp_kpdUsr, "session language handle");
      usr->lxhp_kpdUsr = nullptr;
      usr->lxd_kpdUsr = nullptr;
    }
  }
  kpumxulk(gh(srv));
  kpumxulk(gh(usr));
  kpumxulk(gh(svc));
  return r;
}

extern "C" int32_t kpulon(kpdEnv *env, kpdErr *errhp, kpdSvc **svcp, const char *user, uint32_t userl,
                          const char *password, uint32_t passwordl, const char *dblink, uint32_t dblinkl) {
  if (!kpuhvld(env, KPU_HTYPE_ENV) || !kpuhvld(errhp, KPU_HTYPE_ERROR) || svcp == nullptr)
    return KPU_INVALID_HANDLE;
  kpdGH *svc = nullptr;
  kpdGH *usr = nullptr;
  kpdGH *srv = nullptr;
  // A logon that fails gives back everything it made (a refused one would
  // otherwise keep its connection open, with its descriptor, its memory
  // and a bequeathed server, for as long as the process runs): the
  // connection is closed without touching the error already recorded,
  // and the handles are freed. The caller's pointer is left null.
  auto give_back = [&](int32_t r) {
    if (srv != nullptr) {
      kpusrvclose(reinterpret_cast<kpdSrv *>(srv));
      kpufhndl(srv, KPU_HTYPE_SERVER);
    }
    if (usr != nullptr) kpufhndl(usr, KPU_HTYPE_SESSION);
    if (svc != nullptr) kpufhndl(svc, KPU_HTYPE_SVCCTX);
    *svcp = nullptr;
    return r;
  };
  int32_t r = kpughndl(gh(env), &svc, KPU_HTYPE_SVCCTX, 0, nullptr);
  if (r != 0) return give_back(r);
  *svcp = reinterpret_cast<kpdSvc *>(svc);
  if ((r = kpughndl(gh(env), &usr, KPU_HTYPE_SESSION, 0, nullptr)) != 0) return give_back(r);
  if ((r = kpughndl(gh(env), &srv, KPU_HTYPE_SERVER, 0, nullptr)) != 0) return give_back(r);
  if (dblinkl > static_cast<uint32_t>(INT32_MAX)) {
    kpusebf(errhp, KPU_E_NULLSTRING, 0);
    return give_back(KPU_ERROR);
  }
  r = kpuatch(reinterpret_cast<kpdSrv *>(srv), errhp, dblink, static_cast<int32_t>(dblinkl), 0, nullptr, nullptr);
  if (r != 0) return give_back(r);
  if ((r = kpusattr(svc, KPU_HTYPE_SVCCTX, srv, 0, 6, errhp)) != 0) return give_back(r);
  if ((r = kpusattr(usr, KPU_HTYPE_SESSION, const_cast<char *>(user), userl, 22, errhp)) != 0) return give_back(r);
  if ((r = kpusattr(usr, KPU_HTYPE_SESSION, const_cast<char *>(password), passwordl, 23, errhp)) != 0)
    return give_back(r);
  const int32_t begun = kpuauth(reinterpret_cast<kpdSvc *>(svc), errhp, reinterpret_cast<kpdUsr *>(usr),
                                KPU_CRED_RDBMS, 0, 0);
  if (begun != KPU_SUCCESS && begun != KPU_SUCCESS_WITH_INFO) return give_back(begun);
  if ((r = kpusattr(svc, KPU_HTYPE_SVCCTX, usr, 0, 7, errhp)) != 0) {
    // The session began: it ends with its connection.
    return give_back(r);
  }
  svc->Flags_kpdGH |= KPU_SVC_LOGON;
  return begun;
}

extern "C" int32_t kpuloff(kpdSvc *svc, kpdErr *errhp, uint32_t, uint32_t) {
  if (!kpuhvld(svc, KPU_HTYPE_SVCCTX) || !kpuhvld(errhp, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpdGH *env = gh(gh(svc)->Env_kpdGH);
  kpumxlck(env);
  kpdUsr *usr = svc->User_kpdSvc;
  kpdSrv *srv = svc->Server_kpdSvc;
  int32_t r = kputac(svc, errhp, usr, 0, 0);
  // A logoff that found the connection gone (or lost it) leaves no session
  // on the server to end again: the connection's remains and the handles
  // go all the same, as a program cannot end that session any other way.
  if (r == KPU_ERROR && kpuhvld(srv, KPU_HTYPE_SERVER) && kpusrvlost(srv)) r = 0;
  if (r == 0) r = kpudtch(srv, errhp, 0, 0);
  if (r == 0) r = kpufhndl(gh(srv), KPU_HTYPE_SERVER);
  if (r == 0) r = kpufhndl(gh(usr), KPU_HTYPE_SESSION);
  if (r == 0) r = kpufhndl(gh(svc), KPU_HTYPE_SVCCTX);
  kpumxulk(env);
  return r;
}

extern "C" int32_t kpuskv(kpdSvc *svc, void *, const kpdkv *pairs, uint32_t count) {
  kpdUsr *usr = svc->User_kpdSvc;
  if (usr == nullptr) return count == 0 ? 0 : KPU_E_SVCNOTREADY;
  for (uint32_t i = 0; i < count; ++i) {
    const kpdkv &kv = pairs[i];
    const void *text = kv.kpdkvcv;
    const void *value = text != nullptr ? text : static_cast<const void *>(kv.kpdkvbv);
    const uint32_t len = text != nullptr ? kv.kpdkvcl : kv.kpdkvbl;
    const int32_t e = kpussi(usr, kv.kpdkvk, static_cast<const char *>(value), len);
    if (e != 0) return e;
  }
  return 0;
}
