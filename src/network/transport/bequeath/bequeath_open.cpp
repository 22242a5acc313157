// Opening a bequeath connection: the client's connect starts the server,
// the started server inherits its pipes. The connection owns the
// process-creation descriptor's storage from the open on and releases it
// at the disconnect (or at once when the open fails).
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/os/os_alloc.h"
#include "network/transport/bequeath/bequeath_adapter.h"

namespace {

// Opens and closes bequeath connections. An open first checks the options, address and operation,
// then builds a context and obtains two pipe descriptors, from sntpcall when connecting or from
// sntpinherit in the started server. On success the context holds the descriptors and both
// addresses until ntpdisc closes and frees them; a failed start or inherit releases the address
// storage and the context at once.
int refuse(ntres *res, int32_t error) {
  ntresset(res, NTOP_RES_OPEN, error, 0);
  return -1;
}

}  // namespace

extern "C" {

int ntpbnd2addr(nlstdgd *gd, nlnvb *address, ntaddr *addr, ntres *res) {
  if (nlpcaini(gd, address, ntppcd(addr)) != 0) {
    ntresset(res, 0, NTE_BADADDR, 0);
    return -1;
  }
  return 0;
}

int ntpaddr2bnd(nlstdgd *, nlnvb *, ntaddr *, ntres *res) {
  ntresset(res, 0, NTE_UNSUPP, 0);
  return -1;
}

int ntpcon(int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info, ntres *res) {
  if (res == nullptr) res = ntpres(cxd);
  if (op == NTOPEN_PREPARE) return 0;
  ntvec *privatevec = nullptr;
  // An information request ends in an error with its context freed, so the caller's vecout must
  // not be left pointing into that context.
  if (op == NTOPEN_INFO || vecout == nullptr) vecout = &privatevec;
  ntinfo localinfo;
  if (info == nullptr) {
    memset(&localinfo, 0, sizeof localinfo);
    info = &localinfo;
  }
  uint16_t options = info->ntinfser[1];
  // Bits outside the allowed mask are invalid, for example 0x0100 against 0x00E1; bits inside it
  // other than non-blocking are known but unsupported.
  if ((options & ~NTP_OPT_ALLOWED) != 0) return refuse(res, NTE_INVALID);
  if ((options & ~NTOPT_NOBLOCK) != 0) return refuse(res, NTE_UNSUPP);
  if (addr == nullptr || addr->ntaddpro == nullptr) return refuse(res, NTE_BADADDR);
  snlpcd *pd = ntppcd(addr);
  // An inheriting server is already running and needs no program name. This test precedes the
  // operation checks, so a listen without a program reports a bad address, not an unsupported
  // operation.
  if (op != NTOPEN_INHERIT && (pd->snlpcdprg == nullptr || pd->snlpcdprg[0] == '\0'))
    return refuse(res, NTE_BADADDR);
  if (op == NTOPEN_LISTEN || op == NTOPEN_ANSWER) return refuse(res, NTE_UNSUPP);
  if (op == NTOPEN_FIVE || op < NTOPEN_CONNECT || op > NTOPEN_PREPARE)
    return refuse(res, NTE_INVALID);
  nlstdgd *gd = cxd->ntcxdgbl;
  ntpctx *ctx = static_cast<ntpctx *>(slalloc(sizeof(ntpctx)));
  if (ctx == nullptr) {
    ntresset(res, NTOP_RES_OPEN, NTE_NOMEM, ENOMEM);
    return -1;
  }
  memset(ctx, 0, sizeof *ctx);
  ntctx *hd = &ctx->ntpcxhd;
  hd->ntctxcap = NTP_CAPABILITIES;
  hd->ntctxlcap = NTP_CAPABILITIES;
  hd->ntctxopt = options;
  hd->ntctxpro = addr->ntaddpro;
  hd->ntctxtfd = -1;
  ctx->ntpcxrfd = -1;
  ctx->ntpcxwfd = -1;
  hd->ntctxlad = *addr;
  hd->ntctxrad = *addr;
  hd->ntctxvec = ntpvec;
  *vecout = &hd->ntctxvec;
  cxd->ntcxdctx = hd;

  if (op == NTOPEN_INFO) {
    free(ctx);
    cxd->ntcxdctx = nullptr;
    ntresset(res, NTOP_RES_OPEN, NTE_DENIED, 0);
    return -1;
  }
  int fds[2] = {-1, -1};
  int32_t pid = 0;
  // The record must start empty: the start and inherit calls write errors into it only on failure,
  // and its first word is tested afterwards.
  ntresclr(res);
  int rc;
  if (op == NTOPEN_CONNECT) {
    hd->ntctxflg |= NTSTATE_OUTBOUND;
    rc = sntpcall(cxd, addr, fds, &res->ntresnt[0], pd->snlpcdprg, pd->snlpcdtyp, pd->snlpcdin,
                  pd->snlpcdout, pd->snlpcdarg, pd->snlpcdenv, &pid);
    pd->snlpcdpid = pid;
    ctx->ntpcxspid = static_cast<pid_t>(pid);
  } else {
    rc = sntpinherit(cxd, addr, fds, &res->ntresnt[0], &pid);
    pd->snlpcdpid = pid;
    ctx->ntpcxspid = static_cast<pid_t>(pid);
    hd->ntctxflg |= NTSTATE_CONNECTED;
  }
  // From here a failure also releases the address's storage; the refusals above leave it with the
  // caller.
  if (rc != 0 || res->ntresnt[0] != 0) {
    if (res->ntresop == 0) res->ntresop = NTOP_RES_OPEN;
    nttrc(gd, op == NTOPEN_CONNECT ? NTFN_BEQCON : NTFN_BEQINH, NLDT_LEVEL_USER,
          "open %d failed: %d/%d", op, res->ntresnt[0], res->ntresnt[1]);
    // The caller's copy shares the storage: it is emptied with it.
    nlpcatrm(gd, pd);
    free(ctx);
    cxd->ntcxdctx = nullptr;
    return -1;
  }
  // In the child of a forking connect, sntpcall returns 0 with both descriptors still -1, so a
  // successful open may hold no pipes.
  ctx->ntpcxrfd = fds[0];
  ctx->ntpcxwfd = fds[1];
  hd->ntctxtfd = fds[0];
  hd->ntctxlad = *addr;
  hd->ntctxrad = *addr;
  // The two copies differ only in process id: if client 100 connects to server 200, the remote
  // address carries 200 and the local one 100.
  ntppcd(&hd->ntctxrad)->snlpcdpid = pid;
  ntppcd(&hd->ntctxlad)->snlpcdpid = static_cast<int32_t>(getpid());
  // The remote copy shares the storage the local copy releases.
  info->ntinfser[0] = hd->ntctxcap;
  info->ntinfser[1] = hd->ntctxopt;
  info->ntinfcha = NTP_CHARACTERISTICS;
  info->ntinftdu = NTP_TDU;
  // These copies share the connection's storage too, so their pointers must not be used after
  // ntpdisc.
  info->ntinfsad = hd->ntctxlad;
  info->ntinfdad = hd->ntctxrad;
  return 0;
}

int ntpdisc(ntcxd *cxd, int) {
  // A repeated disconnect returns 0 here, because the first one cleared the context pointer.
  if (cxd == nullptr || cxd->ntcxdctx == nullptr) return 0;
  ntpctx *ctx = ntpctxof(cxd);
  if (ctx->ntpcxwfd >= 0) close(ctx->ntpcxwfd);
  if (ctx->ntpcxrfd >= 0) close(ctx->ntpcxrfd);
  // This frees the process-wide spare list nodes only; children still listed stay there for the
  // signal handler to reap.
  sntpclose();
  nlpcatrm(cxd->ntcxdgbl, ntppcd(&ctx->ntpcxhd.ntctxlad));
  free(ctx);
  cxd->ntcxdctx = nullptr;
  return 0;
}

}  // extern "C"
