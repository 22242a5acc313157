// Command sets: administration work that a procedure asks of the gateway by
// writing, at the start of its page body, lines between "<ymkcmds>" and
// "</ymkcmds>", each command a line "<cmd>name?arg=value&arg=value</cmd>"
// (URL-encoded). The page fetch runs the set before the page is written
// ("when=before" in the opening line) or after the response was closed.
//
// A command set runs on the DAD connection, in the transaction of the
// procedure that wrote it. Nothing of a command's text becomes statement
// text: names are checked as plain identifiers and values travel as binds.
#ifndef MORVEX_GATEWAY_COMMAND_SET_H
#define MORVEX_GATEWAY_COMMAND_SET_H

#include <stdint.h>

#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Most lines of a set (one page batch), arguments of one command, and the
// size of a command name or one argument piece.
#define WWWD_CMD_LINES 28
#define WWWD_CMD_ENTRIES 50
#define WWWD_CMD_TEXT 256

// Parses one "<cmd>" line in place: the command name into name
// (WWWD_CMD_TEXT bytes) and its arguments (tracked copies) into entries
// (WWWD_CMD_ENTRIES slots). 1 = parsed, 0 = no command name.
int wwwdpc_ParseCmd(wwwctx *ctx, char *line, char *name, NameValueEntry *entries, int32_t *count);
// Runs the named command: 1 = a known command ran (whatever its outcome),
// 0 = unknown command.
int wwwdec_ExecuteCmd(wwwctx *ctx, const char *name, NameValueEntry *entries, int32_t count);

// The commands; each returns 1 when it did its work, else 0.
int wwwdcd_CreateDad(wwwctx *ctx, NameValueEntry *entries, int32_t count);
int wwwdlf_LoadFile(wwwctx *ctx, NameValueEntry *entries, int32_t count);
int wwwdcd_CopyDocument(wwwctx *ctx, NameValueEntry *entries, int32_t count);
int wwwdep_ExecProc(wwwctx *ctx, NameValueEntry *entries, int32_t count);
int wwwdcs_CreateSite(wwwctx *ctx, NameValueEntry *entries, int32_t count);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_COMMAND_SET_H
