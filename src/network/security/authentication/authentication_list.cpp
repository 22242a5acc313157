// The local adapter list: the candidates this side offers (client) or
// accepts (server), in the order of the configured service list.
#include <stdlib.h>
#include <string.h>

#include "network/security/authentication/authentication_internal.h"
#include "network/security/common/name_strings.h"

namespace {

void nau_asl(nauctx *au, naualent *e) {
  e->next_naualent = nullptr;
  if (au->allast_nauctx != nullptr)
    au->allast_nauctx->next_naualent = e;
  else
    au->alfirst_nauctx = e;
  au->allast_nauctx = e;
  au->alcount_nauctx++;
  au->albytes_nauctx += static_cast<int32_t>(e->name_naualent.lxstpsiz);
}

void nau_tadv(const nauctx *au, const naualent *e) {
  nautrc(au, NAU_FN_LIST, __LINE__, NA_TRL_DETAIL, NAU_MSG_ENTRY, nau_msg_entry,
         static_cast<int>(e->name_naualent.lxstpsiz),
         reinterpret_cast<const char *>(e->name_naualent.lxstpbeg.lxstpcon),
         nau_gts(e->type_naualent));
}

// nau_csl: the entries of the standard mode: the transport protocol when
// it vouches for the client, then every table row when services are
// configured or "ALL" is.
int32_t nau_csl(nauctx *au) {
  const nactx *ctx = au->nactx_nauctx;
  naualent *e = nullptr;
  if (nau_protauth(au)) {
    if (int32_t err = nau_ael(au, &ctx->protname_nactx, NAU_TYPE_PROTOCOL, &e)) return err;
    nau_asl(au, e);
  }
  if (au->svccount_nauctx == 0 && au->svclist_nauctx->mode_nausvcl != NAU_LIST_ALL) return 0;
  for (int32_t i = 0; i < au->tabcount_nauctx; ++i) {
    const nauthtab &row = au->table_nauctx[i];
    lxstp name{};
    if (int32_t err = nam_ngcso(au->gbl_nauctx, row.name_nauthtab,
                                static_cast<uint32_t>(row.namelen_nauthtab), &name))
      return err;
    if (int32_t err = nau_ael(au, &name, NAU_TYPE_ADAPTER, &e)) return err;
    nau_asl(au, e);
  }
  return 0;
}

// Takes the first entry of the list with the type and an equal name out
// of it; null when there is none.
naualent *nau_fme(nauctx *au, uint8_t type, const lxstp *name) {
  naualent *prev = nullptr;
  for (naualent *e = au->alfirst_nauctx; e != nullptr; prev = e, e = e->next_naualent) {
    if (e->type_naualent != type || !nam_nscmp(au->gbl_nauctx, &e->name_naualent, name)) continue;
    if (prev != nullptr)
      prev->next_naualent = e->next_naualent;
    else
      au->alfirst_nauctx = e->next_naualent;
    if (au->allast_nauctx == e) au->allast_nauctx = prev;
    au->alcount_nauctx--;
    au->albytes_nauctx -= static_cast<int32_t>(e->name_naualent.lxstpsiz);
    e->next_naualent = nullptr;
    return e;
  }
  return nullptr;
}

// nau_rsp: the list in the configured order; names this side does not
// have are left out.
int32_t nau_rsp(nauctx *au) {
  const nausvcl *list = au->svclist_nauctx;
  const nactx *ctx = au->nactx_nauctx;
  nauctx taken = {};
  for (uint32_t i = 0; i < list->count_nausvcl; ++i) {
    const lxstp *name = &list->names_nausvcl[i];
    const uint8_t type =
        nau_protauth(au) && nam_nscmp(au->gbl_nauctx, name, &ctx->protname_nactx)
            ? NAU_TYPE_PROTOCOL
            : NAU_TYPE_ADAPTER;
    naualent *e = nau_fme(au, type, name);
    if (e == nullptr) {
      nautrc(au, NAU_FN_LIST, __LINE__, NA_TRL_DETAIL, NAU_MSG_SKIPPED, nau_msg_skipped,
             static_cast<int>(name->lxstpsiz),
             reinterpret_cast<const char *>(name->lxstpbeg.lxstpcon));
      continue;
    }
    nau_asl(&taken, e);
  }
  if (taken.alfirst_nauctx == nullptr && au->required_nauctx) return NAE_NONE_CONFIGURED;
  nau_replacelist(au, &taken);
  return 0;
}

}  // namespace

const char *nau_gts(uint32_t type) {
  switch (type) {
    case NAU_TYPE_NONE:
      return "no service in use";
    case NAU_TYPE_ADAPTER:
      return "auth. service";
    case NAU_TYPE_PROTOCOL:
      return "secure protocol";
    default:
      return "UNKNOWN SERVICE";
  }
}

int32_t nau_ael(nauctx *, const lxstp *name, uint8_t type, naualent **out) {
  auto *e = static_cast<naualent *>(calloc(1, sizeof(naualent)));
  *out = e;
  if (e == nullptr) return NAE_NO_MEMORY;
  e->name_naualent = *name;
  e->type_naualent = type;
  return 0;
}

void nau_dsl(nauctx *au) {
  for (naualent *e = au->alfirst_nauctx; e != nullptr;) {
    naualent *next = e->next_naualent;
    free(e);
    e = next;
  }
  au->alfirst_nauctx = au->allast_nauctx = nullptr;
  au->alcount_nauctx = au->albytes_nauctx = 0;
}

// Moves the first entry with the type and name from the local list to the
// end of another list (the server's choice in the client's order).
naualent *nau_take(nauctx *au, uint8_t type, const lxstp *name) { return nau_fme(au, type, name); }

void nau_append(nauctx *list, naualent *e) { nau_asl(list, e); }

void nau_replacelist(nauctx *au, nauctx *taken) {
  nau_dsl(au);
  au->alfirst_nauctx = taken->alfirst_nauctx;
  au->allast_nauctx = taken->allast_nauctx;
  au->alcount_nauctx = taken->alcount_nauctx;
  au->albytes_nauctx = taken->albytes_nauctx;
}

int32_t nau_gpl(nauctx *au) {
  natrentry(au->gd_nauctx, NAU_FN_LIST);
  nau_dsl(au);
  au->listready_nauctx = 1;
  int32_t err = 0;
  if (au->tabcount_nauctx == 0 && !nau_protauth(au)) return natrexit(au->gd_nauctx, NAU_FN_LIST, 0);
  const uint32_t proxy = au->nactx_nauctx->proxy_nactx;
  if (proxy == 1 || proxy == 2) {
    const nauctx *in = au->inbound_nauctx;
    if (in != nullptr) {
      naualent *e = nullptr;
      err = nau_ael(au, &in->service_nauctx, in->type_nauctx, &e);
      if (err == 0) nau_asl(au, e);
    }
  } else {
    err = nau_csl(au);
  }
  if (err == 0 && au->svccount_nauctx > 0) err = nau_rsp(au);
  if (err == 0)
    for (const naualent *e = au->alfirst_nauctx; e != nullptr; e = e->next_naualent) nau_tadv(au, e);
  return natrexit(au->gd_nauctx, NAU_FN_LIST, err);
}
