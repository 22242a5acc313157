// The answering queue of a listener on a shared transport: a session whose
// request was read leaves the answering stage and its node becomes a spare.
#include <gtest/gtest.h>

#include "network/session/pool/connection_pool.h"

namespace {

TEST(AnswerQueue, ReadRequestLeavesTheAnsweringStage) {
  nsntx mine{}, other{};
  nsctx listener{}, staged{}, elsewhere{};
  nscxd lcxd{}, scxd{};
  lcxd.nscxdptr[NSCXD_CTX] = &listener;
  staged.nsctxcxd = &scxd;
  scxd.nscxdptr[NSCXD_FROM] = &lcxd;
  staged.nsctxntx = &mine;
  elsewhere.nsctxntx = &other;
  nsctxlist first{&elsewhere, nullptr}, second{&staged, nullptr};
  first.next_nsctxlist = &second;
  listener.stg2_nsctx = &first;

  // Not staged: nothing moves.
  nsmplxdelstg2(&staged);
  EXPECT_EQ(&second, first.next_nsctxlist);
  staged.nsctxflg |= NSCTX_STAGED;
  nsmplxdelstg2(&staged);
  EXPECT_EQ(&first, listener.stg2_nsctx);
  EXPECT_EQ(nullptr, first.next_nsctxlist);
  EXPECT_EQ(&second, listener.free_nsctx);
  EXPECT_EQ(nullptr, second.ctx_nsctxlist);
  // Again: no node of this transport is left.
  nsmplxdelstg2(&staged);
  EXPECT_EQ(&first, listener.stg2_nsctx);
  EXPECT_EQ(&second, listener.free_nsctx);
}

}  // namespace
