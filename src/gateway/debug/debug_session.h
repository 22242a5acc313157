// Debug sessions: a DAD connection handed to the database's debugging
// package DEBUG_CARTX. While a connection is debugging, the gateway does not
// call the requested procedure itself: it describes the procedure, writes an
// equivalent anonymous block line by line into the package (which runs it
// under its debugger) and then fetches the page as usual.
//
// Nothing a request sends reaches the text of a statement: procedure and
// argument names must be plain identifiers, and every request value travels
// as a bind; the database quotes it into the line it hands the debugger.
#ifndef MORVEX_GATEWAY_DEBUG_SESSION_H
#define MORVEX_GATEWAY_DEBUG_SESSION_H

#include <stdint.h>

#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bytes of an owner, package, procedure or argument name and of a table
// argument's type name: 30 characters.
#define WWWDD_NAME_SIZE 31
// Most arguments a described procedure may have.
#define WWWDD_MAX_ARGS 255

// The request context's debug describe results (ctx->debugblock), parallel
// and in describe order, all tracked: argument names and type names
// (null-terminated), and the table element codes (0 for an ordinary
// argument).
#define WWWDD_NAMES(ctx) ((char **)(ctx)->debugblock[0])
#define WWWDD_TYPES(ctx) ((char **)(ctx)->debugblock[1])
#define WWWDD_ELEMENTS(ctx) ((int32_t *)(ctx)->debugblock[2])

// Builds, binds and runs the debug block, then writes the page or the
// download it produced; returns the page fetch's result. Errors end the
// request.
int wwwddodb_JqvDoBlock(wwwctx *ctx);
// Describes procname through the database's describe package; fills the
// three arrays above and returns the number of arguments. Errors (an unknown
// procedure, an unsupported parameter type) end the request.
int32_t wwwddod_JqvDescribe(wwwctx *ctx, const char *procname);
// The type name of a table argument from the debugging package, written to
// out (WWWDD_NAME_SIZE bytes); 0, or -1 when the answer is empty. owner,
// pkg, proc and arg are turned to upper case in place.
int wwwddod_GetArgType(wwwctx *ctx, char *owner, char *pkg, char *proc, char *arg, char *out);
// Splits the request's procedure text at "." into owner, package and
// procedure (each WWWDD_NAME_SIZE bytes; two parts leave the package
// empty); 0, or -1 when the text holds no "." or a part is too long.
int wwwddod_GetOwnerAndProcName(wwwctx *ctx, char *owner, char *pkg, char *proc);
// The described type name of the argument called name (any case), or null.
const char *GetParamType(wwwctx *ctx, const char *name);
// The three generated parts of the debug block, as tracked texts: the
// declarations of the described arguments, the assignments of the request's
// values, and the call of the procedure.
char *wwwddgdb_GetDecBlock(wwwctx *ctx);
char *wwwddgib_GetInitBlock(wwwctx *ctx);
char *wwwddgpb_GetProcBlock(wwwctx *ctx);

// 1 when id is a usable debug session id: 1 to 30 characters, each a
// letter, a digit or one of "_-.:". Ids come from the database and come back
// in the DAV_DEBUG cookie; anything else is refused.
int wwwddvi_ValidDebugId(const char *id);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_DEBUG_SESSION_H
