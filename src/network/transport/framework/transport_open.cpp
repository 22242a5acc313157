// Opening endpoints through an address's adapter, answering connect
// requests, and keeping opened descriptors out of programs this process
// executes.
#include <fcntl.h>

#include "network/transport/framework/transport_internal.h"

namespace {

// Passes open and answer requests to an adapter's connect function and sets up the descriptors and
// result records it works with. ntconn takes the adapter from the address and, after a successful
// open, may mark the descriptor close-on-exec; ntanswer uses the vector it is given and first
// hangs the new descriptor on the listener. Without a record from the caller, a descriptor's
// built-in one takes the outcome. This helper wipes the whole descriptor, so it must not be run on
// one whose context is still needed.
void cxd_reset(ntcxd *cxd, nlstdgd *gd, ntres *res) {
  memset(cxd, 0, sizeof *cxd);
  cxd->ntcxdgbl = gd;
  cxd->ntcxdres = res != nullptr ? res : &cxd->ntcxdrsl;
  ntresclr(cxd->ntcxdres);
}

// Whether an open of this kind hands its descriptor to the close-on-exec
// marking: connects and inherits always; a listener unless its adapter's
// test flags move the marking to the answers.
bool marks_descriptor(int op, const ntctx *ctx) {
  switch (op) {
    case NTOPEN_CONNECT:
    case NTOPEN_INHERIT:
      return true;
    case NTOPEN_LISTEN:
      return (ctx->ntctxtfl & NTTEST_EXPORTALT) == 0;
    case NTOPEN_ANSWER:
      return (ctx->ntctxtfl & NTTEST_EXPORTALT) != 0;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

int sntdob(int fd) { return fcntl(fd, F_SETFD, FD_CLOEXEC); }

int ntconn(nlstdgd *gd, int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info,
           ntres *res) {
  ntinfo localinfo;
  if (info == nullptr) {
    memset(&localinfo, 0, sizeof localinfo);
    info = &localinfo;
  }
  ntcxd localcxd;
  if (cxd == nullptr) {
    memset(&localcxd, 0, sizeof localcxd);
    localcxd.ntcxdgbl = gd;
    cxd = &localcxd;
  }
  ntvec *localvec = nullptr;
  if (vecout == nullptr) vecout = &localvec;
  // For an answer, cxd is the listener, whose context must survive, so only its result record is
  // renewed; the descriptor hanging from ntcxdcxd is the one wiped.
  if (op == NTOPEN_ANSWER) {
    if (cxd->ntcxdcxd != nullptr) cxd_reset(cxd->ntcxdcxd, gd, nullptr);
    cxd->ntcxdres = res != nullptr ? res : &cxd->ntcxdrsl;
    ntresclr(cxd->ntcxdres);
  } else {
    cxd_reset(cxd, gd, res);
  }
  ntres *r = cxd->ntcxdres;
  if (addr == nullptr || addr->ntadddrv == nullptr) {
    ntresset(r, 0, NTE_NOADAPTER, 0);
    return -1;
  }
  int rc = addr->ntadddrv->ntpavec.ntvecconf(op, addr, vecout, cxd, info, r);
  if (rc == 0 && op != NTOPEN_INFO && (addr->ntaddflg & NTADD_NOCLOEXEC) == 0) {
    // An answer opens the new descriptor, not the listener, so that is the one to mark.
    ntcxd *opened = op == NTOPEN_ANSWER ? cxd->ntcxdcxd : cxd;
    ntctx *ctx = opened != nullptr ? opened->ntcxdctx : nullptr;
    if (ctx != nullptr && marks_descriptor(op, ctx)) {
      int fd = -1;
      if (ctx->ntctxvec.ntvecexpf(opened, &fd) == 0 && fd >= 0) sntdob(fd);
    }
  }
  nttrc(gd, NTFN_CONN, NLDT_LEVEL_ADMIN, "operation %d: %s", op,
        rc == 0 ? "done" : "failed");
  return rc;
}

int ntanswer(nlstdgd *gd, ntvec *vec, ntcxd *listener, ntaddr *arg1, ntvec **arg2,
             ntcxd *newcxd, ntinfo *info, ntres *res) {
  ntinfo localinfo;
  if (info == nullptr) {
    memset(&localinfo, 0, sizeof localinfo);
    info = &localinfo;
  }
  // The outcome goes to the new descriptor's record if there is one, else to res, else to the
  // listener's record.
  ntres *r = res;
  if (listener != nullptr) {
    if (newcxd != nullptr) {
      cxd_reset(newcxd, gd, res);
      r = newcxd->ntcxdres;
    }
    // Set even when newcxd is null, so that no descriptor from an earlier answer stays attached.
    listener->ntcxdcxd = newcxd;
    if (r == nullptr) r = listener->ntcxdres;
  }
  if (vec == nullptr || vec->ntvecconf == nullptr) {
    ntresset(r, 0, NTE_INVALID, 0);
    return -1;
  }
  return vec->ntvecconf(NTOPEN_ANSWER, arg1, arg2, listener, info, r);
}

}  // extern "C"
