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
// Decodes "+" and "%xx" in place; null is ignored.
void wwwudu_DecodeURL(char *s);
// The same; returns 1 when a decoded byte was a NUL (the text then ends
// there, cut), else 0.
int wwwudcn_DecodeURLCheckNul(char *s);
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
