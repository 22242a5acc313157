// The collection callbacks of the pickler's vector over a started
// environment with a connection whose server format is set per test:
// constructing collections from type descriptors, destroying and copying
// them, the element iterator, and pickling and unpickling collections as
// user-defined-type values, whole and as locator-only images.
#include "objects/datatypes/collections/collection_pickling.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/datatypes/collections/collections.h"
#include "objects/datatypes/datatypes.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/pickler_formats.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/pickler/unpickle/unpickling.h"
#include "objects/pickler/user_type_callbacks.h"

namespace {

using objtest::ObjectEnv;
using objtest::protect;
using picklertest::Fdo;

// A growing byte space whose handler moves at most `cap` bytes a call
// (0: all); `fail_at` makes the n-th write signal an error through the
// environment, as a stream that breaks in the middle of a pickle.
struct Stream {
  std::vector<uint8_t> bytes;
  uint32_t cap = 0;
  int writes = 0;
  int fail_at = 0;
  kgsmp* env = nullptr;
};
int32_t st_read(void* c, uint32_t off, void* dst, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Stream*>(c);
  uint32_t n = s->cap != 0 && len > s->cap ? s->cap : len;
  if (off >= s->bytes.size()) n = 0;
  else if (n > s->bytes.size() - off) n = static_cast<uint32_t>(s->bytes.size() - off);
  if (n != 0) memcpy(dst, s->bytes.data() + off, n);
  *moved = n;
  return n == len ? 0 : 1;
}
int32_t st_write(void* c, uint32_t off, const void* src, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Stream*>(c);
  if (++s->writes == s->fail_at) kgesec0(s->env, s->env->kgefac, 21500);
  const uint32_t n = s->cap != 0 && len > s->cap ? s->cap : len;
  if (s->bytes.size() < size_t{off} + n) s->bytes.resize(size_t{off} + n);
  memcpy(s->bytes.data() + off, src, n);
  *moved = n;
  return n == len ? 0 : 1;
}
void st_move(void* c, uint32_t to, uint32_t from, uint32_t len) {
  auto* s = static_cast<Stream*>(c);
  memmove(s->bytes.data() + to, s->bytes.data() + from, len);
}
void st_clear(void* c, uint32_t off, uint32_t len) {
  auto* s = static_cast<Stream*>(c);
  if (s->bytes.size() < size_t{off} + len) s->bytes.resize(size_t{off} + len);
  memset(s->bytes.data() + off, 0, len);
}
void st_copy(void* d, uint32_t doff, void* sc, uint32_t soff, uint32_t len) {
  auto* s = static_cast<Stream*>(sc);
  uint32_t moved = 0;
  st_write(d, doff, s->bytes.data() + soff, len, &moved);
}
const kopmihdl kStream = {st_read, st_write, st_move, st_clear, st_copy};

// An element value as the collection holds it: inline bytes, or a length
// and bytes held through a pointer (strings and raws).
struct Value {
  std::vector<uint8_t> inline_bytes;
  std::string text;
};

// One element type: the generator of its TDS cell, the element type code
// a collection of it gets, and the value of element i.
struct ElementType {
  const char* name;
  uint32_t (*cell)(kopectx* p);
  uint16_t tc;
  Value (*value)(int i);
};

Value bytes_value(size_t n, uint8_t base, int i) {
  Value v;
  v.inline_bytes.assign(n, 0);
  for (size_t b = 0; b < n; ++b) v.inline_bytes[b] = static_cast<uint8_t>(base + i * 3 + b);
  return v;
}
Value number_value(int i) {
  Value v;
  v.inline_bytes.assign(22, 0);
  v.inline_bytes[0] = 2;
  v.inline_bytes[1] = 0xC1;
  v.inline_bytes[2] = static_cast<uint8_t>(2 + i);
  return v;
}
Value text_value(int i) {
  Value v;
  v.text = std::string("elem-") + std::to_string(i);
  return v;
}
uint8_t gst = 0;

const ElementType kScalars[] = {
    {"NUMBER", [](kopectx* p) { return koptnumber(p, 10, 0, &gst); }, 2, number_value},
    {"DOUBLE", [](kopectx* p) { return koptdouble(p); }, 22, [](int i) { return bytes_value(8, 0x40, i); }},
    {"SINT8", [](kopectx* p) { return kopt8sint(p); }, 27, [](int i) { return bytes_value(1, 0x81, i); }},
    {"SINT16", [](kopectx* p) { return kopt16sint(p); }, 28, [](int i) { return bytes_value(2, 0x12, i); }},
    {"SINT32", [](kopectx* p) { return kopt32sint(p); }, 29, [](int i) { return bytes_value(4, 0x21, i); }},
    {"UINT8", [](kopectx* p) { return kopt8uint(p); }, 23, [](int i) { return bytes_value(1, 0x91, i); }},
    {"UINT16", [](kopectx* p) { return kopt16uint(p); }, 25, [](int i) { return bytes_value(2, 0x31, i); }},
    {"UINT32", [](kopectx* p) { return kopt32uint(p); }, 26, [](int i) { return bytes_value(4, 0x51, i); }},
    {"VARCHAR2", [](kopectx* p) { return koptvc2_sql(p, 20, 1, 0, &gst); }, 9, text_value},
    {"CHAR", [](kopectx* p) { return koptchar_sql(p, 10, 1, 0, &gst); }, 9, text_value},
    {"RAW", [](kopectx* p) { return koptraw(p, 20, &gst); }, 95, text_value},
};

class CollectionPickling : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    con = objtest::connect_fake(ctx, &store);
    k.gp_kolctx = ctx;
    k.duration_kolctx = KOHD_SESSION;
    k.con_kolctx = con;
    pctx = kopugp(ctx)->ctx_kopug;
    server(picklertest::native_fdo());
  }
  void TearDown() override {
    for (kolcol* c : made) EXPECT_EQ(kolcpdst(&k, c), 0);
    ObjectEnv::TearDown();
  }
  // The connection's server format descriptor becomes f.
  void server(const Fdo& f) {
    auto* fdo = const_cast<kopfdo*>(kodpgsf(ctx, con));
    memcpy(fdo, f.data(), f.size());
  }
  // The TDS of a collection type of the given element, generated in the
  // environment's pickler context.
  std::vector<uint8_t> collection_tds(uint32_t (*cell)(kopectx*), kolctyp kind, uint32_t bound = 0) {
    uint8_t st = 0;
    const uint32_t c = koptcollection(pctx, cell(pctx), kind, bound, &st);
    koptcattr(pctx, c);
    std::vector<uint8_t> out(koptsize(pctx, c));
    koptinit(pctx, out.data());
    koptreset(pctx);
    return out;
  }
  // An object type of a 32-bit integer and an attribute of the collection
  // type ctds: its TDS, its layout in the local format and the offset of
  // the collection attribute.
  struct Holder {
    std::vector<uint8_t> tds;
    std::vector<uint8_t> lds;
    uint32_t at_coll = 0;
    const koplds* layout() const { return reinterpret_cast<const koplds*>(lds.data()); }
  };
  Holder holder_of(const std::vector<uint8_t>& ctds) {
    const uint32_t o = koptcadt(pctx);
    koptadelt(pctx, o, kopt32sint(pctx));
    koptadelt(pctx, o, koptupt(pctx, KOPT_UPT_COLLECTION, ctds.data()));
    Holder h;
    h.tds.resize(koptsize(pctx, o));
    koptinit(pctx, h.tds.data());
    koptreset(pctx);
    h.lds.resize(koplsize(h.tds.data()));
    kopldsinit(h.tds.data(), kodpgof(ctx), reinterpret_cast<koplds*>(h.lds.data()));
    h.at_coll = kopeaof(h.layout(), 2);
    return h;
  }
  // The environment's callbacks with the object memory mem, and this
  // fixture's collection context for the user-type and collection calls.
  kopefcs callbacks(kopodc* mem) {
    kopefcs v = *kopugp(ctx)->fcs_kopug;
    v.omemctx_kopefcs = mem;
    v.uptsctx_kopefcs = v.uptpctx_kopefcs = v.uptupctx_kopefcs = v.colctx_kopefcs = &k;
    return v;
  }
  kolcol* construct(const std::vector<uint8_t>& tds) {
    void* c = nullptr;
    EXPECT_EQ(kolcpcon(&k, tds.data(), &c), 0);
    if (c != nullptr) made.push_back(static_cast<kolcol*>(c));
    return static_cast<kolcol*>(c);
  }
  // Appends v (null when ind is -1).
  void append(kolcol* c, const Value& v, int16_t ind = 0) {
    if (!v.inline_bytes.empty()) {
      kolcapp(ctx, v.inline_bytes.data(), &ind, c);
      return;
    }
    std::vector<uint8_t> buf(4 + v.text.size() + 1, 0);
    const uint32_t n = static_cast<uint32_t>(v.text.size());
    memcpy(buf.data(), &n, 4);
    memcpy(buf.data() + 4, v.text.data(), n);
    kolcapp(ctx, buf.data(), &ind, c);
  }
  // Element idx as a Value shaped like `like`, and its indicator.
  Value element(kolcol* c, int32_t idx, const Value& like, int16_t* ind) {
    void* e = nullptr;
    void* i = nullptr;
    Value v;
    if (kolcget(ctx, c, idx, &e, &i) == 0) return v;
    *ind = 0;
    if (i != nullptr) memcpy(ind, i, 2);
    if (!like.inline_bytes.empty()) {
      v.inline_bytes.assign(static_cast<uint8_t*>(e), static_cast<uint8_t*>(e) + like.inline_bytes.size());
    } else if (e != nullptr && (e = *static_cast<void**>(e)) != nullptr) {
      // A string or raw element's slot holds the value's address.
      uint32_t n = 0;
      memcpy(&n, e, 4);
      v.text.assign(static_cast<char*>(e) + 4, n);
    }
    return v;
  }
  // Pickles coll as a code-251 value, calling again while the stream
  // takes less; the image.
  std::vector<uint8_t> pickle(kolcol* coll, const std::vector<uint8_t>& tds, uint32_t cap = 0, int* calls = nullptr) {
    Stream s;
    s.cap = cap;
    s.env = ctx;
    uint8_t st = 0;
    uint32_t n = 0;
    int c = 0;
    do {
      n = kolcpkl(&k, &kStream, &s, 0, coll, KOPT_UPT_COLLECTION, tds.data(), &st);
      ++c;
    } while (st == KOPE_ST_MORE && c < 100000);
    EXPECT_EQ(st, KOPE_ST_OK);
    EXPECT_EQ(n, s.bytes.size());
    if (calls != nullptr) *calls = c;
    return s.bytes;
  }
  // Unpickles through a stream that gives at most cap bytes a read (0: all),
  // calling again while the run asks to be; the calls it took.
  int32_t unpickle(const std::vector<uint8_t>& image, const std::vector<uint8_t>& tds, kolcol** coll,
                   uint32_t cap = 0, int* calls = nullptr) {
    Stream s;
    s.bytes = image;
    s.env = ctx;
    s.cap = cap;
    uint8_t st = 0;
    int32_t rc = 0;
    int c = 0;
    do {
      rc = kolcpupkl(&k, &kStream, &s, 0, coll, KOPT_UPT_COLLECTION, tds.data(), &st);
      ++c;
    } while (rc == 0 && st == KOPE_ST_MORE && c < 100000);
    EXPECT_EQ(st, KOPE_ST_OK);
    if (calls != nullptr) *calls = c;
    return rc;
  }
  void keep(kolcol* c) {
    if (c != nullptr) made.push_back(c);
  }

  objtest::FakeStore store;
  uint8_t con = 0;
  kolctx k{};
  kopectx* pctx = nullptr;
  std::vector<kolcol*> made;
};

// ---------------------------------------------------------------------------
// Construct, destroy.

TEST_F(CollectionPickling, ConstructsFromTheCollectionTypesDescriptor) {
  for (const ElementType& e : kScalars) {
    SCOPED_TRACE(e.name);
    kolcol* c = construct(collection_tds(e.cell, KOLCTNTBL));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->collmd_kolcol.tc_kolcmd, e.tc);
    EXPECT_EQ(c->collmd_kolcol.coltyp_kolcmd, KOLCTNTBL);
    EXPECT_EQ(c->collmd_kolcol.max_kolcmd, -1);
    EXPECT_EQ(c->collmd_kolcol.duration_kolcmd, KOHD_SESSION);
    EXPECT_EQ(c->collmd_kolcol.con_kolcmd, con);
    EXPECT_EQ(c->collmd_kolcol.flag_kolcmd & KOLCMD_INDICATORS, KOLCMD_INDICATORS);
    EXPECT_EQ(c->imgflg_kolcol, KOLCOL_IMG_CLIENT);
    EXPECT_NE(c->scoll_kolcol, nullptr);
    EXPECT_EQ(kolcpsiz(&k, c), 0u);
  }
  // A varray keeps its bound; CHAR elements become VARCHAR elements of the
  // declared length.
  kolcol* v = construct(collection_tds([](kopectx* p) { return koptchar_sql(p, 12, 1, 0, &gst); }, KOLCTVARY, 7));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->collmd_kolcol.tc_kolcmd, KOLC_TC_VARCHAR);
  EXPECT_EQ(v->collmd_kolcol.max_kolcmd, 7);
  EXPECT_EQ(v->collmd_kolcol.elmmd_kolcmd.maxelmsiz_kolcmd, 12);
  EXPECT_EQ(kolcpdst(&k, nullptr), 0);
}

// ---------------------------------------------------------------------------
// Round trips of collection-type roots.

TEST_F(CollectionPickling, ScalarCollectionsRoundTripInBothFormats) {
  const struct {
    const char* name;
    Fdo fdo;
  } formats[] = {{"native", picklertest::native_fdo()}, {"i386", picklertest::i386_fdo()}};
  for (const auto& f : formats) {
    server(f.fdo);
    for (const ElementType& e : kScalars) {
      SCOPED_TRACE(std::string(f.name) + " " + e.name);
      const std::vector<uint8_t> tds = collection_tds(e.cell, KOLCTNTBL);
      kolcol* c = construct(tds);
      ASSERT_NE(c, nullptr);
      for (int i = 0; i < 3; ++i) append(c, e.value(i), i == 1 ? -1 : 0);
      const std::vector<uint8_t> image = pickle(c, tds);
      ASSERT_GT(image.size(), KOPI_FRAME);
      EXPECT_EQ(image[KOPI_PREAMBLE], KOLCOL_IMG_CLIENT) << "elements and storage";
      kolcol* back = nullptr;
      ASSERT_EQ(unpickle(image, tds, &back), 0);
      keep(back);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->collmd_kolcol.tc_kolcmd, e.tc);
      EXPECT_EQ(kolctsz(ctx, back), 3);
      EXPECT_EQ(back->imgflg_kolcol, KOLCOL_IMG_CLIENT);
      for (int i = 0; i < 3; ++i) {
        int16_t ind = 7;
        const Value want = e.value(i);
        const Value got = element(back, i, want, &ind);
        if (i == 1) {
          EXPECT_NE(ind, 0) << "element 1 stays null";
          continue;
        }
        EXPECT_EQ(ind, 0) << i;
        EXPECT_EQ(got.inline_bytes, want.inline_bytes) << i;
        EXPECT_EQ(got.text, want.text) << i;
      }
      // What was read pickles into the same image.
      EXPECT_EQ(pickle(back, tds), image);
    }
  }
}

// A collection held by an object (code 251) goes through the user-type
// callbacks into the collection's own pickling and back, in each format.
TEST_F(CollectionPickling, NamedCollectionAttributesRoundTripThroughTheUserTypeCallbacks) {
  const std::vector<uint8_t> ctds = collection_tds([](kopectx* p) { return koptvc2_sql(p, 20, 1, 0, &gst); },
                                                   KOLCTVARY, 5);
  uint8_t st = 0;
  const Holder holder = holder_of(ctds);
  const std::vector<uint8_t>& otds = holder.tds;
  const kopfdo* local = kodpgof(ctx);
  const koplds* olds = holder.layout();
  const uint32_t at_coll = holder.at_coll;

  kolcol* c = construct(ctds);
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 4; ++i) append(c, text_value(i));
  std::vector<uint8_t> obj(kopesiz(olds), 0);
  const int32_t n = 0x01020304;
  memcpy(obj.data(), &n, 4);
  memcpy(obj.data() + at_coll, &c, sizeof c);

  kopodc mem = {ctx, KOHD_SESSION};
  kopefcs v = callbacks(&mem);
  for (const Fdo& f : {picklertest::native_fdo(), picklertest::i386_fdo()}) {
    server(f);
    Stream s;
    s.env = ctx;
    void* image = &s;
    uint32_t attrno = 0;
    kopectx* run = kopocpc(ctx);
    const uint32_t len = kopepic(run, 0, obj.data(), otds.data(), reinterpret_cast<const kopfdo*>(f.data()), local,
                                 nullptr, nullptr, &v, &image, &kStream, 0, 0, &attrno, &st);
    kopodst(ctx, run);
    ASSERT_EQ(st, KOPE_ST_OK);
    ASSERT_EQ(len, s.bytes.size());
    void* back = nullptr;
    run = kopocpc(ctx);
    kopeupic(run, &s, &kStream, 0, otds.data(), reinterpret_cast<const kopfdo*>(f.data()), local, nullptr, nullptr,
             &v, &back, 0, &attrno, &st);
    kopodst(ctx, run);
    ASSERT_EQ(st, KOPE_ST_OK);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(memcmp(back, &n, 4), 0);
    kolcol* got = nullptr;
    memcpy(&got, static_cast<uint8_t*>(back) + at_coll, sizeof got);
    ASSERT_NE(got, nullptr);
    keep(got);
    EXPECT_EQ(got->collmd_kolcol.coltyp_kolcmd, KOLCTVARY);
    EXPECT_EQ(got->collmd_kolcol.max_kolcmd, 5);
    ASSERT_EQ(kolctsz(ctx, got), 4);
    for (int i = 0; i < 4; ++i) {
      int16_t ind = 0;
      EXPECT_EQ(element(got, i, text_value(i), &ind).text, text_value(i).text);
    }
  }
}

// A stream that gives one byte a read: the collection, alone or as an
// object's attribute, is read over many calls and comes out as from a
// stream that gives everything at once.
TEST_F(CollectionPickling, UnpicklingGoesOnWhenTheStreamGivesOneByteAtATime) {
  const std::vector<uint8_t> ctds = collection_tds([](kopectx* p) { return koptvc2_sql(p, 20, 1, 0, &gst); },
                                                   KOLCTVARY, 5);
  kolcol* c = construct(ctds);
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 4; ++i) append(c, text_value(i));
  const std::vector<uint8_t> image = pickle(c, ctds);

  // The collection by itself.
  kolcol* alone = nullptr;
  int calls = 0;
  ASSERT_EQ(unpickle(image, ctds, &alone, 1, &calls), 0);
  keep(alone);
  EXPECT_GT(calls, 20);
  EXPECT_EQ(k.upstate_kolctx, nullptr) << "the run ended with the last call";
  EXPECT_EQ(k.upctx_kolctx, nullptr);
  ASSERT_NE(alone, nullptr);
  ASSERT_EQ(kolctsz(ctx, alone), 4);
  for (int i = 0; i < 4; ++i) {
    int16_t ind = 0;
    EXPECT_EQ(element(alone, i, text_value(i), &ind).text, text_value(i).text);
  }
  EXPECT_EQ(alone->imgflg_kolcol, image[KOPI_PREAMBLE]);

  // As an attribute of an object read through the pickler's own entry.
  uint8_t st = 0;
  const Holder holder = holder_of(ctds);
  const std::vector<uint8_t>& otds = holder.tds;
  const kopfdo* local = kodpgof(ctx);
  const koplds* olds = holder.layout();
  const uint32_t at_coll = holder.at_coll;
  std::vector<uint8_t> obj(kopesiz(olds), 0);
  const int32_t n = 0x0A0B0C0D;
  memcpy(obj.data(), &n, 4);
  memcpy(obj.data() + at_coll, &c, sizeof c);
  kopodc mem = {ctx, KOHD_SESSION};
  kopefcs v = callbacks(&mem);
  server(picklertest::native_fdo());
  Stream s;
  s.env = ctx;
  void* img = &s;
  uint32_t attrno = 0;
  kopectx* run = kopocpc(ctx);
  kopepic(run, 0, obj.data(), otds.data(), local, local, nullptr, nullptr, &v, &img, &kStream, 0, 0, &attrno, &st);
  kopodst(ctx, run);
  ASSERT_EQ(st, KOPE_ST_OK);
  s.cap = 1;
  void* back = nullptr;
  run = kopocpc(ctx);
  calls = 0;
  do {
    kopeupic(run, &s, &kStream, 0, otds.data(), local, local, nullptr, nullptr, &v, &back, 0, &attrno, &st);
    ++calls;
  } while (st == KOPE_ST_MORE && calls < 100000);
  kopodst(ctx, run);
  ASSERT_EQ(st, KOPE_ST_OK);
  EXPECT_GT(calls, 20);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(memcmp(back, &n, 4), 0);
  kolcol* got = nullptr;
  memcpy(&got, static_cast<uint8_t*>(back) + at_coll, sizeof got);
  ASSERT_NE(got, nullptr) << "the attribute keeps the collection its reader made";
  keep(got);
  ASSERT_EQ(kolctsz(ctx, got), 4);
  for (int i = 0; i < 4; ++i) {
    int16_t ind = 0;
    EXPECT_EQ(element(got, i, text_value(i), &ind).text, text_value(i).text);
  }
  EXPECT_EQ(k.upstate_kolctx, nullptr);
}

// ---------------------------------------------------------------------------
// Locator-only images.

TEST_F(CollectionPickling, CollectionKnownOnlyByRefPicklesToItsPrefix) {
  const std::vector<uint8_t> tds = collection_tds([](kopectx* p) { return kopt32sint(p); }, KOLCTNTBL);
  const objtest::RefBytes ref = objtest::object_ref(5);
  const uint32_t L = static_cast<uint32_t>(ref.size()) - 2;
  uint8_t snap[KOLC_SNAPSHOT];
  for (uint32_t i = 0; i < sizeof snap; ++i) snap[i] = static_cast<uint8_t>(0xA0 + i);
  kolcol coll{};
  coll.collmd_kolcol.coltyp_kolcmd = KOLCTNTBL;
  coll.imgflg_kolcol = 0x4;
  std::vector<uint8_t> body = ref;
  coll.pref_kolcol = body.data();
  coll.snap_kolcol = snap;
  const std::vector<uint8_t> image = pickle(&coll, tds);
  // Preamble, flags byte (no storage: 0x2 not added), REF, snapshot.
  ASSERT_EQ(image.size(), KOPI_PREAMBLE + L + 27);
  EXPECT_EQ(picklertest::hex("00 00 00") == std::vector<uint8_t>(image.begin(), image.begin() + 3), true);
  EXPECT_EQ(image[3], L + 27 + 6);
  EXPECT_EQ(image[KOPI_PREAMBLE], 0x4);
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + KOPI_PREAMBLE + 1, image.begin() + KOPI_PREAMBLE + 3 + L), ref);
  EXPECT_EQ(memcmp(image.data() + KOPI_PREAMBLE + 3 + L, snap, sizeof snap), 0);
  EXPECT_EQ(k.rs_kolctx.restarted_kolrspcl, 0);
  EXPECT_EQ(k.rs_kolctx.npictx_kolrspcl, nullptr);

  // Read back: a record without storage, the same REF and snapshot, the
  // prefix byte as its image flags; a record with storage is emptied first.
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "into an existing record" : "into none");
    kolcol* back = nullptr;
    if (existing) {
      back = construct(tds);
      made.pop_back();
      append(back, bytes_value(4, 1, 0));
    }
    ASSERT_EQ(unpickle(image, tds, &back), 0);
    keep(back);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->scoll_kolcol, nullptr);
    EXPECT_EQ(back->imgflg_kolcol, 0x4);
    EXPECT_EQ(back->collmd_kolcol.coltyp_kolcmd, KOLCTNTBL);
    EXPECT_EQ(back->collmd_kolcol.con_kolcmd, con);
    ASSERT_NE(back->pref_kolcol, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(back->pref_kolcol, back->pref_kolcol + ref.size()), ref);
    ASSERT_NE(back->snap_kolcol, nullptr);
    EXPECT_EQ(memcmp(back->snap_kolcol, snap, sizeof snap), 0);
    // And it pickles into the same locator image.
    EXPECT_EQ(pickle(back, tds), image);
  }
}

// The prefix is built in 64 bytes: a REF body of more than 37 bytes is
// refused before anything is written or allocated.
TEST_F(CollectionPickling, RefTooLongForThePrefixIsRefused) {
  const std::vector<uint8_t> tds = collection_tds([](kopectx* p) { return kopt32sint(p); }, KOLCTNTBL);
  for (uint32_t L : {37u, 38u}) {
    SCOPED_TRACE(L);
    std::vector<uint8_t> body(L + 2, 0x5A);
    body[0] = 0;
    body[1] = static_cast<uint8_t>(L);
    uint8_t snap[KOLC_SNAPSHOT] = {};
    kolcol coll{};
    coll.collmd_kolcol.coltyp_kolcmd = KOLCTNTBL;
    coll.pref_kolcol = body.data();
    coll.snap_kolcol = snap;
    Stream s;
    s.env = ctx;
    uint8_t st = 0xEE;
    const uint32_t n = kolcpkl(&k, &kStream, &s, 0, &coll, KOPT_UPT_COLLECTION, tds.data(), &st);
    if (L == 37) {
      EXPECT_EQ(st, KOPE_ST_OK);
      EXPECT_EQ(n, KOPI_PREAMBLE + L + 27);
      continue;
    }
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(st, KOPE_ST_CALLBACK);
    EXPECT_TRUE(s.bytes.empty());
    EXPECT_EQ(k.rs_kolctx.restarted_kolrspcl, 0);
    ASSERT_EQ(kgegec(ctx, 1), objtest::kInternalError);
    EXPECT_EQ(objtest::first_argument(ctx), static_cast<uintptr_t>(KOLC_I_PREFIX));
    kgeres(ctx);
  }
}

// ---------------------------------------------------------------------------
// Unpickling into existing collections.

TEST_F(CollectionPickling, UnpicklingIntoExistingCollections) {
  const auto sint = [](kopectx* p) { return kopt32sint(p); };
  // Three elements into a nested table of five: size 3, the last two
  // positions trimmed.
  const std::vector<uint8_t> nt = collection_tds(sint, KOLCTNTBL);
  kolcol* three = construct(nt);
  for (int i = 0; i < 3; ++i) append(three, bytes_value(4, 0x10, i));
  const std::vector<uint8_t> image = pickle(three, nt);
  kolcol* five = construct(nt);
  for (int i = 0; i < 5; ++i) append(five, bytes_value(4, 0x70, i));
  kolcol* target = five;
  ASSERT_EQ(unpickle(image, nt, &target), 0);
  EXPECT_EQ(target, five) << "filled in place";
  EXPECT_EQ(kolctsz(ctx, five), 3);
  EXPECT_EQ(kolcpsiz(&k, five), 3u);
  for (int i = 0; i < 5; ++i) {
    int16_t ind = 0;
    const Value got = element(five, i, bytes_value(4, 0, 0), &ind);
    if (i < 3) {
      EXPECT_EQ(got.inline_bytes, bytes_value(4, 0x10, i).inline_bytes) << i;
    } else {
      EXPECT_EQ(kolcexi(ctx, five, i), 0) << i;
    }
  }
  // Into an index-by table: its elements are deleted first, the image's
  // indexes kept.
  const std::vector<uint8_t> it = collection_tds(sint, KOLCTITBL);
  kolcol* src = construct(it);
  const Value a = bytes_value(4, 0x10, 0);
  const Value b = bytes_value(4, 0x10, 1);
  int16_t ok = 0;
  kolcase(ctx, 7, a.inline_bytes.data(), &ok, src);
  kolcase(ctx, -3, b.inline_bytes.data(), &ok, src);
  const std::vector<uint8_t> img2 = pickle(src, it);
  kolcol* dst = construct(it);
  kolcase(ctx, 100, a.inline_bytes.data(), &ok, dst);
  kolcase(ctx, 7, b.inline_bytes.data(), &ok, dst);
  ASSERT_EQ(unpickle(img2, it, &dst), 0);
  EXPECT_EQ(kolcpsiz(&k, dst), 2u);
  EXPECT_EQ(kolcexi(ctx, dst, 100), 0);
  int16_t ind = 0;
  EXPECT_EQ(element(dst, 7, a, &ind).inline_bytes, a.inline_bytes);
  EXPECT_EQ(element(dst, -3, b, &ind).inline_bytes, b.inline_bytes);
  // No image: an existing collection is emptied, an absent one made empty.
  ASSERT_EQ(kolcpupkl(&k, &kStream, nullptr, KOPE_NO_IMAGE, &dst, KOPT_UPT_COLLECTION, it.data(), &gst), 0);
  EXPECT_EQ(kolcpsiz(&k, dst), 0u);
  kolcol* none = nullptr;
  ASSERT_EQ(kolcpupkl(&k, &kStream, nullptr, KOPE_NO_IMAGE, &none, KOPT_UPT_COLLECTION, it.data(), &gst), 0);
  keep(none);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(kolcpsiz(&k, none), 0u);
}

// ---------------------------------------------------------------------------
// Pickles over several calls.

TEST_F(CollectionPickling, PickleOverSeveralCallsKeepsOnePicklerContext) {
  const std::vector<uint8_t> tds = collection_tds([](kopectx* p) { return koptvc2_sql(p, 20, 1, 0, &gst); },
                                                  KOLCTNTBL);
  kolcol* c = construct(tds);
  for (int i = 0; i < 5; ++i) append(c, text_value(i));
  const std::vector<uint8_t> flat = pickle(c, tds);
  Stream s;
  s.cap = 1;
  s.env = ctx;
  uint8_t st = 0;
  uint32_t n = kolcpkl(&k, &kStream, &s, 0, c, KOPT_UPT_COLLECTION, tds.data(), &st);
  ASSERT_EQ(st, KOPE_ST_MORE);
  const kopectx* first = k.rs_kolctx.pctx_kolrspcl;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(k.rs_kolctx.restarted_kolrspcl, 1);
  int calls = 1;
  while (st == KOPE_ST_MORE && calls < 100000) {
    EXPECT_EQ(k.rs_kolctx.pctx_kolrspcl, first);
    n = kolcpkl(&k, &kStream, &s, 0, c, KOPT_UPT_COLLECTION, tds.data(), &st);
    ++calls;
  }
  EXPECT_EQ(st, KOPE_ST_OK);
  EXPECT_GT(calls, 20);
  EXPECT_EQ(n, flat.size());
  EXPECT_EQ(s.bytes, flat);
  EXPECT_EQ(k.rs_kolctx.restarted_kolrspcl, 0);
  EXPECT_EQ(k.rs_kolctx.pctx_kolrspcl, nullptr);
  EXPECT_EQ(k.rs_kolctx.callbacks_kolrspcl, nullptr);
}

// A stream that breaks in the middle of a pickle across calls: the error
// comes back as a status, and what the first call made is given back.
TEST_F(CollectionPickling, PickleAbandonedByAnErrorReleasesItsContexts) {
  const std::vector<uint8_t> tds = collection_tds([](kopectx* p) { return kopt32sint(p); }, KOLCTNTBL);
  kolcol* c = construct(tds);
  for (int i = 0; i < 5; ++i) append(c, bytes_value(4, 0, i));
  Stream s;
  s.cap = 2;
  s.env = ctx;
  s.fail_at = 6;
  uint8_t st = KOPE_ST_MORE;
  uint32_t n = 0;
  int calls = 0;
  while (st == KOPE_ST_MORE && calls < 1000) {
    n = kolcpkl(&k, &kStream, &s, 0, c, KOPT_UPT_COLLECTION, tds.data(), &st);
    ++calls;
  }
  EXPECT_GT(calls, 1) << "the error came in a later call than the first";
  EXPECT_EQ(st, KOPE_ST_CALLBACK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(kgegec(ctx, 1), 21500);
  kgeres(ctx);
  EXPECT_EQ(k.rs_kolctx.restarted_kolrspcl, 0);
  EXPECT_EQ(k.rs_kolctx.pctx_kolrspcl, nullptr);
  EXPECT_EQ(k.rs_kolctx.callbacks_kolrspcl, nullptr);
  // The next pickle starts afresh and completes.
  EXPECT_FALSE(pickle(c, tds).empty());
}

// ---------------------------------------------------------------------------
// Copies, and collections of objects.

TEST_F(CollectionPickling, CopiesAreIndependent) {
  const std::vector<uint8_t> tds = collection_tds([](kopectx* p) { return koptvc2_sql(p, 20, 1, 0, &gst); },
                                                  KOLCTNTBL);
  kolcol* src = construct(tds);
  for (int i = 0; i < 3; ++i) append(src, text_value(i));
  // Into none, into the source itself (a new record) and into an existing
  // collection.
  kolcol* fresh = nullptr;
  ASSERT_EQ(kolcpcpy(&k, src, &fresh), 0);
  keep(fresh);
  kolcol* self = src;
  ASSERT_EQ(kolcpcpy(&k, src, &self), 0);
  ASSERT_NE(self, src);
  keep(self);
  kolcol* existing = construct(tds);
  append(existing, text_value(9));
  kolcol* place = existing;
  ASSERT_EQ(kolcpcpy(&k, src, &place), 0);
  EXPECT_EQ(place, existing);
  // The source changes and then goes; the copies keep their elements.
  append(src, text_value(8));
  made.erase(made.begin());
  EXPECT_EQ(kolcpdst(&k, src), 0);
  for (kolcol* c : {fresh, self, existing}) {
    EXPECT_EQ(kolctsz(ctx, c), 3);
    EXPECT_EQ(c->pref_kolcol, nullptr);
    for (int i = 0; i < 3; ++i) {
      int16_t ind = 0;
      EXPECT_EQ(element(c, i, text_value(i), &ind).text, text_value(i).text) << i;
    }
  }
  // Different collection types do not copy into each other.
  kolcol* other = construct(collection_tds([](kopectx* p) { return kopt32sint(p); }, KOLCTNTBL));
  kolcol* p = other;
  EXPECT_EQ(kolcpcpy(&k, fresh, &p), 1);
  EXPECT_EQ(kgegec(ctx, 1), KOLC_E_MISMATCH);
  kgeres(ctx);
  EXPECT_EQ(p, other);
}

TEST_F(CollectionPickling, CollectionsOfObjectsConstructCopyAndFree) {
  // Element objects {SINT32, SINT32} with their null structures.
  const auto gen = [&](bool nulls) {
    const uint32_t o = koptcadt(pctx);
    koptadelt(pctx, o, nulls ? kopt16sint(pctx) : kopt32sint(pctx));
    koptadelt(pctx, o, nulls ? kopt16sint(pctx) : kopt32sint(pctx));
    std::vector<uint8_t> out(koptsize(pctx, o));
    koptinit(pctx, out.data());
    koptreset(pctx);
    return out;
  };
  const std::vector<uint8_t> val = gen(false);
  const std::vector<uint8_t> nul = gen(true);
  uint8_t* block = kopuaasm(pctx, val.data(), nul.data());
  ASSERT_NE(block, nullptr);
  uint8_t st = 0;
  const uint32_t c = koptcollection(pctx, koptupt(pctx, KOPT_UPT_ELEMENTS, block), KOLCTNTBL, 0, &st);
  koptcattr(pctx, c);
  std::vector<uint8_t> tds(koptsize(pctx, c));
  koptinit(pctx, tds.data());
  koptreset(pctx);
  pctx->stfre_kopectx(pctx->stmemctx_kopectx, block);

  kolcol* coll = construct(tds);
  ASSERT_NE(coll, nullptr);
  EXPECT_EQ(coll->collmd_kolcol.tc_kolcmd, KOLC_TC_OBJECT);
  const kolcamd* a = &coll->collmd_kolcol.elmmd_kolcmd.adtmd_kolcmd;
  ASSERT_NE(a->dtds_kolcamd, nullptr);
  EXPECT_EQ(memcmp(a->dtds_kolcamd, val.data(), val.size()), 0);
  EXPECT_EQ(memcmp(a->itds_kolcamd, nul.data(), nul.size()), 0);
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t obj[2] = {i, 100 + i};
    const int16_t nulls[2] = {0, 0};
    kolcapp(ctx, obj, nulls, coll);
  }
  kolcol* copy = nullptr;
  ASSERT_EQ(kolcpcpy(&k, coll, &copy), 0);
  keep(copy);
  ASSERT_EQ(kolctsz(ctx, copy), 3);
  EXPECT_NE(copy->collmd_kolcol.elmmd_kolcmd.adtmd_kolcmd.dtds_kolcamd, a->dtds_kolcamd) << "its own type copies";
  for (int32_t i = 0; i < 3; ++i) {
    void* e = nullptr;
    ASSERT_EQ(kolcget(ctx, copy, i, &e, nullptr), 1);
    int32_t got[2] = {};
    memcpy(got, e, sizeof got);
    EXPECT_EQ(got[0], i);
    EXPECT_EQ(got[1], 100 + i);
  }
}

// ---------------------------------------------------------------------------
// The iterator the pickler reads through.

TEST_F(CollectionPickling, IteratorReadsIndexesIndicatorsAndEnds) {
  const std::vector<uint8_t> tds = collection_tds([](kopectx* p) { return kopt32sint(p); }, KOLCTITBL);
  kolcol* c = construct(tds);
  const Value a = bytes_value(4, 1, 0);
  int16_t ok = 0;
  int16_t null = -1;
  kolcase(ctx, 5, a.inline_bytes.data(), &ok, c);
  kolcase(ctx, -2, a.inline_bytes.data(), &null, c);
  uint32_t indexed = 9;
  void* it = nullptr;
  ASSERT_EQ(kolcpicon(&k, c, 0, &indexed, &it), 0);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(indexed, 1u) << "an index-by table's elements carry indexes";
  std::vector<int32_t> idx;
  std::vector<uint8_t> inds;
  void* e = nullptr;
  uint8_t ind = 0;
  int32_t i = 0;
  while (kolcpinxt(&k, it, &e, &ind, &i) == 0) {
    idx.push_back(i);
    inds.push_back(ind);
    ASSERT_LT(idx.size(), 10u);
  }
  EXPECT_EQ(idx, (std::vector<int32_t>{-2, 5}));
  EXPECT_EQ(inds, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(kolcpinxt(&k, it, &e, &ind, &i), 2) << "the end stays the end";
  EXPECT_EQ(kolcpidst(&k, it), 0);
  EXPECT_EQ(kolcpidst(&k, nullptr), 0);
  // A nested table's elements carry none.
  kolcol* n = construct(collection_tds([](kopectx* p) { return kopt32sint(p); }, KOLCTNTBL));
  ASSERT_EQ(kolcpicon(&k, n, 2, &indexed, &it), 0);
  EXPECT_EQ(indexed, 0u);
  EXPECT_EQ(kolcpinxt(&k, it, &e, &ind, &i), 2);
  EXPECT_EQ(kolcpidst(&k, it), 0);
}

}  // namespace
