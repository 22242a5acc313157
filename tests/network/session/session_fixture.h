// A network global with a session global handle made and torn down around
// each test, and sessions over TCP/IP loopback connections: a session is a
// caller handle, its connection context and its transport state, with the
// transport opened straight into the transport state.
#ifndef MORVEX_TESTS_NETWORK_SESSION_FIXTURE_H
#define MORVEX_TESTS_NETWORK_SESSION_FIXTURE_H

#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "network/session/control/session_control.h"
#include "network/session/global/session.h"
#include "network/transport/tcp/tcp_fixture.h"
#include "support/loopback.h"

struct Session {
  nscxd cxd{};
  nsctx ctx{};
  nsntx ntx{};
  nsres res{};
  // The fixture's list of sessions whose transport it closes at the end of
  // the test, while this session is on it. A session that ends first (a
  // local of the test body) closes its transport itself and leaves the
  // list, so the fixture never reads a session whose storage is gone.
  std::vector<Session *> *listed = nullptr;

  Session() = default;
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
  ~Session() {
    if (listed == nullptr) return;
    close();
    std::erase(*listed, this);
  }
  ntcxd *tcxd() { return &ntx.ntcxd_nsntx; }
  ntvec *vec() { return ntx.ntvec_nsntx; }
  int fd() {
    int h = -1;
    ntx.ntvec_nsntx->ntvecexpf(&ntx.ntcxd_nsntx, &h);
    return h;
  }
  // Closes the transport when it is open.
  void close() {
    if (ntx.ntcxd_nsntx.ntcxdctx != nullptr) ntx.ntvec_nsntx->ntvecdscf(tcxd(), 0);
  }
};


// A peer in a child process: it connects to 127.0.0.1:port with plain
// sockets, runs its part on the descriptor, then waits (at most ten
// seconds) for the parent to close before it leaves. Every wait of the
// child is bounded, and the parent reaps it with TcpTest::wait_child.
template <typename Part>
pid_t start_peer(uint16_t port, Part part) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = testsupport::loopback_connect(port);
  if (fd < 0) _exit(2);
  int rc = part(fd);
  struct pollfd p = {fd, POLLIN, 0};
  char byte;
  while (poll(&p, 1, 10000) == 1 && read(fd, &byte, 1) > 0) {
  }
  _exit(rc);
}

// A TCP test whose network global has an error stack for the upper layers
// to record into: its own when the global came without one.
class StackTest : public TcpTest {
 protected:
  void SetUp() override {
    TcpTest::SetUp();
    if (gd->nlsgdnpe == nullptr) {
      gd->nlsgdnpe = &stack;
      own_stack = true;
    }
  }
  void TearDown() override {
    if (own_stack) gd->nlsgdnpe = nullptr;
    TcpTest::TearDown();
  }
  nlepe stack{};
  bool own_stack = false;
};

class SessionTest : public StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    nsind ind{};
    ind.mxs_nsind = slots;
    ASSERT_NE(nsgblini(gd, &gbu, &ind), nullptr);
  }
  void TearDown() override {
    for (Session *s : opened) {
      s->close();
      s->listed = nullptr;
    }
    opened.clear();
    nsgbltrm(gbu);
    StackTest::TearDown();
  }
  // Links the records of a session to each other and to the global.
  void wire(Session *s) {
    s->cxd.nscxdgbd.nsgbdgbh = gbu;
    s->cxd.nscxdgbd.nsgbdnpd = gd;
    s->cxd.nscxdgbd.nsgbdepe = gd->nlsgdnpe;
    s->cxd.nscxdgbd.nsgbdtrc = gd->nlsgdntc;
    s->cxd.nscxdcid = -1;
    s->cxd.nscxdptr[NSCXD_CTX] = &s->ctx;
    s->ctx.nsctxcxd = &s->cxd;
    s->ctx.nsctxres = &s->res;
    s->ctx.nsctxgbd = s->cxd.nscxdgbd;
    s->ctx.nsctxntx = &s->ntx;
    s->ntx.nsntxgbu = gbu;
  }
  // A session whose transport connects to the listener (see TcpTest).
  int connect_session(Session *s) {
    wire(s);
    ntaddr addr;
    std::string text = testsupport::loopback_address(port);
    if (bind(text, &addr) != 0) return -2;
    s->ntx.addr_nsntx = addr;
    int rc = ntconn(gd, NTOPEN_CONNECT, &addr, &s->ntx.ntvec_nsntx, s->tcxd(),
                    &s->ntx.ntinfo_nsntx, &s->ntx.ntres_nsntx);
    if (rc == 0) keep(s);
    return rc;
  }
  // A session for the connection the listener received.
  int answer_session(Endpoint *listener, Session *s) {
    wire(s);
    if (!readable(listener->fd(), POLLIN)) return -3;
    int rc = ntanswer(gd, listener->vec, &listener->cxd, nullptr, &s->ntx.ntvec_nsntx, s->tcxd(),
                      &s->ntx.ntinfo_nsntx, &s->ntx.ntres_nsntx);
    if (rc == 0) keep(s);
    return rc;
  }
  // Closes the session's transport and reaps its peer: the peer's exit
  // status, or -1 when it had to be killed.
  int finish(Session *s, pid_t peer) {
    s->close();
    return wait_child(peer);
  }
  // A listener, a peer process running part, and the session for it.
  template <typename Part>
  pid_t peer_session(Endpoint *listener, Session *s, Part part) {
    if (!listen(listener)) return -1;
    pid_t pid = start_peer(port, part);
    if (pid < 0 || answer_session(listener, s) != 0) return -1;
    return pid;
  }
  // Puts the session on the list of those whose transport TearDown closes.
  void keep(Session *s) {
    if (s->listed == nullptr) opened.push_back(s);
    s->listed = &opened;
  }
  int32_t slots = 4;
  nsgbu *gbu = nullptr;
  std::vector<Session *> opened;
};

#endif  // MORVEX_TESTS_NETWORK_SESSION_FIXTURE_H
