// Plans of type descriptors, the plan cache of a global context, the count
// rule, the varying-size rule and the character tables.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <vector>

#include "network/rpc/interp/character_code.h"
#include "network/rpc/interp_fixture.h"

namespace {

using namespace rpctest;

using Plans = InterpTest;

// Used as the pointee in the allocation test below: a pointer element counts as followed only when
// it carries a descriptor like this one.
const ncrftypc kDescInt[] = {el(NCRF_K_B4, 1, 4), end_of_desc()};

// Builds a plan (kept by the test) and returns it.
ncrfimp *build(ncrfctx *cx, const ncrftypc *desc, uint8_t *mode, std::vector<ncrfimp *> *keep) {
  // A failed build leaves this null, so only real plans join keep. The check is an EXPECT because
  // gtest's ASSERT macros need a function that returns void; callers therefore test the result
  // themselves.
  ncrfimp *plan = nullptr;
  EXPECT_EQ(ncrfclm(cx, desc, mode, &plan), 0u);
  if (plan != nullptr) keep->push_back(plan);
  return plan;
}

// A plan ends, like its descriptor, with a marker: an entry whose ctx is null. Mode is read and
// then written back, so it is checked after the build as well.
TEST_F(Plans, ATerminatorAloneGivesOneNullEntry) {
  const ncrftypc empty[] = {end_of_desc()};
  uint8_t mode = NCRF_MODE_WHOLE;
  ncrfimp *plan = build(cx, empty, &mode, &plans);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan[0].ctx, nullptr);
  EXPECT_EQ(plan[0].flg, 0u);
  EXPECT_EQ(plan[0].ppf, nullptr);
  EXPECT_EQ(mode, 0u);
}

TEST_F(Plans, AUnionTakesTwoEntriesAndAPointerInAnArmMarksThePlan) {
  const ncrftypc text[] = {el(NCRF_K_TEXT, 1, 1), end_of_desc()};
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, 16),
      el(NCRF_K_B4, 1, 0),
      el(NCRF_K_UNION, -1, 8),
      el(NCRF_K_B4, 1, 8),
      el(NCRF_K_PTR, 0, 8, text),
      el(NCRF_K_B2, 1, 8),
      el(NCRF_K_UNION_END, 1, 0),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  uint8_t mode = NCRF_MODE_WHOLE;
  ncrfimp *plan = build(cx, desc, &mode, &plans);
  ASSERT_NE(plan, nullptr);
  // record, integer, union begin, union end, record end: the arms take none.
  const ncrftypc *want[] = {&desc[0], &desc[1], &desc[2], &desc[6], &desc[7], nullptr};
  // Entry numbers and descriptor indexes part company after a union: entry 3 is desc[6], because
  // desc[3] to desc[5] are arms. The final null is the plan's own terminator.
  for (size_t i = 0; i < sizeof want / sizeof want[0]; ++i) EXPECT_EQ(plan[i].ctx, want[i]) << i;
  EXPECT_EQ(plan[0].flg & NCRF_PLAN_UNIONPTR, NCRF_PLAN_UNIONPTR);
  // The pointer in the arm is not on the pointer list.
  ASSERT_NE(plan[0].ppf, nullptr);
  // The list ends with 0, which cannot be mistaken for a pointer because entry 0 is the record
  // begin. Here it is present but empty, so the flag on entry 0 is the only sign of the pointer in
  // the arm.
  EXPECT_EQ(plan[0].ppf[0], 0u);
  EXPECT_EQ(plan[0].ppf[1], 0u);
}

TEST_F(Plans, FollowedPointersAreListedAndAVaryingArrayIsMarked) {
  const ncrftypc text[] = {el(NCRF_K_TEXT, 1, 1), end_of_desc()};
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, 24),
      el(NCRF_K_PTR, 0, 0, text),
      el(NCRF_K_PTR, 1, 8),  // not followed: no pointee descriptor
      el(NCRF_K_B4, 1, 16),
      el(NCRF_K_PTR, 0, 16, text),
      el(NCRF_K_B2, -2, 20),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  uint8_t mode = NCRF_MODE_WHOLE;
  ncrfimp *plan = build(cx, desc, &mode, &plans);
  ASSERT_NE(plan, nullptr);
  // The list holds plan entry numbers, not offsets: the pointers at offsets 0 and 16 are entries 1
  // and 4. Entry 2 is left out for want of a pointee.
  EXPECT_EQ(plan[0].ppf[0], 1u);
  EXPECT_EQ(plan[0].ppf[1], 4u);
  EXPECT_EQ(plan[0].ppf[2], 0u);
  // The record itself carries no varying flag; the negative count on the last member is what marks
  // the plan.
  EXPECT_EQ(plan[0].flg & NCRF_PLAN_VARYING, NCRF_PLAN_VARYING);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(plan[7].ctx, nullptr);
}

TEST_F(Plans, TheFirstElementModeStopsAfterTheOuterRecord) {
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD, 1, 12),     el(NCRF_K_B4, 1, 0),          el(NCRF_K_RECORD, 1, 8),
      el(NCRF_K_B4, 1, 4),          el(NCRF_K_RECORD_END, 1, 0),  el(NCRF_K_RECORD_END, 1, 0),
      el(NCRF_K_B4, 1, 12),         end_of_desc(),
  };
  uint8_t mode = NCRF_MODE_FIRST;
  ncrfimp *plan = build(cx, desc, &mode, &plans);
  ASSERT_NE(plan, nullptr);
  // The inner record end at index 4 must not stop the build; only the end that matches the first
  // record does. The integer at offset 12 is thus left out and entry 6 is the terminator.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(plan[i].ctx, &desc[i]) << i;
  EXPECT_EQ(plan[6].ctx, nullptr);
  // A scalar first: that element alone.
  uint8_t m2 = NCRF_MODE_FIRST;
  ncrfimp *one = build(cx, &desc[6], &m2, &plans);
  EXPECT_EQ(one[0].ctx, &desc[6]);
  EXPECT_EQ(one[1].ctx, nullptr);
}

TEST_F(Plans, MalformedDescriptorsAreRefusedAndKeepNothing) {
  const ncrftypc neg_record[] = {el(NCRF_K_RECORD, -1, 8), el(NCRF_K_RECORD_END, 1, 0), end_of_desc()};
  const ncrftypc neg_end[] = {el(NCRF_K_RECORD, 1, 8), el(NCRF_K_B4, 1, 0),
                              el(NCRF_K_RECORD_END, -1, 0), end_of_desc()};
  const ncrftypc lone_end[] = {el(NCRF_K_B4, 1, 4), el(NCRF_K_UNION_END, 1, 0), end_of_desc()};
  const ncrftypc open_union[] = {el(NCRF_K_B4, 1, 8), el(NCRF_K_UNION, -1, 4), el(NCRF_K_B4, 1, 4),
                                 end_of_desc()};
  const ncrftypc k400[] = {el(0x0400, 1, 4), end_of_desc()};
  const ncrftypc two_kinds[] = {el(0x040010, 1, 8), end_of_desc()};
  const ncrftypc signed_ptr[] = {el(NCRF_K_PTR | NCRF_K_SIGNED, 1, 8), end_of_desc()};
  const ncrftypc chunk_inside[] = {el(NCRF_K_RECORD, 1, 8), el(NCRF_K_B4 | NCRF_T_CHUNKED, 1, 0),
                                   el(NCRF_K_RECORD_END, 1, 0), end_of_desc()};
  const struct {
    const char *what;
    const ncrftypc *desc;
    uint32_t rc;
    bool first_only_too;  // also refused when only the first element is planned
  } cases[] = {
      {"negative count on a record begin", neg_record, NCRF_E_DESC, true},
      {"negative count on a record end", neg_end, NCRF_E_DESC, true},
      {"union end without its begin", lone_end, NCRF_E_DESC, false},
      {"union still open", open_union, NCRF_E_DESC, false},
      {"kind 0x0400", k400, NCRF_E_KIND, true},
      {"two kinds at once", two_kinds, NCRF_E_KIND, true},
      {"signed pointer", signed_ptr, NCRF_E_KIND, true},
      {"chunk flag inside a value", chunk_inside, NCRF_E_KIND, true},
  };
  // Taken once before all cases, so a block left behind by any refused build shows up in the final
  // comparison.
  const size_t held = hooks.held.size();
  for (const auto &c : cases) {
    for (uint8_t mode0 : {uint8_t{0}, uint8_t{2}}) {
      // In these two cases the first element is a complete integer and the fault comes after it,
      // so a build that stops there never meets it.
      if (mode0 == 2 && !c.first_only_too) continue;
      uint8_t mode = mode0;
      // Starts as a non-null value to prove that a refused build clears the caller's pointer
      // instead of leaving it untouched.
      ncrfimp *plan = reinterpret_cast<ncrfimp *>(1);
      EXPECT_EQ(ncrfclm(cx, c.desc, &mode, &plan), c.rc) << c.what;
      EXPECT_EQ(plan, nullptr) << c.what;
    }
  }
  EXPECT_EQ(hooks.held.size(), held);
}

// Fails the first allocation, then the second, and so on, until a build needs fewer allocations
// than nth and succeeds. Each failed round must return to the same number of held blocks, which
// covers the release of half-built plans and lists.
TEST_F(Plans, EveryAllocationFailureOfABuildKeepsNothing) {
  std::vector<ncrftypc> desc = {el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, 8 * 40)};
  // Forty followed pointers: the plan and the pointer list both double.
  for (uint32_t i = 0; i < 40; ++i) desc.push_back(el(NCRF_K_PTR, 1, 8 * i, kDescInt));
  desc.push_back(el(NCRF_K_RECORD_END, 1, 0));
  desc.push_back(end_of_desc());
  const size_t before = hooks.held.size();
  for (long nth = 1;; ++nth) {
    hooks.arm(nth);
    uint8_t mode = 0;
    ncrfimp *plan = nullptr;
    const uint32_t rc = ncrfclm(cx, desc.data(), &mode, &plan);
    // Disarmed before the checks so that the armed failure cannot reach later allocations.
    hooks.arm(0);
    if (rc == 0) {
      // The record begin is entry 0, so the fortieth pointer, at list index 39, is entry 40.
      EXPECT_EQ(plan[0].ppf[39], 40u);
      ncrf_plan_free(gcx->mctx, plan);
      // The first success comes one past the number of allocations, so at least three took place
      // and were each made to fail.
      EXPECT_GT(nth, 3);
      break;
    }
    EXPECT_EQ(rc, NCRF_E_NOMEM);
    EXPECT_EQ(plan, nullptr);
    EXPECT_EQ(hooks.held.size(), before) << "failing allocation " << nth;
  }
}

// A bucket holds one plan itself and sends later ones to a shared overflow area, whose size is msz
// and whose used cells are counted by mdx. Of 31 descriptors in one bucket, 30 therefore go to
// overflow.
TEST_F(Plans, DescriptorsOfOneBucketAllStayCachedAndTheOverflowAreaDoubles) {
  // Elements 101 apart have keys 808 apart once shifted by 2: one bucket.
  std::vector<ncrftypc> area(101 * 31 + 1, end_of_desc());
  std::vector<ncrfimp *> got;
  EXPECT_EQ(gcx->msz, 30u);
  for (size_t k = 0; k < 31; ++k) {
    ncrfimp *plan = nullptr;
    ASSERT_EQ(ncrf_plan_get(cx, &area[101 * k], NCRF_MODE_WHOLE, &plan), 0u) << k;
    got.push_back(plan);
    // The 30th overflow cell doubles the area.
    EXPECT_EQ(gcx->msz, k < 30 ? 30u : 60u) << k;
  }
  EXPECT_EQ(gcx->mdx, 30u);
  // Growing the area may move cells but not plans: pointers handed out before the growth must
  // still be the ones found, and a second get must return them instead of building again.
  for (size_t k = 0; k < 31; ++k) {
    EXPECT_EQ(ncrf_plan_find(gcx, &area[101 * k]), got[k]) << k;
    ncrfimp *again = nullptr;
    ASSERT_EQ(ncrf_plan_get(cx, &area[101 * k], NCRF_MODE_WHOLE, &again), 0u);
    EXPECT_EQ(again, got[k]);
  }
  for (size_t k = 1; k < 31; ++k) EXPECT_NE(got[k], got[k - 1]);
  // An address next to them has no plan.
  EXPECT_EQ(ncrf_plan_find(gcx, &area[1]), nullptr);
}

TEST_F(Plans, AFailedGrowthOfTheCacheKeepsItsCellsAndFreesTheNewPlan) {
  std::vector<ncrftypc> area(101 * 31 + 1, end_of_desc());
  // One plan sits in the bucket and 29 in overflow, so the next descriptor is the one that forces
  // growth.
  for (size_t k = 0; k < 30; ++k) {
    ncrfimp *plan = nullptr;
    ASSERT_EQ(ncrf_plan_get(cx, &area[101 * k], NCRF_MODE_WHOLE, &plan), 0u);
  }
  const size_t held = hooks.held.size();
  // The plan is built (one allocation), then growing the cells fails.
  hooks.arm(2);
  ncrfimp *plan = nullptr;
  EXPECT_EQ(ncrf_plan_get(cx, &area[101 * 30], NCRF_MODE_WHOLE, &plan), NCRF_E_NOMEM);
  hooks.arm(0);
  // An equal count means the new plan was released and the old cells were neither lost nor
  // duplicated.
  EXPECT_EQ(hooks.held.size(), held);
  EXPECT_EQ(gcx->msz, 30u);
  EXPECT_EQ(gcx->mdx, 29u);
  EXPECT_NE(ncrf_plan_find(gcx, &area[101 * 29]), nullptr);
  EXPECT_EQ(ncrf_plan_find(gcx, &area[101 * 30]), nullptr);
}

// The cache is keyed by a descriptor's address, not its contents. When that memory is reused for
// another descriptor, a key still in place would return the plan of the old one.
TEST_F(Plans, NeutralisedKeysNoLongerFindTheirPlan) {
  ncrftypc received[] = {el(NCRF_K_B4, 1, 4), end_of_desc()};
  ncrfimp *plan = nullptr;
  ASSERT_EQ(ncrf_plan_get(cx, received, NCRF_MODE_WHOLE, &plan), 0u);
  ncrf_plan_neutralise(gcx, received);
  EXPECT_EQ(ncrf_plan_find(gcx, received), nullptr);
  // Another descriptor at the same address gets a plan of its own; the old
  // one stays in the cache and goes with it (the fixture checks that
  // nothing is left).
  received[0] = el(NCRF_K_B2, 1, 2);
  ncrfimp *fresh = nullptr;
  ASSERT_EQ(ncrf_plan_get(cx, received, NCRF_MODE_WHOLE, &fresh), 0u);
  EXPECT_NE(fresh, plan);
  // Plan entries point into the descriptor and do not copy it.
  EXPECT_EQ(fresh[0].ctx, received);
}

// Signed kinds are widened without sign: the byte 0x80 gives 128, not -128. Four-byte fields are
// little-endian, so 03 00 01 00 gives 0x10003. An integer with the pointer flag is accepted, yet
// its count is 0 although the field holds 5.
TEST_F(Plans, CountFieldsAreReadByKind) {
  const struct {
    uint32_t type;
    uint8_t field[4];
    uint32_t want;
    uint32_t rc;  // a kind that holds no count is refused
  } cases[] = {
      {NCRF_K_B2, {0xff, 0xff}, 65535, 0},
      {NCRF_K_B2 | NCRF_K_SIGNED, {0xff, 0xff}, 65535, 0},
      {NCRF_K_B1, {0xff}, 255, 0},
      {NCRF_K_B1 | NCRF_K_SIGNED, {0x80}, 128, 0},
      {NCRF_K_B4, {0x03, 0x00, 0x01, 0x00}, 0x10003, 0},
      {NCRF_K_B4 | NCRF_K_SIGNED, {0xff, 0xff, 0xff, 0xff}, 0xffffffffu, 0},
      {NCRF_K_WORD, {0x07, 0, 0, 0}, 7, 0},
      {NCRF_K_FLOAT, {0, 0, 0x80, 0x3f}, 0, NCRF_E_DESC},
      {NCRF_K_B8, {1, 0, 0, 0}, 0, NCRF_E_DESC},
      {NCRF_K_TEXT, {1, 0, 0, 0}, 0, NCRF_E_DESC},
      {NCRF_K_B4 | NCRF_T_POINTERS, {5, 0, 0, 0}, 0, 0},
  };
  for (const auto &c : cases) {
    const ncrftypc e = el(c.type, 1, 0);
    // A value no case expects, so the zero after a refusal is shown to have been written.
    uint32_t n = 99;
    EXPECT_EQ(ncrfgc(&e, c.field, &n), c.rc) << std::hex << c.type;
    EXPECT_EQ(n, c.want) << std::hex << c.type;
  }
}

// The count takes 4 bytes and the one declared item 2; padding brings the size to 8, so a second
// item already fits in the declared size.
struct DescTail {
  uint32_t n;
  uint16_t items[1];
};

TEST_F(Plans, AVaryingTailAddsTheElementsBeyondTheFirstRoundedToTheAlignment) {
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_VARYING, 1, sizeof(DescTail)),
      el(NCRF_K_B4, 1, offsetof(DescTail, n)),
      el(NCRF_K_B2, -1, offsetof(DescTail, items)),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  ncrfimp *plan = nullptr;
  ASSERT_EQ(ncrf_plan_get(cx, desc, NCRF_MODE_WHOLE, &plan), 0u);
  const ncrfid *local = native();
  const struct {
    // For n = 3, 4 + 6 = 10 rounds to 12, less 8 gives 4; for n = 6, 16 less 8 gives 8. For n = 0
    // the sum is only 4, and the result must stay 0 and not wrap below zero.
    uint32_t n, extra;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 4}, {6, 8}};
  for (const auto &c : cases) {
    alignas(DescTail) uint8_t buf[64] = {};
    memcpy(buf, &c.n, sizeof c.n);
    uint32_t extra = 99;
    ASSERT_EQ(ncrfiv(cx, buf, plan, local, &extra), 0u);
    // 4 + n * 2 bytes, rounded up to 4, less the declared 8.
    EXPECT_EQ(extra, c.extra) << c.n;
  }
  // A value marked varying without a varying element is malformed.
  const ncrftypc none[] = {el(NCRF_K_RECORD | NCRF_T_VARYING, 1, 4), el(NCRF_K_B4, 1, 0),
                           el(NCRF_K_RECORD_END, 1, 0), end_of_desc()};
  ncrfimp *p2 = nullptr;
  // Planning accepts this descriptor; the missing varying element is noticed only when ncrfiv
  // sizes a value.
  ASSERT_EQ(ncrf_plan_get(cx, none, NCRF_MODE_WHOLE, &p2), 0u);
  uint8_t buf[8] = {};
  uint32_t extra = 0;
  EXPECT_EQ(ncrfiv(cx, buf, p2, local, &extra), NCRF_E_DESC);
}

TEST_F(Plans, TranslatingToEbcdicAndBackGivesEveryCodeUnchanged) {
  uint8_t all[256], there[256], back[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  // The inner call returns its destination, which becomes the source of the way back. The round
  // trip holds only if no two codes share a translation.
  ncrfea(back, ncrfae(there, all, 256), 256);
  EXPECT_EQ(memcmp(back, all, 256), 0);
  // In place, and a code of the table's nine changed entries.
  uint8_t bang = '!';
  EXPECT_EQ(*ncrfae(&bang, &bang, 1), 0x4f);
}

// The element record is described by its own kind of descriptor. Its pointer member leads back to
// ctx_ctx, since a pointee is again a run of such elements.
TEST_F(Plans, TheDescriptorsOfDescriptorsDescribeTheElementRecord) {
  EXPECT_EQ(ctx_ctx[0].siz, sizeof(ncrftypc));
  EXPECT_EQ(ctx_ctx[3].siz, offsetof(ncrftypc, ptr));
  EXPECT_EQ(ctx_ctx[3].ptr, ctx_ctx);
  EXPECT_EQ(ctx_ctx[5].siz, offsetof(ncrftypc, siz));
  EXPECT_EQ(table_ctx[0].ptr, ctx_ctx);
  EXPECT_EQ(table_ctx[0].count, 0);
  uint32_t size = 0;
  uint8_t mode = NCRF_MODE_WHOLE;
  ncrfimp *plan = nullptr;
  // Laid out natively, the element record is as the compiler lays it out.
  ASSERT_EQ(ncrfosz(cx, ctx_ctx, &size, &mode, native(), &plan), 0u);
  EXPECT_EQ(size, sizeof(ncrftypc));
  // Positions computed from the kinds must agree with the offsets written in the descriptor, which
  // come from the compiler.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(plan[i].pos, ctx_ctx[i].siz) << i;
  // Plans from ncrfosz belong to the caller, unlike those from ncrf_plan_get, which the cache
  // keeps. This one must go before the next call overwrites the pointer.
  ncrf_plan_free(gcx->mctx, plan);
  // For the i386: 20 bytes.
  ASSERT_EQ(ncrfosz(cx, ctx_ctx, &size, &mode, &i386, &plan), 0u);
  // The descriptor still states native sizes, so this result shows that the layout is worked out
  // for the target and not copied from siz.
  EXPECT_EQ(size, 20u);
  ncrf_plan_free(gcx->mctx, plan);
}

}  // namespace
