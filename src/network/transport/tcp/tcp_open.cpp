// Opening TCP/IP endpoints: the passive step every open runs (socket,
// bind and listen, or the inherited descriptor), the active step of a
// connect with its retries, the accept step with the valid-node check,
// and the disconnect.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/os/os_alloc.h"
#include "network/transport/tcp/tcp_adapter.h"

// Builds and tears down the adapter's contexts. nttconwords checks the request, allocates a
// context, hangs it from a descriptor, then runs cnp for the socket, cni to connect or cnr to
// accept, in that order. The steps share the context's socket number and the NTSTATE_OWNSFD flag,
// which decides who closes that number: a step that closes a socket itself must also clear the
// flag. System failures pass through errno to ntt2err, so nothing that may change errno belongs
// between a failing call and its report. nttdisc undoes a completed open.
int (*nttsysconnect)(int, const struct sockaddr *, socklen_t) = ::connect;
int (*nttsyslisten)(int, int) = ::listen;
// Waits in whole seconds, both between connect attempts here and between the write attempts of
// nttwrretry.
unsigned (*nttsyssleep)(unsigned) = ::sleep;

namespace {

const char kProtocol[] = "tcp";

// The socket number as the local address's name.
void name_socket(nttctx *ctx) {
  // Descriptor 7 becomes the name "7" of length 1, a form snttinherit can parse back.
  ntaddr *local = &ctx->nttcxhd.ntctxlad;
  int n = snprintf(local->ntaddnam, sizeof local->ntaddnam, "%d", ctx->nttcxsock);
  local->ntaddnml = n > 0 ? static_cast<uint32_t>(n) : 0;
  if (ctx->nttcxsock == 0 || ctx->nttcxsock == 1) local->ntaddflg |= NTADD_STDFD;
}

// If the call fails or the socket is not IPv4, the address already in the context stays as it was.
void read_local(nttctx *ctx) {
  struct sockaddr_in sin;
  socklen_t len = sizeof sin;
  if (getsockname(ctx->nttcxsock, reinterpret_cast<struct sockaddr *>(&sin), &len) == 0 &&
      sin.sin_family == AF_INET)
    nttsocadd2add(&sin, &ctx->nttcxhd.ntctxlad.ntaddu.ntaddutcp);
}

void read_peer(nttctx *ctx) {
  struct sockaddr_in sin;
  socklen_t len = sizeof sin;
  if (getpeername(ctx->nttcxsock, reinterpret_cast<struct sockaddr *>(&sin), &len) == 0 &&
      sin.sin_family == AF_INET)
    nttsocadd2add(&sin, &ctx->nttcxhd.ntctxrad.ntaddu.ntaddutcp);
}

// Non-blocking mode belongs to the socket that was closed, so the replacement has to be given it
// again.
int new_stream_socket(nttctx *ctx) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0 && (ctx->nttcxhd.ntctxopt & NTOPT_NOBLOCK)) fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

// Gives the context its socket: an answer borrows the listener's, an inherit adopts a number from
// the address name, an info open gets none, and connect and listen create one. On failure no new
// socket is left open.
int cnp(nlstdgd *gd, ntcxd *cxd, nttctx *ctx, int op, ntcxd *listener) {
  // A failed load is only traced and the open goes on; cnr later checks peers against whatever
  // data the node then holds.
  if (ctx->nttcxpa != nullptr && ntvlin(gd, ctx->nttcxpa, kProtocol, nttres(cxd)) != 0)
    nttrc(gd, NTFN_TCPCNP, NLDT_LEVEL_ERR, "valid-node data not loaded (%d)",
          nttres(cxd)->ntresnt[0]);
  ntctx *hd = &ctx->nttcxhd;
  switch (op) {
    case NTOPEN_ANSWER:
      ctx->nttcxsock = nttctxof(listener)->nttcxsock;
      break;
    case NTOPEN_INHERIT: {
      ctx->nttcxsock = snttinherit(hd->ntctxlad.ntaddnam, hd->ntctxlad.ntaddnml);
      if (ctx->nttcxsock < 0) {
        // snttinherit reports bad text without an errno, so one is supplied. EBADF has no row in
        // the error table and comes out as NTE_OTHER, with EBADF kept as the system error.
        errno = EBADF;
        ntt2err(cxd, -1, NTOP_RES_SOCKET);
        return -1;
      }
      // Not marked as owned, so nttdisc leaves an inherited descriptor open. The connected flag
      // also bars this context from acting as a listener in a later answer.
      hd->ntctxflg |= NTSTATE_CONNECTED;
      break;
    }
    case NTOPEN_INFO:
      return 0;
    default: {
      bool connless = (hd->ntctxopt & NTOPT_CONNLESS) != 0;
      int fd = socket(AF_INET, connless ? SOCK_DGRAM : SOCK_STREAM, 0);
      if (fd < 0) {
        ntt2err(cxd, fd, NTOP_RES_SOCKET);
        return -1;
      }
      if (op == NTOPEN_LISTEN) {
        int on = 1;
        struct sockaddr_in sin;
        nttadd2socadd(&hd->ntctxlad.ntaddu.ntaddutcp, &sin, 1);
        // Must come before bind to have effect: it lets a restarted listener take a port whose old
        // connections are still in TIME_WAIT.
        int rc = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (rc == 0) rc = bind(fd, reinterpret_cast<struct sockaddr *>(&sin), sizeof sin);
        if (rc == 0 && !connless) {
          // A queue size of 0 selects NTT_BACKLOG. Larger values are capped because listen takes
          // an int: 0x80000000 would turn negative, so 0x7FFFFFFF is passed.
          uint32_t qsz = hd->ntctxlad.ntaddqsz;
          rc = nttsyslisten(fd, qsz != 0 ? static_cast<int>(qsz > 0x7FFFFFFF ? 0x7FFFFFFF : qsz)
                                   : NTT_BACKLOG);
        }
        if (rc != 0) {
          if (errno == EADDRINUSE)
            nttrc(gd, NTFN_TCPCNP, NLDT_LEVEL_ERR, "address already in use: port %u",
                  static_cast<unsigned>(ntohs(sin.sin_port)));
          // close may overwrite errno, which ntt2err reads next.
          int saved = errno;
          close(fd);
          errno = saved;
          ntt2err(cxd, fd, NTOP_RES_OPEN);
          return -1;
        }
      }
      // When the socket refuses the mode, the option bit is dropped, so the options handed back in
      // info show what is really in force. Keep-alive below is treated the same way.
      if ((hd->ntctxopt & NTOPT_NOBLOCK) && fcntl(fd, F_SETFL, O_NONBLOCK) != 0)
        hd->ntctxopt &= static_cast<uint16_t>(~NTOPT_NOBLOCK);
      int on = 1;
      if ((hd->ntctxopt & NTOPT_BROKEN) &&
          setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        hd->ntctxopt &= static_cast<uint16_t>(~NTOPT_BROKEN);
      // Recorded only once setup has succeeded; until then the context holds -1 and the cleanup in
      // nttconwords finds nothing to close.
      ctx->nttcxsock = fd;
      hd->ntctxflg |= NTSTATE_OWNSFD;
      break;
    }
  }
  // An outbound socket has no addresses yet; cni reads the local one after connecting. On a
  // listening socket getpeername fails and the remote address stays unchanged.
  if ((hd->ntctxflg & NTSTATE_OUTBOUND) == 0) {
    read_local(ctx);
    read_peer(ctx);
  }
  name_socket(ctx);
  errno = 0;
  return 0;
}

// Connects the socket made by cnp. Every failure return has closed the socket or has none, and has
// cleared NTSTATE_OWNSFD, so that the caller does not close the same number twice.
int cni(ntcxd *cxd, nttctx *ctx) {
  ntctx *hd = &ctx->nttcxhd;
  struct sockaddr_in to;
  nttadd2socadd(&hd->ntctxrad.ntaddu.ntaddutcp, &to, 0);
  // Datagrams need no connect: the destination is only stored, for nttwrcl to send to.
  if (hd->ntctxopt & NTOPT_CONNLESS) {
    ctx->nttcxdst = to;
    ctx->nttcxdstl = sizeof to;
    return 0;
  }
  // The delay doubles from one second until it exceeds the limit. With a limit of 4 the waits are
  // 1, 2 and 4 seconds, and the fourth ENOBUFS gives up; with 0 the first one does. Interrupted
  // attempts neither wait nor count.
  unsigned limit = nttretrylimit(&hd->ntctxrad);
  unsigned delay = 1;
  bool in_progress = false;
  for (;;) {
    if (nttsysconnect(ctx->nttcxsock, reinterpret_cast<struct sockaddr *>(&to), sizeof to) == 0)
      break;
    int error = errno;
    if (error == EINPROGRESS) {
      ntt2err(cxd, ctx->nttcxsock, NTOP_RES_OPEN);  // 524, treated as success
      in_progress = true;
      break;
    }
    if (error == ENOBUFS) {
      if (delay > limit) {
        ntt2err(cxd, ctx->nttcxsock, NTOP_RES_OPEN);
        close(ctx->nttcxsock);
        hd->ntctxflg &= static_cast<uint16_t>(~NTSTATE_OWNSFD);
        return -1;
      }
      nttsyssleep(delay);
      delay *= 2;
    } else if (error != EINTR) {
      ntt2err(cxd, ctx->nttcxsock, NTOP_RES_OPEN);
      close(ctx->nttcxsock);
      hd->ntctxflg &= static_cast<uint16_t>(~NTSTATE_OWNSFD);
      return -1;
    }
    // An interrupted or starved connect starts over on a new socket.
    close(ctx->nttcxsock);
    ctx->nttcxsock = new_stream_socket(ctx);
    if (ctx->nttcxsock < 0) {
      hd->ntctxflg &= static_cast<uint16_t>(~NTSTATE_OWNSFD);
      ntt2err(cxd, -1, NTOP_RES_SOCKET);
      return -1;
    }
  }
  // Also set while the connect is still pending; nttconwords tells the two apart by the
  // NTE_INPROGRESS result.
  hd->ntctxflg |= NTSTATE_CONNECTED;
  if (!in_progress) read_local(ctx);
  // A retry may have changed the descriptor number since cnp named it.
  name_socket(ctx);
  errno = 0;
  return 0;
}

// Accepts one peer; every accepted peer passes the valid-node check.
int cnr(nlstdgd *gd, ntcxd *cxd, nttctx *ctx) {
  struct sockaddr_in peer;
  socklen_t len;
  int fd;
  do {
    // accept overwrites the length, so it is set again for each attempt.
    len = sizeof peer;
    fd = accept(ctx->nttcxsock, reinterpret_cast<struct sockaddr *>(&peer), &len);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ntt2err(cxd, -1, NTOP_RES_OPEN);
    return -1;
  }
  // Checked before the context takes the descriptor: a refused peer costs only this close, and the
  // context still holds the listener's number. Without valid-node data the peer is accepted.
  if (nttvlser(gd, &peer, ctx->nttcxpa != nullptr ? ctx->nttcxpa->ntpavl : nullptr) !=
      NTVL_ACCEPT) {
    close(fd);
    // inet_ntoa's buffer is shared by every thread; the caller's own is not.
    char dotted[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
    nttrc(gd, NTFN_TCPCNR, NLDT_LEVEL_USER, "peer %s refused by valid-node checking", dotted);
    ntresset(nttres(cxd), NTOP_RES_OPEN, NTE_DENIED, 0);
    return -1;
  }
  ntctx *hd = &ctx->nttcxhd;
  // Replaces the borrowed listener number; from here on the context owns its socket.
  ctx->nttcxsock = fd;
  hd->ntctxflg |= NTSTATE_CONNECTED | NTSTATE_OWNSFD;
  nttsocadd2add(&peer, &hd->ntctxrad.ntaddu.ntaddutcp);
  hd->ntctxrad.ntaddpro = hd->ntctxlad.ntaddpro;
  read_local(ctx);
  name_socket(ctx);
  return 0;
}

// False unless the protocol parameters were loaded and hold a true value for the key.
bool nodelay_wanted(nlstdgd *gd, const nttctx *ctx) {
  if (ctx->nttcxpa == nullptr || ctx->nttcxpa->ntpavl == nullptr ||
      ctx->nttcxpa->ntpavl->ntvlpar == nullptr)
    return false;
  static const char kKey[] = "tcp.nodelay";
  nlepe pe;
  memset(&pe, 0, sizeof pe);
  int32_t on = 0;
  (void)gd;
  return nlpagbp(&pe, ctx->nttcxpa->ntpavl->ntvlpar, kKey, sizeof kKey - 1, 0, &on) == 0 &&
         on != 0;
}

}  // namespace

extern "C" {

// Turns an address name into a descriptor, or -1 if it is malformed, negative or too long. Empty
// text means descriptor 0. Base 0 accepts C notation: "0x10" gives 16 and "010" gives 8.
int snttinherit(const char *text, size_t length) {
  if (length == 0) return 0;
  char number[NTADD_NAMESIZE];
  if (length >= sizeof number) return -1;
  memcpy(number, text, length);
  number[length] = '\0';
  char *end = nullptr;
  long fd = strtol(number, &end, 0);
  if (end == number || *end != '\0' || fd < 0 || fd > 0x7FFFFFFF) return -1;
  return static_cast<int>(fd);
}

int nttconwords(int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info, ntres *res,
                uint16_t caps, uint16_t chars) {
  if (res == nullptr) res = nttres(cxd);
  if (op < NTOPEN_CONNECT || op > NTOPEN_INFO || op == NTOPEN_FIVE) {
    ntresset(res, NTOP_RES_OPEN, NTE_INVALID, 0);
    return -1;
  }
  nlstdgd *gd = cxd->ntcxdgbl;
  ntvec *privatevec = nullptr;
  // An info open frees its context before returning, so the caller's vector pointer is not set to
  // point into it.
  if (op == NTOPEN_INFO || vecout == nullptr) vecout = &privatevec;
  ntcxd *target = cxd;  // the descriptor the new context hangs from
  ntcxd *listener = nullptr;
  ntinfo localinfo;
  if (info == nullptr) {
    memset(&localinfo, 0, sizeof localinfo);
    info = &localinfo;
  }
  uint16_t options = info->ntinfser[1];
  // An answer arrives on the listener's descriptor, but the new context hangs from the descriptor
  // linked to it. Address and options come from the listener, not from the arguments.
  if (op == NTOPEN_ANSWER) {
    listener = cxd;
    nttctx *lctx = nttctxof(listener);
    if (lctx == nullptr || (lctx->nttcxhd.ntctxflg & (NTSTATE_OUTBOUND | NTSTATE_CONNECTED)) ||
        listener->ntcxdcxd == nullptr) {
      ntresset(res, NTOP_RES_OPEN, NTE_INVALID, 0);
      return -1;
    }
    target = listener->ntcxdcxd;
    target->ntcxdres = res;
    addr = &lctx->nttcxhd.ntctxlad;
    options = lctx->nttcxhd.ntctxopt;
  }
  // Order matters: a bit outside the allowed set is invalid, while an allowed bit this adapter
  // lacks is reported as unsupported.
  if ((options & ~NTT_OPT_ALLOWED) != 0) {
    ntresset(res, NTOP_RES_OPEN, NTE_INVALID, 0);
    return -1;
  }
  if ((options & ~NTT_OPT_SUPPORTED) != 0) {
    ntresset(res, NTOP_RES_OPEN, NTE_UNSUPP, 0);
    return -1;
  }
  // Only a connect needs a host and port; a listen may leave them zero for the system to fill in.
  if (addr == nullptr || addr->ntaddpro == nullptr ||
      (op == NTOPEN_CONNECT &&
       (addr->ntaddu.ntaddutcp.nttadip == 0 || addr->ntaddu.ntaddutcp.nttadport == 0))) {
    ntresset(res, NTOP_RES_OPEN, NTE_BADADDR, 0);
    return -1;
  }
  nttctx *ctx = static_cast<nttctx *>(slalloc(sizeof(nttctx)));
  if (ctx == nullptr) {
    ntresset(res, NTOP_RES_OPEN, NTE_NOMEM, ENOMEM);
    return -1;
  }
  memset(ctx, 0, sizeof *ctx);
  ntctx *hd = &ctx->nttcxhd;
  if (op == NTOPEN_CONNECT) hd->ntctxflg = NTSTATE_OUTBOUND;
  hd->ntctxcap = caps;
  hd->ntctxlcap = caps;
  hd->ntctxopt = options;
  hd->ntctxpro = addr->ntaddpro;
  hd->ntctxtfd = -1;
  ctx->nttcxsock = -1;
  // Port 0 makes bind pick a free port, which read_local then fetches. This changes the caller's
  // address, before it is copied.
  if (op == NTOPEN_LISTEN && (addr->ntaddflg & NTADD_PARTIAL))
    addr->ntaddu.ntaddutcp.nttadport = 0;
  hd->ntctxlad = *addr;
  hd->ntctxrad = *addr;
  hd->ntctxrad.ntaddnml = 0;
  // Each context has its own copy of the vector, so swapping in the datagram entries leaves other
  // contexts alone.
  hd->ntctxvec = nttvec;
  if (options & NTOPT_CONNLESS) {
    hd->ntctxvec.ntvecwrf = nttwrcl;
    hd->ntctxvec.ntvecrdf = nttrdcl;
  }
  *vecout = &hd->ntctxvec;
  ctx->nttcxpa = ntvlpcst(gd, ntt_description);
  target->ntcxdctx = hd;

  int rc = cnp(gd, target, ctx, op, listener);
  if (rc == 0 && op == NTOPEN_CONNECT) rc = cni(target, ctx);
  if (rc == 0 && op == NTOPEN_ANSWER &&
      (nttctxof(listener)->nttcxhd.ntctxopt & NTOPT_CONNLESS) == 0)
    rc = cnr(gd, target, ctx);
  if (rc != 0) {
    if (op == NTOPEN_ANSWER && listener->ntcxdres != nullptr && listener->ntcxdres != res)
      *listener->ntcxdres = *res;
    // An answer is excluded because, until cnr succeeds, the number in its context is the
    // listener's socket.
    if (op != NTOPEN_ANSWER && (hd->ntctxflg & NTSTATE_OWNSFD) && ctx->nttcxsock >= 0)
      close(ctx->nttcxsock);
    free(ctx);
    target->ntcxdctx = nullptr;
    nttrc(gd, NTFN_TCPCON, NLDT_LEVEL_USER, "open %d failed: %d/%d", op, res->ntresnt[0],
          res->ntresnt[1]);
    return -1;
  }
  hd->ntctxtfd = ctx->nttcxsock;
  if (hd->ntctxlad.ntaddu.ntaddutcp.nttadip == 0) hd->ntctxlad.ntaddu.ntaddutcp.nttadip = nttmyip();
  info->ntinfser[0] = hd->ntctxcap;
  info->ntinfser[1] = hd->ntctxopt;
  info->ntinfcha = chars;
  info->ntinftdu = NTT_TDU;
  info->ntinfsig[0] = SIGIO;
  info->ntinfsig[1] = SIGURG;
  info->ntinfsad = hd->ntctxlad;
  info->ntinfdad = hd->ntctxrad;
  hd->ntctxcha = chars;
  hd->ntctxtfl = NTTEST_SELECT;
  // Ends in NTE_DENIED and -1 by design: the caller wants only the info filled in above.
  if (op == NTOPEN_INFO) {
    free(ctx);
    target->ntcxdctx = nullptr;
    ntresset(res, NTOP_RES_OPEN, NTE_DENIED, 0);
    return -1;
  }
  if (op == NTOPEN_ANSWER) target->ntcxdres = res;
  // Returns -1 but keeps the context and socket, since the connect may still complete.
  if (res->ntresnt[0] == NTE_INPROGRESS) return -1;
  if (op != NTOPEN_LISTEN && nodelay_wanted(gd, ctx)) {
    int on = 1;
    setsockopt(ctx->nttcxsock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return 0;
}

// The descriptor's context pointer is cleared at the end, so a second call finds nothing to do and
// returns 0.
int nttdisc(ntcxd *cxd, int mode) {
  if (cxd == nullptr || cxd->ntcxdctx == nullptr) return 0;
  nttctx *ctx = nttctxof(cxd);
  ntctx *hd = &ctx->nttcxhd;
  int off = 0;
  if (hd->ntctxopt & NTOPT_BROKEN)
    setsockopt(ctx->nttcxsock, SOL_SOCKET, SO_KEEPALIVE, &off, sizeof off);
  if (mode == 2) {
    // No lingering: the close resets the connection.
    struct linger lg = {1, 0};
    setsockopt(ctx->nttcxsock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  }
  // Inherited sockets and a datagram listener's shared socket are not owned and stay open.
  if (hd->ntctxflg & NTSTATE_OWNSFD) close(ctx->nttcxsock);
  free(ctx);
  cxd->ntcxdctx = nullptr;
  return 0;
}

}  // extern "C"
