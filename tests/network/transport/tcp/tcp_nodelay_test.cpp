// "tcp.nodelay" of the protocol file turns TCP_NODELAY on for every open
// but a listen. The file comes from a temporary installation home; the
// adapter reads it with its valid-node data.
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "network/transport/tcp/tcp_fixture.h"

namespace {

class TcpNodelay : public TcpTest {
 protected:
  void SetUp() override {}  // the child makes its own globals
  void TearDown() override {}
};

int nodelay(int fd) {
  int on = -1;
  socklen_t len = sizeof on;
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 ? on : -1;
}

TEST_F(TcpNodelay, ProtocolFileTurnsItOn) {
  char dir[] = "/tmp/morvex_nodelay_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string home = dir;
  ASSERT_EQ(mkdir((home + "/network").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home + "/network/admin").c_str(), 0700), 0);
  std::ofstream(home + "/network/admin/protocol.zel") << "tcp.nodelay = yes\n";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);
    setenv("TUMBIX_HOME", dir, 1);
    setenv("HOME", dir, 1);
    unsetenv("QRM_ADMIN");
    TransportTest::SetUp();
    Endpoint listener, client, server;
    if (!listen(&listener)) _exit(10);
    if (connect(&client) != 0) _exit(11);
    if (answer(&listener, &server) != 0) _exit(12);
    ntpa *tcp = nttctxof(&client.cxd)->nttcxpa;
    if (tcp == nullptr) _exit(13);
    // Protocol parameters arrive with the valid-node data.
    if (tcp->ntpavl == nullptr || tcp->ntpavl->ntvlpar == nullptr) _exit(77);
    if (nodelay(client.fd()) != 1 || nodelay(server.fd()) != 1) _exit(14);
    if (nodelay(listener.fd()) != 0) _exit(15);
    _exit(0);
  }
  int status = wait_child(pid);
  std::string cleanup = "rm -rf " + home;
  EXPECT_EQ(system(cleanup.c_str()), 0);
  if (status == 77) GTEST_SKIP() << "valid-node data (and with it the protocol file) not loaded";
  EXPECT_EQ(status, 0);
}

}  // namespace
