// The test adapter's roles: a fixed table of operating-system style role
// names, built once per adapter context for the test database, fetched one
// by one for a database, and checked with their passwords. The passwords
// are test fixtures; only the test adapter tables reach them.
#include <stdlib.h>
#include <string.h>

#include "network/security/authentication/test_adapter.h"
#include "network/security/authentication/test_adapter_internal.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_errors.h"
#include "network/security/common/security_params.h"

namespace {

constexpr char naut_prefix[] = "ZEL_";
constexpr char naut_sep[] = "_";
constexpr char naut_dbparam[] = "wirlex.authentication_test_database_name";

// One row of the role table; a null database is the test database.
struct nautrow {
  const char *role;
  bool prefix;
  const char *database;
  const char *suffix;
  const char *password;
};

constexpr nautrow nautroles[NAUT_ROLE_ROWS] = {
    {"ROLE0", false, nullptr, nullptr, nullptr},
    {"ROLEX", true, nullptr, nullptr, "TIGERMAP1"},
    {"ROLEY_", true, nullptr, nullptr, "TIGERMAP2"},
    {"MORE_THAN_ONE_FIELD_SEP", true, nullptr, nullptr, "TIGERMAP3"},
    {"MORE_THAN_ONE_FIELD_SEP_", true, nullptr, nullptr, "TIGERMAP4"},
    {"DBA", true, nullptr, nullptr, nullptr},
    {"ROLE1", true, nullptr, "DA", nullptr},
    {"ROLE2", true, nullptr, "A", nullptr},
    {"ROLE3", true, nullptr, "D", nullptr},
    {"ROLE4", true, nullptr, nullptr, nullptr},
    {"ROLE5", true, nullptr, "DA", nullptr},
    {"ROLE6", true, nullptr, "DA", nullptr},
    {"ROLE7", true, nullptr, "DD", nullptr},
    {"ROLE8", true, nullptr, "AA", nullptr},
    {"ROLE9", true, nullptr, "X", nullptr},
    {"ROLE10", true, nullptr, "DX", nullptr},
    {"ROLE11", true, nullptr, "XA", nullptr},
    {"ROLE12", true, nullptr, "XX", nullptr},
    {"ROLE13", true, nullptr, "BAD", nullptr},
    {"ZELTEST_ROLE", true, nullptr, nullptr, nullptr},
    {"ROLEZ", true, "GLOBAL", nullptr, "TIGERMAP1"},
    {"ROLEAA_", true, "GLOBAL", nullptr, "TIGERMAP2"},
    {"MORE_THAN_ONE_FIELD_SEPBB", true, "GLOBAL", nullptr, "TIGERMAP3"},
    {"MORE_THAN_ONE_FIELD_SEPCC_", true, "GLOBAL", nullptr, "TIGERMAP4"},
    {"ROLE14", true, "GLOBAL", "A", "TIGERMAP5"},
    {"ROLE15", true, "GLOBAL", "D", "TIGERMAP6"},
    {"ROLE16", true, "GLOBAL", "DA", "TIGERMAP7"},
    {"ROLE17", true, "GLOBAL", "DD", nullptr},
    {"ROLE18", true, "GLOBAL", "AA", nullptr},
    {"ROLE19", true, "GLOBAL", "X", nullptr},
    {"ROLE20", true, "GLOBAL", "DX", nullptr},
    {"ROLE21", true, "GLOBAL", "XA", nullptr},
    {"ROLE22", true, "GLOBAL", "XX", nullptr},
    {"ROLE23", true, "GLOBAL", "BAD", nullptr},
    {"ZELTEST_ROLE", true, "GLOBAL", nullptr, nullptr},
    {"ROLE", true, "WRONG_DATABASE", "A", nullptr},
    {"ROLE", true, "WRONG_DATABASE", "D", nullptr},
    {"ROLE", true, "WRONG_DATABASE", "DA", nullptr},
};

// Suffixes a role privilege check tries, in order (null: none).
constexpr const char *nautsuffixes[] = {nullptr, "A", "D", "DA", "AD"};

// Appends len bytes to the name being built; false when the name would
// grow past NAUT_ROLE_NAME_MAX (it is refused, never cut).
bool naut_put(char *dst, uint32_t *at, const void *src, size_t len) {
  if (len > NAUT_ROLE_NAME_MAX - *at) return false;
  if (len == 0) return true;
  memcpy(dst + *at, src, len);
  *at += static_cast<uint32_t>(len);
  return true;
}

// ["ZEL_"] database "_" role ["_" suffix] into dst; false when too long.
bool nautcreaterole(char *dst, uint32_t *len, bool prefix, const void *db, size_t dblen,
                    const void *role, size_t rolelen, const char *suffix) {
  *len = 0;
  if (prefix && !naut_put(dst, len, naut_prefix, strlen(naut_prefix))) return false;
  if (!naut_put(dst, len, db, dblen) || !naut_put(dst, len, naut_sep, strlen(naut_sep)) ||
      !naut_put(dst, len, role, rolelen))
    return false;
  if (suffix != nullptr &&
      (!naut_put(dst, len, naut_sep, strlen(naut_sep)) ||
       !naut_put(dst, len, suffix, strlen(suffix))))
    return false;
  return true;
}

}  // namespace

int32_t nautopennls(nauctx *ctx, nautctx *actx) {
  if (actx->roles_nautctx != nullptr) return 1;
  nagbl *gbl = naut_gbl(ctx);
  const char *db = nullptr;
  size_t dblen = 0;
  if (nam_gnsp(gbl, naut_dbparam, strlen(naut_dbparam), 1, &db, &dblen) != 0) return 0;
  void *mem = nullptr;
  if (nam_mal(ctx->nactx_nauctx, sizeof(nautrole) * NAUT_ROLE_ROWS, &mem) != 0) return 0;
  auto *roles = static_cast<nautrole *>(mem);
  for (uint32_t i = 0; i < NAUT_ROLE_ROWS; ++i) {
    const nautrow &row = nautroles[i];
    const char *rowdb = row.database != nullptr ? row.database : db;
    const size_t rowdblen = row.database != nullptr ? strlen(row.database) : dblen;
    uint32_t len = 0;
    bool ok = nautcreaterole(roles[i].text_nautrole, &len, row.prefix, rowdb, rowdblen, row.role,
                             strlen(row.role), row.suffix) &&
              nam_ngcso(gbl, roles[i].text_nautrole, len, &roles[i].name_nautrole) == 0;
    if (ok && row.password != nullptr)
      ok = nam_ngcso(gbl, row.password, static_cast<uint32_t>(strlen(row.password)),
                     &roles[i].password_nautrole) == 0;
    if (!ok) {
      free(roles);
      return 0;
    }
  }
  actx->roles_nautctx = roles;
  return 1;
}

void nautclosenls(nautctx *actx) {
  free(actx->roles_nautctx);
  actx->roles_nautctx = nullptr;
}

int32_t nautrfc(nauctx *ctx, naurfrec *rec) {
  nautctx *actx = naut_actx(ctx);
  rec->default_naurfrec = 0;
  rec->admin_naurfrec = 0;
  rec->buf_naurfrec->truncated_nlstrret = 0;
  if (nautopennls(ctx, actx) == 0) return 0;
  while (actx->fetch_nautctx < actx->rows_nautctx) {
    const nautrole &role = actx->roles_nautctx[actx->fetch_nautctx++];
    if (naumrpr(ctx, &role.name_nautrole, &rec->database_naurfrec, rec->buf_naurfrec,
                &rec->default_naurfrec, &rec->admin_naurfrec) == 1)
      return 1;
  }
  rec->buf_naurfrec->strlen_nlstrret = 0;  // the end of the list
  return 1;
}

int32_t nautrcf(nauctx *ctx) {
  naut_actx(ctx)->fetch_nautctx = 0;
  return 1;
}

int32_t nautrpc(nauctx *ctx, const lxstp *database, const lxstp *, const lxstp *role,
                const lxstp *password, int32_t *granted) {
  nautctx *actx = naut_actx(ctx);
  if (nautopennls(ctx, actx) == 0) return 0;
  // The session layer asks without a database when none was named: no role
  // of the table is built without one.
  if (database == nullptr || role == nullptr) return 1;
  nagbl *gbl = naut_gbl(ctx);
  for (const char *suffix : nautsuffixes) {
    char text[NAUT_ROLE_NAME_MAX];
    uint32_t len = 0;
    lxstp want{};
    // A name that cannot be built matches no role of the table.
    if (!nautcreaterole(text, &len, true, database->lxstpbeg.lxstpcon, database->lxstpsiz,
                        role->lxstpbeg.lxstpcon, role->lxstpsiz, suffix) ||
        nam_ngcso(gbl, text, len, &want) != 0)
      continue;
    for (uint32_t i = 0; i < actx->rows_nautctx; ++i)
      if (nam_nscmp(gbl, &actx->roles_nautctx[i].name_nautrole, &want) == 1)
        *granted = nam_vpw(ctx->nactx_nauctx, password, &actx->roles_nautctx[i].password_nautrole);
  }
  return 1;
}

int32_t nautcpv(nauctx *ctx, const lxstp *, const lxstp *, int32_t, int32_t *out) {
  if (nautopennls(ctx, naut_actx(ctx)) == 0) return 0;
  *out = 1;
  return 1;
}
