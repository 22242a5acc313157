// Layout of descriptors for a representation: the i386 decoded from its
// descriptor, this machine's own, and representations written for a case.
#include <gtest/gtest.h>
#include <stddef.h>

#include <vector>

#include "network/rpc/interp_fixture.h"

namespace {

using namespace rpctest;

using Layout = InterpTest;

// {1-byte, 4-byte} as a record.
const ncrftypc kByteInt[] = {
    el(NCRF_K_RECORD, 1, 8), el(NCRF_K_B1, 1, 0), el(NCRF_K_B4, 1, 4),
    el(NCRF_K_RECORD_END, 1, 0), end_of_desc(),
};

TEST_F(Layout, AByteAndAnIntegerUnderEachRepresentation) {
  ncrfid packed = i386;
  // Alignments are held as masks, one less than the byte count: 3 means a multiple of 4, so 0
  // means no padding. The integer then follows the byte at offset 1 and the record ends at 1 + 4 =
  // 5.
  packed.b1_align = packed.b2_align = packed.b4_align = packed.b8_align = packed.word_align = 0;
  packed.ptr_align = packed.struct_align = packed.float_align = packed.double_align = 0;
  packed.bigzel_align = 0;
  const struct {
    const char *what;
    const ncrfid *rep;
    uint32_t second, size;
  } cases[] = {
      {"i386", &i386, 4, 8},
      {"native", native(), 4, 8},
      {"no alignment", &packed, 1, 5},
  };
  for (const auto &c : cases) {
    uint32_t size = 0;
    ncrfimp *plan = layout(kByteInt, c.rep, &size);
    ASSERT_NE(plan, nullptr) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
    EXPECT_EQ(plan[0].size, c.size) << c.what;
    EXPECT_EQ(plan[1].pos, 0u) << c.what;
    EXPECT_EQ(plan[2].pos, c.second) << c.what;
    EXPECT_EQ(plan[3].pos, c.size) << c.what;  // the record's end
    EXPECT_EQ(plan[4].ctx, nullptr) << c.what;
  }
}

TEST_F(Layout, APointerAfterAnIntegerIsEightBytesOnForThisMachine) {
  const ncrftypc text[] = {el(NCRF_K_TEXT, 1, 1), end_of_desc()};
  // The sizes and offsets written here are this machine's, 16 and 8. The i386 result has to come
  // from the representation instead: a 4-byte pointer at offset 4, 8 bytes in all.
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, 16), el(NCRF_K_B4, 1, 0), el(NCRF_K_PTR, 0, 8, text),
      el(NCRF_K_RECORD_END, 1, 0), end_of_desc(),
  };
  uint32_t size = 0;
  ncrfimp *p32 = layout(desc, &i386, &size);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(p32[2].pos, 4u);
  ASSERT_NE(p32[0].ppf, nullptr);
  EXPECT_EQ(p32[0].ppf[0], 2u);
  ncrfimp *p64 = layout(desc, native(), &size);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(p64[2].pos, 8u);
}

TEST_F(Layout, ADoubleFirstRecordTakesTwiceTheDoubleAlignment) {
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD, 1, 16), el(NCRF_K_DOUBLE, 1, 0), el(NCRF_K_B4, 1, 8),
      el(NCRF_K_RECORD_END, 1, 0), end_of_desc(),
  };
  ncrfid rule = i386;  // doubles aligned to 4
  // With this flag, a record that begins with a double has its alignment mask raised from 3 (4
  // bytes) to 7 (8 bytes).
  rule.flags |= 0x10;
  uint32_t align = 0;
  ASSERT_EQ(ncrfila(desc, &align, &rule), 0u);
  EXPECT_EQ(align, 7u);
  ASSERT_EQ(ncrfila(desc, &align, &i386), 0u);
  EXPECT_EQ(align, 3u);
  // Only the tail padding differs: the fields end at 12 under both rules, which is already a
  // multiple of 4 but goes up to 16 when the record aligns on 8.
  uint32_t size = 0;
  layout(desc, &rule, &size);
  EXPECT_EQ(size, 16u);  // 8 + 4, padded to 8
  layout(desc, &i386, &size);
  EXPECT_EQ(size, 12u);
}

TEST_F(Layout, AUnionTakesItsLargestArmRoundedUnlessTheRepresentationSaysNot) {
  // Arms of 6 and 4 bytes: 6, rounded up to the 4-byte alignment.
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD, 1, 12), el(NCRF_K_B4, 1, 0), el(NCRF_K_UNION, -1, 4),
      el(NCRF_K_B2, 3, 4), el(NCRF_K_B4, 1, 4), el(NCRF_K_UNION_END, 1, 0),
      el(NCRF_K_RECORD_END, 1, 0), end_of_desc(),
  };
  const ncrftypc two_eight[] = {
      el(NCRF_K_UNION, 1, 8), el(NCRF_K_B2, 1, 0), el(NCRF_K_B8, 1, 0),
      el(NCRF_K_UNION_END, 1, 0), end_of_desc(),
  };
  ncrfid unrounded = i386;
  // This flag keeps a union at the exact size of its largest arm. The union in desc starts at
  // offset 4, so it ends at 4 + 6 = 10 instead of 4 + 8 = 12. The record's own end is still padded
  // to 4, so its size is 12 either way and only the union's end entry shows the difference.
  unrounded.flags |= 0x04000000;
  const struct {
    const char *what;
    const ncrftypc *desc;
    const ncrfid *rep;
    uint32_t union_end, size;
  } cases[] = {
      {"6 and 4, rounded", desc, &i386, 12, 12},
      {"6 and 4, not rounded", desc, &unrounded, 10, 12},
      {"2 and 8, i386", two_eight, &i386, 8, 8},
      {"2 and 8, native", two_eight, native(), 8, 8},
  };
  for (const auto &c : cases) {
    uint32_t size = 0;
    // A union's arms get no entries of their own in the plan: its start is followed directly by
    // its end. For desc the entries run record, integer, union, union end, so the end is entry 3
    // although it is element 5 of the descriptor.
    ncrfimp *plan = layout(c.desc, c.rep, &size);
    ASSERT_NE(plan, nullptr) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
    // The union's end entry holds the offset after it.
    const uint32_t end_entry = c.desc == desc ? 3 : 1;
    EXPECT_EQ(plan[end_entry].pos, c.union_end) << c.what;
    EXPECT_EQ(plan[end_entry].ctx->type, static_cast<uint32_t>(NCRF_K_UNION_END)) << c.what;
  }
}

TEST_F(Layout, ARecordArmCountsTheGapsBetweenItsFields) {
  // {1-byte, 4-byte, 1-byte} in a union: 12 bytes where integers align on
  // 4, as the machine lays it out, not 1 + 4 + 1 rounded to 8.
  struct Gappy {
    union {
      int16_t x;
      struct {
        int8_t a;
        int32_t b;
        int8_t c;
      } r;
    } u;
    int32_t after;
  };
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD, 1, sizeof(Gappy)),
      el(NCRF_K_UNION, 1, 0),
      el(NCRF_K_B2, 1, 0),
      el(NCRF_K_RECORD, 1, 12),
      el(NCRF_K_B1, 1, 0),
      el(NCRF_K_B4, 1, 4),
      el(NCRF_K_B1, 1, 8),
      el(NCRF_K_RECORD_END, 1, 0),
      el(NCRF_K_UNION_END, 1, 0),
      el(NCRF_K_B4, 1, offsetof(Gappy, after)),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  for (const ncrfid *rep : {native(), static_cast<const ncrfid *>(&i386)}) {
    uint32_t size = 0;
    ncrfimp *plan = layout(desc, rep, &size);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(size, sizeof(Gappy));
    // The nested record belongs to an arm, so it has no entries either: entry 2 is the union's
    // end, and entry 3 is the integer that is element 9 of the descriptor.
    EXPECT_EQ(plan[2].pos, 12u) << "the union ends after 12 bytes";
    EXPECT_EQ(plan[3].pos, offsetof(Gappy, after));
  }
}

TEST_F(Layout, ARepeatedRecordIsLaidOutBackToBack) {
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD, 3, 24), el(NCRF_K_B1, 1, 0), el(NCRF_K_B4, 1, 4),
      el(NCRF_K_RECORD_END, 1, 0), el(NCRF_K_B2, 1, 24), end_of_desc(),
  };
  for (const ncrfid *rep : {static_cast<const ncrfid *>(&i386), native()}) {
    uint32_t size = 0;
    ncrfimp *plan = layout(desc, rep, &size);
    // Three records of 8 bytes take 24 and the 2-byte integer adds 2. That integer stands outside
    // the record, so nothing pads the total to a multiple of 4.
    EXPECT_EQ(size, 26u);
    EXPECT_EQ(plan[0].flg & NCRF_PLAN_REPEATED, NCRF_PLAN_REPEATED);
    EXPECT_EQ(plan[4].pos, 24u);  // the 2-byte integer after the three
    EXPECT_EQ(plan[4].ctx, &desc[4]);
    uint8_t mode = NCRF_MODE_SIZE;
    uint32_t first = 0;
    // The size mode needs no plan and stops after the first element. For a record it includes the
    // repetitions, 3 * 8 = 24, whereas a scalar's count is left out: seven 2-byte integers give 2
    // in a later test.
    ASSERT_EQ(ncrfosz(cx, desc, &first, &mode, rep, nullptr), 0u);
    EXPECT_EQ(first, 24u);
  }
}

TEST_F(Layout, HugeRepetitionsAreSizedAtOnceAndRefusedBeyondFourGigabytes) {
  // 1000 * 8 = 8000 fits, but 0x7fffffff * 8 = 17179869176 is more than a 32-bit size can hold, so
  // that descriptor is refused and the size reads 0.
  const struct {
    int32_t count;
    uint32_t rc, size;
  } cases[] = {{1000, 0, 8000}, {0x7fffffff, NCRF_E_DESC, 0}};
  for (const auto &c : cases) {
    const ncrftypc desc[] = {el(NCRF_K_RECORD, c.count, 8), el(NCRF_K_B1, 1, 0), el(NCRF_K_B4, 1, 4),
                             el(NCRF_K_RECORD_END, 1, 0), end_of_desc()};
    uint32_t size = 0;
    uint8_t mode = NCRF_MODE_WHOLE;
    ncrfimp *plan = nullptr;
    EXPECT_EQ(ncrfosz(cx, desc, &size, &mode, native(), &plan), c.rc) << c.count;
    EXPECT_EQ(size, c.size) << c.count;
    if (plan != nullptr) plans.push_back(plan);
  }
}

TEST_F(Layout, ScalarsThatNeedNoConversionFormOneRun) {
  const ncrftypc three[] = {el(NCRF_K_B4, 1, 4), el(NCRF_K_B4, 1, 4), el(NCRF_K_B4, 1, 8),
                            end_of_desc()};
  uint32_t size = 0;
  for (const ncrfid *rep : {static_cast<const ncrfid *>(&i386), native()}) {
    ncrfimp *plan = layout(three, rep, &size);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(plan[0].sklen, 12u);
    EXPECT_EQ(plan[0].skm, 3u);
  }
  // A peer of another 4-byte order: no run.
  cx->flags = 0x200000;
  // The context's flag decides here even though the representation passed is this machine's own,
  // so a matching representation is not enough to form a run.
  ncrfimp *apart = layout(three, native(), &size);
  EXPECT_EQ(apart[0].sklen, 0u);
  EXPECT_EQ(apart[0].skm, 0u);
  // The next layout uses the same context; with the flag still set, the integer in that record
  // could not join a run.
  cx->flags = 0;
  // The padding between a byte and an integer is part of the run.
  ncrfimp *rec = layout(kByteInt, native(), &size);
  EXPECT_EQ(rec[1].sklen, 8u);
  EXPECT_EQ(rec[1].skm, 3u);
}

TEST_F(Layout, TheSizeModeGivesTheFirstElementsSizeWhateverItsCount) {
  const ncrftypc twos[] = {el(NCRF_K_B2, 7, 14), end_of_desc()};
  ncrfid wide = i386;
  // Widening the 2-byte integer shows where the answer comes from: it is the representation's
  // b2_size, now 4, and neither the count of 7 nor the declared 14 enters into it.
  wide.b2_size = 4;
  for (const ncrfid *rep : {static_cast<const ncrfid *>(&i386), static_cast<const ncrfid *>(&wide)}) {
    uint8_t mode = NCRF_MODE_SIZE;
    uint32_t size = 0;
    ASSERT_EQ(ncrfosz(cx, twos, &size, &mode, rep, nullptr), 0u);
    EXPECT_EQ(size, rep->b2_size);
  }
}

TEST_F(Layout, MalformedAndTooDeepDescriptorsAreRefusedAndKeepNothing) {
  std::vector<ncrftypc> deep;
  for (int i = 0; i < 17; ++i) deep.push_back(el(NCRF_K_RECORD, 1, 4));
  deep.push_back(el(NCRF_K_B4, 1, 0));
  for (int i = 0; i < 17; ++i) deep.push_back(el(NCRF_K_RECORD_END, 1, 0));
  deep.push_back(end_of_desc());
  // Leaving out the first record start, the last record end and the terminator gives sixteen
  // balanced records around the integer; the terminator is then put back. This is the deepest
  // record nesting the test expects to be accepted.
  std::vector<ncrftypc> sixteen(deep.begin() + 1, deep.end() - 2);
  sixteen.push_back(end_of_desc());
  std::vector<ncrftypc> deep_unions = {el(NCRF_K_B4, 1, 0)};
  for (int i = 0; i < 17; ++i) deep_unions.push_back(el(NCRF_K_UNION, -1, 4));
  deep_unions.push_back(el(NCRF_K_B4, 1, 4));
  for (int i = 0; i < 17; ++i) deep_unions.push_back(el(NCRF_K_UNION_END, 1, 0));
  deep_unions.push_back(end_of_desc());
  const ncrftypc open_record[] = {el(NCRF_K_RECORD, 1, 4), el(NCRF_K_B4, 1, 0), end_of_desc()};
  const ncrftypc lone_end[] = {el(NCRF_K_UNION_END, 1, 0), end_of_desc()};
  const ncrftypc bad_kind[] = {el(NCRF_K_RECORD, 1, 4), el(0x0400, 1, 0), el(NCRF_K_RECORD_END, 1, 0),
                               end_of_desc()};
  const ncrftypc neg_end[] = {el(NCRF_K_UNION, 1, 4), el(NCRF_K_B4, 1, 0), el(NCRF_K_UNION_END, -2, 0),
                              end_of_desc()};
  const struct {
    const char *what;
    const ncrftypc *desc;
    uint32_t rc;
  } cases[] = {
      {"seventeen records deep", deep.data(), NCRF_E_DESC},
      {"sixteen records deep", sixteen.data(), 0},
      {"seventeen unions deep", deep_unions.data(), NCRF_E_DESC},
      {"record left open", open_record, NCRF_E_DESC},
      {"union end alone", lone_end, NCRF_E_DESC},
      {"unknown kind", bad_kind, NCRF_E_KIND},
      {"negative count on a union end", neg_end, NCRF_E_DESC},
  };
  // The fixture has already made its stream and context, so later counts are compared with this
  // starting value and not with zero.
  const size_t held = hooks.held.size();
  for (const auto &c : cases) {
    uint32_t size = 0;
    uint8_t mode = NCRF_MODE_WHOLE;
    ncrfimp *plan = nullptr;
    EXPECT_EQ(ncrfosz(cx, c.desc, &size, &mode, native(), &plan), c.rc) << c.what;
    // An accepted plan is freed here and not kept in plans, because the count is compared at once,
    // well before TearDown.
    if (plan != nullptr) ncrf_plan_free(gcx->mctx, plan);
    EXPECT_EQ(hooks.held.size(), held) << c.what;
  }
}

TEST_F(Layout, AllocationFailuresKeepNoPlan) {
  // Forty 8-byte pointers make the 320 bytes expected below; the records they point to add nothing
  // to the size.
  std::vector<ncrftypc> desc = {el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, 8 * 40)};
  for (uint32_t i = 0; i < 40; ++i) desc.push_back(el(NCRF_K_PTR, 1, 8 * i, kByteInt));
  desc.push_back(el(NCRF_K_RECORD_END, 1, 0));
  desc.push_back(end_of_desc());
  const size_t held = hooks.held.size();
  // Each pass makes a later allocation fail, first the first, then the second, until the layout
  // needs fewer than nth and succeeds. Success is the only way out of the loop, so by then each
  // allocation the layout makes has had its turn to fail.
  for (long nth = 1;; ++nth) {
    hooks.arm(nth);
    uint32_t size = 0;
    uint8_t mode = NCRF_MODE_WHOLE;
    ncrfimp *plan = nullptr;
    const uint32_t rc = ncrfosz(cx, desc.data(), &size, &mode, native(), &plan);
    hooks.arm(0);
    if (rc == 0) {
      EXPECT_EQ(size, 320u);
      ncrf_plan_free(gcx->mctx, plan);
      break;
    }
    EXPECT_EQ(rc, NCRF_E_NOMEM);
    EXPECT_EQ(plan, nullptr);
    EXPECT_EQ(hooks.held.size(), held);
  }
}

}  // namespace
