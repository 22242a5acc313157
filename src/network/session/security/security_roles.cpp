// Role questions: the roles of the subject, of the peer and of the server,
// the role fetch and its end. A shared context, or a handle that native
// authentication answered for, asks the native-service context; a handle
// whose transport vouched for the user asks the transport; a handle with
// neither has no one to ask.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/security/authentication/role_name_interface.h"
#include "network/security/common/name_strings.h"
#include "network/security/services/services.h"
#include "network/session/security/security_internal.h"

namespace {

const int32_t kRolePass[] = {0, NSE_UNSUPPORTED};

// The result of a role question: the end of the roles is said, not
// recorded.
int32_t role_result(nscxd *cxd, nlstdgd *gd, int32_t err) {
  if (err == NAE_NO_MORE_ROLES) {
    nttrc(gd, NSZFN_ROLES, 6, "no more roles to be retrieved\n");
    return err;
  }
  return nszresult(cxd, err, kRolePass, sizeof kRolePass / sizeof kRolePass[0]);
}

// Releases the roles of a list and its array, last role first.
void roles_release(nszroles *roles) {
  if (roles->roles_naurolerec != nullptr)
    for (uint32_t i = roles->count_naurolerec; i > 0; --i)
      nau_freename(&roles->roles_naurolerec[i - 1].name_naurole);
  free(roles->roles_naurolerec);
  roles->roles_naurolerec = nullptr;
  roles->count_naurolerec = 0;
}

// One role from the transport (code 1104): 0 with the role's name made a
// name of its own, 2501 after the last role, 12534 or 12600.
int32_t fetch_one(nlstdgd *gd, nscxd *cxd, int32_t in, naurole *out) {
  char buf[NSZ_NT_NAMESIZE];
  nszntrole r{buf, sizeof buf, 0, in, {0, 0}};
  uint32_t v = 0;
  if (nszntcontrol(gd, cxd, NSZ_NT_ROLEFETCH, &r, 0, &v) != 0) return NSE_UNSUPPORTED;
  if (v == NSZ_NT_NOMOREROLES) return NAE_NO_MORE_ROLES;
  if (r.nszntrolelen > sizeof buf) return NSE_UNSUPPORTED;
  memset(out, 0, sizeof *out);
  if (nam_ngmcso(nszgbl(gd), buf, r.nszntrolelen, &out->name_naurole) != 0) {
    memset(out, 0, sizeof *out);
    return NSE_CONVERT;
  }
  out->default_naurole = r.nszntroleatt[0];
  out->admin_naurole = r.nszntroleatt[1];
  return 0;
}

// The subject's roles from the transport: its list when it has one, else
// role by role until the last, ended with code 1105. On failure nothing
// is kept.
int32_t subject_transport(nlstdgd *gd, nscxd *cxd, nszroles *roles) {
  if (nszntcontrol(gd, cxd, NSZ_NT_SUBJROLES, roles, 0, nullptr) == 0) return 0;
  naurole *got = nullptr;
  uint32_t count = 0, room = 0;
  int32_t err;
  for (;;) {
    naurole role;
    err = fetch_one(gd, cxd, 0, &role);
    if (err != 0) break;
    if (count == room) {
      const uint32_t more = room == 0 ? 8 : room * 2;
      auto *grown = static_cast<naurole *>(realloc(got, sizeof(naurole) * more));
      if (grown == nullptr) {
        nau_freename(&role.name_naurole);
        err = NSE_NOMEM;
        break;
      }
      got = grown;
      room = more;
    }
    got[count++] = role;
  }
  if (err == NAE_NO_MORE_ROLES) {
    nszntcontrol(gd, cxd, NSZ_NT_ROLECLOSE, nullptr, 0, nullptr);
    // The list holds exactly the roles fetched, in fetch order.
    naurole *list = nullptr;
    if (count > 0) {
      list = static_cast<naurole *>(slalloc(sizeof(naurole) * count));
      if (list == nullptr) {
        err = NSE_NOMEM;
      } else {
        memcpy(list, got, sizeof(naurole) * count);
        free(got);
        roles->roles_naurolerec = list;
        roles->count_naurolerec = count;
        return 0;
      }
    } else {
      free(got);
      return 0;
    }
  }
  nszroles drop{};
  drop.roles_naurolerec = got;
  drop.count_naurolerec = count;
  roles_release(&drop);
  return err;
}

// Clears a role list before it is filled.
void roles_clear(nszroles *roles) { memset(roles, 0, sizeof *roles); }

}  // namespace

// Releases a list this interface built from the transport's answers.
int32_t nszroles_release(nszroles *roles) {
  if (roles == nullptr) return NSE_NA_ROLES;
  nau_freename(&roles->client_naurolerec);
  nau_freename(&roles->second_naurolerec);
  roles_release(roles);
  return 0;
}

extern "C" {

int32_t nszsubjectroles(nscxd *cxd, nszshared *shared, const nszstr *first,
                        const nszstr *second, nszroles *roles) {
  if (roles == nullptr) return NSE_INVALID;
  roles_clear(roles);
  nszsrc src = nszpick(cxd, shared, NSZFN_ROLES);
  int32_t err = NSE_NA_UNSUPPORTED;
  switch (nszrolepath(cxd, shared)) {
    case NSZ_PATH_NATIVE: {
      lxstp client{}, database{};
      err = nsznlsopen(src.gd, first, &client);
      if (err == 0) err = nsznlsopen(src.gd, second, &database);
      if (err == 0)
        err = nazsfcr(src.na, first != nullptr && first->nszstrtxt != nullptr ? &client : nullptr,
                      &database, roles);
      break;
    }
    case NSZ_PATH_TRANSPORT:
      err = subject_transport(src.gd, cxd, roles);
      break;
    case NSZ_PATH_NONE:
      break;
  }
  return role_result(cxd, src.gd, err);
}

}  // extern "C"

namespace {

int32_t other_roles(nscxd *cxd, nszshared *shared, const nszstr *database, nszroles *roles,
                    bool peer) {
  if (roles == nullptr) return NSE_INVALID;
  roles_clear(roles);
  nszsrc src = nszpick(cxd, shared, NSZFN_ROLES);
  int32_t err = NSE_NA_UNSUPPORTED;
  switch (nszrolepath(cxd, shared)) {
    case NSZ_PATH_NATIVE: {
      lxstp db{};
      err = nsznlsopen(src.gd, database, &db);
      if (err == 0)
        err = peer ? nazsfpr(src.na, nullptr, &db, roles) : nazsfsr(src.na, nullptr, &db, roles);
      break;
    }
    case NSZ_PATH_TRANSPORT:
      err = nszntcontrol(src.gd, cxd, peer ? NSZ_NT_PEERROLES : NSZ_NT_SERVROLES, roles, 0,
                         nullptr);
      break;
    case NSZ_PATH_NONE:
      break;
  }
  return role_result(cxd, src.gd, err);
}

}  // namespace

extern "C" {

int32_t nszpeerroles(nscxd *cxd, nszshared *shared, const nszstr *database, nszroles *roles) {
  return other_roles(cxd, shared, database, roles, true);
}

int32_t nszserverroles(nscxd *cxd, nszshared *shared, const nszstr *database,
                       nszroles *roles) {
  return other_roles(cxd, shared, database, roles, false);
}

int32_t nszrolefetch(nscxd *cxd, nszshared *shared, nszfetch *fetch) {
  if (fetch == nullptr) return NSE_INVALID;
  nszsrc src = nszpick(cxd, shared, NSZFN_ROLES);
  const nszpath path = nszrolepath(cxd, shared);
  if (path == NSZ_PATH_NONE) return role_result(cxd, src.gd, NSE_NA_UNSUPPORTED);
  lxstp first{}, second{};
  int32_t err = nsznlsopen(src.gd, &fetch->nszfetfirst, &first);
  if (err == 0) err = nsznlsopen(src.gd, &fetch->nszfetsecond, &second);
  if (err == 0 && path == NSZ_PATH_NATIVE) {
    char buf[NSZ_NT_NAMESIZE];
    nlstrret ret{buf, sizeof buf, 0, 0};
    naurfrec rec{};
    rec.client_naurfrec = first;
    rec.database_naurfrec = second;
    rec.buf_naurfrec = &ret;
    err = nazsrfc(src.na, &rec);
    if (err == 0) {
      fetch->nszfetout[0] = rec.default_naurfrec;
      fetch->nszfetout[1] = rec.admin_naurfrec;
    }
  } else if (err == 0) {
    naurole role;
    err = fetch_one(src.gd, cxd, fetch->nszfetin, &role);
    if (err == 0) {
      fetch->nszfetout[0] = role.default_naurole;
      fetch->nszfetout[1] = role.admin_naurole;
      nau_freename(&role.name_naurole);
    }
  }
  return role_result(cxd, src.gd, err);
}

void nszclosefetch(nscxd *cxd, nszshared *shared) {
  nszsrc src = nszpick(cxd, shared, 0);
  switch (nszrolepath(cxd, shared)) {
    case NSZ_PATH_NATIVE:
      nazsrcf(src.na);
      break;
    case NSZ_PATH_TRANSPORT:
      nszntcontrol(src.gd, cxd, NSZ_NT_ROLECLOSE, nullptr, 0, nullptr);
      break;
    case NSZ_PATH_NONE:
      break;
  }
}

}  // extern "C"
