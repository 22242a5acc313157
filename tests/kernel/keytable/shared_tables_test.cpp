// Shared keyed token tables: the shared area and its latches, tables taken
// from the pool and spread over the latches, the owner's changes under the
// table latch, reads and refused changes by a second process, tables as
// state objects (delete and dump through their type's operations) and the
// clean-up after a process died holding the pool latch.
//
// The test plays the host: it supplies the latch slots (9, 10, 43, 44) and
// records every latch call, the state-object type table with the tables'
// type, and a second process: its own generic context (process part,
// error area, heap manager, process heap, process word) over the same
// shared and session parts.
#include <set>
#include <string>
#include <vector>

#include "kernel/keytable/keyed_tokens.h"
#include "kernel/kernel_fixture.h"

namespace {

using kerneltest::KernelTest;
using kerneltest::protect;

// One call of the latch-get slot.
struct LatchGet {
  void* latch;
  uintptr_t* loc;
  kgsmp* by;
};

struct Latches {
  std::vector<LatchGet> gets;
  std::vector<std::pair<void*, void*>> inits;  // (parent word, latch)
  std::set<void*> held;
  int doubles = 0;                             // a latch taken while held
  int stray = 0;                               // a latch let go while free
};
Latches* latches = nullptr;

// Heap latches (the null kghlat_p of this host) are not the tables' business.
void latch_get(kgsmp* ctx, void* latch, int32_t mode, void*, uintptr_t* loc) {
  EXPECT_EQ(mode, 1);
  if (latch == nullptr) return;
  if (!latches->held.insert(latch).second) latches->doubles++;
  latches->gets.push_back({latch, loc, ctx});
}
void latch_free(kgsmp*, void* latch) {
  if (latch == nullptr) return;
  if (latches->held.erase(latch) == 0) latches->stray++;
}
void latch_init(kgsmp*, void* parent, void* latch) { latches->inits.emplace_back(parent, latch); }

int root_delete(kgsmp*, kgsso*, void*) { return 0; }
const kgssg root_ops = {root_delete, nullptr, nullptr};

constexpr uint8_t kRoot = 0;
constexpr uint8_t kLeaf = 1;
constexpr uint8_t kTable = 3;
const kgssd types[] = {
    {nullptr, &root_ops, "root", KGSSD_CONTAINER, sizeof(kgssp)},
    {nullptr, nullptr, "leaf", 0, sizeof(kgsso)},
    {nullptr, nullptr, "unused", 0, 0},
    {&kgkiop, nullptr, "KGK table", 0, sizeof(kgkcx)},
};

constexpr intptr_t kLatchSize = 24;

// Per-process area that the process word points to; the state-object
// journal lives in it.
struct ProcessArea {
  alignas(16) char words[64 + sizeof(kgssr)];
};

class SharedTables : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    latches = &seen_latches;
    ASSERT_EQ(kpummini(ctx, shared_top.get(), nullptr, nullptr, "shared heap"), 0);
    uint32_t sw2 = 0;
    ASSERT_EQ(kpummini(ctx, top.get(), &sw2, nullptr, "process heap"), 0);
    vec.kgsfvslt[KGSF_LATGET].kgsfvlgt = latch_get;
    vec.kgsfvslt[KGSF_LATFRE].kgsfvlfr = latch_free;
    vec.kgsfvslt[KGSF_LATINI].kgsfvlin = latch_init;
    vec.kgsfvslt[KGSF_LATSIZE].kgsfvnum = kLatchSize;
    vec.kgsfvslt[KGSF_SOTYPES].kgsfvptr = types;
    vec.kgsfvslt[KGSF_SOSVC].kgsfvnum = 64;
    ctx->kgsfpt = &vec;
    ctx->kgsdtf = &sw;
    ctx->kgsmpg = top.get();
    ctx->kgsupg[0] = &area_a;
    shared->kgsmsg = shared_top.get();
    shared->kgklat = &parent_latch;
    shared->kgki = kTable;

    // The second process.
    other = static_cast<kgsmp*>(calloc(1, sizeof(kgsmp)));
    other->kgsmsp = shared;
    other->kgsmup = session;
    uint32_t sw3 = 0;
    ASSERT_EQ(kpummini(other, other_top.get(), &sw3, nullptr, "process heap"), 0);
    other->kgsfpt = &vec;
    other->kgsdtf = &sw;
    other->kgsmpg = other_top.get();
    other->kgsupg[0] = &area_b;

    kgssad(ctx, kRoot, &root.kgsspobj, nullptr);
    root.kgsspobj.kgssoflg = KGSSO_INIT;
  }
  void TearDown() override {
    kghfrh(other, other_top.get());
    free(other);
    kghfrh(ctx, top.get());
    kghfrh(ctx, shared_top.get());
    latches = nullptr;
    KernelTest::TearDown();
  }

  // Runs block in process c and returns the internal error code it
  // raised, or 0.
  template <typename Block>
  int32_t raised_in(kgsmp* c, Block&& block) {
    if (protect(c, block) == 0) return 0;
    int kind = -1;
    uintptr_t value = 0;
    const uint8_t* text = nullptr;
    EXPECT_EQ(kgegep(c, 1, 1, &kind, &value, &text), 1);
    kgeres(c);
    return static_cast<int32_t>(value);
  }
  template <typename Block>
  int32_t raised(Block&& block) {
    return raised_in(ctx, block);
  }

  kgksga* area() { return static_cast<kgksga*>(shared->kgksg); }
  void* latch(uint32_t i) { return area()->kgksgalat + stride() * i; }
  static size_t stride() { return (kLatchSize + KGH_GRAIN - 1) / KGH_GRAIN * KGH_GRAIN; }
  // The location words the latch calls since call number from named.
  std::vector<uintptr_t*> locations(size_t from = 0) {
    std::vector<uintptr_t*> out;
    for (size_t i = from; i < seen_latches.gets.size(); i++) out.push_back(seen_latches.gets[i].loc);
    return out;
  }
  kgkcx* create(uint32_t nbuckets, uint32_t nslots, kgsso* parent = nullptr, kgsso** so = nullptr) {
    kgkcx* cx = nullptr;
    EXPECT_EQ(protect(ctx, [&] { kgkcre(ctx, &cx, nbuckets, nslots, KGK_OPT_SHARED, parent, so); }), 0);
    return cx;
  }
  std::vector<kgsso*> children() {
    std::vector<kgsso*> out;
    for (kgglk* l = root.kgsspchl.kgglknxt; l != &root.kgsspchl; l = l->kgglknxt) {
      out.push_back(reinterpret_cast<kgsso*>(reinterpret_cast<char*>(l) - offsetof(kgsso, kgssolnk)));
    }
    return out;
  }
  void expect_quiet_area() {
    EXPECT_EQ(area()->kgksgarcv, 0);
    EXPECT_EQ(area()->kgksgaitm, nullptr);
    EXPECT_TRUE(seen_latches.held.empty());
    EXPECT_EQ(seen_latches.doubles, 0);
    EXPECT_EQ(seen_latches.stray, 0);
  }

  Latches seen_latches;
  kerneltest::HeapMem top{KPUMM_BUCKETS}, other_top{KPUMM_BUCKETS}, shared_top{KPUMM_BUCKETS};
  kgsmp* other = nullptr;
  ProcessArea area_a{}, area_b{};
  int parent_latch = 0;
  kgssp root{};
};

TEST_F(SharedTables, AreaHoldsLatchesAndPool) {
  ASSERT_EQ(protect(ctx, [&] { kgksgi(ctx, 3); }), 0);
  kgksga* a = area();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kgksganlt, 3u);
  EXPECT_EQ(a->kgksgarr, 0u);
  // n + 1 latches, each initialised with the kgklat_p word, the last the
  // pool's.
  ASSERT_EQ(seen_latches.inits.size(), 4u);
  for (uint32_t i = 0; i < 4; i++) {
    EXPECT_EQ(seen_latches.inits[i].first, &parent_latch);
    EXPECT_EQ(seen_latches.inits[i].second, latch(i));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(latch(i)) % KGH_GRAIN, 0u);
  }
  EXPECT_EQ(a->kgksgaplt, latch(3));
  ASSERT_NE(a->kgksgapl, nullptr);
  EXPECT_STREQ(a->kgksgapl->kghxfcom, "KGK contexts");
  EXPECT_EQ(a->kgksgapl->kghxflat, latch(3));
  EXPECT_EQ(a->kgksgapl->kghxfdsc, shared_top.get());
  EXPECT_NE(a->kgksgapl->kghxfflg & KGH_CLEAR, 0u);
  EXPECT_TRUE(seen_latches.gets.empty());
}

TEST_F(SharedTables, TablesTakeTheLatchesInTurn) {
  ASSERT_EQ(protect(ctx, [&] { kgksgi(ctx, 3); }), 0);
  kgkcx* t[4];
  for (kgkcx*& cx : t) {
    cx = create(7, 2);
    ASSERT_NE(cx, nullptr);
  }
  const void* expected[4] = {latch(0), latch(1), latch(2), latch(0)};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(t[i]->kgkcxlat, expected[i]) << i;
    EXPECT_EQ(t[i]->kgkcxown, &area_a) << i;
    EXPECT_EQ(t[i]->kgkcxso.kgssotyp, kTable);
    EXPECT_EQ(t[i]->kgkcxso.kgssoown, nullptr);
  }
  // Each creation held the pool latch once, named as creation.
  ASSERT_EQ(seen_latches.gets.size(), 4u);
  for (const LatchGet& g : seen_latches.gets) {
    EXPECT_EQ(g.latch, latch(3));
    EXPECT_EQ(g.loc, &shared->kgkla1);
  }
  expect_quiet_area();
  // Destroying gives the item back under the pool latch, named as
  // deletion; the next table reuses it.
  ASSERT_EQ(protect(ctx, [&] { kgkdes(ctx, t[3]); }), 0);
  EXPECT_EQ(seen_latches.gets.back().loc, &shared->kgkla3);
  EXPECT_EQ(seen_latches.gets.back().latch, latch(3));
  EXPECT_EQ(create(3, 1), t[3]);
  EXPECT_EQ(t[3]->kgkcxlat, latch(1));
  // A handle on a destroyed table is refused.
  kgkhd* hd = nullptr;
  ASSERT_EQ(protect(ctx, [&] { hd = kgkcon(ctx, t[0]); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kgkdes(ctx, t[0]); }), 0);
  EXPECT_EQ(raised([&] { kgkalo(ctx, hd, 1, 1, nullptr); }), KGK_E_INS_ARGS);
  expect_quiet_area();
}

TEST_F(SharedTables, WithoutLatchesTablesUseThePoolLatch) {
  ASSERT_EQ(protect(ctx, [&] { kgksgi(ctx, 0); }), 0);
  kgkcx* cx = create(3, 1);
  ASSERT_NE(cx, nullptr);
  EXPECT_EQ(cx->kgkcxlat, latch(0));
  EXPECT_EQ(area()->kgksgaplt, latch(0));
}

TEST_F(SharedTables, OwnerChangesOthersRead) {
  ASSERT_EQ(protect(ctx, [&] { kgksgi(ctx, 2); }), 0);
  kgkcx* cx = create(5, 2);
  kgkhd* mine = nullptr;
  kgkhd* theirs = nullptr;
  uint32_t key = 0;
  void* one = reinterpret_cast<void*>(0x1234);
  size_t mark = seen_latches.gets.size();
  ASSERT_EQ(protect(ctx, [&] {
              kgkrsvslot(ctx, cx);
              kgkrsvslot(ctx, cx);
              mine = kgkcon(ctx, cx);
              key = kgkalo(ctx, mine, 9, 1, &one);
            }),
            0);
  EXPECT_EQ(key, 0x09000001u);
  EXPECT_EQ(locations(mark), std::vector<uintptr_t*>{&shared->kgkla4});
  EXPECT_EQ(seen_latches.gets.back().latch, cx->kgkcxlat);

  // The owner reads without the latch unless it asks for it.
  mark = seen_latches.gets.size();
  void* v = nullptr;
  EXPECT_EQ(kgklookup(ctx, mine, key, 1, &v, KGK_LOOKUP_READ), 1);
  EXPECT_EQ(v, one);
  EXPECT_EQ(seen_latches.gets.size(), mark);
  v = nullptr;
  EXPECT_EQ(kgklookup(ctx, mine, key, 1, &v, KGK_LOOKUP_READ | KGK_LOOKUP_LATCH), 1);
  EXPECT_EQ(v, one);
  EXPECT_EQ(locations(mark), std::vector<uintptr_t*>{&shared->kgkla2});

  // The other process reads under the latch.
  ASSERT_EQ(protect(other, [&] { theirs = kgkcon(other, cx); }), 0);
  mark = seen_latches.gets.size();
  v = nullptr;
  EXPECT_EQ(kgklookup(other, theirs, key, 1, &v, KGK_LOOKUP_READ), 1);
  EXPECT_EQ(v, one);
  ASSERT_EQ(locations(mark), std::vector<uintptr_t*>{&shared->kgkla2});
  EXPECT_EQ(seen_latches.gets.back().by, other);

  // ... and may change nothing.
  mark = seen_latches.gets.size();
  EXPECT_EQ(raised_in(other, [&] { kgkrsvslot(other, cx); }), KGK_E_RSV_PROC);
  EXPECT_EQ(raised_in(other, [&] { kgkalo(other, theirs, 9, 1, nullptr); }), KGK_E_INS_PROC);
  EXPECT_EQ(raised_in(other, [&] { kgkins(other, theirs, 0x0a000001u, 1, nullptr); }), KGK_E_INS_PROC);
  EXPECT_EQ(raised_in(other, [&] { kgkdel(other, theirs, key); }), KGK_E_DEL_PROC);
  EXPECT_EQ(seen_latches.gets.size(), mark);
  EXPECT_EQ(cx->kgkcxnxt, 3u);
  EXPECT_EQ(cx->kgkcxcls[9], 2);
  EXPECT_EQ(cx->kgkcxcls[10], -1);
  EXPECT_EQ(kgklookup(ctx, mine, key, 1, &v, KGK_LOOKUP_READ), 1);

  // The owner's deletion and slot clearing hold the latch.
  mark = seen_latches.gets.size();
  ASSERT_EQ(protect(ctx, [&] {
              kgkclrslot(ctx, mine, 1);
              kgkdel(ctx, mine, key);
            }),
            0);
  EXPECT_EQ(locations(mark), (std::vector<uintptr_t*>{&shared->kgkla6, &shared->kgkla5}));
  EXPECT_EQ(kgklookup(other, theirs, key, 1, &v, KGK_LOOKUP_READ), 0);
  ASSERT_EQ(protect(other, [&] { kgkdcn(other, theirs); }), 0);
  ASSERT_EQ(protect(ctx, [&] {
              kgkdcn(ctx, mine);
              kgkdes(ctx, cx);
            }),
            0);
  expect_quiet_area();
}

TEST_F(SharedTables, TableUnderAParentIsAStateObject) {
  ASSERT_EQ(protect(ctx, [&] { kgksgi(ctx, 2); }), 0);
  kgsso* so = nullptr;
  kgkcx* cx = create(5, 2, &root.kgsspobj, &so);
  ASSERT_NE(cx, nullptr);
  EXPECT_EQ(so, &cx->kgkcxso);
  EXPECT_EQ(cx->kgkcxso.kgssoown, &root.kgsspobj);
  EXPECT_EQ(cx->kgkcxso.kgssoflg & KGSSO_INIT, KGSSO_INIT);
  EXPECT_EQ(children(), std::vector<kgsso*>{so});

  // Dumping the parent dumps the table through its type's operation.
  seen.out.clear();
  kgssdi(ctx, &root.kgsspobj, 0);
  char line[160];
  snprintf(line, sizeof line, "  SO: %lx, type: 3, owner: %lx, flag: INIT/-/-/0x00\n",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(so)),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&root)));
  EXPECT_NE(seen.out.find(line), std::string::npos) << seen.out;
  EXPECT_NE(seen.out.find("KGK INSTANCE: buckets=5, slots=2\n"), std::string::npos) << seen.out;

  // Destroying it goes through the type's delete: out of the parent and
  // back in the pool.
  const size_t mark = seen_latches.gets.size();
  ASSERT_EQ(protect(ctx, [&] { kgkdes(ctx, cx); }), 0);
  EXPECT_EQ(locations(mark), std::vector<uintptr_t*>{&shared->kgkla3});
  EXPECT_TRUE(children().empty());
  EXPECT_EQ(cx->kgkcxso.kgssoown, nullptr);
  EXPECT_EQ(area()->kgksgapl->kghxffre, static_cast<void*>(cx));

  // Deleting the parent's children deletes tables the same way.
  kgkcx* a = create(3, 1, &root.kgsspobj);
  kgkcx* b = create(3, 1, &root.kgsspobj);
  ASSERT_EQ(children().size(), 2u);
  int all = 0;
  ASSERT_EQ(protect(ctx, [&] { all = kgssdh(ctx, &root.kgsspobj, nullptr); }), 0);
  EXPECT_EQ(all, 1);
  EXPECT_TRUE(children().empty());
  EXPECT_EQ(raised([&] { kgkdes(ctx, a); }), KGK_E_DESTROY);
  EXPECT_EQ(raised([&] { kgkgnb(ctx, b); }), KGK_E_NBUCKETS);
  expect_quiet_area();
}

// A failure while the pool latch is held gives the item back and lets the
// latch go: here the parent cannot own children.
TEST_F(SharedTables, FailureUnderThePoolLatchLeavesNothingHeld) {
  ASSERT_EQ(protect(ctx, [&] { kgksgi(ctx, 2); }), 0);
  kgsso leaf{};
  kgssad(ctx, kLeaf, &leaf, nullptr);
  kgkcx* cx = nullptr;
  EXPECT_EQ(raised([&] { kgkcre(ctx, &cx, 3, 1, KGK_OPT_SHARED, &leaf, nullptr); }), KGSS_E_OWNER);
  EXPECT_EQ(cx, nullptr);
  expect_quiet_area();
  void* item = area()->kgksgapl->kghxffre;
  ASSERT_NE(item, nullptr) << "the item went back to the pool";
  EXPECT_EQ(create(3, 1), item);
  // Nor did the failed creation use up a table latch.
  EXPECT_EQ(static_cast<kgkcx*>(item)->kgkcxlat, latch(0));
}

// A process that died inside a table's deletion, holding the pool latch,
// left the recovery byte and the item set; the clean-up with that latch
// finishes the release.
TEST_F(SharedTables, CleanUpFinishesADeadProcessRelease) {
  ASSERT_EQ(protect(ctx, [&] { kgksgi(ctx, 2); }), 0);
  kgkcx* cx = create(3, 1, &root.kgsspobj);
  ASSERT_NE(cx, nullptr);
  kgksga* a = area();
  // Where kgkidel stood when the process died.
  cx->kgkcxchk = 0;
  kghfrh(ctx, &cx->kgkcxhp);
  a->kgksgarcv = 1;
  a->kgksgaitm = cx;
  // Another latch's clean-up is not this pool's.
  int some_latch = 0;
  ASSERT_EQ(protect(other, [&] { kgklcu(other, nullptr, &some_latch); }), 0);
  EXPECT_EQ(a->kgksgarcv, 1);
  EXPECT_EQ(children().size(), 1u);
  ASSERT_EQ(protect(other, [&] { kgklcu(other, nullptr, a->kgksgaplt); }), 0);
  EXPECT_EQ(a->kgksgarcv, 0);
  EXPECT_EQ(a->kgksgaitm, nullptr);
  EXPECT_TRUE(children().empty());
  EXPECT_EQ(cx->kgkcxso.kgssoflg & KGSSO_INIT, 0);
  EXPECT_EQ(a->kgksgapl->kghxffre, static_cast<void*>(cx));
}

TEST_F(SharedTables, ShutdownUnregistersThePool) {
  ASSERT_EQ(protect(ctx, [&] { kgksgi(ctx, 1); }), 0);
  kgkcx* cx = create(3, 1);
  ASSERT_EQ(protect(ctx, [&] { kgkdes(ctx, cx); }), 0);
  kghxf* pool = area()->kgksgapl;
  EXPECT_NE(pool->kghxffre, nullptr);
  ASSERT_NE(pool->kghxfcbk, nullptr);
  ASSERT_EQ(protect(ctx, [&] { kgkshu(ctx); }), 0);
  EXPECT_EQ(pool->kghxffre, nullptr);
  EXPECT_EQ(pool->kghxfcbk, nullptr);
}

TEST_F(SharedTables, NoAreaNoSharedTable) {
  kgkcx* cx = nullptr;
  EXPECT_EQ(raised([&] { kgkcre(ctx, &cx, 3, 1, KGK_OPT_SHARED, nullptr, nullptr); }), KGK_E_CREATE);
  EXPECT_EQ(cx, nullptr);
}

}  // namespace
