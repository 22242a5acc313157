// Inside the administration pages: the page context handed to every marker
// operation, the marker operations themselves and the HTML writers they
// share.
//
// A template is plain HTML in which markers (a name between two "#" signs)
// stand for generated form fields or for the edges of sections that are
// shown or hidden. The section markers begin or end an HTML comment, so
// writing the marker itself keeps a section hidden and writing nothing
// shows it.
#ifndef MORVEX_GATEWAY_ADMIN_INTERNAL_H
#define MORVEX_GATEWAY_ADMIN_INTERNAL_H

#include <stdint.h>
#include <stdio.h>

#include "gateway/admin_pages.h"
#include "gateway/client_binding.h"

#ifdef __cplusplus
extern "C" {
#endif

// What a marker operation sees of the page being written.
typedef struct wwwapage {
  const char *tag;     // the marker found in the line
  int32_t changed;     // the page follows a settings change
  int32_t ok;          // that change was written
  const char *reason;  // failure reason text, may be empty
  void *cfg;           // wwwlcfg (listener.htm) or wwwcfgstate (gateway.htm)
  FILE *tmpl;          // the open template (gateway.htm: the DAD loop reads it)
  int32_t gateway;     // 1: gateway.htm (cfg is a wwwcfgstate), 0: listener.htm
  const char *schema;  // the schema of the request's DAD, shown when the
                       // request names none (may be null)
} wwwapage;

typedef void (*wwwamarker_fn)(ZhvContext *host, wwwapage *page);

// The marker operations, one per marker of the templates.
void wwwadhp_DumpHomePage(ZhvContext *host, wwwapage *page);
void wwwaddm_DumpDefaultMime(ZhvContext *host, wwwapage *page);
void wwwadft_DumpFileCache(ZhvContext *host, wwwapage *page);
void wwwadsp_DumpServerPort(ZhvContext *host, wwwapage *page);
void wwwadoc_DumpOnlyClient(ZhvContext *host, wwwapage *page);
void wwwadft_DumpFileThreads(ZhvContext *host, wwwapage *page);
void wwwaddt_DumpDispThreads(ZhvContext *host, wwwapage *page);
void wwwadll_DumpLogLevel(ZhvContext *host, wwwapage *page);
void wwwaddm_DumpDirMaps(ZhvContext *host, wwwapage *page);
void wwwadmt_DumpMimeTypes(ZhvContext *host, wwwapage *page);
void wwwadss_DumpSuccessStatus(ZhvContext *host, wwwapage *page);
void wwwadfs_DumpFailureStatus(ZhvContext *host, wwwapage *page);
void wwwadfr_DumpFailureReason(ZhvContext *host, wwwapage *page);
void wwwadl_DumpLoop(ZhvContext *host, wwwapage *page);
void wwwaddd_DumpDefaultDad(ZhvContext *host, wwwapage *page);
void wwwadls_DumpListenerStatus(ZhvContext *host, wwwapage *page);
void wwwadsn_DumpSchemaName(ZhvContext *host, wwwapage *page);

// Writes text as it is (null writes nothing).
void wwwawt_WriteText(ZhvContext *host, const char *text);
// Writes text HTML-escaped: & < > " ' become character references, so no
// value can end an attribute or start markup (null writes nothing).
void wwwawe_WriteEscaped(ZhvContext *host, const char *text);
// Writes <INPUT TYPE="type" size="35" NAME="name" VALUE="value">, the value
// escaped (null as empty), followed by tail (may be null).
void wwwawf_WriteField(ZhvContext *host, const char *type, const char *name, const char *value,
                       const char *tail);

// Copies the template at path to the client behind the text/html header,
// replacing the first marker of each line; with body 0 only the header.
// 0 when the template does not open (nothing written).
int wwwact_CopyTemplate(ZhvContext *host, const char *path, wwwapage *page, int32_t body);

// 1 when name may name a DAD made through the pages: not empty, at most 63
// characters, only letters, digits, "_", "-" and ".", so that it can stand
// in a URL path and in the configuration file's section header.
int wwwavdn_ValidDadName(const char *name);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_ADMIN_INTERNAL_H
