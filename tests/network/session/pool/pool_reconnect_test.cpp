// A pooled session whose transport went away while idle is reconnected
// to the address its peer advertised, on its next use: when its pool
// entry was taken back for another transport (the next send), and when the
// peer closed the idle transport (the next blocking receive). The peer is a
// listener in a child process that takes the connections one after the
// other.
#include <gtest/gtest.h>

#include <string>

#include "network/session/connect/fake_listener.h"
#include "network/session/packets/packets.h"
#include "network/session/pool/connection_pool.h"
#include "network/session/session_fixture.h"

namespace {

constexpr uint16_t kIdle = 1000;  // cs

class PoolReconnect : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_TRUE(fake.open());
  }
  void TearDown() override {
    for (nsbfs *b : buffers) nspbffre(&s.ctx.nsctxgbd, b);
    nspntfre(&s.ctx.nsctxgbd, &s.ntx);
    SessionTest::TearDown();
  }
  // A session in data transfer over a pooled transport to the listener.
  void pooled_session() {
    wire(&s);
    const std::string text = fake.address();
    ASSERT_EQ(0, bind(text, &s.ntx.addr_nsntx));
    ntaddr addr = s.ntx.addr_nsntx;
    ASSERT_EQ(0, ntconn(gd, NTOPEN_CONNECT, &addr, &s.ntx.ntvec_nsntx, s.tcxd(),
                        &s.ntx.ntinfo_nsntx, &s.ntx.ntres_nsntx));
    opened.push_back(&s);
    s.ctx.nsctxvsn[0] = 310;
    s.ctx.nsctxtdu = 32767;
    s.ctx.nsctxstate = NSP_STATE_DATA;
    s.ntx.nsntxsdu = 2048;
    s.ntx.ltimeout_nsntx = kIdle;
    s.ntx.ltick_nsntx = 100;
    ASSERT_EQ(0, nscpxget(gbu, &s.ctx, 1));
  }
  nsbfs *buffer() {
    nsbfs *b = nspbfalc(&s.ctx.nsctxgbd, s.ntx.nsntxsdu + NSPSIDLEN);
    buffers.push_back(b);
    return b;
  }
  // A DATA packet carrying text.
  nsbfs *data_packet(const std::string &text) {
    nsbfs *b = buffer();
    memset(b->nsbfsbpt, 0, NSPDADAT);
    memcpy(b->nsbfsbpt + NSPDADAT, text.data(), text.size());
    b->nsbfsdln = static_cast<uint32_t>(NSPDADAT + text.size());
    return b;
  }
  // The listener's child: the first connection gets `first`, the second
  // must bring a DATA packet with `want` (empty: the child sends one).
  template <typename First>
  pid_t listener_child(First first, const std::string &want, const std::string &send) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int one = fake.take();
    if (one < 0 || first(one) != 0) _exit(20);
    int two = fake.take();
    if (two < 0) _exit(21);
    if (!want.empty()) {
      std::string p;
      if (read_packet(two, &p) != NSPTDA) _exit(22);
      if (p.substr(NSPDADAT) != want) _exit(23);
    }
    if (!send.empty()) {
      std::string p(NSPDADAT, '\0');
      p += send;
      if (!send_packet(two, reinterpret_cast<uint8_t *>(&p[0]), p.size(), NSPTDA)) _exit(24);
    }
    uint8_t byte;
    struct pollfd w = {two, POLLIN, 0};
    while (poll(&w, 1, 5000) == 1 && read(two, &byte, 1) > 0) {
    }
    _exit(0);
  }
  FakeListener fake;
  Session s;
  std::vector<nsbfs *> buffers;
};

TEST_F(PoolReconnect, SessionWhoseEntryWasTakenBackReconnectsOnSend) {
  // The first connection is held open by the child until it is closed.
  auto hold = [](int fd) {
    uint8_t byte;
    struct pollfd w = {fd, POLLIN, 0};
    while (poll(&w, 1, 5000) == 1 && read(fd, &byte, 1) > 0) {
    }
    return 0;
  };
  // The child is started first, so it holds no copy of the session's end.
  pid_t child = listener_child(hold, "after", "");
  ASSERT_GT(child, 0);
  pooled_session();
  // Every other entry goes to pinned transports; the session's entry is
  // then the only one that can be taken back, and it has expired.
  std::vector<nsntx> others(static_cast<size_t>(gbu->nos_nscpx_nsgbu) + 1);
  std::vector<nsctx> octx(others.size());
  for (size_t i = 0; i < others.size(); ++i) octx[i].nsctxntx = &others[i];
  size_t used = 0;
  while (gbu->free_nscpx_nsgbu != nullptr) {
    ASSERT_EQ(0, nscpxget(gbu, &octx[used], 0));
    others[used++].connection_slot_nsntx->nscpxflg |= NSCPX_PINNED;
  }
  s.ntx.connection_slot_nsntx->nscpxexp = nscpxtime() - 1;
  ASSERT_EQ(0, nscpxget(gbu, &octx[used], 0));
  EXPECT_EQ(nullptr, s.ntx.connection_slot_nsntx);
  EXPECT_EQ(nullptr, s.ntx.ntcxd_nsntx.ntcxdctx);  // its transport was closed
  // The freed entry goes back so the reconnect can have one.
  nscpxrls(gbu, &others[used]);

  ASSERT_EQ(0, nspsend(&s.ctx, NSPTDA, data_packet("after"))) << s.ctx.nsctxerr;
  EXPECT_NE(nullptr, s.ntx.ntcxd_nsntx.ntcxdctx);
  ASSERT_NE(nullptr, s.ntx.connection_slot_nsntx);
  EXPECT_EQ(&s.ntx, s.ntx.connection_slot_nsntx->nscpxown);
  EXPECT_EQ(0, finish(&s, child));
}

TEST_F(PoolReconnect, IdleTransportClosedByThePeerReconnectsOnBlockingReceive) {
  auto close_at_once = [](int fd) { return close(fd); };
  pid_t child = listener_child(close_at_once, "", "hello");
  ASSERT_GT(child, 0);
  pooled_session();
  // Idle longer than the peer may keep a pooled transport.
  s.ntx.connection_slot_nsntx->nscpxlast = nscpxtime() - 5 * kIdle;
  uint8_t type = 0;
  nsbfs *in = buffer();
  ASSERT_EQ(0, nsprecv(&s.ctx, &type, in)) << s.ctx.nsctxerr;
  EXPECT_EQ(NSPTDA, type);
  EXPECT_EQ("hello", std::string(reinterpret_cast<char *>(in->nsbfsbpt) + NSPDADAT,
                                 in->nsbfsdln - NSPDADAT));
  EXPECT_NE(nullptr, s.ntx.connection_slot_nsntx);
  EXPECT_EQ(0, finish(&s, child));
}

TEST_F(PoolReconnect, WithoutAnAddressOrAnEntryTheReconnectFails) {
  pooled_session();
  nscpxdisc(gbu, &s.ctx, &s.ntx);
  ntaddr keep = s.ntx.addr_nsntx;
  s.ntx.addr_nsntx.ntadddrv = nullptr;
  EXPECT_EQ(-1, nscpxrecon(gbu, &s.ctx, &s.ntx, 0));
  s.ntx.addr_nsntx = keep;
  // Every entry pinned and in use: no entry, no reconnect.
  std::vector<nsntx> others(static_cast<size_t>(gbu->nos_nscpx_nsgbu));
  std::vector<nsctx> octx(others.size());
  for (size_t i = 0; gbu->free_nscpx_nsgbu != nullptr; ++i) {
    octx[i].nsctxntx = &others[i];
    ASSERT_EQ(0, nscpxget(gbu, &octx[i], 0));
    others[i].connection_slot_nsntx->nscpxflg |= NSCPX_PINNED;
  }
  EXPECT_EQ(-1, nscpxrecon(gbu, &s.ctx, &s.ntx, 0));
  EXPECT_EQ(nullptr, s.ntx.ntcxd_nsntx.ntcxdctx);
}

}  // namespace
