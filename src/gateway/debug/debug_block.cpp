// The debug block: in place of the per-request block, a connection with a
// debug session attached hands the debugging package the text of an
// equivalent anonymous block, one line per call of tgt_exec_block, for the
// package to run under its debugger; the page (or download) it produced is
// then fetched as usual.
//
// The lines hold names only after they were checked as plain identifiers.
// Request values never enter the text: each travels as a bind (:a1__,
// :a2__, ... in assignment order), and the database quotes it into the line
// it builds, doubling any quote, so that a value can only ever be a string
// literal of the debugged block.
#include <stdlib.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/debug/debug_session.h"
#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/request_args.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwd"

namespace {

constexpr int32_t kEnvSlots = 128;
constexpr int32_t kPartSize = 8192;  // declarations and assignments: 8191 characters
constexpr int32_t kFileNameSize = 256;
constexpr int32_t kMimeTypeSize = 4096;
constexpr size_t kSchemaSize = 64;
constexpr size_t kLineSize = 256;  // one generated line
constexpr size_t kPlaceholderSize = 16;

const char kBlockFormat[] =
    "  begin \n"
    "   DEBUG_CARTX.tgt_init_cgi_env(:n__,:nm__,:v__); \n"
    "   %s \n"
    "   %s \n"
    "   %s \n"
    "   DEBUG_CARTX.tgt_fetch_results(:filename__, :mimetype__); \n"
    "   kly.get_page(:data__,:ndata__); \n"
    "   exception \n"
    "   when DEBUG_CARTX.PDE_CTX_TGT then \n"
    "   kly.get_page(:data__,:ndata__); \n"
    "   when DEBUG_CARTX.PDE_CTX_DBG then \n"
    "   kly.get_page(:data__,:ndata__); \n"
    "   when others then \n"
    "   kly.get_page(:data__,:ndata__); \n"
    "   raise; \n"
    "  end; ";

const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

// Appends line to the part being built in buf (kPartSize bytes); a part
// that would pass its limit ends the request rather than run cut short.
void append_line(wwwctx *ctx, char *buf, size_t *len, const char *line, const char *what) {
  size_t n = strlen(line);
  if (*len + n >= static_cast<size_t>(kPartSize)) {
    wwwud_Die(ctx, "The %s of the debug block are longer than 8191 characters.", what);
  }
  memcpy(buf + *len, line, n + 1);
  *len += n;
}

// The table element code of the described argument name; 0 when it is an
// ordinary argument or not described.
int32_t element_code(wwwctx *ctx, const char *name) {
  char **names = WWWDD_NAMES(ctx);
  int32_t *elements = WWWDD_ELEMENTS(ctx);
  if (names == nullptr || elements == nullptr) return 0;
  for (int32_t i = 0; names[i] != nullptr; ++i) {
    if (lcslcomp(names[i], name) == 0) return elements[i];
  }
  return 0;
}

// Calls visit(name, index, value, table) for every assigned value: of each
// distinct request argument, in request order, every value of a table
// argument (index 1, 2, ...) or the first value of another. The walk
// decides both the assignment lines and their binds, so the two agree.
template <typename Visit>
void for_each_assignment(wwwctx *ctx, Visit visit) {
  char **unique = wwwpun_UniqueNames(ctx);
  for (int32_t u = 0; unique[u] != nullptr; ++u) {
    int32_t count = 0;
    char **values = wwwpaov_ArrayOfValues(ctx, unique[u], &count);
    bool table = element_code(ctx, unique[u]) != 0;
    int32_t last = table ? count : (count > 0 ? 1 : 0);
    for (int32_t i = 0; i < last; ++i) visit(unique[u], i + 1, values[i], table);
  }
}

// The CGI variables handed to the debugging package.
int32_t build_environment(wwwctx *ctx, const wwwdad *dad, const char *schema, char **names,
                          char **values) {
  int32_t n = 0;
  wwwdisv_SetVal(ctx, names, values, "VXDTK_GATEWAY", "Palix", &n);
  wwwdisv_SetVal(ctx, names, values, "DOCUMENT_SCHEMA", schema, &n);
  if (ctx->reqcreds) {
    wwwdisv_SetVal(ctx, names, values, "REMOTE_USER", or_empty(wwwbguid_GetUserID(ctx->host)), &n);
    wwwdisv_SetVal(ctx, names, values, "WEB_AUTHENT_PREFIX",
                   or_empty(dad->values[WWWDAD_NAME_PREFIX]), &n);
  }
  wwwdaps_AddPathAndScript(ctx, names, values, &n);
  wwwdare_AddRequestEnvironment(ctx, names, values, &n);
  names[n] = nullptr;
  values[n] = nullptr;
  return n;
}

}  // namespace

extern "C" char *wwwddgdb_GetDecBlock(wwwctx *ctx) {
  int32_t n = wwwddod_JqvDescribe(ctx, ctx->proc);
  char **names = WWWDD_NAMES(ctx);
  char **types = WWWDD_TYPES(ctx);
  char *decls = wwwumat_AllocText(ctx, kPartSize);
  size_t len = 0;
  for (int32_t i = 0; i < n; ++i) {
    wwwdcnv_CheckNameValidity(ctx, names[i]);
    char line[kLineSize];
    if (strcmp(types[i], "Varchar2") == 0) {
      int32_t count = 0;
      char **values = wwwpaov_ArrayOfValues(ctx, names[i], &count);
      size_t size = count > 0 ? strlen(values[0]) + 1 : 1;
      if (size > INT32_MAX) wwwud_Die(ctx, "Value of %s is too long to be bound", names[i]);
      swwwusnp_SNPrintf(line, sizeof line, "DEBUG_CARTX.tgt_exec_block('%s  %s(%d);');\n",
                        names[i], types[i], static_cast<int>(size));
    } else {
      swwwusnp_SNPrintf(line, sizeof line, "DEBUG_CARTX.tgt_exec_block('%s  %s;');\n", names[i],
                        types[i]);
    }
    append_line(ctx, decls, &len, line, "declarations");
  }
  static const char kFormat[] = " %s \nDEBUG_CARTX.tgt_exec_block('Begin');\n";
  size_t size = sizeof kFormat + len;
  char *part = wwwumat_AllocText(ctx, size);
  swwwusnp_SNPrintf(part, size, kFormat, decls);
  wwwumfd_FreeDebug(ctx, decls);
  return part;
}

extern "C" char *wwwddgib_GetInitBlock(wwwctx *ctx) {
  char *lines = wwwumat_AllocText(ctx, kPartSize);
  size_t len = 0;
  int32_t k = 0;
  for_each_assignment(ctx, [&](const char *name, int32_t index, const char *, bool table) {
    if (GetParamType(ctx, name) == nullptr) {
      wwwud_Die(ctx, "One of the variable name %s provided is not resolvable.", name);
    }
    wwwdcnv_CheckNameValidity(ctx, name);
    char line[kLineSize];
    ++k;
    if (table) {
      swwwusnp_SNPrintf(line, sizeof line,
                        "DEBUG_CARTX.tgt_exec_block('%s(%d) := ''' || "
                        "replace(:a%d__, '''', '''''') || ''';');\n",
                        name, static_cast<int>(index), static_cast<int>(k));
    } else {
      swwwusnp_SNPrintf(line, sizeof line,
                        "DEBUG_CARTX.tgt_exec_block('%s := ''' || "
                        "replace(:a%d__, '''', '''''') || ''';');\n",
                        name, static_cast<int>(k));
    }
    append_line(ctx, lines, &len, line, "assignments");
  });
  if (len == 0) {
    wwwumfd_FreeDebug(ctx, lines);
    return wwwusdd_StringDupDebug(ctx, "\n", nullptr, 0);
  }
  char *part = wwwusdd_StringDupDebug(ctx, lines, nullptr, 0);
  wwwumfd_FreeDebug(ctx, lines);
  return part;
}

extern "C" char *wwwddgpb_GetProcBlock(wwwctx *ctx) {
  char **unique = wwwpun_UniqueNames(ctx);
  int32_t nunique = wwwpunc_UniqueNamesCount(ctx);
  wwwdcnv_CheckNameValidity(ctx, ctx->proc);
  size_t size = strlen(ctx->proc) + 250;
  for (int32_t i = 0; i < nunique; ++i) {
    wwwdcnv_CheckNameValidity(ctx, unique[i]);
    size += 2 * strlen(unique[i]) + 3;
  }
  char *call = wwwumat_AllocText(ctx, size);
  swwwsnt_StrNCat(call, ctx->proc, size);
  if (nunique == 0) {
    swwwsnt_StrNCat(call, ";", size);
  } else {
    swwwsnt_StrNCat(call, "(", size);
    for (int32_t i = 0; i < nunique; ++i) {
      size_t len = strlen(call);
      swwwusnp_SNPrintf(call + len, size - len, "%s%s=>%s", i > 0 ? "," : "", unique[i],
                        unique[i]);
    }
    swwwsnt_StrNCat(call, ");", size);
  }
  static const char kFormat[] =
      "DEBUG_CARTX.tgt_exec_block('-- PU Name'); \n"
      "   DEBUG_CARTX.tgt_exec_block ('%s');\n"
      "   DEBUG_CARTX.tgt_exec_block ('End;');\n";
  size_t partsize = sizeof kFormat + strlen(call);
  char *part = wwwumat_AllocText(ctx, partsize);
  swwwusnp_SNPrintf(part, partsize, kFormat, call);
  wwwumfd_FreeDebug(ctx, call);
  return part;
}

extern "C" int wwwddodb_JqvDoBlock(wwwctx *ctx) {
  const wwwdad *dad = &ctx->cfg->dads[ctx->dadindex];
  Cda_Def *cda = &ctx->dbctx->cda;
  char schema[kSchemaSize];
  wwwugds_GetDocumentSchema(dad, schema, sizeof schema);

  const int32_t slots = static_cast<int32_t>(sizeof(char *)) * kEnvSlots;
  char **envnames = static_cast<char **>(wwwumad_AllocDebug(ctx, slots, nullptr, 0));
  char **envvalues = static_cast<char **>(wwwumad_AllocDebug(ctx, slots, nullptr, 0));
  int32_t nenv = build_environment(ctx, dad, schema, envnames, envvalues);

  wwwduds_UseDocumentProc(ctx, dad);
  wwwdcnv_CheckNameValidity(ctx, ctx->proc);

  char *decl = wwwddgdb_GetDecBlock(ctx);
  char *init = wwwddgib_GetInitBlock(ctx);
  char *proc = wwwddgpb_GetProcBlock(ctx);
  size_t size = strlen(decl) + strlen(init) + strlen(proc) + 2048;
  char *block = wwwumat_AllocText(ctx, size);
  swwwusnp_SNPrintf(block, size, kBlockFormat, decl, init, proc);
  WWW_TRACE(ctx, "%s", block);

  int32_t start = wwwtgh_GetHsecs(ctx);
  // The timing rows written so far are committed before the debugger runs.
  if (start != 0) ocom(&ctx->dbctx->lda);
  if (oparse(cda, block, -1, 0, 2) != 0) wwwudce_DieCursorError(ctx);
  WWW_TRACE(ctx, "Vx/dtk block parsed...");

  char *filename = wwwumat_AllocText(ctx, kFileNameSize);
  char *mimetype = wwwumat_AllocText(ctx, kMimeTypeSize);
  char *page = wwwumat_AllocText(ctx, WWWD_BATCH_LINES * WWWD_LINE_SIZE);
  int16_t *indicators = static_cast<int16_t *>(
      wwwumad_AllocDebug(ctx, WWWD_BATCH_LINES * sizeof(int16_t), nullptr, 0));
  uint16_t *lengths = static_cast<uint16_t *>(
      wwwumad_AllocDebug(ctx, WWWD_BATCH_LINES * sizeof(uint16_t), nullptr, 0));
  uint16_t *codes = static_cast<uint16_t *>(
      wwwumad_AllocDebug(ctx, WWWD_BATCH_LINES * sizeof(uint16_t), nullptr, 0));
  uint32_t current = WWWD_BATCH_LINES;
  int32_t nlines = WWWD_BATCH_LINES;
  if (wwwunb_NBind(ctx, ":n__", &nenv) != 0 ||
      wwwuab_ABind(ctx, ":nm__", envnames, nullptr) != 0 ||
      wwwuab_ABind(ctx, ":v__", envvalues, nullptr) != 0 ||
      wwwusb_SBind(ctx, ":filename__", filename, kFileNameSize) != 0 ||
      wwwusb_SBind(ctx, ":mimetype__", mimetype, kMimeTypeSize) != 0 ||
      wwwunb_NBind(ctx, ":ndata__", &nlines) != 0 ||
      obndra(cda, ":data__", -1, reinterpret_cast<uint8_t *>(page), WWWD_LINE_SIZE,
             CDA_TYPE_STRING, -1, indicators, lengths, codes, WWWD_BATCH_LINES, &current, nullptr,
             -1, -1) != 0) {
    wwwudce_DieCursorError(ctx);
  }
  // The request's values, in the order of their assignment lines.
  int32_t k = 0;
  for_each_assignment(ctx, [&](const char *, int32_t, const char *value, bool) {
    char placeholder[kPlaceholderSize];
    swwwusnp_SNPrintf(placeholder, sizeof placeholder, ":a%d__", static_cast<int>(++k));
    char *copy = wwwusdd_StringDupDebug(ctx, value, nullptr, 0);
    if (wwwusb_SBind(ctx, placeholder, copy, -1) != 0) wwwudce_DieCursorError(ctx);
  });
  memset(page, 0, WWWD_BATCH_LINES * WWWD_LINE_SIZE);
  memset(indicators, 0, WWWD_BATCH_LINES * sizeof(int16_t));
  memset(lengths, 0, WWWD_BATCH_LINES * sizeof(uint16_t));
  memset(codes, 0, WWWD_BATCH_LINES * sizeof(uint16_t));
  nlines = WWWD_BATCH_LINES;

  WWW_TRACE(ctx, "Going to execute");
  if (oexec(cda) != 0) wwwudce_DieCursorError(ctx);
  WWW_TRACE(ctx, "Executed");
  wwwtlt_LogTimings(ctx, start, wwwtgh_GetHsecs(ctx), "EXEC-wwwdiwwwdiBLOCK");

  // The package answers the MIME type -1 for a page; anything else is the
  // type of a document to download.
  char *end = nullptr;
  long mime = strtol(mimetype, &end, 10);
  int32_t rc = end != mimetype && *end == '\0' && mime == -1 ? 0 : 1;

  for (int32_t i = 0; i < nenv; ++i) {
    wwwumfd_FreeDebug(ctx, envnames[i]);
    wwwumfd_FreeDebug(ctx, envvalues[i]);
  }
  wwwumfd_FreeDebug(ctx, envnames);
  wwwumfd_FreeDebug(ctx, envvalues);
  wwwumfd_FreeDebug(ctx, block);
  wwwumfd_FreeDebug(ctx, decl);
  wwwumfd_FreeDebug(ctx, init);
  wwwumfd_FreeDebug(ctx, proc);
  return wwwdfcb_FinishJqvBlock(ctx, rc, filename, mimetype, nlines, page, indicators, lengths,
                                codes, &current);
}
