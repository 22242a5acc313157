// Parts of the gateway core that are not built yet. Each answers the way its
// own interface describes an unavailable request, so that the core around it
// is complete and every path through it ends cleanly:
//  - the administration pages serve no file: the request gets the 404 page;
//  - a file sent in a multipart form body is not stored: the request ends
//    with an error page before anything reaches the database;
//  - the debug block, reachable only with a debugging session attached,
//    ends the request with an error page;
//  - a command set that a page carries is logged as not run.
#include "gateway/admin_pages.h"
#include "gateway/error_pages.h"
#include "gateway/forms/form_reader.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"

extern "C" int wwwahar_HandleAdminRequest(wwwctx *, const char *, int32_t) { return 0; }

extern "C" char *wwwppd_ProcessDocument(wwwctx *ctx, const char *, const char *) {
  wwwud_Die(ctx, "Document upload is not supported by this gateway");
}

extern "C" int wwwdodbg_JqvDoDebugBlock(wwwctx *ctx) {
  wwwud_Die(ctx, "Debugging sessions are not supported by this gateway");
}

extern "C" void wwwdecs_ExecuteCmdSet(wwwctx *ctx, char **lines) {
  for (char **line = lines; *line != nullptr; ++line) {
    wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR, "Command set line not run - %s", *line);
  }
}
