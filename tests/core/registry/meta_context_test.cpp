// Meta context and sub-library descriptor records.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/child_check.h"
#include "core/errors/error_manager.h"
#include "core/files/file_manager.h"
#include "core/memory/memory_manager.h"
#include "core/registry/meta_context.h"
#include "core/registry/meta_process.h"
#include "core/registry/product_registry.h"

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

// On the meta context the process start-up hands out, each basic slot leads
// to the sub-library it names: an operation taken from the slot by that
// sub-library's operation number does that sub-library's work. (Start-up is
// process-wide, so this runs in a child.)
TEST(MetaContext, BasicSlotsFollowTheSubLibraries) {
  expect_in_child([] {
    lslmc *meta = lpminit();
    CHILD_CHECK(meta != nullptr);
    CHILD_CHECK(meta->cnt_lslmc == LSLMC_NBASIC);
    for (int slot = 0; slot < LSLMC_NBASIC; ++slot) {
      CHILD_CHECK_CASE(meta->basic_lslmc[slot] != nullptr, "slot");
    }

    // Memory manager: a block from its top heap, and back.
    lslpd *mem = meta->basic_lslmc[LSLMC_SLOT_MEM];
    auto *mctx = static_cast<lmmctx *>(mem->ctx_lslpd);
    lmmhp *top = reinterpret_cast<lmmgtophpfn>(lslpdop(mem, LMMPTOPHP))(mctx);
    CHILD_CHECK(top != nullptr);
    void *block = reinterpret_cast<lmmgmallocfn>(lslpdop(mem, LMMPMALLOC))(mctx, top, 64, 0, "t", 1);
    CHILD_CHECK(block != nullptr);
    CHILD_CHECK(reinterpret_cast<lmmgfreefn>(lslpdop(mem, LMMPFREE))(mctx, top, block, 0) == 0);

    // Product manager: the descriptor pd_lslmc names; a component context
    // saved through it is found by name.
    lslpd *prd = meta->basic_lslmc[LSLMC_SLOT_PRD];
    CHILD_CHECK(prd == meta->pd_lslmc);
    int value = 0;
    CHILD_CHECK(reinterpret_cast<lpmpsavecompctxfn>(lslpdop(prd, LPMSAVECOMPCTX))(meta, "slot", &value, 0) == 0);
    CHILD_CHECK(lpmpgetcompctx(meta, "slot") == &value);

    // Error manager: an entry recorded through it lands on the meta
    // context's stack.
    lslpd *err = meta->basic_lslmc[LSLMC_SLOT_ERR];
    CHILD_CHECK(err->cnt_lslpd == LEMARRSZ);
    auto *lem = static_cast<lemctx *>(err->ctx_lslpd);
    lwemfa *fac = lempfaa(lem, nullptr, "PRODX", "SLT", 3, 4);
    using recfn = void (*)(lemctx *, lwemfa *, int32_t, int32_t, ...);
    reinterpret_cast<recfn>(lslpdop(err, LEMREC))(lem, fac, 17, LWEMSVRCD, 0);
    CHILD_CHECK(lwemgec(meta->comstk_lslmc, 1) == 17);
    lwemces(meta->comstk_lslmc);
    lempfaf(lem, fac);

    // File manager: its context belongs to this meta context.
    lslpd *fil = meta->basic_lslmc[LSLMC_SLOT_FIL];
    CHILD_CHECK(fil->cnt_lslpd == LFIFUN_SIZE);
    CHILD_CHECK(static_cast<lfictx *>(fil->ctx_lslpd)->meta_lfictx == meta);
    CHILD_CHECK(lpmterm(meta) == 0);
  });
}

}  // namespace
