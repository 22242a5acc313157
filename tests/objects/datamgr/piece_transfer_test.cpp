// Objects pickled for the two-task layer in pieces of 4096 bytes: the
// piece buffer's write handler, the first piece from kodppic and the rest
// from kodgnxtpc, driven here as the two-task layer drives them, checked
// against the image the pickler writes in one go and read back with the
// data manager's unpickling, in this machine's format and in the i386
// server format. Objects holding collections of element objects (held
// inline and by pointer) take their elements through the element
// callbacks, whose null images the data manager's prefix writer writes.
// Also the whole image written in one run into a stream handle (the
// caller's, or a segmented image made for a caller without one, and its
// free), read back through the handle, filed under an object's REF, and
// refused when its length word cuts it short.
#include "objects/datamgr/piece_transfer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/heap/heap.h"
#include "objects/cache/object_cache.h"
#include "objects/heap/object_heap.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/image_handle.h"
#include "objects/datamgr/local_format.h"
#include "objects/datamgr/object_unpickling.h"
#include "objects/datatypes/collections/collections.h"
#include "objects/fake_data_manager.h"
#include "objects/instances/object_instances.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/image/image_access.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/pickler_formats.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/pickler/user_type_callbacks.h"

namespace {

using objtest::ObjectEnv;
using objtest::protect;
using picklertest::Fdo;

// A growing byte space for the image written in one go.
struct Flat {
  std::vector<uint8_t> bytes;
};
int32_t f_read(void* c, uint32_t off, void* dst, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Flat*>(c);
  uint32_t n = len;
  if (off >= s->bytes.size()) n = 0;
  else if (n > s->bytes.size() - off) n = static_cast<uint32_t>(s->bytes.size() - off);
  if (n != 0) memcpy(dst, s->bytes.data() + off, n);
  *moved = n;
  return n == len ? 0 : 1;
}
int32_t f_write(void* c, uint32_t off, const void* src, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Flat*>(c);
  if (s->bytes.size() < size_t{off} + len) s->bytes.resize(size_t{off} + len);
  memcpy(s->bytes.data() + off, src, len);
  *moved = len;
  return 0;
}
void f_move(void* c, uint32_t to, uint32_t from, uint32_t len) {
  auto* s = static_cast<Flat*>(c);
  memmove(s->bytes.data() + to, s->bytes.data() + from, len);
}
void f_clear(void* c, uint32_t off, uint32_t len) {
  auto* s = static_cast<Flat*>(c);
  if (s->bytes.size() < size_t{off} + len) s->bytes.resize(size_t{off} + len);
  memset(s->bytes.data() + off, 0, len);
}
void f_copy(void* d, uint32_t doff, void* sc, uint32_t soff, uint32_t len) {
  uint32_t moved = 0;
  f_write(d, doff, static_cast<Flat*>(sc)->bytes.data() + soff, len, &moved);
}
const kopmihdl kFlat = {f_read, f_write, f_move, f_clear, f_copy};

// A value held through a pointer: a native length word and the bytes.
struct Held {
  std::vector<uint8_t> mem;
  explicit Held(const std::string& s) : mem(4 + s.size()) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    memcpy(mem.data(), &n, 4);
    memcpy(mem.data() + 4, s.data(), n);
  }
  void* at() { return mem.data(); }
};

std::string held_text(const void* slot) {
  const uint8_t* p = nullptr;
  memcpy(&p, slot, sizeof p);
  if (p == nullptr) return "<none>";
  uint32_t n = 0;
  memcpy(&n, p, 4);
  return std::string(reinterpret_cast<const char*>(p) + 4, n);
}

std::string pattern(size_t n, char base) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(base + i % 23);
  return s;
}

uint8_t gst = 0;

// What a piece-wise write handed out.
struct Sent {
  int32_t first_rc = -99;
  uint32_t first_len = 0;
  bool more = false;             // the more-pieces flag after kodppic
  bool image_is_buffer = false;  // kodppic's image place holds the piece buffer
  std::vector<int32_t> rcs;      // kodgnxtpc's results
  std::vector<uint32_t> lens;    // and the pieces' lengths
  std::vector<uint8_t> image;    // the pieces joined
};

class PieceTransfer : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    ASSERT_NE(ctx, nullptr);
    pctx = kopugp(ctx)->ctx_kopug;
    ASSERT_EQ(protect(ctx, [&] { con = objtest::connect_fake(ctx, &store); }), 0);
    k.gp_kolctx = ctx;
    k.duration_kolctx = KOHD_SESSION;
    k.con_kolctx = con;
    server(format(false));
    pb = std::make_unique<kodppb>();
    area = std::make_unique<kodpca>();
  }
  void TearDown() override {
    for (kolcol* c : made) EXPECT_EQ(kolcpdst(&k, c), 0);
    ObjectEnv::TearDown();
  }
  // A server format of this machine's layout or of i386's, in the local
  // character sets (the pieces, not the conversion of text, are tested
  // here).
  Fdo format(bool i386) {
    const kopfdo* local = kodpgof(ctx);
    return picklertest::make_fdo(i386 ? picklertest::kI386Rep : picklertest::native_rep(),
                                 static_cast<uint16_t>(kopfgcset(local)), static_cast<uint16_t>(kopfgncset(local)));
  }
  // The connection's server format becomes f.
  void server(const Fdo& f) {
    auto* fdo = const_cast<kopfdo*>(kodpgsf(ctx, con));
    memcpy(fdo, f.data(), f.size());
  }
  std::vector<uint8_t> finish(uint32_t o) {
    std::vector<uint8_t> out(koptsize(pctx, o));
    koptinit(pctx, out.data());
    koptreset(pctx);
    return out;
  }
  // The null-structure TDS of a type of n attributes: n + 1 indicators.
  std::vector<uint8_t> nulls_tds(int n) {
    const uint32_t o = koptcadt(pctx);
    for (int i = 0; i <= n; ++i) koptadelt(pctx, o, kopt16sint(pctx));
    return finish(o);
  }
  std::vector<uint8_t> layout(const std::vector<uint8_t>& tds) {
    std::vector<uint8_t> lds(koplsize(tds.data()));
    kopldsinit(tds.data(), kodpgof(ctx), reinterpret_cast<koplds*>(lds.data()));
    return lds;
  }
  // The piece state the two-task layer makes, with the pickler context
  // of the null image or without it.
  kodpps state(bool null_image_context) {
    kodpps ps{};
    ps.callbacks_kodpps = &area->vec_kodpca;
    ps.image_kodpps = pb.get();
    ps.handler_kodpps = &kodppchdl;
    ps.ctx_kodpps = ctx;
    if (null_image_context) ps.npictx_kodpps = kopocpc(ctx);
    return ps;
  }
  // Drives a piece-wise write as the two-task layer does: piece state,
  // buffer and callback area of its own, the first piece from kodppic,
  // the rest from kodgnxtpc until it says the last one came.
  Sent send(const std::vector<uint8_t>& tds, void* instance, const int16_t* nulls, const koplds* olds = nullptr,
            const koplds* slds = nullptr) {
    Sent out;
    kodpps ps = state(true);
    void* image = nullptr;
    uint32_t len = 0;
    out.first_rc = kodppic(ctx, con, tds.data(), olds, slds, instance, nulls, &image, &len, &ps);
    out.first_len = len;
    out.more = ps.more_kodpps != 0;
    out.image_is_buffer = image == pb->buf_kodppb;
    if (out.first_rc == 0) {
      ps.first_kodpps = 1;
      for (int i = 0; i < 1000; ++i) {
        void* piece = nullptr;
        uint32_t n = 0;
        const int32_t rc = kodgnxtpc(&ps, &len, &piece, &n);
        out.rcs.push_back(rc);
        out.lens.push_back(n);
        EXPECT_EQ(piece, pb->buf_kodppb) << "a piece is always the piece buffer";
        if (rc != 0 && rc != KODP_MORE) break;
        out.image.insert(out.image.end(), pb->buf_kodppb, pb->buf_kodppb + n);
        if (rc == 0) break;
      }
    }
    EXPECT_EQ(area->run_kodpca, nullptr) << "the run ended with the write";
    kopodst(ctx, ps.npictx_kodpps);
    return out;
  }
  // The same image written in one go into a flat stream: the data with
  // its prefix left free, then the null image in it.
  std::vector<uint8_t> whole(const std::vector<uint8_t>& tds, void* instance, const int16_t* nulls) {
    Flat f;
    void* image = &f;
    kolctx inner{};
    inner.gp_kolctx = ctx;
    inner.duration_kolctx = 8;
    inner.con_kolctx = con;
    kopefcs v = *kopugp(ctx)->fcs_kopug;
    v.uptsctx_kopefcs = v.uptpctx_kopefcs = v.colctx_kopefcs = &inner;
    uint32_t count = 0;
    const uint32_t plen = nulls != nullptr ? kopinisize(tds.data(), &count) : 0;
    kopectx* run = kopocpc(ctx);
    uint32_t attrno = 0;
    uint8_t st = 0xEE;
    const uint32_t n = kopepic(run, plen, instance, tds.data(), kodpgsf(ctx, con), kodpgof(ctx), nullptr, nullptr, &v,
                               &image, &kFlat, 0, 0, &attrno, &st);
    EXPECT_EQ(st, KOPE_ST_OK);
    EXPECT_EQ(n, f.bytes.size());
    if (nulls != nullptr) {
      kopenpic(run, nulls, tds.data(), &v, &image, &kFlat, KOPI_PREAMBLE, &st);
      EXPECT_EQ(st, KOPE_ST_OK);
    }
    kopodst(ctx, run);
    return f.bytes;
  }
  // Reads an image back into an instance the object cache makes; its
  // null structure and where the image ended.
  void* read_back(const std::vector<uint8_t>& tds, const std::vector<uint8_t>& ntds, std::vector<uint8_t> image,
                  std::vector<int16_t>* nulls_back, int n) {
    void* inst = nullptr;
    void* nulls = nullptr;
    uint32_t end = 0;
    uint32_t size = 0;
    int32_t rc = -1;
    EXPECT_EQ(protect(ctx, [&] {
                rc = kodpunpat(ctx, con, nullptr, nullptr, nullptr, tds.data(), ntds.data(), nullptr, nullptr,
                               nullptr, image.data(), 0, nullptr, &inst, &end, &nulls, &size);
              }),
              0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(end, image.size());
    EXPECT_EQ(size, (n + 1) * sizeof(int16_t));
    if (nulls != nullptr) {
      const auto* p = static_cast<const int16_t*>(nulls);
      nulls_back->assign(p, p + n + 1);
    }
    return inst;
  }
  kolcol* construct(const std::vector<uint8_t>& tds) {
    void* c = nullptr;
    EXPECT_EQ(kolcpcon(&k, tds.data(), &c), 0);
    if (c != nullptr) made.push_back(static_cast<kolcol*>(c));
    return static_cast<kolcol*>(c);
  }

  objtest::FakeStore store;
  uint8_t con = 0;
  kolctx k{};
  kopectx* pctx = nullptr;
  std::unique_ptr<kodppb> pb;
  std::unique_ptr<kodpca> area;
  std::vector<kolcol*> made;
};

// Every piece but the last is full and says more follow; the last says it
// is the last; together they are the image.
void expect_pieces(const Sent& s, const std::vector<uint8_t>& whole) {
  ASSERT_EQ(s.first_rc, 0);
  EXPECT_TRUE(s.image_is_buffer);
  const size_t pieces = (whole.size() + KODP_PIECE - 1) / KODP_PIECE;
  ASSERT_EQ(s.rcs.size(), pieces);
  EXPECT_EQ(s.more, pieces > 1) << "the first piece filled";
  EXPECT_EQ(s.first_len, pieces > 1 ? KODP_PIECE : whole.size());
  for (size_t i = 0; i + 1 < pieces; ++i) {
    EXPECT_EQ(s.rcs[i], KODP_MORE) << "piece " << i;
    EXPECT_EQ(s.lens[i], KODP_PIECE) << "piece " << i;
  }
  EXPECT_EQ(s.rcs.back(), 0);
  EXPECT_EQ(s.lens.back(), whole.size() - (pieces - 1) * KODP_PIECE);
  EXPECT_EQ(s.image, whole);
}

// ---------------------------------------------------------------------------
// The piece buffer's write handler.

TEST_F(PieceTransfer, WriteHandlerFillsOnePieceAndWaitsForItToGo) {
  std::vector<uint8_t> src(16384);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7);
  // Writes in order, and whether the two-task layer took the piece
  // before each.
  const struct {
    const char* name;
    bool sent_before;
    uint32_t offset, length;
    int32_t rc;
    uint32_t count, at;  // what moved, and where in the piece
  } cases[] = {
      {"into an empty piece", false, 0, 100, 0, 100, 0},
      {"up to the end: the rest waits", false, 100, 5000, 1, 3996, 100},
      {"the piece is full and not sent", false, 4096, 10, 1, 0, 0},
      {"the next piece after it went", true, 4096, 4000, 0, 4000, 0},
      {"exactly to the end", false, 8096, 96, 1, 96, 4000},
      {"nothing lands in the full piece", false, 8192, 1, 1, 0, 0},
      {"the third piece", true, 8192, 5, 0, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sent_before) pb->fill_kodppb = 0;
    std::vector<uint8_t> before(pb->buf_kodppb, pb->buf_kodppb + KODP_PIECE);
    uint32_t count = 12345;
    EXPECT_EQ(kodppcbk_write(pb.get(), c.offset, src.data() + c.offset, c.length, &count), c.rc);
    EXPECT_EQ(count, c.count);
    std::vector<uint8_t> want = before;
    memcpy(want.data() + c.at, src.data() + c.offset, c.count);
    EXPECT_EQ(std::vector<uint8_t>(pb->buf_kodppb, pb->buf_kodppb + KODP_PIECE), want);
  }
  // The other handlers stay inside what the piece holds.
  pb->fill_kodppb = 0;
  uint32_t count = 0;
  kodppcbk_write(pb.get(), 8192, src.data(), 20, &count);
  kodppchdl.clr_kopmihdl(pb.get(), 8192 + 4, 4);
  uint8_t back[40] = {};
  EXPECT_EQ(kodppchdl.read_kopmihdl(pb.get(), 8192, back, 40, &count), 1) << "only 20 bytes are there";
  EXPECT_EQ(count, 20u);
  EXPECT_EQ(memcmp(back, src.data(), 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(back + 4, back + 8), std::vector<uint8_t>(4, 0));
  kodppchdl.move_kopmihdl(pb.get(), 8192 + 20, 8192, 8);
  EXPECT_EQ(pb->fill_kodppb, 28u);
  EXPECT_EQ(memcmp(pb->buf_kodppb + 20, pb->buf_kodppb, 8), 0);
}

// ---------------------------------------------------------------------------
// Objects in pieces.

// {SINT32, VARCHAR2(4000), RAW(2000), VARCHAR2(4000), SINT32} with its
// null structure.
class LargeObjects : public PieceTransfer {
 protected:
  void SetUp() override {
    PieceTransfer::SetUp();
    const uint32_t o = koptcadt(pctx);
    koptadelt(pctx, o, kopt32sint(pctx));
    koptadelt(pctx, o, koptvc2_sql(pctx, 4000, 1, 0, &gst));
    koptadelt(pctx, o, koptraw(pctx, 2000, &gst));
    koptadelt(pctx, o, koptvc2_sql(pctx, 4000, 1, 0, &gst));
    koptadelt(pctx, o, kopt32sint(pctx));
    tds = finish(o);
    ntds = nulls_tds(5);
    lds = layout(tds);
    obj.assign(kopesiz(olds()), 0);
  }
  const koplds* olds() const { return reinterpret_cast<const koplds*>(lds.data()); }
  // The object with texts and raw of these lengths.
  void fill(size_t t1, size_t r, size_t t2) {
    held.clear();
    held.emplace_back(pattern(t1, 'a'));
    held.emplace_back(pattern(r, '0'));
    held.emplace_back(pattern(t2, 'A'));
    const int32_t first = 0x01020304, last = -77;
    memcpy(obj.data() + kopeaof(olds(), 1), &first, 4);
    memcpy(obj.data() + kopeaof(olds(), 5), &last, 4);
    for (int i = 0; i < 3; ++i) {
      void* p = held[i].at();
      memcpy(obj.data() + kopeaof(olds(), 2 + i), &p, sizeof p);
    }
  }
  void expect_equal(const void* back) const {
    const auto* b = static_cast<const uint8_t*>(back);
    for (const uint32_t n : {1u, 5u}) EXPECT_EQ(memcmp(b + kopeaof(olds(), n), obj.data() + kopeaof(olds(), n), 4), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(held_text(b + kopeaof(olds(), 2 + i)), held_text(obj.data() + kopeaof(olds(), 2 + i))) << i;
    }
  }

  std::vector<uint8_t> tds, ntds, lds, obj;
  std::vector<Held> held;
  int16_t nulls[6] = {0, 0, 0, 0, 0, -1};
};

TEST_F(LargeObjects, RoundTripInPiecesInBothFormats) {
  const struct {
    const char* name;
    Fdo fdo;
  } formats[] = {{"native", format(false)}, {"i386", format(true)}};
  fill(3900, 1900, 3900);
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    server(f.fdo);
    const std::vector<uint8_t> expect = whole(tds, obj.data(), nulls);
    ASSERT_GT(expect.size(), 2 * KODP_PIECE) << "three pieces";
    // The layouts made for the run, or those of the pinned type given.
    std::vector<uint8_t> slds(koplsize(tds.data()));
    kopldsinit(tds.data(), kodpgsf(ctx, con), reinterpret_cast<koplds*>(slds.data()));
    for (const bool given : {false, true}) {
      SCOPED_TRACE(given ? "layouts given" : "layouts made");
      const Sent s = given ? send(tds, obj.data(), nulls, olds(), reinterpret_cast<const koplds*>(slds.data()))
                           : send(tds, obj.data(), nulls);
      expect_pieces(s, expect);
      std::vector<int16_t> nulls_back;
      const void* back = read_back(tds, ntds, s.image, &nulls_back, 5);
      ASSERT_NE(back, nullptr);
      expect_equal(back);
      EXPECT_EQ(nulls_back, std::vector<int16_t>(nulls, nulls + 6));
    }
  }
}

// An image that ends exactly where a piece ends has that whole piece as
// its last, and one of exactly 4096 bytes is a single piece.
TEST_F(LargeObjects, ImageEndingAtAPiecesEndKeepsItsLastPiece) {
  const struct {
    uint32_t target;
    size_t t1, t2;
  } cases[] = {{KODP_PIECE, 2000, 1000}, {2 * KODP_PIECE, 3900, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The raw value takes up what the image lacks of the target.
    fill(c.t1, 1000, c.t2);
    const size_t base = whole(tds, obj.data(), nulls).size();
    ASSERT_LT(base, c.target);
    fill(c.t1, 1000 + (c.target - base), c.t2);
    const std::vector<uint8_t> expect = whole(tds, obj.data(), nulls);
    ASSERT_EQ(expect.size(), c.target);
    const Sent s = send(tds, obj.data(), nulls);
    expect_pieces(s, expect);
    EXPECT_EQ(s.lens.back(), KODP_PIECE);
    std::vector<int16_t> nulls_back;
    const void* back = read_back(tds, ntds, s.image, &nulls_back, 5);
    ASSERT_NE(back, nullptr);
    expect_equal(back);
  }
}

// A type without a null structure has no prefix; a small image is one
// piece whose length kodppic gives.
TEST_F(LargeObjects, SmallObjectWithoutNullStructureIsOnePiece) {
  fill(10, 5, 0);
  const std::vector<uint8_t> expect = whole(tds, obj.data(), nullptr);
  EXPECT_EQ(expect[KOPI_PREAMBLE - 1], 0) << "no prefix";
  const Sent s = send(tds, obj.data(), nullptr);
  expect_pieces(s, expect);
  EXPECT_EQ(s.first_len, expect.size());
}

// A write the two-task layer gives up after its first piece is ended: its
// run is released and no more pieces come.
TEST_F(LargeObjects, AbandonedWriteReleasesItsRun) {
  fill(3900, 1900, 3900);
  kodpps ps = state(true);
  void* image = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(kodppic(ctx, con, tds.data(), nullptr, nullptr, obj.data(), nulls, &image, &len, &ps), 0);
  EXPECT_NE(area->run_kodpca, nullptr) << "the run waits for the next piece";
  kodppdrop(&ps);
  EXPECT_EQ(area->run_kodpca, nullptr);
  kodppdrop(&ps);
  void* piece = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(kodgnxtpc(&ps, &len, &piece, &n), KOD_E_PICKLE);
  EXPECT_EQ(n, 0u);
  kopodst(ctx, ps.npictx_kodpps);
}

// Without a piece state the whole image goes in one run into a stream
// handle: a new one over segmented memory when the caller brings none,
// else the caller's. Its bytes are the image the pickler writes in one go
// (the null image at byte 10 as its prefix), and it reads back through
// the handle form of the data manager's unpickling.
TEST_F(LargeObjects, WholeImageGoesIntoAStreamHandle) {
  const struct {
    const char* name;
    Fdo fdo;
  } formats[] = {{"native", format(false)}, {"i386", format(true)}};
  fill(3900, 1900, 3900);
  for (const auto& f : formats) {
    server(f.fdo);
    for (const bool own : {false, true}) {
      for (const bool with_nulls : {true, false}) {
        SCOPED_TRACE(std::string(f.name) + (own ? " caller's image" : " new image") +
                     (with_nulls ? " with null structure" : " without"));
        const int16_t* ns = with_nulls ? nulls : nullptr;
        const std::vector<uint8_t> expect = whole(tds, obj.data(), ns);
        koxsihdl* mine = nullptr;
        if (own) {
          ASSERT_EQ(protect(ctx, [&] { mine = kodpaih(ctx); }), 0);
        }
        void* image = mine;
        uint32_t len = 0;
        int32_t rc = -1;
        ASSERT_EQ(protect(ctx, [&] { rc = kodppic(ctx, con, tds.data(), nullptr, nullptr, obj.data(), ns, &image, &len,
                                                  nullptr); }),
                  0);
        ASSERT_EQ(rc, 0);
        ASSERT_NE(image, nullptr);
        if (own) {
          EXPECT_EQ(image, mine) << "the caller's image is used";
        }
        auto* h = static_cast<koxsihdl*>(image);
        EXPECT_EQ(len, expect.size());
        EXPECT_EQ(koxsisz(ctx, h->strm_koxsihdl), expect.size());
        std::vector<uint8_t> got(expect.size());
        uint32_t n = static_cast<uint32_t>(got.size());
        ASSERT_EQ(protect(ctx, [&] { h->strm_koxsihdl->mthds_kghsstream->read_kghsscbk(ctx, h->strm_koxsihdl, 0,
                                                                                        got.data(), &n); }),
                  0);
        EXPECT_EQ(got, expect);
        void* back = nullptr;
        void* nulls_back = nullptr;
        uint32_t end = 0;
        uint32_t size = 99;
        ASSERT_EQ(protect(ctx, [&] {
                    rc = kodpunp(ctx, con, nullptr, nullptr, nullptr, tds.data(), ntds.data(), nullptr, nullptr, h,
                                 nullptr, &back, &end, &nulls_back, &size);
                  }),
                  0);
        EXPECT_EQ(rc, 0);
        ASSERT_NE(back, nullptr);
        expect_equal(back);
        EXPECT_EQ(end, expect.size());
        if (with_nulls) {
          ASSERT_NE(nulls_back, nullptr);
          const auto* nb = static_cast<const int16_t*>(nulls_back);
          EXPECT_EQ(std::vector<int16_t>(nb, nb + 6), std::vector<int16_t>(nulls, nulls + 6));
        } else {
          EXPECT_EQ(nulls_back, nullptr);
          EXPECT_EQ(size, 0u);
        }
        ASSERT_EQ(protect(ctx, [&] { kodpfih(ctx, h); }), 0);
      }
    }
  }
}

// With the object's REF bytes the instance an image is read into is filed
// in the cache under that REF as an object that exists; an image whose
// length word cuts its data short is refused as damaged (21525).
TEST_F(LargeObjects, UnpickledObjectIsFiledUnderItsRefAndADamagedImageIsRefused) {
  // The cache frees what it holds when the environment ends, after the
  // pickler that would walk these instances: they are freed whole.
  kohugp(ctx)->kohugcbk.kohcbdes = [](kgsmp* c, uint16_t, const void*, const void*, void*, void* instance,
                                      int32_t free) -> int32_t {
    if (free != 0) kohfrm(c, instance, "test instance", nullptr, nullptr);
    return 0;
  };
  fill(100, 50, 100);
  koxsihdl* h = nullptr;
  uint32_t len = 0;
  int32_t rc = -1;
  ASSERT_EQ(protect(ctx, [&] {
              h = kodpaih(ctx);
              void* image = h;
              rc = kodppic(ctx, con, tds.data(), nullptr, nullptr, obj.data(), nulls, &image, &len, nullptr);
            }),
            0);
  ASSERT_EQ(rc, 0);
  uint8_t id[KOIDF_SIZE] = {0x51, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  uint8_t ref[KORFP_BUFFER] = {};
  korfpini(ref, 0, id, 0, 0, nullptr, 0);
  const auto read = [&](void** inst) {
    void* nulls_back = nullptr;
    uint32_t end = 0;
    uint32_t size = 0;
    int32_t out = -1;
    EXPECT_EQ(protect(ctx,
                      [&] {
                        *inst = kohaii(ctx, KOH_TC_OBJECT, con, nullptr, tds.data(), ntds.data(), nullptr, nullptr, 0,
                                       KOHD_SESSION, "test instance", KOHAII_NOCONSTRUCT, nullptr, nullptr, nullptr,
                                       nullptr);
                        out = kodpunp(ctx, con, ref, nullptr, nullptr, tds.data(), ntds.data(), nullptr, nullptr, h,
                                      nullptr, inst, &end, &nulls_back, &size);
                      }),
              0);
    return out;
  };
  void* inst = nullptr;
  ASSERT_EQ(read(&inst), 0);
  expect_equal(inst);
  const kocds* d = kocdsof(inst);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kocdsmag, KOCDS_MAGIC);
  EXPECT_NE(d->kocdsflg & KOCDS_EXS, 0u);
  ASSERT_NE(d->kocdsrfp, nullptr);
  EXPECT_EQ(memcmp(d->kocdsrfp, ref, korfplen(reinterpret_cast<const korfp*>(ref))), 0);

  // The length word now counts only the prefix and a few data bytes.
  const uint8_t cut[4] = {0, 0, 0, 24};
  uint32_t n = sizeof cut;
  ASSERT_EQ(protect(ctx, [&] { h->strm_koxsihdl->mthds_kghsstream->write_kghsscbk(ctx, h->strm_koxsihdl, 0, cut, &n); }),
            0);
  void* other = nullptr;
  EXPECT_EQ(read(&other), KOD_E_PICKLE);
  ASSERT_EQ(protect(ctx, [&] { kodpfih(ctx, h); }), 0);
}

// A write whose stream fails raises the stream's error to the caller; the
// caller's image stays the caller's and the length place is untouched.
TEST_F(LargeObjects, WholeImageIntoAFailingStreamRaisesItsError) {
  fill(10, 5, 0);
  kghsscbk broken = kghssaproc;
  broken.write_kghsscbk = [](kgsmp*, kghsstream*, uint32_t, const void*, uint32_t* n) -> kghssms {
    *n = 0;
    return KGHSSOK;
  };
  koxsihdl* h = nullptr;
  ASSERT_EQ(protect(ctx, [&] { h = kodpaih(ctx); }), 0);
  const kghsscbk* methods = h->strm_koxsihdl->mthds_kghsstream;
  h->strm_koxsihdl->mthds_kghsstream = &broken;
  void* image = h;
  uint32_t len = 77;
  EXPECT_EQ(protect(ctx,
                    [&] { kodppic(ctx, con, tds.data(), nullptr, nullptr, obj.data(), nulls, &image, &len, nullptr); }),
            KOXS_E_SHORT);
  EXPECT_EQ(image, h);
  EXPECT_EQ(len, 77u);
  h->strm_koxsihdl->mthds_kghsstream = methods;
  ASSERT_EQ(protect(ctx, [&] { kodpfih(ctx, h); }), 0);
}

// A piece-wise write of an object with a null structure whose piece state
// has no pickler context for its null image says it failed and touches
// neither the image nor the length place.
TEST_F(LargeObjects, PieceWriteWithoutANullImageContextIsRefused) {
  fill(10, 5, 0);
  kodpps ps = state(false);
  void* image = nullptr;
  uint32_t len = 77;
  EXPECT_EQ(kodppic(ctx, con, tds.data(), nullptr, nullptr, obj.data(), nulls, &image, &len, &ps), KOD_E_PICKLE);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(len, 77u);
  EXPECT_EQ(area->run_kodpca, nullptr);
  EXPECT_EQ(pb->fill_kodppb, 0u);
}

// ---------------------------------------------------------------------------
// Objects holding collections of element objects.

struct ElementShape {
  const char* name;
  int ints;        // SINT32 attributes
  int count;       // elements
  bool by_pointer; // the collection holds its elements through pointers
};

class CollectionObjects : public PieceTransfer, public ::testing::WithParamInterface<ElementShape> {
 protected:
  void SetUp() override {
    PieceTransfer::SetUp();
    const ElementShape& e = GetParam();
    uint32_t o = koptcadt(pctx);
    for (int i = 0; i < e.ints; ++i) koptadelt(pctx, o, kopt32sint(pctx));
    etds = finish(o);
    entds = nulls_tds(e.ints);
    uint8_t* block = kopuaasm(pctx, etds.data(), entds.data());
    ASSERT_NE(block, nullptr);
    const uint32_t c = koptcollection(pctx, koptupt(pctx, KOPT_UPT_ELEMENTS, block), KOLCTNTBL, 0, &gst);
    koptcattr(pctx, c);
    ctds = finish(c);
    pctx->stfre_kopectx(pctx->stmemctx_kopectx, block);
    o = koptcadt(pctx);
    koptadelt(pctx, o, kopt32sint(pctx));
    koptadelt(pctx, o, koptupt(pctx, KOPT_UPT_COLLECTION, ctds.data()));
    tds = finish(o);
    ntds = nulls_tds(2);
    lds = layout(tds);
  }
  const koplds* olds() const { return reinterpret_cast<const koplds*>(lds.data()); }
  int32_t value(int i, int a) const { return i * 1000 + a; }
  int16_t indicator(int i, int a) const { return a != 0 && (i + a) % 7 == 0 ? -1 : 0; }
  // The object {42, the collection of count elements}.
  std::vector<uint8_t> object(kolcol** coll) {
    const ElementShape& e = GetParam();
    *coll = construct(ctds);
    EXPECT_NE(*coll, nullptr);
    if (*coll == nullptr) return {};
    EXPECT_EQ(((*coll)->collmd_kolcol.flag_kolcmd & KOLCMD_POINTER) != 0, e.by_pointer);
    for (int i = 0; i < e.count; ++i) {
      std::vector<int32_t> v(e.ints);
      std::vector<int16_t> n(e.ints + 1);
      for (int a = 0; a < e.ints; ++a) v[a] = value(i, a);
      for (int a = 0; a <= e.ints; ++a) n[a] = indicator(i, a);
      kolcapp(ctx, v.data(), n.data(), *coll);
    }
    std::vector<uint8_t> obj(kopesiz(olds()), 0);
    const int32_t answer = 42;
    memcpy(obj.data() + kopeaof(olds(), 1), &answer, 4);
    memcpy(obj.data() + kopeaof(olds(), 2), coll, sizeof *coll);
    return obj;
  }
  void expect_elements(const void* back) {
    const ElementShape& e = GetParam();
    const auto* b = static_cast<const uint8_t*>(back);
    int32_t answer = 0;
    memcpy(&answer, b + kopeaof(olds(), 1), 4);
    EXPECT_EQ(answer, 42);
    kolcol* got = nullptr;
    memcpy(&got, b + kopeaof(olds(), 2), sizeof got);
    ASSERT_NE(got, nullptr);
    made.push_back(got);
    ASSERT_EQ(kolctsz(ctx, got), e.count);
    for (int i = 0; i < e.count; ++i) {
      void* elem = nullptr;
      void* ind = nullptr;
      ASSERT_EQ(kolcget(ctx, got, i, &elem, &ind), 1) << i;
      ASSERT_NE(elem, nullptr);
      for (int a = 0; a < e.ints; ++a) {
        int32_t v = 0;
        memcpy(&v, static_cast<uint8_t*>(elem) + 4 * a, 4);
        ASSERT_EQ(v, value(i, a)) << "element " << i << " attribute " << a;
      }
      ASSERT_NE(ind, nullptr);
      for (int a = 0; a <= e.ints; ++a) {
        int16_t n = 0;
        memcpy(&n, static_cast<uint8_t*>(ind) + 2 * a, 2);
        ASSERT_EQ(n, indicator(i, a)) << "element " << i << " indicator " << a;
      }
    }
  }

  std::vector<uint8_t> etds, entds, ctds, tds, ntds, lds;
  int16_t nulls[3] = {0, 0, 0};
};

TEST_P(CollectionObjects, RoundTripInPiecesInBothFormats) {
  const struct {
    const char* name;
    Fdo fdo;
  } formats[] = {{"native", format(false)}, {"i386", format(true)}};
  kolcol* coll = nullptr;
  std::vector<uint8_t> obj = object(&coll);
  ASSERT_NE(coll, nullptr);
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    server(f.fdo);
    const std::vector<uint8_t> expect = whole(tds, obj.data(), nulls);
    ASSERT_GT(expect.size(), 2 * KODP_PIECE) << "three pieces or more";
    const Sent s = send(tds, obj.data(), nulls);
    expect_pieces(s, expect);
    EXPECT_EQ(kgegec(ctx, 1), 0);
    std::vector<int16_t> nulls_back;
    const void* back = read_back(tds, ntds, s.image, &nulls_back, 2);
    ASSERT_NE(back, nullptr);
    expect_elements(back);
    EXPECT_EQ(nulls_back, std::vector<int16_t>(nulls, nulls + 3));
  }
}

INSTANTIATE_TEST_SUITE_P(Elements, CollectionObjects,
                         ::testing::Values(ElementShape{"inline", 2, 400, false},
                                           ElementShape{"by_pointer", 20, 120, true}),
                         [](const ::testing::TestParamInfo<ElementShape>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// A collection type's own image.

// Its prefix is the collection's flag byte (and REF, none here), written
// by the prefix-segment writer; the pieces are the image the collection
// pickler writes in one go, and they read back into a collection.
TEST_F(PieceTransfer, CollectionTypeCarriesItsPrefixAcrossPieces) {
  const uint32_t c = koptcollection(pctx, kopt32sint(pctx), KOLCTNTBL, 0, &gst);
  koptcattr(pctx, c);
  const std::vector<uint8_t> ctds = finish(c);
  kolcol* coll = construct(ctds);
  ASSERT_NE(coll, nullptr);
  const int count = 2500;
  for (int32_t i = 0; i < count; ++i) {
    const int16_t ind = i % 11 == 0 ? -1 : 0;
    const int32_t v = i * 3 - 1000;
    kolcapp(ctx, &v, &ind, coll);
  }
  for (const bool i386 : {false, true}) {
    SCOPED_TRACE(i386 ? "i386" : "native");
    server(format(i386));
    Flat f;
    uint8_t st = 0xEE;
    const uint32_t n = kolcpkl(&k, &kFlat, &f, 0, coll, KOPT_UPT_COLLECTION, ctds.data(), &st);
    ASSERT_EQ(st, KOPE_ST_OK);
    ASSERT_EQ(n, f.bytes.size());
    ASSERT_GT(n, 2 * KODP_PIECE);
    EXPECT_EQ(f.bytes[KOPI_PREAMBLE], KOLCOL_IMG_CLIENT) << "the flag byte leads the prefix";
    const Sent s = send(ctds, coll, nullptr);
    expect_pieces(s, f.bytes);
    void* back = nullptr;
    void* nulls = nullptr;
    uint32_t end = 0;
    uint32_t size = 99;
    int32_t rc = -1;
    std::vector<uint8_t> image = s.image;
    ASSERT_EQ(protect(ctx, [&] {
                rc = kodpunpat(ctx, con, nullptr, nullptr, nullptr, ctds.data(), nullptr, nullptr, nullptr,
                               nullptr, image.data(), 0, nullptr, &back, &end, &nulls, &size);
              }),
              0);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(back, nullptr);
    made.push_back(static_cast<kolcol*>(back));
    EXPECT_EQ(end, image.size());
    EXPECT_EQ(nulls, nullptr);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(kolctsz(ctx, static_cast<kolcol*>(back)), count);
    for (int32_t i = 0; i < count; ++i) {
      void* e = nullptr;
      void* ind = nullptr;
      ASSERT_EQ(kolcget(ctx, static_cast<kolcol*>(back), i, &e, &ind), 1);
      int16_t got_ind = 0;
      memcpy(&got_ind, ind, 2);
      ASSERT_EQ(got_ind != 0, i % 11 == 0) << i;
      if (got_ind != 0) continue;
      int32_t v = 0;
      memcpy(&v, e, 4);
      ASSERT_EQ(v, i * 3 - 1000) << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Images over segmented memory.

TEST_F(PieceTransfer, SegmentedImageHoldsBytesAcrossSegmentsAndIsFreed) {
  koxsihdl* h = nullptr;
  ASSERT_EQ(protect(ctx, [&] { h = kodpaih(ctx); }), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->ctx_koxsihdl, ctx);
  EXPECT_EQ(h->off_koxsihdl, 0u);
  EXPECT_EQ(h->spare_koxsihdl, nullptr);
  kghsstream* s = h->strm_koxsihdl;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mthds_kghsstream, &kghssaproc);
  const auto* seg = static_cast<const kghsseg*>(s->data_kghsstream);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->sgitems_kghsseg, KODP_IMAGE_SEGMENT);
  EXPECT_EQ(seg->szitem_kghsseg, 1u);
  std::vector<uint8_t> bytes(3000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  uint32_t n = static_cast<uint32_t>(bytes.size());
  ASSERT_EQ(protect(ctx, [&] { s->mthds_kghsstream->write_kghsscbk(ctx, s, 0, bytes.data(), &n); }), 0);
  EXPECT_EQ(n, bytes.size());
  EXPECT_GE(seg->nalloc_kghsseg, 3 * KODP_IMAGE_SEGMENT) << "three segments hold it";
  std::vector<uint8_t> back(bytes.size());
  n = static_cast<uint32_t>(back.size());
  ASSERT_EQ(protect(ctx, [&] { s->mthds_kghsstream->read_kghsscbk(ctx, s, 0, back.data(), &n); }), 0);
  EXPECT_EQ(back, bytes);
  // Everything it made goes back to the process heap, whose dump names
  // each chunk in use by (the first 15 characters of) its comment.
  const auto dump = [&] {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(protect(ctx, [&] { kghdmp(ctx, ctx->kgsmpg, 0); }), 0);
    return ::testing::internal::GetCapturedStdout();
  };
  const std::string held = dump();
  for (const char* what : {"kodpaih koxsihdl", "kodpaih kghsstream", "kodpaih kghsseg", "kodpaih image"}) {
    EXPECT_NE(held.find(std::string(what).substr(0, 15)), std::string::npos) << what;
  }
  ASSERT_EQ(protect(ctx, [&] { kodpfih(ctx, h); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kodpfih(ctx, nullptr); }), 0);
  const std::string after = dump();
  EXPECT_EQ(after.find("kodpaih"), std::string::npos) << after.substr(0, 2000);
}

}  // namespace
