// Parts of the gateway core that are not built yet. Each answers the way its
// own interface describes an unavailable request, so that the core around it
// is complete and every path through it ends cleanly:
//  - a file sent in a multipart form body is not stored: the request ends
//    with an error page before anything reaches the database;
//  - the debug block, reachable only with a debugging session attached,
//    ends the request with an error page;
//  - a command set's document copy and server-file load do nothing.
#include "gateway/error_pages.h"
#include "gateway/forms/form_reader.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"

extern "C" char *wwwppd_ProcessDocument(wwwctx *ctx, const char *, const char *) {
  wwwud_Die(ctx, "Document upload is not supported by this gateway");
}

extern "C" int wwwdodbg_JqvDoDebugBlock(wwwctx *ctx) {
  wwwud_Die(ctx, "Debugging sessions are not supported by this gateway");
}

// The document copy and the server-file load of a command set: each answers
// that it did nothing, the way both report a failure.
extern "C" int wwwpcd_CopyDocument(wwwctx *, const char *, const char *, int32_t, const char *) {
  return 0;
}

extern "C" int wwwpllf_LoadLocalFile(wwwctx *, const char *, const char *, const char *) {
  return 0;
}
