// DAD logon and connection reuse: whether the connection a database context
// holds can serve the request, the logon when it cannot, the error pages of
// logon failures, and the end of a request's database work.
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/admin_pages.h"
#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/sosd/sosd.h"

#define WWW_TRACE_MODULE "gateway/wwwd"

namespace {

const wwwdad *request_dad(const wwwctx *ctx) { return &ctx->cfg->dads[ctx->dadindex]; }

const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

// Error pages of the logon failures: {result, status, page, realm is the DAD}.
struct LogonFailure {
  int result;
  int32_t status;
  const char *page;
};
const LogonFailure kLogonFailures[] = {
    {-18, 503, "toomany.htm"}, {-19, 503, "toomany.htm"},   {-20, 503, "toomany.htm"},
    {-12154, 503, "qrm.htm"},  {-12203, 503, "dbdown.htm"},
};

void logon_failure_page(wwwctx *ctx, int rc) {
  if (rc == -1017) {
    if (ctx->reqcreds)
      wwwudep_DumpErrorPage(ctx, 401, "invalidd.htm", ctx->dbctx->dadname);
    else
      wwwudep_DumpErrorPage(ctx, 403, "invalid.htm", ctx->dbctx->dadname);
    return;
  }
  // The page is the site's and says nothing of the cause: the log gets
  // the database's own text of the failure.
  char text[WWW_TEXT_SIZE];
  text[0] = '\0';
  if (rc < 0 && rc >= -INT16_MAX) oerhms(&ctx->dbctx->lda, static_cast<int16_t>(-rc), text, sizeof text);
  wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR, "Logon to DAD %s failed (%d): %s",
                       ctx->dbctx->dadname, rc, text);
  for (const LogonFailure &f : kLogonFailures) {
    if (f.result == rc) {
      wwwudep_DumpErrorPage(ctx, f.status, f.page, nullptr);
      return;
    }
  }
  wwwudep_DumpErrorPage(ctx, 503, "logfail.htm", nullptr);
}

void disconnect(wwwdbctx *db) {
  oclose(&db->cda);
  ologof(&db->lda);
  db->loggedon = 0;
}

}  // namespace

extern "C" int wwwdruc_ReUseConnect(wwwctx *ctx, const char *user, const char *password,
                                    const char *connect) {
  wwwdbctx *db = ctx->dbctx;
  // A kept connection serves only the same user with the same password on
  // the same database. A password too long for the record never matches.
  bool same = lcslcomp(user, db->user) == 0 && strlen(password) < sizeof db->password &&
              strcmp(password, db->password) == 0 && lcslcomp(connect, db->connect) == 0;
  if (!same) {
    WWW_TRACE(ctx, "Not reusing since '%s' != '%s'", user, db->user);
    if (db->loggedon) disconnect(db);
    return 0;
  }
  if (db->loggedon) {
    WWW_TRACE(ctx, "We will reuse the connection");
    return 1;
  }
  return 0;
}

extern "C" int wwwdgui_GetUserId(wwwctx *ctx, const char *user, const char *password, char *text,
                                 int32_t size) {
  const wwwdad *dad = request_dad(ctx);
  wwwdbctx *db = ctx->dbctx;
  char dbuser[WWW_DBUSER_SIZE];
  const char *dbpassword;
  if (user != nullptr || password != nullptr) {
    swwwusnp_SNPrintf(dbuser, sizeof dbuser, "%s%s", or_empty(dad->values[WWWDAD_NAME_PREFIX]),
                      or_empty(user));
    dbpassword = or_empty(password);
  } else {
    swwwsnc_StrNCpy(dbuser, or_empty(dad->values[WWWDAD_USERNAME]), sizeof dbuser);
    dbpassword = or_empty(dad->values[WWWDAD_PASSWORD]);
  }
  const char *connect = or_empty(dad->values[WWWDAD_CONNECT_STRING]);
  int reuse = wwwdruc_ReUseConnect(ctx, dbuser, dbpassword, connect);
  swwwsnc_StrNCpy(db->user, dbuser, sizeof db->user);
  swwwsnc_StrNCpy(db->password, dbpassword, sizeof db->password);
  swwwsnc_StrNCpy(db->connect, connect, sizeof db->connect);
  if (connect[0] != '\0') {
    swwwusnp_SNPrintf(text, static_cast<size_t>(size), "%s/%s@%s", dbuser, dbpassword, connect);
  } else {
    swwwusnp_SNPrintf(text, static_cast<size_t>(size), "%s/%s", dbuser, dbpassword);
  }
  swwwsnc_StrNCpy(db->logon, text, sizeof db->logon);
  return reuse ? 0 : 1;
}

extern "C" int wwwdlon_LogOn(wwwctx *ctx, const char *user, const char *password) {
  const wwwdad *dad = request_dad(ctx);
  wwwdbctx *db = ctx->dbctx;
  swwwsnc_StrNCpy(ctx->user, user != nullptr ? user : or_empty(dad->values[WWWDAD_USERNAME]),
                  sizeof ctx->user);
  if (dad->values[WWWDAD_CONNECT_STRING] != nullptr) {
    swwwsnt_StrNCat(ctx->user, "@", sizeof ctx->user);
    swwwsnt_StrNCat(ctx->user, dad->values[WWWDAD_CONNECT_STRING], sizeof ctx->user);
  }
  if (ctx->admin && !wwwaidu_IsAdminUser(ctx, ctx->user)) return 0;

  char text[WWW_LOGON_SIZE];
  if (!wwwdgui_GetUserId(ctx, user, password, text, sizeof text - 1)) return 1;

  // User, password and connect string go to the logon as three texts, so
  // that no character of a Basic user name or password can change which
  // database or account the logon reaches.
  const char *dbpassword = user != nullptr || password != nullptr
                               ? or_empty(password)
                               : or_empty(dad->values[WWWDAD_PASSWORD]);
  memset(db->hda, 0, sizeof db->hda);
  int rc = olog(&db->lda, db->hda, db->user, -1, dbpassword, -1,
                db->connect[0] != '\0' ? db->connect : nullptr, -1, 0);
  if (rc != 0) WWW_TRACE(ctx, "Database LogoN olog failed %d", rc);
  if (rc == 0) {
    rc = oopen(&db->cda, &db->lda, nullptr, -1, -1, nullptr, -1);
    if (rc != 0) {
      ologof(&db->lda);
      WWW_TRACE(ctx, "oopen failed %d", rc);
    }
  }
  db->loggedon = rc == 0;
  const char *reuse = dad->values[WWWDAD_REUSE];
  db->keep = reuse != nullptr && strcmp(reuse, "Yes") == 0;
  // The logon text holds the password: only the user text is traced.
  WWW_TRACE(ctx, "%s as %s", rc == 0 ? "Logged in" : "Failed connect", ctx->user);
  if (rc != 0) {
    logon_failure_page(ctx, rc);
    return 0;
  }
  return 1;
}

extern "C" void wwwdloff_LogOff(wwwctx *ctx, int32_t rollback) {
  wwwdbctx *db = ctx->dbctx;
  if (rollback) db->rolledback = 1;
  if (!db->loggedon) return;
  if (rollback)
    orol(&db->lda);
  else
    ocom(&db->lda);
  if (db->debugging) db->keep = 1;
  if (db->keep == 0 || (rollback && !db->debugging)) {
    WWW_TRACE(ctx, "We are disconnecting");
    disconnect(db);
    return;
  }
  WWW_TRACE(ctx, "We are staying logged in");
  if (wwwdei_ExecuteImmediate(ctx, "begin dbms_session.reset_package; end;") != 0) {
    disconnect(db);
    WWW_TRACE(ctx, "Unable to execute reset_state, logging off");
  }
}

extern "C" int wwwdsi_SelectInto(wwwctx *ctx, const char *statement, char *buffer, int32_t size) {
  Cda_Def *cda = &ctx->dbctx->cda;
  int rc = oparse(cda, statement, -1, 0, 2);
  if (rc != 0) {
    WWW_TRACE(ctx, "rc = %d from '%s'", rc, statement);
    return rc;
  }
  rc = odefin(cda, 1, reinterpret_cast<uint8_t *>(buffer), size, CDA_TYPE_STRING, -1, nullptr,
              nullptr, -1, -1, nullptr, nullptr);
  if (rc != 0) {
    WWW_TRACE(ctx, "rc = %d from odefine on '%s'", rc, statement);
    return rc;
  }
  rc = oexfet(cda, 1, 0, 1);
  if (rc != 0) {
    WWW_TRACE(ctx, "rc = %d from oexfet on '%s'", rc, statement);
    return rc;
  }
  WWW_TRACE(ctx, "value = %s", buffer);
  return 0;
}

extern "C" int wwwdei_ExecuteImmediate(wwwctx *ctx, const char *statement) {
  Cda_Def *cda = &ctx->dbctx->cda;
  int rc = oparse(cda, statement, -1, 0, 2);
  if (rc != 0) {
    WWW_TRACE(ctx, "rc = %d from '%s'", rc, statement);
    return rc;
  }
  rc = oexec(cda);
  if (rc != 0) {
    WWW_TRACE(ctx, "rc = %d from oexfet on '%s'", rc, statement);
    return rc;
  }
  WWW_TRACE(ctx, "Executed '%s'", statement);
  return 0;
}
