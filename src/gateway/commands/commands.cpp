// The commands of a command set. Argument names are exact. Names that a
// statement needs as text (a procedure, a grantee) must be plain
// identifiers; every other value travels as a bind. Administration work
// (adding a DAD, loading a server file, granting a privilege) is done only
// for an administrator.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "gateway/admin_pages.h"
#include "gateway/commands/command_set.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwd"

namespace {

// Bytes of a statement text, a path or a name, and of a MIME type.
constexpr size_t kTextSize = 256;
constexpr size_t kMimeSize = 49;

const char *arg(const char *name, const NameValueEntry *entries, int32_t count) {
  return wwwbgne_GetNamedEntry(name, entries, count);
}

bool administrator(wwwctx *ctx, const char *command) {
  if (wwwaidu_IsAdminUser(ctx, ctx->user)) return true;
  wwwufm_FormatMessage(ctx->host, WWW_LOG_EDEBUG, "Command %s refused: %s is no administrator",
                       command, ctx->user);
  return false;
}

const wwwdad *request_dad(const wwwctx *ctx) {
  if (ctx->dadindex < 0 || ctx->dadindex > ctx->cfg->lastdad) return nullptr;
  return &ctx->cfg->dads[ctx->dadindex];
}

// A file name below the administration directory: relative, without ".."
// segments or control characters.
bool relative_file(const char *name) {
  if (name[0] == '\0' || name[0] == '/') return false;
  for (const char *p = name; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20) return false;
  }
  for (const char *seg = name; seg != nullptr;) {
    const char *slash = strchr(seg, '/');
    size_t len = slash != nullptr ? static_cast<size_t>(slash - seg) : strlen(seg);
    if (len == 2 && seg[0] == '.' && seg[1] == '.') return false;
    seg = slash != nullptr ? slash + 1 : nullptr;
  }
  return true;
}

// True when the real path of path lies inside the real path of dir (no
// symbolic link leads out).
bool stays_inside(const char *dir, const char *path) {
  char realdir[PATH_MAX];
  char realfile[PATH_MAX];
  if (realpath(dir, realdir) == nullptr || realpath(path, realfile) == nullptr) return false;
  size_t n = strlen(realdir);
  return strncmp(realfile, realdir, n) == 0 && realfile[n] == '/';
}

// Runs text on the DAD cursor with :module_id bound to value; 0 or the
// failing call's code.
int run_with_module(wwwctx *ctx, const char *text, const char *value) {
  Cda_Def *cda = &ctx->dbctx->cda;
  int rc = oparse(cda, text, -1, 0, 2);
  if (rc == 0) {
    char *bound = wwwusdd_StringDupDebug(ctx, value, nullptr, 0);
    rc = wwwusb_SBind(ctx, ":module_id", bound, -1);
  }
  if (rc == 0) rc = oexec(cda);
  WWW_TRACE(ctx, "rc = %d from '%s'", rc, text);
  return rc;
}

}  // namespace

extern "C" int wwwdcd_CreateDad(wwwctx *ctx, NameValueEntry *entries, int32_t count) {
  if (!administrator(ctx, "createdad")) return 0;
  return wwwacd_CreateDad(ctx->host, request_dad(ctx), entries, count);
}

extern "C" int wwwdlf_LoadFile(wwwctx *ctx, NameValueEntry *entries, int32_t count) {
  const char *filename = arg("filename", entries, count);
  const char *docname = arg("docname", entries, count);
  const char *mimetype = arg("mimetype", entries, count);
  if (filename == nullptr || docname == nullptr || mimetype == nullptr) return 0;
  if (!administrator(ctx, "loadfile")) return 0;
  if (!relative_file(filename)) {
    wwwufm_FormatMessage(ctx->host, WWW_LOG_EDEBUG,
                         "Command loadfile refused: %s is no file of the administration directory",
                         filename);
    return 0;
  }
  char *dir = wwwagad_GetAdminDir();
  if (dir == nullptr) return 0;
  char path[kTextSize];
  swwwsnc_StrNCpy(path, dir, sizeof path);
  swwwsnt_StrNCat(path, filename, sizeof path);
  bool inside = stays_inside(dir, path);
  free(dir);
  if (!inside) {
    wwwufm_FormatMessage(ctx->host, WWW_LOG_EDEBUG,
                         "Command loadfile refused: %s leads out of the administration directory",
                         filename);
    return 0;
  }
  char target[kTextSize];
  swwwusnp_SNPrintf(target, sizeof target, "\\%s", docname);
  char mime[kMimeSize];
  swwwsnc_StrNCpy(mime, mimetype, sizeof mime);
  return wwwpllf_LoadLocalFile(ctx, path, mime, target);
}

extern "C" int wwwdcd_CopyDocument(wwwctx *ctx, NameValueEntry *entries, int32_t count) {
  const char *source = arg("source", entries, count);
  const char *target = arg("target", entries, count);
  const char *mimetype = arg("mimetype", entries, count);
  const char *size = arg("size", entries, count);
  if (source == nullptr || target == nullptr || mimetype == nullptr || size == nullptr) return 0;
  char *end = nullptr;
  long n = strtol(size, &end, 10);
  if (size[0] == '\0' || *end != '\0' || n < 0 || n > INT32_MAX / 2) return 0;
  char src[kTextSize];
  swwwsnc_StrNCpy(src, source, sizeof src);
  char dst[kTextSize];
  swwwusnp_SNPrintf(dst, sizeof dst, "\\%s", target);
  char mime[kMimeSize];
  swwwsnc_StrNCpy(mime, mimetype, sizeof mime);
  return wwwpcd_CopyDocument(ctx, src, mime, static_cast<int32_t>(n), dst);
}

extern "C" int wwwdep_ExecProc(wwwctx *ctx, NameValueEntry *entries, int32_t count) {
  const char *procedure = arg("procedure", entries, count);
  if (procedure == nullptr) return 0;
  if (!wwwdipn_IsPlainName(procedure, 3)) {
    wwwufm_FormatMessage(ctx->host, WWW_LOG_EDEBUG,
                         "Command execproc refused: %s is no procedure name", procedure);
    return 0;
  }
  char text[1024];
  swwwusnp_SNPrintf(text, sizeof text, "begin %s; end;", procedure);
  if (wwwdei_ExecuteImmediate(ctx, text) != 0) wwwudce_DieCursorError(ctx);
  return 1;
}

extern "C" int wwwdcs_CreateSite(wwwctx *ctx, NameValueEntry *entries, int32_t count) {
  const char *module = arg("module_id", entries, count);
  const char *user = arg("user", entries, count);
  if (module == nullptr) return 0;
  // The grant hands a database privilege to a user the page names: only an
  // administrator's page may, and the site is not begun otherwise.
  if (user != nullptr) {
    if (!administrator(ctx, "installsite")) return 0;
    if (!wwwdipn_IsPlainName(user, 1)) {
      wwwufm_FormatMessage(ctx->host, WWW_LOG_EDEBUG,
                           "Command installsite refused: %s is no user name", user);
      return 0;
    }
  }
  if (run_with_module(ctx, "begin   hpz_sbddl.create_site_init(:module_id); end;", module) != 0)
    return 0;
  if (user != nullptr) {
    char grant[kTextSize];
    swwwusnp_SNPrintf(grant, sizeof grant, " grant execute on sys.dbms_sys_sql to %s", user);
    if (wwwdei_ExecuteImmediate(ctx, grant) != 0) return 0;
  }
  if (run_with_module(ctx, "begin   hpz_sbddl.create_site_srv(:module_id); end;", module) != 0)
    return 0;
  return 1;
}

extern "C" void wwwdccs_CloseCmdSetDb(wwwctx *ctx) {
  wwwdbctx *db = ctx->cmdsetdb;
  if (db == nullptr) return;
  ctx->cmdsetdb = nullptr;
  if (db->loggedon) {
    oclose(&db->cda);
    ologof(&db->lda);
  }
  free(db);
}
