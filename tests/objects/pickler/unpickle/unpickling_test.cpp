// Unpickling images into instances: round trips through the pickler in
// this machine's format and in a 32-bit server's, resumption over a stream
// that gives one byte a call, shared PTR targets, values kept or replaced in
// an existing instance, collections with indexes, null images, the images
// refused before anything is allocated, and images whose lengths, counts
// or offsets reach outside their data.
#include "objects/pickler/unpickle/unpickling.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/pickler_support.h"
#include "objects/pickler/walk/walk_support.h"

namespace {

using namespace picklertest;

// A byte space read through a handler that gives at most `cap` bytes a call
// (0: all); it counts the reads.
struct Source {
  // The unpickler reads from these bytes, and the pickler writes its image into the same kind of
  // object.
  std::vector<uint8_t> bytes;
  uint32_t cap = 0;
  int reads = 0;
  // The round trip test expects exactly one extra call for each of these when it resumes over a
  // capped stream.
  int shortfalls = 0;  // reads that moved less than asked
};
// Gives the bytes at off, cut first to the cap and then to what the data still holds, and returns
// 1 when that is less than len. With a cap of 1, a request for 4 bytes moves 1 and returns 1; a
// request at or past the end moves 0.
int32_t src_read(void* ctx, uint32_t off, void* dst, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Source*>(ctx);
  s->reads++;
  // A cap of 0 means no limit, so only the end of the data can cut a read short.
  uint32_t n = s->cap != 0 && len > s->cap ? s->cap : len;
  // This test has to come before the subtraction that follows, which would wrap round for an
  // offset beyond the end.
  if (off >= s->bytes.size()) n = 0;
  else if (n > s->bytes.size() - off) n = static_cast<uint32_t>(s->bytes.size() - off);
  memcpy(dst, s->bytes.data() + off, n);
  *moved = n;
  if (n != len) s->shortfalls++;
  return n == len ? 0 : 1;
}
// Ignores the cap and takes the whole of len in one call, so pickling into a Source is not
// interrupted by it.
int32_t src_write(void* ctx, uint32_t off, const void* src, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Source*>(ctx);
  // The vector grows to the end of the write, and a gap left before off is filled with zeros.
  if (s->bytes.size() < off + len) s->bytes.resize(off + len);
  memcpy(s->bytes.data() + off, src, len);
  *moved = len;
  return 0;
}
// The remaining handler entries do nothing: an image written through this table takes its content
// from src_write alone.
void src_move(void*, uint32_t, uint32_t, uint32_t) {}
void src_clear(void*, uint32_t, uint32_t) {}
void src_copy(void*, uint32_t, void*, uint32_t, uint32_t) {}
const kopmihdl kSource = {src_read, src_write, src_move, src_clear, src_copy};

// Object memory of the callback vector: every block is kept until the test
// ends.
struct ObjectMemory {
  // Keyed by address, with the size last asked for; TearDown frees from here, and the corrupt
  // image test checks the sizes.
  std::map<void*, size_t> blocks;
  int calls = 0;
};
// Serves both first allocation, with old null, and growth, since realloc accepts a null pointer.
void* om_resize(void* ctx, void* old, size_t size) {
  auto* m = static_cast<ObjectMemory*>(ctx);
  m->calls++;
  void* p = realloc(old, size);
  // The old address is dropped before the new one is entered. realloc may return the same address,
  // and erasing afterwards would then lose the live block, so that TearDown would not free it.
  if (old != nullptr) m->blocks.erase(old);
  m->blocks[p] = size;
  return p;
}

// A collection layer that fills collections: elements of a fixed slot size
// with their indicators and indexes.
struct FillColl {
  // A deque, because fl_next hands out pointers into its elements and appending to a deque leaves
  // earlier elements where they are.
  std::deque<std::vector<uint8_t>> elems;
  std::vector<uint8_t> inds;
  std::vector<int32_t> idx;
  size_t esize = 0;
  bool indexed = false;
};
struct FillLayer {
  // The addresses of these collections are handed out as the objects themselves, so they must not
  // move when another one is appended.
  std::deque<FillColl> colls;
  // A test sets this before reading a collection that has elements, because fl_con copies it into
  // each new collection and fl_next sizes the slots by it.
  size_t esize = 0;
  int opened = 0;
  int closed = 0;
};
// The collection stays owned by the layer; the caller gets only its address, which is what ends up
// in the instance pointer of a collection type.
int32_t fl_con(void* layer, const uint8_t*, void** object) {
  auto* l = static_cast<FillLayer*>(layer);
  l->colls.emplace_back();
  l->colls.back().esize = l->esize;
  *object = &l->colls.back();
  return 0;
}
// Only mode 1 is accepted. The collection serves as its own iterator, so fl_next can cast the
// iterator straight back to a FillColl.
int32_t fl_open(void* layer, void* c, int32_t mode, uint32_t* indexed, void** iter) {
  auto* l = static_cast<FillLayer*>(layer);
  if (mode != 1) return 1;
  // Here the flag is an input: the caller says whether the image carries indexes, and the layer
  // records it.
  static_cast<FillColl*>(c)->indexed = *indexed != 0;
  l->opened++;
  *iter = c;
  return 0;
}
// Appends one zeroed slot and returns its address for the caller to fill, while the indicator and
// index are taken at once. The three containers therefore stay the same length, and position i in
// each describes the same element.
int32_t fl_next(void*, void* it, void** elem, uint8_t* ind, int32_t* index) {
  auto* c = static_cast<FillColl*>(it);
  c->elems.emplace_back(c->esize, 0);
  c->inds.push_back(*ind);
  c->idx.push_back(*index);
  *elem = c->elems.back().data();
  return 0;
}
// Frees nothing, as the iterator is the collection; the count lets a test pair each open with a
// close.
int32_t fl_close(void* layer, void*) {
  static_cast<FillLayer*>(layer)->closed++;
  return 0;
}

// Holds both directions of the trip: pcbs and the Source in pickle() make images, while ucbs, om
// and fill receive what unpickle() reads. Expectations about the outcome of a read go through rc,
// calls, src and om, so they must be checked before the next unpickle() overwrites the first
// three.
class Unpickling : public PicklerTest {
 protected:
  void TearDown() override {
    // Instances and values read by the unpickler live in om, unlike the source instances, which
    // come from mem.
    for (auto& b : om.blocks) free(b.first);
    PicklerTest::TearDown();
  }
  // Generates the TDS from a type built in ctx, resets ctx, and then lays the type out for the
  // format f. The result keeps its own TDS, and tests that need two types build the second one
  // after this has returned.
  Type type(uint32_t root, const Fdo& f) {
    Type t;
    t.tds = generate(root);
    EXPECT_FALSE(t.tds.empty());
    koptreset(ctx);
    t.layout(f.data());
    return t;
  }
  // The same TDS laid out for another format. This gives the image's layout when the image is not
  // in this machine's format, while t keeps describing the instance in memory.
  Type with_layout(const Type& t, const Fdo& f) {
    Type u;
    u.tds = t.tds;
    u.layout(f.data());
    return u;
  }
  uint32_t vc2(uint16_t len) { return koptvc2_sql(ctx, len, 1, 0, &status); }

  // The image of obj in the image format of `img` (its layout).
  std::vector<uint8_t> pickle(const Type& t, void* obj, const Type& img, const Fdo& imgfdo) {
    // Its cap stays 0, and the returned length must match the bytes that really arrived.
    Source out;
    void* image = &out;
    uint32_t attrno = 0;
    uint8_t st = 0;
    const uint32_t n = kopepic(ctx, 0, obj, t.tds.data(), imgfdo.data(), fdo.data(), img.lds.data(), t.lds.data(),
                               &pcbs, &image, &kSource, 0, 0, &attrno, &st);
    EXPECT_EQ(st, KOPE_ST_OK);
    EXPECT_EQ(n, out.bytes.size());
    return out.bytes;
  }
  // Reads an image into *obj, `cap` bytes a read; counts the calls that
  // returned 8 and keeps the status and result of every call.
  uint32_t unpickle(const std::vector<uint8_t>& image, const Type& t, const Type& img, const Fdo& imgfdo, void** obj,
                    uint32_t cap = 0, uint32_t offset = 0, uint32_t cflags = 0) {
    // A fresh Source clears the read and shortfall counts too, so they cover this image only.
    src = Source{};
    src.bytes = image;
    src.cap = cap;
    partials = 0;
    calls.clear();
    uint32_t n = 0;
    for (;;) {
      n = kopeupic(ctx, &src, &kSource, offset, t.tds.data(), imgfdo.data(), fdo.data(), img.lds.data(), t.lds.data(),
                   &ucbs, obj, cflags, &attrno, &rc);
      calls.emplace_back(rc, n);
      // The limit ends a read that makes no progress; rc is then still KOPE_ST_MORE, which fails a
      // test that expects another status.
      if (rc != KOPE_ST_MORE || ++partials > 100000) break;
    }
    EXPECT_EQ(ctx->rs_kopectx.jval_koper, 0u);
    return n;
  }

  const Fdo fdo = native_fdo();
  const Fdo i386 = i386_fdo();
  uint8_t status = 0;
  Blocks mem;
  TestCollLayer readers;
  kopefcs pcbs = test_callbacks(&readers);
  ObjectMemory om;
  FillLayer fill;
  // The callbacks get the addresses of om and fill, so blocks and collections made while reading
  // land in this fixture and can be inspected.
  kopefcs ucbs = [this] {
    kopefcs v{};
    v.omemctx_kopefcs = &om;
    v.orsz_kopefcs = om_resize;
    v.colctx_kopefcs = &fill;
    v.colcon_kopefcs = fl_con;
    v.colitc_kopefcs = fl_open;
    v.colgne_kopefcs = fl_next;
    v.colitd_kopefcs = fl_close;
    return v;
  }();
  Source src;
  uint32_t attrno = 0;
  uint8_t rc = 0xEE;
  int partials = 0;
  std::vector<std::pair<uint8_t, uint32_t>> calls;  // status, result
};

// Reads a 4-byte length in native order and then that many bytes, so zero bytes inside a RAW value
// survive. The pointer must not be null.
std::string text_of(const void* v) {
  uint32_t n = 0;
  memcpy(&n, v, 4);
  return std::string(static_cast<const char*>(v) + 4, n);
}

// An object with a value of every kind an attribute can hold outside the
// instance or inside it, pickled in each format and read back: the instance
// read pickles again into the same image.
TEST_F(Unpickling, RoundTripsInBothFormats) {
  const uint32_t inner = object({kopt16sint(ctx), vc2(20)});
  const Type t = type(object({kopt32sint(ctx), vc2(20), koptraw(ctx, 10, &status), koptref(ctx), koptblob(ctx),
                              koptvarray(ctx, kopt32sint(ctx), 50), koptptr(ctx, inner), koptdate(ctx),
                              koptnumber(ctx, 10, 0, &status), kopt16uint(ctx), koptcanonical(ctx),
                              koptvarray(ctx, vc2(8), 5), kopt8sint(ctx), koptdouble(ctx)}),
                       fdo);
  uint8_t* obj = mem.zeroed(t.size());
  const int32_t i32 = -123456;
  memcpy(obj + t.offset(1), &i32, 4);
  put_ptr(obj + t.offset(2), mem.text("hello world"));
  // The length is given explicitly because the value begins with a zero byte, which would end a
  // plain C string at once.
  put_ptr(obj + t.offset(3), mem.text(std::string("\x00\x01\x02", 3)));
  put_ptr(obj + t.offset(4), mem.ref({9, 8, 7, 6}));
  uint8_t* lob = mem.zeroed(KOPI_LOB_IMAGE);
  for (uint32_t i = 0; i < KOPI_LOB_IMAGE; ++i) lob[i] = static_cast<uint8_t>(i);
  put_ptr(obj + t.offset(5), lob);
  uint8_t* arr = mem.varray(KOPE_VPFX, 3, 4);
  for (int32_t i = 0; i < 3; ++i) memcpy(arr + 4 * i, &i, 4);
  put_ptr(obj + t.offset(6), arr);
  // 16 bytes hold the 2-byte integer, 6 bytes of padding and the pointer at offset 8.
  uint8_t* target = mem.zeroed(16);
  const int16_t s16 = -9;
  memcpy(target, &s16, 2);
  put_ptr(target + 8, mem.text("inner"));
  put_ptr(obj + t.offset(7), target);
  const uint8_t date[7] = {0xD0, 0x07, 2, 29, 1, 2, 3};
  memcpy(obj + t.offset(8), date, 7);
  obj[t.offset(9)] = 0xC1;
  const uint16_t u16 = 65534;
  memcpy(obj + t.offset(10), &u16, 2);
  // The first four bytes are a big-endian length, here 2, and the two data bytes follow; the check
  // after reading compares all six.
  uint8_t* canon = mem.zeroed(8);
  canon[3] = 2;
  canon[4] = 0xAB;
  canon[5] = 0xCD;
  put_ptr(obj + t.offset(11), canon);
  // The middle element keeps its null pointer, so the trip also covers a null text between two
  // present ones.
  uint8_t* texts = mem.varray(KOPE_VPFX, 3, sizeof(void*));
  put_ptr(texts, mem.text("a"));
  put_ptr(texts + 2 * sizeof(void*), mem.text("ccc"));
  put_ptr(obj + t.offset(12), texts);
  obj[t.offset(13)] = 0x80;
  const double dbl = 2.25;
  memcpy(obj + t.offset(14), &dbl, 8);

  struct Case {
    const char* what;
    const Fdo* imgfdo;
    uint32_t cap;
  } cases[] = {{"this machine's format", &fdo, 0},
               {"this machine's format, a byte a read", &fdo, 1},
               {"a 32-bit server's format", &i386, 0},
               {"a 32-bit server's format, a byte a read", &i386, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Type img = with_layout(t, *c.imgfdo);
    // Pickled again for each case, since the two formats lay out the same instance differently.
    const std::vector<uint8_t> image = pickle(t, obj, img, *c.imgfdo);
    void* got = nullptr;
    // The result is the size of the instance in this machine's layout, even when the image came in
    // the 32-bit format.
    EXPECT_EQ(unpickle(image, t, img, *c.imgfdo, &got, c.cap), t.size());
    ASSERT_EQ(rc, KOPE_ST_OK);
    if (c.cap != 0) {
      // Every call but the last says "call again" and nothing more; each
      // one ends at a read the stream gave only part of, and only there.
      ASSERT_GE(calls.size(), 2u);
      for (size_t i = 0; i + 1 < calls.size(); ++i) {
        ASSERT_EQ(calls[i].first, KOPE_ST_MORE) << "call " << i;
        ASSERT_EQ(calls[i].second, 0u) << "call " << i;
      }
      EXPECT_EQ(calls.back(), std::make_pair(uint8_t{KOPE_ST_OK}, t.size()));
      // Ties the two counts together: a read cut short costs one return to the caller, and no call
      // returns early for another reason.
      EXPECT_EQ(calls.size() - 1, static_cast<size_t>(src.shortfalls));
    }
    ASSERT_NE(got, nullptr);
    const auto* o = static_cast<const uint8_t*>(got);
    EXPECT_EQ(memcmp(o + t.offset(1), &i32, 4), 0);
    EXPECT_EQ(text_of(get_ptr(o + t.offset(2))), "hello world");
    // The index skips the 4 length bytes and the 11 characters of the text, so it names the byte
    // just after them.
    EXPECT_EQ(static_cast<const char*>(get_ptr(o + t.offset(2)))[4 + 11], 0) << "text ends with a 0 byte";
    EXPECT_EQ(text_of(get_ptr(o + t.offset(3))), std::string("\x00\x01\x02", 3));
    const auto* ref = static_cast<const korfc*>(get_ptr(o + t.offset(4)));
    ASSERT_NE(ref, nullptr);
    // The four bytes given to mem.ref come back behind a 2-byte big-endian length, 00 04.
    EXPECT_EQ(std::vector<uint8_t>(ref->korfcrfp, ref->korfcrfp + 6), hex("00 04 09 08 07 06"));
    EXPECT_EQ(memcmp(get_ptr(o + t.offset(5)), lob, KOPI_LOB_IMAGE), 0);
    const auto* a = static_cast<const uint8_t*>(get_ptr(o + t.offset(6)));
    ASSERT_EQ(kopevcnt(a), 3u);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(memcmp(a + 4 * i, &i, 4), 0);
    const auto* in = static_cast<const uint8_t*>(get_ptr(o + t.offset(7)));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(memcmp(in, &s16, 2), 0);
    EXPECT_EQ(text_of(get_ptr(in + 8)), "inner");
    EXPECT_EQ(memcmp(o + t.offset(8), date, 7), 0);
    EXPECT_EQ(o[t.offset(9)], 0xC1);
    EXPECT_EQ(memcmp(o + t.offset(10), &u16, 2), 0);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(get_ptr(o + t.offset(11))),
                                   static_cast<const uint8_t*>(get_ptr(o + t.offset(11))) + 6),
              hex("00 00 00 02 ab cd"));
    const auto* tx = static_cast<const uint8_t*>(get_ptr(o + t.offset(12)));
    ASSERT_EQ(kopevcnt(tx), 3u);
    EXPECT_EQ(text_of(get_ptr(tx)), "a");
    EXPECT_EQ(get_ptr(tx + sizeof(void*)), nullptr);
    EXPECT_EQ(text_of(get_ptr(tx + 2 * sizeof(void*))), "ccc");
    EXPECT_EQ(o[t.offset(13)], 0x80);
    EXPECT_EQ(memcmp(o + t.offset(14), &dbl, 8), 0);
    // Pickling the result catches differences that the single checks miss, such as the bytes of
    // the NUMBER after its first.
    EXPECT_EQ(pickle(t, got, img, *c.imgfdo), image) << "the instance read pickles into the same image";
  }
}

TEST_F(Unpickling, NullTextLeavesAFreshSlotNullAndAnExistingTextInPlace) {
  const Type t = type(object({kopt32sint(ctx), vc2(10)}), fdo);
  // All zero means an integer of 0 and a null text pointer, so one image serves both halves of the
  // test.
  uint8_t* empty = mem.zeroed(t.size());
  const std::vector<uint8_t> image = pickle(t, empty, t, fdo);
  void* fresh = nullptr;
  unpickle(image, t, t, fdo, &fresh);
  ASSERT_EQ(rc, KOPE_ST_OK);
  EXPECT_EQ(get_ptr(static_cast<uint8_t*>(fresh) + t.offset(2)), nullptr);

  uint8_t* existing = mem.zeroed(t.size());
  uint8_t* kept = mem.text("kept");
  put_ptr(existing + t.offset(2), kept);
  const int32_t old = 5;
  memcpy(existing + t.offset(1), &old, 4);
  void* into = existing;
  EXPECT_EQ(unpickle(image, t, t, fdo, &into), t.size());
  EXPECT_EQ(into, existing) << "read into the caller's instance";
  // A null in the image does not clear a slot that already holds a value: the pointer and its text
  // both stay, while the integer beside it changes from 5 to 0.
  EXPECT_EQ(get_ptr(existing + t.offset(2)), kept);
  EXPECT_EQ(text_of(kept), "kept");
  int32_t now = -1;
  memcpy(&now, existing + t.offset(1), 4);
  EXPECT_EQ(now, 0) << "the fixed part is the image's";
}

TEST_F(Unpickling, EqualPointersShareOneBlockAndAllOnesIsTheRoot) {
  const uint32_t target = object({kopt32sint(ctx)});
  // The root is created empty and given its attributes one by one, because the third is a pointer
  // to the root itself and needs its handle.
  const uint32_t root = koptcadt(ctx);
  koptadelt(ctx, root, koptptr(ctx, target));
  koptadelt(ctx, root, koptptr(ctx, target));
  koptadelt(ctx, root, koptptr(ctx, root));
  const Type t = type(root, fdo);
  uint8_t* obj = mem.zeroed(t.size());
  uint8_t* shared = mem.zeroed(8);
  shared[0] = 42;
  put_ptr(obj + t.offset(1), shared);
  put_ptr(obj + t.offset(2), shared);
  put_ptr(obj + t.offset(3), obj);
  const std::vector<uint8_t> image = pickle(t, obj, t, fdo);
  // Beyond the frame and the fixed part there are only the 4 bytes of the one integer: the second
  // pointer to it adds nothing, nor does the pointer back to the root.
  EXPECT_EQ(image.size(), KOPI_FRAME + t.size() + 4) << "one target in the image";
  void* got = nullptr;
  unpickle(image, t, t, fdo, &got);
  ASSERT_EQ(rc, KOPE_ST_OK);
  const auto* o = static_cast<const uint8_t*>(got);
  void* first = get_ptr(o + t.offset(1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(get_ptr(o + t.offset(2)), first);
  EXPECT_EQ(static_cast<uint8_t*>(first)[0], 42);
  // The self-reference must lead to the new instance, not to the one that was pickled.
  EXPECT_EQ(get_ptr(o + t.offset(3)), got);
}

TEST_F(Unpickling, IndexedCollectionHandsIndexesToTheCallbacks) {
  const uint32_t c = koptcollection(ctx, kopt32sint(ctx), KOLCTITBL, 0, &status);
  koptcattr(ctx, c);
  const Type t = type(c, fdo);
  // The image is 37 bytes, and its length word, 0x21, counts the 33 after itself. The data length
  // 0x17 is 23: a 5-byte header with the count 2, and two elements of 9 bytes. Each element is an
  // indicator, a 4-byte big-endian index and a 4-byte value, so ff, ff ff ff fd and 2b 00 00 00
  // give indicator 0xFF, index -3 and the value 2b.
  const std::vector<uint8_t> image = cat({hex("00 00 00 21 02 00 00 00 00 00 00 00 00 17"),
                                          hex("00 00 00 02 01"), hex("00 00 00 00 07 2a 00 00 00"),
                                          hex("ff ff ff ff fd 2b 00 00 00")});
  fill.esize = 4;
  void* got = nullptr;
  // A collection gives 0 as its result, where an object gives the size of its instance.
  EXPECT_EQ(unpickle(image, t, t, fdo, &got), 0u);
  ASSERT_EQ(rc, KOPE_ST_OK);
  ASSERT_NE(got, nullptr);
  const auto* coll = static_cast<FillColl*>(got);
  EXPECT_TRUE(coll->indexed);
  ASSERT_EQ(coll->elems.size(), 2u);
  EXPECT_EQ(coll->idx, (std::vector<int32_t>{7, -3}));
  EXPECT_EQ(coll->inds, (std::vector<uint8_t>{0, 0xFF}));
  EXPECT_EQ(coll->elems[0], hex("2a 00 00 00"));
  // The value is stored although the element's indicator is 0xFF; the callback gets both.
  EXPECT_EQ(coll->elems[1], hex("2b 00 00 00"));
  EXPECT_EQ(fill.opened, 1);
  EXPECT_EQ(fill.closed, 1);
}

TEST_F(Unpickling, NoImageGivesAnEmptyCollectionOrNull) {
  const uint32_t c = koptcollection(ctx, kopt32sint(ctx), KOLCTNTBL, 0, &status);
  koptcattr(ctx, c);
  const Type coll = type(c, fdo);
  void* got = nullptr;
  // KOPE_NO_IMAGE is passed as the offset, not as a flag, and the source is empty. A collection
  // type still has its constructor called, so the caller gets a real object without elements.
  EXPECT_EQ(unpickle({}, coll, coll, fdo, &got, 0, KOPE_NO_IMAGE), 0u);
  EXPECT_EQ(rc, KOPE_ST_OK);
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(static_cast<FillColl*>(got)->elems.empty());

  const Type o = type(object({kopt32sint(ctx)}), fdo);
  // Starts out non-null to show that the caller's pointer is overwritten with null; the block
  // itself still belongs to mem.
  void* inst = mem.zeroed(8);
  EXPECT_EQ(unpickle({}, o, o, fdo, &inst, 0, KOPE_NO_IMAGE), 0u);
  EXPECT_EQ(inst, nullptr);
}

TEST_F(Unpickling, UnknownVersionsAreRefusedBeforeAnyAllocation) {
  const uint32_t c = koptcollection(ctx, kopt32sint(ctx), KOLCTNTBL, 0, &status);
  koptcattr(ctx, c);
  const Type coll = type(c, fdo);
  const Type o = type(object({kopt32sint(ctx)}), fdo);
  struct Case {
    const char* what;
    const Type* type;
    uint8_t version;
    uint8_t expect;
  } cases[] = {{"version 3", &o, 3, KOPE_ST_VERSION},
               {"version 0", &o, 0, KOPE_ST_VERSION},
               {"a version-1 collection", &coll, 1, KOPE_ST_V1COLL}};
  for (const Case& k : cases) {
    // The lengths agree with each other, 14 bytes after the length word and 4 of data, so the
    // version patched into byte 4 is what gets the image refused.
    std::vector<uint8_t> image = hex("00 00 00 0e 02 00 00 00 00 00 00 00 00 04 01 02 03 04");
    image[4] = k.version;
    void* got = nullptr;
    const size_t scratch = PicklerTest::st.taken();
    EXPECT_EQ(unpickle(image, *k.type, *k.type, fdo, &got), 0u) << k.what;
    EXPECT_EQ(rc, k.expect) << k.what;
    // Covers the collection case, whose object would come from fl_con and so would not show in
    // om.calls.
    EXPECT_EQ(got, nullptr) << k.what;
    EXPECT_EQ(om.calls, 0) << k.what;
    EXPECT_EQ(PicklerTest::st.taken(), scratch) << k.what;
  }
}

TEST_F(Unpickling, NullImageGivesItsIndicators) {
  const Type t = type(object({kopt32sint(ctx), kopt32sint(ctx), vc2(4)}), fdo);
  Source s;
  s.bytes = hex("00 00 00 03 02 01 44");
  // A read of more than 2 bytes falls short, which makes the loop below resume as it would on a
  // slow stream.
  s.cap = 2;
  int16_t* ind = nullptr;
  uint32_t n = 0;
  int calls = 0;
  do {
    n = kopenupic(ctx, &s, &kSource, 0, t.tds.data(), &ucbs, &ind, &rc);
  } while (rc == KOPE_ST_MORE && ++calls < 100);
  EXPECT_EQ(rc, KOPE_ST_OK);
  // Four indicators of 2 bytes: one for the object and one for each of its three attributes.
  EXPECT_EQ(n, 8u);
  ASSERT_NE(ind, nullptr);
  EXPECT_EQ(std::vector<int16_t>(ind, ind + 4), (std::vector<int16_t>{0, -1, 0, -1}));

  // Flags 0: not a null image; nothing is allocated for the caller.
  s = Source{};
  s.bytes = hex("00 00 00 03 02 00 44");
  int16_t* none = nullptr;
  // Starts the count again so that the check below sees only the second image.
  om.calls = 0;
  EXPECT_EQ(kopenupic(ctx, &s, &kSource, 0, t.tds.data(), &ucbs, &none, &rc), 0u);
  EXPECT_EQ(rc, KOPE_ST_NOTNULL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(om.calls, 0);
}

// Images whose lengths, counts or offsets point outside their data stop
// the read with a status of its own, and nothing is read outside the image
// (the address sanitizer watches) nor allocated for a size the image
// claims.
TEST_F(Unpickling, ImagesThatReachOutsideTheirDataAreRefused) {
  const Type t = type(object({vc2(100), koptvarray(ctx, kopt32sint(ctx), 1000), koptraw(ctx, 50, &status)}), fdo);
  uint8_t* obj = mem.zeroed(t.size());
  put_ptr(obj + t.offset(1), mem.text("abc"));
  uint8_t* arr = mem.varray(KOPE_VPFX, 2, 4);
  put_ptr(obj + t.offset(2), arr);
  put_ptr(obj + t.offset(3), mem.text("xy"));
  const std::vector<uint8_t> good = pickle(t, obj, t, fdo);
  const uint32_t root = t.size();
  // The three values follow the fixed part in attribute order. The text takes 4 + 3 bytes and the
  // varray 4 bytes of count and 8 of elements, which leaves the raw value last; a raw length of 3
  // instead of 2 therefore reaches one byte past the end.
  const uint32_t text_at = KOPI_FRAME + root;          // text's length word
  const uint32_t varray_at = text_at + 4 + 3;          // varray's count
  const uint32_t raw_at = varray_at + 4 + 8;           // raw's length word
  // Copies the good image and overwrites four bytes in big-endian order, so each case differs from
  // a readable image in one word.
  auto patched = [&](uint32_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    b[at] = static_cast<uint8_t>(v >> 24);
    b[at + 1] = static_cast<uint8_t>(v >> 16);
    b[at + 2] = static_cast<uint8_t>(v >> 8);
    b[at + 3] = static_cast<uint8_t>(v);
    return b;
  };
  // The unpatched image must read first; otherwise the refusals below could have a cause other
  // than the patch.
  void* check = nullptr;
  ASSERT_EQ(unpickle(good, t, t, fdo, &check), root);
  ASSERT_EQ(rc, KOPE_ST_OK);
  EXPECT_EQ(text_of(get_ptr(static_cast<uint8_t*>(check) + t.offset(3))), "xy");
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
  } cases[] = {
      {"text length past the data", patched(text_at, 0xFFFFFFF0u)},
      {"varray count past the data", patched(varray_at, 0x40000000u)},
      {"raw length one past the data", patched(raw_at, 3)},
      {"slot offset past the data", patched(KOPI_FRAME + t.offset(1), 0x00100000u)},
      {"slot offset back into the fixed part", patched(KOPI_FRAME + t.offset(3), 4)},
      {"two slots naming one value", patched(KOPI_FRAME + t.offset(3), root)},
      {"data length that disagrees with the image's length", patched(KOPI_PREAMBLE, 0x7FFFFFFFu)},
      {"prefix length that disagrees with the image's length", patched(6, 0x10u)},
  };
  for (const Case& c : cases) {
    void* got = nullptr;
    // Scratch sizes are checked from here on, so only blocks taken for this case count.
    const size_t big = PicklerTest::st.sizes.size();
    unpickle(c.image, t, t, fdo, &got, 0);
    EXPECT_EQ(rc, KOPE_ST_CORRUPT) << c.what;
    // A mebibyte is far above what this small image needs and far below what the patched words
    // claim: 0x40000000 elements of 4 bytes would be 4 GiB.
    for (size_t i = big; i < PicklerTest::st.sizes.size(); ++i) EXPECT_LT(PicklerTest::st.sizes[i], 1u << 20) << c.what;
    for (const auto& b : om.blocks) EXPECT_LT(b.second, size_t{1} << 20) << c.what;
  }
}

}  // namespace

namespace {

// The fixed part of an object whose attributes are all fixed-size comes
// in one transfer, after the four reads of the framing.
TEST_F(Unpickling, AllFixedAttributesComeInOneTransfer) {
  const Type t = type(object({kopt32sint(ctx), koptnumber(ctx, 10, 0, &status), koptdate(ctx), kopt16sint(ctx)}), fdo);
  uint8_t* obj = mem.zeroed(t.size());
  // Padding bytes get values too, so the comparison of the whole size at the end shows that the
  // fixed part arrives as one run, gaps included.
  for (uint32_t i = 0; i < t.size(); ++i) obj[i] = static_cast<uint8_t>(i + 1);
  const std::vector<uint8_t> image = pickle(t, obj, t, fdo);
  void* got = nullptr;
  EXPECT_EQ(unpickle(image, t, t, fdo, &got), t.size());
  // The count holds only for an uncapped source, where a request is met by a single read.
  EXPECT_EQ(src.reads, 5) << "length, version, prefix length, data length, data";
  EXPECT_EQ(memcmp(got, obj, t.size()), 0);
}

// A varray of objects with text inside, and a CHAR, through both formats.
TEST_F(Unpickling, VarrayOfObjectsRoundTrips) {
  const uint32_t e = object({vc2(12), kopt32sint(ctx)});
  const Type t = type(object({koptchar_sql(ctx, 4, 1, 0, &status), koptvarray(ctx, e, 10)}), fdo);
  uint8_t* obj = mem.zeroed(t.size());
  put_ptr(obj + t.offset(1), mem.text("ab  "));
  const uint32_t esize = 16;  // pointer, then a 4-byte integer padded to 8
  uint8_t* arr = mem.varray(KOPE_VPFX, 3, esize);
  put_ptr(arr, mem.text("one"));
  put_ptr(arr + 2 * esize, mem.text("three"));
  // The integer sits 8 bytes into each 16-byte element, so the third is at 2 * 16 + 8 = 40.
  // Element 1 has an integer but no text.
  for (int32_t j = 0; j < 3; ++j) memcpy(arr + j * esize + 8, &j, 4);
  put_ptr(obj + t.offset(2), arr);
  for (const Fdo* f : {&fdo, &i386}) {
    const Type img = with_layout(t, *f);
    const std::vector<uint8_t> image = pickle(t, obj, img, *f);
    void* got = nullptr;
    // A cap of one byte makes the read stop and resume inside elements as well, in both formats.
    unpickle(image, t, img, *f, &got, 1);
    ASSERT_EQ(rc, KOPE_ST_OK);
    const auto* o = static_cast<const uint8_t*>(got);
    EXPECT_EQ(text_of(get_ptr(o + t.offset(1))), "ab  ");
    const auto* a = static_cast<const uint8_t*>(get_ptr(o + t.offset(2)));
    ASSERT_EQ(kopevcnt(a), 3u);
    EXPECT_EQ(text_of(get_ptr(a)), "one");
    EXPECT_EQ(get_ptr(a + esize), nullptr);
    EXPECT_EQ(text_of(get_ptr(a + 2 * esize)), "three");
    for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(memcmp(a + j * esize + 8, &j, 4), 0);
    EXPECT_EQ(pickle(t, got, img, *f), image);
  }
}

}  // namespace
