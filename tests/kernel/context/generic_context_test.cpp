/*
 * Checks that the context and the shared and session structures can be read by byte position
 * alone, and that those positions keep a fixed order. The tests fill pointers in the fixture's
 * structures and read them back through word_at, so a field moved without its position fails here.
 * Two further groups cover event levels, which depend on the switch word sw, and operating system
 * callbacks, which run without the fixture.
 */
#include <stdlib.h>

#include <string>

#include "core/child_check.h"
#include "kernel/kernel_fixture.h"

namespace {

using kerneltest::KernelTest;

class GenericContext : public KernelTest {};

// Code that knows the context only as memory finds each area through its
// published position.
template <typename T>
T word_at(const void* part, uint32_t position) {
  T v;
  // Copying the bytes avoids the alignment and aliasing rules that reading through a cast pointer
  // would have to meet.
  memcpy(&v, static_cast<const char*>(part) + position, sizeof v);
  return v;
}

TEST_F(GenericContext, AreasAreFoundThroughTheirPositions) {
  kerneltest::HeapMem top(1), shared_top(1), session_top(1);
  ctx->kgsmpg = top.get();
  ctx->kgsmp2 = &seen;
  shared->kgsmsg = shared_top.get();
  session->kgsmug = session_top.get();
  EXPECT_EQ(kgsmsp_, 0u);
  EXPECT_EQ(word_at<kgsms*>(ctx, kgsmsp_), shared);
  EXPECT_EQ(word_at<kgsmu*>(ctx, kgsmup_), session);
  EXPECT_EQ(word_at<kghds*>(ctx, kgsmpg_), top.get());
  EXPECT_EQ(word_at<void*>(ctx, kgsmp2_), &seen);
  EXPECT_EQ(word_at<const kgsfv*>(ctx, kgsfpt_), &vec);
  EXPECT_EQ(word_at<uint32_t*>(ctx, kgsdtf_), &sw);
  // This area is embedded in the context, so its position plus the member's offset reaches the
  // member with no pointer to follow.
  EXPECT_EQ(word_at<uint32_t>(ctx, kghpga_ + offsetof(kghpg, kghpgpsz)), skgmmpsz());
  EXPECT_EQ(word_at<uint8_t*>(ctx, kgepga_ + offsetof(kgepg, kgepgbpa)), ctx->kgepga.kgepgpar);
  // The shared part is found through the context, an area inside it by
  // adding the area's position.
  const kgsms* s = word_at<kgsms*>(ctx, kgsmsp_);
  EXPECT_EQ(word_at<kghds*>(s, kgsmsg_), shared_top.get());
  EXPECT_EQ(word_at<kghds*>(word_at<kgsmu*>(ctx, kgsmup_), kgsmug_), session_top.get());
  shared->kgki = 3;
  EXPECT_EQ(word_at<uintptr_t>(s, kgki_), 3u);
}

TEST_F(GenericContext, AreasLieInTheirListedOrder) {
  const uint32_t process[] = {kgsmsp_, kgsmup_, kgsmpg_, kgsmp0_, kgsmp9_, kghpga_, kgefac_,
                              kgelxg_, kgepga_, kgeemsg_, kglpga_, kgipga_, kgsdtf_, kgsfpt_,
                              kgsfpa_, kgsupg_, kgsudtx_, kghxrf_, kgffpg_, kocpga_, kgxppg_};
  // Strictly rising neighbours also rule out two areas sharing a position; a failure prints the
  // index of the later one.
  for (size_t i = 1; i < sizeof process / sizeof *process; i++) EXPECT_LT(process[i - 1], process[i]) << i;
  // The library cache's latch words are not in numeric order.
  const uint32_t kgl[] = {kgllat_p, kglla13_, kglla49_, kglla50_, kglla14_, kglla44_, kglla48_,
                          kglla51_, kglla54_, kglla45_, kglla47_, kglla55_, kglla56_, kgl2l07_,
                          kgl2l31_, kgl2l32_, kgl2l08_, kgl2l26_, kgl2l33_, kgl2l36_, kgl2l27_,
                          kgl2l30_, kgl2l37_, kgl2l38_, kglpo01_, kgl2p06_, kgisga_, kgsloq_};
  for (size_t i = 1; i < sizeof kgl / sizeof *kgl; i++) EXPECT_LT(kgl[i - 1], kgl[i]) << i;
  EXPECT_EQ(kglla49_ - kglla13_, sizeof(uintptr_t));
  // The two positions must lie exactly 39 words apart, 312 bytes where uintptr_t has 8.
  EXPECT_EQ(kghla40_ - kghla01_, 39 * sizeof(uintptr_t));
  EXPECT_EQ(kgsmug_, 0u);
  EXPECT_LT(kgsmu9_, kgluga_);
  EXPECT_LT(kolfuga_, kolbuga_);
}

TEST_F(GenericContext, EventLevelsOnlyWhileTheSwitchIsSet) {
  seen.levels[10020] = 4;
  EXPECT_EQ(kgsevlvl(ctx, 10020), 4);
  sw = 0;
  // Forgets the query made above, so an empty list proves that the cleared switch stops the lookup
  // before the event callback.
  seen.asked.clear();
  EXPECT_EQ(kgsevlvl(ctx, 10020), 0);
  EXPECT_TRUE(seen.asked.empty());
  // With the switch off no check level is read either.
  seen.levels[10235] = 2;
  kghinp(ctx, 4096, 0, 0);
  EXPECT_EQ(ctx->kghpga.kghpghch, 0u);
  EXPECT_TRUE(seen.asked.empty());
  sw = 1;
  kghinp(ctx, 4096, 0, 0);
  EXPECT_EQ(ctx->kghpga.kghpghch, 2u);
}

TEST(KernelOsCallbacks, EventLevelsFromTheEnvironment) {
  // The environment is changed in a child, so the settings cannot reach other tests.
  expect_in_child([] {
    unsetenv("EVENT_10235");
    CHILD_CHECK(skgupec(nullptr, 10235) == 0);
    setenv("EVENT_10235", "7", 1);
    CHILD_CHECK(skgupec(nullptr, 10235) == 7);
    CHILD_CHECK(skgupec(nullptr, 10236) == 0);
    // Text that is not a number counts as level 0.
    setenv("EVENT_10020", "junk", 1);
    CHILD_CHECK(skgupec(nullptr, 10020) == 0);
  });
}

TEST(KernelOsCallbacks, PageSizeAndSystemMemory) {
  EXPECT_EQ(skgmmpsz(), static_cast<uint32_t>(sysconf(_SC_PAGESIZE)));
  void* p = skgualo(nullptr, 100);
  ASSERT_NE(p, nullptr);
  skgufre(nullptr, p);
  slerc rec{};
  // Starts non-zero so that the 0 expected below must have been written by the call.
  rec.slercoer = 5;
  sskgmmprt(&rec);
  EXPECT_EQ(rec.slercoer, 0);
}

}  // namespace
