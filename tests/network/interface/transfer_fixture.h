// What the transfer tests share: a server in a process of its own whose
// accepted session is wrapped in an interface connection context built
// directly (as the server side of the open leaves it), so that both ends of
// a loopback connection speak through the transfer entries; and a
// transport write that can be made to block after a number of packets.
#ifndef MORVEX_TESTS_NETWORK_INTERFACE_TRANSFER_FIXTURE_H
#define MORVEX_TESTS_NETWORK_INTERFACE_TRANSFER_FIXTURE_H

#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "network/interface/interface_fixture.h"
#include "network/common/startup/standard_start.h"
#include "network/interface/transfer/ni_transfer.h"
#include "network/session/events/session_events.h"
#include "network/session/listen/connection_info.h"
#include "network/session/open/session_close.h"
#include "network/transport/framework/transport.h"

namespace nitest {

// The server's end: its connection context and cursor.
struct ServerEnd {
  nictx *ctx = nullptr;
  ifccdf cur{};
};

// Wraps the accepted session in ctx as the server side of the open does:
// buffers for the negotiated unit, attention by signal when the session
// carries it, else the in-band poll interval 3.
inline int wrap_server(nlstdgd *gd, nsgbu *gbu, ServerEnd *end) {
  nictx *ctx = end->ctx;
  // The session's failures go to its handle's result record, where the
  // interface reads them (an answered session records where its listener
  // does).
  static_cast<nsctx *>(ctx->nictxcd.nscxdptr[NSCXD_CTX])->nsctxres = &ctx->nictxcd.nscxdres;
  nsinf inf{};
  nsgetcinfo(&ctx->nictxcd, &inf);
  ctx->nictxgh = gd;
  ctx->nictxpg = gbu;
  ctx->nictxop = &ctx->nictxho;
  ctx->nictxfl = NICTX_CONNECTED;
  ctx->nictxbf = 3;
  ctx->nictxrf = 1;
  ctx->nictxcd.nscxdapl[0] = ctx;
  if (nsballoc(gbu, &ctx->nictxbr, inf.nsinfsdu) != 0 || nsballoc(gbu, &ctx->nictxbs, inf.nsinfsdu) != 0)
    return -1;
  if ((inf.nsinfgbl[1] & 0x0002) != 0) ctx->nictxfl |= NICTX_HDX;
  if ((inf.nsinfgbl[1] & 0x0400) != 0) {
    ctx->nictxbt = 1;
    nsevsig(gbu, nioqsoob, &ctx->nictxcd);
    ctx->nictxcd.nscxdevt = NSEV_ATTENTION;
    nscxd *list[1] = {&ctx->nictxcd};
    nsevd desc;
    memset(&desc, 0, sizeof desc);
    if (nsevreg(gbu, list, 1, &desc, &ctx->nictxcd.nscxdres) != 0) return -2;
  }
  const uint8_t *start = ctx->nictxbr.nsbfdbuf;
  end->cur.ifccptr = ctx;
  end->cur.ifcccur = end->cur.ifccsdl = end->cur.ifccrcl = const_cast<uint8_t *>(start);
  return 0;
}

// A server in a process of its own: it answers one call and runs part on
// the wrapped connection; part's result is the process's exit status. The
// port is known when start() returns.
struct Server {
  pid_t pid = -1;
  uint16_t port = 0;
  uint16_t options = 0;  // global options the listener asks for

  template <typename Part>
  bool start(Part part) {
    port = fork_listener(&pid, options, [&](nlstdgd *gd, nsgbu *gbu, nscxd *lsn) {
      ServerEnd end;
      end.ctx = static_cast<nictx *>(calloc(1, sizeof(nictx)));
      nsinf info{};
      nsres ares{};
      if (nsanswer(gbu, &end.ctx->nictxcd, nullptr, &info, &ares, lsn) != 0) _exit(103);
      if (nsaccept(&end.ctx->nictxcd, nullptr) != 0) _exit(104);
      if (wrap_server(gd, gbu, &end) != 0) _exit(105);
      const int rc = part(&end);
      nsclose(&end.ctx->nictxcd, 0, 0);
      return rc;
    });
    return port != 0;
  }
  int finish(int seconds = kHangSeconds) { return pid > 0 ? reap(pid, seconds) : -1; }
};

// The bytes of a test request: position i holds i % 251, so a byte lost,
// doubled or moved shows.
inline uint8_t pattern(size_t i) { return static_cast<uint8_t>(i % 251); }

// Receives exactly n bytes through the entry and checks them against the
// pattern: 0 or the entry's result (-1 for a wrong byte).
inline int receive_pattern(ifccdf *cur, size_t n) {
  std::string got(n, '\0');
  const int rc = nioqrc(cur, 0, reinterpret_cast<uint8_t *>(got.data()), static_cast<uint32_t>(n));
  if (rc != 0) return rc;
  for (size_t i = 0; i < n; ++i)
    if (static_cast<uint8_t>(got[i]) != pattern(i)) return -1;
  return 0;
}

// Sends text and hands the right to send over (a receive of nothing turns
// the cursors and flushes): 0 or the entry's result.
inline int send_flush(ifccdf *cur, const std::string &text) {
  if (const int rc = nioqsn(cur, 0, reinterpret_cast<const uint8_t *>(text.data()),
                            static_cast<uint32_t>(text.size())))
    return rc;
  return nioqrc(cur, 0, nullptr, 0);
}

// Receives exactly n bytes as text, or "<rc>" on failure.
inline std::string receive_text(ifccdf *cur, size_t n) {
  std::string got(n, '\0');
  const int rc = nioqrc(cur, 0, reinterpret_cast<uint8_t *>(got.data()), static_cast<uint32_t>(n));
  return rc == 0 ? got : "<" + std::to_string(rc) + ">";
}

// The transport under a session handle.
inline nsntx *transport_of(nscxd *cxd) {
  return static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX])->nsctxntx;
}

// A write that blocks: the first `pass` writes go through, the following
// ones would block until `pass` is raised. One per process.
struct BlockingWrite {
  static inline ntvec copy{};
  static inline ntvec *real = nullptr;
  static inline int pass = 0;
  static inline int writes = 0;
  static inline int blocked = 0;

  static int write(ntcxd *cxd, const uint8_t *buf, size_t *len, int flags) {
    if (writes >= pass) {
      ++blocked;
      *len = 0;
      return 0;
    }
    ++writes;
    return real->ntvecwrf(cxd, buf, len, flags);
  }
  static void install(nscxd *cxd, int passing) {
    nsntx *ntx = transport_of(cxd);
    real = ntx->ntvec_nsntx;
    copy = *real;
    copy.ntvecwrf = write;
    pass = passing;
    ntx->ntvec_nsntx = &copy;
  }
  static void remove(nscxd *cxd) { transport_of(cxd)->ntvec_nsntx = real; }
};

// Waits (at most two seconds) until the session's socket has input.
inline bool input_waiting(nscxd *cxd) {
  nsntx *ntx = transport_of(cxd);
  int fd = -1;
  if (ntx->ntvec_nsntx->ntvecexpf == nullptr || ntx->ntvec_nsntx->ntvecexpf(&ntx->ntcxd_nsntx, &fd) != 0)
    return false;
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 2000) == 1;
}

}  // namespace nitest

#endif  // MORVEX_TESTS_NETWORK_INTERFACE_TRANSFER_FIXTURE_H
