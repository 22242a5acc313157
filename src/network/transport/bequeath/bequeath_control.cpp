// Controls of a bequeath connection and the slots the adapter does not
// support.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "network/transport/bequeath/bequeath_adapter.h"
#include "network/transport/tcp/tcp_adapter.h"

namespace {

// Serves control requests on an open bequeath connection: it reads the stored options, switches
// both pipe ends in or out of non-blocking mode, and reports the user, group and process id of the
// running process. Requests the adapter cannot carry out mostly go through one helper, which
// records an unsupported error with no operating-system error and returns -1. A few slots and
// operation numbers succeed without doing anything.
int unsupported(ntres *res) {
  ntresset(res, 0, NTE_UNSUPP, 0);
  return -1;
}

}  // namespace

extern "C" {

int sntpfcntl(int fd, int op, int flags) { return snttfcntl(fd, op, flags); }

int ntpctl(ntcxd *cxd, int op, ntctrl *ctrl) {
  ntpctx *ctx = ntpctxof(cxd);
  ntres *res = ntpres(cxd);
  switch (op) {
    case NTCTL_GET:
      ctrl->ntctrser = ctx->ntpcxhd.ntctxopt;
      return 0;
    case NTCTL_SET:
    case NTCTL_CLEAR: {
      // Only the non-blocking bit has an effect; a request without it succeeds and changes neither
      // pipe.
      if ((ctrl->ntctrser & NTOPT_NOBLOCK) == 0) return 0;
      // The chain stops at the first call that fails, so errno still belongs to that call when it
      // is recorded below.
      int rc = op == NTCTL_SET ? (sntpfcntl(ctx->ntpcxrfd, 4, O_NONBLOCK) == 0 &&
                                  sntpfcntl(ctx->ntpcxwfd, 4, O_NONBLOCK) == 0)
                               : (sntpfcntl(ctx->ntpcxwfd, 99, O_NONBLOCK) == 0 &&
                                  sntpfcntl(ctx->ntpcxrfd, 99, O_NONBLOCK) == 0);
      if (!rc) {
        ntresset(res, NTOP_RES_CONTROL, NTE_OTHER, errno);
        return -1;
      }
      return 0;
    }
    case NTPCTL_USERNAME: {
      struct passwd pw;
      struct passwd *found = nullptr;
      char buf[4096];
      if (ctrl->ntctrctl == nullptr ||
          getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr)
        return unsupported(res);
      // ntctrser carries the buffer's size in and the copied length out. No terminating zero is
      // written: with room for 4 bytes, the name daemon comes back as daem with length 4.
      size_t n = strlen(pw.pw_name);
      if (n > ctrl->ntctrser) n = ctrl->ntctrser;
      memcpy(ctrl->ntctrctl, pw.pw_name, n);
      ctrl->ntctrser = static_cast<uint16_t>(n);
      return 0;
    }
    case NTPCTL_UID:
      if (ctrl->ntctrctl == nullptr) return unsupported(res);
      *static_cast<int32_t *>(ctrl->ntctrctl) = static_cast<int32_t>(getuid());
      return 0;
    case NTPCTL_GID:
      if (ctrl->ntctrctl == nullptr) return unsupported(res);
      *static_cast<int32_t *>(ctrl->ntctrctl) = static_cast<int32_t>(getgid());
      return 0;
    // This is the calling process's own id; the peer's is kept in ntpcxspid.
    case NTPCTL_PID:
      if (ctrl->ntctrctl == nullptr) return unsupported(res);
      *static_cast<int32_t *>(ctrl->ntctrctl) = static_cast<int32_t>(getpid());
      return 0;
    case 1001:
    case 1002:
    case 1012:
    case 1015:
    case 1016:
      return 0;
    default:
      return unsupported(res);
  }
}

int ntpgrant(ntcxd *, void *) { return 0; }
int ntpsig(ntcxd *, int, int) { return 0; }
int ntpwt(nlstdgd *, ntcxd **, int, int, ntres *res) { return unsupported(res); }
int ntptst(nlstdgd *, struct ntcts *, int, ntres *res) { return unsupported(res); }
int ntpcan(ntcxd *cxd) { return unsupported(ntpres(cxd)); }

// The length is zeroed so that a caller reading it after the error counts no bytes as sent.
int ntpwrto(ntcxd *cxd, const uint8_t *, size_t *len, ntaddr *) {
  *len = 0;
  return unsupported(ntpres(cxd));
}

int ntprdfr(ntcxd *cxd, uint8_t *, size_t *len, ntaddr *) {
  *len = 0;
  return unsupported(ntpres(cxd));
}

int ntpwrcl(ntcxd *cxd, const uint8_t *, size_t *len, int) {
  *len = 0;
  return unsupported(ntpres(cxd));
}

int ntprdcl(ntcxd *cxd, uint8_t *, size_t *len, int) {
  *len = 0;
  return unsupported(ntpres(cxd));
}

int ntpnoop(nlstdgd *, const char *, char *, size_t) { return -1; }

// The descriptor is lent, not handed over: ntpdisc still closes it.
int ntpexp(ntcxd *cxd, int *handle) {
  *handle = ntpctxof(cxd)->ntpcxrfd;
  return 0;
}

}  // extern "C"
