// The client call against scripted listeners in child processes: accept,
// connect data that does not fit a CONNECT, refusals, redirects and
// RESEND.
#include <gtest/gtest.h>

#include <string>

#include "network/session/connect/fake_listener.h"
#include "network/session/connect/session_connect.h"
#include "network/session/open/session_open.h"
#include "network/session/session_fixture.h"

namespace {

// Each test gives a part, the listener's script, that runs in a forked child while the parent
// makes the real call. The child's exit code tells which step of the script failed, 0 being
// success.
class CallTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Listening starts before any fork, so the child inherits the socket and a connection can
    // queue up before the child accepts it.
    ASSERT_TRUE(fake.open());
    cxd.nscxdgbd.nsgbdgbh = gbu;
  }
  // Runs part on the first connection in a child; calls with data.
  template <typename Part>
  int call(Part part, const std::string &data = "", nscnd *answer = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
      int fd = fake.take();
      // 100 stands apart from the small codes of the parts: no connection came within the wait of
      // take().
      int rc = fd < 0 ? 100 : part(fd);
      // Hold the connection until the caller has closed its end.
      uint8_t byte;
      struct pollfd p = {fd, POLLIN, 0};
      // Ends when the read finds the caller's end closed, on an error, or after five seconds of
      // silence.
      while (fd >= 0 && poll(&p, 1, 5000) == 1 && read(fd, &byte, 1) > 0) {
      }
      // _exit skips the destructors and exit handlers of the test program, which belong to the
      // parent.
      _exit(rc);
    }
    std::string text = fake.address();
    // Length, room and bytes. The descriptor wants a writable pointer, so it points at local
    // copies.
    nscnd address{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                  reinterpret_cast<uint8_t *>(&text[0])};
    std::string copy = data;
    nscnd cd{static_cast<uint32_t>(copy.size()), static_cast<uint32_t>(copy.size()),
             reinterpret_cast<uint8_t *>(copy.data())};
    int rc = nscall(gbu, &cxd, &address, copy.empty() ? nullptr : &cd, answer, &inf, &res);
    // The close has to come before the wait, because the child holds on until it sees the
    // connection end.
    if (rc == 0) nsclose(&cxd, 0, 0);
    peer_status = wait_child(pid);
    return rc;
  }
  FakeListener fake;
  nscxd cxd{};
  nsinf inf{};
  nsres res{};
  int peer_status = -1;
};

TEST_F(CallTest, AcceptedAtVersion310) {
  auto part = [](int fd) {
    std::string p;
    if (read_packet(fd, &p) != NSPTCN) return 1;
    // The version stands right behind the 8-byte header.
    if (nspget16(reinterpret_cast<const uint8_t *>(p.data()) + 8) != 310) return 2;
    return send_accept(fd) ? 0 : 3;
  };
  ASSERT_EQ(0, call(part)) << res.nsresns << "/" << res.nsresns2;
  EXPECT_EQ(0, peer_status);
  EXPECT_EQ(310, inf.nsinfvsn[1]);
}

TEST_F(CallTest, ConnectDataOf231BytesFollowsAsData) {
  auto part = [](int fd) {
    std::string p;
    // 58 bytes is the CONNECT with no data in it; the length field below still announces all 231.
    if (read_packet(fd, &p) != NSPTCN || p.size() != 58) return 1;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(p.data());
    if (nspget16(b + 24) != 231) return 2;
    size_t got = 0;
    // The data may arrive in any split over DATA packets, so the loop counts bytes and not
    // packets.
    while (got < 231) {
      if (read_packet(fd, &p) != NSPTDA) return 3;
      // Payload starts at byte 10 of a packet. The pattern runs on across packets: after 100 bytes
      // the next one has to be 'a' + 100 % 26, which is 'w'.
      for (size_t i = 10; i < p.size(); ++i)
        if (static_cast<uint8_t>(p[i]) != static_cast<uint8_t>('a' + (got + i - 10) % 26)) return 4;
      got += p.size() - 10;
    }
    // The loop also ends when more than 231 bytes came, so the exact count is tested before
    // accepting.
    return got == 231 && send_accept(fd) ? 0 : 5;
  };
  std::string data;
  for (int i = 0; i < 231; ++i) data += static_cast<char>('a' + i % 26);
  ASSERT_EQ(0, call(part, data)) << res.nsresns << "/" << res.nsresns2;
  EXPECT_EQ(0, peer_status);
}

// A listener that answers the CONNECT with a REFUSE or REDIRECT carrying
// `data`, with system reason `system`.
struct Answer {
  uint8_t type;
  uint8_t system;
  std::string data;
  // Being callable with a socket lets an Answer stand where call() takes a lambda.
  int operator()(int fd) const {
    std::string p;
    if (read_packet(fd, &p) != NSPTCN) return 1;
    uint8_t buf[600] = {};
    size_t n = type == NSPTRF
                   ? nsprfbld(buf, sizeof buf, 0, system,
                              reinterpret_cast<const uint8_t *>(data.data()),
                              static_cast<uint16_t>(data.size()))
                   : nsprdbld(buf, sizeof buf, reinterpret_cast<const uint8_t *>(data.data()),
                              static_cast<uint16_t>(data.size()));
    // A builder that could not lay out the packet gives 0, reported as 2 like a failed send.
    return n != 0 && send_packet(fd, buf, n, type) ? 0 : 2;
  }
};

TEST_F(CallTest, RefusalsAndBadRedirects) {
  struct Case {
    Answer answer;
    int32_t error, secondary;
  } cases[] = {
      {{NSPTRF, 9, ""}, NSE_REFUSE_SYSTEM, NSE_BUFSIZE},
      {{NSPTRD, 0, ""}, NSE_INVALID, NSE_NOREDIRECT_DATA},
      {{NSPTRD, 0, std::string(257, 'x')}, NSE_BUFSIZE, NSE_BADADDR},
  };
  // All cases share one listener and one cxd; every round forks a new child that takes the next
  // connection.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.answer.type) << " " << c.answer.data.size());
    inf = nsinf{};
    EXPECT_EQ(-1, call(c.answer));
    EXPECT_EQ(c.error, res.nsresns);
    EXPECT_EQ(c.secondary, res.nsresns2);
    // A failed call must leave no context behind, and the next case uses the same cxd again.
    EXPECT_EQ(nullptr, cxd.nscxdptr[NSCXD_CTX]);
    EXPECT_EQ(0, peer_status);
  }
}

TEST_F(CallTest, RefusalDataReachesTheCaller) {
  uint8_t buf[64];
  // Starts with length 0 and room for 64; the call sets the length, 7 for this text.
  nscnd answer{0, sizeof buf, buf};
  EXPECT_EQ(-1, call(Answer{NSPTRF, 0, "go away"}, "", &answer));
  EXPECT_EQ(NSE_REFUSE_SYSTEM, res.nsresns);
  EXPECT_EQ(std::string("go away"), std::string(reinterpret_cast<char *>(buf), answer.nscndlen));
}

TEST_F(CallTest, VersionRefusalIsFinal) {
  // Every CONNECT is refused for version; the call gives up after one.
  auto part = [](int fd) {
    // Serves as the exit code, so peer_status is the number of CONNECTs seen.
    int connects = 0;
    std::string p;
    // Goes on after each refusal, so a second attempt on this connection would be counted. It ends
    // when the caller closes and read_packet gives -1.
    while (read_packet(fd, &p) == NSPTCN) {
      ++connects;
      uint8_t buf[16] = {};
      size_t n = nsprfbld(buf, sizeof buf, 0, 88, nullptr, 0);
      if (!send_packet(fd, buf, n, NSPTRF)) break;
    }
    return connects;
  };
  EXPECT_EQ(-1, call(part));
  EXPECT_EQ(NSE_REFUSE_SYSTEM, res.nsresns);
  EXPECT_EQ(NSE_VERSION, res.nsresns2);
  EXPECT_EQ(1, peer_status);
}

TEST_F(CallTest, ResendBringsASecondConnect) {
  auto part = [](int fd) {
    std::string p;
    if (read_packet(fd, &p) != NSPTCN) return 1;
    uint8_t buf[8] = {};
    // A RESEND is the bare 8-byte header. The second CONNECT is then expected on the same socket.
    if (!send_packet(fd, buf, 8, NSPTRS)) return 2;
    if (read_packet(fd, &p) != NSPTCN) return 3;
    return send_accept(fd) ? 0 : 4;
  };
  ASSERT_EQ(0, call(part)) << res.nsresns;
  EXPECT_EQ(0, peer_status);
}

TEST_F(CallTest, RedirectIsFollowed) {
  FakeListener second;
  ASSERT_TRUE(second.open());
  // call() forks only the child for the first listener, so the target of the redirect needs one of
  // its own, started beforehand.
  pid_t other = fork();
  if (other == 0) {
    int fd = second.take();
    std::string p;
    int rc = fd >= 0 && read_packet(fd, &p) == NSPTCN && send_accept(fd) ? 0 : 1;
    uint8_t byte;
    struct pollfd pf = {fd, POLLIN, 0};
    // Holds the accepted connection open until the caller closes it, as call() does for the first
    // one.
    while (fd >= 0 && poll(&pf, 1, 5000) == 1 && read(fd, &byte, 1) > 0) {
    }
    _exit(rc);
  }
  // The first listener's REDIRECT carries the address of the second, so the ACCEPT that ends the
  // call comes from the other child.
  ASSERT_EQ(0, call(Answer{NSPTRD, 0, second.address()})) << res.nsresns << "/" << res.nsresns2;
  EXPECT_EQ(1, inf.nsinfred);
  EXPECT_EQ(0, peer_status);
  // call() has waited for its own child only, so this one is collected here.
  EXPECT_EQ(0, wait_child(other));
}

}  // namespace
