// TCP/IP connections on the loopback interface for the adapter's tests:
// a listener on an ephemeral port, connects to it and answers, each with
// a bounded wait, and child processes whose waits are bounded too.
#ifndef MORVEX_TESTS_NETWORK_TRANSPORT_TCP_FIXTURE_H
#define MORVEX_TESTS_NETWORK_TRANSPORT_TCP_FIXTURE_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <initializer_list>
#include <unistd.h>

#include "network/transport/tcp/tcp_adapter.h"
#include "network/transport/transport_fixture.h"
#include "support/child_wait.h"
#include "support/loopback.h"

struct Endpoint {
  ntcxd cxd{};
  ntvec *vec = nullptr;
  ntinfo info{};
  ntres res{};
  int fd() {
    int h = -1;
    vec->ntvecexpf(&cxd, &h);
    return h;
  }
  nttctx *ctx() { return nttctxof(&cxd); }
};

class TcpTest : public TransportTest {
 protected:
  // Opens a listener on 127.0.0.1 (ephemeral port unless the text names
  // one) with the given options.
  bool listen(Endpoint *ep, const std::string &extra = "", uint16_t options = 0) {
    ntaddr addr;
    if (bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0)" + extra + ")", &addr) != 0)
      return false;
    ep->info.ntinfser[1] = options;
    if (ntconn(gd, NTOPEN_LISTEN, &addr, &ep->vec, &ep->cxd, &ep->info, &ep->res) != 0)
      return false;
    port = ntohs(ep->info.ntinfsad.ntaddu.ntaddutcp.nttadport);
    return port != 0;
  }
  int connect(Endpoint *ep, uint16_t options = 0, uint8_t retry_class = 0) {
    ntaddr addr;
    std::string text = testsupport::loopback_address(port);
    if (bind(text, &addr) != 0) return -2;
    addr.ntaddpst = retry_class;
    ep->info.ntinfser[1] = options;
    return ntconn(gd, NTOPEN_CONNECT, &addr, &ep->vec, &ep->cxd, &ep->info, &ep->res);
  }
  // Waits up to five seconds for a connect request, then answers it.
  int answer(Endpoint *listener, Endpoint *ep) {
    if (!readable(listener->fd(), POLLIN)) return -3;
    return ntanswer(gd, listener->vec, &listener->cxd, nullptr, &ep->vec, &ep->cxd, &ep->info,
                    &ep->res);
  }
  // A listener, a client connected to it and the server side answered.
  bool pair(Endpoint *listener, Endpoint *client, Endpoint *server) {
    return listen(listener) && connect(client) == 0 && answer(listener, server) == 0;
  }
  // Disconnects each endpoint still open.
  static void close_all(std::initializer_list<Endpoint *> eps) {
    for (Endpoint *ep : eps)
      if (ep->cxd.ntcxdctx != nullptr) ep->vec->ntvecdscf(&ep->cxd, 0);
  }
  // The descriptor number the next open would get.
  static int next_fd() {
    int fd = dup(0);
    close(fd);
    return fd;
  }
  static bool readable(int fd, short events, int ms = 5000) {
    struct pollfd p = {fd, events, 0};
    return poll(&p, 1, ms) == 1 && (p.revents & events) != 0;
  }
  // Reads exactly n bytes, each read after a bounded wait.
  static std::string read_n(Endpoint *ep, size_t n) {
    std::string got;
    while (got.size() < n) {
      if (!readable(ep->fd(), POLLIN)) break;
      uint8_t buf[256];
      size_t len = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
      if (ep->vec->ntvecrdf(&ep->cxd, buf, &len, 0) != 0 || len == 0) break;
      got.append(reinterpret_cast<char *>(buf), len);
    }
    return got;
  }
  static bool write_all(Endpoint *ep, const std::string &text) {
    size_t len = text.size();
    return ep->vec->ntvecwrf(&ep->cxd, reinterpret_cast<const uint8_t *>(text.data()), &len,
                             0) == 0 &&
           len == text.size();
  }
  // The exit status of a child, waited for at most ten seconds (then
  // killed: -1).
  static int wait_child(pid_t pid) { return testsupport::wait_child_for(pid, 10); }
  uint16_t port = 0;
};

#endif  // MORVEX_TESTS_NETWORK_TRANSPORT_TCP_FIXTURE_H
