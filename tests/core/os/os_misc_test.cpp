/*
 * Tests scratch buffers lent to a callback, byte swapping, process exit and the segment size. The
 * scratch callback counts its calls, and slallocfailnth makes an allocation fail, which shows
 * whether a size needs one.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include "core/os/os_alloc.h"
#include "core/os/os_services.h"

namespace {

struct Scratch {
  size_t size;
  int calls;
};

// Fills the whole requested size, so a short buffer shows under the
// address sanitizer.
int32_t fill_scratch(void* ctx, void* buffer) {
  Scratch* s = static_cast<Scratch*>(ctx);
  memset(buffer, 0xa5, s->size);
  s->calls++;
  // A result that depends on the size: 1021 gives 21 and 70000 gives 0.
  return static_cast<int32_t>(s->size % 1000);
}

TEST(ScratchTest, CallbackGetsAtLeastTheSize) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{1020}, size_t{1021}, size_t{70000}}) {
    Scratch s{size, 0};
    EXPECT_EQ(slmaacb(fill_scratch, &s, size), static_cast<int32_t>(size % 1000));
    EXPECT_EQ(smxaacb(fill_scratch, &s, size), static_cast<int32_t>(size % 1000));
    EXPECT_EQ(s.calls, 2);
  }
}

TEST(ScratchTest, NoMemoryForALargeBuffer) {
  Scratch s{4096, 0};
  slallocfailnth(1);
  EXPECT_EQ(slmaacb(fill_scratch, &s, s.size), -1);
  // The callback must not run without a buffer.
  EXPECT_EQ(s.calls, 0);
  s.size = 100;  // a frame buffer needs no allocation
  slallocfailnth(1);
  EXPECT_EQ(slmaacb(fill_scratch, &s, s.size), 100);
  // The armed failure wasn't used up, so it is cleared before it can hit a later test.
  slallocfailnth(0);
  EXPECT_EQ(s.calls, 1);
}

TEST(SwapTest, ExchangesBytes) {
  char a[] = "abcdef";
  char b[] = "123456";
  EXPECT_EQ(slcswap(a, b, 4), a);
  EXPECT_STREQ(a, "1234ef");
  EXPECT_STREQ(b, "abcd56");
  EXPECT_EQ(slcswap(a, b, 0), a);
  EXPECT_STREQ(a, "1234ef");
}

TEST(ExitTest, EndsTheProcessWithTheStatus) {
  EXPECT_EXIT(slcexit(7), ::testing::ExitedWithCode(7), "");
}

TEST(SegmentTest, SeventeenPagesOfAtLeast8192) {
  const long page = sysconf(_SC_PAGESIZE);
  // With 4096-byte pages the unit is still 8192, and 8192 * 17 = 139264.
  if (page == 4096) {
    EXPECT_EQ(slmmstmsr(), 139264u);
  }
  if (page >= 8192) {
    EXPECT_EQ(slmmstmsr(), static_cast<size_t>(page) * 17);
  }
  EXPECT_GE(slmmstmsr(), 139264u);
}

}  // namespace
