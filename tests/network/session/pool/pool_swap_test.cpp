// A packet that names another session arrives on a pooled transport: the
// session it names takes the transport over and finds the packet waiting,
// and the empty DATA a reconnecting peer sends to name its session moves
// the transport without posting anything. The peer writing the packets is
// a child process on the other end of a loopback connection.
#include <gtest/gtest.h>

#include <string>

#include "network/session/packets/packet_layout.h"
#include "network/session/packets/packets.h"
#include "network/session/pool/sid_packets.h"
#include "network/session/pool/connection_pool.h"
#include "network/session/session_fixture.h"

namespace {

class PoolSwap : public SessionTest {
 protected:
  void TearDown() override {
    for (Session *x : {&a, &b}) {
      for (nsbfs *buf : buffers) nspbffre(&x->ctx.nsctxgbd, buf);
      buffers.clear();
      nspntfre(&x->ctx.nsctxgbd, &x->ntx);
    }
    SessionTest::TearDown();
  }
  // Two pooled sessions: a holds the transport the peer writes on, b's
  // transport is closed. Both are known by their identifiers.
  pid_t start(const std::string &bytes) {
    Endpoint listener;
    pid_t pid = peer_session(&listener, &a, peer_writes(bytes));
    wire(&b);
    for (Session *x : {&a, &b}) {
      x->ctx.nsctxvsn[0] = 310;
      x->ctx.nsctxtdu = 32767;
      x->ctx.nsctxstate = NSP_STATE_DATA;
      x->ntx.nsntxsdu = 2048;
      x->ntx.ltimeout_nsntx = 1000;
    }
    memcpy(a.ctx.session_identifier_nsctx, identifier(0).data(), NSPSIDLEN);
    memcpy(b.ctx.session_identifier_nsctx, identifier(100).data(), NSPSIDLEN);
    nlhthput(gbu->pool_nlht_nsgbu, a.ctx.session_identifier_nsctx, NSPSIDLEN, &a.ctx);
    nlhthput(gbu->pool_nlht_nsgbu, b.ctx.session_identifier_nsctx, NSPSIDLEN, &b.ctx);
    EXPECT_EQ(0, nscpxget(gbu, &a.ctx, 1));
    close_all({&listener});
    return pid;
  }
  nsbfs *buffer(Session *x) {
    nsbfs *buf = nspbfalc(&x->ctx.nsctxgbd, 2048 + NSPSIDLEN);
    buffers.push_back(buf);
    return buf;
  }
  int32_t receive_code(Session *x, uint8_t *type, nsbfs *buf) {
    *type = 0;
    if (nsprecv(&x->ctx, type, buf) == 0) return 0;
    return x->ctx.nsctxerr;
  }
  Session a, b;
  std::vector<nsbfs *> buffers;
};

TEST_F(PoolSwap, PacketOfAnotherSessionMovesTheTransportToIt) {
  const std::string two = data_with_id("first", identifier(100)) + data_with_id("second", identifier(100));
  pid_t peer = start(two);
  ASSERT_GT(peer, 0);
  nscpx *slot = a.ntx.connection_slot_nsntx;
  b.ctx.nsctxevt[0] = 0x02;  // b waits for incoming data
  uint8_t type = 0;
  // a learns that its transport now serves b (code 7) ...
  EXPECT_EQ(NSPE_POOL, receive_code(&a, &type, buffer(&a)));
  EXPECT_EQ(nullptr, a.ntx.ntcxd_nsntx.ntcxdctx);
  EXPECT_EQ(nullptr, a.ntx.connection_slot_nsntx);
  ASSERT_NE(nullptr, b.ntx.ntcxd_nsntx.ntcxdctx);
  EXPECT_EQ(slot, b.ntx.connection_slot_nsntx);
  EXPECT_EQ(&b.ntx, slot->nscpxown);
  EXPECT_EQ(0x02, b.ctx.nsctxevt[2]);
  // ... and b finds both packets in order, the second read after the first.
  nsbfs *in = buffer(&b);
  ASSERT_EQ(0, receive_code(&b, &type, in));
  EXPECT_EQ(NSPTDA, type);
  EXPECT_EQ("first", std::string(reinterpret_cast<char *>(in->nsbfsbpt) + NSPDADAT, 5));
  ASSERT_EQ(0, receive_code(&b, &type, in));
  EXPECT_EQ("second", std::string(reinterpret_cast<char *>(in->nsbfsbpt) + NSPDADAT, 6));
  EXPECT_EQ(0, finish(&b, peer));
}

TEST_F(PoolSwap, EmptyDataMovedBySwapPostsNothing) {
  pid_t peer = start(data_with_id("", identifier(100)));
  ASSERT_GT(peer, 0);
  b.ctx.nsctxevt[0] = 0x02;
  uint8_t type = 0;
  EXPECT_EQ(NSPE_POOL, receive_code(&a, &type, buffer(&a)));
  ASSERT_NE(nullptr, b.ntx.ntcxd_nsntx.ntcxdctx);
  EXPECT_EQ(0, b.ctx.nsctxevt[2]);
  EXPECT_TRUE(b.ntx.receive_buffer_nsntx == nullptr || b.ntx.receive_buffer_nsntx->nsbfsoln == 0);
  EXPECT_EQ(0, finish(&b, peer));
}

TEST_F(PoolSwap, PacketOfAnUnknownSessionGivesTheTransportUp) {
  pid_t peer = start(data_with_id("lost", identifier(200)));
  ASSERT_GT(peer, 0);
  uint8_t type = 0;
  EXPECT_EQ(NSPE_SESSION, receive_code(&a, &type, buffer(&a)));
  nsperr(&a.ctx, 0);
  EXPECT_EQ(NSE_SESSION_ID, a.res.nsresns);
  EXPECT_EQ(nullptr, a.ntx.ntcxd_nsntx.ntcxdctx);
  EXPECT_EQ(nullptr, a.ntx.connection_slot_nsntx);
  EXPECT_EQ(nullptr, b.ntx.ntcxd_nsntx.ntcxdctx);
  EXPECT_EQ(0, wait_child(peer));
}

}  // namespace
