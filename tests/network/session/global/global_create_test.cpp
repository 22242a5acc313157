// Creation and tear-down of session global handles: the parameters in
// force, the list on the network global, and allocation failures.
#include <gtest/gtest.h>

#include "core/os/os_alloc.h"
#include "network/session/global/session.h"
#include "network/transport/transport_fixture.h"

namespace {

struct Limits {
  int32_t slots, pool, regs, freelist;
  uint16_t tick;
};

class GlobalCreate : public TransportTest {};

TEST_F(GlobalCreate, ParametersTakeDefaultsAndLimits) {
  struct Case {
    nsind in;
    Limits want;
  } cases[] = {
      // All zero: every default.
      {{}, {16384, 256, 256, 2048, 15}},
      // Out of range slot counts give the ceiling.
      {{20000, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr}, {16384, 256, 256, 2048, 15}},
      {{-3, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr}, {16384, 256, 256, 2048, 15}},
      // A pool above the slot count is lowered to it; registrations stay
      // below the slot count.
      {{8, 7, 0, 100, 8, 0, nullptr, nullptr, nullptr}, {8, 8, 7, 2048, 7}},
      // Registrations above 256 give 256; a negative free-list limit stays.
      {{1000, 20, -1, 300, 999, 0, nullptr, nullptr, nullptr}, {1000, 256, 256, -1, 20}},
  };
  for (const Case &c : cases) {
    nsind ind = c.in;
    nsgbu *gbu = nullptr;
    ASSERT_NE(nsgblini(gd, &gbu, &ind), nullptr);
    EXPECT_EQ(ind.mxs_nsind, c.want.slots);
    EXPECT_EQ(ind.nsindmxa, c.want.pool);
    EXPECT_EQ(ind.nsindmxr, c.want.regs);
    EXPECT_EQ(ind.nsindmfl, c.want.freelist);
    EXPECT_EQ(ind.ticksize_nsind, c.want.tick);
    EXPECT_EQ(gbu->nsgbunos, c.want.slots);
    EXPECT_EQ(gbu->nsgbunof, c.want.slots);
    EXPECT_EQ(gbu->nos_nscpx_nsgbu, c.want.pool);
    EXPECT_EQ(gbu->nsgbunor, c.want.regs);
    EXPECT_EQ(gbu->nsgbutim, -1);
    EXPECT_EQ(gbu->nsgbumgc, static_cast<uint32_t>(NS_MAGIC));
    EXPECT_EQ(gbu->nsgbuflg & NSGBU_INITIALISING, 0);
    EXPECT_EQ(gbu->mplx_ht_sect_size_nsgbu, 65u);
    // Every pool entry is on the free chain.
    int chained = 0;
    for (nscpx *e = gbu->free_nscpx_nsgbu; e != nullptr; e = e->nscpxfre) ++chained;
    EXPECT_EQ(chained, c.want.pool);
    nsgbltrm(gbu);
  }
}

TEST_F(GlobalCreate, ListHoldsEveryGlobalAndGoesWithTheLast) {
  nsgbu *a = nullptr, *b = nullptr;
  ASSERT_NE(nsgblini(gd, &a, nullptr), nullptr);
  ASSERT_NE(nsgblini(gd, &b, nullptr), nullptr);
  // An existing handle is returned as it is.
  nsgbu *again = a;
  EXPECT_EQ(nsgblini(gd, &again, nullptr), a);
  nsgbl *list = static_cast<nsgbl *>(gd->nlsgdns);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->nsgblucn, 2);
  EXPECT_EQ(nsgblknx(&list->nsgblulk), a);
  EXPECT_EQ(nsgblknx(&a->nsgbulnk), b);
  EXPECT_EQ(nsgblknx(&b->nsgbulnk), nullptr);

  nsgbltrm(a);
  EXPECT_EQ(list->nsgblucn, 1);
  EXPECT_EQ(nsgblknx(&list->nsgblulk), b);
  ASSERT_NE(gd->nlsgdnt, nullptr);
  nsgbltrm(b);
  EXPECT_EQ(gd->nlsgdns, nullptr);
  EXPECT_EQ(gd->nlsgdnt, nullptr);  // the transport layer went with the last global
}

TEST_F(GlobalCreate, NullHandleOnlyEnsuresTheList) {
  EXPECT_EQ(nsgblini(gd, nullptr, nullptr), nullptr);
  nsgbl *list = static_cast<nsgbl *>(gd->nlsgdns);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->nsgblucn, 0);
  EXPECT_EQ(list->nsgblulk.nsgblhdr, 1);
  nsgbu *gbu = nullptr;
  ASSERT_NE(nsgblini(gd, &gbu, nullptr), nullptr);
  nsgbltrm(gbu);
  EXPECT_EQ(gd->nlsgdns, nullptr);
}

TEST_F(GlobalCreate, WrongMagicIsIgnoredByTearDown) {
  nsgbu *gbu = nullptr;
  ASSERT_NE(nsgblini(gd, &gbu, nullptr), nullptr);
  gbu->nsgbumgc = 0x12345678;
  nsgbltrm(gbu);  // ignored: the handle is still listed
  EXPECT_EQ(static_cast<nsgbl *>(gd->nlsgdns)->nsgblucn, 1);
  gbu->nsgbumgc = NS_MAGIC;
  nsgbltrm(gbu);
  EXPECT_EQ(gd->nlsgdns, nullptr);
}

TEST_F(GlobalCreate, CallerAllocatorIsInstalledOnlyWithBothFunctions) {
  auto mal = [](void *, size_t size) -> void * { return malloc(size); };
  auto mfr = [](void *, void *mem) { free(mem); };
  nsind ind{};
  ind.nsindflg = NSIND_CALLER_ALLOC;
  ind.nsindmal = mal;
  ind.nsindmfr = mfr;
  nsgbu *gbu = nullptr;
  ASSERT_NE(nsgblini(gd, &gbu, &ind), nullptr);
  EXPECT_NE(gbu->nsgbuflg & NSGBU_CALLER_ALLOC, 0);
  EXPECT_EQ(gbu->nsgbumal, ind.nsindmal);
  nsgbltrm(gbu);

  ind.nsindmfr = nullptr;
  gbu = nullptr;
  ASSERT_NE(nsgblini(gd, &gbu, &ind), nullptr);
  EXPECT_EQ(gbu->nsgbuflg & NSGBU_CALLER_ALLOC, 0);
  nsgbltrm(gbu);
}

// Every allocation of the creation may fail: nothing is returned, no
// handle stays listed and nothing leaks (the leak checker sees the rest).
TEST_F(GlobalCreate, AllocationFailureLeavesNoHandle) {
  int failures = 0;
  for (uint32_t n = 1; n < 40; ++n) {
    nsind ind{};
    ind.mxs_nsind = 16;
    nsgbu *gbu = nullptr;
    slallocfailnth(n);
    nsgbu *made = nsgblini(gd, &gbu, &ind);
    slallocfailnth(0);
    if (made == nullptr) {
      ++failures;
      EXPECT_EQ(gbu, nullptr);
      nsgbl *list = static_cast<nsgbl *>(gd->nlsgdns);
      EXPECT_TRUE(list == nullptr || list->nsgblucn == 0) << "failure at allocation " << n;
      continue;
    }
    nsgbltrm(made);
    break;  // allocations beyond the last one no longer fail the creation
  }
  EXPECT_GT(failures, 3);
  if (gd->nlsgdnt == nullptr) ntgblini(gd, nullptr);  // for the fixture's tear-down
  free(gd->nlsgdns);
  gd->nlsgdns = nullptr;
}

}  // namespace
