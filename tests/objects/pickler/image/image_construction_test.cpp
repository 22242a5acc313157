// Piecewise image construction through the flat handler and through a
// handler that moves a few bytes at a time: golden images in a 32-bit
// server's format descriptor and this machine's, copies from other images,
// nested images, in-place changes, and every refusal.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickler_formats.h"
#include "objects/pickler/pickler_support.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/pickler/tds/tds_goldens.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;
using picklertest::Fdo;

using picklertest::hex;
using picklertest::cat;
Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }

// A handler over a flat buffer that moves at most three bytes per read or
// write, as a segmented stream may; with `stall` set it stops moving
// anything after that many bytes were written.
struct Chunky {
  // Start of the flat memory that every offset passed to the five functions counts from. The
  // struct does not own it, so the vector behind it must outlive the handle and must not be
  // resized.
  uint8_t* base;
  // Running total of bytes moved by `chunk_write`; moves, clears and copies do not count towards
  // it.
  uint32_t written = 0;
  // Zero means no limit, which is what `build` gets by initialising `base` alone.
  uint32_t stall = 0;
};
// Returns 1 when fewer bytes were moved than asked for and 0 when the request is complete, with
// the count in `moved`. A request for 8 bytes has to be made as 3, 3 and 2, so the code under test
// must advance both its offset and its remaining length by `moved`.
int32_t chunk_read(void* ctx, uint32_t off, void* dst, uint32_t len, uint32_t* moved) {
  auto* c = static_cast<Chunky*>(ctx);
  const uint32_t n = len < 3 ? len : 3;
  memcpy(dst, c->base + off, n);
  *moved = n;
  return n == len ? 0 : 1;
}
// Same protocol as `chunk_read`, with the limit applied on top. Once the limit is reached it
// reports 0 bytes moved and still returns 1, so a caller that loops until the request is complete
// would spin forever unless it treats zero progress as failure.
int32_t chunk_write(void* ctx, uint32_t off, const void* src, uint32_t len, uint32_t* moved) {
  auto* c = static_cast<Chunky*>(ctx);
  uint32_t n = len < 3 ? len : 3;
  // Trims the piece to what the limit leaves. With a limit of 20 and 18 bytes written, a 3-byte
  // piece is cut to 2, and the next one to 0. The comparison before the subtraction keeps the
  // unsigned difference from wrapping.
  if (c->stall != 0 && c->written + n > c->stall) n = c->written < c->stall ? c->stall - c->written : 0;
  memcpy(c->base + off, src, n);
  c->written += n;
  *moved = n;
  return n == len ? 0 : 1;
}
// Moves, clears and copies finish in one go because their signatures have no `moved` to report a
// partial result with; they reuse the library's flat helpers on the wrapped buffer.
void chunk_move(void* ctx, uint32_t to, uint32_t from, uint32_t len) {
  kopidmove(static_cast<Chunky*>(ctx)->base, to, from, len);
}
void chunk_clear(void* ctx, uint32_t off, uint32_t len) { kopidclear(static_cast<Chunky*>(ctx)->base, off, len); }
// Both contexts are cast to Chunky, the source as well as the destination. A test that passes a
// plain buffer as a source space therefore cannot run through this handler and has to tell `build`
// so.
void chunk_copy(void* d, uint32_t doff, void* s, uint32_t soff, uint32_t len) {
  kopidcopy(static_cast<Chunky*>(d)->base, doff, static_cast<Chunky*>(s)->base, soff, len);
}
// The initialiser is positional: read, write, move, clear, copy.
const kopmihdl kChunky = {chunk_read, chunk_write, chunk_move, chunk_clear, chunk_copy};

using Steps = std::function<void(kopihdl*)>;

// Fixture whose `build` runs one list of construction steps and returns the finished image, by
// default doing it a second time through `kChunky` and comparing. The tests pair it with `layout`,
// which computes the offsets that a TDS has under one format descriptor; an image, its layout and
// its descriptor must belong together.
class Construct : public picklertest::PicklerTest {
 protected:
  static Words layout(const Bytes& tds, const Fdo& f) {
    // `koplsize` gives a size in bytes, while the layout is held as 32-bit words, hence the
    // division.
    Words w(koplsize(tds.data()) / 4);
    kopldsinit(tds.data(), f.data(), w.data());
    return w;
  }
  // Builds an image at `base` of a buffer through the flat handler (and,
  // when `chunky`, checks that the chunky handler builds the same bytes).
  Bytes build(const Bytes& tds, const Fdo& f, const Steps& steps, uint32_t plen = 0, uint32_t base = 0,
              uint8_t check = 0, bool chunky = true) {
    // The handle is given a pointer into this vector, so it has to stay alive until
    // `kopiendconstruct` has run.
    const Words lds = layout(tds, f);
    // Filled with 0xCC rather than zero, so that a byte the constructor should have cleared but
    // did not shows up as cc in the comparison with a golden image.
    Bytes buf(4096, 0xCC);
    kopihdl h;
    EXPECT_EQ(kopibegconstruct(&h, buf.data(), base, plen, tds.data(), f.data(), lds.data(), nullptr, check,
                               1, 2), KOPI_ST_OK);
    // The steps run once here and once more below for the chunky handler, on the same handle begun
    // afresh. They must therefore be repeatable and must not use up or change what they capture.
    steps(&h);
    // A size of 0 means that construction failed. The size counts from `base`, not from the start
    // of the buffer, as the slice below relies on.
    const uint32_t size = kopiendconstruct(&h);
    EXPECT_NE(size, 0u);
    Bytes image(buf.begin() + base, buf.begin() + base + size);
    if (chunky) {
      // Steps that write through `istrt_kopihdl`, or that name a plain buffer as a source space,
      // must be run with `chunky` false: here the handle's space is the Chunky object, not the
      // bytes.
      Bytes other(4096, 0xCC);
      Chunky c{other.data()};
      EXPECT_EQ(kopibegconstruct(&h, &c, base, plen, tds.data(), f.data(), lds.data(), &kChunky, check, 1, 2),
                KOPI_ST_OK);
      steps(&h);
      EXPECT_EQ(kopiendconstruct(&h), size);
      EXPECT_EQ(Bytes(other.begin() + base, other.begin() + base + size), image) << "through the chunky handler";
    }
    return image;
  }
  Bytes vc2(uint16_t len, uint8_t form = 1) { return generate(object({koptvc2_sql(ctx, len, form, 0, &status)})); }
  // Builds the TDS of a nested table with the given element. A `most` of 0 leaves it without a
  // declared maximum, as the tests that append freely do.
  Bytes collection(uint32_t element, uint32_t most = 0) {
    const uint32_t c = koptcollection(ctx, element, KOLCTNTBL, most, &status);
    koptcattr(ctx, c);
    return generate(c);
  }
  // Two descriptors that differ in the width of the offset slots, 4 bytes against 8, so the same
  // steps give images of different size and padding.
  const Fdo i386 = picklertest::i386_fdo();
  const Fdo native = picklertest::native_fdo();
  uint8_t status = 0;
};

// Each golden starts with a 4-byte length that excludes itself, a version byte, a flag byte, a
// 4-byte prefix length and a 4-byte data length, 14 bytes in all without a prefix. The first i386
// image has 12 bytes of data, so its length word is 12 + 10 = 22, hex 16.
TEST_F(Construct, ObjectGoldensInBothFormats) {
  struct Case {
    const char* what;
    Bytes tds;
    Steps steps;
    Bytes i386, native;
  };
  const Bytes abc = text("abc");
  const Bytes number = hex("c1 02 03");
  // External date bytes: century and year are stored plus 100, hour, minute and second plus 1. So
  // 119, 199 is 1999, and 24, 60, 60 is 23:59:59, which the golden shows as 17 3b 3b. The year
  // comes out as cf 07 in the native golden too, so that golden expects a little-endian machine.
  const Bytes date1999 = {119, 199, 12, 31, 24, 60, 60};
  // The first two bytes are the REF's own length, 4, which leaves them out; the value takes 6
  // bytes in the image.
  const Bytes ref = hex("00 04 01 02 03 04");
  // Variable-length values sit behind the fixed part, and their slots hold a 4-byte big-endian
  // offset from the start of the data. A wider slot is filled up with zeros after it, as the
  // native goldens show.
  const Case cases[] = {
      {"a null VARCHAR2 appends nothing, an empty one four zero bytes",
       generate(object({koptvc2_sql(ctx, 10, 1, 0, &status), koptvc2_sql(ctx, 10, 1, 0, &status)})),
       [](kopihdl* h) {
         // The null leaves its slot at offset 0, while the empty string below gets a real offset,
         // 8 on i386, that leads to a zero length word. That difference is how the two remain
         // distinguishable in the image.
         EXPECT_EQ(kopisskip(h), KOPI_ST_OK);
         EXPECT_EQ(kopisconstruct(h, "", 0, kopisb_buffer), KOPI_ST_OK);
       },
       hex("00 00 00 16 02 00 00 00 00 00 00 00 00 0c 00 00 00 00 00 00 00 08 00 00 00 00"),
       hex("00 00 00 1e 02 00 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 00"
           " 00 00 00 10 00 00 00 00 00 00 00 00")},
      {"CHAR(10) abc is followed by seven spaces", generate(object({koptchar_sql(ctx, 10, 1, 0, &status)})),
       [&](kopihdl* h) { EXPECT_EQ(kopisconstruct(h, abc.data(), 3, kopisb_buffer), KOPI_ST_OK); },
       hex("00 00 00 1c 02 00 00 00 00 00 00 00 00 12 00 00 00 04 00 00 00 03 61 62 63"
           " 20 20 20 20 20 20 20"),
       hex("00 00 00 20 02 00 00 00 00 00 00 00 00 16 00 00 00 08 00 00 00 00 00 00 00 03 61 62 63"
           " 20 20 20 20 20 20 20")},
      {"a 3-byte number in a 22-byte slot", generate(object({koptnumber(ctx, 10, 2, &status)})),
       [&](kopihdl* h) { EXPECT_EQ(kopisconstruct(h, number.data(), 3, kopisb_buffer), KOPI_ST_OK); },
       cat({hex("00 00 00 20 02 00 00 00 00 00 00 00 00 16 03 c1 02 03"), Bytes(18, 0)}),
       cat({hex("00 00 00 20 02 00 00 00 00 00 00 00 00 16 03 c1 02 03"), Bytes(18, 0)})},
      {"the external date of 1999", generate(object({koptdate(ctx)})),
       [&](kopihdl* h) { EXPECT_EQ(kopisconstruct(h, date1999.data(), 7, kopisb_buffer), KOPI_ST_OK); },
       hex("00 00 00 12 02 00 00 00 00 00 00 00 00 08 cf 07 0c 1f 17 3b 3b 00"),
       hex("00 00 00 12 02 00 00 00 00 00 00 00 00 08 cf 07 0c 1f 17 3b 3b 00")},
      {"a REF is its own bytes", generate(object({kopt8uint(ctx), koptref(ctx)})),
       [&](kopihdl* h) {
         const uint8_t seven = 7;
         EXPECT_EQ(kopisconstruct(h, &seven, 1, kopisb_buffer), KOPI_ST_OK);
         // The length argument is 0 because the REF's leading length word decides how much is
         // copied. On i386 the value lands at offset 8, after the byte padded to 4 and the 4-byte
         // slot, giving 14 bytes of data.
         EXPECT_EQ(kopisconstruct(h, ref.data(), 0, kopisb_buffer), KOPI_ST_OK);
       },
       hex("00 00 00 18 02 00 00 00 00 00 00 00 00 0e 07 00 00 00 00 00 00 08 00 04 01 02 03 04"),
       hex("00 00 00 20 02 00 00 00 00 00 00 00 00 16 07 00 00 00 00 00 00 00 00 00 00 10 00 00 00 00"
           " 00 04 01 02 03 04")},
      {"RAW takes bare bytes, CANONICAL its own 4-byte word",
       generate(object({koptraw(ctx, 4, &status), koptcanonical(ctx)})),
       [](kopihdl* h) {
         // RAW gets its 4-byte length word from the constructor: the two bytes become 00 00 00 02
         // 01 02.
         EXPECT_EQ(kopisconstruct(h, "\x01\x02", 2, kopisb_buffer), KOPI_ST_OK);
         // The 99 is deliberately wrong and must be ignored: the value's own word says 1, so 4 + 1
         // = 5 bytes are taken. On i386 they start at 8 + 6 = 14, hex 0e, right behind the RAW.
         EXPECT_EQ(kopisconstruct(h, "\x00\x00\x00\x01\xff", 99, kopisb_buffer), KOPI_ST_OK);
       },
       hex("00 00 00 1d 02 00 00 00 00 00 00 00 00 13 00 00 00 08 00 00 00 0e"
           " 00 00 00 02 01 02 00 00 00 01 ff"),
       hex("00 00 00 25 02 00 00 00 00 00 00 00 00 1b 00 00 00 10 00 00 00 00 00 00 00 16 00 00 00 00"
           " 00 00 00 02 01 02 00 00 00 01 ff")},
      {"no attributes", generate(object({})), [](kopihdl*) {}, hex("00 00 00 0a 02 00 00 00 00 00 00 00 00 00"),
       hex("00 00 00 0a 02 00 00 00 00 00 00 00 00 00")},
  };
  // Every case is built under both descriptors, and each `build` also repeats it through the
  // chunky handler, so one table row covers four constructions.
  for (const Case& c : cases) {
    EXPECT_EQ(build(c.tds, i386, c.steps), c.i386) << c.what;
    EXPECT_EQ(build(c.tds, native, c.steps), c.native) << c.what;
  }
}

TEST_F(Construct, CollectionGoldens) {
  const Bytes vcs = collection(koptvc2_sql(ctx, 10, 1, 0, &status));
  // The fourth argument is the element's indicator, 0 for a present value and -1 for a null one.
  const auto three = [](kopihdl* h) {
    EXPECT_EQ(kopicconstruct(h, "a", 1, 0, kopisb_buffer), KOPI_ST_OK);
    EXPECT_EQ(kopicconstruct(h, "bc", 2, 0, kopisb_buffer), KOPI_ST_OK);
    EXPECT_EQ(kopicconstruct(h, "", 0, 0, kopisb_buffer), KOPI_ST_OK);
  };
  // The data is a 4-byte count and a flag byte, then for each element an indicator byte, a 4-byte
  // length and the text. That is 5 + 6 + 7 + 5 = 23 bytes, hex 17. Elements are packed without
  // offset slots or padding, so one golden serves both descriptors.
  const Bytes golden = hex("00 00 00 21 02 00 00 00 00 00 00 00 00 17 00 00 00 03 00"
                           " 00 00 00 00 01 61 00 00 00 00 02 62 63 00 00 00 00 00");
  EXPECT_EQ(build(vcs, i386, three), golden);
  EXPECT_EQ(build(vcs, native, three), golden);
  // With a prefix segment of 4 bytes, at offset 3 of the space: the prefix
  // stays the caller's.
  const Bytes prefixed = build(vcs, native, three, 4, 3);
  // The four prefix bytes keep the buffer's 0xCC fill, which proves that the constructor did not
  // write them. The length word grows by 4 from 21 to 25 hex, the data length and everything after
  // it are unchanged, and the starting offset 3 leaves no mark in the image.
  EXPECT_EQ(prefixed, cat({hex("00 00 00 25 02 00 00 00 00 04 cc cc cc cc"), Bytes(golden.begin() + 10, golden.end())}));
  // No elements: the count 0 and the index flag.
  EXPECT_EQ(build(vcs, i386, [](kopihdl*) {}), hex("00 00 00 0f 02 00 00 00 00 00 00 00 00 05 00 00 00 00 00"));

  // Length word 3 plus three bytes, so 5 bytes of the locator's fixed area are used.
  const Bytes locator = hex("00 03 aa bb cc");
  struct {
    const char* what;
    uint32_t cell;
    uint32_t size;
  } lobs[] = {{"BLOB", koptblob(ctx), 86}, {"BFILE", koptbfile(ctx), 530}};
  // The two sizes matter for the framing: with 530 bytes the lengths no longer fit in one byte, so
  // the upper byte of each word is exercised as well.
  for (const auto& l : lobs) {
    const Bytes tds = collection(l.cell);
    const Bytes image = build(tds, i386, [&](kopihdl* h) {
      // As with a REF, the length argument is 0 and the locator's own word is used.
      EXPECT_EQ(kopicconstruct(h, locator.data(), 0, 0, kopisb_buffer), KOPI_ST_OK);
      EXPECT_EQ(kopicconstruct(h, nullptr, 0, -1, kopisb_buffer), KOPI_ST_OK);
    });
    // Count and flag (5), the first indicator, the zero-filled locator, then the null element as
    // an indicator and a 2-byte zero length. For the BLOB that is 5 + 1 + 86 + 1 + 2 = 95; for the
    // BFILE it is 539.
    const uint32_t d = 5 + 1 + l.size + 1 + 2;
    Bytes head = hex("00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 02 00");
    // The length word is the data length plus the 10 frame bytes that follow the word itself: 539
    // + 10 = 549 is 02 25 for the BFILE. Its two upper bytes stay zero.
    head[3] = static_cast<uint8_t>((d + 10) & 0xFF);
    head[2] = static_cast<uint8_t>((d + 10) >> 8);
    // Bytes 10 to 13 hold the data length, so these are its low two bytes.
    head[13] = static_cast<uint8_t>(d & 0xFF);
    head[12] = static_cast<uint8_t>(d >> 8);
    // The 5 subtracted is the part of the fixed area that the locator itself fills.
    EXPECT_EQ(image, cat({head, hex("00"), locator, Bytes(l.size - 5, 0), hex("ff 00 00")})) << l.what;
    EXPECT_EQ(build(tds, native, [&](kopihdl* h) {
                EXPECT_EQ(kopicconstruct(h, locator.data(), 0, 0, kopisb_buffer), KOPI_ST_OK);
                EXPECT_EQ(kopicconstruct(h, nullptr, 0, -1, kopisb_buffer), KOPI_ST_OK);
              }),
              image) << l.what;
  }

  // Fixed-size elements: a number, and a null one as zeros.
  const Bytes numbers = collection(koptnumber(ctx, 5, 0, &status));
  const Bytes num = hex("c1 08");
  // Each element is an indicator and the whole 22-byte number slot, null or not, so the data is 5
  // + 2 * 23 = 51 bytes, hex 33. Inside the first slot a length byte 2 comes before the digits,
  // followed by 19 zeros.
  EXPECT_EQ(build(numbers, native, [&](kopihdl* h) {
              EXPECT_EQ(kopicconstruct(h, num.data(), 2, 0, kopisb_buffer), KOPI_ST_OK);
              EXPECT_EQ(kopicconstruct(h, nullptr, 0, -1, kopisb_buffer), KOPI_ST_OK);
            }),
            cat({hex("00 00 00 3d 02 00 00 00 00 00 00 00 00 33 00 00 00 02 00 00 02 c1 08"), Bytes(19, 0),
                 hex("ff"), Bytes(22, 0)}));
}

// Drives the handle directly instead of through `build`, because the point is the status of each
// refused call and the state it leaves behind. After a refusal the same attribute or element is
// still the next one, which the retries depend on.
TEST_F(Construct, LengthChecksAndLimits) {
  // Length checking: the declared maximum, times the character width of
  // the value's set (database 1, national 2 here).
  const Bytes chars = generate(object({koptchar_sql(ctx, 3, 1, 0, &status), koptvc2_sql(ctx, 2, 2, 0, &status),
                                       koptraw(ctx, 2, &status)}));
  const Words lds = layout(chars, native);
  Bytes buf(512, 0);
  kopihdl h;
  // The argument before the two widths switches length checking on.
  ASSERT_EQ(kopibegconstruct(&h, buf.data(), 0, 0, chars.data(), native.data(), lds.data(), nullptr, 1, 1, 2),
            KOPI_ST_OK);
  EXPECT_EQ(kopisconstruct(&h, "abcd", 4, kopisb_buffer), KOPI_ST_TOOLONG);
  // 24 is the fixed part alone: three 8-byte offset slots in the native descriptor.
  EXPECT_EQ(h.dslen_kopihdl, 24u);  // nothing was appended
  EXPECT_EQ(kopisconstruct(&h, "abc", 3, kopisb_buffer), KOPI_ST_OK);
  // The limit of 2 is in characters of the national set, 2 bytes wide here, so 4 bytes fit
  // exactly.
  EXPECT_EQ(kopisconstruct(&h, "wxyz", 4, kopisb_buffer), KOPI_ST_OK);
  // RAW(2) is measured in bytes; no character width applies to it.
  EXPECT_EQ(kopisconstruct(&h, "abc", 3, kopisb_buffer), KOPI_ST_TOOLONG);
  EXPECT_EQ(kopisconstruct(&h, "ab", 2, kopisb_buffer), KOPI_ST_OK);
  // All three attributes are filled, so a fourth value has nowhere to go, whatever its length.
  EXPECT_EQ(kopisconstruct(&h, "ab", 2, kopisb_buffer), KOPI_ST_NOATTR);
  // Without checking, the same long value is taken.
  ASSERT_EQ(kopibegconstruct(&h, buf.data(), 0, 0, chars.data(), native.data(), lds.data(), nullptr, 0, 1, 2),
            KOPI_ST_OK);
  EXPECT_EQ(kopisconstruct(&h, "abcd", 4, kopisb_buffer), KOPI_ST_OK);

  // A collection's maximum holds only under checking; a refused element
  // leaves no trace.
  const Bytes two = collection(kopt8uint(ctx), 2);
  // The layout is computed once and shared by both passes, since checking is chosen when
  // construction begins and plays no part in the layout.
  const Words clds = layout(two, native);
  for (uint8_t check : {0, 1}) {
    ASSERT_EQ(kopibegconstruct(&h, buf.data(), 0, 0, two.data(), native.data(), clds.data(), nullptr, check, 1, 1),
              KOPI_ST_OK);
    const uint8_t v = 9;
    // Two bytes cannot fit a one-byte element, and this is refused even when checking is off.
    EXPECT_EQ(kopicconstruct(&h, "ab", 2, 0, kopisb_buffer), KOPI_ST_TOOBIG);
    EXPECT_EQ(kopicconstruct(&h, &v, 1, 0, kopisb_buffer), KOPI_ST_OK);
    EXPECT_EQ(kopicconstruct(&h, &v, 1, 0, kopisb_buffer), KOPI_ST_OK);
    EXPECT_EQ(kopicconstruct(&h, &v, 1, 0, kopisb_buffer), check ? KOPI_ST_TOOMANY : KOPI_ST_OK);
    // Frame 14, count and flag 5, and 2 bytes an element: 19 + 2 * 2 = 23 with the third refused,
    // 19 + 3 * 2 = 25 with it taken.
    EXPECT_EQ(kopiendconstruct(&h), check ? 23u : 25u);
    // Byte 17 is the low byte of the count, which occupies bytes 14 to 17 right after the frame.
    // It must agree with the elements actually appended.
    EXPECT_EQ(buf[17], check ? 2 : 3);
  }

  // Values larger than their slot or locator.
  const Bytes fixed = generate(object({koptnumber(ctx, 0, 0, &status), kopt16uint(ctx), koptdate(ctx),
                                       koptblob(ctx)}));
  const Words flds = layout(fixed, i386);
  ASSERT_EQ(kopibegconstruct(&h, buf.data(), 0, 0, fixed.data(), i386.data(), flds.data(), nullptr, 0, 1, 1),
            KOPI_ST_OK);
  const Bytes big(22, 0xC1);
  // A number slot has 22 bytes but its first holds the length, so 21 is the longest value. Length
  // checking is off here: these limits come from the slots, which would otherwise be overrun.
  EXPECT_EQ(kopisconstruct(&h, big.data(), 22, kopisb_buffer), KOPI_ST_TOOBIG);
  EXPECT_EQ(kopisconstruct(&h, big.data(), 21, kopisb_buffer), KOPI_ST_OK);
  EXPECT_EQ(kopisconstruct(&h, big.data(), 4, kopisb_buffer), KOPI_ST_TOOBIG);
  EXPECT_EQ(kopisconstruct(&h, big.data(), 2, kopisb_buffer), KOPI_ST_OK);
  // The pointer moves on only after a success, so this 6-byte value is offered to the date, whose
  // external form has 7 bytes.
  EXPECT_EQ(kopisconstruct(&h, big.data(), 6, kopisb_buffer), KOPI_ST_TOOBIG);
  const uint8_t date[7] = {120, 124, 2, 29, 1, 1, 1};
  EXPECT_EQ(kopisconstruct(&h, date, 7, kopisb_buffer), KOPI_ST_OK);
  // The locator's word says 85, and with the word itself that makes 87, one more than the 86-byte
  // area. Setting it to 84 below fills the area exactly.
  Bytes lob = hex("00 55");
  lob.resize(87, 1);
  EXPECT_EQ(kopisconstruct(&h, lob.data(), 0, kopisb_buffer), KOPI_ST_TOOBIG);
  lob[1] = 0x54;
  EXPECT_EQ(kopisconstruct(&h, lob.data(), 0, kopisb_buffer), KOPI_ST_OK);
  // The fixed part is 36 bytes on i386: number 22, integer 2, date 8 and the LOB's offset slot 4.
  // The refused attempts added nothing.
  EXPECT_EQ(kopiendconstruct(&h), 14u + 36u + 86u);

  // Calls of the other kind, and a TDS that is no TDS.
  EXPECT_EQ(kopicconstruct(&h, "a", 1, 0, kopisb_buffer), KOPI_ST_KIND);
  EXPECT_EQ(kopitccend(&h, 1), KOPI_ST_KIND);
  Bytes notds = fixed;
  // One changed byte in the TDS header is enough for construction to be refused before anything is
  // built.
  notds[4] = 41;
  EXPECT_EQ(kopibegconstruct(&h, buf.data(), 0, 0, notds.data(), i386.data(), flds.data(), nullptr, 0, 1, 1),
            KOPI_ST_NOVERSION);
}

// Builds one reference image attribute by attribute and then reaches the same bytes by four other
// routes: a flattened TDS, copying attribute by attribute, inserting a whole embedded image, and
// skipping it. Comparing whole images checks the offsets as well as the values.
TEST_F(Construct, ValuesFromAnotherImage) {
  const uint32_t emb = object({koptvc2_sql(ctx, 10, 1, 0, &status), kopt8uint(ctx)});
  const Bytes inner = generate(emb);
  const Bytes outer = generate(object({kopt8uint(ctx), emb, koptvc2_sql(ctx, 10, 1, 0, &status), koptblob(ctx)}));
  // The embedded object's two attributes are listed in place, which works as long as embedding
  // adds no padding or header of its own.
  const Bytes flat = generate(object({kopt8uint(ctx), koptvc2_sql(ctx, 10, 1, 0, &status), kopt8uint(ctx),
                                      koptvc2_sql(ctx, 10, 1, 0, &status), koptblob(ctx)}));
  const uint8_t seven = 7, five = 5;
  const Bytes loc = hex("00 02 ee ff");
  for (const Fdo* f : {&i386, &native}) {
    // The reference: every attribute supplied in turn.
    const Bytes direct = build(outer, *f, [&](kopihdl* h) {
      EXPECT_EQ(kopisconstruct(h, &seven, 1, kopisb_buffer), KOPI_ST_OK);
      EXPECT_EQ(kopisconstruct(h, "xy", 2, kopisb_buffer), KOPI_ST_OK);
      EXPECT_EQ(kopisconstruct(h, &five, 1, kopisb_buffer), KOPI_ST_OK);
      EXPECT_EQ(kopisconstruct(h, "z", 1, kopisb_buffer), KOPI_ST_OK);
      EXPECT_EQ(kopisconstruct(h, loc.data(), 0, kopisb_buffer), KOPI_ST_OK);
    });
    // The same TDS flattened by hand gives the same bytes.
    EXPECT_EQ(build(flat, *f, [&](kopihdl* h) {
                EXPECT_EQ(kopisconstruct(h, &seven, 1, kopisb_buffer), KOPI_ST_OK);
                EXPECT_EQ(kopisconstruct(h, "xy", 2, kopisb_buffer), KOPI_ST_OK);
                EXPECT_EQ(kopisconstruct(h, &five, 1, kopisb_buffer), KOPI_ST_OK);
                EXPECT_EQ(kopisconstruct(h, "z", 1, kopisb_buffer), KOPI_ST_OK);
                EXPECT_EQ(kopisconstruct(h, loc.data(), 0, kopisb_buffer), KOPI_ST_OK);
              }),
              direct);
    // Each attribute copied from that image, which lies at offset 5 of its
    // space, into an image at offset 0.
    Bytes source(5, 0xCC);
    source.insert(source.end(), direct.begin(), direct.end());
    EXPECT_EQ(build(outer, *f, [&](kopihdl* h) {
                // Each call copies the attribute that is next in the target from the same position
                // in the source, and no TDS is passed for the source, so it must have the same
                // type and format as the target. The embedded object's attributes count singly,
                // which makes five.
                for (int i = 0; i < 5; ++i) EXPECT_EQ(kopisiconstruct(h, source.data(), 5), KOPI_ST_OK);
                EXPECT_EQ(kopisiconstruct(h, source.data(), 5), KOPI_ST_NOATTR);
              }, 0, 0, 0, false),
              direct);
    // The embedded object from an image of its own type.
    const Words ilds = layout(inner, *f);
    const Bytes part = build(inner, *f, [&](kopihdl* h) {
      EXPECT_EQ(kopisconstruct(h, "xy", 2, kopisb_buffer), KOPI_ST_OK);
      EXPECT_EQ(kopisconstruct(h, &five, 1, kopisb_buffer), KOPI_ST_OK);
    });
    EXPECT_EQ(build(outer, *f, [&](kopihdl* h) {
                EXPECT_EQ(kopisconstruct(h, &seven, 1, kopisb_buffer), KOPI_ST_OK);
                // One call supplies both embedded attributes, so the next one is the outer
                // VARCHAR2. Offsets in `part` count from its own data, hence the one for xy has to
                // be recomputed for the outer image to match `direct`. The cast is needed because
                // the source space is passed as a non-const pointer.
                EXPECT_EQ(kopiiconstruct(h, const_cast<uint8_t*>(part.data()), 0, inner.data(), ilds.data()),
                          KOPI_ST_OK);
                EXPECT_EQ(kopisconstruct(h, "z", 1, kopisb_buffer), KOPI_ST_OK);
                EXPECT_EQ(kopisconstruct(h, loc.data(), 0, kopisb_buffer), KOPI_ST_OK);
              }, 0, 0, 0, false),
              direct);
    // Skipped, the embedded object's area is zeros and the next attribute
    // follows it: the same image as a null VARCHAR2 and a zero byte.
    const uint8_t zero = 0;
    EXPECT_EQ(build(outer, *f, [&](kopihdl* h) {
                EXPECT_EQ(kopisconstruct(h, &seven, 1, kopisb_buffer), KOPI_ST_OK);
                // Like the insertion, the skip passes over the embedded object as a whole; two
                // calls of `kopisskip` are not needed.
                EXPECT_EQ(kopiiskip(h, inner.data(), ilds.data()), KOPI_ST_OK);
                EXPECT_EQ(kopisconstruct(h, "z", 1, kopisb_buffer), KOPI_ST_OK);
                EXPECT_EQ(kopisconstruct(h, loc.data(), 0, kopisb_buffer), KOPI_ST_OK);
              }),
              build(flat, *f, [&](kopihdl* h) {
                EXPECT_EQ(kopisconstruct(h, &seven, 1, kopisb_buffer), KOPI_ST_OK);
                EXPECT_EQ(kopisskip(h), KOPI_ST_OK);
                EXPECT_EQ(kopisconstruct(h, &zero, 1, kopisb_buffer), KOPI_ST_OK);
                EXPECT_EQ(kopisconstruct(h, "z", 1, kopisb_buffer), KOPI_ST_OK);
                EXPECT_EQ(kopisconstruct(h, loc.data(), 0, kopisb_buffer), KOPI_ST_OK);
              }));
  }
}

}  // namespace

namespace {

// Nested images are made in two steps: a call that tells where to write, and a closing call that
// takes the number of bytes written. Between the two the caller writes into the space itself, so
// these builds leave out the chunky handler.
TEST_F(Construct, NestedImages) {
  const Bytes upt = tdsgolden::wrap(Bytes(kopt_date, kopt_date + sizeof kopt_date), KOPT_UPT_COLLECTION);
  const Bytes with_byte = generate(object({kopt8uint(ctx)}));
  // A complete null image of 7 bytes, used as an opaque payload: the outer constructor has to take
  // its size from the closing call.
  const Bytes nested = hex("00 00 00 03 02 01 00");
  for (const Fdo* f : {&i386, &native}) {
    // The slot's width depends on the descriptor, so it is looked up and the expected image
    // computed from it.
    const uint32_t slot = kopfgsize(KOPM_OTS_UPT, f->data());
    const Bytes image = build(upt, *f, [&](kopihdl* h) {
      uint32_t base = 0;
      // The ASSERT leaves the lambda, not the test; without a valid base the copy below would land
      // on the frame.
      ASSERT_EQ(kopitcsgimgbase(h, &base), KOPI_ST_OK);
      // The caller writes the nested image where it is told to.
      EXPECT_EQ(base, KOPI_FRAME + slot);
      memcpy(static_cast<uint8_t*>(h->istrt_kopihdl) + base, nested.data(), nested.size());
      EXPECT_EQ(kopitcsend(h, static_cast<uint32_t>(nested.size())), KOPI_ST_OK);
      // The single attribute is finished, so there is no further user-type attribute to give a
      // base for.
      EXPECT_EQ(kopitcsgimgbase(h, &base), KOPI_ST_NOTUPT);
    }, 0, 0, 0, false);
    Bytes want = cat({hex("00 00 00 00 02 00 00 00 00 00 00 00 00 00"), Bytes(slot, 0), nested});
    // Patches the low bytes of the length word, the data length and the slot's offset; all of them
    // stay below 256 here. For a slot of 4 the data is 4 + 7 = 11 bytes, the image 25 and the
    // length word 21, and the offset is 4, the first byte after the slot.
    want[3] = static_cast<uint8_t>(want.size() - 4);
    want[13] = static_cast<uint8_t>(slot + nested.size());
    want[17] = static_cast<uint8_t>(slot);
    EXPECT_EQ(image, want);
  }
  // Attributes and elements that are not user types.
  build(with_byte, native, [](kopihdl* h) {
    uint32_t base = 0;
    EXPECT_EQ(kopitcsgimgbase(h, &base), KOPI_ST_NOTUPT);
    EXPECT_EQ(kopitccgimgbase(h, &base, 0), KOPI_ST_KIND);
    const uint8_t one = 1;
    // The refused calls left the attribute open, so it still has to be supplied for `build` to see
    // a complete image.
    EXPECT_EQ(kopisconstruct(h, &one, 1, kopisb_buffer), KOPI_ST_OK);
  }, 0, 0, 0, false);
  const Bytes vcs = collection(koptvc2_sql(ctx, 10, 1, 0, &status));
  build(vcs, native, [](kopihdl* h) {
    uint32_t base = 0;
    EXPECT_EQ(kopitccgimgbase(h, &base, 0), KOPI_ST_NOTUPT);
    EXPECT_EQ(kopitccend(h, 3), KOPI_ST_NOTUPT);
    // The closing calls look at the type first, so even the attribute form answers NOTUPT on a
    // collection, whereas the scalar attribute calls below answer KIND.
    EXPECT_EQ(kopitcsend(h, 3), KOPI_ST_NOTUPT);
    EXPECT_EQ(kopisconstruct(h, "a", 1, kopisb_buffer), KOPI_ST_KIND);
    EXPECT_EQ(kopisskip(h), KOPI_ST_KIND);
  }, 0, 0, 0, false);
  // A collection of user-type elements: indicator byte, then the nested
  // image, counted as an element.
  // Its segment: a 4-byte length, the element's value TDS and its
  // null-structure TDS.
  const Bytes pair = cat({hex("00 00 00 2c"), Bytes(kopt_date, kopt_date + 22), Bytes(kopt_16sint, kopt_16sint + 22)});
  const Bytes elements = collection(koptupt(ctx, KOPT_UPT_ELEMENTS, pair.data()));
  ASSERT_FALSE(elements.empty());
  const Bytes image = build(elements, native, [&](kopihdl* h) {
    uint32_t base = 0;
    ASSERT_EQ(kopitccgimgbase(h, &base, 0), KOPI_ST_OK);
    // The base lies past the frame, the count with its flag (5) and the element's indicator byte,
    // which the call has to account for before it returns.
    EXPECT_EQ(base, KOPI_FRAME + 5 + 1);
    memcpy(static_cast<uint8_t*>(h->istrt_kopihdl) + base, nested.data(), nested.size());
    EXPECT_EQ(kopitccend(h, static_cast<uint32_t>(nested.size())), KOPI_ST_OK);
  }, 0, 0, 0, false);
  // The data is 5 + 1 + 7 = 13 bytes, hex 0d, with a count of 1. The nested image follows its
  // indicator directly, with no length word in front.
  EXPECT_EQ(image, cat({hex("00 00 00 17 02 00 00 00 00 00 00 00 00 0d 00 00 00 01 00 00"), nested}));
}

// Runs `kopismodify` and `kopisrmodify` over one finished image. Nothing in it may move, because
// other slots hold offsets into it, so a change is accepted where the new value takes the same
// room as the old and refused otherwise.
TEST_F(Construct, ChangingAFinishedImageInPlace) {
  const Bytes tds = generate(object({kopt16uint(ctx), koptchar_sql(ctx, 4, 1, 0, &status), koptref(ctx),
                                     koptblob(ctx), koptref(ctx), kopt8uint(ctx), kopt8uint(ctx), kopt8uint(ctx)}));
  const Bytes ref = hex("00 04 01 02 03 04");
  Bytes loc = hex("00 04 a1 a2 a3 a4");
  const uint8_t zero = 0;
  Bytes image = build(tds, native, [&](kopihdl* h) {
    EXPECT_EQ(kopisconstruct(h, "\x00\x01", 2, kopisb_buffer), KOPI_ST_OK);
    EXPECT_EQ(kopisconstruct(h, "ab", 2, kopisb_buffer), KOPI_ST_OK);
    EXPECT_EQ(kopisconstruct(h, ref.data(), 0, kopisb_buffer), KOPI_ST_OK);
    EXPECT_EQ(kopisconstruct(h, loc.data(), 0, kopisb_buffer), KOPI_ST_OK);
    // The fifth attribute stays null: its slot holds offset 0 and there are no bytes to overwrite
    // later.
    EXPECT_EQ(kopisskip(h), KOPI_ST_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kopisconstruct(h, &zero, 1, kopisb_buffer), KOPI_ST_OK);
  });
  const Words lds = layout(tds, native);
  // An untouched copy, for checking that the edits stayed within their values.
  const Bytes before = image;
  // Points into the vector, so `image` must not be resized or reassigned while the edits go on.
  uint8_t* img = image.data();
  const uint32_t data = KOPI_FRAME;
  // `n` counts attributes from 1. The null first argument selects the flat handler, and the 0
  // after `img` is the image's offset in its space.
  const auto modify = [&](uint32_t n, const void* v, uint32_t len) {
    return kopismodify(nullptr, img, 0, tds.data(), native.data(), lds.data(), n, v, len, kopisb_buffer);
  };
  // A fixed-size value in its slot.
  EXPECT_EQ(modify(1, "\x12\x34", 2), KOPI_ST_OK);
  EXPECT_EQ(Bytes(img + data, img + data + 2), hex("12 34"));
  // A fixed slot of 2 bytes cannot take 3; the neighbours would be overwritten.
  EXPECT_EQ(modify(1, "\x12\x34\x56", 3), KOPI_ST_TOOBIG);
  // Text may change its length: refused.
  EXPECT_EQ(modify(2, "cd", 2), KOPI_ST_VARLEN);
  // A REF of the same length is overwritten; another length is refused.
  const Bytes ref2 = hex("00 04 0a 0b 0c 0d");
  EXPECT_EQ(modify(3, ref2.data(), 0), KOPI_ST_OK);
  // Two steps lead to the value: `kopeaof` gives the slot of attribute 3 within the data, and the
  // word stored there gives the value's offset, which also counts from the start of the data.
  const uint32_t refat = data + kopis4get(nullptr, img, data + kopeaof(lds.data(), 3));
  EXPECT_EQ(Bytes(img + refat, img + refat + 6), ref2);
  const Bytes ref3 = hex("00 03 0a 0b 0c");
  EXPECT_EQ(modify(3, ref3.data(), 0), KOPI_ST_REFLEN);
  // An absent REF cannot be changed in place.
  EXPECT_EQ(modify(5, ref2.data(), 0), KOPI_ST_ABSENT);
  // A LOB locator takes its new length, zero-filled to its fixed size.
  const uint32_t lobat = data + kopis4get(nullptr, img, data + kopeaof(lds.data(), 4));
  // Two bytes of length word and two of locator leave 86 - 4 = 82 bytes, which must be zeroed so
  // that nothing of the old, longer locator remains.
  const Bytes shorter = hex("00 02 b1 b2");
  EXPECT_EQ(modify(4, shorter.data(), 0), KOPI_ST_OK);
  EXPECT_EQ(Bytes(img + lobat, img + lobat + 86), cat({shorter, Bytes(82, 0)}));
  // 85 plus the 2-byte word is 87, one over the fixed size.
  Bytes huge = hex("00 55");
  huge.resize(87, 7);
  EXPECT_EQ(modify(4, huge.data(), 0), KOPI_ST_TOOBIG);
  // Eight attributes are numbered 1 to 8, so both 9 and 0 are out of range.
  EXPECT_EQ(modify(9, &zero, 1), KOPI_ST_NOATTR);
  EXPECT_EQ(modify(0, &zero, 1), KOPI_ST_NOATTR);
  // The values after the LOB are untouched.
  EXPECT_EQ(image.size(), before.size());
  // Starts right behind the LOB's 86 bytes; a locator written past its area would show here.
  EXPECT_EQ(Bytes(img + lobat + 86, img + image.size()), Bytes(before.begin() + lobat + 86, before.end()));
  // A run of one value over consecutive attributes, inside the fixed part.
  const uint8_t ab = 0xAB;
  const uint32_t first = kopeaof(lds.data(), 6);
  // Starts at attribute 6 and covers three of them, the last three one-byte integers, which lie
  // side by side without padding.
  EXPECT_EQ(kopisrmodify(nullptr, img, 0, tds.data(), native.data(), lds.data(), 6, 3, &ab, 1), KOPI_ST_OK);
  EXPECT_EQ(Bytes(img + data + first, img + data + first + 3), hex("ab ab ab"));
  // Thirty one-byte values from here would run over the end of the fixed part into the values
  // behind it.
  EXPECT_EQ(kopisrmodify(nullptr, img, 0, tds.data(), native.data(), lds.data(), 6, 30, &ab, 1), KOPI_ST_TOOBIG);
}

TEST_F(Construct, ValuesHandedInFromAnotherSpace) {
  // A value may lie at the start of another space of the handler: its own
  // length word is read there and its bytes copied from there.
  const Bytes tds = generate(object({koptref(ctx), koptvc2_sql(ctx, 10, 1, 0, &status), kopt32uint(ctx)}));
  const Bytes ref = hex("00 04 01 02 03 04");
  const Bytes word = hex("11 22 33 44");
  // Non-const copies, because a space is handed over as a mutable context. With `kopisb_stream`
  // the pointer names a space to be read through the handler from offset 0, not a plain buffer.
  Bytes refspace = ref, textspace = text("hello"), wordspace = word;
  const Bytes from_buffers = build(tds, native, [&](kopihdl* h) {
    EXPECT_EQ(kopisconstruct(h, ref.data(), 0, kopisb_buffer), KOPI_ST_OK);
    EXPECT_EQ(kopisconstruct(h, "hello", 5, kopisb_buffer), KOPI_ST_OK);
    EXPECT_EQ(kopisconstruct(h, word.data(), 4, kopisb_buffer), KOPI_ST_OK);
  });
  // Done with the flat handler only, since the chunky one would take these raw buffers for Chunky
  // objects.
  EXPECT_EQ(build(tds, native, [&](kopihdl* h) {
              EXPECT_EQ(kopisconstruct(h, refspace.data(), 0, kopisb_stream), KOPI_ST_OK);
              EXPECT_EQ(kopisconstruct(h, textspace.data(), 5, kopisb_stream), KOPI_ST_OK);
              EXPECT_EQ(kopisconstruct(h, wordspace.data(), 4, kopisb_stream), KOPI_ST_OK);
            }, 0, 0, 0, false),
            from_buffers);
  // In-place changes from another space too.
  Bytes image = from_buffers;
  const Words lds = layout(tds, native);
  Bytes ref2 = hex("00 04 0a 0b 0c 0d");
  // The new REF has the old length, 4, as an in-place change requires; that length has to be read
  // from the other space.
  EXPECT_EQ(kopismodify(nullptr, image.data(), 0, tds.data(), native.data(), lds.data(), 1, ref2.data(), 0,
                        kopisb_stream), KOPI_ST_OK);
  Bytes w2 = hex("55 66 77 88");
  EXPECT_EQ(kopismodify(nullptr, image.data(), 0, tds.data(), native.data(), lds.data(), 3, w2.data(), 4,
                        kopisb_stream), KOPI_ST_OK);
  // The REF is the first attribute, so its slot is the first word of the data.
  const uint32_t at = KOPI_FRAME + kopis4get(nullptr, image.data(), KOPI_FRAME);
  EXPECT_EQ(Bytes(image.begin() + at, image.begin() + at + 6), ref2);
  // The integer comes after two 8-byte offset slots, at 16 in the native layout.
  EXPECT_EQ(Bytes(image.begin() + KOPI_FRAME + 16, image.begin() + KOPI_FRAME + 20), w2);
}

TEST_F(Construct, AHandlerThatStopsMovingIsReported) {
  const Bytes tds = generate(object({koptvc2_sql(ctx, 100, 1, 0, &status)}));
  const Words lds = layout(tds, native);
  Bytes buf(256, 0);
  // The limit of 20 lets construction begin, but the value needs 4 + 19 = 23 written bytes by
  // itself and cannot be completed.
  Chunky c{buf.data(), 0, 20};
  kopihdl h;
  ASSERT_EQ(kopibegconstruct(&h, &c, 0, 0, tds.data(), native.data(), lds.data(), &kChunky, 0, 1, 1), KOPI_ST_OK);
  EXPECT_EQ(kopisconstruct(&h, "a long enough value", 19, kopisb_buffer), KOPI_ST_SHORT);
  // The failure sticks to the handle: the end returns 0 rather than the size of a half-written
  // image.
  EXPECT_EQ(kopiendconstruct(&h), 0u);
  // The same Chunky has used up its limit, so not even a bare preamble can be written.
  EXPECT_EQ(kopiwpreamble(&kChunky, &c, 0, 0, 0), 0u);
  // Prefix 2 and data 3 give 10 + 2 + 4 + 3 = 19 bytes in all, and a length word of 15, hex 0f.
  EXPECT_EQ(kopiwpreamble(nullptr, buf.data(), 2, 3, 0), 19u);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 10), hex("00 00 00 0f 02 00 00 00 00 02"));
}

}  // namespace
