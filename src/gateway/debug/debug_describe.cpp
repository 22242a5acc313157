// The debug describe: the procedure's argument names and datatypes from the
// database's describe package, mapped to the type names the debug block
// declares its variables with; a table argument's type name comes from the
// debugging package. The procedure's name reaches the database only as a
// bind, and the name has been checked as a plain identifier before.
#include <stdlib.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/debug/debug_session.h"
#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/sosd/sosd.h"
#include "gateway/text_helpers.h"
#include "gateway/tracked_memory.h"

// Two fixed anonymous blocks run here on the request's single cursor. The first returns the
// argument names and type codes as two texts joined with '|'; wwwddod_JqvDescribe splits them into
// parallel arrays and leaves them in ctx->debugblock, where GetParamType and the debug block's
// builders look them up by name. For a table argument the second block is run from inside that
// split, to fetch the name of its type. The describe therefore has to come before any lookup, and
// a failed parse, bind or execute ends the request instead of returning an error.
#define WWW_TRACE_MODULE "gateway/wwwd"

namespace {

// Bytes in each result buffer, the same figure as the varchar2(10000) variables in kDescribeBlock;
// the terminating null has to fit in it too.
constexpr int32_t kResultSize = 10000;

// Declarations, describe loop, collection loop and results.
const char kDescribeBlock[] =
    "declare "
    WWWD_DESCRIBE_TABLES
    "l_sep varchar2(1) default NULL; "
    "l_AllParamTypes varchar2(10000) default NULL; "
    "l_AllParamNames varchar2(10000) default NULL; "
    "exec_cursor integer; "
    "begin "
    WWWD_DESCRIBE_LOOP
    "begin "
    "for i in 1 .. 10000 loop "
    "exit when l_position(i) is null; "
    "l_AllParamTypes :=  l_AllParamTypes || l_sep || to_char(l_datatype(i)); "
    "l_AllParamNames :=  l_AllParamNames || l_sep || l_argument_name(i); "
    "l_sep := '|'; "
    "end loop; "
    "exception when no_data_found then null; "
    "end; "
    ":allParamTypes := l_AllParamTypes; "
    ":allParamNames := l_AllParamNames; "
    "end;";

// The type name of a table argument; the package branch runs only when a
// package name was given (an empty text is null in the database, so it is
// tested with "is not null").
const char kArgTypeBlock[] =
    "declare "
    "arg_type_name varchar2(31); "
    "exec_cursor integer default dbms_sql.open_cursor; "
    "begin "
    "if (:PkgName is not null) then "
    "debug_cartx.misc_GetArgType(:OwnerName, :ProcName, :ArgName, arg_type_name, :PkgName); "
    "else "
    "debug_cartx.misc_GetArgType(:OwnerName, :ProcName, :ArgName, arg_type_name); "
    "end if; "
    ":ArgType := arg_type_name; "
    "dbms_sql.close_cursor(exec_cursor); "
    "exception when others then "
    "if dbms_sql.is_open(exec_cursor) then dbms_sql.close_cursor(exec_cursor); end if; "
    "end;";

// Decides only whether die_exec writes a trace line and a timing row first; the request ends for
// every failure.
bool no_such_object(int rc) { return rc == -6564 || rc == -20001 || rc == -20002 || rc == -20004; }

// Ends the request after a failed execute of a describe step.
[[noreturn]] void die_exec(wwwctx *ctx, int rc, int32_t start, const char *label) {
  if (no_such_object(rc)) {
    WWW_TRACE(ctx, "No such Object (%d)", rc);
    wwwtlt_LogTimings(ctx, start, wwwtgh_GetHsecs(ctx), label);
  }
  wwwudce_DieCursorError(ctx);
}

// The caller owns the buffer; wwwddod_JqvDescribe frees both of its buffers once the tokens have
// been copied out.
char *result_buffer(wwwctx *ctx) {
  return static_cast<char *>(wwwumad_AllocDebug(ctx, kResultSize, nullptr, 0));
}

// Binds the address, not the contents: the text is read at oexec, so it must stay allocated and
// unchanged until then. The length is an upper limit, since the string type ends at the null: a
// text of 5 characters is bound with 7, an empty one with 2.
int bind_text(wwwctx *ctx, const char *name, char *text) {
  return obndrv(&ctx->dbctx->cda, name, -1, reinterpret_cast<uint8_t *>(text),
                static_cast<int32_t>(strlen(text)) + 2, CDA_TYPE_STRING, -1, nullptr, nullptr, -1,
                -1);
}

// The buffer and its indicator are filled during oexec, so both must outlive it. The size counts
// the terminating null.
int bind_out(wwwctx *ctx, const char *name, char *buffer, int32_t size, int16_t *indicator) {
  return obndrv(&ctx->dbctx->cda, name, -1, reinterpret_cast<uint8_t *>(buffer), size,
                CDA_TYPE_STRING, -1, indicator, nullptr, -1, -1);
}

// Copies a part of a dotted name into a name buffer; false when it is too
// long.
bool copy_part(char *out, const char *from, size_t len) {
  // A length equal to WWWDD_NAME_SIZE is refused as well, because the null needs the last byte. On
  // false, out is left as it was.
  if (len >= WWWDD_NAME_SIZE) return false;
  memcpy(out, from, len);
  out[len] = '\0';
  return true;
}

// The type name of the table argument arg of the request's procedure.
char *table_type_name(wwwctx *ctx, const char *arg) {
  char owner[WWWDD_NAME_SIZE], pkg[WWWDD_NAME_SIZE], proc[WWWDD_NAME_SIZE];
  // A name without a dot fails here, as does one with a part too long for its buffer.
  if (wwwddod_GetOwnerAndProcName(ctx, owner, pkg, proc) != 0) {
    wwwud_Die(ctx,
              "One of the parameter is of VX/DTK table type. Its actual datatype cannot be "
              "obtained because schema name of the stored program unit was not provided in the "
              "URL.  Please provide the schema name in the URL and try again.");
  }
  // wwwddod_GetArgType turns its name arguments to upper case in place, so it gets a copy and the
  // entry in argnames keeps its spelling.
  char name[WWWDD_NAME_SIZE];
  if (!copy_part(name, arg, strlen(arg))) wwwud_Die(ctx, "Invalid name");
  char type[WWWDD_NAME_SIZE] = "";
  if (wwwddod_GetArgType(ctx, owner, pkg, proc, name, type) != 0) {
    wwwud_Die(ctx,
              "One of the parameter is of VX/DTK table type. And its actual datatype cannot be "
              "obtained. Make sure the database version is 8.0.4 or above or  You don't have "
              "execution permission on that procedure.");
  }
  // The type name is written into the declarations of the debug block.
  wwwdcnv_CheckNameValidity(ctx, type);
  // The copy goes to the caller, which keeps it in the argtypes array.
  return wwwusdd_StringDupDebug(ctx, type, nullptr, 0);
}

}  // namespace

// Splits ctx->proc at its first two dots: "a.b.c" gives owner a, package b and procedure c, while
// "a.b" gives owner a, an empty package and procedure b. A two-part name is thus read as owner and
// procedure, not as package and procedure. Each output needs WWWDD_NAME_SIZE bytes, and after -1
// some of them may already be written.
extern "C" int wwwddod_GetOwnerAndProcName(wwwctx *ctx, char *owner, char *pkg, char *proc) {
  const char *text = ctx->proc;
  const char *first = strchr(text, '.');
  if (first == nullptr) return -1;
  const char *second = strchr(first + 1, '.');
  if (!copy_part(owner, text, static_cast<size_t>(first - text))) return -1;
  if (second == nullptr) {
    pkg[0] = '\0';
    return copy_part(proc, first + 1, strlen(first + 1)) ? 0 : -1;
  }
  if (!copy_part(pkg, first + 1, static_cast<size_t>(second - first - 1))) return -1;
  return copy_part(proc, second + 1, strlen(second + 1)) ? 0 : -1;
}

// Changes its four name arguments and parses a new statement on the shared cursor, so whatever was
// parsed there before can't be executed again afterwards. Returns 0 with the type name in out,
// which needs WWWDD_NAME_SIZE bytes, or -1 when the name came back empty.
extern "C" int wwwddod_GetArgType(wwwctx *ctx, char *owner, char *pkg, char *proc, char *arg,
                                  char *out) {
  Cda_Def *cda = &ctx->dbctx->cda;
  int32_t start = wwwtgh_GetHsecs(ctx);
  // The database's dictionary holds unquoted identifiers in upper case.
  wwwutu_ToUpper(owner);
  wwwutu_ToUpper(pkg);
  wwwutu_ToUpper(proc);
  wwwutu_ToUpper(arg);
  WWW_TRACE(ctx, "length of vx/dtk block in wwwddod_GetArgType is %d bytes",
            static_cast<int>(sizeof kArgTypeBlock - 1));
  WWW_TRACE(ctx, "vx/dtk block in wwwddod_GetArgType is:\n %s", kArgTypeBlock);
  if (oparse(cda, kArgTypeBlock, -1, 0, 2) != 0) wwwudce_DieCursorError(ctx);
  WWW_TRACE(ctx, "GetArgType vx/dtk block parsed...");
  char *type = static_cast<char *>(wwwumad_AllocDebug(ctx, WWWDD_NAME_SIZE, nullptr, 0));
  int16_t *indicator = static_cast<int16_t *>(wwwumad_AllocDebug(ctx, 2, nullptr, 0));
  const struct {
    const char *placeholder;
    char *value;
  } ins[] = {{"OwnerName", owner}, {"PkgName", pkg}, {"ProcName", proc}, {"ArgName", arg}};
  // All four are bound even when the package is empty, because the block's text mentions each
  // placeholder and an unbound one would fail the execute. The empty package reaches the block as
  // null and selects the call without :PkgName.
  for (const auto &in : ins) {
    if (bind_text(ctx, in.placeholder, in.value) != 0) wwwudce_DieCursorError(ctx);
    WWW_TRACE(ctx, "Bound '%s'", in.placeholder);
  }
  if (bind_out(ctx, "ArgType", type, WWWDD_NAME_SIZE, indicator) != 0) {
    wwwudce_DieCursorError(ctx);
  }
  WWW_TRACE(ctx, "Bound 'argnametype'");
  int rc = oexec(cda);
  if (rc != 0) die_exec(ctx, rc, start, "GetArgType");
  WWW_TRACE(ctx, "Block Executed...");
  wwwtlt_LogTimings(ctx, start, wwwtgh_GetHsecs(ctx), "GetArgType");
  swwwsnc_StrNCpy(out, type, WWWDD_NAME_SIZE);
  wwwumfd_FreeDebug(ctx, type);
  wwwumfd_FreeDebug(ctx, indicator);
  // The block's own handler swallows errors of the lookup, so oexec can succeed with no type
  // assigned; the empty text is the sign of that.
  return out[0] == '\0' ? -1 : 0;
}

extern "C" int32_t wwwddod_JqvDescribe(wwwctx *ctx, const char *procname) {
  Cda_Def *cda = &ctx->dbctx->cda;
  // Cleared before anything can fail, so that lookups find null arrays, which they answer with
  // "not found", and not the results of an earlier describe.
  ctx->debugblock[0] = nullptr;
  ctx->debugblock[1] = nullptr;
  ctx->debugblock[2] = nullptr;
  int32_t start = wwwtgh_GetHsecs(ctx);

  WWW_TRACE(ctx, "length of vx/dtk block is %d bytes", static_cast<int>(sizeof kDescribeBlock - 1));
  WWW_TRACE(ctx, "vx/dtk block is:\n %s", kDescribeBlock);
  WWW_TRACE(ctx, "Attempting to describe '%s'", procname);
  if (oparse(cda, kDescribeBlock, -1, 0, 2) != 0) wwwudce_DieCursorError(ctx);
  char *name = wwwusdd_StringDupDebug(ctx, procname, nullptr, 0);
  char *types = result_buffer(ctx);
  char *names = result_buffer(ctx);
  int16_t *indicators = static_cast<int16_t *>(wwwumad_AllocDebug(ctx, 2 * 2, nullptr, 0));
  if (bind_text(ctx, "ObjectName", name) != 0) wwwudce_DieCursorError(ctx);
  WWW_TRACE(ctx, "Bound 'ObjectName'");
  if (bind_out(ctx, "allParamTypes", types, kResultSize, &indicators[0]) != 0) {
    wwwudce_DieCursorError(ctx);
  }
  WWW_TRACE(ctx, "Bound 'AllParamTypes'");
  if (bind_out(ctx, "allParamNames", names, kResultSize, &indicators[1]) != 0) {
    wwwudce_DieCursorError(ctx);
  }
  WWW_TRACE(ctx, "Bound 'allParamNames'");
  WWW_TRACE(ctx, "All Bound...");
  int rc = oexec(cda);
  if (rc != 0) die_exec(ctx, rc, start, "DESCRIBE");
  WWW_TRACE(ctx, "Block Executed...");
  WWW_TRACE(ctx, "ObjectName: %s", name);
  WWW_TRACE(ctx, "allParamNames: %.512s...", names);
  WWW_TRACE(ctx, "allParamTypes: %.512s...", types);

  // One slot more than the limit, for the null that ends the name and type arrays.
  const int32_t slots = WWWDD_MAX_ARGS + 1;
  char **argnames = static_cast<char **>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(char *)) * slots, nullptr, 0));
  char **argtypes = static_cast<char **>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(char *)) * slots, nullptr, 0));
  int32_t *elements = static_cast<int32_t *>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(int32_t)) * slots, nullptr, 0));
  ctx->debugblock[0] = argnames;
  ctx->debugblock[1] = argtypes;
  ctx->debugblock[2] = elements;

  // The names are split first because the walk over the types needs argnames[n] to look up a table
  // argument.
  int32_t nnames = 0;
  char *state = nullptr;
  for (char *tok = wwwust_StrTok(&state, names, "|"); tok != nullptr;
       tok = wwwust_StrTok(&state, nullptr, "|")) {
    // Tested before the store, so that the last slot stays free for the closing null.
    if (nnames == WWWDD_MAX_ARGS) wwwud_Die(ctx, "Procedure has more than 255 parameters.");
    argnames[nnames++] = wwwusdd_StringDupDebug(ctx, tok, nullptr, 0);
  }

  // Counts arguments, not codes, since a table takes two codes. For the types "1|251|1|2" the walk
  // stores Varchar2, then the table's type name with element code 1, then Number, and n ends at 3.
  int32_t n = 0;
  state = nullptr;
  for (char *code = wwwust_StrTok(&state, types, "|"); code != nullptr;
       code = wwwust_StrTok(&state, nullptr, "|")) {
    // A code of 0 ends the list; as the first code it leaves n at 0, a procedure without
    // arguments.
    if (strcmp(code, "0") == 0) break;
    // Every type needs the name of its argument.
    if (n >= nnames) wwwud_Die(ctx, "Procedure description does not match its parameters.");
    if (strcmp(code, "2") == 0) {
      argtypes[n] = wwwusdd_StringDupDebug(ctx, "Number", nullptr, 0);
    } else if (strcmp(code, "1") == 0) {
      argtypes[n] = wwwusdd_StringDupDebug(ctx, "Varchar2", nullptr, 0);
    } else if (strcmp(code, "3") == 0) {
      argtypes[n] = wwwusdd_StringDupDebug(ctx, "Binary_Integer", nullptr, 0);
    } else if (strcmp(code, "12") == 0) {
      wwwud_Die(ctx, "Currently parameters of 'Date' type are not supported.");
    } else if (strcmp(code, "251") == 0) {
      // This parses another block on the same cursor in the middle of the walk. That works because
      // both describe results already sit in local buffers and nothing more is read from the first
      // block.
      argtypes[n] = table_type_name(ctx, argnames[n]);
      // Takes the element's code from the same walk, so that the next round doesn't mistake it for
      // an argument of its own.
      char *element = wwwust_StrTok(&state, nullptr, "|");
      if (element != nullptr && strcmp(element, "2") == 0) {
        wwwud_Die(ctx, "Currently VX/DTK table of number type parameters are not supported.");
      }
      // A code that isn't a number converts to 0 and is refused below along with a missing one.
      long value = element != nullptr ? strtol(element, nullptr, 10) : 0;
      // A table whose element type is not told cannot be declared.
      if (value <= 0 || value > INT32_MAX) element = nullptr;
      if (element == nullptr) {
        wwwud_Die(ctx,
                  "Procedure needs an unsupported type of parameter.Currently, parameters of type "
                  "Varchar2 and Numbers are supported.");
      }
      // Must not be 0, which element_code reads as an ordinary argument. The other branches leave
      // their slot alone, so they depend on the array starting out zeroed.
      elements[n] = static_cast<int32_t>(value);
    } else {
      wwwud_Die(ctx,
                "Procedure needs an unsupported type of parameter.Currently, parameters of type "
                "Varchar2 and Numbers are supported.");
    }
    ++n;
  }
  // Ends both arrays at the same index; names beyond the last type are cut off here. The elements
  // array has no end mark and is walked by the names.
  argnames[n] = nullptr;
  argtypes[n] = nullptr;
  wwwumfd_FreeDebug(ctx, name);
  wwwumfd_FreeDebug(ctx, types);
  wwwumfd_FreeDebug(ctx, names);
  // The span includes the type lookups of table arguments, which also log rows of their own.
  wwwtlt_LogTimings(ctx, start, wwwtgh_GetHsecs(ctx), "DESCRIBE");
  return n;
}

// Needs a finished wwwddod_JqvDescribe; before that, or for a name the procedure doesn't have, it
// returns null, on which wwwddgib_GetInitBlock ends the request. The returned text still belongs
// to the type array and must not be freed by the caller.
extern "C" const char *GetParamType(wwwctx *ctx, const char *name) {
  char **names = WWWDD_NAMES(ctx);
  char **types = WWWDD_TYPES(ctx);
  if (names == nullptr || types == nullptr) return nullptr;
  for (int32_t i = 0; names[i] != nullptr && types[i] != nullptr; ++i) {
    if (lcslcomp(names[i], name) == 0) return types[i];
  }
  return nullptr;
}
