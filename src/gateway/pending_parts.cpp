// Parts of the gateway core that are not built yet. Each answers the way its
// own interface describes an unavailable request, so that the core around it
// is complete and every path through it ends cleanly:
//  - the debug block, reachable only with a debugging session attached,
//    ends the request with an error page.
#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"

extern "C" int wwwdodbg_JqvDoDebugBlock(wwwctx *ctx) {
  wwwud_Die(ctx, "Debugging sessions are not supported by this gateway");
}
