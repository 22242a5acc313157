// Components of a complex object: set at a position, kept sorted by
// position, and got back by position.
#include "callif/describe/parameter_get.h"

#include <gtest/gtest.h>

#include <vector>

#include "callif/callif_fixture.h"
#include "callif/handles/handles.h"

namespace {

using callif::Env;
using callif::gh;

struct Complex {
  Env e;
  kpdCoh *coh = e.alloc<kpdCoh>(KPU_HTYPE_COMPLEXOBJ);
  std::vector<void *> cods;
  ~Complex() {
    for (void *c : cods) kpufdesc(c, KPU_DTYPE_COMPLEXOBJCOMP);
  }
  void *component() {
    void *d = nullptr;
    EXPECT_EQ(kpugdesc(gh(e.env), &d, KPU_DTYPE_COMPLEXOBJCOMP, 0, nullptr), 0);
    cods.push_back(d);
    return d;
  }
  int32_t set(void *cod, uint32_t pos) {
    return kpusparm(coh, KPU_HTYPE_COMPLEXOBJ, e.err, cod, KPU_DTYPE_COMPLEXOBJCOMP, pos);
  }
  std::vector<uint32_t> positions() {
    std::vector<uint32_t> out;
    for (const kpdCod *c = coh->CodList_kpdCoh; c != nullptr && out.size() < 10; c = c->next_kpdCod)
      out.push_back(c->pos_kpdCod);
    return out;
  }
};

TEST(ComplexObjectComponents, KeptSortedAndReplacedByPosition) {
  Complex c;
  void *a = c.component(), *b = c.component(), *d = c.component();
  ASSERT_EQ(c.set(a, 3), 0);
  ASSERT_EQ(c.set(b, 1), 0);
  EXPECT_EQ(c.positions(), (std::vector<uint32_t>{1, 3}));
  // The same position again: the new component takes the old one's place.
  ASSERT_EQ(c.set(d, 3), 0);
  EXPECT_EQ(c.positions(), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(c.coh->CodList_kpdCoh->next_kpdCod, d);
  // The count goes up with every call.
  EXPECT_EQ(c.coh->CodCnt_kpdCoh, 3u);
  void *got = nullptr;
  ASSERT_EQ(kpugparm(c.coh, KPU_HTYPE_COMPLEXOBJ, c.e.err, &got, 1), 0);
  EXPECT_EQ(got, b);
  ASSERT_EQ(kpugparm(c.coh, KPU_HTYPE_COMPLEXOBJ, c.e.err, &got, 3), 0);
  EXPECT_EQ(got, d);
  EXPECT_EQ(kpugparm(c.coh, KPU_HTYPE_COMPLEXOBJ, c.e.err, &got, 2), KPU_ERROR);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(c.e.error(), 24334);
}

// A component set again moves to its new position: the list neither loops
// nor keeps it twice.
TEST(ComplexObjectComponents, AComponentSetAgainMoves) {
  Complex c;
  void *a = c.component(), *b = c.component();
  ASSERT_EQ(c.set(a, 1), 0);
  ASSERT_EQ(c.set(b, 2), 0);
  ASSERT_EQ(c.set(a, 5), 0);
  EXPECT_EQ(c.positions(), (std::vector<uint32_t>{2, 5}));
  ASSERT_EQ(c.set(a, 2), 0);
  EXPECT_EQ(c.positions(), (std::vector<uint32_t>{2}));
}

TEST(ComplexObjectComponents, LevelAndHandleChecks) {
  Complex c;
  void *a = c.component();
  EXPECT_EQ(kpusparm(c.coh, KPU_HTYPE_STMT, c.e.err, a, KPU_DTYPE_COMPLEXOBJCOMP, 1), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpusparm(c.coh, KPU_HTYPE_COMPLEXOBJ, c.e.err, a, KPU_DTYPE_PARAM, 1), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpusparm(c.e.err, KPU_HTYPE_COMPLEXOBJ, c.e.err, a, KPU_DTYPE_COMPLEXOBJCOMP, 1), KPU_INVALID_HANDLE);
  c.coh->CorLvl_kpdCoh = 2;
  EXPECT_EQ(c.set(a, 1), KPU_ERROR);
  EXPECT_EQ(c.e.error(), 24315);
  EXPECT_EQ(c.coh->CodList_kpdCoh, nullptr);
  EXPECT_EQ(c.coh->CodCnt_kpdCoh, 0u);
}

}  // namespace
