// The TCP/IP adapter's connect and urgent-byte entries. They sit in a file
// of their own so that a program linking the static library can put its
// own variants in their place (linkcheck does): the rest of the adapter
// reaches them only through the operation vector, by name, and no other
// symbol of this file can pull it in beside the program's.
#include <sys/socket.h>

#include "network/transport/tcp/tcp_adapter.h"

extern "C" {

int nttcon(int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info, ntres *res) {
  return nttconwords(op, addr, vecout, cxd, info, res, NTT_CAPABILITIES, NTT_CHARACTERISTICS);
}

int nttwru(ntcxd *cxd, const uint8_t *buf, size_t *len) {
  nttctx *ctx = nttctxof(cxd);
  ssize_t n = send(ctx->nttcxsock, buf, *len, MSG_OOB);
  if (n > 0) {
    *len = static_cast<size_t>(n);
    return 0;
  }
  *len = 0;
  ntt2err(cxd, ctx->nttcxsock, NTOP_RES_URGWRITE);
  return -1;
}

int nttrdu(ntcxd *cxd, uint8_t *buf, size_t *len) {
  nttctx *ctx = nttctxof(cxd);
  ssize_t n = recv(ctx->nttcxsock, buf, *len, MSG_OOB);
  if (n >= 0) {
    *len = static_cast<size_t>(n);
    return 0;
  }
  *len = 0;
  return ntt2err(cxd, ctx->nttcxsock, NTOP_RES_URGREAD) == 0 ? 0 : -1;
}

}  // extern "C"
