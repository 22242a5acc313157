// A receive on a pooled transport whose peer has gone: the transport is
// given up, and whether that is a failure depends on how long it was idle
// and whether the caller waits.
#include "network/session/packets/packet_peer.h"
#include "network/session/pool/connection_pool.h"

namespace {

class PooledTransport : public PacketPeer {
 protected:
  // A pooled transport holding a pool entry last used `idle` centiseconds
  // ago, whose peer may close it after 10 seconds idle.
  void pooled(uint32_t idle) {
    open_raw();
    ntx.ltimeout_nsntx = 1000;
    ntx.connection_slot_nsntx = &slot;
    slot.nscpxown = &ntx;
    slot.nscpxlast = nscpxtime() - idle;
    ctx.nsctxstate = NSP_STATE_DATA;
    ASSERT_EQ(0, raw_fault(NTR_ON_READ, NTR_FAULT_EOF, 1));
  }
  int32_t receive_error() {
    uint8_t type = 0;
    EXPECT_EQ(-1, nsprecv(&ctx, &type, buffer()));
    nsperr(&ctx, 0);
    return res.nsresns;
  }
  nscpx slot{};
};

TEST_F(PooledTransport, RecentlyUsedTransportLostIsTheEnd) {
  pooled(0);
  EXPECT_EQ(NSE_EOF, receive_error());
  EXPECT_EQ(NSP_STATE_BROKEN, ctx.nsctxstate);
  EXPECT_EQ(nullptr, ntx.ntcxd_nsntx.ntcxdctx);  // given up
  EXPECT_EQ(nullptr, ntx.connection_slot_nsntx);
}

TEST_F(PooledTransport, IdleTransportClosedByThePeerIsReestablished) {
  pooled(2000);
  // The peer never advertised an address to reconnect to (this transport
  // was opened straight over a descriptor): the reconnect cannot be made.
  EXPECT_EQ(NSE_POOL, receive_error());
  EXPECT_EQ(nullptr, ntx.ntcxd_nsntx.ntcxdctx);
  // A later call meets the released transport first.
  EXPECT_EQ(NSE_POOL, receive_error());
}

TEST_F(PooledTransport, NonBlockingCallerIsToldToComeBack) {
  pooled(2000);
  ctx.nsctxrdm = 1;
  EXPECT_EQ(NSE_WOULDBLOCK, receive_error());
  EXPECT_NE(NSP_STATE_BROKEN, ctx.nsctxstate);
}

}  // namespace
