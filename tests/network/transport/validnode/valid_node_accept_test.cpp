// Valid-node checking at the TCP/IP adapter's accept step, end to end: a
// listener on 127.0.0.1 under a temporary installation home whose
// network/admin/protocol.zel invites one host, and clients in separate
// processes bound to chosen loopback addresses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <string>

#include "core/child_check.h"
#include "network/transport/tcp/tcp_fixture.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

class ValidNodeAccept : public TcpTest {
 protected:
  // A client process bound to from that connects to the listener and waits
  // (bounded) for the server to keep or drop it; the server's answer is
  // returned with its result record.
  int answer_from(Endpoint *listener, const char *from, ntres *out) {
    pid_t pid = fork();
    if (pid < 0) return -9;
    if (pid == 0) {
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in me{};
      me.sin_family = AF_INET;
      inet_pton(AF_INET, from, &me.sin_addr);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
      if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&me), sizeof me) != 0 ||
          ::connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
        _exit(2);
      readable(s, POLLIN, 5000);  // the server's byte, or its close
      _exit(0);
    }
    Endpoint ep;
    const int rc = answer(listener, &ep);
    *out = ep.res;
    if (rc == 0) {
      write_all(&ep, "k");
      ep.vec->ntvecdscf(&ep.cxd, 0);
    }
    const int status = wait_child(pid);
    return status == 0 ? rc : -10 - status;
  }
};

TEST_F(ValidNodeAccept, OnlyInvitedAndLoopbackPeersAreAccepted) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    const std::string home = t / "home", admin = home + "/network/admin";
    for (const std::string &d : {home, home + "/network", admin})
      CHILD_CHECK(mkdir(d.c_str(), 0777) == 0);
    unsetenv("QRM_ADMIN");
    setenv("TUMBIX_HOME", home.c_str(), 1);
    testsupport::spit(admin + "/protocol.zel",
                      "tcp.validnode_checking = yes\ntcp.invited_nodes = (127.0.0.3)\n");
    Endpoint listener;
    CHILD_CHECK(listen(&listener));
    struct Case {
      const char *from;
      int rc;
      int32_t error;
    } cases[] = {{"127.0.0.2", -1, NTE_DENIED}, {"127.0.0.3", 0, 0}, {"127.0.0.1", 0, 0}};
    for (const Case &c : cases) {
      ntres r{};
      CHILD_CHECK_CASE(answer_from(&listener, c.from, &r) == c.rc, c.from);
      CHILD_CHECK_CASE(r.ntresnt[0] == c.error, c.from);
      if (c.rc != 0) CHILD_CHECK_CASE(r.ntresop == NTOP_RES_OPEN, c.from);
    }

    // Control 1017 reads the file again: now 127.0.0.2 is the invited host.
    testsupport::spit(admin + "/protocol.zel",
                      "tcp.validnode_checking = yes\ntcp.invited_nodes = (127.0.0.2)\n");
    ntctrl ctrl{};
    CHILD_CHECK(listener.vec->ntvecctlf(&listener.cxd, NTCTL_VNRELOAD, &ctrl) == 0);
    ntres r{};
    CHILD_CHECK(answer_from(&listener, "127.0.0.2", &r) == 0);
    CHILD_CHECK(answer_from(&listener, "127.0.0.3", &r) == -1 && r.ntresnt[0] == NTE_DENIED);

    // Checking asked for without a list: the reload fails with 503 and
    // only the loopback host gets in.
    testsupport::spit(admin + "/protocol.zel", "tcp.validnode_checking = yes\n");
    CHILD_CHECK(listener.vec->ntvecctlf(&listener.cxd, NTCTL_VNRELOAD, &ctrl) == -1);
    CHILD_CHECK(listener.cxd.ntcxdres->ntresnt[0] == NTE_BADADDR);
    CHILD_CHECK(answer_from(&listener, "127.0.0.2", &r) == -1 && r.ntresnt[0] == NTE_DENIED);
    CHILD_CHECK(answer_from(&listener, "127.0.0.1", &r) == 0);
    listener.vec->ntvecdscf(&listener.cxd, 0);
  });
}

// Without a protocol file nobody asked for checking: every peer gets in.
TEST_F(ValidNodeAccept, NoFileNoChecking) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    unsetenv("QRM_ADMIN");
    setenv("TUMBIX_HOME", t.path().c_str(), 1);
    Endpoint listener;
    CHILD_CHECK(listen(&listener));
    ntres r{};
    CHILD_CHECK(answer_from(&listener, "127.0.0.2", &r) == 0);
    listener.vec->ntvecdscf(&listener.cxd, 0);
  });
}

}  // namespace
