// Selecting an adapter, settling whether the server proves itself too
// (server authentication), and the exchange of adapter information that
// lets both sides agree on it.
#include <string.h>
#include <strings.h>

#include "network/security/authentication/authentication_internal.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_params.h"

namespace {

// Puts an adapter in place for a connection and settles whether the server must prove itself as
// well. nau_gse finds the table row, runs its entry and init operations and derives the own server
// authentication mode in samode_nauctx. nau_rpv records the peer's version, which decides what the
// two exchange functions send and expect, so it has to run before them. nau1sari_receive_info then
// combines both modes through a table and overwrites samode_nauctx with the outcome.
constexpr char kServerAuth[] = "wirlex.server_authentication";

// Values of "wirlex.server_authentication" and the mode each gives.
const struct {
  const char *text;
  int32_t mode;
} nau1parlist[] = {
    {"FALSE", NAU_SA_DISABLED},     {"OFF", NAU_SA_DISABLED},  {"REJECTED", NAU_SA_DISABLED},
    {"TRUE", NAU_SA_REQUIRED},      {"REQUIRED", NAU_SA_REQUIRED}, {"ON", NAU_SA_REQUIRED},
    {"REQUESTED", NAU_SA_REQUESTED}, {"ACCEPTED", NAU_SA_ACCEPTED},
};

// Own mode (rows) against the peer's (columns): in use (0), not in use
// (2), or -1 for not in use with 12689.
const int8_t nau_sacombine[4][4] = {
    {NAU_SA_IN_USE, NAU_SA_IN_USE, -1, NAU_SA_IN_USE},
    {NAU_SA_IN_USE, NAU_SA_IN_USE, NAU_SA_NOT_IN_USE, NAU_SA_IN_USE},
    {-1, NAU_SA_NOT_IN_USE, NAU_SA_NOT_IN_USE, NAU_SA_NOT_IN_USE},
    {NAU_SA_IN_USE, NAU_SA_IN_USE, NAU_SA_NOT_IN_USE, NAU_SA_NOT_IN_USE},
};

// The configured mode of a client.
int32_t nau_saparam(nauctx *au, int32_t *mode) {
  const char *text = nullptr;
  size_t len = 0;
  int32_t err = nam_gnsp(au->gbl_nauctx, kServerAuth, sizeof kServerAuth - 1, 1, &text, &len);
  // An absent parameter means disabled, while an unrecognised value is an error, so a misspelt
  // setting does not silently turn the feature off.
  if (err == NAE_PARAM_NOT_FOUND) {
    *mode = NAU_SA_DISABLED;
    return 0;
  }
  if (err != 0) return err;
  for (const auto &row : nau1parlist) {
    // The lengths must agree before the caseless comparison, so a prefix does not match and the
    // text needs no terminator: "on" with length 2 matches ON and gives NAU_SA_REQUIRED.
    if (strlen(row.text) == len && strncasecmp(row.text, text, len) == 0) {
      *mode = row.mode;
      return 0;
    }
  }
  return NAE_UNKNOWN_SA_VALUE;
}

// nau1saai_adapter_info: the own server authentication mode once an
// authentication adapter is in place.
int32_t nau1saai_adapter_info(nauctx *au) {
  // A server does not read the parameter; it starts as accepting and leaves the demand to the
  // client.
  int32_t mode = NAU_SA_ACCEPTED;
  if (au->role_nauctx != NA_ROLE_SERVER) {
    if (int32_t e = nau_saparam(au, &mode)) return e;
  }
  const naufuncvec *ops = au->ops_nauctx;
  if (au->selected_nauctx == nullptr || ops == nullptr) return NAE_INTERNAL;
  // Support takes a control answer of exactly 1 plus both step operations, the server side's and
  // the client side's, whichever role this end has.
  const bool supported = ops->control_naufuncvec != nullptr &&
                         ops->control_naufuncvec(au, NAU_CTL_SERVER_AUTH, nullptr) == 1 &&
                         ops->sacred_naufuncvec != nullptr && ops->sacheck_naufuncvec != nullptr;
  switch (mode) {
    case NAU_SA_REQUESTED:
    case NAU_SA_ACCEPTED:
      // Requested and accepted are optional, so they drop to disabled without an error; only a
      // required mode fails here.
      if (!supported) mode = NAU_SA_DISABLED;
      break;
    case NAU_SA_REQUIRED:
      if (!supported) return NAE_SA_MISMATCH;
      break;
    case NAU_SA_DISABLED:
      break;
    default:
      return NAE_INTERNAL;
  }
  au->samode_nauctx = mode;
  return 0;
}

// The row of the table with the name, or null.
const nauthtab *nau_findrow(nauctx *au, const lxstp *name, int32_t *err) {
  *err = 0;
  for (int32_t i = 0; i < au->tabcount_nauctx; ++i) {
    const nauthtab *row = &au->table_nauctx[i];
    lxstp rowname{};
    // The error goes out through err because a null result alone also means that no row has the
    // name.
    if ((*err = nam_ngcso(au->gbl_nauctx, row->name_nauthtab,
                          static_cast<uint32_t>(row->namelen_nauthtab), &rowname)) != 0)
      return nullptr;
    if (nam_nscmp(au->gbl_nauctx, &rowname, name)) return row;
  }
  return nullptr;
}

// nau_fad: find the adapter's row, let its entry install the adapter and
// initialise it.
int32_t nau_fad(nauctx *au, const lxstp *name, bool tolerate) {
  int32_t err = 0;
  const nauthtab *row = nau_findrow(au, name, &err);
  if (err != 0) return err;
  if (row == nullptr) return tolerate ? 0 : NAE_ADAPTER_UNKNOWN;
  if (row->entry_nauthtab == nullptr) return NAE_ADAPTER_MISSING;
  // The entry function installs ops_nauctx, so the vector can be read only after this call.
  // nau_result turns 1 into 0 and 0 into NAE_ENTRY_FAILED, and passes other values on.
  if (int32_t e = nau_result(row->entry_nauthtab(au, row->info_nauthtab, row->infolen_nauthtab),
                             NAE_ENTRY_FAILED))
    return e;
  const naufuncvec *ops = au->ops_nauctx;
  if (ops == nullptr) return NAE_ADAPTER_MISSING;
  // A server has to learn who the client is, so the adapter must offer a user name or a logon
  // operation; a client needs neither.
  if (au->role_nauctx == NA_ROLE_SERVER && ops->username_naufuncvec == nullptr &&
      ops->logon_naufuncvec == nullptr)
    return NAE_NO_USER_SOURCE;
  if (ops->init_naufuncvec == nullptr) return NAE_ADAPTER_MISSING;
  if (int32_t e = nau_result(ops->init_naufuncvec(au), NAE_ADAPTER_MISSING)) return e;
  // Set only after init succeeded, since nau_gse takes a non-null row as an adapter already in
  // place.
  au->selected_nauctx = row;
  return nam_ngcso(au->gbl_nauctx, row->name_nauthtab, static_cast<uint32_t>(row->namelen_nauthtab),
                   &au->service_nauctx);
}

}  // namespace

int32_t nau_gse(nauctx *au, const lxstp *name, uint8_t type, bool tolerate) {
  natrentry(au->gd_nauctx, NAU_FN_SELECT);
  int32_t err = 0;
  // A transport protocol needs no table row or operation vector, so neither the adapter search nor
  // the server authentication mode is touched.
  if (type == NAU_TYPE_PROTOCOL) {
    au->service_nauctx = au->nactx_nauctx->protname_nactx;
    au->type_nauctx = NAU_TYPE_PROTOCOL;
  } else {
    // An adapter selected earlier is kept and name is then not looked at, so its entry and init do
    // not run twice.
    if (au->selected_nauctx == nullptr) err = nau_fad(au, name, tolerate);
    if (err == 0 && au->selected_nauctx != nullptr) au->type_nauctx = type;
    if (err == 0 && type == NAU_TYPE_ADAPTER) err = nau1saai_adapter_info(au);
  }
  if (err == 0)
    nautrc(au, NAU_FN_SELECT, __LINE__, NA_TRL_DETAIL, NAU_MSG_SELECTED, nau_msg_selected,
           nau_gts(au->type_nauctx), static_cast<int>(au->service_nauctx.lxstpsiz),
           reinterpret_cast<const char *>(au->service_nauctx.lxstpbeg.lxstpcon));
  return natrexit(au->gd_nauctx, NAU_FN_SELECT, err);
}

int32_t nau_rpv(nauctx *au) {
  uint32_t peer = 0;
  if (int32_t e = nacomrp(au->nacom_nauctx, NA_SVC_AUTHENTICATION, NACOM_VERSION_STAMP, &peer,
                          nullptr))
    return e;
  au->peerversion_nauctx = peer;
  au->connversion_nauctx = peer < au->version_nauctx ? peer : au->version_nauctx;
  // Strictly above the limit: peer version 0x01001000 gives 0, 0x01001001 gives 1. The test for
  // NAU_VERSION_SERVER_AUTH includes its limit.
  au->peerinfo_nauctx = peer > NAU_VERSION_ADAPTER_INFO ? 1 : 0;
  return 0;
}

int32_t nau1sasi_send_info(nauctx *au) {
  nacomctx *cx = au->nacom_nauctx;
  const naufuncvec *ops = au->ops_nauctx;
  if (ops != nullptr && ops->adinfo_naufuncvec != nullptr)
    ops->adinfo_naufuncvec(au, &au->adinfo_nauctx[0], &au->adinfo_nauctx[1]);
  // The order version, info word, mode must match the reads in nau1sari_receive_info, and each
  // part depends on the same version tests there.
  if (au->peerinfo_nauctx) {
    if (int32_t e = nacomsu(cx, NA_SVC_AUTHENTICATION, NACOM_VERSION_STAMP, au->adinfo_nauctx[0]))
      return e;
    if (int32_t e = nacomsu(cx, NA_SVC_AUTHENTICATION, NACOM_UB4, au->adinfo_nauctx[1])) return e;
  }
  if (au->peerversion_nauctx < NAU_VERSION_SERVER_AUTH) {
    // A peer this old cannot take part in server authentication.
    if (au->samode_nauctx == NAU_SA_REQUIRED) return NAE_SA_MISMATCH;
    if (au->samode_nauctx == NAU_SA_REQUESTED) au->samode_nauctx = NAU_SA_DISABLED;
    return 0;
  }
  return nacomsu(cx, NA_SVC_AUTHENTICATION, NACOM_UB4, static_cast<uint32_t>(au->samode_nauctx));
}

int32_t nau1sari_receive_info(nauctx *au) {
  nacomctx *cx = au->nacom_nauctx;
  if (au->peerinfo_nauctx) {
    if (int32_t e = nacomrp(cx, NA_SVC_AUTHENTICATION, NACOM_VERSION_STAMP,
                            &au->peeradinfo_nauctx[0], nullptr))
      return e;
    if (int32_t e = nacomrp(cx, NA_SVC_AUTHENTICATION, NACOM_UB4, &au->peeradinfo_nauctx[1],
                            nullptr))
      return e;
  }
  // A peer too old to send a mode counts as disabled, so an own mode of required ends in a
  // mismatch below.
  uint32_t peer = NAU_SA_DISABLED;
  if (au->peerversion_nauctx >= NAU_VERSION_SERVER_AUTH) {
    if (int32_t e = nacomrp(cx, NA_SVC_AUTHENTICATION, NACOM_UB4, &peer, nullptr)) return e;
  }
  // Both modes index a 4 by 4 table, so they are checked first. The peer's value comes from the
  // packet and is unsigned, so one upper bound is enough for it.
  if (peer > NAU_SA_ACCEPTED) return NAE_INTERNAL;
  const int32_t own = au->samode_nauctx;
  if (own < 0 || own > NAU_SA_ACCEPTED) return NAE_INTERNAL;
  nautrc(au, NAU_FN_ADINFO, __LINE__, NA_TRL_DETAIL, NAU_MSG_SA, nau_msg_sa, static_cast<int>(own),
         static_cast<int>(peer));
  const int8_t use = nau_sacombine[own][peer];
  // Own accepted (3) against peer requested (1) gives 0, in use. Own required (0) against peer
  // disabled (2) gives -1: the mode is stored as not in use and the mismatch is still returned.
  au->samode_nauctx = use < 0 ? int32_t{NAU_SA_NOT_IN_USE} : int32_t{use};
  return use < 0 ? NAE_SA_MISMATCH : 0;
}
