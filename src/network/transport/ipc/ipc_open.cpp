// Opening IPC endpoints: the passive step every open runs (socket, bind
// with a given or generated key and listen, or the inherited descriptor),
// the active step of a connect with its retries, the accept step, and the
// disconnect, which removes a listener's socket file.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "core/os/os_alloc.h"
#include "network/transport/ipc/ipc_adapter.h"
#include "network/transport/tcp/tcp_adapter.h"

namespace {

// Opens, accepts and closes IPC connections over Unix domain sockets. ntusconn checks the request,
// builds a context, attaches it to the connection and runs cnp, followed by cni for a connect or
// cnr for an answer; when a step fails it detaches and frees the context. NTSTATE_OWNSFD records
// whether the context owns its descriptor, and ntusdisc closes only an owned one. An answer needs
// a connection already listening, with the connection to fill in its ntcxdcxd.
constexpr size_t kPathSize = sizeof(((struct sockaddr_un *)nullptr)->sun_path);

// Stores the descriptor number as the local address name, so descriptor 7 becomes "7" with length
// 1. Descriptors 0 and 1 are also marked NTADD_STDFD.
void name_socket(ntusctx *ctx) {
  ntaddr *local = &ctx->ntuscxhd.ntctxlad;
  int n = snprintf(local->ntaddnam, sizeof local->ntaddnam, "%d", ctx->ntuscxsock);
  local->ntaddnml = n > 0 ? static_cast<uint32_t>(n) : 0;
  if (ctx->ntuscxsock == 0 || ctx->ntuscxsock == 1) local->ntaddflg |= NTADD_STDFD;
}

// Copies the key, cut to the field if too long, and points ntuskeyp at this address's own buffer.
void set_key(ntaddr *addr, const char *key) {
  ntusaddr *ipc = &addr->ntaddu.ntadduipc;
  snprintf(ipc->ntuskey, sizeof ipc->ntuskey, "%s", key);
  ipc->ntuskeyp = ipc->ntuskey;
}

void sockaddr_of(const char *path, struct sockaddr_un *sun) {
  memset(sun, 0, sizeof *sun);
  sun->sun_family = AF_UNIX;
  snprintf(sun->sun_path, sizeof sun->sun_path, "%s", path);
}

// Whether a live process listens on the path.
bool probe_live(const char *path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  struct sockaddr_un sun;
  sockaddr_of(path, &sun);
  // A socket file whose listener has died still exists but refuses connections, so only a
  // successful connect counts as live.
  bool live = connect(fd, reinterpret_cast<struct sockaddr *>(&sun), sizeof sun) == 0;
  close(fd);
  return live;
}

// Binds the socket to a path. A file left by a listener that died is
// removed and the bind tried once more; one held by a live listener gives
// EADDRINUSE.
int bind_path(int fd, const char *path) {
  struct sockaddr_un sun;
  sockaddr_of(path, &sun);
  if (bind(fd, reinterpret_cast<struct sockaddr *>(&sun), sizeof sun) == 0) return 0;
  if (errno != EADDRINUSE) return -1;
  if (probe_live(path)) {
    errno = EADDRINUSE;
    return -1;
  }
  // ENOENT is accepted because another process may have removed the same stale file first.
  if (unlink(path) != 0 && errno != ENOENT) return -1;
  return bind(fd, reinterpret_cast<struct sockaddr *>(&sun), sizeof sun);
}

// Binds a listener under a generated key "#<pid>.<n>", the first n whose
// file is absent (or stale).
int bind_generated(nlstdgd *gd, int fd, int *patherr) {
  for (unsigned long n = 1; n <= NTUS_GENMAX; ++n) {
    char key[NTUS_KEYMAX + 1];
    snprintf(key, sizeof key, "%c%lu.%lu", '#', static_cast<unsigned long>(getpid()), n);
    char path[kPathSize];
    if (sntusgph(key, strlen(key), path, 0, NTUS_LISTEN, gd, patherr) != 0) return -1;
    // Any existing file, stale or not, moves on to the next n: if process 812 finds "#812.1"
    // taken, it tries "#812.2".
    if (*patherr == EEXIST) continue;
    *patherr = 0;
    if (bind_path(fd, path) == 0) return 0;
    // EADDRINUSE here means another listener took the path after the lookup, so the next number is
    // tried; other errors end the search.
    if (errno != EADDRINUSE) return -1;
  }
  errno = EADDRINUSE;
  return -1;
}

// Closes the socket and reports the open error. errno is kept across close because ntus2err reads
// it when patherr is null. Clearing NTSTATE_OWNSFD stops ntusconn from closing the same descriptor
// number again.
int fail_open(ntcxd *cxd, ntusctx *ctx, int fd, const int *patherr) {
  int saved = errno;
  if (fd >= 0) close(fd);
  errno = saved;
  ctx->ntuscxhd.ntctxflg &= static_cast<uint16_t>(~NTSTATE_OWNSFD);
  ntus2err(cxd, fd, NTOP_RES_OPEN, patherr);
  return -1;
}

// Gives the context its descriptor: the listener's, an inherited one or a new socket, which is
// also bound when listening. NTOPEN_INFO needs none and leaves it at -1.
int cnp(nlstdgd *gd, ntcxd *cxd, ntusctx *ctx, int op, ntcxd *listener) {
  ntresclr(ntusres(cxd));
  ntctx *hd = &ctx->ntuscxhd;
  switch (op) {
    case NTOPEN_ANSWER:
      // Borrowed without NTSTATE_OWNSFD: cnr accepts on it and then replaces it, and a failed
      // answer must leave the listener's socket open.
      ctx->ntuscxsock = ntusctxof(listener)->ntuscxsock;
      break;
    case NTOPEN_INHERIT:
      ctx->ntuscxsock = sntusinh(hd->ntctxlad.ntaddnam, hd->ntctxlad.ntaddnml);
      if (ctx->ntuscxsock < 0) {
        // sntusinh gives no errno of its own for an empty name, so EBADF is set, which the table
        // maps to NTE_INVALID.
        errno = EBADF;
        ntus2err(cxd, -1, NTOP_RES_SOCKET, nullptr);
        return -1;
      }
      hd->ntctxflg |= NTSTATE_CONNECTED;
      break;
    case NTOPEN_INFO:
      return 0;
    default: {
      bool connless = (hd->ntctxopt & NTOPT_CONNLESS) != 0;
      int fd = socket(AF_UNIX, connless ? SOCK_DGRAM : SOCK_STREAM, 0);
      if (fd < 0) {
        ntus2err(cxd, fd, NTOP_RES_SOCKET, nullptr);
        return -1;
      }
      if (op == NTOPEN_LISTEN) {
        ntusaddr *ipc = &hd->ntctxlad.ntaddu.ntadduipc;
        int patherr = 0;
        int rc;
        // A partial address or an empty key asks for a generated one.
        if ((hd->ntctxlad.ntaddflg & NTADD_PARTIAL) || ipc->ntuskey[0] == '\0') {
          rc = bind_generated(gd, fd, &patherr);
        } else {
          char path[kPathSize];
          rc = sntusgph(ipc->ntuskey, strlen(ipc->ntuskey), path, 0, NTUS_LISTEN, gd, &patherr);
          if (rc == 0) {
            // For a listener an existing file is no error yet: the lookup's EEXIST is dropped and
            // bind_path decides whether the file is stale.
            patherr = 0;
            rc = bind_path(fd, path);
          }
        }
        if (rc != 0) {
          if (errno == EADDRINUSE)
            nttrc(gd, NTFN_IPCCNP, NLDT_LEVEL_ERR, "key in use: %s", ipc->ntuskey);
          // A non-zero patherr comes from the path lookup; otherwise the failure came from the
          // socket calls and errno holds it.
          return fail_open(cxd, ctx, fd, patherr != 0 ? &patherr : nullptr);
        }
        if (!connless && listen(fd, NTUS_BACKLOG) != 0) {
          // The file was made by this bind: it goes with the socket.
          struct sockaddr_un sun;
          socklen_t len = sizeof sun;
          // getsockname and unlink may change errno, but the error to report is the one from
          // listen.
          int saved = errno;
          if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&sun), &len) == 0)
            unlink(sun.sun_path);
          errno = saved;
          return fail_open(cxd, ctx, fd, nullptr);
        }
      }
      // If the mode cannot be set, the option is dropped, so ntusconn reports a blocking
      // connection and picks NTUS_TDU to match.
      if ((hd->ntctxopt & NTOPT_NOBLOCK) && fcntl(fd, F_SETFL, O_NONBLOCK) != 0)
        hd->ntctxopt &= static_cast<uint16_t>(~NTOPT_NOBLOCK);
      ctx->ntuscxsock = fd;
      hd->ntctxflg |= NTSTATE_OWNSFD;
      break;
    }
  }
  // Reads the key back from the bound path, which is how a generated key gets into the context:
  // "/var/tmp/.tumbix/s#812.1" gives "#812.1". ntusdisc later needs it to remove the file. An
  // unbound socket returns no path, and the address stays as it was.
  if ((hd->ntctxflg & NTSTATE_OUTBOUND) == 0) {
    struct sockaddr_un sun;
    socklen_t len = sizeof sun;
    memset(&sun, 0, sizeof sun);
    char key[sizeof sun.sun_path];
    if (getsockname(ctx->ntuscxsock, reinterpret_cast<struct sockaddr *>(&sun), &len) == 0 &&
        len > offsetof(struct sockaddr_un, sun_path) && sntussph(sun.sun_path, key, sizeof key) == 0)
      set_key(&hd->ntctxlad, key);
  }
  name_socket(ctx);
  errno = 0;
  return 0;
}

int new_socket(ntusctx *ctx) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0 && (ctx->ntuscxhd.ntctxopt & NTOPT_NOBLOCK)) fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

int cni(nlstdgd *gd, ntcxd *cxd, ntusctx *ctx) {
  ntctx *hd = &ctx->ntuscxhd;
  const ntusaddr *remote = &hd->ntctxrad.ntaddu.ntadduipc;
  char path[kPathSize];
  int patherr = 0;
  // Connectionless opens make no connection: the path only becomes the destination that ntusdgwr
  // sends to.
  if (hd->ntctxopt & NTOPT_CONNLESS) {
    if (sntusgph(remote->ntuskey, strlen(remote->ntuskey), path, 0, NTUS_CONNECT, gd, &patherr) ==
        0)
      sockaddr_of(path, &ctx->ntuscxdst);
    return 0;
  }
  // Number of refused attempts that are retried. With a limit of 3, the fourth refusal ends the
  // open.
  int limit = hd->ntctxrad.ntaddpst == 2 ? 32 : hd->ntctxrad.ntaddpst == 0 ? 16 : 3;
  long pause = 10;  // microseconds
  int attempts = 0;
  if (sntusgph(remote->ntuskey, strlen(remote->ntuskey), path, 0, NTUS_CONNECT, gd, &patherr) !=
      0) {
    // No file in either directory: nobody listens under the key. An
    // unusable directory keeps its own error (516).
    if (patherr != EACCES) patherr = ECONNREFUSED;
    return fail_open(cxd, ctx, ctx->ntuscxsock, &patherr);
  }
  struct sockaddr_un to;
  sockaddr_of(path, &to);
  for (;;) {
    if (connect(ctx->ntuscxsock, reinterpret_cast<struct sockaddr *>(&to), sizeof to) == 0) break;
    int error = errno;
    if (error == EINPROGRESS) {
      // The call is made for the result it records; its return value is not used. ntusconn finds
      // NTE_INPROGRESS afterwards and returns -1 with the context still attached.
      ntus2err(cxd, ctx->ntuscxsock, NTOP_RES_OPEN, nullptr);  // 524, taken as success
      break;
    }
    if (error == ECONNREFUSED || error == EPROTONOSUPPORT) {
      char again[kPathSize];
      // Repeats the lookup only to see whether the file is still there; once the listener has
      // removed it, further retries are pointless. The connect goes on using the first path.
      if (sntusgph(remote->ntuskey, strlen(remote->ntuskey), again, 0, NTUS_CONNECT, gd,
                   &patherr) != 0) {
        patherr = ECONNREFUSED;
        return fail_open(cxd, ctx, ctx->ntuscxsock, &patherr);
      }
      if (++attempts > limit) {
        errno = error;
        return fail_open(cxd, ctx, ctx->ntuscxsock, nullptr);
      }
      struct timespec ts = {0, pause * 1000};
      nanosleep(&ts, nullptr);
      // The waits run 10, 1, 2, 4, 8, 16 microseconds and then start again from 1.
      pause = pause > 8 ? 1 : pause * 2;
    } else if (error != EINTR) {
      // EINTR falls through to a retry without a pause and without counting as an attempt.
      return fail_open(cxd, ctx, ctx->ntuscxsock, nullptr);
    }
    errno = 0;
    // POSIX leaves the state of a socket unspecified after a failed connect, so each retry starts
    // with a fresh one. new_socket sets non-blocking mode again, since that does not carry over.
    close(ctx->ntuscxsock);
    ctx->ntuscxsock = new_socket(ctx);
    if (ctx->ntuscxsock < 0) {
      // The old descriptor is already closed and there is no new one, so nothing is owned any
      // more.
      hd->ntctxflg &= static_cast<uint16_t>(~NTSTATE_OWNSFD);
      ntus2err(cxd, -1, NTOP_RES_SOCKET, nullptr);
      return -1;
    }
  }
  hd->ntctxflg |= NTSTATE_CONNECTED;
  char key[kPathSize];
  // The local address takes the key that was connected to, since the connecting socket is not
  // bound to a path of its own.
  if (sntussph(path, key, sizeof key) == 0) set_key(&hd->ntctxlad, key);
  name_socket(ctx);
  errno = 0;
  return 0;
}

int cnr(ntcxd *cxd, ntusctx *ctx) {
  struct sockaddr_un peer;
  socklen_t len;
  int fd;
  do {
    // accept overwrites len with the size of the peer's address, so it is set back before each
    // try.
    len = sizeof peer;
    memset(&peer, 0, sizeof peer);
    fd = accept(ctx->ntuscxsock, reinterpret_cast<struct sockaddr *>(&peer), &len);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ntus2err(cxd, -1, NTOP_RES_OPEN, nullptr);
    return -1;
  }
  ntctx *hd = &ctx->ntuscxhd;
  // From here the context owns the accepted descriptor instead of borrowing the listener's.
  ctx->ntuscxsock = fd;
  hd->ntctxflg |= NTSTATE_CONNECTED | NTSTATE_OWNSFD;
  char key[sizeof peer.sun_path];
  // A peer that never bound its socket sends no path; the remote key then stays the listener's,
  // copied in by ntusconn.
  if (len > offsetof(struct sockaddr_un, sun_path) && sntussph(peer.sun_path, key, sizeof key) == 0)
    set_key(&hd->ntctxrad, key);
  hd->ntctxrad.ntaddpro = hd->ntctxlad.ntaddpro;
  name_socket(ctx);
  return 0;
}

}  // namespace

extern "C" {

// An inherited IPC endpoint names its descriptor; an empty name is none.
int sntusinh(const char *text, size_t length) {
  return length == 0 ? -1 : snttinherit(text, length);
}

// Runs one open of kind op. On success the context hangs on the connection, vecout points at its
// function table and info holds the agreed values. For an answer, cxd is the listener and the new
// context goes to its ntcxdcxd, with address and options taken from the listener.
int ntusconn(int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info, ntres *res) {
  if (res == nullptr) res = ntusres(cxd);
  if (op == NTOPEN_PREPARE) {
    sntusini();
    return 0;
  }
  if (op < NTOPEN_CONNECT || op > NTOPEN_INFO || op == NTOPEN_FIVE) {
    ntresset(res, NTOP_RES_OPEN, NTE_INVALID, 0);
    return -1;
  }
  nlstdgd *gd = cxd->ntcxdgbl;
  ntvec *privatevec = nullptr;
  // The table lives inside the context, which an NTOPEN_INFO call frees before returning, so the
  // caller's pointer is left alone.
  if (op == NTOPEN_INFO || vecout == nullptr) vecout = &privatevec;
  ntcxd *target = cxd;
  ntcxd *listener = nullptr;
  ntinfo localinfo;
  if (info == nullptr) {
    memset(&localinfo, 0, sizeof localinfo);
    info = &localinfo;
  }
  uint16_t options = info->ntinfser[1];
  if (op == NTOPEN_ANSWER) {
    listener = cxd;
    ntusctx *lctx = ntusctxof(listener);
    if (lctx == nullptr ||
        (lctx->ntuscxhd.ntctxflg & (NTSTATE_OUTBOUND | NTSTATE_CONNECTED)) ||
        (lctx->ntuscxhd.ntctxopt & NTOPT_CONNLESS) || listener->ntcxdcxd == nullptr) {
      ntresset(res, NTOP_RES_OPEN, NTE_INVALID, 0);
      return -1;
    }
    target = listener->ntcxdcxd;
    target->ntcxdres = res;
    addr = &lctx->ntuscxhd.ntctxlad;
    options = lctx->ntuscxhd.ntctxopt;
  }
  // Two masks give two errors: an option outside the allowed set is NTE_INVALID, one allowed but
  // not supported is NTE_UNSUPP.
  if ((options & ~NTUS_OPT_ALLOWED) != 0) {
    ntresset(res, NTOP_RES_OPEN, NTE_INVALID, 0);
    return -1;
  }
  if ((options & ~NTUS_OPT_SUPPORTED) != 0) {
    ntresset(res, NTOP_RES_OPEN, NTE_UNSUPP, 0);
    return -1;
  }
  if (addr == nullptr || addr->ntaddpro == nullptr) {
    ntresset(res, NTOP_RES_OPEN, NTE_BADADDR, 0);
    return -1;
  }
  ntusctx *ctx = static_cast<ntusctx *>(slalloc(sizeof(ntusctx)));
  if (ctx == nullptr) {
    ntresset(res, NTOP_RES_OPEN, NTE_NOMEM, ENOMEM);
    return -1;
  }
  memset(ctx, 0, sizeof *ctx);
  ntctx *hd = &ctx->ntuscxhd;
  ctx->ntuscxop = op;
  if (op == NTOPEN_CONNECT) hd->ntctxflg = NTSTATE_OUTBOUND;
  hd->ntctxcap = NTUS_CAPABILITIES;
  hd->ntctxlcap = NTUS_CAPABILITIES;
  hd->ntctxopt = options;
  hd->ntctxpro = addr->ntaddpro;
  hd->ntctxtfd = -1;
  ctx->ntuscxsock = -1;
  // Drops any old key before the address is copied, so that cnp generates a new one.
  if (op == NTOPEN_LISTEN && (addr->ntaddflg & NTADD_PARTIAL))
    addr->ntaddu.ntadduipc.ntuskey[0] = '\0';
  hd->ntctxlad = *addr;
  // The struct copy brings along a pointer into the caller's buffer; both copies must point at
  // their own key instead.
  hd->ntctxlad.ntaddu.ntadduipc.ntuskeyp = hd->ntctxlad.ntaddu.ntadduipc.ntuskey;
  hd->ntctxrad = *addr;
  hd->ntctxrad.ntaddu.ntadduipc.ntuskeyp = hd->ntctxrad.ntaddu.ntadduipc.ntuskey;
  hd->ntctxrad.ntaddnml = 0;
  // Each context has its own copy of the table, so the datagram functions below replace the stream
  // ones for this connection only.
  hd->ntctxvec = ntusvec;
  if (options & NTOPT_CONNLESS) {
    hd->ntctxvec.ntvecwrf = ntusdgwr;
    hd->ntctxvec.ntvecrdf = ntusdgrd;
  }
  *vecout = &hd->ntctxvec;
  target->ntcxdctx = hd;

  int rc = cnp(gd, target, ctx, op, listener);
  if (rc == 0 && op == NTOPEN_CONNECT) rc = cni(gd, target, ctx);
  if (rc == 0 && op == NTOPEN_ANSWER) rc = cnr(target, ctx);
  if (rc != 0) {
    // The listener's own result gets the error too when it is a different object from res.
    if (op == NTOPEN_ANSWER && listener->ntcxdres != nullptr && listener->ntcxdres != res)
      *listener->ntcxdres = *res;
    if (op != NTOPEN_ANSWER && (hd->ntctxflg & NTSTATE_OWNSFD) && ctx->ntuscxsock >= 0)
      close(ctx->ntuscxsock);
    free(ctx);
    target->ntcxdctx = nullptr;
    nttrc(gd, NTFN_IPCCON, NLDT_LEVEL_USER, "open %d failed: %d/%d", op, res->ntresnt[0],
          res->ntresnt[1]);
    return -1;
  }
  hd->ntctxtfd = ctx->ntuscxsock;
  info->ntinfser[0] = hd->ntctxcap;
  info->ntinfser[1] = hd->ntctxopt;
  info->ntinfcha = NTUS_CHARACTERISTICS;
  info->ntinftdu = (hd->ntctxopt & NTOPT_NOBLOCK) ? NTUS_TDU_NOBLOCK : NTUS_TDU;
  info->ntinfsig[0] = SIGIO;
  info->ntinfsig[1] = SIGURG;
  info->ntinfsad = hd->ntctxlad;
  info->ntinfdad = hd->ntctxrad;
  hd->ntctxcha = NTUS_CHARACTERISTICS;
  hd->ntctxtfl = NTTEST_SELECT;
  // An information request ends with NTE_DENIED and -1 by design of this path: info is already
  // filled in, and no context remains.
  if (op == NTOPEN_INFO) {
    free(ctx);
    target->ntcxdctx = nullptr;
    ntresset(res, NTOP_RES_OPEN, NTE_DENIED, 0);
    return -1;
  }
  if (op == NTOPEN_ANSWER) target->ntcxdres = res;
  // A connect still in progress also returns -1, but unlike a failure it keeps the context, socket
  // and function table.
  if (res->ntresnt[0] == NTE_INPROGRESS) return -1;
  return 0;
}

int ntusdisc(ntcxd *cxd, int) {
  // A repeated call finds ntcxdctx null and does nothing.
  if (cxd == nullptr || cxd->ntcxdctx == nullptr) return 0;
  ntusctx *ctx = ntusctxof(cxd);
  ntctx *hd = &ctx->ntuscxhd;
  if (hd->ntctxflg & NTSTATE_OWNSFD) close(ctx->ntuscxsock);
  // Only the listening context removes the file. An answered one carries the same local key, and
  // removing the file there would cut the listener off from new clients.
  if (ctx->ntuscxop == NTOPEN_LISTEN && hd->ntctxlad.ntaddu.ntadduipc.ntuskey[0] != '\0')
    sntusnlk(hd->ntctxlad.ntaddu.ntadduipc.ntuskey, cxd->ntcxdgbl);
  free(ctx);
  cxd->ntcxdctx = nullptr;
  return 0;
}

}  // extern "C"
