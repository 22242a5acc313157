// A meta context with an error stack and the memory manager registered in
// it, for the memory manager's tests; and readers of the error entries the
// manager records.
#ifndef MORVEX_TESTS_CORE_MEMORY_FIXTURE_H
#define MORVEX_TESTS_CORE_MEMORY_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "core/errors/error_stack.h"
#include "core/memory/memory_manager.h"
#include "core/registry/meta_context.h"
#include "core/threads/thread_services.h"

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    meta_.cnt_lslmc = LSLMC_NBASIC;
    meta_.comstk_lslmc = lwemist(LWEM_DEFAULT_LANGUAGE);
    ASSERT_NE(meta_.comstk_lslmc, nullptr);
    meta_.excrec_lslmc = 1;
    ASSERT_EQ(lmmrist(&meta_, nullptr, 0), 0);
    ctx_ = lmmgctx(&meta_);
    ASSERT_NE(ctx_, nullptr);
    root_ = lmmgtophp(ctx_);
    ASSERT_NE(root_, nullptr);
  }

  void TearDown() override {
    slwmmfailat(0);
    if (meta_.basic_lslmc[LSLMC_SLOT_MEM] != nullptr) {
      EXPECT_EQ(lmmrist(&meta_, nullptr, 1), 0);
    }
    lwemdst(meta_.comstk_lslmc);
  }

  lwemictx *stk() { return meta_.comstk_lslmc; }
  uint32_t depth() { return lwemged(stk()); }

  // A child heap of the root with the given model (null: standard).
  lmmhp *child(const lmmmfp *ops = nullptr, lmmhp *parent = nullptr) {
    lmmhp *h = nullptr;
    EXPECT_EQ(lmmghpinit(ctx_, &h, parent != nullptr ? parent : root_, 0,
                         nullptr, __FILE__, __LINE__, ops),
              0);
    return h;
  }

  // Error number and internal code (sub-code) of the entry at position n.
  int32_t errnum(uint32_t n = 1) { return lwemgec(stk(), n); }
  int32_t subcode(uint32_t n = 1) { return lwemgia(stk(), n); }
  // The text argument of the entry at position n (the only argument of
  // errors 33 and 34, the one after the sub-code of error 3).
  std::string text(uint32_t n = 1) {
    void *val = nullptr;
    const uint32_t k = errnum(n) == LMMERR_INTERNAL ? 2 : 1;
    if (lwemgnp(stk(), n, k, &val) != lwsfttxp || val == nullptr) return "?";
    return *static_cast<const char *const *>(val);
  }
  // Number of marked entries among the newest n.
  int marks(uint32_t n) {
    int m = 0;
    for (uint32_t i = 1; i <= n; i++) m += lwemimk(stk(), i) == 1;
    return m;
  }
  void clear_errors() { lwemces(stk()); }

  lslmc meta_{};
  lmmctx *ctx_ = nullptr;
  lmmhp *root_ = nullptr;
};

#endif  // MORVEX_TESTS_CORE_MEMORY_FIXTURE_H
