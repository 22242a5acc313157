// Meta context and sub-library descriptor records.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/registry/meta_context.h"

namespace {

int g_called_with = 0;
void OpZero(lslpd *pd) { g_called_with = static_cast<int>(pd->cnt_lslpd); }

TEST(MetaContext, DescriptorHoldsExactlyItsOperations) {
  // A three-operation descriptor is smaller than one with the full table.
  EXPECT_LT(lslpdsize(3), sizeof(lslpd));
  EXPECT_EQ(lslpdsize(LSLPD_MAXFUNCS), sizeof(lslpd));
  // Room for the full table, so that the compiler's bounds checks do not
  // object to the header fields; only the first three entries are used.
  auto *pd = static_cast<lslpd *>(std::malloc(lslpdsize(LSLPD_MAXFUNCS)));
  ASSERT_NE(pd, nullptr);
  pd->ctx_lslpd = nullptr;
  pd->cnt_lslpd = 3;
  pd->hdr_lslpd.funcs_lslpdh[0] = reinterpret_cast<lslpdfn>(OpZero);
  pd->hdr_lslpd.funcs_lslpdh[1] = nullptr;
  pd->hdr_lslpd.funcs_lslpdh[2] = nullptr;
  // Operation 0 called with the descriptor first.
  reinterpret_cast<void (*)(lslpd *)>(lslpdop(pd, 0))(pd);
  EXPECT_EQ(g_called_with, 3);
  EXPECT_EQ(lslpdop(pd, 3), nullptr);  // outside the table
  EXPECT_EQ(lslpdop(nullptr, 0), nullptr);
  std::free(pd);
}

TEST(MetaContext, BasicSlotsFollowTheSubLibraries) {
  lslmc mc{};
  EXPECT_EQ(sizeof(mc.basic_lslmc) / sizeof(mc.basic_lslmc[0]), 5u);
  lslpd prd{};
  mc.cnt_lslmc = LSLMC_NBASIC;
  mc.basic_lslmc[LSLMC_SLOT_PRD] = &prd;
  mc.pd_lslmc = &prd;
  EXPECT_EQ(mc.basic_lslmc[2], mc.pd_lslmc);
  EXPECT_EQ(LSLMC_SLOT_MEM, 0);
  EXPECT_EQ(LSLMC_SLOT_SYS, 4);
}

}  // namespace
