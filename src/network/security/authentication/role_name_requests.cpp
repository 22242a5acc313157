// The role and name interface's role, logon, privilege, release and
// shared-memory questions. Each checks that authentication runs on the
// connection, asks the matching request and reports its answer the way
// the interface's name questions do.
#include <stdlib.h>
#include <string.h>

#include "network/security/authentication/requests.h"
#include "network/security/authentication/role_name_interface.h"
#include "network/security/authentication/role_name_internal.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_errors.h"
#include "network/security/common/security_trace.h"
#include "network/security/services/services.h"
#include "network/toolkit/common/toolkit.h"

namespace {

enum {
  NAZS_ERR_NO_ROLES = 12692,   // a role list release without a record
  NAZS_ERR_LOCATION = 12694,   // the toolkit refused the shared-memory location
};

// A client role is a name and two flags; a peer or server role is a bare
// name. Each list is released by its own element type.
static_assert(sizeof(naurole) == sizeof(lxstp) + 2 * sizeof(int32_t));

void nazs_trace(nactx *ctx, const char *op, const char *what) {
  natrline(ctx != nullptr ? ctx->gd_nactx : nullptr, NA_TRC_AUTH, NAZS_FN, __LINE__,
           NA_TRL_FAIL, NAZS_MSG_FAILED, "%s: %s\n", op, what);
}

// A new name string over a copy of s's text (none or empty stays empty).
int32_t nazs_copy(nauctx *au, const lxstp *s, lxstp *out) {
  memset(out, 0, sizeof *out);
  if (s == nullptr || s->lxstpsiz == 0 || s->lxstpbeg.lxstpcon == nullptr) return 0;
  return nam_ngmcso(au->gbl_nauctx, s->lxstpbeg.lxstpcon, s->lxstpsiz, out);
}

// A role list: the record's second name is a copy of the database name,
// its first the given client name or the adapter's name of the kind; the
// request then fills the roles. On failure the record's names are
// released again, so a caller that gives up loses nothing.
int32_t nazs_roles(nactx *ctx, const char *op, int32_t request, int32_t kind,
                   const lxstp *client, const lxstp *database, naurolerec *rec) {
  nauctx *au = nazs_open(ctx, op);
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  if (rec == nullptr) return nazs_result(ctx, op, NAZS_ERR_NO_ROLES);
  int32_t err = nazs_copy(au, database, &rec->second_naurolerec);
  if (err == 0) {
    if (client != nullptr && client->lxstpsiz > 0 && client->lxstpbeg.lxstpcon != nullptr) {
      err = nazs_copy(au, client, &rec->client_naurolerec);
    } else if (kind == NAU_CTL_CLIENT_NAMES) {
      // The request hands the client's second name first; only the client
      // name is wanted here.
      lxstp second{};
      memset(&rec->client_naurolerec, 0, sizeof rec->client_naurolerec);
      err = nau_genm(au, kind, &second, &rec->client_naurolerec);
      nau_freename(&second);
    } else {
      memset(&rec->client_naurolerec, 0, sizeof rec->client_naurolerec);
      err = nau_genm(au, kind, nullptr, &rec->client_naurolerec);
    }
  }
  if (err == 0) err = nau_frl(au, request, rec);
  if (err != 0) {
    nau_freename(&rec->client_naurolerec);
    nau_freename(&rec->second_naurolerec);
  }
  return nazs_result(ctx, op, err);
}

// Releases a role list whose roles are elements of size bytes, each
// beginning with its name.
int32_t nazs_free_roles(nactx *ctx, const char *op, naurolerec *rec, size_t size) {
  if (nazs_open(ctx, op) == nullptr) return NAE_NOT_SUPPORTED;
  if (rec == nullptr) {
    nazs_trace(ctx, op, "no role record");
    return NAZS_ERR_NO_ROLES;
  }
  nau_freename(&rec->client_naurolerec);
  nau_freename(&rec->second_naurolerec);
  auto *roles = reinterpret_cast<uint8_t *>(rec->roles_naurolerec);
  if (roles != nullptr)
    for (uint32_t i = rec->count_naurolerec; i > 0; --i)
      nau_freename(reinterpret_cast<lxstp *>(roles + (i - 1) * size));
  free(roles);
  rec->roles_naurolerec = nullptr;
  rec->count_naurolerec = 0;
  return 0;
}

}  // namespace

extern "C" {

int32_t nazsfcr(nactx *ctx, const lxstp *client, const lxstp *database, naurolerec *rec) {
  return nazs_roles(ctx, "nazsfcr", NAU_CTL_CLIENT_ROLES, NAU_CTL_CLIENT_NAMES, client,
                    database, rec);
}

int32_t nazsfsr(nactx *ctx, void *, const lxstp *database, naurolerec *rec) {
  return nazs_roles(ctx, "nazsfsr", NAU_CTL_SERVER_ROLES, NAU_CTL_SERVER_NAME, nullptr,
                    database, rec);
}

int32_t nazsfpr(nactx *ctx, void *, const lxstp *database, naurolerec *rec) {
  return nazs_roles(ctx, "nazsfpr", NAU_CTL_PEER_ROLES, NAU_CTL_PEER_NAME, nullptr, database,
                    rec);
}

// The end of the list comes back as it is, untraced, so that the caller
// stops fetching.
int32_t nazsrfc(nactx *ctx, naurfrec *rec) {
  nauctx *au = nazs_open(ctx, "nazsrfc");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  int32_t err = nau_rfc(au, rec);
  return err == NAE_NO_MORE_ROLES ? err : nazs_result(ctx, "nazsrfc", err);
}

int32_t nazsrcf(nactx *ctx) {
  nauctx *au = nazs_open(ctx, "nazsrcf");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  (void)nau_rcf(au);
  return 0;
}

int32_t nazslon(nactx *ctx, const lxstp *first, const lxstp *second, const lxstp *third,
                int32_t *flag, int32_t arg) {
  nauctx *au = nazs_open(ctx, "nazslon");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  return nazs_result(ctx, "nazslon", nau_lon(au, first, second, third, flag, arg));
}

int32_t nazsrpc(nactx *ctx, const lxstp *database, const lxstp *role, const lxstp *password) {
  nauctx *au = nazs_open(ctx, "nazsrpc");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  return nazs_result(ctx, "nazsrpc", nau_rpc(au, database, role, password));
}

int32_t nazsprv(nactx *ctx, const lxstp *first, int32_t kind, int32_t *out) {
  nauctx *au = nazs_open(ctx, "nazsprv");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  return nazs_result(ctx, "nazsprv", nau_cpv(au, first, kind, out));
}

int32_t nazsunprv(nactx *ctx, const lxstp *user, const lxstp *first, int32_t kind,
                  int32_t *out) {
  nauctx *au = nazs_open(ctx, "nazsunprv");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  naupriv req{user, first, kind, out};
  return nazs_result(ctx, "nazsunprv", nau_ctl(au, NAU_CTL_PRIVILEGE, &req));
}

int32_t nazsgat(nactx *ctx, const lxstp **out) {
  nauctx *au = nazs_open(ctx, "nazsgat");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  return nazs_result(ctx, "nazsgat", nau_gat(au, out));
}

int32_t nazsfreename(nactx *ctx, lxstp *name) {
  if (nazs_open(ctx, "nazsfreename") == nullptr) return NAE_NOT_SUPPORTED;
  nau_freename(name);
  return 0;
}

int32_t nazscrlf_client_roles_free(nactx *ctx, naurolerec *rec) {
  return nazs_free_roles(ctx, "nazscrlf_client_roles_free", rec, sizeof(naurole));
}

int32_t nazsorlf_other_roles_free(nactx *ctx, naurolerec *rec) {
  return nazs_free_roles(ctx, "nazsorlf_other_roles_free", rec, sizeof(lxstp));
}

int32_t nazsgsms_get_shared_memory_size(nactx *ctx, uint32_t *size) {
  nauctx *au = nazs_open(ctx, "nazsgsms_get_shared_memory_size");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  return nau_ctl(au, NAU_CTL_SM_SIZE, size);
}

// The adapter fills a block that carries its capacity in front; only a
// fill that succeeded reaches the caller's buffer. A block that cannot be
// allocated is a failure: the caller's buffer was not filled.
int32_t nazsfsm_fill_shared_memory(nactx *ctx, void *buf, uint32_t len) {
  nauctx *au = nazs_open(ctx, "nazsfsm_fill_shared_memory");
  if (au == nullptr) return NAE_NOT_SUPPORTED;
  if (buf == nullptr && len > 0) {
    nazs_trace(ctx, "nazsfsm_fill_shared_memory", "no buffer");
    return NAE_INTERNAL;
  }
  void *mem = nullptr;
  if (nam_mal(ctx, static_cast<size_t>(len) + sizeof(uint32_t), &mem) != 0) {
    nazs_trace(ctx, "nazsfsm_fill_shared_memory", "no memory for the block");
    return NAE_NO_MEMORY;
  }
  auto *block = static_cast<uint8_t *>(mem);
  memcpy(block, &len, sizeof len);
  if (len > 0) memcpy(block + sizeof len, buf, len);
  int32_t err = nau_ctl(au, NAU_CTL_SM_FILL, block);
  if (err == 0 && len > 0) memcpy(buf, block + sizeof len, len);
  free(block);
  return err;
}

// The location lives in the toolkit's process-wide record, which the
// network global holds; the connection is not read, since the session
// layer hands the location over before any connection exists.
int32_t nazslsm_location_shared_memory(nactx *ctx, nlstdgd *gd, void *location) {
  nzctx tk{};
  tk.gd_nzctx = gd;
  tk.gbl_nzctx = gd != nullptr ? static_cast<nzgblctx *>(gd->nz_nlstdgd) : nullptr;
  if (nzgbllsm_location_shared_memory(&tk, location) == NZERROR_OK) return 0;
  nazs_trace(ctx, "nazslsm_location_shared_memory", "the toolkit refused the location");
  return NAZS_ERR_LOCATION;
}

}  // extern "C"
