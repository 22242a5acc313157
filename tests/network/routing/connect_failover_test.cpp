// The routing connect through a preferred connection manager: a manager
// that cannot reach the service is called three times, each time sent the
// descriptor with one failover list, and then marked as failed.
#include <gtest/gtest.h>

#include <string>

#include "network/routing/connect_fixture.h"
#include "network/session/global/session_errors.h"

namespace connecttest {
namespace {

// How often the word occurs in the text.
size_t occurrences(const std::string &text, const std::string &word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// A connection manager in a child process: every call is redirected to an
// address without a listener. Its exit status is the number of calls it
// took, plus 50 when a CONNECT did not carry exactly one failover list.
pid_t redirecting_manager(const FakeListener &manager, uint16_t nowhere) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int calls = 0;
  bool one_list = true;
  const std::string target = tcp(nowhere);
  for (;;) {
    struct pollfd p = {manager.fd, POLLIN, 0};
    // The three calls come at once; a fourth would follow within moments.
    if (poll(&p, 1, calls < 3 ? 5000 : 300) != 1) break;
    int fd = accept(manager.fd, nullptr, nullptr);
    if (fd < 0) break;
    ++calls;
    std::string packet;
    if (read_packet(fd, &packet) != NSPTCN || occurrences(packet, "(FADRL=") != 1)
      one_list = false;
    uint8_t buf[256] = {};
    size_t n = nsprdbld(buf, sizeof buf, reinterpret_cast<const uint8_t *>(target.data()),
                        static_cast<uint16_t>(target.size()));
    if (n == 0 || !send_packet(fd, buf, n, NSPTRD)) one_list = false;
    sees_close(fd);
    close(fd);
  }
  _exit(calls + (one_list ? 0 : 50));
}

// Navigation lines for a client in community X whose one preferred
// connection manager, M, listens on port for community Z.
std::string manager_in_z(uint16_t port) {
  return "LOCAL_COMMUNITIES = (COMMUNITY=X)\n"
         "PREFERRED_CMANAGERS = (CMANAGER_LIST=(CMANAGER=(CMANAGER_NAME=M)" +
         tcp(port, "(COMMUNITY=Z)") + "))\n";
}

TEST_F(ConnectTest, ManagerRouteIsCalledThreeTimesThenMarkedFailed) {
  FakeListener manager;
  ASSERT_TRUE(manager.open());
  navigation(manager_in_z(manager.port));
  pid_t peer = redirecting_manager(manager, closed_port());
  // The service lies in community Z, which is not the client's own: only a
  // connection manager leads there.
  EXPECT_EQ(-1, call("(DESCRIPTION=" + tcp(closed_port(), "(COMMUNITY=Z)") +
                     "(CONNECT_DATA=(SID=s)))"));
  EXPECT_EQ(3, wait_child(peer));
  EXPECT_EQ(NSE_REFUSED, res.nsresns);
  // Marked failed for Z, the only manager is used up and no navigator is
  // configured.
  EXPECT_EQ(NRIE_NOROUTE, res.nsresnr);
  EXPECT_EQ(nullptr, cxd.nscxdptr[NSCXD_CTX]);
}

// The failover list the descriptor carried is handed back with the manager
// marked failed for the service's community, so that a later connect with
// the same descriptor avoids it.
TEST_F(ConnectTest, CarriedFailoverListComesBackUpdated) {
  FakeListener manager;
  ASSERT_TRUE(manager.open());
  navigation(manager_in_z(manager.port));
  pid_t peer = redirecting_manager(manager, closed_port());
  const std::string service = tcp(closed_port(), "(COMMUNITY=Z)") + "(CONNECT_DATA=(SID=s))";
  std::string back;
  EXPECT_EQ(-1, call("(DESCRIPTION=(FADRL=(COMMUNITY_LIST=(COMMUNITY=X))(FC=)(FG=))" + service +
                         ")",
                     nullptr, 1024, &back));
  EXPECT_EQ(3, wait_child(peer));
  EXPECT_EQ(NRIE_NOROUTE, res.nsresnr);
  EXPECT_EQ("(DESCRIPTION=" + service + "(FADRL=(COMMUNITY_LIST=(COMMUNITY=X))(FC=)(FG=(M=(T=0)(C=Z)))))",
            back);
}

}  // namespace
}  // namespace connecttest
