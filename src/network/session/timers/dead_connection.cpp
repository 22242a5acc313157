// Dead-connection detection: the connection timers themselves are not
// set up here yet, so a connection asked to detect dead peers goes on
// without detection, as it does when its timer cannot be created.
#include "network/session/timers/dead_connection.h"

extern "C" {

int nstimstart(nsgbu *, nsctx *) { return -1; }

int nstimclear(nsgbu *, nsctx *ctx) {
  if (ctx != nullptr) ctx->nsctxtim = nullptr;
  return 0;
}

}  // extern "C"
