/*
 * Tests the stream layer, where a table of methods paired with a data pointer gives the same calls
 * to a segmented array, a plain buffer and a window that shifts positions into another stream.
 * Fixed cases cover lengths at segment borders, overlapping moves, dumps and failing reads. A long
 * random sequence repeats each change on flat buffers and compares contents after every completed
 * step. Lengths are passed by pointer and come back as the amount handled, so the tests set them
 * again before each call.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "kernel/segarray/segarray_fixture.h"

namespace {

using kerneltest::protect;

class StreamTest : public segtest::SegTest {
 protected:
  // The stream keeps the pointer to the descriptor, so d must outlive it and has to be freed by
  // the test. No segment is allocated yet.
  kghsstream seg_stream(kghsseg* d, uint32_t nitems, uint32_t sg, uint8_t options) {
    kghssgai(ctx, d, h, 0, 0, nitems, 1, sg, 0, options, "stream array", nullptr);
    return kghsstream{&kghssaproc, d};
  }
  // Calls through the method table, so it serves a window as well as an array. The result is cut
  // to the length actually read.
  std::string read_all(kghsstream* s, uint32_t pos, uint32_t n) {
    std::string out(n, '\0');
    EXPECT_EQ(s->mthds_kghsstream->read_kghsscbk(ctx, s, pos, out.data(), &n), KGHSSOK);
    out.resize(n);
    return out;
  }
};

TEST_F(StreamTest, TypesAndContiguousLengths) {
  kghsseg d;
  kghsstream s = seg_stream(&d, 200, 128, KGHSSG_FREEABLE | KGHSSG_ZERO);
  std::vector<uint8_t> buf(64);
  kghsstream c = {&kghscaproc, buf.data()};
  // The window refers to the stream s and not to the array, so its calls pass through s with 10
  // added to the position.
  kghsso win = {&s, 10};
  kghsstream w = {&kghsssproc, &win};
  EXPECT_EQ(kghssaproc.type_kghsscbk(ctx, &s), KGHSTSAR);
  EXPECT_EQ(kghscaproc.type_kghsscbk(ctx, &c), KGHSTCAR);
  EXPECT_EQ(kghsssproc.type_kghsscbk(ctx, &w), KGHSTSSM);

  // gptr: the rest of the segment, but never past the array's end.
  uint32_t len = 0;
  uint8_t* p = nullptr;
  EXPECT_EQ(kghssagptr(ctx, &s, 100, &len, &p), KGHSSOK);
  // The first segment ends at 128, which leaves 28 items from 100. From 150 the limit is the
  // array's end at 200, hence 50.
  EXPECT_EQ(len, 28u);
  EXPECT_EQ(p, kghssggptr(&d, 100));
  EXPECT_EQ(kghssagptr(ctx, &s, 150, &len, &p), KGHSSOK);
  EXPECT_EQ(len, 50u) << "the last segment holds 72 items";
  EXPECT_EQ(kghssagptr(ctx, &s, 200, &len, &p), KGHSSOK);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(len, 0u);

  // fread: a pointer into the array when the range is contiguous, else a
  // copy into the caller's buffer.
  uint8_t mine[64];
  uint8_t* fp = mine;
  len = 20;
  // Items 100 to 119 lie within one segment, so the pointer is redirected and mine stays unused.
  // The range 120 to 159 crosses 128 and has to be copied, so callers must read through the
  // returned pointer and not through their own buffer.
  EXPECT_EQ(kghssafread(ctx, &s, 100, &fp, &len), KGHSSOK);
  EXPECT_EQ(fp, kghssggptr(&d, 100));
  EXPECT_EQ(len, 20u);
  fp = mine;
  len = 40;
  EXPECT_EQ(kghssafread(ctx, &s, 120, &fp, &len), KGHSSOK);
  EXPECT_EQ(fp, mine);
  EXPECT_EQ(len, 40u);
  fp = mine;
  len = 60;
  EXPECT_EQ(kghssafread(ctx, &s, 180, &fp, &len), KGHSSOK);
  EXPECT_EQ(fp, mine) << "20 bytes left in the array";
  EXPECT_EQ(len, 20u);

  // The contiguous stream's fread and gptr point into the buffer.
  fp = nullptr;
  len = 5;
  EXPECT_EQ(kghscaproc.fread_kghsscbk(ctx, &c, 7, &fp, &len), KGHSSOK);
  EXPECT_EQ(fp, buf.data() + 7);
  // The window's positions are shifted by its offset.
  uint32_t n = 3;
  EXPECT_EQ(kghsssproc.write_kghsscbk(ctx, &w, 0, "abc", &n), KGHSSOK);
  EXPECT_EQ(read_all(&s, 10, 3), "abc");
  n = 3;
  // Window positions 5 and 0 are array positions 15 and 10, so both ends of a move are shifted.
  EXPECT_EQ(kghsssproc.move_kghsscbk(ctx, &w, 5, 0, &n), KGHSSOK);
  EXPECT_EQ(read_all(&s, 15, 3), "abc");
  EXPECT_EQ(kghsssproc.gptr_kghsscbk(ctx, &w, 0, &len, &p), KGHSSOK);
  EXPECT_EQ(p, kghssggptr(&d, 10));
  kghssgfr(ctx, &d, nullptr, "stream array");
}

TEST_F(StreamTest, MovesAcrossASegmentBoundary) {
  kghsseg d;
  kghsstream s = seg_stream(&d, 1280, 128, KGHSSG_FREEABLE);
  std::string flat(600, '\0');
  // Neighbouring bytes differ and the pattern repeats only after 256 positions, so data misplaced
  // by a few bytes is noticed.
  for (size_t i = 0; i < flat.size(); i++) flat[i] = static_cast<char>(i * 7 + 3);
  uint32_t n = 600;
  kghssawrite(ctx, &s, 0, flat.data(), &n);
  // 126 from 129 overlaps with the target below the source, 129 from 126 with the target above it,
  // and both cross the border at 128. Then come separate ranges and a move onto itself. The
  // changes add up, so flat follows each one.
  for (auto [dst, src] : {std::pair<uint32_t, uint32_t>{126, 129}, {129, 126}, {300, 100}, {50, 50}}) {
    n = 200;
    EXPECT_EQ(kghssamove(ctx, &s, dst, src, &n), KGHSSOK);
    EXPECT_EQ(n, 200u);
    memmove(flat.data() + dst, flat.data() + src, 200);
    EXPECT_EQ(read_all(&s, 0, 600), flat) << dst << " from " << src;
  }
  n = 0;
  EXPECT_EQ(kghssamove(ctx, &s, 1, 2, &n), KGHSSOK);
  EXPECT_EQ(n, 0u);
  // A backward move that runs past the end moves what fits.
  n = 100;
  EXPECT_EQ(kghssamove(ctx, &s, 1250, 1200, &n), KGHSSOK);
  EXPECT_EQ(n, 30u);
  kghssgfr(ctx, &d, nullptr, "stream array");
}

// Random writes, fills, moves and copies through the streams, each
// compared with the same operation on a flat buffer.
TEST_F(StreamTest, RandomSequencesAgreeWithAFlatBuffer) {
  constexpr uint32_t kItems = 5000;
  std::mt19937 rng(20261214);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  // The first pass gives the second array segments of 96, whose borders differ from the 128 of the
  // first array. The second pass embeds it with one segment as long as the array.
  for (uint8_t extra : {static_cast<uint8_t>(0), static_cast<uint8_t>(KGHSSG_EMBED)}) {
    kghsseg da, db;
    kghsstream a = seg_stream(&da, kItems, 128, KGHSSG_FREEABLE | KGHSSG_ZERO);
    // Use pb from here on and not db: with KGHSSG_EMBED the descriptor in use is the one that is
    // returned.
    kghsseg* pb = kghssgai(ctx, &db, h, 0, 0, kItems, 1, extra != 0 ? kItems : 96, 0,
                           KGHSSG_FREEABLE | KGHSSG_ZERO | extra, "second array", nullptr);
    kghsstream b = {&kghssaproc, pb};
    kghsso win = {&a, 1000};
    kghsstream w = {&kghsssproc, &win};
    std::vector<uint8_t> ra(kItems, 0), rb(kItems, 0);
    // Offsets go up to 7000 and lengths up to 700, so reads from the source end within its 8000
    // bytes.
    std::vector<uint8_t> source(8000);
    for (auto& x : source) x = static_cast<uint8_t>(rng());
    kghsstream flatsrc = {&kghscaproc, source.data()};

    for (int step = 0; step < 400; step++) {
      const int op = static_cast<int>(pick(0, 6));
      // Positions may lie up to 50 past the end, where the array must accept nothing and report 0.
      const uint32_t pos = pick(0, kItems + 50);
      uint32_t n = pick(0, 700);
      const uint32_t fit = pos < kItems ? std::min(n, kItems - pos) : 0;
      uint32_t len = n;
      switch (op) {
        case 0: {  // write
          const uint32_t at = pick(0, 7000);
          ASSERT_EQ(kghssawrite(ctx, &a, pos, source.data() + at, &len), KGHSSOK);
          // The min keeps the model's pointer within its buffer or just past it when pos lies
          // beyond the end; fit is 0 then.
          memcpy(ra.data() + std::min(pos, kItems), source.data() + at, fit);
          break;
        }
        case 1: {  // set
          const int32_t v = static_cast<int32_t>(pick(0, 1000));
          ASSERT_EQ(kghssaset(ctx, &a, pos, v, &len), KGHSSOK);
          // A fill value may exceed a byte and only its low eight bits are stored: 1000 fills with
          // 232.
          memset(ra.data() + std::min(pos, kItems), v & 0xff, fit);
          break;
        }
        case 2: {  // copy from a caller's buffer
          const uint32_t at = pick(0, 7000);
          ASSERT_EQ(kghssacopy(ctx, &a, pos, &flatsrc, at, &len), KGHSSOK);
          memcpy(ra.data() + std::min(pos, kItems), source.data() + at, fit);
          break;
        }
        case 3: {  // write the second array, then copy from its allocated part
          uint32_t m = pick(1, 600);
          const uint32_t bpos = pick(0, kItems - m);
          ASSERT_EQ(kghssawrite(ctx, &b, bpos, source.data() + step, &m), KGHSSOK);
          memcpy(rb.data() + bpos, source.data() + step, m);
          // At least one byte was written just above, so nalloc is not 0 and the subtraction
          // cannot wrap. The length is trimmed to the allocated part because a read stops there.
          const uint32_t from = pick(0, pb->nalloc_kghsseg - 1);
          n = std::min(n, pb->nalloc_kghsseg - from);
          len = n;
          ASSERT_EQ(kghssacopy(ctx, &a, pos, &b, from, &len), KGHSSOK);
          const uint32_t done = pos < kItems ? std::min(n, kItems - pos) : 0;
          memcpy(ra.data() + std::min(pos, kItems), rb.data() + from, done);
          n = done;
          break;
        }
        case 4:
        case 5: {  // move, the source inside the allocated part
          // Nothing to move from yet; the continue also skips the comparisons for this step.
          if (da.nalloc_kghsseg == 0) continue;
          const uint32_t src = pick(0, da.nalloc_kghsseg - 1);
          n = std::min(n, da.nalloc_kghsseg - src);
          // Case 4 keeps the target within 300 of the source, so overlaps are frequent; case 5
          // takes any position.
          const uint32_t dst = op == 4 ? pick(src > 300 ? src - 300 : 0, std::min(src + 300, kItems + 20)) : pos;
          len = n;
          ASSERT_EQ(kghssamove(ctx, &a, dst, src, &len), KGHSSOK);
          const uint32_t done = dst < kItems ? std::min(n, kItems - dst) : 0;
          memmove(ra.data() + std::min(dst, kItems), ra.data() + src, done);
          n = done;
          break;
        }
        case 6: {  // a write through the window
          const uint32_t at = pick(0, 7000);
          ASSERT_EQ(kghssswrite(ctx, &w, pos, source.data() + at, &len), KGHSSOK);
          // The window starts at 1000, so positions from 4000 on already lie outside the array.
          const uint32_t abs = pos + 1000;
          const uint32_t done = abs < kItems ? std::min(n, kItems - abs) : 0;
          memcpy(ra.data() + std::min(abs, kItems), source.data() + at, done);
          n = done;
          break;
        }
      }
      // Cases 3 to 6 have set n to the expected count themselves; the first three share fit.
      if (op <= 2) n = fit;
      ASSERT_EQ(len, n) << "step " << step << " op " << op;
      // The allocated part is whole segments from 0 (or the whole array)
      // and holds what the flat buffer holds; beyond it nothing was written.
      const uint32_t na = da.nalloc_kghsseg;
      // 5000 is 39 segments of 128 and 8 items more, so the full array is the one size that is not
      // a multiple of 128.
      ASSERT_TRUE(na % 128 == 0 || na == kItems) << na;
      ASSERT_EQ(read_all(&a, 0, kItems), std::string(ra.begin(), ra.begin() + na)) << "step " << step;
      for (uint32_t i = na; i < kItems; i++) ASSERT_EQ(ra[i], 0) << "byte " << i << " past nalloc";
      // Random reads, through the array and through the window.
      const uint32_t rp = pick(0, kItems), rn = pick(0, 400);
      const uint32_t upto = std::min(rp + rn, na);
      // When the read starts past the allocated part, upto is below rp, and building a string from
      // that range would be invalid, hence the test.
      ASSERT_EQ(read_all(&a, rp, rn), rp < upto ? std::string(ra.begin() + rp, ra.begin() + upto) : "");
      if (rp + 1000 < kItems) {
        const uint32_t wupto = std::min(rp + 1000 + rn, na);
        ASSERT_EQ(read_all(&w, rp, rn),
                  rp + 1000 < wupto ? std::string(ra.begin() + rp + 1000, ra.begin() + wupto) : "");
      }
    }
    kghssgfr(ctx, &da, nullptr, "stream array");
    kghssgfr(ctx, pb, nullptr, "second array");
  }
  EXPECT_EQ(chunks()["freeable"], 0);
  check(h);
}

TEST_F(StreamTest, DumpOfAnyStream) {
  std::vector<uint8_t> buf(45);
  // Each byte is its index plus 1, so the dump from position 2 begins with 3 and its 25 values end
  // with 1b. A line takes 20 values, which puts the second one at position 22.
  for (size_t i = 0; i < buf.size(); i++) buf[i] = static_cast<uint8_t>(i + 1);
  kghsstream c = {&kghscaproc, buf.data()};
  testing::internal::CaptureStdout();
  kghssdump(ctx, &c, 2, 25);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\n [     2]   3  4  5  6  7  8  9  a  b  c  d  e  f 10 11 12 13 14 15 16 "
            "\n [    22]  17 18 19 1a 1b  \n");
  // A segmented array's dump ends where its allocated part ends.
  kghsseg d;
  kghsstream s = seg_stream(&d, 300, 128, KGHSSG_FREEABLE | KGHSSG_ZERO);
  testing::internal::CaptureStdout();
  kghssdump(ctx, &s, 0, 300);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " \n");
  kghssgfr(ctx, &d, nullptr, "stream array");
}

// Reports an error without touching the count, so a zero seen afterwards comes from the caller of
// the read.
kghssms failing_read(kgsmp*, kghsstream*, uint32_t, void*, uint32_t*) { return KGHSSERROR; }

TEST_F(StreamTest, FailingSourceReads) {
  // Works on a copy of the method table, because kghscaproc is shared and changing it would affect
  // other streams.
  kghsscbk bad = kghscaproc;
  bad.read_kghsscbk = failing_read;
  uint8_t byte = 0;
  kghsstream src = {&bad, &byte};
  kghsseg d;
  kghsstream s = seg_stream(&d, 300, 128, KGHSSG_FREEABLE);
  uint32_t n = 10;
  EXPECT_EQ(kghssacopy(ctx, &s, 0, &src, 0, &n), KGHSSERROR);
  EXPECT_EQ(n, 0u);
  testing::internal::CaptureStdout();
  EXPECT_NE(protect(ctx, [&] { kghssdump(ctx, &src, 0, 5); }), 0);
  // Ends the capture even though the text is not used; Google Test allows one stdout capture at a
  // time.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(text_item(1), "kghssdump1");
  kghssgfr(ctx, &d, nullptr, "stream array");
}

TEST_F(StreamTest, SelfCheckRunsClean) {
  // The self-check receives nothing but the context, so the heap is set there before it runs.
  ctx->kgsmpg = h;
  testing::internal::CaptureStdout();
  const int rc = protect(ctx, [&] { kghsstdrv(ctx); });
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << out;
  // Searching backwards from position 0 can match only at the start, so these two lines must come
  // first.
  EXPECT_EQ(out.rfind("Read 0 bytes from an uninitialized stream\n1 bytes written successfully at offset 10\n", 0), 0u);
  for (const char* line : {"300 bytes written successfully at offset 3\n", "300 bytes copied successfully at offset 4\n",
                           "Dest = 126, Source = 129, Nbytes = 200\n", "Contents after the MEMMOVE\n",
                           "501 bytes copied successfully at offset 0\n", "Start = 0, Value = 48, Nbytes = 200\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(out.find("should be"), std::string::npos);
}

}  // namespace
