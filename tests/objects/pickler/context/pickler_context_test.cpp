// The pickler context: what kopeini takes from which allocator, what it
// fills in, and that kopedst gives everything back.
#include <gtest/gtest.h>
#include <string.h>

#include "nls/handles/language_environment.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/pickler/pickler_support.h"

namespace {

using picklertest::Allocs;
using picklertest::PicklerTest;
using picklertest::pair_alloc;
using picklertest::pair_free;
using picklertest::pair_realloc;

TEST_F(PicklerTest, ContextTakesItsRecordsFromTheLongTermAllocator) {
  // The context, its language handle and its conversion record.
  EXPECT_EQ(lt.sizes, (std::vector<size_t>{sizeof(kopectx), sizeof(lxhnd), sizeof(kopxf)}));
  EXPECT_EQ(st.taken(), 0u);
  EXPECT_EQ(ctx->ltmemctx_kopectx, &lt);
  EXPECT_EQ(ctx->ltalc_kopectx, &pair_alloc);
  EXPECT_EQ(ctx->ltrlc_kopectx, &pair_realloc);
  EXPECT_EQ(ctx->ltfre_kopectx, &pair_free);
  EXPECT_EQ(ctx->stmemctx_kopectx, &st);
  EXPECT_EQ(ctx->stalc_kopectx, &pair_alloc);
  EXPECT_EQ(ctx->strlc_kopectx, &pair_realloc);
  EXPECT_EQ(ctx->stfre_kopectx, &pair_free);
  EXPECT_EQ(ctx->tdscells_kopectx, nullptr);
  EXPECT_EQ(ctx->tdstmp_kopectx, nullptr);
  EXPECT_EQ(ctx->gloptr_kopectx, &glo);
  // The varray constants: the count lies 4 bytes before the elements.
  ASSERT_EQ(ctx->varraydf_kopectx, &kopfvdef);
  EXPECT_EQ(kopfvdef.off_kopfvd, 0u);
  EXPECT_EQ(kopfvdef.cnt_kopfvd, 4u);
  // The language handle is the current language, in long-term memory.
  ASSERT_NE(ctx->lid_kopectx, nullptr);
  EXPECT_EQ(lt.live.count(ctx->lid_kopectx), 1u);
  lxhnd current{};
  ASSERT_NE(lxhcurrlangid(&current, &glo), nullptr);
  EXPECT_EQ(memcmp(&current, ctx->lid_kopectx, sizeof current), 0);
  // The run state starts idle with its conversion record.
  const koper& rs = ctx->rs_kopectx;
  ASSERT_NE(rs.xfmt_koper, nullptr);
  EXPECT_EQ(lt.live.count(rs.xfmt_koper), 1u);
  EXPECT_EQ(rs.jval_koper, 0u);
  EXPECT_EQ(rs.nbrw_koper, 0u);
  EXPECT_EQ(rs.scnb_koper, 0u);
  EXPECT_EQ(rs.todo_koper, nullptr);
  EXPECT_EQ(rs.pdar_koper, nullptr);
  EXPECT_EQ(rs.upat_koper, nullptr);
}

TEST_F(PicklerTest, DestroyingTheContextGivesBackEveryBlock) {
  // Cells with an attribute list and a segment copy, and a work buffer
  // that was never copied out.
  const uint32_t obj = koptcadt(ctx);
  ASSERT_EQ(koptadelt(ctx, obj, koptdate(ctx)), obj);
  ASSERT_NE(koptupt(ctx, 0, kopt_date), 0u);
  ASSERT_NE(koptsize(ctx, obj), 0);
  ASSERT_NE(ctx->tdstmp_kopectx, nullptr);
  const size_t lt_taken = lt.taken();
  kopedst(ctx);
  ctx = nullptr;
  EXPECT_TRUE(lt.live.empty());
  EXPECT_TRUE(st.live.empty());
  EXPECT_EQ(lt.frees, lt_taken);
  EXPECT_EQ(lt.bad_frees + st.bad_frees, 0u);
}

TEST_F(PicklerTest, ContextCreationFailsCleanlyAtEveryAllocation) {
  for (size_t n = 1; n <= 3; ++n) {
    Allocs a;
    a.fail_at = n;
    kopectx* c =
        kopeini(&a, pair_alloc, pair_realloc, pair_free, &st, pair_alloc, pair_realloc, pair_free, &glo);
    EXPECT_EQ(c, nullptr) << "allocation " << n;
    EXPECT_TRUE(a.live.empty()) << "allocation " << n;
  }
}

TEST_F(PicklerTest, ContextNeedsItsAllocatorFunctions) {
  Allocs a;
  EXPECT_EQ(kopeini(&a, nullptr, pair_realloc, pair_free, &a, pair_alloc, pair_realloc, pair_free, &glo),
            nullptr);
  EXPECT_EQ(kopeini(&a, pair_alloc, pair_realloc, pair_free, &a, pair_alloc, pair_realloc, nullptr, &glo),
            nullptr);
  EXPECT_EQ(a.taken(), 0u);
}

TEST_F(PicklerTest, AContextWithoutGlobalizationHasNoLanguage) {
  Allocs a;
  kopectx* c =
      kopeini(&a, pair_alloc, pair_realloc, pair_free, &a, pair_alloc, pair_realloc, pair_free, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->lid_kopectx, nullptr);
  EXPECT_EQ(a.live.size(), 2u);  // the context and its conversion record
  kopedst(c);
  EXPECT_TRUE(a.live.empty());
  EXPECT_EQ(a.bad_frees, 0u);
}

TEST(PicklerContext, DestroyingNoContextDoesNothing) { kopedst(nullptr); }

TEST_F(PicklerTest, ARawValueIsFreedFromItsLengthWord) {
  // A TDS copied into long-term memory and handed out past its length.
  auto* copy = static_cast<uint8_t*>(koputilcpyraw(&lt, pair_alloc, kopt_date));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(lt.live.count(copy), 1u);
  const size_t before = lt.live.size();
  koputildestraw(ctx, copy + 4);
  EXPECT_EQ(lt.live.size(), before - 1);
  EXPECT_EQ(lt.live.count(copy), 0u);
  EXPECT_EQ(lt.bad_frees, 0u);
  koputildestraw(ctx, nullptr);
  EXPECT_EQ(lt.live.size(), before - 1);
}

}  // namespace
