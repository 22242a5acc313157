#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

#include "objects/datatypes/collections/paged_storage.h"
#include "objects/object_env_fixture.h"

namespace {

using objtest::internal_code;
using objtest::ObjectEnv;
using objtest::protect;

// An owner of a storage: pages counted, elements 4-byte integers with a
// flag byte per slot, and callbacks that count what they do.
struct Owner {
  int pages = 0;      // pages and descriptors held
  int constructs = 0;
  int destructs = 0;
  int copies = 0;
};

void* owner_alloc(kgsmp*, void* mctx, size_t size) {
  static_cast<Owner*>(mctx)->pages++;
  return malloc(size);
}
void owner_free(kgsmp*, void* mctx, void* mem) {
  static_cast<Owner*>(mctx)->pages--;
  free(mem);
}
void owner_construct(kgsmp*, void* ectx, void* slot) {
  static_cast<Owner*>(ectx)->constructs++;
  memset(slot, 0x5A, sizeof(int32_t));
}
void owner_destruct(kgsmp*, void* ectx, void* slot) {
  static_cast<Owner*>(ectx)->destructs++;
  memset(slot, 0, sizeof(int32_t));
}
void owner_copy(kgsmp*, void* ectx, const void* src, void* tgt) {
  static_cast<Owner*>(ectx)->copies++;
  memcpy(tgt, src, sizeof(int32_t));
}

kolsumd owner_md(Owner* o, uint16_t size = 28, bool callbacks = false, int32_t bound = -1) {
  kolsumd u = {};
  u.max_kolsumd = bound;
  u.elemsiz_kolsumd = size;
  u.flag_kolsumd = KOLSUMD_FLAGS;
  u.memctx_kolsumd = o;
  u.alloc_kolsumd = owner_alloc;
  u.free_kolsumd = owner_free;
  u.ctx_kolsumd = o;
  if (callbacks) {
    u.construct_kolsumd = owner_construct;
    u.destruct_kolsumd = owner_destruct;
    u.copy_kolsumd = owner_copy;
  }
  return u;
}

class Storage : public ObjectEnv {
 protected:
  void TearDown() override {
    kolsfre(ctx, &des);
    EXPECT_EQ(owner.pages, 0) << "every page and the descriptor given back";
    ObjectEnv::TearDown();
  }
  void make(uint16_t size = 28, bool callbacks = false, int32_t bound = -1) {
    kolsumd u = owner_md(&owner, size, callbacks, bound);
    des = kolsalc(ctx, &u);
  }
  // Stores an integer in the first four bytes of the slot at idx.
  void put(int32_t idx, int32_t value) {
    void* slot = nullptr;
    kolsins(ctx, idx, des, &slot);
    memcpy(slot, &value, sizeof value);
  }
  int32_t value_at(int32_t idx) {
    void* slot = nullptr;
    if (kolsget(ctx, des, idx, &slot) == 0) return -999;
    int32_t v = 0;
    memcpy(&v, slot, sizeof v);
    return v;
  }
  // The present indexes in the order next gives them, and in the order
  // previous gives them from the last.
  std::vector<int32_t> forwards() {
    std::vector<int32_t> out;
    int32_t i = 0;
    if (kolsfst(des, &i) == 0) return out;
    kolslpg* pg = nullptr;
    do {
      out.push_back(i);
    } while (kolsnxt(ctx, i, des, &i, &pg) != 0 && out.size() < 100000);
    return out;
  }
  std::vector<int32_t> backwards() {
    std::vector<int32_t> out;
    int32_t i = 0;
    if (kolslst(des, &i) == 0) return out;
    kolslpg* pg = nullptr;
    do {
      out.push_back(i);
    } while (kolsprv(ctx, i, des, &i, &pg) != 0 && out.size() < 100000);
    return out;
  }
  Owner owner;
  kolsdes* des = nullptr;
};

// ---------------------------------------------------------------------------
// Geometry on this machine's pointer size.

TEST(StorageGeometry, DerivedCountsFitThePage) {
  EXPECT_EQ(KOLS_LEAF_HEADER, 2 * sizeof(void*) + 6);
  EXPECT_EQ(KOLS_INDEX_PTRS, (4096 - sizeof(void*)) / sizeof(void*));
  struct Case {
    uint16_t size;
    uint16_t e;
    uint16_t ofst;
  };
  // E is the largest count whose flag bytes and slots fit; slot 0 aligned
  // to 16, 8 or 4 as the slot size allows.
  const Case cases[] = {
      {28, 140, 164},    // a number with its indicator
      {8, 452, 480},     // a 1-byte integer with its indicator, or a pointer
      {16, 239, 272},    // a pointer-held value with its indicator
      {4, 814, 836},     // a 4-byte value without indicator
      {15, 254, 276},    // not a multiple of 4: must still end inside the page
      {1, 2036, 2060},
      {4068, 1, 24},
      {4073, 0, 0},      // no slot fits
  };
  for (const Case& c : cases) {
    kolsmd md = {};
    md.umd_kolsmd.elemsiz_kolsumd = c.size;
    md.umd_kolsmd.flag_kolsumd = KOLSUMD_FLAGS;
    kolsgeo(&md);
    EXPECT_EQ(md.elemppg_kolsmd, c.e) << c.size;
    EXPECT_EQ(md.ixppg_kolsmd, KOLS_INDEX_PTRS);
    if (c.e == 0) continue;
    EXPECT_EQ(md.elemsofst_kolsmd, c.ofst) << c.size;
    EXPECT_GE(md.elemsofst_kolsmd, KOLS_LEAF_HEADER + c.e) << "flag bytes before slot 0";
    EXPECT_LE(md.elemsofst_kolsmd + size_t{c.e} * c.size, 4096u) << "last slot inside the page";
    EXPECT_EQ(md.elemsofst_kolsmd % (c.size % 16 == 0 ? 16 : c.size % 8 == 0 ? 8 : 4), 0u);
  }
  // Every 32-bit index stays reachable: E x X^4 covers 2^31 for the
  // largest slot.
  EXPECT_GE(1.0 * KOLS_INDEX_PTRS * KOLS_INDEX_PTRS * KOLS_INDEX_PTRS * KOLS_INDEX_PTRS, 2147483648.0);
}

// ---------------------------------------------------------------------------
// Growth, deletion and the leaf chain.

TEST_F(Storage, FirstKeyMakesOnePageThenKeyEAddsAnIndexRoot) {
  make();
  const int32_t e = des->scollmd_kolsdes.elemppg_kolsmd;
  ASSERT_EQ(e, 140);
  const int before = owner.pages;  // the descriptor
  void* slot = nullptr;
  EXPECT_EQ(kolsins(ctx, 0, des, &slot), 1);
  kolstre* t = &des->pos_kolsdes;
  EXPECT_EQ(t->levels_kolstre, 1);
  EXPECT_EQ(owner.pages - before, 1);
  auto* leaf0 = static_cast<kolslpg*>(t->root_kolstre);
  EXPECT_EQ(slot, reinterpret_cast<char*>(leaf0) + 164);
  EXPECT_EQ(kolsins(ctx, 0, des, &slot), 0) << "an existing element is found, not made";

  EXPECT_EQ(kolsins(ctx, e, des, &slot), 1);
  EXPECT_EQ(t->levels_kolstre, 2);
  EXPECT_EQ(owner.pages - before, 3) << "an index root and a second leaf";
  auto* root = static_cast<kolsipg*>(t->root_kolstre);
  EXPECT_EQ(root->cnt_kolsipg, 2);
  EXPECT_EQ(root->child_kolsipg[0], leaf0);
  auto* leaf1 = static_cast<kolslpg*>(root->child_kolsipg[1]);
  EXPECT_EQ(leaf1->base_kolslpg, e);
  EXPECT_EQ(leaf0->next_kolslpg, leaf1);
  EXPECT_EQ(leaf1->prev_kolslpg, leaf0);
  EXPECT_EQ(t->first_kolstre, 0);
  EXPECT_EQ(t->last_kolstre, e);
  EXPECT_EQ(t->cur_kolstre, 2);
}

TEST_F(Storage, DeletingFreesPagesAndRefusesTwice) {
  make();
  const int before = owner.pages;
  put(7, 70);
  kolsdel(ctx, 7, des);
  EXPECT_EQ(owner.pages, before) << "the only element's delete frees the tree";
  EXPECT_EQ(des->pos_kolsdes.root_kolstre, nullptr);
  EXPECT_EQ(des->pos_kolsdes.first_kolstre, -1);
  EXPECT_EQ(protect(ctx, [&] { kolsdel(ctx, 7, des); }), KOLS_E_NOELEM);
  EXPECT_EQ(objtest::last_argument(), 7u);
  put(1, 10);
  put(2, 20);
  put(3, 30);
  kolsdel(ctx, 2, des);
  EXPECT_EQ(protect(ctx, [&] { kolsdel(ctx, 2, des); }), KOLS_E_DELETED);
  EXPECT_EQ(protect(ctx, [&] { kolsdel(ctx, 0, des); }), KOLS_E_NOELEM) << "never used";
  EXPECT_EQ(protect(ctx, [&] { kolsdel(ctx, -4, des); }), KOLS_E_NOELEM);
  EXPECT_EQ(objtest::last_argument(), 4u) << "the key, not the index";
  EXPECT_EQ(kolsexi(ctx, des, 2), 0);
  kolsdel(ctx, 1, des);
  EXPECT_EQ(des->pos_kolsdes.first_kolstre, 3) << "first moves to the next present key";
  put(2, 22);
  EXPECT_EQ(value_at(2), 22) << "a deleted slot comes back";
  kolsdel(ctx, 3, des);
  EXPECT_EQ(des->pos_kolsdes.last_kolstre, 2);
}

TEST_F(Storage, BoundRefusesKeysAtOrBeyondIt) {
  make(28, false, 2);
  put(1, 1);
  EXPECT_EQ(protect(ctx, [&] { put(2, 2); }), KOLS_E_NOELEM);
  EXPECT_EQ(objtest::last_argument(), 2u);
}

TEST_F(Storage, TraversalCrossesSignsBothWays) {
  make();
  for (int32_t i : {5, -1, 0, -3}) put(i, i * 10);
  EXPECT_EQ(forwards(), (std::vector<int32_t>{-3, -1, 0, 5}));
  EXPECT_EQ(backwards(), (std::vector<int32_t>{5, 0, -1, -3}));
  int32_t out = 0;
  kolslpg* pg = nullptr;
  ASSERT_EQ(kolsprv(ctx, 0, des, &out, &pg), 1);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(pg, des->neg_kolsdes.root_kolstre);
  EXPECT_EQ(kolsnxt(ctx, 5, des, &out, &pg), 0);
  EXPECT_EQ(kolsprv(ctx, -3, des, &out, &pg), 0);
  // From indexes that are not present, and beyond either end.
  EXPECT_EQ(kolsnxt(ctx, -2, des, &out, nullptr), 1);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(kolsnxt(ctx, -100, des, &out, nullptr), 1);
  EXPECT_EQ(out, -3);
  EXPECT_EQ(kolsnxt(ctx, 2, des, &out, nullptr), 1);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(kolsprv(ctx, 100, des, &out, nullptr), 1);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(kolsprv(ctx, -2, des, &out, nullptr), 1);
  EXPECT_EQ(out, -3);
  int32_t i = 0;
  EXPECT_EQ(kolsfst(des, &i), 1);
  EXPECT_EQ(i, -3);
  EXPECT_EQ(kolslst(des, &i), 1);
  EXPECT_EQ(i, 5);
}

TEST_F(Storage, LeavesMadeInAnyOrderChainInKeyOrder) {
  make(28, true);
  const int32_t e = des->scollmd_kolsdes.elemppg_kolsmd;
  // Keys spread over pages of a three-level tree, inserted out of order,
  // so new leaves land before the first, after the last and in between.
  const std::vector<int32_t> keys = {5 * e + 1, 2, 80 * e, 3 * e, e + 7,   600 * e, 40 * e + 3, 4 * e,
                                     -2 * e,    -1, -700 * e, 1000000, 9 * e, 550 * e, -5 * e - 1};
  for (int32_t k : keys) put(k, k);
  EXPECT_EQ(des->pos_kolsdes.levels_kolstre, 3);
  std::vector<int32_t> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(forwards(), sorted);
  std::reverse(sorted.begin(), sorted.end());
  EXPECT_EQ(backwards(), sorted);
  // The chain itself, walked back from the rightmost leaf and then
  // forwards from the first, rises strictly.
  kolslpg* pg = nullptr;
  ASSERT_EQ(kolsfrp(ctx, &des->scollmd_kolsdes, des->pos_kolsdes.root_kolstre, des->pos_kolsdes.levels_kolstre, &pg),
            1);
  EXPECT_EQ(pg->base_kolslpg, 1000000 - 1000000 % e);
  while (pg->prev_kolslpg != nullptr) pg = pg->prev_kolslpg;
  int32_t previous = -1;
  int leaves = 0;
  for (; pg != nullptr; pg = pg->next_kolslpg) {
    EXPECT_GT(pg->base_kolslpg, previous);
    previous = pg->base_kolslpg;
    ++leaves;
  }
  EXPECT_EQ(leaves, 11);
  for (int32_t k : keys) EXPECT_EQ(value_at(k), k);
  EXPECT_EQ(owner.constructs, static_cast<int>(keys.size()));
  kolstal(ctx, des);
  EXPECT_EQ(owner.destructs, static_cast<int>(keys.size())) << "delete-all destroys every element";
  EXPECT_EQ(owner.pages, 1) << "only the descriptor stays";
  EXPECT_TRUE(forwards().empty());
}

// kolsase hands a copy callback a one-word source slot holding the value
// pointer, as a slot of a pointer-held element holds it.
const void* seen_value = nullptr;
void word_copy(kgsmp*, void*, const void* src, void*) { memcpy(&seen_value, src, sizeof seen_value); }

TEST_F(Storage, AssignHandsTheCallbackTheValuePointer) {
  kolsumd u = owner_md(&owner, 8, true);
  u.copy_kolsumd = word_copy;
  des = kolsalc(ctx, &u);
  const char text[] = "value";
  kolsase(ctx, 4, text, des);
  EXPECT_EQ(seen_value, text);
  // Without a callback the slot's bytes come from the value.
  kolsumd plain = owner_md(&owner, 8, false);
  kolsdes* other = kolsalc(ctx, &plain);
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  kolsase(ctx, -4, bytes, other);
  void* slot = nullptr;
  ASSERT_EQ(kolsget(ctx, other, -4, &slot), 1);
  EXPECT_EQ(memcmp(slot, bytes, 8), 0);
  kolsfre(ctx, &other);
}

TEST_F(Storage, AppendFollowsTheLastIndex) {
  make();
  int32_t v[16] = {1};
  EXPECT_EQ(protect(ctx, [&] { kolsapp(ctx, v, des); }), 0);
  EXPECT_EQ(value_at(0), 1) << "an empty storage appends at 0";
  kolstal(ctx, des);
  put(-3, 3);
  put(-2, 2);
  v[0] = 11;
  kolsapp(ctx, v, des);
  EXPECT_EQ(value_at(-1), 11);
  v[0] = 12;
  kolsapp(ctx, v, des);
  EXPECT_EQ(value_at(0), 12);
  v[0] = 13;
  kolsapp(ctx, v, des);
  EXPECT_EQ(value_at(1), 13);
}

TEST_F(Storage, TrimKeepsPagesAndMovesLast) {
  make(28, true);
  for (int32_t i = 0; i < 10; ++i) put(i, i);
  const int pages = owner.pages;
  kolstrm(ctx, des, 8, 9);
  EXPECT_EQ(des->pos_kolsdes.last_kolstre, 7);
  EXPECT_EQ(des->pos_kolsdes.cur_kolstre, 8);
  EXPECT_EQ(owner.pages, pages) << "pages stay";
  EXPECT_EQ(owner.destructs, 2);
  EXPECT_EQ(kolsexi(ctx, des, 8), 0);
  // Holes are passed over; a trim below a hole finds the key under it.
  kolsdel(ctx, 5, des);
  kolstrm(ctx, des, 6, 7);
  EXPECT_EQ(des->pos_kolsdes.last_kolstre, 4);
  put(9, 9);
  EXPECT_EQ(forwards(), (std::vector<int32_t>{0, 1, 2, 3, 4, 9}));
}

TEST_F(Storage, TrimThatEmptiesFreesThePagesAndLaterLeavesChain) {
  make();
  const int32_t e = des->scollmd_kolsdes.elemppg_kolsmd;
  put(1, 1);
  put(e + 1, 2);
  kolstrm(ctx, des, 0, static_cast<uint32_t>(e + 5));
  EXPECT_EQ(des->pos_kolsdes.cur_kolstre, 0);
  EXPECT_EQ(des->pos_kolsdes.root_kolstre, nullptr);
  EXPECT_EQ(owner.pages, 1);
  put(2 * e, 3);
  put(3, 4);
  EXPECT_EQ(forwards(), (std::vector<int32_t>{3, 2 * e}));
  EXPECT_EQ(backwards(), (std::vector<int32_t>{2 * e, 3}));
}

TEST_F(Storage, RangeCopyClosesGaps) {
  make(28, true);
  for (int32_t i : {2, 5, 7}) put(i, i * 100);
  Owner other;
  kolsumd u = owner_md(&other, 28, true);
  kolsdes* tgt = kolsalc(ctx, &u);
  int32_t made = -1;
  EXPECT_EQ(protect(ctx, [&] { made = kolsxcpy(ctx, 2, 9, 0, des, tgt); }), 0);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(other.copies, 3);
  int32_t i = 0;
  ASSERT_EQ(kolslst(tgt, &i), 1);
  EXPECT_EQ(i, 2);
  for (int32_t t = 0; t < 3; ++t) {
    void* slot = nullptr;
    ASSERT_EQ(kolsget(ctx, tgt, t, &slot), 1);
    int32_t v = 0;
    memcpy(&v, slot, sizeof v);
    EXPECT_EQ(v, (std::vector<int32_t>{200, 500, 700})[t]);
  }
  // Across the signs: source -1..5 (holding -1, 2, 5) to target start -1;
  // existing target elements are overwritten, not counted.
  put(-1, -100);
  EXPECT_EQ(kolsxcpy(ctx, -1, 5, -1, des, tgt), 1) << "-1 is new, 0 and 1 exist";
  const std::pair<int32_t, int32_t> expect[] = {{-1, -100}, {0, 200}, {1, 500}, {2, 700}};
  for (const auto& [t, v] : expect) {
    void* slot = nullptr;
    ASSERT_EQ(kolsget(ctx, tgt, t, &slot), 1) << t;
    EXPECT_EQ(*static_cast<int32_t*>(slot), v) << t;
  }
  // A first index whose page exists but whose element does not starts at
  // the next present element.
  EXPECT_EQ(kolsxcpy(ctx, 3, 9, 10, des, tgt), 2);
  void* slot = nullptr;
  ASSERT_EQ(kolsget(ctx, tgt, 11, &slot), 1);
  EXPECT_EQ(*static_cast<int32_t*>(slot), 700);
  EXPECT_EQ(protect(ctx, [&] { kolsxcpy(ctx, 300, 400, 0, des, tgt); }), KOLS_E_NOELEM);
  EXPECT_EQ(kolsxcpy(ctx, 4, 3, 0, des, tgt), 0) << "an empty range";
  kolsfre(ctx, &tgt);
  EXPECT_EQ(other.pages, 0);
}

// One source tree to one target tree: the walk goes in either direction,
// closes gaps, and tells where it stopped and why.
TEST_F(Storage, TreeRangeCopyReportsWhereItStopped) {
  make(28, false);
  // Source keys 2, 5, 7, 9 (positive tree) and 1, 3, 4 (negative tree,
  // indexes -1, -3, -4); a source key beyond one page too.
  for (int32_t i : {2, 5, 7, 9, 700}) put(i, i * 10);
  for (int32_t i : {-1, -3, -4}) put(i, i * 10);
  struct Case {
    bool negsrc;
    uint32_t first, last;
    int32_t sdir;
    bool negtgt;
    uint32_t start;
    int32_t tdir;
    int32_t made;
    int64_t sreached, treached;
    int32_t ended;
    std::vector<std::pair<uint32_t, int32_t>> written;  // target key, value
  };
  const Case cases[] = {
      // Up to up: the gaps close.
      {false, 2, 9, 1, false, 10, 1, 4, 9, 13, 1, {{10, 20}, {11, 50}, {12, 70}, {13, 90}}},
      // A first key without an element starts at the next one; the range
      // crosses a page.
      {false, 3, 800, 1, false, 0, 1, 4, 700, 3, 1, {{0, 50}, {1, 70}, {2, 90}, {3, 7000}}},
      // Into a tree that runs down: it ends after key 1.
      {false, 2, 9, 1, true, 2, -1, 2, 5, 1, 0, {{2, 20}, {1, 50}}},
      // Down the negative tree (indexes -4, -3, -1 in ascending order).
      {true, 4, 1, -1, false, 0, 1, 3, 1, 2, 1, {{0, -40}, {1, -30}, {2, -10}}},
      // Nothing in the range.
      {false, 10, 20, 1, false, 0, 1, 0, 9, -1, 1, {}},
  };
  for (const Case& c : cases) {
    Owner other;
    kolsumd u = owner_md(&other, 28, false);
    kolsdes* tgt = kolsalc(ctx, &u);
    kolstre* st = c.negsrc ? &des->neg_kolsdes : &des->pos_kolsdes;
    kolstre* tt = c.negtgt ? &tgt->neg_kolsdes : &tgt->pos_kolsdes;
    int64_t sr = -7;
    int64_t tr = -7;
    int32_t ended = -1;
    int32_t made = -1;
    EXPECT_EQ(protect(ctx, [&] { made = kolstxcpy(ctx, st, c.first, c.last, c.sdir, tt, c.start, c.tdir, &sr, &tr, &ended); }), 0);
    EXPECT_EQ(made, c.made) << c.first;
    EXPECT_EQ(sr, c.sreached) << c.first;
    EXPECT_EQ(tr, c.treached) << c.first;
    EXPECT_EQ(ended, c.ended) << c.first;
    EXPECT_EQ(tt->cur_kolstre, c.made);
    for (const auto& [key, v] : c.written) {
      uint8_t* flag = nullptr;
      void* slot = nullptr;
      kolslpg* pg = nullptr;
      ASSERT_EQ(kolseget(ctx, tt, key, &flag, &slot, &pg), 1) << key;
      EXPECT_EQ(*static_cast<int32_t*>(slot), v) << key;
    }
    kolsfre(ctx, &tgt);
    EXPECT_EQ(other.pages, 0);
  }
}

// The whole-storage copy hands a target that runs out of negative indexes
// on to index 0, and refuses to write past the largest index.
TEST_F(Storage, RangeCopyCrossesTheTargetsSignAndStopsAtItsEnd) {
  make(28, false);
  for (int32_t i : {-5, -2, 3, 4, 8}) put(i, i * 10);
  Owner other;
  kolsumd u = owner_md(&other, 28, false);
  kolsdes* tgt = kolsalc(ctx, &u);
  EXPECT_EQ(kolsxcpy(ctx, -5, 8, -2, des, tgt), 5);
  const std::pair<int32_t, int32_t> expect[] = {{-2, -50}, {-1, -20}, {0, 30}, {1, 40}, {2, 80}};
  for (const auto& [t, v] : expect) {
    void* slot = nullptr;
    ASSERT_EQ(kolsget(ctx, tgt, t, &slot), 1) << t;
    EXPECT_EQ(*static_cast<int32_t*>(slot), v) << t;
  }
  EXPECT_EQ(protect(ctx, [&] { kolsxcpy(ctx, 3, 8, INT32_MAX - 1, des, tgt); }), KOLS_E_NOELEM);
  kolsfre(ctx, &tgt);
  EXPECT_EQ(other.pages, 0);
}

TEST_F(Storage, AssignmentCopiesEveryPageThroughTheCallback) {
  make(28, true);
  const int32_t e = des->scollmd_kolsdes.elemppg_kolsmd;
  for (int32_t i : {0, 1, e + 2, 3 * e, -1, -e - 4}) put(i, i);
  kolsdel(ctx, 1, des);
  Owner other;
  kolsumd u = owner_md(&other, 28, true);
  kolsdes* tgt = kolsalc(ctx, &u);
  int32_t v = 99;
  kolsase(ctx, 50, &v, tgt);
  kolsasg(ctx, des, tgt);
  EXPECT_EQ(other.destructs, 1) << "the target's old element";
  EXPECT_EQ(other.copies, 1 + 5) << "one for the assignment of 50, then every present element";
  EXPECT_EQ(kolsexi(ctx, tgt, 50), 0);
  EXPECT_EQ(kolsexi(ctx, tgt, 1), 0) << "a hole stays a hole";
  std::swap(des, tgt);
  EXPECT_EQ(forwards(), (std::vector<int32_t>{-e - 4, -1, 0, e + 2, 3 * e}));
  EXPECT_EQ(backwards(), (std::vector<int32_t>{3 * e, e + 2, 0, -1, -e - 4}));
  std::swap(des, tgt);
  EXPECT_NE(des->pos_kolsdes.root_kolstre, tgt->pos_kolsdes.root_kolstre);
  // Without a copy callback the pages are copied byte for byte.
  Owner plain;
  kolsumd p = owner_md(&plain, 28, false);
  kolsdes* bytes = kolsalc(ctx, &p);
  kolsasg(ctx, des, bytes);
  void* slot = nullptr;
  ASSERT_EQ(kolsget(ctx, bytes, e + 2, &slot), 1);
  EXPECT_EQ(*static_cast<int32_t*>(slot), e + 2);
  kolsfre(ctx, &bytes);
  kolsfre(ctx, &tgt);
  EXPECT_EQ(other.pages + plain.pages, 0);
}

TEST_F(Storage, BuiltAndEmptiedEveryWayLeavesNoPage) {
  const int32_t big = 2000000000;
  for (int way = 0; way < 4; ++way) {
    make(28, true);
    const int32_t e = des->scollmd_kolsdes.elemppg_kolsmd;
    const std::vector<int32_t> keys = {0, e, 5 * e, big, -big, -1, 3, -e * 600};
    for (int32_t k : keys) put(k, k);
    EXPECT_EQ(value_at(big), big);
    EXPECT_EQ(value_at(-big), -big);
    switch (way) {
      case 0:
        kolstal(ctx, des);
        break;
      case 1:
        for (int32_t k : keys) kolsdel(ctx, k, des);
        break;
      case 2:
        kolstrm(ctx, des, 0, static_cast<uint32_t>(big));
        for (int32_t k : keys) {
          if (k < 0) kolsdel(ctx, k, des);
        }
        break;
      default:
        break;  // kolsfre alone
    }
    if (way != 3) {
      EXPECT_EQ(owner.pages, 1) << way;
      EXPECT_EQ(des->neg_kolsdes.root_kolstre, nullptr);
    }
    kolsfre(ctx, &des);
    EXPECT_EQ(des, nullptr);
    EXPECT_EQ(owner.pages, 0) << way;
    EXPECT_EQ(owner.constructs, owner.destructs) << way;
  }
  kolsfre(ctx, &des);  // null is ignored
}

TEST_F(Storage, IteratorStepsFollowTheChain) {
  make();
  kolspos pos = {};
  void* slot = nullptr;
  int32_t idx = 0;
  EXPECT_EQ(kolsicur(ctx, des, &pos, 1, &slot), 0);
  EXPECT_EQ(kolsinxt(ctx, des, &pos, 1, &slot, &idx), 0);
  for (int32_t i : {-2, 0, 7}) put(i, i);
  ASSERT_EQ(kolsicur(ctx, des, &pos, 1, &slot), 1);
  EXPECT_EQ(pos.idx_kolspos, -2);
  EXPECT_EQ(*static_cast<int32_t*>(slot), -2);
  std::vector<int32_t> seen;
  for (int32_t start = 1; kolsinxt(ctx, des, &pos, start, &slot, &idx) != 0; start = 0) {
    EXPECT_EQ(*static_cast<int32_t*>(slot), idx);
    seen.push_back(idx);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{-2, 0, 7}));
  // Insert helped by a position: the next slot of the same page.
  kolspos at = {7, pos.page_kolspos};
  EXPECT_EQ(kolsiins(ctx, 8, des, &at, &slot), 1);
  EXPECT_EQ(at.idx_kolspos, 8);
  EXPECT_EQ(at.page_kolspos, pos.page_kolspos);
  EXPECT_EQ(des->pos_kolsdes.last_kolstre, 8);
  EXPECT_EQ(kolsexi(ctx, des, 8), 1);
}

TEST_F(Storage, InconsistentDescentIsAnInternalError) {
  make();
  put(3, 3);
  // A leaf whose slot number would pass the page: a lookup of a key the
  // root cannot hold is refused rather than read past the page.
  kolstre* t = &des->pos_kolsdes;
  t->last_kolstre = 100000;
  EXPECT_EQ(internal_code(ctx, [&] { kolsexi(ctx, des, 100000); }), KOLS_I_TREE);
  t->last_kolstre = 3;
}

}  // namespace
