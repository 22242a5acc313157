// The readiness test and the wait over real connections: TCP/IP endpoints
// of the built-in adapter and connections of the loaded raw test adapter.
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "network/transport/readiness/readiness.h"
#include "network/transport/tcp/tcp_fixture.h"
#include "ntr/raw_adapter.h"

namespace {

int readiness_select_calls = 0;
long readiness_select_timeout = -2;
int readiness_counting_select(int n, fd_set *r, fd_set *w, fd_set *e, timeval *tv) {
  ++readiness_select_calls;
  readiness_select_timeout = tv == nullptr ? -1 : tv->tv_sec;
  return select(n, r, w, e, tv);
}

class TransportReadiness : public TcpTest {
 protected:
  void SetUp() override {
    TcpTest::SetUp();
    readiness_select_calls = 0;
    readiness_select_timeout = -2;
    sntselhook(readiness_counting_select);
  }
  void TearDown() override {
    sntselhook(nullptr);
    for (auto &r : raws_) r->vec->ntvecdscf(&r->cxd, 0);
    for (int fd : peers_) close(fd);
    TcpTest::TearDown();
  }
  // A raw connection over one end of a new socket pair; the other end is
  // kept as its peer. dev_suffix "/poll" keeps it out of the select group.
  Endpoint *raw(const std::string &dev_suffix = "") {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return nullptr;
    peers_.push_back(fds[1]);
    auto ep = std::make_unique<Endpoint>();
    ntaddr addr;
    const std::string text =
        "(ADDRESS=(PROTOCOL=raw)(DEV=" + std::to_string(fds[0]) + dev_suffix + "))";
    if (bind(text, &addr) != 0 ||
        ntconn(gd, NTOPEN_CONNECT, &addr, &ep->vec, &ep->cxd, &ep->info, &ep->res) != 0) {
      close(fds[0]);
      return nullptr;
    }
    raws_.push_back(std::move(ep));
    return raws_.back().get();
  }
  int raw_peer(size_t i) { return peers_[i]; }
  int test(std::vector<ntcxd *> arr, int timeout) {
    int count = static_cast<int>(arr.size());
    memset(&res, 0, sizeof res);
    const int rc = ntctst(gd, arr.data(), &count, timeout, &res, 0);
    count_ = count;
    return rc;
  }
  ntrstats stats(Endpoint *ep) {
    ntrstats st{};
    ntctrl ctrl{};
    ctrl.ntctrctl = &st;
    EXPECT_EQ(0, ntctl(ep->vec, &ep->cxd, NTR_CTL_STATS, &ctrl));
    return st;
  }
  std::vector<std::unique_ptr<Endpoint>> raws_;
  std::vector<int> peers_;
  int count_ = -1;
};

// TCP/IP and raw connections both test with select: one group, one select
// call with the caller's timeout. A listener asked for connect requests
// reports 0x08; interest 0 is read.
TEST_F(TransportReadiness, TcpAndRawShareOneSelectCall) {
  Endpoint listener, client, server;
  ASSERT_TRUE(listen(&listener));
  ASSERT_EQ(0, connect(&client));
  ASSERT_EQ(0, answer(&listener, &server));
  Endpoint *r = raw();
  ASSERT_NE(nullptr, r);
  ASSERT_TRUE(write_all(&client, "ping"));
  ASSERT_EQ(1, write(raw_peer(0), "x", 1));
  Endpoint pending;
  ASSERT_EQ(0, connect(&pending));  // a connect request waits on the listener
  listener.cxd.ntcxdtst = NTSEL_CONNECT;
  server.cxd.ntcxdtst = 0;
  r->cxd.ntcxdtst = NTSEL_READ;
  client.cxd.ntcxdtst = NTSEL_WRITE;
  ASSERT_EQ(0, test({&server.cxd, &listener.cxd, &r->cxd, &client.cxd}, 4));
  EXPECT_EQ(1, readiness_select_calls);
  EXPECT_EQ(4, readiness_select_timeout);
  EXPECT_EQ(4, count_);
  EXPECT_EQ(NTSEL_READ, server.cxd.ntcxdsel);
  EXPECT_EQ(NTSEL_CONNECT, listener.cxd.ntcxdsel);
  EXPECT_EQ(NTSEL_READ, r->cxd.ntcxdsel);
  EXPECT_EQ(NTSEL_WRITE, client.cxd.ntcxdsel);
  EXPECT_EQ(1, global()->ntgbdtsn);

  // Timeout 0 with nothing ready returns at once.
  client.cxd.ntcxdtst = NTSEL_READ;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(0, test({&client.cxd}, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  EXPECT_EQ(0, count_);
  EXPECT_EQ(0, readiness_select_timeout);
  for (Endpoint *ep : {&pending, &client, &server, &listener}) ep->vec->ntvecdscf(&ep->cxd, 0);
}

// A raw connection that select cannot test forms a group of its own: the
// two groups are polled until the raw one has input.
TEST_F(TransportReadiness, MixedGroupsArePolled) {
  Endpoint listener, client, server;
  ASSERT_TRUE(listen(&listener));
  ASSERT_EQ(0, connect(&client));
  ASSERT_EQ(0, answer(&listener, &server));
  Endpoint *r = raw("/poll");
  ASSERT_NE(nullptr, r);
  const ntrstats before = stats(r);
  // The clock starts before the fork: a parent that the scheduler holds
  // back after it would see the child's input come early.
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    usleep(150 * 1000);
    _exit(write(raw_peer(0), "x", 1) == 1 ? 0 : 1);
  }
  ASSERT_EQ(0, test({&server.cxd, &r->cxd}, 5));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(0, wait_child(pid));
  EXPECT_EQ(1, count_);
  EXPECT_EQ(NTSEL_READ, r->cxd.ntcxdsel);
  EXPECT_EQ(0, server.cxd.ntcxdsel);
  EXPECT_EQ(2, global()->ntgbdtsn);
  const ntrstats after = stats(r);
  EXPECT_EQ(1u, after.ntrstatsphase[NTCT_PHASE_START] - before.ntrstatsphase[NTCT_PHASE_START]);
  EXPECT_EQ(1u, after.ntrstatsphase[NTCT_PHASE_END] - before.ntrstatsphase[NTCT_PHASE_END]);
  const uint32_t polls = after.ntrstatsphase[NTCT_PHASE_POLL] - before.ntrstatsphase[NTCT_PHASE_POLL];
  EXPECT_GE(polls, 2u);
  // Every pass tests the select group with one zero-time select call.
  EXPECT_EQ(static_cast<int>(polls), readiness_select_calls);
  EXPECT_EQ(0, readiness_select_timeout);
  EXPECT_GE(took, std::chrono::milliseconds(100));
  EXPECT_LT(took, std::chrono::milliseconds(4000));
  for (Endpoint *ep : {&client, &server, &listener}) ep->vec->ntvecdscf(&ep->cxd, 0);
}

// 256 connections of one kind fill the select group; the 257th fails the
// test with 510.
TEST_F(TransportReadiness, The257thConnectionGives510) {
  std::vector<ntcxd *> arr;
  for (int i = 0; i < 257; ++i) {
    Endpoint *r = raw();
    ASSERT_NE(nullptr, r) << i;
    arr.push_back(&r->cxd);
  }
  ASSERT_EQ(0, test(std::vector<ntcxd *>(arr.begin(), arr.end() - 1), 0));
  EXPECT_EQ(-1, test(arr, 0));
  EXPECT_EQ(NTOP_RES_TEST, res.ntresop);
  EXPECT_EQ(NTE_RESOURCE, res.ntresnt[0]);
}

// A wait over connections of two adapters fails with 514; over one
// adapter's connections it is that adapter's wait.
TEST_F(TransportReadiness, WaitOverTwoAdaptersGives514) {
  Endpoint listener;
  ASSERT_TRUE(listen(&listener));
  Endpoint *r = raw();
  Endpoint *r2 = raw();
  ASSERT_NE(nullptr, r);
  ASSERT_NE(nullptr, r2);
  ntcxd *mixed[] = {&r->cxd, &listener.cxd};
  EXPECT_EQ(-1, ntwt(gd, mixed, 2, 0, &res));
  EXPECT_EQ(NTE_MIXED, res.ntresnt[0]);
  ASSERT_EQ(1, write(raw_peer(1), "x", 1));
  const uint32_t waits = stats(r).ntrstatswait;
  ntcxd *same[] = {&r->cxd, &r2->cxd};
  EXPECT_EQ(1, ntwt(gd, same, 2, 0, &res));
  EXPECT_EQ(waits + 1, stats(r).ntrstatswait);
  // The built-in adapter refuses the wait slot.
  ntcxd *tcp[] = {&listener.cxd};
  EXPECT_EQ(-1, ntwt(gd, tcp, 1, 0, &res));
  EXPECT_EQ(NTE_UNSUPP, res.ntresnt[0]);
  listener.vec->ntvecdscf(&listener.cxd, 0);
}

}  // namespace
