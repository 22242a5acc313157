// Connection hand-over between processes: a scripted listener reads a
// client's connect request on loopback TCP/IP and hands the connection to a
// server child over a bequeath channel made of two pipes; the child's
// nsinherit takes it over, asks the client to send its request again and
// completes the session. Every wait is bounded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "network/session/connect/fake_listener.h"
#include "network/session/connect/session_connect.h"
#include "network/session/data/data_engine.h"
#include "network/session/global/session_errors.h"
#include "network/session/handover/bequeath_channel.h"
#include "network/session/handover/handover.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"
#include "network/session/session_fixture.h"

namespace {

std::string ints(std::initializer_list<int32_t> values) {
  std::string out;
  for (int32_t v : values) out.append(reinterpret_cast<const char *>(&v), sizeof v);
  return out;
}

class Inherit : public SessionTest {
 protected:
  // A client in a child process: calls the listener with "hello" as
  // connect data, sends "ping" and expects "pong" back.
  pid_t client(const FakeListener &l) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    alarm(10);
    std::string to = l.address();
    nscnd where{static_cast<uint32_t>(to.size()), static_cast<uint32_t>(to.size()),
                reinterpret_cast<uint8_t *>(&to[0])};
    char hello[] = "hello";
    nscnd cd{5, 5, reinterpret_cast<uint8_t *>(hello)};
    nscxd cxd{};
    cxd.nscxdgbd.nsgbdgbh = gbu;
    nsinf inf{};
    nsres res{};
    if (nscall(gbu, &cxd, &where, &cd, nullptr, &inf, &res) != 0) _exit(10);
    if (nsdwrite(&cxd, "ping", 4) != 4) _exit(11);
    char buf[8] = {};
    if (nsdrecv(&cxd, buf, sizeof buf) != 4 || std::string(buf, 4) != "pong") _exit(12);
    nsclose(&cxd, 0, 0);
    _exit(0);
  }
  // Starts a client and reads its connect request on the listener's side,
  // as a listener does before it hands the connection on.
  void first_connect(FakeListener *l, pid_t *c, int *fd) {
    ASSERT_TRUE(l->open());
    *c = client(*l);
    *fd = l->take();
    ASSERT_GE(*fd, 0);
    std::string connect;
    ASSERT_EQ(NSPTCN, read_packet(*fd, &connect));
  }
  // A server child that takes the connection over through the channel
  // with the given address argument and local options, then accepts and
  // answers "ping" with "pong". Exit 0 on success; 20 + nothing else.
  pid_t server(BequeathChannel *ch, const std::string &given, uint16_t lcl, int32_t want_error = 0) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    alarm(10);
    ch->hand_down();
    std::string a = given;
    nscnd address{static_cast<uint32_t>(a.size()), static_cast<uint32_t>(a.size()),
                  reinterpret_cast<uint8_t *>(&a[0])};
    uint8_t buf[64] = {};
    nscnd data{0, sizeof buf, buf};
    nsinf inf{};
    inf.nsinflcl[1] = lcl;
    nsres res{};
    nscxd cxd{};
    int rc = nsinherit(gbu, &cxd, a.empty() ? nullptr : &address, &data, &inf, &res);
    if (want_error != 0) {
      if (rc == -1 && res.nsresns == want_error && res.nsresop == NSOP_INHERIT) _exit(0);
      fprintf(stderr, "nsinherit: %d, error %d/%d\n", rc, res.nsresns, res.nsresns2);
      _exit(20);
    }
    if (rc != 0) _exit(21);
    if (std::string(reinterpret_cast<char *>(buf), data.nscndlen) != "hello") _exit(22);
    if (nsaccept(&cxd, nullptr) != 0) _exit(23);
    char got[8] = {};
    if (nsdrecv(&cxd, got, sizeof got) != 4 || std::string(got, 4) != "ping") _exit(24);
    if (nsdwrite(&cxd, "pong", 4) != 4) _exit(25);
    int fd = -1;
    if (nsexport(&cxd, &fd) != 0 || fd < 0) _exit(26);
    nsclose(&cxd, 0, 0);
    _exit(0);
  }
};

TEST_F(Inherit, TheServerTakesTheConnectionOverAndTheClientCompletes) {
  FakeListener l;
  pid_t c = -1;
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(first_connect(&l, &c, &fd));
  // The handed-down address, 300 bytes long with its trailing blanks: it
  // does not fit the local area and is read into an allocated one.
  std::string addr = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(l.port) +
                     ")(DEV=" + std::to_string(fd) + "))";
  addr.resize(300, ' ');
  BequeathChannel ch;
  ASSERT_TRUE(ch.open());
  // An address argument without ADDRESS: the channel is used all the same.
  pid_t s = server(&ch, "(DESCRIPTION=(CONNECT_DATA=(SID=x)))", 0);
  ch.keep_parent_ends();
  close(fd);
  ASSERT_TRUE(ch.send_int(static_cast<int32_t>(addr.size())));
  ASSERT_TRUE(ch.send_text(addr));
  ASSERT_TRUE(ch.send_int(1000));
  // No redirect, then the status 0.
  EXPECT_EQ(ints({0, 0}), ch.drain());
  EXPECT_EQ(0, wait_child(s));
  EXPECT_EQ(0, wait_child(c));
}

TEST_F(Inherit, AServerToldNotToTakeOverRedirectsTheClient) {
  // The child is told not to take the transport over: it listens afresh,
  // sends that address back, and the parent redirects the client to it.
  FakeListener l;
  pid_t c = -1;
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(first_connect(&l, &c, &fd));
  std::string addr = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))";
  BequeathChannel ch;
  ASSERT_TRUE(ch.open());
  pid_t s = server(&ch, "", NSLCL_NOHANDOFF);
  ch.keep_parent_ends();
  ASSERT_TRUE(ch.send_int(static_cast<int32_t>(addr.size())));
  ASSERT_TRUE(ch.send_text(addr));
  ASSERT_TRUE(ch.send_int(1000));
  std::string back = ch.drain();
  ASSERT_GE(back.size(), 4u);
  int32_t len = 0;
  memcpy(&len, back.data(), 4);
  ASSERT_EQ(back.size(), 4u + static_cast<size_t>(len));
  std::string redirect = back.substr(4);
  EXPECT_NE(std::string::npos, redirect.find("127.0.0.1")) << redirect;
  EXPECT_LE(redirect.size(), 256u);
  uint8_t buf[600] = {};
  size_t n = nsprdbld(buf, sizeof buf, reinterpret_cast<const uint8_t *>(redirect.data()),
                      static_cast<uint16_t>(redirect.size()));
  ASSERT_NE(0u, n);
  ASSERT_TRUE(send_packet(fd, buf, n, NSPTRD));
  close(fd);
  EXPECT_EQ(0, wait_child(s));
  EXPECT_EQ(0, wait_child(c));
}

TEST_F(Inherit, AFailedListenForARedirectSendsOnlyTheClose) {
  // The child is told not to take the transport over, and it cannot
  // listen on the address's host (not one of this machine's): the parent
  // hears nothing but the close.
  std::string addr = "(ADDRESS=(PROTOCOL=tcp)(HOST=192.0.2.1)(PORT=1))";
  BequeathChannel ch;
  ASSERT_TRUE(ch.open());
  pid_t s = server(&ch, "", NSLCL_NOHANDOFF, NSE_NOTAVAIL);
  ch.keep_parent_ends();
  ASSERT_TRUE(ch.send_int(static_cast<int32_t>(addr.size())));
  ASSERT_TRUE(ch.send_text(addr));
  ASSERT_TRUE(ch.send_int(256));
  EXPECT_EQ("", ch.drain());
  EXPECT_EQ(0, wait_child(s));
}

TEST_F(Inherit, AShortAddressReadOwesTheParentNoStatus) {
  BequeathChannel ch;
  ASSERT_TRUE(ch.open());
  pid_t s = server(&ch, "", 0, NSE_PARTIAL);
  ch.keep_parent_ends();
  // A length promising more than ever comes.
  ASSERT_TRUE(ch.send_int(40));
  ASSERT_TRUE(ch.send_text("(ADDRESS="));
  close(ch.to_child[1]);
  ch.to_child[1] = -1;
  EXPECT_EQ("", ch.drain());
  EXPECT_EQ(0, wait_child(s));
}

TEST_F(Inherit, ABadGlobalHandleIsRefused) {
  nscxd cxd{};
  nsres res{};
  nsgbu bad{};
  EXPECT_EQ(-1, nsinherit(&bad, &cxd, nullptr, nullptr, nullptr, &res));
  EXPECT_EQ(NSE_BADGLOBAL, res.nsresns);
  EXPECT_EQ(NSOP_INHERIT, res.nsresop);
  int fd = 0;
  EXPECT_EQ(-1, nsexport(&cxd, &fd));
}

}  // namespace
