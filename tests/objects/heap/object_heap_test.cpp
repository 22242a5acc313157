/*
 * Checks how the object heap hands out, resizes and frees memory under durations, which take their
 * memory with them when they end. The tests read kohgus to see memory counted and released, and
 * use protect to turn a raised error into its number. Callbacks leave their traces in globals or
 * in a caller's argument for the tests to compare.
 */
#include <string.h>

#include <vector>

#include "objects/heap/object_heap.h"
#include "objects/object_env_fixture.h"

namespace {

using objtest::ObjectEnv;
using objtest::protect;

TEST_F(ObjectEnv, DefaultDurationAndHeader) {
  void* p = kohalc(ctx, 100, KOHD_DEFAULT, 0, "test", nullptr, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % KGH_GRAIN, 0u);
  // Four bytes before the memory hold the tag, then the duration, two bytes each.
  const uint8_t* h = static_cast<const uint8_t*>(p) - 4;
  uint16_t tag = 0, dur = 0;
  memcpy(&tag, h, 2);
  memcpy(&dur, h + 2, 2);
  EXPECT_EQ(tag, KOHMT_PLAIN);
  EXPECT_EQ(dur, KOHD_SESSION);
  EXPECT_GE(kohlnm(ctx, p, nullptr, nullptr), 100u);
  uint32_t usage = 0;
  kohgus(ctx, nullptr, nullptr, &usage);
  EXPECT_GE(usage, 100u);
  EXPECT_EQ(kohfrm(ctx, p, "test", nullptr, nullptr), 0);
  kohgus(ctx, nullptr, nullptr, &usage);
  EXPECT_EQ(usage, 0u);
}

// The maximum is the optimal size plus the percentage: 204800 and 10 give 225280. The rows depend
// on their order: in the third, percent 0 keeps the 20 of the second, while zeros for both in the
// fourth bring back 204800 and 10.
TEST_F(ObjectEnv, Sizes) {
  const struct {
    uint32_t optimal, percent, want_opt, want_pct, want_max;
  } cases[] = {
      {0, 0, 204800, 10, 225280},
      {0, 20, 204800, 20, 245760},
      {100000, 0, 100000, 20, 120000},
      {0, 0, 204800, 10, 225280},
  };
  for (const auto& c : cases) {
    kohsiz(ctx, c.optimal, c.percent);
    uint32_t o = 0, pct = 0;
    kohgus(ctx, &o, &pct, nullptr);
    EXPECT_EQ(o, c.want_opt);
    EXPECT_EQ(pct, c.want_pct);
    EXPECT_EQ(kohugp(ctx)->kohugmax, c.want_max);
  }
}

std::vector<int> ended;
// Records an ended duration as its number and one only freed as its negative: 16 or -16.
void on_end(void* arg, uint16_t dur, int32_t how) {
  static_cast<std::vector<int>*>(arg)->push_back(how == 1 ? dur : -dur);
}

TEST_F(ObjectEnv, UserDurationNumbers) {
  std::vector<uint16_t> got;
  for (int i = 0; i < 14; i++) got.push_back(kohbgu(ctx, KOHD_CALL, 0));
  EXPECT_EQ(got.front(), 13);
  EXPECT_EQ(got[12], 25);
  // The table grows by 16: 13 to 25 fill the rest of the first block, so the fourteenth number is
  // 26 and the count becomes 32.
  EXPECT_EQ(got[13], 26) << "a second block follows the first";
  EXPECT_EQ(kohugp(ctx)->kohugdtb->kohdtcnt, 32);
  void* p = kohalc(ctx, 64, 26, 0, "x", nullptr, nullptr);
  EXPECT_GE(kohlnm(ctx, p, nullptr, nullptr), 64u);
  std::vector<int> seen;
  kohedu(ctx, 20, on_end, &seen);
  EXPECT_EQ(kohbgu(ctx, KOHD_CALL, 0), 20) << "an ended number comes back first";
  EXPECT_EQ(protect(ctx, [&] { kohalc(ctx, 8, 40, 0, "x", nullptr, nullptr); }), KOH_E_DURATION);
  EXPECT_EQ(protect(ctx, [&] { kohbgu(ctx, KOHD_NULL, 0); }), KOH_E_DURATION);
  for (uint16_t d : got) kohedu(ctx, d, nullptr, nullptr);
}

TEST_F(ObjectEnv, ChildrenEndFirst) {
  // The tree is a under the transaction, b and d under a, and c under b.
  const uint16_t a = kohbgu(ctx, KOHD_TRANSACTION, 0);
  const uint16_t b = kohbgu(ctx, a, 0);
  const uint16_t c = kohbgu(ctx, b, 0);
  const uint16_t d = kohbgu(ctx, a, 0);
  kohalc(ctx, 300, c, 0, "c", nullptr, nullptr);
  kohalc(ctx, 300, a, 0, "a", nullptr, nullptr);
  EXPECT_EQ(kohpdr(ctx, c), KOHD_TRANSACTION);
  EXPECT_EQ(kohpdr(ctx, KOHD_CALL), KOHD_NULL);
  const struct {
    uint16_t x, y;
    int32_t want;
  } cmp[] = {{10, 12, 1}, {12, 10, 2}, {9, 10, 3}, {8, 10, 0}, {a, c, 1}, {c, a, 2},
             {b, d, 3}, {KOHD_TRANSACTION, c, 1}, {KOHD_SESSION, c, 1}, {c, KOHD_TRANSACTION, 2},
             {KOHD_CALL, c, 3}};
  // The result is 1 when x encloses y, 2 when y encloses x and 3 when neither does; the pair with
  // 8 gives 0.
  for (const auto& t : cmp) EXPECT_EQ(kohcdr(ctx, t.x, t.y), t.want) << t.x << " " << t.y;
  EXPECT_EQ(kohcpd(ctx, c, d), a);
  EXPECT_EQ(kohcpd(ctx, 10, 12), 10);
  std::vector<int> seen;
  kohedu(ctx, a, on_end, &seen);
  // Children come before their parent, and siblings in the order they were begun: c, then b, d and
  // last a.
  EXPECT_EQ(seen, (std::vector<int>{c, b, d, a}));
  uint32_t usage = 0;
  kohgus(ctx, nullptr, nullptr, &usage);
  EXPECT_EQ(usage, 0u);
  EXPECT_EQ(protect(ctx, [&] { kohgdm(ctx, a); }), KOH_E_DURATION);
  // Freeing a duration's memory keeps the duration.
  const uint16_t e = kohbgu(ctx, KOHD_SESSION, 0);
  kohalc(ctx, 300, e, 0, "e", nullptr, nullptr);
  seen.clear();
  kohfrd(ctx, e, 1, on_end, &seen);
  EXPECT_EQ(seen, (std::vector<int>{-e}));
  EXPECT_EQ(kohgdm(ctx, e), e);
  kohedu(ctx, e, nullptr, nullptr);
}

TEST_F(ObjectEnv, ResizeKeepsSmallShrinks) {
  void* p = nullptr;
  kohrsc(ctx, 200, &p, KOHD_CALL, 0, "r", nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  memset(p, 0x5a, 200);
  const size_t len = kohlnm(ctx, p, nullptr, nullptr);
  void* q = p;
  kohrsc(ctx, static_cast<int64_t>(len) - 3, &q, KOHD_CALL, 0, "r", nullptr, nullptr);
  EXPECT_EQ(q, p);
  EXPECT_EQ(kohlnm(ctx, q, nullptr, nullptr), len) << "3 bytes less keep the chunk";
  kohrsc(ctx, 5000, &q, KOHD_SESSION, 0, "r", nullptr, nullptr);
  EXPECT_GE(kohlnm(ctx, q, nullptr, nullptr), 5000u);
  // Byte 199 is the last one filled, so this shows that the growth carried over the old contents.
  EXPECT_EQ(static_cast<const uint8_t*>(q)[199], 0x5a);
  EXPECT_EQ(kohmtof(q)->kohmtdur, KOHD_CALL) << "a resize keeps the duration";
  EXPECT_EQ(protect(ctx, [&] { kohrsc(ctx, 0, &q, KOHD_CALL, 0, "r", nullptr, nullptr); }), 21500);
  EXPECT_EQ(objtest::last_argument(), static_cast<uintptr_t>(KOH_E_NULL));
  kohfrm(ctx, q, "r", nullptr, nullptr);
}

int reclaims = 0;
// Allocates far over the maximum of 1100 set by the test, so it would start another reclaim if one
// could run inside another.
void reclaim_alloc(kgsmp* ctx) {
  reclaims++;
  kohalc(ctx, 50000, KOHD_SESSION, 0, "reclaim", nullptr, nullptr);
}

TEST_F(ObjectEnv, ReclaimDoesNotRecurse) {
  kohsiz(ctx, 1000, 10);
  kohrcl(ctx, reclaim_alloc);
  reclaims = 0;
  kohalc(ctx, 2000, KOHD_SESSION, 0, "big", nullptr, nullptr);
  EXPECT_EQ(reclaims, 1);
  // The 50000 bytes from the first reclaim are still held, so even 100 bytes more starts one.
  kohalc(ctx, 100, KOHD_SESSION, 0, "again", nullptr, nullptr);
  EXPECT_EQ(reclaims, 2);
}

int destroyed = 0;
// Packs both arguments into one number: code 2 with free 1 gives 21. The result 7 lets the test
// see that kohfrm passes the callback's answer on.
int32_t destroy(kgsmp*, uint16_t code, const void*, const void*, void*, void*, int32_t free) {
  destroyed = code * 10 + free;
  return 7;
}

TEST_F(ObjectEnv, FreeOfAnInstanceGoesThroughInstanceFree) {
  kohugp(ctx)->kohugcbk.kohcbdes = destroy;
  void* p = kohalc(ctx, 16, KOHD_CALL, 0, "scalar", nullptr, nullptr);
  kohmtof(p)->kohmttyp = KOHMT_KSCALAR + 2;
  EXPECT_EQ(kohfrm(ctx, p, "scalar", nullptr, nullptr), 7);
  EXPECT_EQ(destroyed, 21);
  // A scalar of type 228 is freed as memory.
  void* r = kohalc(ctx, 16, KOHD_CALL, 0, "raw", nullptr, nullptr);
  // The low byte 0xE4 is 228. A result of 0 instead of 7 shows that the callback was not asked.
  kohmtof(r)->kohmttyp = 0x20E4;
  uint32_t before = 0, after = 0;
  kohgus(ctx, nullptr, nullptr, &before);
  EXPECT_EQ(kohfrm(ctx, r, "raw", nullptr, nullptr), 0);
  kohgus(ctx, nullptr, nullptr, &after);
  EXPECT_LT(after, before);
  void* bad = kohalc(ctx, 16, KOHD_CALL, 0, "bad", nullptr, nullptr);
  kohmtof(bad)->kohmttyp = 0x15CE;
  EXPECT_EQ(protect(ctx, [&] { kohfrm(ctx, bad, "bad", nullptr, nullptr); }), 21500);
  EXPECT_EQ(objtest::last_argument(), static_cast<uintptr_t>(KOH_E_TAG));
  // Cleared so that later frees in this environment do not reach the callback.
  kohugp(ctx)->kohugcbk.kohcbdes = nullptr;
}

// Counts live blocks through c, up here and down in caller_free, so 0 at the end shows the
// matching free was called.
void* caller_alloc(void* c, size_t size) {
  ++*static_cast<int*>(c);
  return malloc(size);
}
void caller_free(void* c, void* p) {
  --*static_cast<int*>(c);
  free(p);
}

TEST_F(ObjectEnv, CallerMemory) {
  int live = 0;
  void* p = kohalc(ctx, 40, KOHD_CALL, 0, "mine", caller_alloc, &live);
  EXPECT_EQ(live, 1);
  EXPECT_EQ(kohmtof(p)->kohmtdur, 0);
  uint32_t usage = 0;
  kohgus(ctx, nullptr, nullptr, &usage);
  EXPECT_EQ(usage, 0u) << "caller memory is not counted";
  kohfrm(ctx, p, "mine", caller_free, &live);
  EXPECT_EQ(live, 0);
}

TEST_F(ObjectEnv, DumpListsDurations) {
  const uint16_t a = kohbgu(ctx, KOHD_SESSION, 0);
  kohalc(ctx, 10, a, 0, "d", nullptr, nullptr);
  ::testing::internal::CaptureStdout();
  kohdmp(ctx);
  // Flushed before the capture is read, or buffered text could be missing from it.
  kogfls(ctx);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" OJQV HEAP: number of duration allocated : 16\n\n"), std::string::npos) << out;
  // 13 is the first user number, and 10 is the session it was begun under.
  EXPECT_NE(out.find("  duration 13 parent 10 heap 0x"), std::string::npos) << out;
  EXPECT_NE(out.find("   child durations: \n"), std::string::npos) << out;
  kohedu(ctx, a, nullptr, nullptr);
}

}  // namespace
