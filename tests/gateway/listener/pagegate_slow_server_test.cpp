// pagegate over a slow stand-in database server: the network's receive
// time-out (WIRLEX.RECV_TIMEOUT, in a network parameter file that QRM_ADMIN
// names) limits the silence of a server, not the length of a page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gateway/listener/pagegate_fixture.h"

namespace {

// A network parameter file with the receive time-out in a folder of the
// server's own, named by QRM_ADMIN for the programs it starts.
void limit_receive(Pagegate &server, int seconds) {
  const std::string net = server.dir() + "/network";
  ASSERT_EQ(mkdir(net.c_str(), 0755), 0);
  spit(net + "/wirlex.zel", "WIRLEX.RECV_TIMEOUT = " + std::to_string(seconds) + "\n");
  server.environment("QRM_ADMIN", net);
}

// A server that answers every call after 1 s, half the time-out of 2 s:
// the page, which takes many such calls and so several times the time-out
// in all, is served whole.
TEST(PagegateSlowServer, ASlowServerIsNotCutBelowTheReceiveTimeOut) {
  Pagegate server;
  limit_receive(server, 2);
  server.environment("TUMBIX_STANDIN", "--slow 1000");
  ASSERT_TRUE(server.start());
  const long start = now_ms();
  int s = server.connect_socket();
  ASSERT_GE(s, 0);
  const std::string request = "GET /demo/hello?name=slow HTTP/1.0\r\n\r\n";
  ASSERT_EQ(write(s, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  const std::string answer = read_answer(s, 60);
  const long took = now_ms() - start;
  EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK") << answer.substr(0, 600);
  EXPECT_EQ(body_of(answer), "<html><body>Hello slow</body></html>\n");
  EXPECT_GT(took, 2 * 2000) << "the page took longer than the time-out in all";
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
