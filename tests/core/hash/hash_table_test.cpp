// String-keyed hash tables: sizes from hints, the hash routines, probing
// with removed entries, growth through the prime table (also across several
// segments), the caller's memory routines and their failures, and the
// errors each refusal records.
#include "core/hash/hash_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/errors/error_stack.h"
#include "core/errors/typed_args.h"
#include "core/registry/meta_process.h"
#include "core/threads/thread_services.h"

namespace {

// Every test runs between lpminit and lpmterm: the tables report to the
// process meta context, which the fixture makes record errors.
class HashTable : public ::testing::Test {
 protected:
  void SetUp() override {
    meta_ = lpminit();
    ASSERT_NE(meta_, nullptr);
    meta_->excrec_lslmc = 1;
  }
  void TearDown() override {
    LhtStqTestSegLen(0);
    slwmmfailat(0);
    meta_->excrec_lslmc = 0;
    EXPECT_EQ(lpmterm(meta_), 0);
  }

  lwemictx *stk() { return meta_->comstk_lslmc; }
  uint32_t depth() { return lwemged(stk()); }
  int32_t errnum(uint32_t n = 1) { return lwemgec(stk(), n); }
  // Argument k (from 1) of entry n as a stored value, with its type.
  lwsfdvu arg(uint32_t n, uint32_t k, lwsfty *type = nullptr) {
    void *val = nullptr;
    const lwsfty t = lwemgnp(stk(), n, k, &val);
    if (type != nullptr) *type = t;
    lwsfdvu v{};
    if (val != nullptr) v = *static_cast<lwsfdvu *>(val);
    return v;
  }
  std::string facility(uint32_t n = 1) {
    char buf[16] = {};
    return lwemgef(stk(), n, buf, sizeof buf) > 0 ? buf : "";
  }
  void clear() { lwemces(stk()); }

  // A table from the process memory manager.
  LhtStrTab *make(uint32_t hint) {
    return LhtStrCreate(nullptr, nullptr, hint, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
  }

  lslmc *meta_ = nullptr;
};

// Keys that outlive the tables using them.
std::vector<std::string> keys(size_t n, const char *prefix = "key") {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

void *val(size_t i) { return reinterpret_cast<void *>(i + 1); }

TEST_F(HashTable, SizeComesFromTheHint) {
  const struct {
    uint32_t hint, size;
  } cases[] = {{0, 521},     {1, 11},       {5, 11},      {11, 11},
               {12, 17},     {17, 17},      {18, 37},     {521, 521},
               {522, 1031},  {4099, 4099},  {33554467, 33554467}};
  for (const auto &c : cases)
    EXPECT_EQ(lhtqPrime[LhtStqSizeIndex(c.hint)], c.size) << c.hint;
  EXPECT_EQ(LhtStqSizeIndex(33554468), 0u);
  // Tables that are small enough to make here.
  for (uint32_t hint : {0u, 5u, 12u}) {
    LhtStrTab *t = make(hint);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size_LhtStrTab, lhtqPrime[LhtStqSizeIndex(hint)]);
    EXPECT_EQ(t->isize_LhtStrTab, t->size_LhtStrTab);
    EXPECT_EQ(t->limit_LhtStrTab, t->size_LhtStrTab - 1);
    EXPECT_EQ(t->count_LhtStrTab, 0u);
    EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
  }
  EXPECT_EQ(depth(), 0u);
}

TEST_F(HashTable, TooLargeAHintIsRefusedNamingArgumentThree) {
  EXPECT_EQ(make(33554468), nullptr);
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(errnum(), LHTERR_BADARG);
  EXPECT_EQ(facility(), "LHT");
  lwsfty type = 0;
  EXPECT_EQ(arg(1, 1, &type).ub1, 3);
  EXPECT_EQ(type, static_cast<lwsfty>(lwsftub1));
  EXPECT_EQ(lwemimk(stk(), 1), 1);
}

TEST_F(HashTable, LargestTableKeepsItsSizeWithWideSlots) {
  // The largest hint builds the largest table through the meta context's
  // memory manager, each segment within the largest block a heap grants:
  // with 8-byte pointers the slots are wider, so the table takes more
  // segments, and keeps every slot.
  LhtStrTab *t = make(LHTQ_MAXSIZE);
  ASSERT_NE(t, nullptr) << errnum();
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(t->size_LhtStrTab, LHTQ_MAXSIZE);
  EXPECT_EQ(t->limit_LhtStrTab, LHTQ_MAXSIZE - 1);
  const uint64_t seglen = t->seglen_LhtStrTab;
  EXPECT_LE(seglen * sizeof(LhtStqSlot), uint64_t{LMMCHILDMAXSZ});
  EXPECT_EQ((t->nsegs_LhtStrTab - 1) * seglen + t->lastlen_LhtStrTab, uint64_t{LHTQ_MAXSIZE});
  EXPECT_GE(t->lastlen_LhtStrTab, 1u);
  EXPECT_LE(t->lastlen_LhtStrTab, seglen);
  // The first and the very last slot are there and empty.
  EXPECT_EQ(LhtStqSlotAt(t, 0)->state_LhtStqSlot, LHTQ_EMPTY);
  EXPECT_EQ(LhtStqSlotAt(t, LHTQ_MAXSIZE - 1)->state_LhtStqSlot, LHTQ_EMPTY);
  // Keys whose first probe falls in the first segment and in the last one
  // are stored where they hash and found again.
  const uint64_t last_start = uint64_t{LHTQ_MAXSIZE} - t->lastlen_LhtStrTab;
  std::string first, last;
  for (int i = 0; first.empty() || last.empty(); ++i) {
    ASSERT_LT(i, 100000);
    const std::string k = "key" + std::to_string(i);
    const uint32_t h = LhtStq1Hash(nullptr, k.c_str(), LHTQ_MAXSIZE);
    if (h < seglen && first.empty()) first = k;
    if (h >= last_start && last.empty()) last = k;
  }
  int a = 1, b = 2;
  ASSERT_EQ(LhtStrInsert(t, first.c_str(), &a), 1);
  ASSERT_EQ(LhtStrInsert(t, last.c_str(), &b), 1);
  const uint32_t h = LhtStq1Hash(nullptr, last.c_str(), LHTQ_MAXSIZE);
  EXPECT_EQ(LhtStqSlotAt(t, h)->state_LhtStqSlot, LHTQ_USED);
  EXPECT_EQ(LhtStqSlotAt(t, h)->value_LhtStqSlot, &b);
  void *v = nullptr;
  EXPECT_EQ(LhtStrSearch(t, first.c_str(), &v), 1);
  EXPECT_EQ(v, &a);
  EXPECT_EQ(LhtStrSearch(t, last.c_str(), &v), 1);
  EXPECT_EQ(v, &b);
  EXPECT_EQ(t->count_LhtStrTab, 2u);
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
  EXPECT_EQ(depth(), 0u);
}

TEST_F(HashTable, HashRoutinesSpreadKeys) {
  const struct {
    const char *key;
    uint32_t size, first, step;
  } cases[] = {
      {"a", 11, 10, 5},
      {"a", 521, 494, 355},
      {"abc", 11, 0, 2},
      {"abc", 33554467, 2827720, 1678332},
      {"hello.txt", 521, 291, 480},
      // Long enough for the folded value to pass the limit.
      {"a_rather_long_key_past_the_limit", 11, 4, 4},
      {"a_rather_long_key_past_the_limit", 33554467, 13690590, 24186538},
      // Bytes above 0x7f count as unsigned.
      {"\xc3\xbf\xc3\xbe", 521, 284, 249},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(LhtStq1Hash(nullptr, c.key, c.size), c.first) << c.key;
    EXPECT_EQ(LhtStq2Hash(nullptr, c.key, c.size), c.step) << c.key;
  }
  EXPECT_EQ(LhtInq1Hash(nullptr, 0, 11), 0u);
  EXPECT_EQ(LhtInq1Hash(nullptr, 0xffffffffu, 1031), 906u);
  // The step wraps in 32 bits and is never 0.
  EXPECT_EQ(LhtInq2Hash(nullptr, 0xffffffffu, 11), 7u);
  EXPECT_EQ(LhtInq2Hash(nullptr, 0, 11), 8u);
}

TEST_F(HashTable, ElevenSlotsGrowToSeventeenAtTheEleventhKey) {
  LhtStrTab *t = make(5);
  ASSERT_NE(t, nullptr);
  const auto k = keys(11);
  for (size_t i = 0; i < 10; ++i)
    ASSERT_EQ(LhtStrInsert(t, k[i].c_str(), val(i)), 1);
  EXPECT_EQ(t->size_LhtStrTab, 11u);
  EXPECT_EQ(LhtStrInsert(t, k[10].c_str(), val(10)), 1);
  EXPECT_EQ(t->size_LhtStrTab, 17u);
  EXPECT_EQ(t->sidx_LhtStrTab, 4u);
  EXPECT_EQ(t->limit_LhtStrTab, 16u);
  EXPECT_EQ(t->count_LhtStrTab, 11u);
  for (size_t i = 0; i < 11; ++i) {
    void *v = nullptr;
    EXPECT_EQ(LhtStrSearch(t, k[i].c_str(), &v), 1) << k[i];
    EXPECT_EQ(v, val(i));
  }
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
  EXPECT_EQ(depth(), 0u);
}

TEST_F(HashTable, GrowthThroughManySegmentsKeepsEveryEntry) {
  // Seven slots a segment: the table spans hundreds of segments, the last
  // one shorter.
  LhtStqTestSegLen(7);
  LhtStrTab *t = make(1);
  ASSERT_NE(t, nullptr);
  const auto k = keys(3000);
  std::vector<uint32_t> sizes{t->size_LhtStrTab};
  for (size_t i = 0; i < k.size(); ++i) {
    ASSERT_EQ(LhtStrInsert(t, k[i].c_str(), val(i)), 1) << i;
    if (t->size_LhtStrTab != sizes.back()) sizes.push_back(t->size_LhtStrTab);
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{11, 17, 37, 67, 131, 257, 521, 1031,
                                          2053, 4099}));
  EXPECT_EQ(t->seglen_LhtStrTab, 7u);
  EXPECT_EQ(t->nsegs_LhtStrTab, 586u);
  EXPECT_EQ(t->lastlen_LhtStrTab, 4099u - 585u * 7u);
  EXPECT_EQ(t->count_LhtStrTab, 3000u);
  for (size_t i = 0; i < k.size(); ++i) {
    void *v = nullptr;
    ASSERT_EQ(LhtStrSearch(t, k[i].c_str(), &v), 1) << k[i];
    EXPECT_EQ(v, val(i));
  }
  // Every entry is visited once at destruction.
  std::set<std::string> seen;
  auto visit = [](void *ctx, void *key, void *) -> int32_t {
    static_cast<std::set<std::string> *>(ctx)->insert(static_cast<char *>(key));
    return 0;
  };
  EXPECT_EQ(LhtStrDestroy(t, visit, &seen), 1);
  EXPECT_EQ(seen, std::set<std::string>(k.begin(), k.end()));
}

TEST_F(HashTable, PresentKeyIsRefusedAndKeepsItsValue) {
  LhtStrTab *t = make(0);
  ASSERT_NE(t, nullptr);
  const std::string key = "twice";
  const std::string copy = key;  // another address, the same text
  ASSERT_EQ(LhtStrInsert(t, key.c_str(), val(1)), 1);
  EXPECT_EQ(LhtStrInsert(t, copy.c_str(), val(2)), -LHTERR_PRESENT);
  EXPECT_EQ(errnum(), LHTERR_PRESENT);
  lwsfty type = 0;
  EXPECT_EQ(arg(1, 1, &type).ptr, val(1));
  EXPECT_EQ(type, static_cast<lwsfty>(lwsftdvo));
  void *v = nullptr;
  EXPECT_EQ(LhtStrSearch(t, copy.c_str(), &v), 1);
  EXPECT_EQ(v, val(1));
  EXPECT_EQ(t->count_LhtStrTab, 1u);
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
}

TEST_F(HashTable, SearchRefusals) {
  LhtStrTab *t = make(0);
  ASSERT_NE(t, nullptr);
  void *v = nullptr;
  EXPECT_EQ(LhtStrSearch(t, "absent", &v), -LHTERR_ABSENT);
  EXPECT_EQ(errnum(), LHTERR_ABSENT);
  EXPECT_EQ(LhtStrSearch(t, "absent", nullptr), -LHTERR_BADARG);
  EXPECT_EQ(errnum(), LHTERR_BADARG);
  EXPECT_EQ(arg(1, 1).ub1, 3);
  // A null key is refused rather than compared.
  EXPECT_EQ(LhtStrSearch(t, nullptr, &v), -LHTERR_BADARG);
  EXPECT_EQ(arg(1, 1).ub1, 2);
  EXPECT_EQ(LhtStrInsert(t, nullptr, val(0)), -LHTERR_BADARG);
  EXPECT_EQ(arg(1, 1).ub1, 2);
  EXPECT_EQ(t->count_LhtStrTab, 0u);
  EXPECT_EQ(LhtStrSearch(nullptr, "x", &v), -LHTERR_BADARG);
  EXPECT_EQ(LhtStrInsert(nullptr, "x", &v), -LHTERR_BADARG);
  EXPECT_EQ(LhtStrDestroy(nullptr, nullptr, nullptr), -LHTERR_BADARG);
  // One marked entry per failed operation.
  const uint32_t n = depth();
  EXPECT_EQ(n, 4u);
  for (uint32_t i = 1; i <= n; ++i) EXPECT_EQ(lwemimk(stk(), i), 1) << i;
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
}

TEST_F(HashTable, RemovedEntriesAreSkippedAndTheirSlotsReused) {
  LhtStrTab *t = make(5);  // 11 slots: the eight keys collide
  ASSERT_NE(t, nullptr);
  const auto k = keys(8, "r");
  for (size_t i = 0; i < k.size(); ++i)
    ASSERT_EQ(LhtStrInsert(t, k[i].c_str(), val(i)), 1);
  ASSERT_EQ(t->size_LhtStrTab, 11u);
  for (size_t gone = 0; gone < k.size(); ++gone) {
    // Remove one entry: its slot takes a removed state.
    uint32_t index = 0;
    LhtStqSlot *slot = nullptr;
    ASSERT_EQ(LhtStqGetIndex(t, k[gone].c_str(), &index, &slot), LHTQ_FOUND);
    slot->state_LhtStqSlot = 4;
    void *v = nullptr;
    EXPECT_EQ(LhtStrSearch(t, k[gone].c_str(), &v), -LHTERR_ABSENT);
    for (size_t i = 0; i < k.size(); ++i) {
      if (i == gone) continue;
      EXPECT_EQ(LhtStrSearch(t, k[i].c_str(), &v), 1) << k[i] << " after " << gone;
      EXPECT_EQ(v, val(i));
    }
    // The key goes back into the first removed slot on its probe.
    uint32_t again = 0;
    LhtStqSlot *where = nullptr;
    EXPECT_EQ(LhtStqGetIndex(t, k[gone].c_str(), &again, &where),
              LHTQ_NOTFOUND);
    EXPECT_EQ(where, slot);
    EXPECT_EQ(again, index);
    slot->state_LhtStqSlot = LHTQ_USED;  // put back
  }
  // Removed entries do not survive growth.
  uint32_t index = 0;
  LhtStqSlot *slot = nullptr;
  ASSERT_EQ(LhtStqGetIndex(t, k[3].c_str(), &index, &slot), LHTQ_FOUND);
  slot->state_LhtStqSlot = 5;
  const auto more = keys(3, "m");
  for (size_t i = 0; i < more.size(); ++i)
    ASSERT_EQ(LhtStrInsert(t, more[i].c_str(), val(100 + i)), 1);
  EXPECT_EQ(t->size_LhtStrTab, 17u);
  void *v = nullptr;
  EXPECT_EQ(LhtStrSearch(t, k[3].c_str(), &v), -LHTERR_ABSENT);
  EXPECT_EQ(LhtStrInsert(t, k[3].c_str(), val(3)), 1);
  for (size_t i = 0; i < k.size(); ++i) {
    ASSERT_EQ(LhtStrSearch(t, k[i].c_str(), &v), 1) << k[i];
    EXPECT_EQ(v, val(i));
  }
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
}

// Caller's memory routines that count blocks, can be told to fail the n-th
// allocation from now, and can be told to refuse releases.
struct CallerMemory {
  int allocs = 0;
  int failat = 0;
  int32_t freerc = 1;
  std::set<void *> live;

  static void *alloc(void *ctx, size_t size) {
    auto *m = static_cast<CallerMemory *>(ctx);
    if (m->failat > 0 && --m->failat == 0) return nullptr;
    ++m->allocs;
    void *p = malloc(size);
    m->live.insert(p);
    return p;
  }
  static int32_t release(void *ctx, void *mem) {
    auto *m = static_cast<CallerMemory *>(ctx);
    if (m->freerc != 1) return m->freerc;
    m->live.erase(mem);
    free(mem);
    return 1;
  }
  LhtStrTab *make(uint32_t hint) {
    return LhtStrCreate(nullptr, nullptr, hint, nullptr, nullptr, nullptr,
                        nullptr, alloc, release, this);
  }
};

TEST_F(HashTable, CallerRoutinesHoldEveryBlock) {
  CallerMemory m;
  LhtStqTestSegLen(5);
  LhtStrTab *t = m.make(5);
  ASSERT_NE(t, nullptr);
  // Record, segment table and three segments of 5, 5 and 1 slots.
  EXPECT_EQ(m.allocs, 5);
  EXPECT_EQ(t->nsegs_LhtStrTab, 3u);
  EXPECT_EQ(t->lastlen_LhtStrTab, 1u);
  const auto k = keys(20);
  for (size_t i = 0; i < k.size(); ++i)
    ASSERT_EQ(LhtStrInsert(t, k[i].c_str(), val(i)), 1);
  EXPECT_EQ(t->size_LhtStrTab, 37u);
  EXPECT_EQ(m.live.size(), 1u + 1u + 8u);  // record, table, 8 segments
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
  EXPECT_TRUE(m.live.empty());
}

TEST_F(HashTable, FailedGrowthReportsItsCodeAndIsTriedAgain) {
  CallerMemory m;
  LhtStrTab *t = m.make(5);
  ASSERT_NE(t, nullptr);
  const auto k = keys(12);
  for (size_t i = 0; i < 10; ++i)
    ASSERT_EQ(LhtStrInsert(t, k[i].c_str(), val(i)), 1);
  m.failat = 2;  // the growth's first segment
  EXPECT_EQ(LhtStrInsert(t, k[10].c_str(), val(10)), -LHTERR_CALLER);
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(errnum(), LHTERR_CALLER);
  lwsfty type = 0;
  EXPECT_EQ(arg(1, 1, &type).sb4, 0);
  EXPECT_EQ(type, static_cast<lwsfty>(lwsftsb4));
  // The entry is in, the old geometry kept, the size index advanced.
  EXPECT_EQ(t->size_LhtStrTab, 11u);
  EXPECT_EQ(t->sidx_LhtStrTab, 4u);
  EXPECT_EQ(t->count_LhtStrTab, 11u);
  void *v = nullptr;
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(LhtStrSearch(t, k[i].c_str(), &v), 1) << k[i];
    EXPECT_EQ(v, val(i));
  }
  // The table is full; the next insert grows it first instead of writing
  // into a slot that does not exist.
  EXPECT_EQ(LhtStrInsert(t, k[11].c_str(), val(11)), 1);
  EXPECT_EQ(t->size_LhtStrTab, 17u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(LhtStrSearch(t, k[i].c_str(), &v), 1) << k[i];
    EXPECT_EQ(v, val(i));
  }
  // A growth that fails again stores nothing.
  LhtStrTab *u = m.make(5);
  ASSERT_NE(u, nullptr);
  for (size_t i = 0; i < 10; ++i)
    ASSERT_EQ(LhtStrInsert(u, k[i].c_str(), val(i)), 1);
  m.failat = 1;
  EXPECT_EQ(LhtStrInsert(u, k[10].c_str(), val(10)), -LHTERR_CALLER);
  m.failat = 1;
  EXPECT_EQ(LhtStrInsert(u, k[11].c_str(), val(11)), -LHTERR_CALLER);
  EXPECT_EQ(u->count_LhtStrTab, 11u);
  EXPECT_EQ(LhtStrSearch(u, k[11].c_str(), &v), -LHTERR_ABSENT);
  EXPECT_EQ(LhtStrDestroy(u, nullptr, nullptr), 1);
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
  EXPECT_TRUE(m.live.empty());
}

TEST_F(HashTable, FailedGrowthThroughTheMemoryManagerReports24) {
  LhtStrTab *t = make(8209);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->size_LhtStrTab, 8209u);
  const auto k = keys(8209);
  for (size_t i = 0; i + 1 < k.size(); ++i)
    ASSERT_EQ(LhtStrInsert(t, k[i].c_str(), val(i)), 1);
  // The growth to 16411 slots needs a block the root heap must get from
  // the system.
  slwmmfailat(1);
  EXPECT_EQ(LhtStrInsert(t, k.back().c_str(), val(k.size() - 1)),
            -LHTERR_NOMEM);
  slwmmfailat(0);
  // The memory manager's own entries and ours make one group, opened by
  // the oldest entry.
  const uint32_t n = depth();
  ASSERT_GE(n, 1u);
  EXPECT_EQ(errnum(), LHTERR_NOMEM);
  EXPECT_EQ(facility(), "LHT");
  int marks = 0;
  for (uint32_t i = 1; i <= n; ++i) marks += lwemimk(stk(), i) == 1;
  EXPECT_EQ(marks, 1);
  EXPECT_EQ(lwemimk(stk(), n), 1);
  EXPECT_EQ(t->size_LhtStrTab, 8209u);
  void *v = nullptr;
  EXPECT_EQ(LhtStrSearch(t, k.back().c_str(), &v), 1);
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
}

TEST_F(HashTable, CreationFailuresReleaseWhatWasMade) {
  for (int n = 1; n <= 3; ++n) {
    CallerMemory m;
    m.failat = n;  // record, segment table, segment
    EXPECT_EQ(m.make(5), nullptr) << n;
    EXPECT_TRUE(m.live.empty()) << n;
    EXPECT_EQ(errnum(), LHTERR_CALLER) << n;
    EXPECT_EQ(arg(1, 1).sb4, 0);
  }
}

TEST_F(HashTable, HalfGivenMemorySourcesAreRefused) {
  lslpd *mm = meta_->basic_lslmc[LSLMC_SLOT_MEM];
  lmmhp *heap = lmmgtophp(lmmgctx(meta_));
  const struct {
    const lslpd *mmpd;
    lmmhp *heap;
    LhtAllocFn alloc;
    LhtFreeFn release;
    uint8_t pos;
  } cases[] = {
      {mm, nullptr, nullptr, nullptr, 6},
      {nullptr, heap, nullptr, nullptr, 7},
      {nullptr, nullptr, CallerMemory::alloc, nullptr, 8},
      {nullptr, nullptr, nullptr, CallerMemory::release, 9},
      {mm, nullptr, CallerMemory::alloc, nullptr, 8},
  };
  CallerMemory m;
  for (const auto &c : cases) {
    clear();
    EXPECT_EQ(LhtStrCreate(nullptr, nullptr, 5, nullptr, nullptr, c.mmpd,
                           c.heap, c.alloc, c.release, &m),
              nullptr);
    EXPECT_EQ(errnum(), LHTERR_BADARG);
    EXPECT_EQ(arg(1, 1).ub1, c.pos);
  }
  EXPECT_EQ(m.allocs, 0);
  // Both of a pair are accepted.
  LhtStrTab *t = LhtStrCreate(nullptr, nullptr, 5, nullptr, nullptr, mm, heap,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->heap_LhtStrTab, heap);
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
}

TEST_F(HashTable, DestroyStopsAtAFailingVisitAndKeepsTheTable) {
  LhtStrTab *t = make(0);
  ASSERT_NE(t, nullptr);
  const auto k = keys(10);
  for (size_t i = 0; i < k.size(); ++i)
    ASSERT_EQ(LhtStrInsert(t, k[i].c_str(), val(i)), 1);
  auto visit = [](void *ctx, void *key, void *) -> int32_t {
    return std::string(static_cast<char *>(key)) ==
                   *static_cast<std::string *>(ctx)
               ? -5
               : 0;
  };
  std::string stop = k[4];
  EXPECT_EQ(LhtStrDestroy(t, visit, &stop), -5);
  EXPECT_EQ(errnum(), LHTERR_CALLER);
  EXPECT_EQ(arg(1, 1).sb4, -5);
  void *v = nullptr;
  EXPECT_EQ(LhtStrSearch(t, k[9].c_str(), &v), 1);
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
}

TEST_F(HashTable, RefusedReleaseFailsDestroyWhichCanBeRepeated) {
  CallerMemory m;
  LhtStqTestSegLen(4);
  LhtStrTab *t = m.make(5);
  ASSERT_NE(t, nullptr);
  m.freerc = 0;
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), -LHTERR_CALLER);
  EXPECT_EQ(errnum(), LHTERR_CALLER);
  EXPECT_EQ(arg(1, 1).sb4, 0);
  // Nothing released twice when the destroy runs again.
  m.freerc = 1;
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
  EXPECT_TRUE(m.live.empty());
}

TEST_F(HashTable, GrowthWhoseOldSegmentsStayKeepsTheNewOnes) {
  CallerMemory m;
  LhtStrTab *t = m.make(5);
  ASSERT_NE(t, nullptr);
  const auto k = keys(11);
  for (size_t i = 0; i < 10; ++i)
    ASSERT_EQ(LhtStrInsert(t, k[i].c_str(), val(i)), 1);
  // The growth makes its new segments, then cannot release the old one.
  m.freerc = -4;
  EXPECT_EQ(LhtStrInsert(t, k[10].c_str(), val(10)), -LHTERR_CALLER);
  EXPECT_EQ(arg(1, 1).sb4, -1);
  m.freerc = 1;
  // Every entry lives in the new geometry; nothing released is used.
  EXPECT_EQ(t->size_LhtStrTab, 17u);
  void *v = nullptr;
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(LhtStrSearch(t, k[i].c_str(), &v), 1) << k[i];
    EXPECT_EQ(v, val(i));
  }
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
  EXPECT_EQ(m.live.size(), 2u);  // the old segment and table it refused
  for (void *p : m.live) free(p);
}

TEST_F(HashTable, KeyMetTwiceWhileGrowingIsAnInternalError) {
  // A compare routine that, once told to, calls every pair of keys equal.
  static bool all_equal = false;
  all_equal = false;
  auto cmp = [](void *, const char *a, const char *b) -> int32_t {
    return all_equal ? 0 : std::string(a).compare(b);
  };
  // Every key starts its probe at slot 0, so keys meet and are compared.
  auto first = [](void *, const char *, uint32_t) -> uint32_t { return 0; };
  LhtStrTab *t = LhtStrCreate(first, nullptr, 5, cmp, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  const auto k = keys(10);
  for (size_t i = 0; i < 10; ++i)
    ASSERT_EQ(LhtStrInsert(t, k[i].c_str(), val(i)), 1);
  // The rehash meets a key that compares equal to one already placed.
  all_equal = true;
  uint8_t flag = 0;
  EXPECT_EQ(LhtStqResize(t, 17, &flag), -LHTERR_INTERNAL);
  all_equal = false;
  EXPECT_EQ(errnum(), LHTERR_INTERNAL);
  EXPECT_EQ(lwemgia(stk(), 1), LHTIC_REHASH);
  void *text = nullptr;
  EXPECT_EQ(lwemgnp(stk(), 1, 2, &text), static_cast<lwsfty>(lwsfttxp));
  EXPECT_STREQ(*static_cast<char **>(text), "lhtstqr()");
  EXPECT_EQ(t->size_LhtStrTab, 11u);
  void *v = nullptr;
  for (size_t i = 0; i < 10; ++i)
    EXPECT_EQ(LhtStrSearch(t, k[i].c_str(), &v), 1) << k[i];
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
}

TEST_F(HashTable, BusyAndFullTablesRefuseInserts) {
  LhtStrTab *t = make(5);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(LhtStrInsert(t, "one", val(1)), 1);
  t->busy_LhtStrTab = 1;
  EXPECT_EQ(LhtStrInsert(t, "two", val(2)), -LHTERR_BUSY);
  EXPECT_EQ(errnum(), LHTERR_BUSY);
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), -LHTERR_BUSY);
  void *v = nullptr;
  EXPECT_EQ(LhtStrSearch(t, "one", &v), 1);
  t->busy_LhtStrTab = 0;
  // The entry count is capped at the largest size.
  const uint32_t count = t->count_LhtStrTab;
  t->count_LhtStrTab = LHTQ_MAXSIZE;
  EXPECT_EQ(LhtStrInsert(t, "two", val(2)), -LHTERR_NOMEM);
  EXPECT_EQ(errnum(), LHTERR_NOMEM);
  t->count_LhtStrTab = count;
  EXPECT_EQ(t->guard_LhtStrTab.mutex_sltsmx, 0u);
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
}

TEST_F(HashTable, GuardIsHeldWhileAnOperationRuns) {
  static LhtStrTab *table = nullptr;
  static std::vector<uint32_t> seen;
  seen.clear();
  auto cmp = [](void *, const char *a, const char *b) -> int32_t {
    seen.push_back(table->guard_LhtStrTab.mutex_sltsmx);
    return std::string(a).compare(b);
  };
  table = LhtStrCreate(nullptr, nullptr, 5, cmp, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(LhtStrInsert(table, "k", val(0)), 1);
  EXPECT_EQ(LhtStrInsert(table, "k", val(0)), -LHTERR_PRESENT);
  void *v = nullptr;
  EXPECT_EQ(LhtStrSearch(table, "k", &v), 1);
  ASSERT_FALSE(seen.empty());
  for (uint32_t s : seen) EXPECT_EQ(s, 1u);
  EXPECT_EQ(table->guard_LhtStrTab.mutex_sltsmx, 0u);
  EXPECT_EQ(LhtStrDestroy(table, nullptr, nullptr), 1);
}

TEST_F(HashTable, NothingIsRecordedWhenTheMetaContextDoesNotRecord) {
  meta_->excrec_lslmc = 0;
  LhtStrTab *t = make(5);
  ASSERT_NE(t, nullptr);
  void *v = nullptr;
  EXPECT_EQ(LhtStrSearch(t, "absent", &v), -LHTERR_ABSENT);
  EXPECT_EQ(make(33554468), nullptr);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(LhtStrDestroy(t, nullptr, nullptr), 1);
}

}  // namespace
