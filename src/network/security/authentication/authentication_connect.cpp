// The negotiation steps of the authentication service. The client offers
// its adapters; the server takes the first of them it has itself and
// answers with its choice; both exchange adapter information and then
// drive the adapter through as many steps as it needs, the server proving
// itself too when server authentication is in use.
#include <string.h>

#include "network/security/authentication/authentication_internal.h"
#include "network/security/common/name_strings.h"

namespace {

constexpr uint16_t kSvc = NA_SVC_AUTHENTICATION;
// Marks a next state that no step has chosen yet; nau_step tests for it after a failure.
constexpr uint32_t kNoState = 0;

// Writes the type byte, then the name. nau_readname reads the two items in this order, so both
// must change together.
int32_t nau_sendname(nauctx *au, uint8_t type, const lxstp *name) {
  if (int32_t e = nacomsu(au->nacom_nauctx, kSvc, NACOM_UB1, type)) return e;
  return nacomsd(au->nacom_nauctx, kSvc, 0, NACOM_STRING, name->lxstpbeg.lxstpcon,
                 name->lxstpsiz);
}

// Reads an adapter type and name; the name refers into the received packet.
int32_t nau_readname(nauctx *au, uint8_t *type, lxstp *name) {
  if (int32_t e = nacomrp(au->nacom_nauctx, kSvc, NACOM_UB1, type, nullptr)) return e;
  const uint8_t *text = nullptr;
  uint16_t len = 0;
  if (int32_t e = nacomrp(au->nacom_nauctx, kSvc, NACOM_STRING, &text, &len)) return e;
  return nam_ngcso(au->gbl_nauctx, text, len, name);
}

// In these two modes nau_setup has already run nau_ckpxy, which may have selected the inbound
// connection's adapter.
bool nau_proxy(const nauctx *au) {
  const uint32_t p = au->nactx_nauctx->proxy_nactx;
  return p == 1 || p == 2;
}

// nau_cst, state 1: the connection type, the status and the adapters
// offered.
int32_t nau_cga(nauctx *au) {
  const nactx *ctx = au->nactx_nauctx;
  const bool srvsrv = ctx->info_nactx.srvsrv_naconinfo != 0;
  const naufuncvec *ops = au->ops_nauctx;
  // Only a server-to-server connection with an adapter already selected asks for proxy
  // credentials. The outcome in proxycred_nauctx decides the status below.
  if (srvsrv && au->type_nauctx == NAU_TYPE_ADAPTER && ops != nullptr &&
      ops->proxy_naufuncvec != nullptr) {
    if (int32_t e = nau_result(ops->proxy_naufuncvec(au, &au->proxycred_nauctx), NAE_PROXY_FAILED))
      return e;
  }
  au->conntype_nauctx = srvsrv ? NAU_CONN_SERVER_SERVER : NAU_CONN_CLIENT_SERVER;
  if (int32_t e = nacomsu(au->nacom_nauctx, kSvc, NACOM_UB2, au->conntype_nauctx)) return e;
  uint32_t status;
  // The order of the tests matters: missing proxy credentials win over everything, and having no
  // adapters wins over the required flag. A client connection with an empty table and no protocol
  // authentication sends NAU_STS_NO_ADAPTERS even when required_nauctx is set.
  if (srvsrv && !au->proxycred_nauctx)
    status = NAU_STS_PROXY;
  else if ((au->tabcount_nauctx == 0 && !nau_protauth(au)) || au->disabled_nauctx)
    status = NAU_STS_NO_ADAPTERS;
  else if (au->required_nauctx)
    status = NAU_STS_REQUIRED;
  else
    status = NAU_STS_OPTIONAL;
  if (int32_t e = nacomsu(au->nacom_nauctx, kSvc, NACOM_STATUS, status)) return e;
  // nau_srl reads no adapters after these two statuses, so none may be written.
  if (status == NAU_STS_PROXY || status == NAU_STS_NO_ADAPTERS) return 0;
  // List order is the order of preference, since the server picks the first entry that it has too.
  for (const naualent *e = au->alfirst_nauctx; e != nullptr; e = e->next_naualent)
    if (int32_t err = nau_sendname(au, e->type_naualent, &e->name_naualent)) return err;
  return 0;
}

// nau_css, state 2: the server's choice. *next is 10 when the service is
// finished, else 9 (adapter information follows).
int32_t nau_css(nauctx *au, uint32_t *next) {
  if (int32_t e = nau_rpv(au)) return e;
  uint16_t status = 0;
  if (int32_t e = nacomrp(au->nacom_nauctx, kSvc, NACOM_STATUS, &status, nullptr)) return e;
  if (status == NAU_STS_NO_ADAPTERS || status == NAU_STS_NONE) {
    *next = NAU_ST_DONE;
    return 0;
  }
  uint8_t type = 0;
  lxstp name{};
  if (int32_t e = nau_readname(au, &type, &name)) return e;
  // An ordinary client selects whatever adapter the server chose. A proxy may not switch, so the
  // server has to name the one already held in service_nauctx.
  if (!nau_proxy(au)) {
    if (int32_t e = nau_gse(au, &name, type, false)) return e;
  } else if (!nam_nscmp(au->gbl_nauctx, &name, &au->service_nauctx)) {
    return NAE_PROXY_OTHER_ADAPTER;
  }
  // A protocol choice has no adapter information behind it. nau_sras stops at the same point, so
  // both sides finish together.
  if (type == NAU_TYPE_PROTOCOL) {
    *next = NAU_ST_DONE;
    return 0;
  }
  *next = NAU_ST_CLIENT_SEND_INFO;
  // The server puts its adapter information straight after its choice, so it is read in the same
  // step.
  return nau1sari_receive_info(au);
}

// One adapter step with a done flag: the next state when done, else the
// current one.
int32_t nau_adstep(nauctx *au, naustepf op, int32_t zero, uint32_t stay, uint32_t done_state,
                   uint32_t *next) {
  // A missing operation fails the step with the caller's code instead of being skipped: a client
  // whose adapter has no get_naufuncvec ends with NAE_NO_CREDENTIALS.
  if (op == nullptr) return zero;
  int32_t done = 0;
  // On failure *next is left untouched. When the adapter is not done, *next becomes the current
  // state and the same operation runs again on the next call.
  if (int32_t e = nau_result(op(au, &done), zero)) return e;
  *next = done ? done_state : stay;
  return 0;
}

// Moves on at once to another state within the same step.
void nau_goto(nauctx *au, uint32_t *cur, uint32_t state) {
  nautrc(au, NAU_FN_CCN, __LINE__, NA_TRL_DETAIL, NAU_MSG_STATE, nau_msg_state, *cur, state);
  *cur = state;
  // Both the saved state and *cur move. If the client goes on to NAU_ST_CLIENT_CRED and the
  // adapter is not done, nau_step then finds next equal to cur and raises calls_nauctx from 0 to
  // 1; with a stale *cur it would reset the count.
  au->state_nauctx = state;
  au->calls_nauctx = 0;
}

// The first call sends the offer. The second reads the answer and, when an adapter was chosen,
// falls through to send the adapter information and run the first credential step.
int32_t nau_client_step(nauctx *au, uint32_t *cur, uint32_t *next) {
  switch (*cur) {
    case NAU_ST_CLIENT_START:
      if (int32_t e = nau_cga(au)) return e;
      *next = NAU_ST_CLIENT_WAIT;
      return 0;
    case NAU_ST_CLIENT_WAIT: {
      // The choice goes into a local so that a failure in the states below still leaves *next at
      // kNoState.
      uint32_t to = kNoState;
      if (int32_t e = nau_css(au, &to)) return e;
      if (to == NAU_ST_DONE) {
        *next = NAU_ST_DONE;
        return 0;
      }
      nau_goto(au, cur, NAU_ST_CLIENT_SEND_INFO);
      [[fallthrough]];
    }
    case NAU_ST_CLIENT_SEND_INFO:
      if (int32_t e = nau1sasi_send_info(au)) return e;
      nau_goto(au, cur, NAU_ST_CLIENT_CRED);
      [[fallthrough]];
    case NAU_ST_CLIENT_CRED:
      // The follow-up state is worked out before the operation runs, so a change the adapter makes
      // to samode_nauctx here counts only from a later call.
      return nau_adstep(au, au->ops_nauctx != nullptr ? au->ops_nauctx->get_naufuncvec : nullptr, NAE_NO_CREDENTIALS,
                        NAU_ST_CLIENT_CRED,
                        au->samode_nauctx == NAU_SA_IN_USE ? NAU_ST_CLIENT_CHECK_SERVER
                                                           : NAU_ST_DONE,
                        next);
    // Reached only with server authentication in use; it is the client's side of the server's
    // NAU_ST_SERVER_CRED.
    case NAU_ST_CLIENT_CHECK_SERVER:
      return nau_adstep(au, au->ops_nauctx != nullptr ? au->ops_nauctx->sacheck_naufuncvec : nullptr,
                        NAE_CREDENTIALS_REFUSED, NAU_ST_CLIENT_CHECK_SERVER, NAU_ST_DONE, next);
    default:
      return NAE_AUTH_STATE;
  }
}

// nau_sgci and nau_sgl, state 5: the client's offer; the server keeps, in
// the client's order, the adapters it has itself.
int32_t nau_srl(nauctx *au, bool *client_required) {
  if (int32_t e = nau_rpv(au)) return e;
  nacomctx *cx = au->nacom_nauctx;
  uint16_t conntype = 0;
  if (int32_t e = nacomrp(cx, kSvc, NACOM_UB2, &conntype, nullptr)) return e;
  if (conntype != NAU_CONN_CLIENT_SERVER && conntype != NAU_CONN_SERVER_SERVER) return NAE_INTERNAL;
  au->conntype_nauctx = conntype;
  uint16_t status = 0;
  if (int32_t e = nacomrp(cx, kSvc, NACOM_STATUS, &status, nullptr)) return e;
  bool offered = false;
  switch (status) {
    case NAU_STS_PROXY:
    case NAU_STS_NO_ADAPTERS:
      break;
    case NAU_STS_REQUIRED:
      *client_required = true;
      offered = true;
      break;
    case NAU_STS_OPTIONAL:
    case NAU_STS_CHOSEN:
      offered = true;
      break;
    default:
      return NAE_BAD_CLIENT_STATUS;
  }
  // A zeroed context that serves only as a list head, because nau_append, nau_dsl and
  // nau_replacelist work on contexts.
  nauctx taken = {};
  while (offered) {
    uint16_t next = 0;
    if (nacomtd(cx, kSvc, &next) != 0) break;
    uint8_t type = 0;
    lxstp name{};
    if (int32_t e = nau_readname(au, &type, &name)) {
      // This error ends the service, so the entries taken so far are released rather than put
      // back.
      nau_dsl(&taken);
      return e;
    }
    // The item is read before this test, so the read position moves past each offer even when no
    // match is possible.
    if (au->alfirst_nauctx == nullptr || au->disabled_nauctx) continue;
    // Appending in reading order gives the client's preference: an offer of A, B, C to a server
    // that lists C, B leaves B, C, and nau_sras then chooses B.
    if (naualent *e = nau_take(au, type, &name)) nau_append(&taken, e);
  }
  // With nothing in common the local list ends empty: no choice.
  nau_replacelist(au, &taken);
  return 0;
}

// nau_srcs and nau_sras: the server's answer to the offer.
int32_t nau_sras(nauctx *au, bool client_required, uint32_t *next) {
  nacomctx *cx = au->nacom_nauctx;
  const naualent *choice = au->alfirst_nauctx;
  if (choice == nullptr) {
    // Having no common adapter is an error only if one side insists; otherwise both carry on
    // without the service.
    if (client_required || au->required_nauctx) return NAE_NO_COMMON_ADAPTER;
    *next = NAU_ST_DONE;
    return nacomsu(cx, kSvc, NACOM_STATUS, NAU_STS_NONE);
  }
  // Status, type and name, then adapter information: nau_css reads the answer in this order.
  if (int32_t e = nacomsu(cx, kSvc, NACOM_STATUS, NAU_STS_CHOSEN)) return e;
  if (int32_t e = nau_sendname(au, choice->type_naualent, &choice->name_naualent)) return e;
  if (int32_t e = nau_gse(au, &choice->name_naualent, choice->type_naualent, false)) return e;
  if (choice->type_naualent != NAU_TYPE_ADAPTER) {
    *next = NAU_ST_DONE;
    return 0;
  }
  *next = NAU_ST_SERVER_WAIT_INFO;
  return nau1sasi_send_info(au);
}

int32_t nau_server_step(nauctx *au, uint32_t *cur, uint32_t *next) {
  switch (*cur) {
    case NAU_ST_SERVER_START: {
      bool client_required = false;
      // Reading the offer and writing the answer happen in one call, so client_required need not
      // be kept in the context.
      if (int32_t e = nau_srl(au, &client_required)) return e;
      return nau_sras(au, client_required, next);
    }
    case NAU_ST_SERVER_WAIT_INFO:
      if (int32_t e = nau1sari_receive_info(au)) return e;
      nau_goto(au, cur, NAU_ST_SERVER_VALIDATE);
      [[fallthrough]];
    case NAU_ST_SERVER_VALIDATE: {
      uint32_t to = kNoState;
      if (int32_t e = nau_adstep(au, au->ops_nauctx != nullptr ? au->ops_nauctx->validate_naufuncvec : nullptr,
                                 NAE_CREDENTIALS_REFUSED, NAU_ST_SERVER_VALIDATE,
                                 au->samode_nauctx == NAU_SA_IN_USE ? NAU_ST_SERVER_CRED
                                                                    : NAU_ST_DONE,
                                 &to))
        return e;
      // Any other state ends this call: either the adapter wants another validation round or the
      // service is done. With server authentication in use, the first credential step follows at
      // once.
      if (to != NAU_ST_SERVER_CRED) {
        *next = to;
        return 0;
      }
      nau_goto(au, cur, NAU_ST_SERVER_CRED);
      [[fallthrough]];
    }
    case NAU_ST_SERVER_CRED:
      return nau_adstep(au, au->ops_nauctx != nullptr ? au->ops_nauctx->sacred_naufuncvec : nullptr, NAE_NO_CREDENTIALS,
                        NAU_ST_SERVER_CRED, NAU_ST_DONE, next);
    default:
      return NAE_AUTH_STATE;
  }
}

// One step of either side around its state machine.
int32_t nau_step(nactx *ctx, uint32_t *done, bool server) {
  const uint32_t fn = server ? NAU_FN_SCN : NAU_FN_CCN;
  *done = 0;
  nauctx *au = nau_ctx(ctx);
  // Without a context, for instance after nau_ini failed, the service counts as finished and is no
  // error.
  if (au == nullptr) {
    *done = 1;
    return 0;
  }
  natrentry(au->gd_nauctx, fn);
  uint32_t cur = au->state_nauctx;
  uint32_t next = kNoState;
  int32_t err = 0;
  // The adapter list is prepared before the first step that needs it; a disabled service goes
  // without.
  if (!au->listready_nauctx && !au->disabled_nauctx) err = nau_gpl(au);
  if (err == 0) err = server ? nau_server_step(au, &cur, &next) : nau_client_step(au, &cur, &next);
  if (err == 0) {
    nautrc(au, fn, __LINE__, NA_TRL_DETAIL, NAU_MSG_STATE, nau_msg_state, cur, next);
    // Counts the repeats of one state: 0 on entering it, then one more for each call that stays
    // there.
    au->calls_nauctx = next == cur ? au->calls_nauctx + 1 : 0;
    au->state_nauctx = next;
    if (next == NAU_ST_DONE) *done = 1;
    return natrexit(au->gd_nauctx, fn, 0);
  }
  // A failing client step leaves next at kNoState, so an error ends the service on either side.
  if (server || next == kNoState) *done = 1;
  // The peer learns the failure from the block's status.
  nacomsd(au->nacom_nauctx, NA_SVC_AUTHENTICATION, static_cast<uint32_t>(err), NACOM_STRING,
          nullptr, 0);
  // Kept because nau_cco may return it when it releases the context.
  au->error_nauctx = err;
  return natrexit(au->gd_nauctx, fn, err);
}

}  // namespace

extern "C" {

int32_t nau_ccn(nactx *ctx, uint32_t *done) { return nau_step(ctx, done, false); }

int32_t nau_scn(nactx *ctx, uint32_t *done) { return nau_step(ctx, done, true); }

}  // extern "C"
