// Procedure describe: one block around the database's describe package
// returns the called procedure's argument names, which of them have
// defaults and which are table (array) parameters, so that the per-request
// block can bind arrays where the procedure takes tables, and the error text
// of a failed block can list the mismatches between form and procedure.
#include <stdlib.h>
#include <string.h>

#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/sosd/sosd.h"
#include "gateway/text_helpers.h"
#include "gateway/tracked_memory.h"

// Parses, binds and executes one fixed block on the request's cursor, then turns the four strings
// it returns into C arrays. The block joins names with '|' and adds one '0' or '1' per argument,
// so position alone ties a flag to its name. Names and flags are left in ctx->descnames and
// ctx->descdefault, while the table parameters are the return value. A procedure that does not
// exist is reported through the count; other cursor errors go to wwwudce_DieCursorError.
#define WWW_TRACE_MODULE "gateway/wwwd"

namespace {

// The text sizes follow the varchar2 lengths declared in the block, so a change on one side needs
// the same change on the other.
constexpr int32_t kAllNamesSize = 10000;
constexpr int32_t kHasDefaultSize = 512;
constexpr int32_t kCountSize = 50;
constexpr int32_t kTableNamesSize = 10000;
// Limits both the names kept and the table count accepted; arguments after the 255th are left out
// of the lists.
constexpr int32_t kMaxNames = 255;

// The describe block. The procedure's name reaches it only as the bind
// :ObjectName, after the per-request block validated it as a plain name.
const char kDescribeBlock[] =
    "declare "
    WWWD_DESCRIBE_TABLES
    "l_sep varchar2(1); l_tsep varchar2(1); l_AllNames varchar2(10000); "
    "l_HasDefault varchar2(512); l_CountOfTables number default 0; "
    "l_TableNames varchar2(10000); exec_cursor integer; "
    "begin "
    WWWD_DESCRIBE_LOOP
    "for i in 1 .. 10000 loop "
    "exit when not l_position.exists(i) or l_position(i) is null; "
    "l_AllNames := l_AllNames || l_sep || l_argument_name(i); "
    "if l_default_value(i) > 0 then l_HasDefault := l_HasDefault || '1'; "
    "else l_HasDefault := l_HasDefault || '0'; end if; "
    "if l_datatype(i) = 251 then "
    "l_TableNames := l_TableNames || l_tsep || l_argument_name(i); "
    "l_CountOfTables := l_CountOfTables + 1; l_tsep := '|'; "
    "end if; "
    "l_sep := '|'; "
    "end loop; "
    ":AllNames := l_AllNames; :HasDefault := l_HasDefault; "
    ":CountOfTables := l_CountOfTables; :TableNames := l_TableNames; "
    "end;";

char *out_buffer(wwwctx *ctx, int32_t size) {
  return static_cast<char *>(wwwumad_AllocDebug(ctx, size, nullptr, 0));
}

}  // namespace

// The count tells the two nullptr results apart: -1 means no such object, 0 means no table
// parameters. wwwdodb_JqvDoBlock uses the same cursor for its own block, so it must call this
// before parsing that block: the parse here replaces the cursor's statement.
extern "C" char **wwwdod_JqvDescribe(wwwctx *ctx, const char *procedure, int32_t *count) {
  Cda_Def *cda = &ctx->dbctx->cda;
  WWW_TRACE(ctx, "length of vx/dtk block is %d bytes", static_cast<int>(sizeof kDescribeBlock - 1));
  WWW_TRACE(ctx, "Attempting to describe '%s'", procedure);
  if (oparse(cda, kDescribeBlock, -1, 0, 2) != 0) wwwudce_DieCursorError(ctx);
  WWW_TRACE(ctx, "describe vx/dtk block parsed...");

  char *name = wwwusdd_StringDupDebug(ctx, procedure, nullptr, 0);
  char *allnames = out_buffer(ctx, kAllNamesSize);
  char *hasdefault = out_buffer(ctx, kHasDefaultSize);
  char *counttables = out_buffer(ctx, kCountSize);
  char *tablenames = out_buffer(ctx, kTableNamesSize);
  // One two-byte indicator for each of the four output binds. The cursor holds the addresses of
  // these and of the buffers until oexec fills them, so they must outlive the bind loop.
  int16_t *indicators = static_cast<int16_t *>(wwwumad_AllocDebug(ctx, 4 * 2, nullptr, 0));
  const struct {
    const char *placeholder;
    char *buffer;
    int32_t size;
  } outs[] = {{"AllNames", allnames, kAllNamesSize},
              {"HasDefault", hasdefault, kHasDefaultSize},
              {"CountOfTables", counttables, kCountSize},
              {"TableNames", tablenames, kTableNamesSize}};
  if (obndrv(cda, "ObjectName", -1, reinterpret_cast<uint8_t *>(name),
             static_cast<int32_t>(strlen(name)) + 2, CDA_TYPE_STRING, -1, nullptr, nullptr, -1,
             -1) != 0) {
    wwwudce_DieCursorError(ctx);
  }
  WWW_TRACE(ctx, "Bound 'ObjectName'");
  for (int i = 0; i < 4; ++i) {
    indicators[i] = 1;
    if (obndrv(cda, outs[i].placeholder, -1, reinterpret_cast<uint8_t *>(outs[i].buffer),
               outs[i].size, CDA_TYPE_STRING, -1, &indicators[i], nullptr, -1, -1) != 0) {
      wwwudce_DieCursorError(ctx);
    }
    WWW_TRACE(ctx, "Bound '%s'", outs[i].placeholder);
  }
  WWW_TRACE(ctx, "All Bound...");

  int rc = oexec(cda);
  // Tested ahead of the general check because these codes are an answer, not a failure: the caller
  // turns the -1 into a 404. The description in the context is left as it was.
  if (rc == -6564 || rc == -20001 || rc == -20002 || rc == -20004) {
    WWW_TRACE(ctx, "No such Object (%d)", rc);
    *count = -1;
    return nullptr;
  }
  if (cda->rc != 0) wwwudce_DieCursorError(ctx);
  WWW_TRACE(ctx, "Block Executed...");
  WWW_TRACE(ctx, "ObjectName: %s", name);
  WWW_TRACE(ctx, "allnm: %.512s...", allnames);
  WWW_TRACE(ctx, "hasdef: %.512s...", hasdefault);
  WWW_TRACE(ctx, "cnttbl: %.512s...", counttables);
  WWW_TRACE(ctx, "tabnam: %.512s...", tablenames);

  char **names = static_cast<char **>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(char *)) * (kMaxNames + 1), nullptr, 0));
  int32_t *defaults = static_cast<int32_t *>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(int32_t)) * (kMaxNames + 1), nullptr, 0));
  size_t ndefaults = strlen(hasdefault);
  int32_t n = 0;
  char *state = nullptr;
  for (char *tok = wwwust_StrTok(&state, allnames, "|"); tok != nullptr && n < kMaxNames;
       tok = wwwust_StrTok(&state, nullptr, "|")) {
    names[n] = wwwusdd_StringDupDebug(ctx, tok, nullptr, 0);
    // A name beyond the end of the flag string counts as having no default. With names "a|b|c" and
    // flags "010", only b gets 1.
    defaults[n] = static_cast<size_t>(n) < ndefaults && hasdefault[n] == '1';
    WWW_TRACE(ctx, "Cname[%d] = '%s', hasdef = %d", n, names[n], defaults[n]);
    ++n;
  }
  names[n] = nullptr;
  // Stored before the table count is examined, so that a procedure without table parameters still
  // leaves its names and defaults behind.
  ctx->descnames = names;
  ctx->descdefault = defaults;

  // The count arrives as text; anything outside 1 to 255, or text that strtol reads as 0, yields 0
  // and no list.
  long tables = strtol(counttables, nullptr, 10);
  *count = tables > 0 && tables <= kMaxNames ? static_cast<int32_t>(tables) : 0;
  if (*count == 0) return nullptr;
  WWW_TRACE(ctx, "There are %d table types involved", *count);
  char **tablelist = static_cast<char **>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(char *)) * (*count + 1), nullptr, 0));
  state = nullptr;
  int32_t t = 0;
  // The limit on t keeps the writes inside the array even if the string holds more names than the
  // count announced.
  for (char *tok = wwwust_StrTok(&state, tablenames, "|"); tok != nullptr && t < *count;
       tok = wwwust_StrTok(&state, nullptr, "|")) {
    tablelist[t] = wwwusdd_StringDupDebug(ctx, tok, nullptr, 0);
    WWW_TRACE(ctx, "TableName[%d] = '%s'", t, tablelist[t]);
    ++t;
  }
  return tablelist;
}
