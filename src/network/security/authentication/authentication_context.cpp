// A connection's authentication context: created by the service's init
// with the connection's settings (connect descriptor, adapter table, proxy
// mode), reported to the framework through info and adapter info, and
// released at disconnect, or at connect complete when nothing was
// negotiated.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "network/common/nvtree/nvtree.h"
#include "network/security/authentication/authentication_internal.h"
#include "network/security/common/name_strings.h"

namespace {

constexpr char kServicePath[] = "DESCRIPTION/SECURITY/AUTHENTICATION_SERVICE";
constexpr char kRequiredPath[] = "DESCRIPTION/SECURITY/AUTHENTICATION_REQUIRED";

// Values of AUTHENTICATION_REQUIRED in a connect descriptor.
const struct {
  const char *text;
  uint32_t len;
  int32_t value;
} nau_req_strings[] = {{"true", 4, 1}, {"on", 2, 1}, {"false", 5, 0}, {"off", 3, 0}};

// Tells the static tables from one the caller handed in. nau_release frees any table not named
// here, so a new static table must be added to the test.
bool nau_builtin(const nauthtab *t) {
  return t == nautab || t == nautab0 || t == nautab1 || t == nautab2 || t == nautab3;
}

// A value of the connect descriptor, or false when it has none.
bool nau_cdvalue(const nactx *ctx, const char *path, size_t pathlen, const char **text,
                 uint32_t *len) {
  auto *tree = static_cast<nlnvb *>(ctx->cdtree_nactx);
  // Without a descriptor there is no value, and the caller keeps the global setting.
  if (tree == nullptr) return false;
  nlnvse se{};
  return nlnvgap(tree, path, static_cast<uint32_t>(pathlen), text, len, &se) == 0;
}

// naugcp_get_connect_parameters: the required flag and the service list,
// from the global settings unless the connect descriptor names its own.
int32_t naugcp_get_connect_parameters(nauctx *au) {
  naugbl *ag = au->augbl_nauctx;
  const nactx *ctx = au->nactx_nauctx;
  au->required_nauctx = ag->required_naugbl;
  // This points into the global settings. nau_release compares against this address so that it
  // never frees the shared list.
  au->svclist_nauctx = &ag->list_naugbl;
  const char *text = nullptr;
  uint32_t len = 0;
  if (nau_cdvalue(ctx, kServicePath, sizeof kServicePath - 1, &text, &len)) {
    auto *list = static_cast<nausvcl *>(calloc(1, sizeof(nausvcl)));
    if (list == nullptr) return NAE_NO_MEMORY;
    // Attached before it is filled, so that nau_release finds the list if a later step fails.
    au->svclist_nauctx = list;
    list->names_nausvcl = static_cast<lxstp *>(calloc(1, sizeof(lxstp)));
    if (list->names_nausvcl == nullptr) return NAE_NO_MEMORY;
    if (int32_t e = nam_ngmcso(au->gbl_nauctx, text, len, &list->names_nausvcl[0])) return e;
    list->count_nausvcl = 1;
    list->mode_nausvcl = nau_listmode(ag, list);
  }
  if (nau_cdvalue(ctx, kRequiredPath, sizeof kRequiredPath - 1, &text, &len)) {
    // A value in the descriptor replaces the global one even when it matches no row; the result is
    // then 0.
    au->required_nauctx = 0;
    for (const auto &row : nau_req_strings) {
      // Length and bytes must both match, and case counts: "on" gives 1, while "ON" matches
      // nothing.
      if (row.len == len && memcmp(row.text, text, len) == 0) {
        au->required_nauctx = row.value;
        break;
      }
    }
  }
  return 0;
}

// nau_gettab: the caller's table, else the default one.
void nau_gettab(nauctx *au) {
  const naconinfo &info = au->nactx_nauctx->info_nactx;
  if (info.adtab_naconinfo != nullptr) {
    au->table_nauctx = info.adtab_naconinfo;
    au->tabcount_nauctx = info.adcount_naconinfo;
  } else {
    au->table_nauctx = nautab;
    au->tabcount_nauctx = nautabnum;
  }
}

// The inbound connection's authentication context of an outbound proxy.
nauctx *nau_inbound(const nactx *ctx) {
  return nau_ctx(static_cast<const nactx *>(ctx->info_nactx.inbound_naconinfo));
}

// nau_ckpxy: an outbound proxy connection either rides on a transport that
// vouches for the client and may hand that on, or carries the inbound
// connection's adapter over.
int32_t nau_ckpxy(nauctx *au) {
  const nactx *ctx = au->nactx_nauctx;
  // The mode only picks between two error codes; the checks are the same for both.
  const bool dedicated = ctx->proxy_nactx == 1;
  nauctx *in = au->inbound_nauctx;
  if (nau_protauth(au)) {
    if (ctx->info_nactx.tflags2_naconinfo == 0)
      return dedicated ? NAE_PROXY_FLAG_DEDICATED : NAE_PROXY_FLAG_SHARED;
    const lxstp *service = in != nullptr ? &in->service_nauctx : &au->service_nauctx;
    if (ctx->protocol_len_nactx == service->lxstpsiz && service->lxstpsiz != 0 &&
        memcmp(ctx->protocol_nactx, service->lxstpbeg.lxstpcon, service->lxstpsiz) != 0)
      return dedicated ? NAE_PROXY_NAME_DEDICATED : NAE_PROXY_NAME_SHARED;
    return 0;
  }
  // The inbound side settled on no adapter, so there is nothing to carry over and this is not an
  // error.
  if (in == nullptr || in->service_nauctx.lxstpsiz == 0) return 0;
  // Selects the inbound adapter now; nau_css later insists that the server names the same one.
  return nau_gse(au, &in->service_nauctx, in->type_nauctx, true);
}

int32_t nau_setup(nactx *ctx, uint32_t *active, uint32_t *required) {
  // The zeroed block lets nau_release run on a half-built context, since it tests or can free null
  // pointers.
  auto *au = static_cast<nauctx *>(calloc(1, sizeof(nauctx)));
  if (au == nullptr) return NAE_NO_MEMORY;
  // Hooked in at once: every error return below relies on nau_ini calling nau_release, which finds
  // the context through this pointer.
  ctx->nau_nactx = au;
  au->userbuf_nauctx = static_cast<char *>(calloc(1, NAU_USERBUF_LEN));
  if (au->userbuf_nauctx == nullptr) return NAE_NO_MEMORY;
  au->nactx_nauctx = ctx;
  au->gd_nauctx = ctx->gd_nactx;
  au->gbl_nauctx = ctx->gbl_nactx;
  au->augbl_nauctx = ctx->gbl_nactx != nullptr ? static_cast<naugbl *>(ctx->gbl_nactx->nau_nagbl)
                                               : nullptr;
  if (au->augbl_nauctx == nullptr) return NAE_INTERNAL;
  au->role_nauctx = ctx->role_nactx;
  switch (au->role_nauctx) {
    case NA_ROLE_CLIENT:
      // The first nau_ccn or nau_scn call starts from the state set here.
      au->state_nauctx = NAU_ST_CLIENT_START;
      break;
    case NA_ROLE_SERVER:
      au->state_nauctx = NAU_ST_SERVER_START;
      break;
    default:
      return NAE_AUTH_STATE;
  }
  au->version_nauctx = NA_RELEASE;
  au->version2_nauctx = 0;
  if (int32_t e = naugcp_get_connect_parameters(au)) return e;
  const nausvcl *list = au->svclist_nauctx;
  au->disabled_nauctx = list->mode_nausvcl == NAU_LIST_NONE ? 1 : 0;
  // A list of all services is stored as a count of 0, so 0 does not mean that none are allowed;
  // disabled_nauctx says that.
  au->svccount_nauctx = list->mode_nausvcl == NAU_LIST_ALL ? 0 : list->count_nausvcl;
  // A disabled service uses no table, but one the caller handed in is
  // still the context's to release.
  nau_gettab(au);
  // Only the count is cleared. The pointer stays for nau_release.
  if (au->disabled_nauctx) au->tabcount_nauctx = 0;
  int32_t act = 0;
  switch (ctx->proxy_nactx) {
    case 0:  // nau_sini
      // With no transport protocol named, the service is active even with an empty table. With a
      // name of 5 bytes, an empty table and no protocol authentication it is inactive.
      act = (ctx->protocol_len_nactx == 0 || au->tabcount_nauctx > 0 || nau_protauth(au)) ? 1 : 0;
      break;
    case 1:  // nau_dsini
      au->inbound_nauctx = nau_inbound(ctx);
      // This mode takes over the inbound connection's active flag, or 0 when that connection has
      // no context.
      act = au->inbound_nauctx != nullptr ? au->inbound_nauctx->active_nauctx : 0;
      break;
    case 2:  // nau_mtsini
      au->inbound_nauctx = nau_inbound(ctx);
      break;
    default:
      break;
  }
  au->active_nauctx = act;
  // The requirement is inherited: it holds if either connection demands authentication.
  if (au->inbound_nauctx != nullptr &&
      (au->required_nauctx || au->inbound_nauctx->required_nauctx))
    au->required_nauctx = 1;
  // Has to follow the switch above, because nau_ckpxy reads inbound_nauctx.
  if (ctx->proxy_nactx == 1 || ctx->proxy_nactx == 2) {
    if (int32_t e = nau_ckpxy(au)) return e;
  }
  au->nacom_nauctx = ctx->nacom_nactx;
  *active = au->active_nauctx ? 1 : 0;
  *required = au->required_nauctx ? 1 : 0;
  if (au->required_nauctx) {
    // A requirement that cannot be met fails the connection here, before negotiation. For example,
    // "on" in the descriptor with a list mode of NAU_LIST_NONE gives NAE_REQUIRED_DISABLED.
    if (au->disabled_nauctx) return NAE_REQUIRED_DISABLED;
    if (!au->active_nauctx) return NAE_REQUIRED_INACTIVE;
  }
  return 0;
}

void nau_freelistentries(nauctx *au) { nau_dsl(au); }

}  // namespace

// Returns 1 when all went well or there was no context, and 0 when the adapter's disconnect
// returned anything but 1. The memory is released in both cases.
int32_t nau_release(nactx *ctx) {
  nauctx *au = nau_ctx(ctx);
  if (au == nullptr) return 1;
  int32_t result = 1;
  // The adapter goes first, while the context it is given is still whole.
  if (au->ops_nauctx != nullptr && au->ops_nauctx->disconnect_naufuncvec != nullptr) {
    const int32_t rc = au->ops_nauctx->disconnect_naufuncvec(au);
    if (rc != 1) {
      nautrc(au, NAU_FN_DIS, __LINE__, NA_TRL_FAIL, NAU_MSG_ADAPTER, nau_msg_adapter,
             "disconnect", static_cast<int>(rc));
      result = 0;
    }
  }
  nau_freelistentries(au);
  // The user name may lie in userbuf_nauctx, which is freed on its own below; releasing it here
  // too would free it twice.
  if (au->username_nauctx.lxstpbeg.lxstpcon != nullptr &&
      au->username_nauctx.lxstpbeg.lxstpcon != reinterpret_cast<uint8_t *>(au->userbuf_nauctx))
    nau_freename(&au->username_nauctx);
  free(au->userbuf_nauctx);
  for (lxstp *s : {&au->clientname2_nauctx, &au->clientname_nauctx, &au->servername_nauctx,
                   &au->peername_nauctx})
    nau_freename(s);
  // Only a list built from the connect descriptor is freed.
  if (au->svclist_nauctx != nullptr && au->augbl_nauctx != nullptr &&
      au->svclist_nauctx != &au->augbl_nauctx->list_naugbl) {
    nau_dropsvcl(au->svclist_nauctx);
    free(au->svclist_nauctx);
  }
  // A table the caller handed in belongs to the context.
  if (au->table_nauctx != nullptr && !nau_builtin(au->table_nauctx))
    free(const_cast<nauthtab *>(au->table_nauctx));
  memset(au, 0, sizeof *au);
  free(au);
  // Later calls see a null context: nau_ccn reports done and nau_dis returns 1.
  ctx->nau_nactx = nullptr;
  return result;
}

extern "C" {

int32_t nau_ini(nactx *ctx, uint32_t *active, uint32_t *required) {
  natrentry(ctx->gd_nactx, NAU_FN_INI);
  *active = 0;
  *required = 0;
  int32_t err = nau_setup(ctx, active, required);
  if (err != 0) {
    // Setup leaves its partial work in place, and this one call undoes it. The setup error, not
    // the release result, is returned.
    nau_release(ctx);
    *active = 0;
    *required = 0;
  }
  return natrexit(ctx->gd_nactx, NAU_FN_INI, err);
}

int32_t nau_info(nactx *ctx, naversion *ver) {
  const nauctx *au = nau_ctx(ctx);
  ver->release_naversion = au != nullptr ? au->version_nauctx : 0;
  ver->status_naversion = au != nullptr ? au->version2_nauctx : 0;
  return 0;
}

int32_t nau_adi(nactx *ctx, const char **name, uint32_t *namelen, naversion *ver) {
  const nauctx *au = nau_ctx(ctx);
  *name = nullptr;
  *namelen = 0;
  ver->release_naversion = 0;
  ver->status_naversion = 0;
  if (au == nullptr) return 0;
  // The caller gets the pointer held in service_nauctx, not a copy.
  if (au->service_nauctx.lxstpsiz != 0) {
    *name = reinterpret_cast<const char *>(au->service_nauctx.lxstpbeg.lxstpcon);
    *namelen = au->service_nauctx.lxstpsiz;
  }
  ver->release_naversion = au->adinfo_nauctx[0];
  ver->status_naversion = au->adinfo_nauctx[1];
  return 0;
}

int32_t nau_cco(nactx *ctx) {
  nauctx *au = nau_ctx(ctx);
  if (au == nullptr) return 0;
  natrentry(ctx->gd_nactx, NAU_FN_CCO);
  // With an adapter chosen, the context has to live on until nau_dis.
  if (au->service_nauctx.lxstpsiz != 0) return natrexit(ctx->gd_nactx, NAU_FN_CCO, 0);
  // Nothing negotiated: the context has served its purpose.
  const int32_t recorded = au->error_nauctx;
  // The recorded error was copied out first because the context is gone after the release. It is
  // returned only when the release reports trouble.
  const int32_t err = nau_release(ctx) == 1 ? 0 : recorded;
  return natrexit(ctx->gd_nactx, NAU_FN_CCO, err);
}

// Success is 1 here, as in nau_release, not 0. The trace uses ctx->gd_nactx, which outlives the
// context.
int32_t nau_dis(nactx *ctx) {
  if (nau_ctx(ctx) == nullptr) return 1;
  natrentry(ctx->gd_nactx, NAU_FN_DIS);
  const int32_t rc = nau_release(ctx);
  natrexit(ctx->gd_nactx, NAU_FN_DIS, 0);
  return rc;
}

}  // extern "C"
