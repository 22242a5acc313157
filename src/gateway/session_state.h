// Session state of a request: which DAD serves it (from SCRIPT_NAME and
// PATH_INFO), what kind of service it asks for, the procedure or file it
// names and whether the logon takes the request's Basic credentials. Also URL
// decoding, the request MIME type by extension, the owner prefix of a DAD's
// document table, and the files derived from the configuration path.
//
// A procedure is addressed as /DAD/procedure or /DAD/kly/procedure, a
// document through a component that begins with the DAD's document_path, an
// administration page through any path containing adminPath. A path that
// names no DAD but can be completed with the default DAD, or names a DAD
// without the closing "/", becomes a redirect.
#ifndef MORVEX_GATEWAY_SESSION_STATE_H
#define MORVEX_GATEWAY_SESSION_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Selects the DAD of the current request; *redirect (cleared by the caller)
// becomes 1 when the request is to be answered with a redirect to the text
// left in the procedure text. No selectable DAD ends the request through
// wwwuxd_XDie with "No DAD configuration Found ".
void wwwusss_SetSessionState(wwwctx *ctx, int32_t *redirect);
// The selection itself over a writable decoded copy of PATH_INFO: 1 when a
// DAD was selected (dadindex, servicetype and path set) or when a redirect
// path was built and redirect is not null; else 0. A redirect path never
// holds a control character: those are sent percent-encoded.
int wwwurvp_ResolveVirtualPath(const wwwcfgstate *cfg, const char *script, char *pinfo,
                               int32_t *dadindex, int32_t *servicetype, char *path, size_t size,
                               int32_t *redirect);
// What a request's path asks for, decided once from SCRIPT_NAME and
// PATH_INFO as received: the gateway core runs what this says, pagegate's
// dispatcher routes on it, and every refusal looks at it, so that no
// spelling of a path reaches the core that a check did not see.
typedef struct wwwureq {
  int32_t found;        // a DAD was selected, or a redirect built (the path)
  int32_t redirect;     // 1: the path is where the request is sent
  int32_t dadindex;     // the DAD selected (found, no redirect); else -1
  int32_t servicetype;  // WWW_SERVICE_* of the selection
  int32_t admin;        // the path holds adminPath: the path is the page file
  int32_t debug;        // WWWU_DEBUG_*: the procedure starts or ends a debug session
  int32_t badpath;      // the decoded path holds a control byte (a NUL too): nothing found
  int32_t refused;      // a procedure of a package the system keeps (404)
} wwwureq;

// What a procedure does to a debug session.
enum { WWWU_DEBUG_NONE = 0, WWWU_DEBUG_START = 1, WWWU_DEBUG_RESET = 2 };

// Resolves the request: PATH_INFO is decoded once and cut at its last "?"
// (a decoded control byte refuses the path whole), the DAD selected
// (wwwurvp_ResolveVirtualPath), and the procedure text written into path
// (size bytes) as the core runs it: for a path that holds adminPath (with
// admindir known) the administration directory followed by what follows
// adminPath; the shorthands GetDebugSession and ResetDebugSession (any
// case) as DEBUG_CARTX.GetDebugSession and DEBUG_CARTX.ResetDebugSession.
// script and pinfo may be null (empty).
void wwwurr_ResolveRequest(const wwwcfgstate *cfg, const char *script, const char *pinfo,
                           const char *admindir, char *path, size_t size, wwwureq *req);
// WWWU_DEBUG_START for DEBUG_CARTX.GetDebugSession, WWWU_DEBUG_RESET for
// DEBUG_CARTX.ResetDebugSession (any case), else WWWU_DEBUG_NONE.
int32_t wwwudsk_DebugSessionKind(const char *proc);
// Decodes "+" and "%xx" in place; null is ignored.
void wwwudu_DecodeURL(char *s);
// The same; returns 1 when a decoded byte was a NUL (the text then ends
// there, cut), else 0.
int wwwudcn_DecodeURLCheckNul(char *s);
// The same; returns 1 when the decoded text held a control byte (below
// 0x20, or 0x7f; a decoded NUL ends the text there), else 0.
int wwwudcc_DecodeURLCheckControls(char *s);
// The value of one hexadecimal digit character, as one byte.
uint8_t wwwuhti_HexToInt(char c);
// MIME type of the request by the extension of its path.
const char *wwwuemt_Ext2MimeType(ZhvContext *host);
// The owner prefix of the DAD's document_table ("SCOTT." of SCOTT.DOCS),
// empty when it has none; returns 1.
int wwwugds_GetDocumentSchema(const wwwdad *dad, char *buf, size_t size);

// Files derived from GQ_GATEWAY_CFG: heap texts the caller frees, or null
// when the variable is unset or the path has no such part.
char *wwwalcf_ListenerCfgFile(void);
char *wwwagad_GetAdminDir(void);
char *wwwagld_GetLogDir(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_SESSION_STATE_H
