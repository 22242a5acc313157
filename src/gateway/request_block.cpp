// The per-request block: one anonymous block that hands the request's CGI
// environment to the database, calls the optional before-procedure, the
// requested procedure with every request argument bound by name and the
// optional after-procedure, and either asks for the generated page or learns
// that the procedure asked for a document download. Names go into the block
// text only after validation; values always travel as binds.
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/request_args.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwd"

namespace {

// Environment entries handed to the database: the gateway's own, then at
// most this many of the request's.
constexpr int32_t kEnvSlots = 128;
constexpr int32_t kRequestEnvMax = 90;
constexpr size_t kEnvLineSize = 2048;
constexpr size_t kPathSize = 1772;
constexpr size_t kSchemaSize = 64;
constexpr int32_t kFileNameSize = 256;
constexpr int32_t kMimeTypeSize = 4096;

const char kBlockFormat[] =
    "begin    kly.init_cgi_env(:n__,:nm__,:v__); %s; %s;   if (%shpz_docload.is_file_download) "
    "then           :rc__ := 1;           %shpz_docload.get_download_file(:filename__, "
    ":mimetype__);          :ndata__ := 0; %s;    else           :rc__ := 0; %s;           "
    "kly.get_page(:data__,:ndata__);   end if; end;";

const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

// The environment entries of the block, in their order.
int32_t build_environment(wwwctx *ctx, const wwwdad *dad, char **names, char **values) {
  int32_t n = 0;
  wwwdisv_SetVal(ctx, names, values, "VXDTK_GATEWAY", "Palix", &n);
  const char *user = ctx->reqcreds ? wwwbguid_GetUserID(ctx->host) : dad->values[WWWDAD_USERNAME];
  wwwdisv_SetVal(ctx, names, values, "REMOTE_USER", or_empty(user), &n);
  wwwdisv_SetVal(ctx, names, values, "WEB_AUTHENT_PREFIX",
                 or_empty(dad->values[WWWDAD_NAME_PREFIX]), &n);
  wwwdisv_SetVal(ctx, names, values, "DAD_NAME", or_empty(dad->values[WWWDAD_NAME]), &n);
  if (dad->values[WWWDAD_DOCUMENT_PATH] != nullptr) {
    wwwdisv_SetVal(ctx, names, values, "DOC_ACCESS_PATH", dad->values[WWWDAD_DOCUMENT_PATH], &n);
  }
  wwwdaps_AddPathAndScript(ctx, names, values, &n);
  wwwdare_AddRequestEnvironment(ctx, names, values, &n);
  names[n] = nullptr;
  values[n] = nullptr;
  return n;
}

// The call of the procedure: its bare name, or the name with every unique
// argument passed by name to the placeholder of the same name.
char *build_call(wwwctx *ctx, char **unique, int32_t nunique) {
  size_t size = strlen(ctx->proc) + 3;
  for (int32_t i = 0; i < nunique; ++i) size += 2 * strlen(unique[i]) + 5;
  char *call = wwwumat_AllocText(ctx, size);
  swwwsnt_StrNCat(call, ctx->proc, size);
  if (nunique == 0) return call;
  swwwsnt_StrNCat(call, "(", size);
  for (int32_t i = 0; i < nunique; ++i) {
    wwwdcnv_CheckNameValidity(ctx, unique[i]);
    size_t len = strlen(call);
    swwwusnp_SNPrintf(call + len, size - len, "%s%s=>:%s", i > 0 ? "," : "", unique[i], unique[i]);
  }
  swwwsnt_StrNCat(call, ")", size);
  return call;
}

const char *optional_proc(wwwctx *ctx, const char *name) {
  if (name == nullptr) return "null";
  wwwdcnv_CheckNameValidity(ctx, name);
  return name;
}

bool is_table(char **tables, int32_t ntables, const char *name) {
  for (int32_t i = 0; i < ntables; ++i) {
    if (tables[i] != nullptr && lcslcomp(tables[i], name) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" void wwwdaps_AddPathAndScript(wwwctx *ctx, char **names, char **values,
                                         int32_t *count) {
  char path[kPathSize];
  swwwusnp_SNPrintf(path, sizeof path, "/%s", ctx->proc);
  wwwdisv_SetVal(ctx, names, values, "PATH_INFO", path, count);
  const char *url = or_empty(ctx->url);
  size_t urllen = strlen(url);
  size_t pathlen = strlen(path);
  char *script = wwwusdd_StringDupDebug(ctx, url, nullptr, 0);
  if (pathlen <= urllen) script[urllen - pathlen] = '\0';
  wwwdisv_SetVal(ctx, names, values, "SCRIPT_NAME", script, count);
  wwwumfd_FreeDebug(ctx, script);
}

extern "C" void wwwduds_UseDocumentProc(wwwctx *ctx, const wwwdad *dad) {
  if (ctx->servicetype != WWW_SERVICE_DOCUMENT) return;
  WWW_TRACE(ctx, "Trying an document named %s since service type is docs", ctx->proc);
  const char *docproc = dad->values[WWWDAD_DOCUMENT_PROC];
  swwwsnc_StrNCpy(ctx->proc, docproc != nullptr ? docproc : "hpz_testdoc.process_download",
                  sizeof ctx->proc);
}

extern "C" void wwwdare_AddRequestEnvironment(wwwctx *ctx, char **names, char **values,
                                              int32_t *count) {
  char **env = wwwbge_GetEnvironment(ctx->host);
  for (int32_t i = 0; env != nullptr && env[i] != nullptr && i < kRequestEnvMax; ++i) {
    // The entry as a line of kEnvLineSize bytes holds it (a longer one is
    // cut there); the rest of the line is never read, so it is not filled.
    char line[kEnvLineSize];
    const size_t len = strnlen(env[i], sizeof line - 1);
    memcpy(line, env[i], len);
    line[len] = '\0';
    char *eq = static_cast<char *>(memchr(line, '=', len));
    if (eq == nullptr) continue;
    *eq = '\0';
    const char *value = eq + 1;
    while (*value == '=') ++value;
    if (line[0] == '\0' || value[0] == '\0' || strcmp(line, "SCRIPT_NAME") == 0 ||
        strcmp(line, "PATH_INFO") == 0) {
      continue;
    }
    // Credentials and cookies (which carry session ids) stay out of traces.
    WWW_TRACE(ctx, "%d: [%s] - [%s]", i, line,
              wwwpicv_IsCredentialVariable(line) || strcmp(line, "HTTP_COOKIE") == 0 ? "********" : value);
    wwwdisv_SetVal(ctx, names, values, line, value, count);
  }
}

extern "C" void wwwdisv_SetVal(wwwctx *ctx, char **names, char **values, const char *name,
                               const char *value, int32_t *count) {
  if (*count >= kEnvSlots - 1) return;
  names[*count] = wwwusdd_StringDupDebug(ctx, name, nullptr, 0);
  values[*count] = wwwusdd_StringDupDebug(ctx, value, nullptr, 0);
  ++*count;
}

extern "C" int wwwdodb_JqvDoBlock(wwwctx *ctx) {
  const wwwdad *dad = &ctx->cfg->dads[ctx->dadindex];
  Cda_Def *cda = &ctx->dbctx->cda;
  const int32_t slots = static_cast<int32_t>(sizeof(char *)) * kEnvSlots;
  char **envnames = static_cast<char **>(wwwumad_AllocDebug(ctx, slots, nullptr, 0));
  char **envvalues = static_cast<char **>(wwwumad_AllocDebug(ctx, slots, nullptr, 0));
  char *page =
      static_cast<char *>(wwwumad_AllocDebug(ctx, WWWD_BATCH_LINES * WWWD_LINE_SIZE, nullptr, 0));
  int16_t *indicators = static_cast<int16_t *>(
      wwwumad_AllocDebug(ctx, WWWD_BATCH_LINES * sizeof(int16_t), nullptr, 0));
  uint16_t *lengths = static_cast<uint16_t *>(
      wwwumad_AllocDebug(ctx, WWWD_BATCH_LINES * sizeof(uint16_t), nullptr, 0));
  uint16_t *codes = static_cast<uint16_t *>(
      wwwumad_AllocDebug(ctx, WWWD_BATCH_LINES * sizeof(uint16_t), nullptr, 0));
  char *filename = static_cast<char *>(wwwumad_AllocDebug(ctx, kFileNameSize, nullptr, 0));
  char *mimetype = static_cast<char *>(wwwumad_AllocDebug(ctx, kMimeTypeSize, nullptr, 0));
  char schema[kSchemaSize];
  wwwugds_GetDocumentSchema(dad, schema, sizeof schema);

  int32_t nenv = build_environment(ctx, dad, envnames, envvalues);

  wwwduds_UseDocumentProc(ctx, dad);
  wwwdcnv_CheckNameValidity(ctx, ctx->proc);
  int32_t nunique = wwwpunc_UniqueNamesCount(ctx);
  // Each distinct name is one bind of the procedure's call, beside the
  // block's own: a form of more names than one call of the server carries
  // is refused here, before any statement runs for it.
  if (nunique > WWWP_MAX_ARG_NAMES) {
    wwwudrr_DieRefuseRequest(ctx, 413,
                             "The request sends %d arguments of different names; a procedure "
                             "takes at most %d. (Values of one name count once: they reach the "
                             "procedure as an array.)",
                             nunique, WWWP_MAX_ARG_NAMES);
  }
  char **unique = wwwpun_UniqueNames(ctx);
  char *call = build_call(ctx, unique, nunique);
  const char *before = optional_proc(ctx, dad->values[WWWDAD_BEFORE_PROC]);
  const char *after = optional_proc(ctx, dad->values[WWWDAD_AFTER_PROC]);
  size_t blocksize =
      sizeof kBlockFormat + strlen(before) + strlen(call) + 2 * strlen(schema) + 2 * strlen(after);
  char *block = wwwumat_AllocText(ctx, blocksize);
  swwwusnp_SNPrintf(block, blocksize, kBlockFormat, before, call, schema, schema, after, after);
  WWW_TRACE(ctx, "%s", block);

  int32_t rc = 0;
  int32_t nlines = WWWD_BATCH_LINES;
  uint32_t current = 0;
  const char *always = dad->values[WWWDAD_ALWAYS_DESCRIBE];
  bool describe = always != nullptr && lcslcomp(always, "yes") == 0;
  for (int attempt = 1;; ++attempt) {
    // A block that fails once is tried again after a describe, unless its
    // connection went with the failure: that one can run nothing more.
    bool retry_allowed = attempt == 1 && !describe;
    char **tables = nullptr;
    int32_t ntables = 0;
    if (describe) {
      tables = wwwdod_JqvDescribe(ctx, ctx->proc, &ntables);
      if (ntables < 0) {
        wwwusfs_SetFailStatus(ctx, 404);  // no such procedure
        wwwudce_DieCursorError(ctx);
      }
    }
    if (oparse(cda, block, -1, 0, 2) != 0) {
      if (retry_allowed && !wwwdclc_ConnectionLost(ctx->dbctx)) {
        describe = true;
        continue;
      }
      wwwudce_DieCursorError(ctx);
    }
    WWW_TRACE(ctx, "Vx/dtk block parsed...");
    for (int32_t i = 0; i < nunique; ++i) {
      bool table = is_table(tables, ntables, unique[i]);
      WWW_TRACE(ctx, "processing variable %s, %s vx/dtk table", unique[i], table ? "is" : "IS NOT");
      int32_t count = 0;
      char **values = wwwpaov_ArrayOfValues(ctx, unique[i], &count);
      char placeholder[128];
      swwwusnp_SNPrintf(placeholder, sizeof placeholder, ":%s", unique[i]);
      int bound;
      if (table || (!describe && count > 1)) {
        WWW_TRACE(ctx, "Going to bind an array...");
        bound = wwwuab_ABind(ctx, placeholder, values, nullptr);
      } else {
        // Values that the procedure cannot take are refused, not cut to
        // the first one (an image button's two coordinates give its x).
        if (count > 1 && !wwwpibc_IsImageButtonClick(ctx, unique[i])) {
          wwwusfs_SetFailStatus(ctx, 400);
          wwwud_Die(ctx,
                    "The argument %s was sent %d values, but the procedure takes a single value "
                    "for it.",
                    unique[i], count);
        }
        WWW_TRACE(ctx, "Going to bind a scalar...");
        bound = wwwusb_SBind(ctx, placeholder, values[0], -1);
      }
      if (bound != 0) wwwudce_DieCursorError(ctx);
    }
    if (wwwunb_NBind(ctx, ":n__", &nenv) != 0 ||
        wwwuab_ABind(ctx, ":nm__", envnames, nullptr) != 0 ||
        wwwuab_ABind(ctx, ":v__", envvalues, nullptr) != 0 ||
        wwwunb_NBind(ctx, ":rc__", &rc) != 0 ||
        wwwusb_SBind(ctx, ":filename__", filename, kFileNameSize) != 0 ||
        wwwusb_SBind(ctx, ":mimetype__", mimetype, kMimeTypeSize) != 0 ||
        wwwunb_NBind(ctx, ":ndata__", &nlines) != 0 ||
        obndra(cda, ":data__", -1, reinterpret_cast<uint8_t *>(page), WWWD_LINE_SIZE,
               CDA_TYPE_STRING, -1, indicators, lengths, codes, WWWD_BATCH_LINES, &current, nullptr,
               -1, -1) != 0) {
      wwwudce_DieCursorError(ctx);
    }
    memset(page, 0, 4);
    memset(indicators, 0, 4);
    memset(lengths, 0, 4);
    memset(codes, 0, 4);
    nlines = WWWD_BATCH_LINES;
    WWW_TRACE(ctx, "Going to execute");
    if (oexec(cda) != 0) {
      if (retry_allowed && !wwwdclc_ConnectionLost(ctx->dbctx)) {
        describe = true;
        continue;
      }
      wwwudce_DieCursorError(ctx);
    }
    WWW_TRACE(ctx, "Executed");
    break;
  }

  wwwumfd_FreeDebug(ctx, block);
  wwwumfd_FreeDebug(ctx, call);
  int result = wwwdfcb_FinishJqvBlock(ctx, rc, filename, mimetype, nlines, page, indicators,
                                      lengths, codes, &current);
  return result;
}
