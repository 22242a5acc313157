// A service context whose server's connection is the client end of an
// in-memory link to a two-task peer that plays the server, at a protocol
// level the test chooses; the test's handler answers each call.
#ifndef MORVEX_TESTS_CALLIF_PEER_LINK_FIXTURE_H
#define MORVEX_TESTS_CALLIF_PEER_LINK_FIXTURE_H

#include "callif/callif_fixture.h"
#include "twotask/host/deferred_execute.h"
#include "ttcpeer/ttcpeer.h"

namespace callif {

// The wait entry of the link: the driver runs until it reports the call
// done (a bounded number of runs, so a stuck call fails the test).
inline int link_wait(ifccdf *, uint32_t, ifcvdrvf driver, void *arg, int *) {
  for (int i = 0; i < 100000; ++i)
    if (driver(arg, 0) == 0) return 0;
  return 3113;
}

struct PeerLink {
  ttcpeer_link *link = ttcpeer_link_new(4096, 4096);
  Env e;
  kpdSvc *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  kpdSrv *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  kpdUsr *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  uint8_t tti[TTCNPI] = {};
  ifcvdf vector{};
  char ebuf[256] = {};
  ttcpeer *peer = nullptr;
  int level;

  // An attached server and a begun session at this level; the peer starts
  // with start(), once the test's own state is made.
  explicit PeerLink(int lvl) : level(lvl) {
    hstdef *hst = host();
    attach();
    ttcpeer_routines(tti, 1);
    ttcpeer_preset(hst, tti, level);
    ttcpeer_extension(hst, 870);
    hst->hstebuf = reinterpret_cast<uint8_t *>(ebuf);
    hst->hstebfs = sizeof ebuf;
    hst->hstflg |= HST_HANDLE | HST_CONNECTED;
    gh(usr)->Flags_kpdGH |= KPU_USR_BEGUN;
    svc->Server_kpdSvc = srv;
    svc->User_kpdSvc = usr;
  }
  // A test whose handler reads its own members stops the peer in its own
  // destructor, before those members go.
  ~PeerLink() {
    stop();
    hstdef *hst = host();
    kpuxfr(hst);
    ttcpeer_extension_free(hst);
    hst->hstflg = 0;
    ttcpeer_link_free(link);
  }
  PeerLink(const PeerLink &) = delete;
  PeerLink &operator=(const PeerLink &) = delete;

  hstdef *host() { return &srv->Hst_kpdSrv; }
  void start(ttcpeer_handler handler, void *ctx) { peer = ttcpeer_start(link, level, 1, handler, ctx); }
  void stop() {
    if (peer != nullptr) ttcpeer_stop(peer);
    peer = nullptr;
  }
  // The client end of the link as the connection's transport, with a wait
  // entry that runs the driver as the network interface's does.
  void attach() {
    ttcpeer_attach(link, TTCPEER_CLIENT, host());
    vector = *host()->hstifv;
    vector.ifcvwaif = link_wait;
    host()->hstifv = &vector;
  }
};

}  // namespace callif

#endif  // MORVEX_TESTS_CALLIF_PEER_LINK_FIXTURE_H
