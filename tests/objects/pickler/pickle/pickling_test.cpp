// Pickling instances into images: the bytes of the image, the write
// cache's chunks as the stream sees them, resumption over a stream that
// takes one byte a call, conversion into a 32-bit server's format, null and
// prefix-only images, the length estimate and the constraint check.
#include "objects/pickler/pickle/pickling.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "objects/pickler/convert/format_conversion.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/pickler_support.h"
#include "objects/pickler/walk/walk_support.h"

namespace {

using namespace picklertest;

// A growing byte space whose handler moves at most `cap` bytes a call
// (0: all) and records every write.
struct Stream {
  std::vector<uint8_t> bytes;
  // A small cap forces short writes and so makes the pickler stop and resume.
  uint32_t cap = 0;
  std::vector<std::pair<uint32_t, uint32_t>> writes;  // offset, length asked
};
// Moves nothing and gives the same answer as a short write, so nothing can be read back from this
// stream.
int32_t s_read(void*, uint32_t, void*, uint32_t, uint32_t* moved) {
  *moved = 0;
  return 1;
}
// Takes at most cap bytes, reports how many through moved, and answers 0 only when the whole
// request went in. The log keeps the length asked for and not the length taken, which lets a test
// tell a short write from a complete one.
int32_t s_write(void* ctx, uint32_t off, const void* src, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Stream*>(ctx);
  s->writes.emplace_back(off, len);
  const uint32_t n = s->cap != 0 && len > s->cap ? s->cap : len;
  // The space only grows, so a write at a lower offset keeps what lies behind it, and a gap left
  // before the first write reads as zeros.
  if (s->bytes.size() < off + n) s->bytes.resize(off + n);
  memcpy(s->bytes.data() + off, src, n);
  *moved = n;
  return n == len ? 0 : 1;
}
// Moving, clearing and copying do nothing here, so an image can come out right only if its bytes
// all arrive through s_write.
void s_move(void*, uint32_t, uint32_t, uint32_t) {}
void s_clear(void*, uint32_t, uint32_t) {}
void s_copy(void*, uint32_t, void*, uint32_t, uint32_t) {}
const kopmihdl kStream = {s_read, s_write, s_move, s_clear, s_copy};

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Pickles test instances and keeps the outcome of the latest run in members: pickle() replaces the
// stream, the result, the status and the call log, so a test that compares two runs has to copy
// what it needs from the first.
class Pickling : public PicklerTest {
 protected:
  // A type laid out in one format.
  Type type(uint32_t root, const Fdo& f) {
    Type t;
    t.tds = generate(root);
    EXPECT_FALSE(t.tds.empty());
    // The descriptor's bytes have been copied out by now, so the generator can be reset for the
    // next type. Build the attribute handles for a type after the previous call here, not before
    // it.
    koptreset(ctx);
    t.layout(f.data());
    return t;
  }
  Type type(uint32_t root) { return type(root, fdo); }
  uint32_t vc2(uint16_t len) { return koptvc2_sql(ctx, len, 1, 0, &status); }

  // Pickles into a stream that takes `cap` bytes a call, repeating while
  // status 8 comes back; `partials` counts those calls, `calls` keeps the
  // status and result of every call.
  std::vector<uint8_t> pickle(const Type& t, void* obj, uint32_t cap = 0, const Type* img = nullptr,
                              const Fdo* imgfdo = nullptr, uint32_t cflags = 0) {
    // Starts from an empty stream, since a shorter image written over a longer one would leave the
    // old tail in place.
    stream = Stream{};
    stream.cap = cap;
    void* image = &stream;
    partials = 0;
    calls.clear();
    // Without an image type and format of its own, the image uses the object's layout and this
    // machine's format, and nothing is converted.
    const Type& it = img != nullptr ? *img : t;
    const Fdo& ifdo = imgfdo != nullptr ? *imgfdo : fdo;
    for (;;) {
      // Each repeat passes the same arguments; the place where the run stopped is kept in the
      // context. The image's format and layout come before the object's in both pairs.
      total = kopepic(ctx, 0, obj, t.tds.data(), ifdo.data(), fdo.data(), it.lds.data(), t.lds.data(), &cbs, &image,
                      &kStream, 0, cflags, &attrno, &rc);
      calls.emplace_back(rc, total);
      if (rc != KOPE_ST_MORE) break;
      // Bounds the loop, so a run that never finishes fails the test instead of hanging it.
      if (++partials > 100000) break;
    }
    EXPECT_EQ(ctx->rs_kopectx.jval_koper, 0u) << "a finished run leaves the state idle";
    return stream.bytes;
  }

  // The data writes the stream saw (offset from the data segment, length).
  std::vector<std::pair<uint32_t, uint32_t>> data_writes() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // Writes that start inside the frame are left out, and the others are shifted so that offset 0
    // is the first byte of the root's fixed part.
    for (const auto& w : stream.writes)
      if (w.first >= KOPI_FRAME) out.emplace_back(w.first - KOPI_FRAME, w.second);
    return out;
  }

  const Fdo fdo = native_fdo();
  const Fdo i386 = i386_fdo();
  uint8_t status = 0;
  // Memory for the instances and the values their slots point to.
  Blocks mem;
  // Counts the collection iterators opened and closed, which shows whether a run gave back what it
  // opened.
  TestCollLayer layer;
  kopefcs cbs = test_callbacks(&layer);
  Stream stream;
  uint32_t total = 0;
  uint32_t attrno = 0;
  uint8_t rc = 0;
  int partials = 0;
  std::vector<std::pair<uint8_t, uint32_t>> calls;  // status, result
};

TEST_F(Pickling, ObjectImageCarriesItsValuesAndPatchedSlots) {
  // The PTR's target type is made first because the outer object refers to it by handle.
  const uint32_t target = object({kopt32sint(ctx)});
  const Type t = type(object({kopt32sint(ctx), vc2(20), koptraw(ctx, 8, &status), koptref(ctx), vc2(5),
                              koptptr(ctx, target)}));
  uint8_t* obj = mem.zeroed(t.size());
  const int32_t v = -7;
  memcpy(obj + t.offset(1), &v, 4);
  put_ptr(obj + t.offset(2), mem.text("hello"));
  put_ptr(obj + t.offset(3), mem.text(std::string("\x01\x02\x03", 3)));
  put_ptr(obj + t.offset(4), mem.ref({0xAA, 0xBB}));
  uint8_t* other = mem.zeroed(8);
  const int32_t w = 0x01020304;
  memcpy(other, &w, 4);
  put_ptr(obj + t.offset(6), other);
  // Attribute 5 was left null, so it adds nothing after the root and its slot must stay zero.
  const std::vector<uint8_t> img = pickle(t, obj);
  ASSERT_EQ(rc, KOPE_ST_OK);
  // The 4-byte integer and five 8-byte slots make a root of 48 bytes. The text then lies at 48,
  // the raw at 57, the REF at 64 and the PTR's target at 68, which brings the data to 72 bytes.
  const uint32_t root = t.size();
  // Root, then the text, raw, REF and the PTR's target in order.
  const uint32_t d = root + (4 + 5) + (4 + 3) + 4 + 4;
  ASSERT_EQ(total, d + KOPI_FRAME);
  ASSERT_EQ(img.size(), total);
  EXPECT_EQ(be32(img.data()), d + KOPI_PREAMBLE);
  EXPECT_EQ(img[4], KOPI_VERSION);
  EXPECT_EQ(img[5], 0);
  // The prefix length, 0 because this image has no prefix; the data length follows it.
  EXPECT_EQ(be32(img.data() + 6), 0u);
  EXPECT_EQ(be32(img.data() + 10), d);
  const uint8_t* data = img.data() + KOPI_FRAME;
  // Image and object share a format here, so the integer is copied byte for byte and not turned
  // big-endian as the lengths and offsets are.
  EXPECT_EQ(memcmp(data + t.offset(1), &v, 4), 0);
  // Each slot: the value's data offset big-endian in its first four bytes,
  // the rest cleared; a null one all zeros.
  const uint32_t expect_at[] = {0, root, root + 9, root + 16, 0, root + 20};
  for (uint32_t n = 2; n <= 6; ++n) {
    EXPECT_EQ(be32(data + t.offset(n)), expect_at[n - 1]) << "attribute " << n;
    for (uint32_t b = 4; b < sizeof(void*); ++b) EXPECT_EQ(data[t.offset(n) + b], 0) << "attribute " << n;
  }
  EXPECT_EQ(std::vector<uint8_t>(data + root, data + root + 9), hex("00 00 00 05 68 65 6c 6c 6f"));
  EXPECT_EQ(std::vector<uint8_t>(data + root + 9, data + root + 16), hex("00 00 00 03 01 02 03"));
  // A REF carries a 2-byte length, unlike the 4-byte one in front of text and raw values.
  EXPECT_EQ(std::vector<uint8_t>(data + root + 16, data + root + 20), hex("00 02 aa bb"));
  EXPECT_EQ(memcmp(data + root + 20, &w, 4), 0);
}

TEST_F(Pickling, StreamTakingOneByteACallGivesTheFlatImage) {
  const uint32_t inner = object({kopt16sint(ctx), koptnumber(ctx, 10, 0, &status)});
  const Type t = type(object({vc2(2000), koptvarray(ctx, kopt32sint(ctx), 200), koptptr(ctx, inner),
                              koptdate(ctx)}));
  uint8_t* obj = mem.zeroed(t.size());
  // 1300 characters and, below, 170 elements of 4 bytes are both longer than a 600-byte chunk, so
  // the run is also interrupted inside values that go out in pieces.
  put_ptr(obj + t.offset(1), mem.text(std::string(1300, 'q')));
  uint8_t* arr = mem.varray(KOPE_VPFX, 170, 4);
  for (uint32_t i = 0; i < 170; ++i) memcpy(arr + 4 * i, &i, 4);
  put_ptr(obj + t.offset(2), arr);
  uint8_t* target = mem.zeroed(32);
  target[0] = 9;
  put_ptr(obj + t.offset(3), target);
  // In this machine's format and converted into a 32-bit server's.
  for (const Fdo* f : {&fdo, &i386}) {
    SCOPED_TRACE(f == &fdo ? "this machine's format" : "a 32-bit server's format");
    // The same type bytes laid out under the image's format; the object keeps its own layout.
    Type img;
    img.tds = t.tds;
    img.layout(f->data());
    const std::vector<uint8_t> flat = pickle(t, obj, 0, &img, f);
    ASSERT_EQ(rc, KOPE_ST_OK);
    ASSERT_EQ(partials, 0);
    const uint32_t whole = total;
    const std::vector<uint8_t> bytewise = pickle(t, obj, 1, &img, f);
    ASSERT_EQ(rc, KOPE_ST_OK);
    EXPECT_EQ(total, whole);
    EXPECT_EQ(bytewise, flat);
    // Each write moves exactly one byte, so the number of writes equals the image's size only if
    // no byte was sent twice.
    EXPECT_EQ(stream.writes.size(), whole) << "one byte a call, and no byte written twice";
    // Every call but the last says "call again" and nothing more; each one
    // ends at a write the stream took only part of, and only there.
    ASSERT_GE(calls.size(), 2u);
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
      ASSERT_EQ(calls[i].first, KOPE_ST_MORE) << "call " << i;
      ASSERT_EQ(calls[i].second, 0u) << "call " << i;
    }
    EXPECT_EQ(calls.back(), std::make_pair(uint8_t{KOPE_ST_OK}, whole));
    size_t shortfalls = 0;
    // A 4-byte write is offered as 4, 3, 2 and then 1 byte. The first three are short and each
    // ends a call, while the last one completes and the run goes on within the same call.
    for (const auto& w : stream.writes) shortfalls += w.second > 1 ? 1 : 0;
    EXPECT_EQ(calls.size() - 1, shortfalls);
  }
}

TEST_F(Pickling, LongFixedPartGoesInTwoChunksCutAtAnAttribute) {
  // 32 NUMBERs of 22 bytes: a 704-byte fixed part.
  const uint32_t o = koptcadt(ctx);
  for (int i = 0; i < 32; ++i) koptadelt(ctx, o, koptnumber(ctx, 10, 0, &status));
  const Type t = type(o);
  ASSERT_EQ(t.size(), 704u);
  uint8_t* obj = mem.zeroed(t.size());
  // Multiplying by 7 gives 256 different values before the pattern repeats, so bytes shifted or
  // swapped between the chunks do not match.
  for (uint32_t i = 0; i < t.size(); ++i) obj[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> img = pickle(t, obj);
  ASSERT_EQ(rc, KOPE_ST_OK);
  const auto writes = data_writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].first, 0u);
  // The first attribute at or past 600 is the 29th (at 616): the chunk
  // ends where the one before it starts, the 28th at 594.
  EXPECT_EQ(writes[0].second, t.offset(28));
  EXPECT_EQ(writes[0].second % 22, 0u);
  EXPECT_EQ(writes[1].first, writes[0].second);
  EXPECT_EQ(writes[0].second + writes[1].second, 704u);
  EXPECT_EQ(std::vector<uint8_t>(img.begin() + KOPI_FRAME, img.end()), std::vector<uint8_t>(obj, obj + 704));
}

TEST_F(Pickling, LongTextGoesAsItsLengthAndTwoChunks) {
  const Type t = type(object({vc2(2000)}));
  uint8_t* obj = mem.zeroed(t.size());
  std::string text(1200, 'a');
  // The alphabet does not divide 600 evenly: the second chunk starts at 'c', so sending the first
  // chunk twice would show.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  put_ptr(obj + t.offset(1), mem.text(text));
  const std::vector<uint8_t> img = pickle(t, obj);
  ASSERT_EQ(rc, KOPE_ST_OK);
  const uint32_t root = t.size();
  const auto writes = data_writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], std::make_pair(0u, root));
  // The 4-byte length shares a write with the first 600 characters, which puts the second half at
  // root + 604.
  EXPECT_EQ(writes[1], std::make_pair(root, 4u + 600u));
  EXPECT_EQ(writes[2], std::make_pair(root + 604, 600u));
  EXPECT_EQ(be32(img.data() + KOPI_FRAME + root), 1200u);
  EXPECT_EQ(std::string(img.begin() + KOPI_FRAME + root + 4, img.end()), text);
}

TEST_F(Pickling, CollectionImageHoldsIndicatorsIndexesAndElements) {
  const uint32_t c = koptcollection(ctx, kopt32sint(ctx), KOLCTITBL, 0, &status);
  koptcattr(ctx, c);
  const Type t = type(c);
  // The collection itself is passed as the object to pickle; there is no enclosing instance with a
  // slot for it.
  TestColl coll;
  coll.indexed = true;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t v = 100 + i;
    std::vector<uint8_t> e(4);
    memcpy(e.data(), &v, 4);
    coll.elems.push_back(e);
    coll.inds.push_back(i == 1 ? 1 : 0);
    // Gives the indexes -5, 5 and 15; the negative one checks that the sign survives in the image.
    coll.idx.push_back(-5 + 10 * i);
  }
  const std::vector<uint8_t> img = pickle(t, &coll);
  ASSERT_EQ(rc, KOPE_ST_OK);
  EXPECT_EQ(layer.opened, 1);
  EXPECT_EQ(layer.closed, 1) << "the builder's iterator is closed at the end";
  // The count 3 and one more byte come first. An element is then a byte for its indicator, a
  // 4-byte big-endian index and the value in the image's format: -5 is ff ff ff fb and 100 is 64
  // 00 00 00. The second element's indicator is set and its value is still written.
  EXPECT_EQ(std::vector<uint8_t>(img.begin() + KOPI_FRAME, img.end()),
            hex("00 00 00 03 01"
                " 00 ff ff ff fb 64 00 00 00"
                " 01 00 00 00 05 65 00 00 00"
                " 00 00 00 00 0f 66 00 00 00"));
}

// A run its caller gives up while it waits for the stream is dropped:
// its lists, the layouts it generated and the collection iterator it
// opened all go, and the context pickles afresh (the fixture checks that
// no block is left).
TEST_F(Pickling, RunGivenUpPartWayIsDroppedWithWhatItHeld) {
  const uint32_t c = koptcollection(ctx, kopt32sint(ctx), KOLCTNTBL, 0, &status);
  koptcattr(ctx, c);
  const Type t = type(c);
  TestColl coll;
  for (int32_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> e(4);
    memcpy(e.data(), &i, 4);
    coll.elems.push_back(e);
    coll.inds.push_back(0);
  }
  // A complete run first, as the reference for the one made after the drop.
  const std::vector<uint8_t> whole = pickle(t, &coll);
  ASSERT_EQ(rc, KOPE_ST_OK);
  stream = Stream{};
  // kopepic is called directly and once, because pickle() would repeat the call until the image is
  // finished. No layouts are passed, so the run has generated ones to give back as well.
  stream.cap = 1;
  void* image = &stream;
  kopepic(ctx, 0, &coll, t.tds.data(), fdo.data(), fdo.data(), nullptr, nullptr, &cbs, &image, &kStream, 0, 0,
          &attrno, &rc);
  ASSERT_EQ(rc, KOPE_ST_MORE);
  // One iterator is still open while the run waits; the drop has to close it.
  EXPECT_EQ(layer.opened, layer.closed + 1);
  kopepicdrop(ctx, nullptr, nullptr);
  EXPECT_EQ(ctx->rs_kopectx.jval_koper, 0u);
  EXPECT_EQ(layer.opened, layer.closed);
  kopepicdrop(ctx, nullptr, nullptr);  // idle: nothing more to drop
  EXPECT_EQ(layer.opened, layer.closed);
  // Nothing of the abandoned run may leak into the next one, so the image must match the first
  // byte for byte.
  EXPECT_EQ(pickle(t, &coll), whole);
}

TEST_F(Pickling, ConvertedImageIsTheServersFormatWholeOrInChunks) {
  // SINT16, DATE, SINT32 and a VARCHAR2 slot, then 30 NUMBERs: more than 600
  // bytes of fixed part in both formats, so the conversion goes by ranges.
  const uint32_t o = koptcadt(ctx);
  koptadelt(ctx, o, kopt16sint(ctx));
  koptadelt(ctx, o, koptdate(ctx));
  koptadelt(ctx, o, kopt32sint(ctx));
  koptadelt(ctx, o, vc2(30));
  for (int i = 0; i < 30; ++i) koptadelt(ctx, o, koptnumber(ctx, 10, 0, &status));
  // Generated without type(), since two layouts, one for each format, are needed for the same
  // bytes.
  const std::vector<uint8_t> tds = generate(o);
  koptreset(ctx);
  Type nat;
  nat.tds = tds;
  nat.layout(fdo.data());
  Type srv;
  srv.tds = tds;
  srv.layout(i386.data());
  // In the server's format the slot is at 16 and the NUMBERs start at 20, which gives 20 + 30 * 22
  // = 680 bytes. In this machine's format they start at 24 and the size pads from 684 to 688.
  ASSERT_GT(srv.size(), 600u);
  uint8_t* obj = mem.zeroed(nat.size());
  const int16_t s16 = -2;
  memcpy(obj + nat.offset(1), &s16, 2);
  const uint8_t date[7] = {0xD0, 0x07, 12, 31, 23, 59, 58};  // year 2000
  memcpy(obj + nat.offset(2), date, 7);
  const int32_t s32 = -70000;
  memcpy(obj + nat.offset(3), &s32, 4);
  put_ptr(obj + nat.offset(4), mem.text("xyz"));
  // The first byte of each NUMBER holds its attribute position, so a value that lands in another
  // attribute's place is noticed.
  for (uint32_t n = 5; n <= 34; ++n) obj[nat.offset(n)] = static_cast<uint8_t>(n);
  const std::vector<uint8_t> img = pickle(nat, obj, 0, &srv, &i386);
  ASSERT_EQ(rc, KOPE_ST_OK);
  const uint32_t root = srv.size();
  ASSERT_EQ(total, KOPI_FRAME + root + 4 + 3);
  EXPECT_GE(data_writes().size(), 2u) << "the fixed part went in chunks";
  const uint8_t* data = img.data() + KOPI_FRAME;
  EXPECT_EQ(memcmp(data + srv.offset(1), &s16, 2), 0);
  EXPECT_EQ(memcmp(data + srv.offset(2), date, 7), 0);
  EXPECT_EQ(memcmp(data + srv.offset(3), &s32, 4), 0);
  EXPECT_EQ(be32(data + srv.offset(4)), root) << "a 4-byte slot in the server's format";
  for (uint32_t n = 5; n <= 34; ++n) EXPECT_EQ(data[srv.offset(n)], n) << n;
  EXPECT_EQ(std::vector<uint8_t>(data + root, data + root + 7), hex("00 00 00 03 78 79 7a"));

  // The same fixed part converted whole, in one call, matches the chunks.
  koper& rs = ctx->rs_kopectx;
  rs.olds_koper = nat.lds.data();
  rs.ilds_koper = srv.lds.data();
  ASSERT_EQ(kopxfinit(ctx, nullptr, i386.data(), fdo.data(), srv.lds.data(), nat.lds.data(), &glo, rs.xfmt_koper), 1);
  // The fill makes bytes the conversion skips differ from the image. That includes padding, such
  // as the two bytes between the date's end at 10 and the integer at 12.
  std::vector<uint8_t> whole(root, 0xEE);
  uint8_t* dst = whole.data();
  const uint8_t* src = obj;
  // Answers the bytes produced in the server's format, 680, and moves the source past the 688
  // bytes of the object's own.
  EXPECT_EQ(kopxwadt(&rs, rs.xfmt_koper, &dst, &src, nat.tds.data() + KOPT_ROOT_AT, 0, 0), root);
  EXPECT_EQ(src, obj + nat.size());
  std::vector<uint8_t> chunked(data, data + root);
  // The image's slot already holds the text's offset, while a bare conversion leaves the slot
  // zero, so it is cleared before the comparison.
  memset(chunked.data() + srv.offset(4), 0, 4);  // the slot's patch
  EXPECT_EQ(chunked, whole);
  // The layouts belong to locals that end with this test, so the context must not keep pointing to
  // them.
  rs.olds_koper = nullptr;
  rs.ilds_koper = nullptr;
}

TEST_F(Pickling, ConstraintViolationWritesNothing) {
  const Type t = type(object({kopt32sint(ctx), vc2(3)}));
  uint8_t* obj = mem.zeroed(t.size());
  put_ptr(obj + t.offset(2), mem.text("toolong"));
  pickle(t, obj, 0, nullptr, nullptr, KOPE_CF_VARCHAR2);
  // The status is OK even though nothing was pickled: the violation shows in the attribute number
  // together with a total of 0, so a caller has to look at more than the status.
  EXPECT_EQ(rc, KOPE_ST_OK);
  EXPECT_EQ(attrno, 2u);
  EXPECT_EQ(total, 0u);
  // The check comes before the first write, so the stream never receives part of an image that is
  // then refused.
  EXPECT_TRUE(stream.writes.empty());
}

// A user-type pickler that writes its value's measured length of 0x5A and
// takes two calls.
struct UptStandIn {
  int calls = 0;
};
// The value's first byte is its length in the image. The pickler needs that length early, because
// the offsets of later values depend on it.
uint32_t upt_size(void*, const void* value, uint8_t, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*) {
  return static_cast<const uint8_t*>(value)[0];
}
// The first call writes nothing and asks to be called again; the second writes the measured length
// through the handler directly, at the offset it is given. The moved count is not checked, as the
// stream has no cap in this test.
uint32_t upt_pick(void* ctx, const kopmihdl* h, void* image, uint32_t offset, const void*, uint8_t, const uint8_t*,
                  uint32_t, uint32_t length, uint32_t, uint8_t* status) {
  auto* u = static_cast<UptStandIn*>(ctx);
  if (++u->calls == 1) {
    *status = KOPE_ST_MORE;
    return 0;
  }
  std::vector<uint8_t> bytes(length, 0x5A);
  uint32_t moved = 0;
  h->write_kopmihdl(image, offset, bytes.data(), length, &moved);
  *status = 0;
  return length;
}

TEST_F(Pickling, UserTypeValueIsWrittenByItsCallbackAfterAFlush) {
  const Type t = type(object({kopt32sint(ctx), koptupt(ctx, KOPT_UPT_COLLECTION, kopt_32sint), vc2(4)}));
  uint8_t* obj = mem.zeroed(t.size());
  uint8_t* value = mem.zeroed(8);
  // Measured length 6, so the text after the user-type value lands at root + 6.
  value[0] = 6;
  put_ptr(obj + t.offset(2), value);
  put_ptr(obj + t.offset(3), mem.text("ab"));
  UptStandIn u;
  // The measuring and the writing callback have separate context pointers; the writing one must
  // get the counter, since upt_pick casts its context to it.
  cbs.uptsctx_kopefcs = &u;
  cbs.uptsize_kopefcs = upt_size;
  cbs.uptpctx_kopefcs = &u;
  cbs.uptpick_kopefcs = upt_pick;
  const std::vector<uint8_t> img = pickle(t, obj);
  ASSERT_EQ(rc, KOPE_ST_OK);
  EXPECT_EQ(u.calls, 2);
  EXPECT_EQ(partials, 1) << "the callback's 8 is the caller's";
  const uint32_t root = t.size();
  // Six bytes from the callback, then a 4-byte length and two characters.
  ASSERT_EQ(total, KOPI_FRAME + root + 6 + 6);
  const uint8_t* data = img.data() + KOPI_FRAME;
  EXPECT_EQ(be32(data + t.offset(2)), root);
  EXPECT_EQ(be32(data + t.offset(3)), root + 6);
  EXPECT_EQ(std::vector<uint8_t>(data + root, data + root + 12), hex("5a 5a 5a 5a 5a 5a 00 00 00 02 61 62"));
}

TEST_F(Pickling, NullImagePacksTheIndicators) {
  const Type t = type(object({kopt32sint(ctx), kopt32sint(ctx), vc2(4)}));
  // One indicator for the object itself and then one for each of its three attributes.
  const int16_t ind[4] = {0, -1, 0, -1};
  stream = Stream{};
  stream.cap = 3;
  void* image = &stream;
  uint32_t n = 0;
  int calls = 0;
  do {
    n = kopenpic(ctx, ind, t.tds.data(), &cbs, &image, &kStream, 5, &rc);
    ++calls;
  } while (rc == KOPE_ST_MORE && calls < 100);
  EXPECT_EQ(rc, KOPE_ST_OK);
  EXPECT_EQ(n, 7u);
  // Seven bytes at three a call are sent as 3, 3 and 1.
  EXPECT_EQ(calls, 3);
  // The length 3 counts the bytes after it. The last byte packs the indicators two bits each, the
  // first one lowest: 0, -1, 0, -1 become 00, 01, 00, 01 from the bottom up, which is 0x44.
  EXPECT_EQ(std::vector<uint8_t>(stream.bytes.begin() + 5, stream.bytes.end()), hex("00 00 00 03 02 01 44"));
}

TEST_F(Pickling, NullImageOfAWideTypeTakesABufferOfItsOwn) {
  const uint32_t o = koptcadt(ctx);
  for (int i = 0; i < 240; ++i) koptadelt(ctx, o, kopt8uint(ctx));
  const Type t = type(o);
  // One entry for the object and 240 for its attributes. At four to a byte, the entry at index 240
  // is alone in the 61st byte, in its lowest two bits.
  std::vector<int16_t> ind(241, 0);
  ind[240] = -1;
  void* image = &stream;
  const size_t before = PicklerTest::st.taken();
  const uint32_t n = kopenpic(ctx, ind.data(), t.tds.data(), &cbs, &image, &kStream, 0, &rc);
  EXPECT_EQ(rc, KOPE_ST_OK);
  EXPECT_EQ(n, kopinullsize(t.tds.data()));
  EXPECT_EQ(PicklerTest::st.taken(), before + 1) << "one buffer from the scratch allocator";
  EXPECT_EQ(stream.bytes[n - 1], 0x01) << "the last indicator in the last byte";
}

TEST_F(Pickling, PrefixOnlyImage) {
  const uint8_t prefix[3] = {7, 8, 9};
  stream.cap = 4;
  void* image = &stream;
  uint32_t n = 0;
  int calls = 0;
  do {
    n = kopedicreate(ctx, &kStream, image, 2, prefix, 3, &rc);
    ++calls;
  } while (rc == KOPE_ST_MORE && calls < 100);
  // The length field says 9: the version, the byte after it, the 4-byte prefix length and the 3
  // prefix bytes. Its own 4 bytes bring the total to 13, and no data length follows because there
  // is no data segment.
  EXPECT_EQ(n, 13u);
  EXPECT_EQ(std::vector<uint8_t>(stream.bytes.begin() + 2, stream.bytes.end()),
            hex("00 00 00 09 02 00 00 00 00 03 07 08 09"));
}

TEST_F(Pickling, LengthEstimate) {
  const Type plain = type(object({kopt32sint(ctx), vc2(20), koptref(ctx), koptblob(ctx)}));
  uint8_t* a = mem.zeroed(plain.size());
  put_ptr(a + plain.offset(2), mem.text("hello"));
  put_ptr(a + plain.offset(3), mem.ref({1, 2, 3}));
  put_ptr(a + plain.offset(4), mem.zeroed(KOPI_LOB_IMAGE));
  // The starting offset 3 is part of the answer. The text adds 4 + 5 bytes and the REF 2 + 3,
  // while the slots themselves are already counted in the fixed part.
  EXPECT_EQ(kopepwlen(ctx, 3, a, plain.tds.data(), fdo.data(), fdo.data(), plain.lds.data(), plain.lds.data(), &cbs,
                      &rc),
            3 + KOPI_FRAME + plain.size() + 9 + 5 + KOPI_LOB_IMAGE);
  EXPECT_EQ(rc, KOPE_ST_OK);
  // Run first for its total, which the next estimate, made from offset 0 and without layouts, has
  // to equal.
  pickle(plain, a);
  EXPECT_EQ(kopepwlen(ctx, 0, a, plain.tds.data(), fdo.data(), fdo.data(), nullptr, nullptr, &cbs, &rc), total)
      << "the estimate is the image's size";

  const Type va = type(object({kopt32sint(ctx), koptvarray(ctx, kopt32sint(ctx), 4)}));
  uint8_t* b = mem.zeroed(va.size());
  put_ptr(b + va.offset(2), mem.varray(KOPE_VPFX, 1, 4));
  // A varray attribute is reported through the status, and so is a PTR below; for these a caller
  // cannot rely on an estimate.
  kopepwlen(ctx, 0, b, va.tds.data(), fdo.data(), fdo.data(), va.lds.data(), va.lds.data(), &cbs, &rc);
  EXPECT_EQ(rc, KOPE_ST_VARRAY);

  const uint32_t target = object({kopt32sint(ctx)});
  const Type pt = type(object({koptptr(ctx, target)}));
  uint8_t* c = mem.zeroed(pt.size());
  put_ptr(c + pt.offset(1), mem.zeroed(8));
  kopepwlen(ctx, 0, c, pt.tds.data(), fdo.data(), fdo.data(), pt.lds.data(), pt.lds.data(), &cbs, &rc);
  EXPECT_EQ(rc, KOPE_ST_PTR);

  // A collection-type TDS whose root attribute is a varray.
  Type vt = type(object({koptvarray(ctx, kopt32sint(ctx), 4)}));
  // The kind byte is changed by hand after generation, turning an object descriptor into a
  // collection one.
  vt.tds[KOPT_KIND_AT] = KOPT_KIND_COLLECTION;
  EXPECT_EQ(kopepwlen(ctx, 0, b, vt.tds.data(), fdo.data(), fdo.data(), vt.lds.data(), vt.lds.data(), &cbs, &rc), 0u);
  EXPECT_EQ(rc, KOPE_ST_COLLROOT);
}

TEST_F(Pickling, ConstraintCheck) {
  const Type t = type(object({kopt32sint(ctx), koptraw(ctx, 2, &status), vc2(3)}));
  uint8_t* obj = mem.zeroed(t.size());
  // Raw lengths are checked while reading and converting, not here.
  put_ptr(obj + t.offset(2), mem.text("xyz"));
  put_ptr(obj + t.offset(3), mem.text("abc"));
  // A value that no attribute here has as its number, so a write to it would be seen.
  uint32_t no = 77;
  // Runs without a layout, and the failing check below with one, so both ways are covered.
  EXPECT_EQ(kopecchk(ctx, &cbs, obj, t.tds.data(), fdo.data(), nullptr, KOPE_CF_OBJECT, &no), 0);
  EXPECT_EQ(no, 77u) << "a clean instance leaves the number alone";
  put_ptr(obj + t.offset(3), mem.text("abcd"));
  EXPECT_EQ(kopecchk(ctx, &cbs, obj, t.tds.data(), fdo.data(), t.lds.data(), KOPE_CF_OBJECT, &no), 1);
  EXPECT_EQ(no, 3u);
}

}  // namespace

namespace {

// Found by fuzzing: a converted image of an object with an empty varray of
// objects divided by the element size it never set up, and converting text
// in a context without a globalization context followed a null pointer.
TEST_F(Pickling, ConvertsAnEmptyVarrayOfObjectsAndTextWithoutALanguageContext) {
  const uint32_t e = object({kopt32sint(ctx)});
  const Type t = type(object({koptvarray(ctx, e, 10), vc2(10)}));
  Type srv;
  srv.tds = t.tds;
  srv.layout(i386.data());
  uint8_t* obj = mem.zeroed(t.size());
  // The varray exists but holds no elements, which is different from a null slot: it still gets
  // its 4-byte count in the image.
  put_ptr(obj + t.offset(1), mem.varray(KOPE_VPFX, 0, 4));
  put_ptr(obj + t.offset(2), mem.text("abc"));
  // Uses the fixture's allocators, so its blocks are counted with the others, but gets null in
  // place of a globalization context.
  kopectx* bare = kopeini(&lt, pair_alloc, pair_realloc, pair_free, &(this->PicklerTest::st), pair_alloc, pair_realloc,
                          pair_free, nullptr);
  ASSERT_NE(bare, nullptr);
  stream = Stream{};
  void* image = &stream;
  const uint32_t n = kopepic(bare, 0, obj, t.tds.data(), i386.data(), fdo.data(), srv.lds.data(), t.lds.data(), &cbs,
                             &image, &kStream, 0, 0, &attrno, &rc);
  // Destroyed before the assertion on the status, which would otherwise leave the function early
  // and keep the context's blocks.
  kopedst(bare);
  ASSERT_EQ(rc, KOPE_ST_OK);
  const uint32_t root = srv.size();
  // 4 bytes for the empty varray's count, then 4 + 3 for the text.
  EXPECT_EQ(n, KOPI_FRAME + root + 4 + 7);
  EXPECT_EQ(std::vector<uint8_t>(stream.bytes.begin() + KOPI_FRAME + root, stream.bytes.end()),
            hex("00 00 00 00 00 00 00 03 61 62 63"));
}

}  // namespace

namespace {

// Text that cannot be converted into the image's character set stops
// pickling with the conversion's status rather than writing a wrong length.
TEST_F(Pickling, TextThatCannotBeConvertedStopsWithItsStatus) {
  const Type t = type(object({kopt32sint(ctx), vc2(10)}));
  uint8_t* obj = mem.zeroed(t.size());
  put_ptr(obj + t.offset(2), mem.text("abc"));
  // Same data representation as this machine, so the object's own layout also fits the image and
  // only the text needs converting.
  const Fdo unknown = make_fdo(native_rep(), 9999, 2000);
  pickle(t, obj, 0, &t, &unknown);
  // pickle() has also checked that the state is idle, so a run that stops on an error needs no
  // separate drop.
  EXPECT_EQ(rc, KOPE_ST_CHARCNV);
  EXPECT_EQ(layer.opened, layer.closed);
}

}  // namespace
