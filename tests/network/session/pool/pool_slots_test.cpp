// Taking pool entries: a free one first, else the first expired entry
// whose transport is idle; a pinned entry is never taken back, and the
// check tells how long until an entry can be had.
#include <gtest/gtest.h>

#include "network/session/pool/connection_pool.h"

namespace {

// A global handle with a pool of its own, and transports wanting entries.
struct Pool {
  static constexpr int kSlots = 2;
  nsgbu gbu{};
  nscpx slots[kSlots]{};
  nsntx ntx[4]{};
  nsctx ctx[4]{};
  Pool() {
    gbu.nos_nscpx_nsgbu = kSlots;
    gbu.pool_nscpx_nsgbu = slots;
    for (int i = 0; i < kSlots; ++i) slots[i].nscpxfre = i + 1 < kSlots ? &slots[i + 1] : nullptr;
    gbu.free_nscpx_nsgbu = &slots[0];
    for (int i = 0; i < 4; ++i) {
      ctx[i].nsctxntx = &ntx[i];
      ntx[i].nsntxgbu = &gbu;
    }
  }
  // Gives transport i an entry used now, expiring after `idle` cs.
  int take(int i, uint16_t idle) {
    ntx[i].ltimeout_nsntx = idle;
    return nscpxget(&gbu, &ctx[i], 1);
  }
};

TEST(PoolSlots, AllBusyWithFutureExpiriesGivesNoSlotAndTheWait) {
  Pool p;
  int32_t wait = 12345;
  EXPECT_EQ(1, nscpxchk(&p.gbu, &wait));  // free entries
  ASSERT_EQ(0, p.take(0, 3000));
  ASSERT_EQ(0, p.take(1, 1000));
  EXPECT_EQ(-1, p.take(2, 500));
  EXPECT_EQ(nullptr, p.ntx[2].connection_slot_nsntx);
  // Both keep theirs.
  EXPECT_EQ(&p.ntx[0], p.ntx[0].connection_slot_nsntx->nscpxown);
  EXPECT_EQ(&p.ntx[1], p.ntx[1].connection_slot_nsntx->nscpxown);
  ASSERT_EQ(0, nscpxchk(&p.gbu, &wait));
  // The earliest expiry (1000 cs) decides.
  EXPECT_GT(wait, 900);
  EXPECT_LE(wait, 1000);
}

TEST(PoolSlots, ExpiredIdleEntryIsTakenBackPinnedOneNever) {
  Pool p;
  ASSERT_EQ(0, p.take(0, 0));  // expires at once
  ASSERT_EQ(0, p.take(1, 0));
  nscpx *pinned = p.ntx[0].connection_slot_nsntx;
  nscpx *other = p.ntx[1].connection_slot_nsntx;
  pinned->nscpxflg |= NSCPX_PINNED;
  int32_t wait = 0;
  EXPECT_EQ(1, nscpxchk(&p.gbu, &wait));
  // The unpinned entry goes to the new transport, which loses nothing.
  ASSERT_EQ(0, p.take(2, 100));
  EXPECT_EQ(other, p.ntx[2].connection_slot_nsntx);
  EXPECT_EQ(&p.ntx[2], other->nscpxown);
  EXPECT_EQ(nullptr, p.ntx[1].connection_slot_nsntx);
  EXPECT_EQ(pinned, p.ntx[0].connection_slot_nsntx);
  // Now only the pinned entry has expired: nothing can be had.
  other->nscpxflg |= NSCPX_PINNED;
  EXPECT_EQ(-1, p.take(3, 100));
  EXPECT_EQ(pinned, p.ntx[0].connection_slot_nsntx);
  EXPECT_EQ(0, nscpxchk(&p.gbu, &wait));
  EXPECT_EQ(-1, wait);  // every entry in use is pinned
}

TEST(PoolSlots, ExpiredEntryOfABusyTransportIsPassedOver) {
  Pool p;
  ASSERT_EQ(0, p.take(0, 0));
  ASSERT_EQ(0, p.take(1, 0));
  p.ntx[0].snsbit_nsntx = 1;  // in use right now
  ASSERT_EQ(0, p.take(2, 100));
  EXPECT_NE(nullptr, p.ntx[0].connection_slot_nsntx);
  EXPECT_EQ(nullptr, p.ntx[1].connection_slot_nsntx);
  EXPECT_EQ(1, p.ntx[0].snsbit_nsntx);  // left as the owner had it
}

TEST(PoolSlots, OccupiedEntryLeavesTheInUseList) {
  Pool p;
  ASSERT_EQ(0, p.take(0, 0));
  ASSERT_EQ(0, p.take(1, 0));
  // Re-taken, the first transport holds an entry that is in no list, so it
  // is never taken back.
  EXPECT_EQ(0, nscpxoccp(&p.gbu, &p.ctx[0]));
  nscpx *held = p.ntx[0].connection_slot_nsntx;
  ASSERT_NE(nullptr, held);
  for (nscpx *s = p.gbu.lru_nscpx_nsgbu; s != nullptr; s = s->nscpxnxt) EXPECT_NE(held, s);
  ASSERT_EQ(0, p.take(2, 100));
  EXPECT_EQ(held, p.ntx[0].connection_slot_nsntx);
  EXPECT_EQ(nullptr, p.ntx[1].connection_slot_nsntx);
  // Giving entries back puts them on the free list once.
  nscpxrls(&p.gbu, &p.ntx[0]);
  nscpxrls(&p.gbu, &p.ntx[0]);
  EXPECT_EQ(held, p.gbu.free_nscpx_nsgbu);
  EXPECT_EQ(nullptr, held->nscpxfre);
  EXPECT_EQ(1, nscpxoccp(&p.gbu, nullptr));
}

}  // namespace
