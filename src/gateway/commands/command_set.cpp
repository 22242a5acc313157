// Running a command set: walking its lines, parsing each command and
// dispatching it by name.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/utils/small_utils.h"
#include "gateway/commands/command_set.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"
#include "gateway/text_helpers.h"
#include "gateway/tracked_memory.h"

namespace {

// The strnlen test turns away a line shorter than the prefix before the compare, which is given
// the prefix's full length.
bool begins_nocase(const char *line, const char *prefix) {
  size_t n = strlen(prefix);
  return strnlen(line, n) == n && lcmlcomp(line, prefix, n) == 0;
}

// The commands by name; some names are compared with regard to case.
struct Command {
  const char *name;
  bool exact;
  int (*run)(wwwctx *, NameValueEntry *, int32_t);
};
const Command kCommands[] = {
    {"createdad", false, wwwdcd_CreateDad},   {"loadfile", false, wwwdlf_LoadFile},
    {"copydocument", true, wwwdcd_CopyDocument}, {"execproc", false, wwwdep_ExecProc},
    {"installsite", true, wwwdcs_CreateSite},
};

}  // namespace

// Works inside line itself, which is cut and decoded on the way.
// "<cmd>execproc?procedure=a.b</cmd>" gives the name "execproc" and one entry, "procedure" with
// the value "a.b".
extern "C" int wwwdpc_ParseCmd(wwwctx *ctx, char *line, char *name, NameValueEntry *entries,
                               int32_t *count) {
  *count = 0;
  name[0] = '\0';
  char *text = begins_nocase(line, "<cmd>") ? line + 5 : line;
  char *end = strstr(text, "</cmd>");
  if (end != nullptr) *end = '\0';
  // Decoded first: encoded "?", "&" and "=" separate like plain ones.
  wwwudu_DecodeURL(text);
  char *state = nullptr;
  char *command = wwwust_StrTok(&state, text, "?");
  if (command == nullptr) return 0;
  swwwsnc_StrNCpy(name, command, WWWD_CMD_TEXT);
  // What follows the name goes back in as a new text, so that the splitting changes from "?" to
  // "&".
  char *rest = state;
  int32_t n = 0;
  // Arguments beyond WWWD_CMD_ENTRIES are dropped without failing the command.
  for (char *piece = wwwust_StrTok(&state, rest, "&");
       piece != nullptr && n < WWWD_CMD_ENTRIES; piece = wwwust_StrTok(&state, nullptr, "&")) {
    // Name, "=" and value of one argument share these WWWD_CMD_TEXT bytes.
    char buf[WWWD_CMD_TEXT];
    swwwsnc_StrNCpy(buf, piece, sizeof buf);
    // Only the first "=" separates: "where=a=b" gives "where" and "a=b". A piece without "=" is
    // skipped and takes up no slot.
    char *eq = strchr(buf, '=');
    if (eq == nullptr) continue;
    *eq = '\0';
    // The entries need copies of their own because buf is reused for the next piece.
    entries[n].name = wwwusdd_StringDupDebug(ctx, buf, nullptr, 0);
    entries[n].value = wwwusdd_StringDupDebug(ctx, eq + 1, nullptr, 0);
    ++n;
  }
  *count = n;
  return 1;
}

extern "C" int wwwdec_ExecuteCmd(wwwctx *ctx, const char *name, NameValueEntry *entries,
                                 int32_t count) {
  wwwufm_FormatMessage(ctx->host, WWW_LOG_EDEBUG, "Executing command - %s", name);
  for (const Command &c : kCommands) {
    // "LoadFile" finds loadfile, but "CopyDocument" finds nothing, since that entry is exact.
    bool same = c.exact ? strcmp(name, c.name) == 0 : lcslcomp(name, c.name) == 0;
    if (!same) continue;
    // The command's own outcome is only logged.
    c.run(ctx, entries, count);
    return 1;
  }
  wwwufm_FormatMessage(ctx->host, WWW_LOG_EDEBUG, "Command %s not found", name);
  return 0;
}

// The array must end with a null pointer unless it holds WWWD_CMD_LINES lines. A command that
// fails or is unknown does not stop the ones after it.
extern "C" void wwwdecs_ExecuteCmdSet(wwwctx *ctx, char **lines) {
  // A command may open a second connection here; it ends with the set.
  ctx->cmdsetdb = nullptr;
  for (int32_t i = 0; i < WWWD_CMD_LINES && lines[i] != nullptr; ++i) {
    char *line = lines[i];
    if (begins_nocase(line, "<ymkcmds>")) continue;
    if (begins_nocase(line, "</ymkcmds>")) break;
    if (!begins_nocase(line, "<cmd>")) continue;
    // Logged before the parse, which alters the line.
    wwwufm_FormatMessage(ctx->host, WWW_LOG_EDEBUG, "Parsing command - %s", line);
    char name[WWWD_CMD_TEXT];
    NameValueEntry entries[WWWD_CMD_ENTRIES];
    int32_t count = 0;
    if (!wwwdpc_ParseCmd(ctx, line, name, entries, &count)) continue;
    wwwufm_FormatMessage(ctx->host, WWW_LOG_EDEBUG, "Parsed command - %s", name);
    wwwdec_ExecuteCmd(ctx, name, entries, count);
  }
  // Reached on every way out of the loop; it does nothing when no command opened a second
  // connection.
  wwwdccs_CloseCmdSetDb(ctx);
}
