// DAD logon and connection reuse: whether the connection a database context
// holds can serve the request, the logon when it cannot, the error pages of
// logon failures, and the end of a request's database work.
#include <string.h>
#include <unistd.h>

#include "core/os/os_services.h"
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

// Error pages of the logon failures: {result, status, page}; the realm of a
// 401 is the DAD. The short text is the page's body when the site's
// administration directory holds no such page file.
struct LogonFailure {
  int result;
  int32_t status;
  const char *page;
  const char *text;
};
const char kUnreachable[] =
    "<h1>Service Unavailable</h1><p>The database cannot be reached. Try again in a "
    "moment.</p>";
const char kTooMany[] =
    "<h1>Service Unavailable</h1><p>The database has no room for another session. Try again in a "
    "moment.</p>";
const LogonFailure kLogonFailures[] = {
    {-18, 503, "toomany.htm", kTooMany},
    {-19, 503, "toomany.htm", kTooMany},
    {-20, 503, "toomany.htm", kTooMany},
    {-12154, 503, "qrm.htm",
     "<h1>Service Unavailable</h1><p>The database cannot be reached: the name it is configured "
     "under is not known.</p>"},
    {-12203, 503, "dbdown.htm", kUnreachable},
};
const LogonFailure kRefusedOwnCredentials = {
    -1017, 403, "invalid.htm",
    "<h1>Forbidden</h1><p>The database refused the gateway's logon for this page.</p>"};
const LogonFailure kRefusedRequestCredentials = {
    -1017, 401, "invalidd.htm",
    "<h1>Logon failed</h1><p>The user name or password was not accepted.</p>"};
const LogonFailure kOtherFailure = {0, 503, "logfail.htm", kUnreachable};

// The server program a logon without a connect string starts, in path
// (size bytes): false when that logon does not start one (the DAD or
// TWO_TASK names a database) or its path cannot be formed.
bool local_server_program(const wwwdad *dad, char *path, size_t size) {
  const char *connect = dad->values[WWWDAD_CONNECT_STRING];
  const char *two_task = swwwge_GetEnv("TWO_TASK");
  if ((connect != nullptr && connect[0] != '\0') || (two_task != nullptr && two_task[0] != '\0'))
    return false;
  slerc err = {};
  ptrdiff_t n = slctbhome(&err, path, size);
  static const char kProgram[] = "/bin/tumbix";
  if (n < 0 || static_cast<size_t>(n) + sizeof kProgram > size) return false;
  memcpy(path + n, kProgram, sizeof kProgram);
  return true;
}

// The server program a logon of this DAD would start when that program is
// not there to start, in path; false otherwise.
bool missing_local_server(const wwwdad *dad, char *path, size_t size) {
  return local_server_program(dad, path, size) && access(path, X_OK) != 0;
}

// The message text of an error number (negated or not) of the logon area,
// without the line end the message may carry, into text (size bytes).
void error_text(wwwdbctx *db, int code, char *text, size_t size) {
  text[0] = '\0';
  if (code < 0) code = -code;
  if (code <= 0 || code > INT16_MAX) return;
  oerhms(&db->lda, static_cast<int16_t>(code), text, static_cast<int32_t>(size));
  size_t n = strnlen(text, size - 1);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  text[n] = '\0';
}

void logon_failure_page(wwwctx *ctx, int rc) {
  // The page is the site's and says nothing of the cause: the log gets the
  // database's own text of every failure (never the password).
  char text[WWW_TEXT_SIZE];
  error_text(ctx->dbctx, rc, text, sizeof text);
  wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR, "Logon to DAD %s failed (%d): %s (user %s)",
                       ctx->dbctx->dadname, rc, text, ctx->user);
  char program[1024];
  if (rc != -1017 && missing_local_server(request_dad(ctx), program, sizeof program)) {
    wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR,
                         "No local database server is installed (%s): TWO_TASK must name a "
                         "database, or DAD %s a connect_string",
                         program, ctx->dbctx->dadname);
  }
  const LogonFailure *page = &kOtherFailure;
  if (rc == -1017) {
    page = ctx->reqcreds ? &kRefusedRequestCredentials : &kRefusedOwnCredentials;
  } else {
    for (const LogonFailure &f : kLogonFailures) {
      if (f.result == rc) page = &f;
    }
  }
  wwwudpf_DumpPageOrFallback(ctx, page->status, page->page,
                             page->status == 401 ? ctx->dbctx->dadname : nullptr, page->text);
}

void disconnect(wwwdbctx *db) {
  oclose(&db->cda);
  ologof(&db->lda);
  db->loggedon = 0;
}

}  // namespace

extern "C" int wwwdclc_ConnectionLost(wwwdbctx *db) {
  int fd = -1;
  if (ognfd(&db->lda, &fd) != 0) return 1;
  return swwwdpg_DescriptorPeerGone(fd);
}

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
  if (!wwwdgui_GetUserId(ctx, user, password, text, sizeof text - 1)) {
    // The kept connection may have lost its server (the server ended, or
    // the network closed the connection) while it waited for this request.
    if (!wwwdclc_ConnectionLost(db)) return 1;
    // Nothing of this request reached the server yet: it runs on a new
    // connection. A debug session ended with its server.
    wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR,
                         "The kept connection of DAD %s as %s lost its database server; logging "
                         "on again",
                         db->dadname, ctx->user);
    disconnect(db);
    db->debugging = 0;
    db->debugid[0] = '\0';
  }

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
  if (rollback) {
    orol(&db->lda);
  } else if (ocom(&db->lda) != 0) {
    // The page went out before the commit: only the log can say that its
    // changes may not have been kept.
    char text[WWW_TEXT_SIZE];
    error_text(db, db->lda.rc, text, sizeof text);
    wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR,
                         "The commit after %s of DAD %s failed (%d): %s; the page was sent, its "
                         "changes may be lost",
                         ctx->proc, db->dadname, -static_cast<int>(db->lda.rc), text);
  }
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

extern "C" int wwwdrls_ReportLocalServers(const wwwcfgstate *cfg, const char *program, FILE *out) {
  int count = 0;
  for (int32_t i = 0; cfg != nullptr && i <= cfg->lastdad; ++i) {
    const wwwdad *dad = &cfg->dads[i];
    char path[1024];
    if (dad->values[WWWDAD_NAME] == nullptr || !missing_local_server(dad, path, sizeof path))
      continue;
    fprintf(out,
            "%s: DAD %s: no local database server is installed (%s); TWO_TASK must name a "
            "database, or the DAD a connect_string\n",
            program, dad->values[WWWDAD_NAME], path);
    ++count;
  }
  return count;
}
