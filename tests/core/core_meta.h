// A meta context with the four core sub-libraries registered in it (memory
// manager, product manager, file manager, error manager), built the way the
// process start-up builds it but without publishing it, for the tests of
// those sub-libraries; readers of error entries; and (from support) a leak
// check for code that runs in a child process.
#ifndef MORVEX_TESTS_CORE_CORE_META_H
#define MORVEX_TESTS_CORE_CORE_META_H

#include <gtest/gtest.h>

#include <string>

#include "core/errors/error_manager.h"
#include "core/errors/error_stack.h"
#include "core/files/file_manager.h"
#include "core/memory/memory_manager.h"
#include "core/registry/meta_process.h"
#include "core/registry/product_registry.h"
#include "support/leak_check.h"

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(slslameta(sizeof(lslmc), &meta_, &hwa_), 0);
    meta_->cnt_lslmc = LSLMC_NBASIC;
    meta_->comstk_lslmc = lwemist(LWEM_DEFAULT_LANGUAGE);
    ASSERT_NE(meta_->comstk_lslmc, nullptr);
    slslini(hwa_, meta_);
    for (lpmrfn f : kRoutines) ASSERT_EQ(f(meta_, hwa_, 0), 0);
    meta_->excrec_lslmc = 1;
  }

  void TearDown() override {
    slwmmfailat(0);
    if (meta_ == nullptr) return;
    meta_->excrec_lslmc = 0;
    for (size_t i = 4; i-- > 0;) {
      if (meta_->basic_lslmc[kSlots[i]] != nullptr) {
        EXPECT_EQ(kRoutines[i](meta_, hwa_, 1), 0);
      }
    }
    lwemdst(meta_->comstk_lslmc);
    slslfmeta(meta_, hwa_);
  }

  lwemictx *stk() { return meta_->comstk_lslmc; }
  uint32_t depth() { return lwemged(stk()); }
  lpmpcx *pm() { return lpmpgpm(meta_); }
  lemctx *lem() {
    return static_cast<lemctx *>(meta_->basic_lslmc[LSLMC_SLOT_ERR]->ctx_lslpd);
  }
  lfictx *lfi() {
    return static_cast<lfictx *>(meta_->basic_lslmc[LSLMC_SLOT_FIL]->ctx_lslpd);
  }

  // Message number, internal code, facility and the text argument k of the
  // entry at position n.
  int32_t errnum(uint32_t n = 1) { return lwemgec(stk(), n); }
  int32_t icode(uint32_t n = 1) { return lwemgia(stk(), n); }
  std::string facility(uint32_t n = 1) {
    char buf[16] = {};
    return lwemgef(stk(), n, buf, sizeof buf) > 0 ? buf : "";
  }
  std::string product(uint32_t n = 1) {
    char buf[16] = {};
    return lwemgpd(stk(), n, buf, sizeof buf) > 0 ? buf : "";
  }
  std::string text(uint32_t n, uint32_t k) {
    void *val = nullptr;
    if (lwemgnp(stk(), n, k, &val) != lwsfttxp || val == nullptr) return "?";
    return *static_cast<const char *const *>(val);
  }
  // Number of marked entries among the newest n.
  int marks(uint32_t n) {
    int m = 0;
    for (uint32_t i = 1; i <= n; i++) m += lwemimk(stk(), i) == 1;
    return m;
  }

  static constexpr lpmrfn kRoutines[4] = {lmmrist, lpmrist, lfirist, lemrist};
  static constexpr lslmcslot kSlots[4] = {LSLMC_SLOT_MEM, LSLMC_SLOT_PRD,
                                          LSLMC_SLOT_FIL, LSLMC_SLOT_ERR};

  lslmc *meta_ = nullptr;
  void **hwa_ = nullptr;
};

#endif  // MORVEX_TESTS_CORE_CORE_META_H
