/*
 * Tests a chained hash table whose elements begin with a header supplied by the table and continue
 * with the caller's own data. Each test builds a table through the fixture, fills it with keys
 * that stay in the test's own storage, and then looks at both the lookups and the table's fields.
 * Memory goes through callbacks that log into a Tracker, so a test can count blocks, tell element
 * from table allocations, or make a chosen allocation fail. The same Tracker is examined after
 * each test, which means a table has to be destroyed before its test ends.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "kernel/hash/growable_hash.h"

namespace {

// The caller's element: the header and a payload.
struct Item {
  // Has to stay the first member: the tests cast between a kgghse pointer and an Item pointer
  // without adjusting the address.
  kgghse hdr;
  int payload;
};

// Allocation callbacks that keep every block they hand out, with its size
// and kind, check every free against them, and can be told to fail.
struct Tracker {
  // Maps a block to its size and kind. An entry exists from a successful allocation until the
  // matching free.
  std::map<void*, std::pair<size_t, int>> live;
  std::vector<std::pair<size_t, int>> allocs;  // every allocation in order
  std::vector<int> frees;                       // kinds of every free in order
  // Counts from 0 over allocs, in which failed requests are listed too. -1 matches no index, so
  // nothing fails.
  int fail_at = -1;                             // index of the allocation that fails
  bool bad_free = false;

  int live_of_kind(int kind) const {
    int n = 0;
    for (const auto& [p, what] : live) n += what.second == kind;
    return n;
  }
};

void* track_alloc(void* ctx, size_t size, int kind) {
  auto* t = static_cast<Tracker*>(ctx);
  // Taken before the push, so it is this request's own position in allocs. Setting fail_at to
  // allocs.size() therefore fails the very next request.
  const int index = static_cast<int>(t->allocs.size());
  t->allocs.push_back({size, kind});
  if (index == t->fail_at) return nullptr;
  void* p = calloc(1, size);
  t->live[p] = {size, kind};
  return p;
}

void track_free(void* ctx, void* p, int kind) {
  auto* t = static_cast<Tracker*>(ctx);
  auto it = t->live.find(p);
  // A wrong pointer or kind is only noted and the block is left alone. A block returned as the
  // wrong kind thus stays in live, where TearDown reports and releases it.
  if (it == t->live.end() || it->second.second != kind) {
    t->bad_free = true;
    return;
  }
  t->live.erase(it);
  t->frees.push_back(kind);
  free(p);
}

class GrowableHash : public ::testing::Test {
 protected:
  // Runs after each test, so every table is also checked for balanced allocation. Leftover blocks
  // are freed here to keep one failure from leaking into the rest of the run.
  void TearDown() override {
    EXPECT_FALSE(tracker.bad_free) << "a block was freed that was not handed out, or as another kind";
    EXPECT_TRUE(tracker.live.empty()) << tracker.live.size() << " blocks never returned";
    for (auto& [p, what] : tracker.live) free(p);
  }

  // With the defaults a table of 3 buckets holds 30 elements before it grows. Null hfn and cmp
  // select the table's own hash and compare, which look at the first two bytes of a key.
  kgghst* create(int32_t size, double grow = 2.0, double threshold = 10.0, int32_t ntoc = 4,
                 kgghsthfn_t hfn = nullptr, kgghstcmp_t cmp = nullptr) {
    return kgghstcrt(size, grow, threshold, ntoc, sizeof(Item), hfn, cmp, track_alloc, track_free,
                     &tracker);
  }

  // Inserts an element carrying payload under key.
  Item* insert(kgghst* t, const void* key, int payload) {
    // The table keeps the key's address, not a copy, so key must stay in place for as long as the
    // element is in the table.
    auto* e = reinterpret_cast<Item*>(kgghstgnel(t));
    if (e == nullptr) return nullptr;
    e->payload = payload;
    kgghstine(t, key, &e->hdr);
    return e;
  }

  // Gives -1 for a null element. The payloads used here are never negative, so a failed lookup
  // cannot pass for a found one.
  static int payload_of(kgghse* e) { return e ? reinterpret_cast<Item*>(e)->payload : -1; }

  Tracker tracker;
};

TEST_F(GrowableHash, BucketCountIsTheNextOddPrime) {
  const struct {
    int32_t asked;
    int32_t got;
  } cases[] = {{-5, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 5}, {9, 11}, {10, 11}, {11, 11}, {100, 101}};
  // Requests of 3 or less, negative ones included, give 3. 9 is odd but divisible by 3, so it
  // moves on to 11, while 11 is prime already and stays.
  for (const auto& c : cases) {
    kgghst* t = create(c.asked);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kgghstsze, c.got) << c.asked;
    EXPECT_EQ(t->kgghstcnt, 0);
    for (int32_t b = 0; b < t->kgghstsze; ++b) EXPECT_EQ(t->kgghsttab[b], nullptr);
    EXPECT_EQ(tracker.live[t->kgghsttab].first, c.got * sizeof(kgghse*));
    kgghstdestr(t);
  }
}

TEST_F(GrowableHash, GrowsOnceTheLoadPassesTheThreshold) {
  kgghst* t = create(3, 2.0, 10.0);
  ASSERT_NE(t, nullptr);
  // Sized once at the start, because the table holds addresses into it and a reallocation would
  // leave them dangling.
  std::vector<uint16_t> keys(40);
  for (int i = 0; i < 30; ++i) {
    keys[i] = static_cast<uint16_t>(i);
    ASSERT_NE(insert(t, &keys[i], i), nullptr);
  }
  // 30 elements in 3 buckets is a load of exactly 10.0, which does not yet pass the threshold. The
  // next one makes 31 / 3, about 10.3, and the table aims for 3 * 2.0 = 6 buckets, rounded up to
  // the prime 7.
  EXPECT_EQ(t->kgghstsze, 3);
  kgghse** before = t->kgghsttab;
  keys[30] = 30;
  ASSERT_NE(insert(t, &keys[30], 30), nullptr);
  EXPECT_EQ(t->kgghstsze, 7);
  EXPECT_EQ(t->kgghstcnt, 31);
  EXPECT_EQ(tracker.live.count(before), 0u) << "the old bucket array is given back";
  EXPECT_EQ(tracker.live[t->kgghsttab], std::make_pair(7 * sizeof(kgghse*), KGGHST_KIND_TABLE));
  for (int i = 0; i <= 30; ++i) {
    EXPECT_EQ(payload_of(kgghstfel(t, &keys[i])), i);
    // Every element sits in the bucket of its key.
    int found = 0;
    // Compares key addresses rather than values, so it counts this very element and would notice
    // one linked twice or left in its old bucket.
    for (kgghse* e = t->kgghsttab[keys[i] % 7]; e; e = e->kgghsenxt) found += e->kgghsekey == &keys[i];
    EXPECT_EQ(found, 1) << i;
  }
  kgghstdestr(t);
}

TEST_F(GrowableHash, FreeListKeepsUpToItsLimit) {
  for (int32_t limit : {0, 2}) {
    SCOPED_TRACE(limit);
    kgghst* t = create(3, 2.0, 10.0, limit);
    ASSERT_NE(t, nullptr);
    uint16_t keys[3] = {1, 2, 3};
    Item* items[3];
    for (int i = 0; i < 3; ++i) items[i] = insert(t, &keys[i], 100 + i);
    // Three elements are given up against a limit of 0 or 2. The free list takes elements until it
    // is full and the rest go back through track_free, so the live elements equal the limit.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kgghstdle(t, &keys[i]), 1);
    EXPECT_EQ(t->kgghstcnt, 0);
    EXPECT_EQ(t->kgghstchnt, limit);
    EXPECT_EQ(tracker.live_of_kind(KGGHST_KIND_ELEMENT), limit);
    // Kept elements come back cleared; beyond them new ones are allocated.
    const size_t allocations = tracker.allocs.size();
    const std::set<void*> given(items, items + 3);
    for (int i = 0; i < limit; ++i) {
      auto* e = reinterpret_cast<Item*>(kgghstgnel(t));
      EXPECT_EQ(given.count(e), 1u);
      // The old payload was 100 or more, so 0 shows that the element was wiped when it was reused.
      EXPECT_EQ(e->payload, 0);
      EXPECT_EQ(e->hdr.kgghsenxt, nullptr);
      EXPECT_EQ(e->hdr.kgghsekey, nullptr);
      kgghstine(t, &keys[i], &e->hdr);
    }
    EXPECT_EQ(tracker.allocs.size(), allocations);
    EXPECT_EQ(t->kgghstchnt, 0);
    // The free list is now empty, so this insertion has to allocate exactly one element.
    insert(t, &keys[2], 7);
    EXPECT_EQ(tracker.allocs.size(), allocations + 1);
    EXPECT_EQ(tracker.allocs.back(), std::make_pair(sizeof(Item), KGGHST_KIND_ELEMENT));
    kgghstdestr(t);
  }
}

TEST_F(GrowableHash, EqualKeysAreBothKeptAndTheLaterShadows) {
  kgghst* t = create(3);
  uint16_t k1 = 5;
  uint16_t k2 = 5;  // a different key holding the same value
  insert(t, &k1, 1);
  insert(t, &k2, 2);
  EXPECT_EQ(t->kgghstcnt, 2);
  EXPECT_EQ(payload_of(kgghstfel(t, &k1)), 2);
  // Deletion follows the same order as lookup: asking with k1 removes the element inserted under
  // k2, because that one is in front. The first element then becomes visible, even when sought
  // through k2.
  EXPECT_EQ(kgghstdle(t, &k1), 1);
  EXPECT_EQ(payload_of(kgghstfel(t, &k2)), 1);
  EXPECT_EQ(kgghstdle(t, &k2), 1);
  EXPECT_EQ(kgghstfel(t, &k1), nullptr);
  EXPECT_EQ(kgghstdle(t, &k1), 0);
  EXPECT_EQ(t->kgghstcnt, 0);
  kgghstdestr(t);
}

TEST_F(GrowableHash, EqualKeysKeepTheirOrderWhenTheTableGrows) {
  // With a threshold of 1.0 the fourth insertion already overloads 3 buckets, so equal keys are
  // both moved by a growth and added after it.
  kgghst* t = create(3, 2.0, 1.0);
  std::vector<uint16_t> keys(12);
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<uint16_t>(i % 4);  // 3 of each
  for (size_t i = 0; i < keys.size(); ++i) insert(t, &keys[i], static_cast<int>(i));
  EXPECT_GT(t->kgghstsze, 3) << "the table must have grown";
  for (uint16_t k = 0; k < 4; ++k) {
    // Latest first: i = k + 8, then k + 4, then k.
    for (int expect : {k + 8, k + 4, k + 0}) {
      EXPECT_EQ(payload_of(kgghstfel(t, &k)), expect) << k;
      // Each delete uncovers the next older element, so the loop reads the whole order of the
      // equal keys.
      EXPECT_EQ(kgghstdle(t, &k), 1);
    }
    EXPECT_EQ(kgghstfel(t, &k), nullptr);
  }
  kgghstdestr(t);
}

TEST_F(GrowableHash, DefaultHashAndCompareUseTheFirstTwoBytes) {
  kgghst* t = create(11);
  const uint8_t one[] = {0x01, 0x00, 'x'};
  const uint8_t also_one[] = {0x01, 0x00, 'y'};  // equal: only two bytes count
  const uint8_t two_five_six[] = {0x00, 0x01};  // 256 on this machine
  Item* a = insert(t, one, 1);
  Item* b = insert(t, two_five_six, 256);
  // Key 1 falls in bucket 1 and key 256 in bucket 256 % 11 = 3. Each is alone there, so it must be
  // the head of its chain.
  EXPECT_EQ(t->kgghsttab[1], &a->hdr);
  EXPECT_EQ(t->kgghsttab[256 % 11], &b->hdr);
  EXPECT_EQ(payload_of(kgghstfel(t, also_one)), 1);
  const uint8_t other[] = {0x02, 0x00};
  EXPECT_EQ(kgghstfel(t, other), nullptr);
  kgghstdestr(t);
}

// Multiplies by 31 and adds each byte, wrapping at 32 bits: "ab" gives 97 * 31 + 98 = 3105. The
// cast to unsigned char keeps bytes above 127 from being sign-extended.
uint32_t string_hash(const void* key) {
  uint32_t h = 0;
  for (const char* s = static_cast<const char*>(key); *s; ++s) h = h * 31 + static_cast<unsigned char>(*s);
  return h;
}

// Log for string_equal, which has no context argument to carry one. It must point at a live vector
// whenever a table using that function is searched.
std::vector<std::pair<std::string, std::string>>* compared;

// Returns nonzero for equal keys, the reverse of strcmp.
int string_equal(const void* sought, const void* key) {
  compared->push_back({static_cast<const char*>(sought), static_cast<const char*>(key)});
  return strcmp(static_cast<const char*>(sought), static_cast<const char*>(key)) == 0;
}

TEST_F(GrowableHash, CallerHashAndCompare) {
  std::vector<std::pair<std::string, std::string>> calls;
  compared = &calls;
  kgghst* t = create(5, 2.0, 10.0, 4, string_hash, string_equal);
  std::vector<std::string> words;
  // All the words are in place before the first insertion. Growing the vector later could move the
  // strings, and with them the characters the table points to.
  for (int i = 0; i < 100; ++i) words.push_back("word" + std::to_string(i));
  for (int i = 0; i < 100; ++i) insert(t, words[i].c_str(), i);
  EXPECT_GT(t->kgghstsze, 5);
  for (int i = 0; i < 100; ++i) {
    const std::string copy = words[i];  // found by value, not by pointer
    calls.clear();
    EXPECT_EQ(payload_of(kgghstfel(t, copy.c_str())), i);
    ASSERT_FALSE(calls.empty());
    // A search stops at its match, so the last comparison logged is the successful one. Earlier
    // entries are other keys in the same chain.
    EXPECT_EQ(calls.back(), std::make_pair(copy, copy));
    for (const auto& [sought, key] : calls) EXPECT_EQ(sought, copy) << "the key sought comes first";
  }
  EXPECT_EQ(kgghstfel(t, "word100"), nullptr);
  EXPECT_EQ(kgghstdle(t, "word7"), 1);
  EXPECT_EQ(kgghstfel(t, "word7"), nullptr);
  kgghstdestr(t);
  // The log is a local of this test, so the global must not keep its address.
  compared = nullptr;
}

struct Walk {
  kgghst* table;
  std::vector<int> seen;
  bool delete_each;
};

void visit(kgghse* e, void* arg) {
  auto* w = static_cast<Walk*>(arg);
  // The payload is read before the delete, after which e may already be freed memory.
  w->seen.push_back(reinterpret_cast<Item*>(e)->payload);
  if (w->delete_each) {
    EXPECT_EQ(kgghstdle(w->table, e->kgghsekey), 1);
  }
}

TEST_F(GrowableHash, MapVisitsEveryElementOnce) {
  kgghst* t = create(7, 2.0, 10.0);
  Walk none{t, {}, false};
  kgghstmap(t, visit, &none);
  EXPECT_TRUE(none.seen.empty());

  std::vector<uint16_t> keys(50);
  for (int i = 0; i < 50; ++i) {
    keys[i] = static_cast<uint16_t>(i * 3);
    insert(t, &keys[i], i);
  }
  Walk w{t, {}, false};
  kgghstmap(t, visit, &w);
  // The walk goes by bucket rather than by insertion, so the payloads are compared without regard
  // to order.
  std::multiset<int> seen(w.seen.begin(), w.seen.end());
  EXPECT_EQ(w.seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen.count(i), 1u) << i;
  kgghstdestr(t);
}

TEST_F(GrowableHash, MapFunctionMayReleaseTheElementItVisits) {
  // One element in each of three buckets; with no free list each delete
  // gives the element straight back, so a walk that touched it afterwards
  // would read freed memory.
  kgghst* t = create(3, 2.0, 10.0, 0);
  uint16_t keys[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) insert(t, &keys[i], i);
  // 3, 6 and 9 are all 0 modulo 3, so they join key 0 in its bucket. At 6 / 3 = 2 the load stays
  // below 10 and the layout does not change.
  uint16_t same_bucket[3] = {3, 6, 9};  // and a chain of three in bucket 0
  for (int i = 0; i < 3; ++i) insert(t, &same_bucket[i], 10 + i);
  Walk w{t, {}, true};
  kgghstmap(t, visit, &w);
  EXPECT_EQ(w.seen.size(), 6u);
  EXPECT_EQ(t->kgghstcnt, 0);
  EXPECT_EQ(tracker.live_of_kind(KGGHST_KIND_ELEMENT), 0);
  kgghstdestr(t);
}

TEST_F(GrowableHash, DestroyReturnsEveryBlock) {
  kgghst* t = create(3, 2.0, 2.0, 3);
  std::vector<uint16_t> keys(40);
  for (int i = 0; i < 40; ++i) {
    keys[i] = static_cast<uint16_t>(i);
    insert(t, &keys[i], i);
  }
  // The free list takes 3 of the 5 deleted elements and 2 are freed. That leaves 35 in the table
  // and 3 on the list, the 38 live elements expected below.
  for (int i = 0; i < 5; ++i) kgghstdle(t, &keys[i]);
  EXPECT_EQ(t->kgghstchnt, 3);
  EXPECT_EQ(tracker.live_of_kind(KGGHST_KIND_ELEMENT), 38);
  // Growth and the deletes have already freed blocks, so the order is checked only from this point
  // on.
  const size_t frees = tracker.frees.size();
  kgghstdestr(t);
  // Elements first, then the bucket array and the table record.
  ASSERT_EQ(tracker.frees.size(), frees + 40);
  for (size_t i = frees; i < frees + 38; ++i) EXPECT_EQ(tracker.frees[i], KGGHST_KIND_ELEMENT);
  EXPECT_EQ(tracker.frees[frees + 38], KGGHST_KIND_TABLE);
  EXPECT_EQ(tracker.frees[frees + 39], KGGHST_KIND_TABLE);
  kgghstdestr(nullptr);
}

TEST_F(GrowableHash, FailedAllocationsLeaveATableThatStillWorks) {
  // The table record, then its bucket array.
  for (int fail : {0, 1}) {
    // For 1 the record is allocated and only the array fails. create must then give the record
    // back, or TearDown finds it still live.
    tracker.fail_at = static_cast<int>(tracker.allocs.size()) + fail;
    EXPECT_EQ(create(3), nullptr) << fail;
  }
  tracker.fail_at = -1;
  kgghst* t = create(3, 2.0, 1.0, 0);
  ASSERT_NE(t, nullptr);
  // An element.
  tracker.fail_at = static_cast<int>(tracker.allocs.size());
  EXPECT_EQ(kgghstgnel(t), nullptr);
  // The grown bucket array: the insertion stands, the table stays as it was.
  std::vector<uint16_t> keys(8);
  for (int i = 0; i < 3; ++i) {
    keys[i] = static_cast<uint16_t>(i);
    insert(t, &keys[i], i);
  }
  // The fourth insertion asks first for its element and then, at a load of 4 / 3, for a larger
  // array. Adding 1 lets the element through and fails the array.
  tracker.fail_at = static_cast<int>(tracker.allocs.size()) + 1;  // after the element
  keys[3] = 3;
  ASSERT_NE(insert(t, &keys[3], 3), nullptr);
  EXPECT_EQ(t->kgghstsze, 3);
  EXPECT_EQ(t->kgghstcnt, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(payload_of(kgghstfel(t, &keys[i])), i);
  // It grows at the next chance.
  tracker.fail_at = -1;
  keys[4] = 4;
  // The load is now 5 / 3, still above 1.0, so growth is tried again and succeeds.
  insert(t, &keys[4], 4);
  EXPECT_EQ(t->kgghstsze, 7);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(payload_of(kgghstfel(t, &keys[i])), i);
  kgghstdestr(t);
}

TEST_F(GrowableHash, RefusesAnElementSizeWithoutRoomForTheHeader) {
  EXPECT_EQ(kgghstcrt(3, 2.0, 10.0, 0, sizeof(kgghse) - 1, nullptr, nullptr, track_alloc,
                      track_free, &tracker),
            nullptr);
  // The size is refused before anything is allocated, so there is nothing to undo.
  EXPECT_TRUE(tracker.allocs.empty());
  kgghst* t = kgghstcrt(3, 2.0, 10.0, 0, sizeof(kgghse), nullptr, nullptr, track_alloc,
                        track_free, &tracker);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kgghstelsz, sizeof(kgghse));
  kgghstdestr(t);
}

TEST_F(GrowableHash, FactorsThatCannotEnlargeTheTableLeaveItsSize) {
  // Growth by 1.0, 0.5 or -2.0 gives no more than the 3 buckets already there, although 20
  // elements pass the threshold of 1.0. In the last two cases the load of 20 / 3 never comes near
  // the threshold.
  const struct {
    double grow;
    double threshold;
  } cases[] = {{1.0, 1.0}, {0.5, 1.0}, {-2.0, 1.0}, {2.0, 1e300}, {1e300, 1e300}};
  for (const auto& c : cases) {
    kgghst* t = create(3, c.grow, c.threshold);
    std::vector<uint16_t> keys(20);
    for (int i = 0; i < 20; ++i) {
      keys[i] = static_cast<uint16_t>(i);
      insert(t, &keys[i], i);
    }
    EXPECT_EQ(t->kgghstsze, 3) << c.grow << " " << c.threshold;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(payload_of(kgghstfel(t, &keys[i])), i);
    kgghstdestr(t);
  }
}

}  // namespace
