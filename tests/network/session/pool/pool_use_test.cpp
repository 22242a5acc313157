// Recording the use of a pooled transport keeps the in-use list ordered by
// expiry, and the shortest idle time a peer may close a pooled transport
// after comes from both sides' time-outs and ticks.
#include <gtest/gtest.h>

#include "network/session/pool/connection_pool.h"

namespace {

TEST(PoolUse, UseMovesTheEntryByExpiry) {
  nsgbu gbu{};
  nscpx slots[3]{};
  nsntx ntx[3]{};
  nsctx ctx[3]{};
  const uint16_t timeouts[3] = {500, 100, 300};
  for (int i = 0; i < 3; ++i) {
    ntx[i].connection_slot_nsntx = &slots[i];
    ntx[i].ltimeout_nsntx = timeouts[i];
    slots[i].nscpxown = &ntx[i];
    ctx[i].nsctxntx = &ntx[i];
    nscpxmru(&gbu, &ctx[i]);
  }
  // Earliest expiry first: 100, 300, 500.
  ASSERT_EQ(&slots[1], gbu.lru_nscpx_nsgbu);
  EXPECT_EQ(&slots[2], slots[1].nscpxnxt);
  EXPECT_EQ(&slots[0], slots[2].nscpxnxt);
  EXPECT_EQ(&slots[0], gbu.mru_nscpx_nsgbu);
  EXPECT_EQ(nullptr, slots[0].nscpxnxt);
  EXPECT_EQ(&slots[2], slots[0].nscpxprv);
  // Used again with a longer time-out, the first moves to the tail.
  ntx[1].ltimeout_nsntx = 900;
  nscpxmru(&gbu, &ctx[1]);
  EXPECT_EQ(&slots[2], gbu.lru_nscpx_nsgbu);
  EXPECT_EQ(&slots[1], gbu.mru_nscpx_nsgbu);
  EXPECT_EQ(nullptr, slots[2].nscpxprv);
  EXPECT_EQ(&slots[0], slots[1].nscpxprv);
  // The last one used again stays where it is.
  nscpxmru(&gbu, &ctx[1]);
  EXPECT_EQ(&slots[1], gbu.mru_nscpx_nsgbu);
  EXPECT_EQ(&slots[2], gbu.lru_nscpx_nsgbu);
  // A held latch (re-entry) leaves the lists alone.
  gbu.pool_latch_nsgbu = 1;
  ntx[2].ltimeout_nsntx = 5000;
  nscpxmru(&gbu, &ctx[2]);
  EXPECT_EQ(&slots[2], gbu.lru_nscpx_nsgbu);
}

TEST(PoolUse, ShortestIdleTime) {
  struct Case {
    uint16_t lto, ltk, rto, rtk, want;
  } cases[] = {
      {1000, 100, 0, 0, 1000 - 100 - 25},
      {0, 0, 800, 40, 790},
      {1000, 0, 800, 0, 800},
      {500, 8, 2000, 4, 490},
  };
  for (const Case &c : cases) {
    nsntx ntx{};
    ntx.ltimeout_nsntx = c.lto;
    ntx.ltick_nsntx = c.ltk;
    ntx.rtimeout_nsntx = c.rto;
    ntx.rtick_nsntx = c.rtk;
    nsctx ctx{};
    ctx.nsctxntx = &ntx;
    EXPECT_EQ(c.want, nscpxmmt(&ctx)) << c.lto << "/" << c.rto;
  }
  EXPECT_EQ(0, nscpxmmt(nullptr));
}

}  // namespace
