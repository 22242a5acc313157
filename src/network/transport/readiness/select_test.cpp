// The select-based readiness test of the TCP/IP and IPC adapters: one
// select call over the test descriptors of every member of the select
// group.
#include <errno.h>
#include <string.h>
#include <sys/select.h>

#include "network/transport/readiness/readiness.h"
#include "network/transport/framework/transport_internal.h"

namespace {

sntselcall select_call = nullptr;

// What a member asks of each set. Interest 0 means read.
bool wants_read(uint8_t interest) {
  return interest == 0 || (interest & (NTSEL_READ | NTSEL_CONNECT)) != 0;
}

}  // namespace

extern "C" {

sntselcall sntselhook(sntselcall call) {
  const sntselcall previous = select_call;
  select_call = call;
  return previous;
}

int sntseltst(nlstdgd *gd, struct ntcts *grp, int timeout, ntres *res) {
  const uint16_t phase = grp->ntctsflag;
  if ((phase & NTCT_PHASE_TRACES) != 0) {
    for (int32_t i = 0; i < grp->ntctsnucxd; ++i)
      nttrc(gd, NTFN_SELTST, NLDT_LEVEL_SUPPORT, "descriptor %d tested for 0x%x",
            grp->ntctsucxd[i]->ntcxdctx->ntctxtfd, grp->ntctsucxd[i]->ntcxdtst);
  }
  grp->ntctspcxd = 0;
  if ((phase & NTCT_PHASE_TESTS) == 0) return 0;

  fd_set rd, wr, ex;
  FD_ZERO(&rd);
  FD_ZERO(&wr);
  FD_ZERO(&ex);
  bool userd = false, usewr = false, useex = false;
  int top = -1;
  for (int32_t i = 0; i < grp->ntctsnucxd; ++i) {
    const ntcxd *cxd = grp->ntctsucxd[i];
    const int fd = cxd->ntcxdctx->ntctxtfd;
    // A descriptor set holds FD_SETSIZE descriptors; a larger number would
    // be written past its end.
    if (fd < 0 || fd >= FD_SETSIZE) {
      nttrc(gd, NTFN_SELTST, NLDT_LEVEL_ERR, "descriptor %d is beyond the select limit %d", fd,
            FD_SETSIZE);
      ntresset(res, NTOP_RES_TEST, NTE_RESOURCE, 0);
      return -1;
    }
    const uint8_t interest = cxd->ntcxdtst;
    if (wants_read(interest)) FD_SET(fd, &rd), userd = true;
    if (interest & NTSEL_WRITE) FD_SET(fd, &wr), usewr = true;
    if (interest & NTSEL_EXCEPT) FD_SET(fd, &ex), useex = true;
    if (fd > top) top = fd;
  }

  timeval tv = {timeout, 0};
  const sntselcall call = select_call != nullptr ? select_call : ::select;
  int n;
  // Linux leaves the time not yet waited in tv, so a repeat after a signal
  // waits only for the rest.
  do n = call(top + 1, userd ? &rd : nullptr, usewr ? &wr : nullptr, useex ? &ex : nullptr,
              timeout < 0 ? nullptr : &tv);
  while (n == -1 && errno == EINTR);
  if (n == -1) {
    const int err = errno;
    nttrc(gd, NTFN_SELTST, NLDT_LEVEL_ERR, "select failed with errno %d", err);
    ntresset(res, NTOP_RES_TEST, NTE_OTHER, err);
    return -1;
  }

  int32_t ready = 0;
  for (int32_t i = 0; i < grp->ntctsnucxd; ++i) {
    ntcxd *cxd = grp->ntctsucxd[i];
    const int fd = cxd->ntcxdctx->ntctxtfd;
    const uint8_t interest = cxd->ntcxdtst;
    uint8_t sel = 0;
    // Two members may share a descriptor: each is told only what it asked.
    if (userd && wants_read(interest) && FD_ISSET(fd, &rd))
      sel = (interest & NTSEL_CONNECT) ? NTSEL_CONNECT : NTSEL_READ;
    if (usewr && (interest & NTSEL_WRITE) && FD_ISSET(fd, &wr)) sel |= NTSEL_WRITE;
    if (useex && (interest & NTSEL_EXCEPT) && FD_ISSET(fd, &ex)) sel |= NTSEL_EXCEPT;
    cxd->ntcxdsel = sel;
    if (sel != 0) ++ready;
  }
  grp->ntctspcxd = ready;
  return 0;
}

}  // extern "C"
