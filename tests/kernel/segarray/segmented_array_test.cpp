/*
 * Exercises arrays stored as separately allocated segments, through creation, writing, resizing,
 * copying, dumping and freeing. The items are one byte each, so positions and lengths can be read
 * as bytes, and a descriptor's nalloc tells how far allocation has come. The same operations are
 * tried on arrays reached through direct pointers, a two-level page table, and one chunk holding
 * descriptor and items. Expected errors are raised inside protect and then identified by code or
 * text item. Counts of freeable chunks before and after show whether an array gave back what it
 * took.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "kernel/segarray/segarray_fixture.h"

namespace {

using kerneltest::protect;

class SegArrayTest : public segtest::SegTest {
 protected:
  // A null d asks for a descriptor made along with the array, which works only with KGHSSG_EMBED;
  // use the returned pointer then. With initial 0 no segment exists until something is written.
  kghsseg* create(kghsseg* d, uint32_t nitems, uint32_t sg, uint32_t initial, uint8_t options) {
    return kghssgai(ctx, d, h, 0, 0, nitems, 1, sg, initial, options, "test array", nullptr);
  }
  // The count goes in as the length wanted and comes back as the length stored. A write that is
  // cut short still returns KGHSSOK, so callers compare the returned count.
  uint32_t write(kghsseg* d, uint32_t pos, const std::string& bytes) {
    kghsstream s = {&kghssaproc, d};
    uint32_t n = static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(kghssawrite(ctx, &s, pos, bytes.data(), &n), KGHSSOK);
    return n;
  }
  // The result is shortened to the count the array delivers, so it is empty when the position lies
  // at or past the allocated part.
  std::string read(kghsseg* d, uint32_t pos, uint32_t n) {
    kghsstream s = {&kghssaproc, d};
    std::string out(n, '\0');
    EXPECT_EQ(kghssaread(ctx, &s, pos, out.data(), &n), KGHSSOK);
    out.resize(n);
    return out;
  }
};

TEST_F(SegArrayTest, AllocationFollowsTheWrites) {
  kghsseg d;
  ASSERT_EQ(create(&d, 1280, 128, 0, KGHSSG_FREEABLE | KGHSSG_ZERO), &d);
  EXPECT_EQ(d.nalloc_kghsseg, 0u);
  EXPECT_EQ(read(&d, 0, 1), "") << "a fresh array has nothing to read";
  EXPECT_EQ(kghssggptr(&d, 0), nullptr);
  // Position 500 lies in segment 3, which covers 384 to 511, and the segments before it are
  // allocated as well.
  EXPECT_EQ(write(&d, 500, "x"), 1u);
  EXPECT_EQ(d.nalloc_kghsseg, 512u) << "segments 0 to 3";
  EXPECT_EQ(chunks()["freeable"], 5);  // the pointer array and four segments
  // From 499 up to 512 there are 13 items: a zero, the x and 11 more zeros.
  EXPECT_EQ(read(&d, 499, 20), std::string("\0x", 2) + std::string(11, '\0')) << "reads stop at nalloc";
  // A write running past the end stops there.
  EXPECT_EQ(write(&d, 1250, std::string(100, 'y')), 30u);
  EXPECT_EQ(d.nalloc_kghsseg, 1280u);
  EXPECT_EQ(read(&d, 1270, 100), std::string(10, 'y'));
  EXPECT_EQ(write(&d, 1280, "z"), 0u);
  EXPECT_EQ(kghssgmm(ctx, &d, 1280), nullptr);
  kghssgfr(ctx, &d, nullptr, "test array");
  EXPECT_EQ(chunks()["freeable"], 0);
  check(h);
}

TEST_F(SegArrayTest, SixtyFourMebibytesInTwoLevels) {
  constexpr uint32_t kMax = 67108864;
  kghsseg d;
  // A page holds 256 pointers here and a segment 1024 items, so a leaf covers 262144 items and 256
  // leaves cover 67108864. One more segment would not fit in two levels.
  EXPECT_NE(protect(ctx, [&] { create(&d, kMax + 1024, 1024, 0, KGHSSG_FREEABLE | KGHSSG_PAGEOPT); }), 0);
  EXPECT_EQ(text_item(1), "kghssgai3");
  ASSERT_EQ(create(&d, kMax, 1024, 0, KGHSSG_FREEABLE | KGHSSG_PAGEOPT), &d);
  EXPECT_EQ(d.flags_kghsseg, KGHSSG_FREEABLE | KGHSSG_PAGEOPT);
  // Kept to show that the switch to page-table mode reuses the pointer array as a leaf, so the
  // segments written so far stay where they are.
  void** direct = d.entp_kghsseg;
  EXPECT_EQ(write(&d, 1000, "first"), 5u);
  EXPECT_EQ(write(&d, 262143, "L"), 1u);
  EXPECT_EQ(d.nalloc_kghsseg, 262144u);
  EXPECT_EQ(d.flags_kghsseg & KGHSSG_PAGEMODE, 0) << "direct up to one leaf";
  EXPECT_EQ(write(&d, 262144, "M"), 1u);
  EXPECT_NE(d.flags_kghsseg & KGHSSG_PAGEMODE, 0);
  EXPECT_EQ(d.entp_kghsseg[0], direct) << "the direct pointers became leaf 0";
  EXPECT_EQ(d.nalloc_kghsseg, 262144u + 1024);
  // Four leaves on, across leaf boundaries.
  EXPECT_EQ(write(&d, 4 * 262144 + 5, "far"), 3u);
  EXPECT_EQ(d.nalloc_kghsseg, 4u * 262144 + 1024);
  EXPECT_EQ(read(&d, 1000, 5), "first");
  // Item 262143 is the last of leaf 0 and 262144 the first of leaf 1, so this read has to change
  // leaves.
  EXPECT_EQ(read(&d, 262143, 2), "LM");
  EXPECT_EQ(read(&d, 4 * 262144 + 5, 3), "far");
  EXPECT_EQ(*static_cast<char*>(kghssggptr(&d, 262144)), 'M');
  // Index lookup, dump and resize are refused in page-table mode, and the text item tells which
  // routine refused. The array stays usable, as the zeroing and the read below show.
  EXPECT_NE(protect(ctx, [&] { kghssgix(ctx, &d, kghssggptr(&d, 0)); }), 0);
  EXPECT_EQ(text_item(1), "kghssgix1");
  EXPECT_NE(protect(ctx, [&] { kghssgdmp(ctx, &d); }), 0);
  EXPECT_EQ(text_item(1), "kghssgdmp1");
  EXPECT_NE(protect(ctx, [&] { kghssggr(ctx, &d, 10); }), 0);
  EXPECT_EQ(text_item(1), "kghssggr1");
  kghssgzero(&d);
  EXPECT_EQ(read(&d, 262143, 2), std::string(2, '\0'));
  kghssgfr(ctx, &d, nullptr, "test array");
  EXPECT_EQ(chunks()["freeable"], 0);
  check(h);

  // An initial count above one leaf starts in page-table mode.
  ASSERT_EQ(create(&d, 1 << 20, 1024, 300000, KGHSSG_FREEABLE | KGHSSG_PAGEOPT | KGHSSG_ZERO), &d);
  EXPECT_NE(d.flags_kghsseg & KGHSSG_PAGEMODE, 0);
  // 300000 is rounded up to 293 whole segments, 300032 items, so the read from 299990 gets 42.
  EXPECT_EQ(d.nalloc_kghsseg, 300032u);
  EXPECT_EQ(read(&d, 299990, 100), std::string(42, '\0'));
  kghssgfr(ctx, &d, nullptr, "test array");
  EXPECT_EQ(chunks()["freeable"], 0);
  // A small array drops the option.
  ASSERT_EQ(create(&d, 1000, 1024, 0, KGHSSG_PAGEOPT | KGHSSG_FREEABLE), &d);
  EXPECT_EQ(d.flags_kghsseg, KGHSSG_FREEABLE);
  kghssgfr(ctx, &d, nullptr, "test array");
}

TEST_F(SegArrayTest, GrowingAndShrinking) {
  kghsseg d;
  // The 200 items take a full segment of 128 and a last one of 72. The distinct byte values make a
  // lost or shifted item visible after the resize.
  create(&d, 200, 128, 200, KGHSSG_FREEABLE);
  std::string data;
  for (int i = 0; i < 200; i++) data += static_cast<char>(i);
  write(&d, 0, data);
  void* seg0 = d.entp_kghsseg[0];
  // With 300 items there are three segments, so the second is no longer the last and must have its
  // full length. Only the capacity changes: nalloc stays at 200 until something is written further
  // on.
  kghssggr(ctx, &d, 300);
  EXPECT_EQ(d.nitems_kghsseg, 300u);
  EXPECT_EQ(d.nalloc_kghsseg, 200u);
  EXPECT_EQ(d.entp_kghsseg[0], seg0);
  // The 72-item last segment became a full one holding those items.
  EXPECT_GE(kghlen(ctx, h, d.entp_kghsseg[1], KGH_FREEABLE), 128u);
  EXPECT_EQ(read(&d, 0, 300), data);
  // Writing into that segment past nalloc takes no new segment.
  const int before = chunks()["freeable"];
  // Segment 1 covers 128 to 255 and already has the room, so nalloc moves to 256 without a new
  // chunk.
  EXPECT_EQ(write(&d, 250, "ab"), 2u);
  EXPECT_EQ(chunks()["freeable"], before);
  EXPECT_EQ(d.nalloc_kghsseg, 256u);
  EXPECT_EQ(read(&d, 120, 10), data.substr(120, 10));
  EXPECT_EQ(write(&d, 290, "cd"), 2u);
  EXPECT_EQ(d.nalloc_kghsseg, 300u);

  // Growing within the segment count makes the last one exactly long enough.
  kghsseg e;
  create(&e, 200, 128, 200, KGHSSG_FREEABLE);
  // 250 items still need two segments, so the last one grows from 72 to 122 items. The upper bound
  // leaves room for rounding in the heap.
  kghssggr(ctx, &e, 250);
  EXPECT_EQ(e.nalloc_kghsseg, 200u);
  EXPECT_GE(kghlen(ctx, h, e.entp_kghsseg[1], KGH_FREEABLE), 122u);
  EXPECT_LT(kghlen(ctx, h, e.entp_kghsseg[1], KGH_FREEABLE), 128u + KGH_GRAIN);

  // Shrinking a freeable array frees the segments past the new end.
  kghssggr(ctx, &d, 100);
  EXPECT_EQ(d.nitems_kghsseg, 100u);
  EXPECT_EQ(d.nalloc_kghsseg, 100u);
  EXPECT_EQ(d.entp_kghsseg[1], nullptr);
  EXPECT_EQ(write(&d, 99, "zz"), 1u);
  kghssgfr(ctx, &d, nullptr, "test array");
  kghssgfr(ctx, &e, nullptr, "test array");
  EXPECT_EQ(chunks()["freeable"], 0);

  // A permanent array ignores a request to shrink.
  kghsseg p;
  // Options of 0 leave out KGHSSG_FREEABLE, which makes the array permanent; freeing it is an
  // error.
  create(&p, 300, 128, 300, 0);
  void* ptrs = p.entp_kghsseg;
  kghssggr(ctx, &p, 10);
  EXPECT_EQ(p.nitems_kghsseg, 300u);
  EXPECT_EQ(p.nalloc_kghsseg, 300u);
  EXPECT_EQ(p.entp_kghsseg, ptrs);
  EXPECT_NE(protect(ctx, [&] { kghssgfr(ctx, &p, nullptr, "permanent"); }), 0);
  EXPECT_EQ(text_item(1), "kghssgfr1");
  check(h);
}

TEST_F(SegArrayTest, InlineArraysMoveToDirectModeBeforeGrowing) {
  kghsseg* d = create(nullptr, 100, 128, 10, KGHSSG_FREEABLE | KGHSSG_EMBED);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->flags_kghsseg, KGHSSG_FREEABLE | KGHSSG_EMBED | KGHSSG_INLINE);
  EXPECT_EQ(d->nalloc_kghsseg, 10u);
  EXPECT_EQ(chunks()["freeable"], 1) << "descriptor, pointer and items in one chunk";
  const char* chunk = reinterpret_cast<const char*>(d);
  // Measured while the chunk holds the items, to test below whether the segment lies outside it.
  const size_t chunk_len = kghlen(ctx, h, d, KGH_FREEABLE);
  EXPECT_EQ(write(d, 0, "0123456789"), 10u);
  EXPECT_EQ(kghssgix(ctx, d, kghssggptr(d, 7)), 7);
  // Position 50 lies beyond the chunk: the items move to a segment first.
  EXPECT_EQ(write(d, 50, "fifty"), 5u);
  EXPECT_EQ(d->flags_kghsseg & KGHSSG_INLINE, 0);
  const char* seg = static_cast<const char*>(d->entp_kghsseg[0]);
  EXPECT_TRUE(seg < chunk || seg >= chunk + chunk_len) << "items outside the descriptor's chunk";
  EXPECT_EQ(read(d, 0, 10), "0123456789");
  EXPECT_EQ(read(d, 50, 5), "fifty");
  // One segment of 128 covers the whole array, so nalloc goes to the item count of 100 and not to
  // 128.
  EXPECT_EQ(d->nalloc_kghsseg, 100u);
  kghssgfr(ctx, d, nullptr, "test array");
  EXPECT_EQ(chunks()["freeable"], 0);

  // A resize of an inline array: direct first, and a pointer array that
  // moves out of the chunk is freed with the array.
  d = create(nullptr, 100, 128, 100, KGHSSG_FREEABLE | KGHSSG_EMBED);
  write(d, 0, "abc");
  // Growing to 400 items takes four segments, more pointers than the single one kept in the chunk.
  kghssggr(ctx, d, 400);
  EXPECT_EQ(d->flags_kghsseg & KGHSSG_INLINE, 0);
  EXPECT_EQ(read(d, 0, 3), "abc");
  EXPECT_EQ(write(d, 399, "!"), 1u);
  kghssggr(ctx, d, 50);
  EXPECT_EQ(d->nitems_kghsseg, 50u);
  EXPECT_EQ(read(d, 0, 3), "abc");
  EXPECT_EQ(write(d, 49, "12"), 1u);
  kghssgfr(ctx, d, nullptr, "test array");
  EXPECT_EQ(chunks()["freeable"], 0);
  // Shrinking keeps the chunk whole.
  d = create(nullptr, 100, 128, 100, KGHSSG_FREEABLE | KGHSSG_EMBED | KGHSSG_ZERO);
  kghssggr(ctx, d, 20);
  EXPECT_EQ(d->nitems_kghsseg, 20u);
  EXPECT_EQ(write(d, 19, "xy"), 1u);
  kghssgfr(ctx, d, nullptr, "test array");
  EXPECT_EQ(chunks()["freeable"], 0);
  check(h);
}

TEST_F(SegArrayTest, CopyDumpAndIndexOfPartlyAllocatedArrays) {
  kghsseg a, b;
  create(&a, 300, 128, 0, KGHSSG_FREEABLE | KGHSSG_ZERO);
  create(&b, 300, 128, 0, KGHSSG_FREEABLE);
  write(&a, 5, "hello");
  // The copy covers every item: both arrays are allocated first.
  kghssgcop(ctx, &a, &b);
  EXPECT_EQ(a.nalloc_kghsseg, 300u);
  EXPECT_EQ(b.nalloc_kghsseg, 300u);
  EXPECT_EQ(read(&b, 0, 300), read(&a, 0, 300));
  EXPECT_EQ(read(&b, 5, 5), "hello");

  kghsseg c;
  // The item count is the same but the segment length is 64 instead of 128, and such arrays cannot
  // be copied into each other.
  create(&c, 300, 64, 0, KGHSSG_FREEABLE);
  EXPECT_NE(protect(ctx, [&] { kghssgcop(ctx, &a, &c); }), 0);
  EXPECT_EQ(code(), KGHSSG_E_SHAPE);

  // The dump shows the allocated segments only.
  write(&c, 70, "q");
  seen.out.clear();
  kghssgdmp(ctx, &c);
  EXPECT_EQ(seen.out.rfind("Segmented array:\n  nitems: 300, nalloc: 128, flags: 2\n"
                           "  items per segment: 64, item size: 1, segments: 5\n  Segment pointers:\n",
                           0),
            0u);
  EXPECT_NE(seen.out.find("\nSegment #2: \n"), std::string::npos);
  EXPECT_EQ(seen.out.find("\nSegment #3: \n"), std::string::npos);

  // Index of an item address.
  EXPECT_EQ(kghssgix(ctx, &c, kghssggptr(&c, 70)), 70);
  EXPECT_EQ(kghssgix(ctx, &c, kghssggptr(&c, 0)), 0);
  char outside = 0;
  EXPECT_NE(protect(ctx, [&] { kghssgix(ctx, &c, &outside); }), 0);
  EXPECT_EQ(code(), KGHSSG_E_INDEX);
  // Set after the raising case above, because from here on the same error no longer interrupts the
  // call.
  seen.levels[30000 + KGHSSG_E_INDEX] = 999;  // silenced: the call answers -1
  EXPECT_EQ(kghssgix(ctx, &c, &outside), -1);

  kghssgzero(&a);
  EXPECT_EQ(read(&a, 0, 300), std::string(300, '\0'));
  for (kghsseg* d : {&a, &b, &c}) kghssgfr(ctx, d, nullptr, "test array");
  EXPECT_EQ(chunks()["freeable"], 0);
}

std::vector<void*> given;
std::vector<void*> taken_back;
// Counts the allocations still allowed; 0 refuses and a negative value sets no limit. It is shared
// by the tests, so a test that lowers it must put back -1.
int allocs_left = -1;
// Records each block it hands out, so that a test can compare the list with what cb_free receives.
// The memory comes from calloc or malloc, matching the free there.
void* cb_alloc(size_t size, int clear, const char*) {
  if (allocs_left == 0) return nullptr;
  if (allocs_left > 0) allocs_left--;
  void* p = clear != 0 ? calloc(1, size) : malloc(size);
  given.push_back(p);
  return p;
}
void cb_free(void* p, const char*) {
  taken_back.push_back(p);
  free(p);
}

TEST_F(SegArrayTest, ArgumentsAndCallbacks) {
  kghsseg d;
  EXPECT_NE(protect(ctx, [&] { kghssgai(ctx, &d, h, 1, 0, 10, 1, 4, 0, 0, "x", nullptr); }), 0);
  EXPECT_EQ(text_item(1), "kghssgai1");
  // With a callback and no heap the array cannot be extended later, so an initial count of 5 out
  // of 10 is refused. The error carries both numbers.
  EXPECT_NE(protect(ctx, [&] { kghssgai(ctx, &d, nullptr, 0, 0, 10, 1, 4, 5, 0, "x", cb_alloc); }), 0);
  EXPECT_EQ(code(), KGHSSG_E_NOHEAP);
  EXPECT_EQ(num_item(3), 10u);
  EXPECT_EQ(num_item(4), 5u);
  EXPECT_NE(protect(ctx, [&] { create(nullptr, 1 << 20, 1024, 0, KGHSSG_PAGEOPT | KGHSSG_EMBED); }), 0);
  EXPECT_EQ(text_item(1), "kghssgai2");
  EXPECT_NE(protect(ctx, [&] { create(nullptr, 100, 10, 0, KGHSSG_FREEABLE); }), 0);
  EXPECT_EQ(text_item(1), "kghssgai2") << "nowhere to put the descriptor";

  // A callback array: everything allocated at creation, freed through the
  // callback.
  given.clear();
  taken_back.clear();
  ASSERT_EQ(kghssgai(ctx, &d, nullptr, 0, 0, 1000, 1, 256, 1000, KGHSSG_ZERO, "cb", cb_alloc), &d);
  // 1000 items in segments of 256 make four segments, and the pointer array is the fifth block.
  EXPECT_EQ(given.size(), 5u);
  EXPECT_EQ(write(&d, 990, "0123456789ab"), 10u);
  // An array must be freed the way it was allocated: a callback array without a callback is
  // refused here, and a heap array with one further down. A refusal leaves the array whole, so the
  // proper call can follow.
  EXPECT_NE(protect(ctx, [&] { kghssgfr(ctx, &d, nullptr, "cb"); }), 0);
  EXPECT_EQ(code(), KGHSSG_E_FREEARGS);
  EXPECT_NE(protect(ctx, [&] { kghssggr(ctx, &d, 2000); }), 0);
  EXPECT_EQ(code(), KGHSSG_E_GROWHEAP);
  kghssgfr(ctx, &d, cb_free, "cb");
  EXPECT_EQ(taken_back.size(), 5u);
  EXPECT_EQ(taken_back.back(), given.front()) << "segments first, last to first, then the pointers";

  kghsseg e;
  create(&e, 10, 4, 0, KGHSSG_FREEABLE);
  EXPECT_NE(protect(ctx, [&] { kghssgfr(ctx, &e, cb_free, "both"); }), 0);
  EXPECT_EQ(code(), KGHSSG_E_FREEARGS);
  EXPECT_EQ(num_item(2), reinterpret_cast<uintptr_t>(h));
  kghssgfr(ctx, &e, nullptr, "test array");
}

TEST_F(SegArrayTest, FailedAllocationsGiveBackWhatTheyTook) {
  // Creation: three extents of 64 KiB run out in the middle of 400 segments
  // of 1 KiB; the pointer array and the segments already made go back.
  segtest::extents_left = 3;
  kghsseg d;
  EXPECT_NE(protect(ctx, [&] { create(&d, 400 * 1024, 1024, 400 * 1024, KGHSSG_FREEABLE); }), 0);
  EXPECT_EQ(chunks()["freeable"], 0);
  check(h);
  segtest::extents_left = -1;

  // Page routines: a failure in the third leaf frees the two leaves this
  // call made and their segments, and nothing allocated before.
  given.clear();
  taken_back.clear();
  constexpr uint32_t kSeg = 64;  // 16 pointers a page, 1 KiB a leaf
  // The caller owns the top page; only leaves and segments come from the callback, which is why
  // the final counts can match.
  void* top[16] = {};
  kghsptx ptx = {};
  ptx.pagesize_kghsptx = kSeg;
  ptx.gp_kghsptx = ctx;
  ptx.allocFP2_kghsptx = cb_alloc;
  ptx.freeFP2_kghsptx = cb_free;
  ptx.cmt_kghsptx = "pages";
  // 512 items are eight segments of 64, which with their leaf make nine allocations.
  kghsppmm(ctx, &ptx, top, 0, 512);
  const size_t before = given.size();
  EXPECT_EQ(before, 1u + 8u);
  // Going on to 4096 needs eight more segments in leaf 0 and three further leaves with 16 segments
  // each, 59 allocations in all, so 20 cannot be enough.
  allocs_left = 20;
  EXPECT_NE(protect(ctx, [&] { kghsppmm(ctx, &ptx, top, 512, 4096); }), 0);
  allocs_left = -1;
  EXPECT_EQ(taken_back.size(), given.size() - before);
  // Equal counts alone would not show that the right blocks came back, so each block handed out
  // since the first call is looked up.
  for (size_t i = before; i < given.size(); i++) {
    EXPECT_NE(std::find(taken_back.begin(), taken_back.end(), given[i]), taken_back.end());
  }
  // Starting at 512 again works only if the failed call left the first eight segments in place.
  kghsppmm(ctx, &ptx, top, 512, 3000);
  kghsppzero(top, 3000, kSeg);
  kghsppfree(&ptx, top, 3000);
  EXPECT_EQ(taken_back.size(), given.size());
}

}  // namespace
