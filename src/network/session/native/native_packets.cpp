// Per-packet protection of a connection's DATA: once the services'
// exchange has switched encryption or checksumming on, the data engine
// hands every outgoing packet's data here before it is written and every
// incoming packet's data after it is read. Without a security context in
// use both leave the packet as it is.
#include "network/security/crypto/crypto.h"
#include "network/session/native/native_internal.h"
#include "network/session/open/session_open.h"
#include "network/session/packets/packets.h"

namespace {

// Protection applies on an established connection whose native services
// are not switched off.
nactx *protecting(nsctx *ctx) {
  if ((ctx->nsctxflg & NSCTX_DATA_XFER) == 0 || (ctx->nsctxlcl[1] & NSLCL_NONA) != 0) return nullptr;
  return nsnasec(ctx->nsctxcxd);
}

}  // namespace

extern "C" {

void nsnaprotect(nsctx *ctx, nsbfs *bfs) {
  if (bfs->nsbfsdln <= NSPDADAT) return;
  nactx *sec = protecting(ctx);
  if (sec == nullptr) return;
  naeeaac(sec, bfs->nsbfsbpt + NSPDADAT, bfs->nsbfsdln - NSPDADAT, &bfs->nsbfsdln);
}

int32_t nsnaunprotect(nsctx *ctx, nsbfs *bfs) {
  if (bfs->nsbfsgtc <= bfs->nsbfsgtn) return 0;
  nactx *sec = protecting(ctx);
  if (sec == nullptr) return 0;
  uint32_t end = bfs->nsbfsgtc;
  const int32_t e = naedacc(sec, bfs->nsbfsbpt + bfs->nsbfsgtn, bfs->nsbfsgtc - bfs->nsbfsgtn, &end);
  if (e != 0) return e;
  bfs->nsbfsgtc = end;
  return 0;
}

}  // extern "C"
