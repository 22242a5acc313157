// The object conversion routines over an object kernel vector of stand-ins
// that record what the two-task layer hands the object layer: named types
// pickled into an image array and sent, received through the load
// callbacks and unpickled; images sent and received as bytes; REFs as
// their images; and the allocation callbacks of the connection, put back on
// every return.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "callif/handles/handle_records.h"
#include "kernel/heap/heap.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "twotask/callbacks/image_transfer.h"
#include "twotask/callbacks/twotask_heap.h"
#include "twotask/column/column_transfer.h"
#include "twotask/column/define_conversion.h"
#include "twotask/conversion/conversion_table.h"
#include "twotask/twotask_pair.h"

namespace {

// What the stand-ins saw and what they answer.
struct ObjLayer {
  std::vector<uint8_t> pickle;      // the image kokopkl writes
  int32_t pkl_rc = 0;
  void *pkl_instance = nullptr;
  void *pkl_nulls = nullptr;
  uint32_t errroom = 0;             // the error room an entry was given
  int32_t upkl_rc = 0;
  int upkl_calls = 0;
  bool upkl_image = false;
  std::vector<uint8_t> unpickled;   // what kokoupkl read
  uint16_t dur = 0;
  uint8_t flag = 0;
  int32_t acx_rc = 0;
  int32_t bld_rc = 0;
  std::vector<uint8_t> load;        // the holder kokobld fills
  kghsstream holder = {};
  uint32_t bld_len = 0;
  int elds = 0, fcxs = 0;
  std::vector<uint8_t> ref_in;      // the REF kokocrf was given
  korfc refrec = {};
  uint8_t object = 0;               // the instance kokoupkl makes
};
ObjLayer *g = nullptr;

void error_text(char *buf, uint32_t *len, const char *text) {
  g->errroom = *len;
  const uint32_t n = static_cast<uint32_t>(strlen(text)) < *len ? static_cast<uint32_t>(strlen(text)) : *len;
  if (n != 0) memcpy(buf, text, n);
  *len = n;
}

int32_t fake_pkl(vtuenv *, void *, void *instance, void *nulls, void *, void *, void *, koxsihdl **image,
                 uint32_t *len, void *, void *, char *errbuf, uint32_t *errlen) {
  g->pkl_instance = instance;
  g->pkl_nulls = nulls;
  if (g->pkl_rc != 0) {
    error_text(errbuf, errlen, "pickle refused");
    return g->pkl_rc;
  }
  g->errroom = *errlen;
  *errlen = 0;
  uint32_t moved = 0;
  if (!g->pickle.empty())
    koxsihwrite(*image, 0, g->pickle.data(), static_cast<uint32_t>(g->pickle.size()), &moved);
  *len = static_cast<uint32_t>(g->pickle.size());
  return 0;
}

int32_t fake_upkl(vtuenv *, void *, koxsihdl *image, const kopfdo *, void *, uint16_t dur, void **instance,
                  void **, uint8_t flag, void *, char *errbuf, uint32_t *errlen) {
  ++g->upkl_calls;
  g->dur = dur;
  g->flag = flag;
  g->upkl_image = image != nullptr;
  if (g->upkl_rc != 0) {
    error_text(errbuf, errlen, "unpickle refused");
    return g->upkl_rc;
  }
  *errlen = 0;
  if (image != nullptr) {
    std::vector<uint8_t> b(g->bld_len);
    kghsstream *s = image->strm_koxsihdl;
    uint32_t n = g->bld_len;
    s->mthds_kghsstream->read_kghsscbk(image->ctx_koxsihdl, s, image->off_koxsihdl, b.data(), &n);
    g->unpickled = b;
  }
  *instance = &g->object;
  return 0;
}

int32_t fake_crf(vtuenv *, void *, const korfp *ref, korfc **place, uint16_t dur) {
  g->dur = dur;
  g->ref_in = ref != nullptr ? std::vector<uint8_t>(ref, ref + korfplen(ref)) : std::vector<uint8_t>{};
  *place = &g->refrec;
  return 0;
}

korfp *fake_gpr(korfc *rec) { return rec->korfcrfp; }

int32_t fake_acx(vtuenv *, void *, kokopc **place) {
  if (g->acx_rc != 0) return g->acx_rc;
  static kokopc tc;
  *place = &tc;
  return 0;
}

int32_t fake_bld(kokopc *, const kokoid *desc, uint8_t **piece, uint32_t *len) {
  if (g->bld_rc != 0) return g->bld_rc;
  g->bld_len = desc->kokoidlen;
  g->load.assign(desc->kokoidlen, 0);
  g->holder = {&kghscaproc, g->load.data()};
  *piece = g->load.data();
  *len = desc->kokoidlen;
  return 0;
}

int32_t fake_gnx(kokopc *, const kokoid *, uint8_t **piece, uint32_t *len) {
  *piece = nullptr;
  *len = 0;
  return 0;
}

int32_t fake_eld(kokopc *, const kokoid *) {
  ++g->elds;
  return 0;
}

void *fake_tim(kokopc *) { return g->load.empty() ? nullptr : &g->holder; }

int32_t fake_fcx(kokopc *) {
  ++g->fcxs;
  return 0;
}

// Page callbacks of the two-task heap that count what is outstanding.
int g_pages = 0;
void *obj_page_alloc(void *, size_t size) {
  ++g_pages;
  return sktsfMalloc(nullptr, size);
}
void obj_page_free(void *, void *mem) {
  --g_pages;
  sktsfFree(nullptr, mem);
}

// A connection pair whose client side has an object environment (only its
// generic context, which holds a two-task heap) and the stand-in vector.
struct ObjPair {
  ObjLayer layer;
  kooosc vec = {};
  vtuenv env = {};
  kpcchrec heap;
  char ebuf[64] = {};
  TwoTaskPair p;
  hstmalcf malc0;
  hstmfref mfre0;
  void *mctx0;

  explicit ObjPair(uint32_t abuf = 4096, int level = 5) : p(abuf, 4096, level) {
    g = &layer;
    vec.kokopkl = fake_pkl;
    vec.kokoupkl = fake_upkl;
    vec.kokocrf = fake_crf;
    vec.kokogpr = fake_gpr;
    vec.kokoacx = fake_acx;
    vec.kokobld = fake_bld;
    vec.kokognx = fake_gnx;
    vec.kokoeld = fake_eld;
    vec.kokotim = fake_tim;
    vec.kokofcx = fake_fcx;
    EXPECT_EQ(0, kpcchini(&heap, nullptr, nullptr, "ttc heap", obj_page_alloc, obj_page_free, nullptr));
    env.pga_vtuenv = heap.ctx_kpcch;
    hstdef *a = p.A();
    a->hstosc = &vec;
    a->hstoenv = &env;
    a->hstebuf = reinterpret_cast<uint8_t *>(ebuf);
    a->hstebfs = sizeof ebuf;
    malc0 = a->hstmalc;
    mfre0 = a->hstmfre;
    mctx0 = a->hstmctx;
  }
  ~ObjPair() {
    kpcchterm(&heap);
    g = nullptr;
  }
  bool callbacks_restored() {
    return p.A()->hstmalc == malc0 && p.A()->hstmfre == mfre0 && p.A()->hstmctx == mctx0;
  }
};

// A transfer record of one element.
struct Column {
  void *inst = nullptr;
  void *nulls = nullptr;
  uint32_t len = 0;
  kpcoc k = {};
  Column() {
    k.pgvpp_kpcoc = &inst;
    k.pgvsp_kpcoc = &len;
    k.indpp_kpcoc = &nulls;
  }
};

// The header and image side b receives.
struct Received {
  kpctoh hdr = {};
  std::vector<uint8_t> image;
};

Received ReceiveOnB(TwoTaskPair &p) {
  ttcpeer_flush(p.A());
  Received r;
  static std::vector<uint8_t> buf;
  buf.assign(100000, 0);
  const kpctocbk cb = {[](void *, kpctoh *h, uint8_t **b, uint32_t *n) {
                         *b = buf.data();
                         *n = h->len_kpctoh;
                         return 0;
                       },
                       nullptr, nullptr};
  EXPECT_EQ(0, kpctor(p.B(), &r.hdr, nullptr, &cb));
  r.image.assign(buf.begin(), buf.begin() + r.hdr.len_kpctoh);
  kpctohfree(p.B(), &r.hdr);
  return r;
}

// Side b sends a header and an image (flags 1).
void SendFromB(TwoTaskPair &p, std::vector<uint8_t> image) {
  kpctoh h = {};
  h.flgs_kpctoh = 1;
  h.len_kpctoh = static_cast<uint32_t>(image.size());
  ASSERT_EQ(0, kpctos(p.B(), &h, image.data(), &kpctobufcb));
  ttcpeer_flush(p.B());
}

// The bytes the two-task heap of the pair's object environment has given
// out and not taken back.
size_t HeapBytes(ObjPair &o) {
  return kghasp(o.heap.ctx_kpcch, reinterpret_cast<kghds *>(o.heap.heap_kpcch.bytes));
}

// The connection's own allocations while they are live, by comment.
std::map<void *, std::string> *g_live = nullptr;
void *counted_malloc(void *, size_t size, const char *comment) {
  void *mem = malloc(size);
  if (mem != nullptr && g_live != nullptr) (*g_live)[mem] = comment;
  return mem;
}
void counted_free(void *, void *mem, const char *) {
  if (g_live != nullptr) g_live->erase(mem);
  free(mem);
}

// A REF image of n bytes in all: its two-byte length field (n - 2) first.
std::vector<uint8_t> RefImage(size_t n) {
  std::vector<uint8_t> v = Seq(n, 1);
  v[0] = static_cast<uint8_t>((n - 2) >> 8);
  v[1] = static_cast<uint8_t>((n - 2) & 0xFF);
  return v;
}

TEST(ObjectForms, DescribeAnswers) {
  TwoTaskPair p(64, 64, 5);
  const struct {
    ttcrtn fn;
    uint8_t type;
    int32_t length;
    bool word;
    int32_t rc, byte0, byte1, answer;
  } cases[] = {
      {ttca2p, 108, 10, true, 0, 109, 0xEE, 2000},  {ttca2p, 109, 0, true, 0, 109, 0xEE, -2000},
      {ttca2p, 109, 5, false, 0, 109, 0xEE, 0},     {ttca2p, 110, 5, true, TTC_ERR_UNSUPPORTED, 0xEE, 0xEE, 0},
      {ttcr2i, 110, 5, true, 0, 111, 0xEE, 2000},   {ttcr2i, 111, -3, true, 0, 111, 0xEE, -2000},
      {ttcr2i, 111, 5, false, 0, 111, 1, 0},        {ttcr2i, 108, 5, false, TTC_ERR_UNSUPPORTED, 0xEE, 0xEE, 0},
  };
  for (const auto &c : cases) {
    uint8_t area[2] = {0xEE, 0xEE};
    int32_t word = 0;
    EXPECT_EQ(c.rc, c.fn(p.A(), area, c.length, c.type, TTC_DESCRIBE, c.word ? &word : nullptr))
        << int(c.type);
    EXPECT_EQ(c.byte0, area[0]) << int(c.type);
    EXPECT_EQ(c.byte1, area[1]) << int(c.type);
    if (c.word) {
      EXPECT_EQ(c.answer, word) << int(c.type);
    }
  }
}

TEST(ObjectForms, RoutinesNineteenAndTwentyAreTheObjectForms) {
  EXPECT_EQ(&ttca2p, gytttc[19]);
  EXPECT_EQ(&ttcr2i, gytttc[20]);
}

TEST(ObjectForms, AnEmptyObjectSendsOnlyItsHeader) {
  ObjPair o;
  Column c;
  uint8_t instance = 1;
  c.inst = &instance;
  int32_t word = 0;
  ASSERT_EQ(0, ttca2p(o.p.A(), &c.k, 0, 108, TTC_SEND, &word));
  EXPECT_EQ(&instance, o.layer.pkl_instance);
  EXPECT_TRUE(o.callbacks_restored());
  const Received r = ReceiveOnB(o.p);
  EXPECT_EQ(0u, r.hdr.len_kpctoh);
  EXPECT_EQ(1, r.hdr.flgs_kpctoh);
  EXPECT_EQ(0u, ttcrcvready(o.p.B()));
}

TEST(ObjectForms, ANamedTypeIsPickledAndSentFromTheImageArray) {
  ObjPair o;
  Column c;
  uint8_t instance = 1, nulls = 0;
  c.inst = &instance;
  c.nulls = &nulls;
  o.layer.pickle = Seq(3000, 7);
  const int pages = g_pages;
  int32_t word = 0;
  ASSERT_EQ(0, ttca2p(o.p.A(), &c.k, 0, 108, TTC_SEND, &word));
  EXPECT_EQ(&nulls, o.layer.pkl_nulls);
  EXPECT_EQ(sizeof o.ebuf, o.layer.errroom);
  EXPECT_TRUE(o.callbacks_restored());
  const Received r = ReceiveOnB(o.p);
  EXPECT_EQ(3000u, r.hdr.len_kpctoh);
  EXPECT_EQ(o.layer.pickle, r.image);
  // The image array went back to the heap (its pages may stay cached).
  EXPECT_GE(g_pages, pages);
}

TEST(ObjectForms, APickleErrorLeavesItsTextAndTheCallbacks) {
  ObjPair o;
  Column c;
  uint8_t instance = 1;
  c.inst = &instance;
  o.layer.pkl_rc = 21001;
  int32_t word = 0;
  EXPECT_EQ(21001, ttca2p(o.p.A(), &c.k, 0, 108, TTC_SEND, &word));
  EXPECT_EQ(std::string("pickle refused"), std::string(o.ebuf, o.p.A()->hstebfl));
  EXPECT_TRUE(o.callbacks_restored());
  EXPECT_TRUE(o.p.wire().empty());
  // With bit 0x40 of the flags the object layer gets no room for text.
  o.p.A()->hstflg |= HST_GAVEUP;
  EXPECT_EQ(21001, ttca2p(o.p.A(), &c.k, 0, 108, TTC_SEND, &word));
  EXPECT_EQ(0u, o.layer.errroom);
  EXPECT_EQ(0u, o.p.A()->hstebfl);
}

TEST(ObjectForms, ANamedTypeIsReceivedThroughTheLoadCallbacksAndUnpickled) {
  ObjPair o;
  const std::vector<uint8_t> image = Seq(50, 3);
  SendFromB(o.p, image);
  Column c;
  int32_t word = 77;
  ASSERT_EQ(0, ttca2p(o.p.A(), &c.k, 0, 108, TTC_RECEIVE, &word));
  EXPECT_EQ(0, word);
  EXPECT_EQ(image, o.layer.unpickled);
  EXPECT_EQ(8, o.layer.dur);
  EXPECT_EQ(8, c.k.dur_kpcoc);
  EXPECT_EQ(&o.layer.object, c.inst);
  EXPECT_EQ(1, o.layer.elds);
  EXPECT_EQ(1, o.layer.fcxs);
  EXPECT_TRUE(o.callbacks_restored());
  EXPECT_EQ(nullptr, c.k.imgOid_kpcoc);  // the record's own image is kept
}

// Errors injected at each step of a receive: the error comes back, the
// transfer context is released once made, and the connection's callbacks
// are its own again.
TEST(ObjectForms, EveryReturnOfAReceivePutsTheCallbacksBack) {
  const struct {
    int step;  // 0 context, 1 build, 2 unpickle
    int32_t rc;
    int fcxs;
  } cases[] = {{0, 21005, 0}, {1, 21006, 1}, {2, 21007, 1}};
  for (const auto &cs : cases) {
    ObjPair o;
    SendFromB(o.p, Seq(20, 1));
    if (cs.step == 0) o.layer.acx_rc = cs.rc;
    if (cs.step == 1) o.layer.bld_rc = cs.rc;
    if (cs.step == 2) o.layer.upkl_rc = cs.rc;
    Column c;
    int32_t word = 0;
    EXPECT_EQ(cs.rc, ttca2p(o.p.A(), &c.k, 0, 108, TTC_RECEIVE, &word)) << cs.step;
    EXPECT_EQ(cs.fcxs, o.layer.fcxs) << cs.step;
    EXPECT_TRUE(o.callbacks_restored()) << cs.step;
    EXPECT_EQ(reinterpret_cast<ttsdef *>(o.p.a->stack), o.p.A()->hsttts) << cs.step;
  }
  // Runs the transport stops return with the callbacks back too.
  ObjPair o(1);
  SendFromB(o.p, Seq(600, 1));
  Column c;
  int32_t word = 0;
  int stops = 0;
  bool restored = true;
  ASSERT_EQ(0, RunStopping(o.p, &stops, [&] {
              const int32_t e = ttca2p(o.p.A(), &c.k, 0, 108, TTC_RECEIVE, &word);
              restored = restored && o.callbacks_restored();
              return e;
            }));
  EXPECT_GT(stops, 5);
  EXPECT_TRUE(restored);
  EXPECT_EQ(Seq(600, 1), o.layer.unpickled);
}

TEST(ObjectForms, AnImageIsReceivedIntoAnArrayThatBecomesTheElementsStream) {
  ObjPair o;
  const std::vector<uint8_t> image = Seq(3000, 11);
  SendFromB(o.p, image);
  Column c;
  int32_t word = 0;
  ASSERT_EQ(0, ttca2p(o.p.A(), &c.k, 0, 109, TTC_RECEIVE, &word));
  EXPECT_EQ(8, word);
  ASSERT_NE(nullptr, c.k.imgOid_kpcoc);
  EXPECT_EQ(3000u, c.k.imageSize_kpcoc);
  std::vector<uint8_t> back(3000);
  koxsihread(c.k.imgOid_kpcoc, 0, back.data(), 3000, nullptr);
  EXPECT_EQ(image, back);
  EXPECT_TRUE(o.callbacks_restored());

  // The same image sent again as the caller's ready image.
  c.k.flags_kpcoc = 1;
  ASSERT_EQ(0, ttca2p(o.p.A(), &c.k, 0, 109, TTC_SEND, &word));
  const Received r = ReceiveOnB(o.p);
  EXPECT_EQ(image, r.image);
  ttca2pifree(o.p.A(), &c.k);
  EXPECT_EQ(nullptr, c.k.imgOid_kpcoc);

  // No image: the word is 0 and the element has none.
  SendFromB(o.p, {});
  Column e;
  word = 5;
  ASSERT_EQ(0, ttca2p(o.p.A(), &e.k, 0, 109, TTC_RECEIVE, &word));
  EXPECT_EQ(0, word);
  EXPECT_EQ(nullptr, e.k.imgOid_kpcoc);
}

TEST(ObjectForms, AnImageBufferGoesInOnePiece) {
  ObjPair o;
  std::vector<uint8_t> bytes = Seq(40, 2);
  Column c;
  c.inst = bytes.data();
  c.len = 40;
  int32_t word = 0;
  ASSERT_EQ(0, ttca2p(o.p.A(), &c.k, 0, 109, TTC_SEND, &word));
  const Received r = ReceiveOnB(o.p);
  EXPECT_EQ(bytes, r.image);
  // The escape word sends the header with no image.
  word = -4;
  ASSERT_EQ(0, ttca2p(o.p.A(), &c.k, 0, 109, TTC_SEND, &word));
  EXPECT_EQ(0u, ReceiveOnB(o.p).hdr.len_kpctoh);
  // An image in another client's format needs the object layer to turn it
  // into this client's: a connection without one cannot send it.
  uint8_t fdo[4] = {};
  c.k.imgfdo_kpcoc = fdo;
  word = 0;
  o.p.A()->hstosc = nullptr;
  ttcpeer_clear_sent(o.p.link);
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttca2p(o.p.A(), &c.k, 0, 109, TTC_SEND, &word));
  EXPECT_TRUE(o.p.wire().empty());
}

TEST(ObjectForms, ARefImageOfNBytesGoesAsNPlusTwo) {
  ObjPair o;
  uint8_t body[7] = {0x00, 0x05, 1, 2, 3, 4, 5};
  korfc rec = {};
  rec.korfcrfp = body;
  Column c;
  c.inst = &rec;
  int32_t word = 0;
  ASSERT_EQ(0, ttcr2i(o.p.A(), &c.k, 0, 110, TTC_SEND, &word));
  EXPECT_EQ(B({7, 0, 5, 1, 2, 3, 4, 5}), o.p.wire());
  EXPECT_EQ(nullptr, c.k.imgOid_kpcoc);  // the record is as it was

  // Received: the REF record is made from the image, length 16.
  ttcpeer_clear_sent(o.p.link);
  ASSERT_EQ(0, ttcmove(o.p.B(), body, 7, TTC_T_BIN, TTC_SEND, &(word = 0)));
  ttcpeer_flush(o.p.B());
  Column r;
  word = 0;
  ASSERT_EQ(0, ttcr2i(o.p.A(), &r.k, 0, 110, TTC_RECEIVE, &word));
  EXPECT_EQ(std::vector<uint8_t>(body, body + 7), o.layer.ref_in);
  EXPECT_EQ(&o.layer.refrec, r.inst);
  EXPECT_EQ(16u, r.len);
}

TEST(ObjectForms, RefImagesThatDoNotFitAreRefused) {
  ObjPair o;
  // A REF whose length field names 2500 bytes: more than the 2000-byte area.
  std::vector<uint8_t> big(2502, 0);
  big[0] = 0x09;
  big[1] = 0xC4;
  korfc rec = {};
  rec.korfcrfp = big.data();
  Column c;
  c.inst = &rec;
  int32_t word = 0;
  EXPECT_EQ(KPCOC_E_ROOM, ttcr2i(o.p.A(), &c.k, 0, 110, TTC_SEND, &word));
  EXPECT_TRUE(o.p.wire().empty());

  // Received: longer than the area, or shorter than its own length field.
  const struct {
    std::vector<uint8_t> value;
    int32_t rc;
  } cases[] = {{Seq(2100), KPCOC_E_ROOM}, {B({0x00, 0x09, 1, 2}), TTC_ERR_PROTOCOL}, {B({7}), TTC_ERR_PROTOCOL}};
  for (const auto &cs : cases) {
    ObjPair q;
    std::vector<uint8_t> v = cs.value;
    int32_t w = 0;
    ASSERT_EQ(0, ttcmove(q.p.B(), v.data(), static_cast<int32_t>(v.size()), TTC_T_BIN, TTC_SEND, &w));
    ttcpeer_flush(q.p.B());
    Column r;
    w = 0;
    EXPECT_EQ(cs.rc, ttcr2i(q.p.A(), &r.k, 0, 110, TTC_RECEIVE, &w)) << v.size();
    EXPECT_TRUE(q.layer.ref_in.empty());
    EXPECT_EQ(reinterpret_cast<ttsdef *>(q.p.a->stack), q.p.A()->hsttts);
  }
}

// A connection outside object mode has no object layer: object values the
// program or the peer names are refused, never handed to a missing vector.
TEST(ObjectForms, WithoutAnObjectLayerObjectValuesAreRefused) {
  for (const bool no_env : {false, true}) {
    ObjPair o;
    if (no_env) {
      o.p.A()->hstoenv = nullptr;
    } else {
      o.p.A()->hstosc = nullptr;
    }
    uint8_t body[7] = {0x00, 0x05, 1, 2, 3, 4, 5};
    korfc rec = {};
    rec.korfcrfp = body;
    Column ref;
    ref.inst = &rec;
    int32_t word = 0;
    EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcr2i(o.p.A(), &ref.k, 0, 110, TTC_SEND, &word));
    int32_t obj = 0;
    Column named;
    named.inst = &obj;
    EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttca2p(o.p.A(), &named.k, 0, 108, TTC_SEND, &(word = 0)));

    ASSERT_EQ(0, ttcmove(o.p.B(), body, 7, TTC_T_BIN, TTC_SEND, &(word = 0)));
    ttcpeer_flush(o.p.B());
    Column r;
    EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcr2i(o.p.A(), &r.k, 0, 110, TTC_RECEIVE, &(word = 0)));
    EXPECT_EQ(nullptr, r.inst);
    EXPECT_TRUE(o.layer.ref_in.empty());
    EXPECT_EQ(reinterpret_cast<ttsdef *>(o.p.a->stack), o.p.A()->hsttts);

    ObjPair q;
    if (no_env) {
      q.p.A()->hstoenv = nullptr;
    } else {
      q.p.A()->hstosc = nullptr;
    }
    SendFromB(q.p, {1, 2, 3, 4});
    Column n;
    EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttca2p(q.p.A(), &n.k, 0, 108, TTC_RECEIVE, &(word = 0)));
    EXPECT_EQ(nullptr, n.inst);
    EXPECT_TRUE(q.callbacks_restored());
  }
}

TEST(ObjectForms, ANullRefSendsAnEmptyValueAndTheEscapePassesOn) {
  ObjPair o;
  Column c;  // no REF record
  int32_t word = 0;
  ASSERT_EQ(0, ttcr2i(o.p.A(), &c.k, 0, 110, TTC_SEND, &word));
  EXPECT_EQ(B({0}), o.p.wire());
  ttcpeer_clear_sent(o.p.link);
  word = -4;
  ASSERT_EQ(0, ttcr2i(o.p.A(), &c.k, 0, 110, TTC_SEND, &word));
  EXPECT_EQ(B({253, 1}), o.p.wire());
}

TEST(ObjectForms, RefBytesTravelAsTheElementsOwnBytes) {
  ObjPair o;
  std::vector<uint8_t> ref = Seq(12, 4);
  Column c;
  c.inst = ref.data();
  c.len = 12;
  int32_t word = 0;
  ASSERT_EQ(0, ttcr2i(o.p.A(), &c.k, 0, 111, TTC_SEND, &word));
  EXPECT_EQ(Cat({B({12}), ref}), o.p.wire());
  ASSERT_EQ(0, ttcmove(o.p.B(), ref.data(), 12, TTC_T_BIN, TTC_SEND, &(word = 0)));
  ttcpeer_flush(o.p.B());
  std::vector<uint8_t> into(12, 0);
  Column r;
  r.inst = into.data();
  r.len = 12;
  word = 0;
  ASSERT_EQ(0, ttcr2i(o.p.A(), &r.k, 0, 111, TTC_RECEIVE, &word));
  EXPECT_EQ(12, word);
  EXPECT_EQ(ref, into);
  // An element without a buffer takes nothing.
  Column none;
  word = 0;
  EXPECT_EQ(TTC_ERR_WORD, ttcr2i(o.p.A(), &none.k, 0, 111, TTC_RECEIVE, &word));
}

// An image received as element 109 (what a named-type or image define
// expects on the wire), held by the transfer record `wire`.
void ReceiveImage(ObjPair &o, const std::vector<uint8_t> &image, Column *wire) {
  SendFromB(o.p, image);
  int32_t word = 0;
  ASSERT_EQ(0, ttca2p(o.p.A(), &wire->k, 0, 109, TTC_RECEIVE, &word));
  ASSERT_EQ(image.size(), wire->k.imageSize_kpcoc);
}

struct DefineResult {
  uint32_t len = 0xEEEE;
  int32_t untrunc = 77;
  uint8_t piece = 0;
  uint32_t bytes = 0;
};

// The received image of `wire` converted into the define record `k`; the
// conversion frees the image.
int32_t ConvertImage(ObjPair &o, uint16_t dty, kpcoc *k, const Column &wire, DefineResult *r) {
  return kpcxk2u(o.p.A(), nullptr, dty, k, 0, static_cast<const uint8_t *>(wire.k.imgOid_kpcoc),
                 wire.k.imageSize_kpcoc, &r->len, &r->untrunc, &r->piece, &r->bytes, 0);
}

TEST(ObjectForms, ANamedTypeDefineUnpicklesTheReceivedImageIntoTheCallersObject) {
  ObjPair o;
  const std::vector<uint8_t> image = Seq(60, 5);
  Column wire;
  ReceiveImage(o, image, &wire);
  o.layer.bld_len = 60;  // what the stand-in unpickler reads
  Column c;
  uint8_t own = 0;
  c.k.imgOid_kpcoc = &own;  // the record's own image stays its own
  DefineResult r;
  ASSERT_EQ(0, ConvertImage(o, 108, &c.k, wire, &r));
  EXPECT_EQ(0u, r.len);
  EXPECT_EQ(image, o.layer.unpickled);
  EXPECT_TRUE(o.layer.upkl_image);
  EXPECT_EQ(&o.layer.object, c.inst);
  EXPECT_EQ(8, c.k.dur_kpcoc);
  EXPECT_EQ(&own, c.k.imgOid_kpcoc);
  EXPECT_EQ(0u, c.k.imageSize_kpcoc);
  EXPECT_TRUE(o.callbacks_restored());
  // An empty value is no null here: the object layer is asked with no image.
  Column e;
  ASSERT_EQ(0, kpcxk2u(o.p.A(), nullptr, 108, &e.k, 0, nullptr, 0, &r.len, &r.untrunc, &r.piece,
                       &r.bytes, 0));
  EXPECT_EQ(2, o.layer.upkl_calls);
  EXPECT_FALSE(o.layer.upkl_image);
  // The object layer's refusal comes back with its text.
  Column again;
  ReceiveImage(o, image, &again);
  o.layer.upkl_rc = 21700;
  Column f;
  EXPECT_EQ(21700, ConvertImage(o, 108, &f.k, again, &r));
  EXPECT_EQ("unpickle refused", std::string(o.ebuf, o.p.A()->hstebfl));
  // No object layer on the connection: nothing to unpickle into.
  Column third;
  ReceiveImage(o, image, &third);
  o.p.A()->hstosc = nullptr;
  Column n;
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ConvertImage(o, 108, &n.k, third, &r));
  EXPECT_EQ(nullptr, n.inst);
}

TEST(ObjectForms, AnImageDefineTakesTheImageBytesWithinItsElementsBuffer) {
  ObjPair o;
  const std::vector<uint8_t> image = Seq(30, 9);
  struct Case {
    uint32_t buffer;    // the element's own buffer (its length slot)
    uint32_t copied;    // bytes copied and left in the length slot
    int32_t untrunc;    // the image's length when it was cut
  } cases[] = {{40, 30, 0}, {30, 30, 0}, {20, 20, 30}};
  for (const Case &t : cases) {
    Column wire;
    ReceiveImage(o, image, &wire);
    std::vector<uint8_t> buffer(t.buffer + 8, 0xEE);
    Column c;
    c.inst = buffer.data();
    c.len = t.buffer;
    DefineResult r;
    ASSERT_EQ(0, ConvertImage(o, 109, &c.k, wire, &r)) << t.buffer;
    EXPECT_EQ(t.copied, r.len) << t.buffer;
    EXPECT_EQ(t.copied, c.len) << t.buffer;
    EXPECT_EQ(t.untrunc, r.untrunc) << t.buffer;
    EXPECT_EQ(Slice(image, 0, t.copied), Slice(buffer, 0, t.copied)) << t.buffer;
    // Nothing past the copy, and never past the caller's buffer.
    EXPECT_EQ(std::vector<uint8_t>(buffer.size() - t.copied, 0xEE), Slice(buffer, t.copied, buffer.size() - t.copied))
        << t.buffer;
  }
  // An element with no buffer and no service context whose heap could
  // make one: refused, nothing attached.
  Column wire;
  ReceiveImage(o, image, &wire);
  Column bare;
  DefineResult r;
  EXPECT_EQ(TTC_ERR_NOMEM, ConvertImage(o, 109, &bare.k, wire, &r));
  EXPECT_EQ(nullptr, bare.inst);
}

// An image define of a statement as the handle layer sets one up: a define
// handle of type 109 whose column receives into the define's object
// record, over two elements of 40-byte buffers (filled with 0xEE), made on
// side a of the pair, which carries element 109 by ttca2p.
struct ImageDefine {
  uint8_t buffers[2][40];
  void *inst[2] = {buffers[0], buffers[1]};
  uint32_t lens[2] = {40, 40};
  uint16_t aln[2] = {};
  kpcoc k = {};
  kpdStm stm = {};
  kpdDfn dfn = {};
  kpuuc col = {};
  ucatok tokens[2] = {{&k, sizeof k}, {aln, sizeof aln}};

  explicit ImageDefine(ObjPair &o) {
    for (uint8_t n = 0; n < GYTTTC_COUNT; ++n)
      if (gytttc[n] == ttca2p) o.p.A()->hsttti[109] = n;
    memset(buffers, 0xEE, sizeof buffers);
    k.pgvpp_kpcoc = inst;
    k.pvs_kpcoc = sizeof(void *);
    k.pgvsp_kpcoc = lens;
    k.lens_kpcoc = sizeof(uint32_t);
    dfn.Gen_kpdDfn.Type_kpdGH = KPU_HTYPE_DEFINE;
    dfn.Gen_kpdDfn.Parent_kpdGH = reinterpret_cast<kpdGH *>(&stm);
    dfn.dty_kpdDfn = 109;
    col.kpuuccwd = KPUUC_CWD;
    col.kpuuctyp = KPUUC_DESCRIBED | KPUUC_DEFINE;
    col.kpuuchdl = &dfn;
    col.kpuuclens = 2;
    col.kpuucuac.uacflg = UAC_OBJECT | UAC_ALN;
    col.kpuucuac.uacdty = 109;
    col.kpuucuac.uacbfl = 2000;
    col.kpuucuac.uacbfp = 1;
    col.kpuucuac.uacaln = 2;
    kpucx &cx = stm.V7StmtHndl_kpdStm;
    cx.kpucxcwd = KPUCX_CWD;
    cx.kpucxsth = &stm;
    cx.kpucxdfn = &col;
    cx.kpucxndfn = 1;
    cx.kpucxtyp = 2;
    o.p.A()->hsttok = tokens;
    o.p.A()->hsttokc = 2;
  }
  ImageDefine(const ImageDefine &) = delete;
  ImageDefine &operator=(const ImageDefine &) = delete;
};

}  // namespace

// An image define of a statement at level 5 through the row receive: the
// column's record takes the image for the element its index names, the
// image's bytes go into that element's buffer, and the image is freed and
// taken off the record, so the next element's does not replace it unfreed.
TEST(ObjectForms, AnImageDefineOfAStatementReceivesEachRowIntoItsElement) {
  ObjPair o;
  ImageDefine d(o);
  uint8_t (&buffers)[2][40] = d.buffers;
  const uint32_t (&lens)[2] = d.lens;
  const uint16_t (&aln)[2] = d.aln;
  const kpcoc &k = d.k;
  kpucx &cx = d.stm.V7StmtHndl_kpdStm;
  const std::vector<uint8_t> images[2] = {Seq(30, 9), Seq(12, 100)};
  for (uint32_t row = 0; row < 2; ++row) {
    SendFromB(o.p, images[row]);
    ASSERT_EQ(0, ttcacr(o.p.A(), nullptr, nullptr, row, 1, &cx, TTC_CTX_HANDLE)) << row;
    EXPECT_EQ(static_cast<int32_t>(row), k.fac_kpcoc);
    EXPECT_EQ(nullptr, k.imgOid_kpcoc) << row;
    EXPECT_EQ(0u, k.imageSize_kpcoc) << row;
  }
  EXPECT_EQ(images[0], Slice(std::vector<uint8_t>(buffers[0], buffers[0] + 40), 0, 30));
  EXPECT_EQ(0xEE, buffers[0][30]);
  EXPECT_EQ(images[1], Slice(std::vector<uint8_t>(buffers[1], buffers[1] + 40), 0, 12));
  EXPECT_EQ(0xEE, buffers[1][12]);
  EXPECT_EQ(30u, lens[0]);
  EXPECT_EQ(12u, lens[1]);
  EXPECT_EQ(30, aln[0]);
  EXPECT_EQ(12, aln[1]);
  EXPECT_TRUE(o.callbacks_restored());
}

// A transfer the transport stopped keeps memory in its frame for the run
// that goes on with it. A frame dropped instead (its stack cleared, as the
// end of a call, a reset or the next call clears it) gives that memory
// back, and closes what it opened in the object layer: a REF's receive
// area, an image array received into or pickled for sending, a received
// header's arrays, the object layer's transfer context.
TEST(ObjectForms, ATransferDroppedBeforeItsEndGivesBackWhatItsFrameHeld) {
  const struct Case {
    const char *name;
    uint8_t type;
    uint8_t mode;
    bool memory;  // the stopped frame holds memory (else an open transfer context)
    int fcxs;     // transfer contexts the object layer saw closed
  } cases[] = {
      {"REF received", 110, TTC_RECEIVE, true, 0},
      {"image received", 109, TTC_RECEIVE, true, 0},
      {"named type received", 108, TTC_RECEIVE, false, 1},
      {"named type sent", 108, TTC_SEND, true, 0},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.name);
    ObjPair o(1);
    std::map<void *, std::string> live;
    g_live = &live;
    o.p.A()->hstmalc = counted_malloc;
    o.p.A()->hstmfre = counted_free;
    const size_t heap0 = HeapBytes(o);
    Column c;
    int32_t obj = 0;
    if (cs.mode == TTC_SEND) {
      o.layer.pickle = Seq(600, 3);
      c.inst = &obj;
    } else if (cs.type == 110) {
      std::vector<uint8_t> ref = RefImage(600);
      int32_t w = 0;
      ASSERT_EQ(0, ttcmove(o.p.B(), ref.data(), static_cast<int32_t>(ref.size()), TTC_T_BIN, TTC_SEND, &w));
      ttcpeer_flush(o.p.B());
    } else {
      SendFromB(o.p, Seq(600, 1));
    }
    int32_t word = 0;
    ttcpeer_block_after(o.p.link, 40, TTC_ERR_WOULDBLOCK);
    const int32_t e = cs.type == 110 ? ttcr2i(o.p.A(), &c.k, 0, cs.type, cs.mode, &word)
                                     : ttca2p(o.p.A(), &c.k, 0, cs.type, cs.mode, &word);
    ttcpeer_block_after(o.p.link, -1, 0);
    ASSERT_EQ(TTC_ERR_WOULDBLOCK, e);
    // Stopped: the frame holds what the run that goes on needs.
    EXPECT_EQ(cs.memory, !live.empty() || HeapBytes(o) > heap0);
    EXPECT_EQ(0, o.layer.fcxs);
    ttcpeer_side_reset(o.p.a.get());
    EXPECT_TRUE(live.empty()) << (live.empty() ? "" : live.begin()->second);
    EXPECT_EQ(heap0, HeapBytes(o));
    EXPECT_EQ(cs.fcxs, o.layer.fcxs);
    EXPECT_EQ(nullptr, c.k.imgOid_kpcoc);
    g_live = nullptr;
  }
}

// A REF receive the transport stops again and again still completes with
// the whole image, and its area goes back at its end, as before.
TEST(ObjectForms, ARefReceiveResumedToItsEndKeepsNothing) {
  ObjPair o(1);
  std::map<void *, std::string> live;
  g_live = &live;
  o.p.A()->hstmalc = counted_malloc;
  o.p.A()->hstmfre = counted_free;
  const std::vector<uint8_t> ref = RefImage(300);
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(o.p.B(), const_cast<uint8_t *>(ref.data()), static_cast<int32_t>(ref.size()), TTC_T_BIN,
                       TTC_SEND, &word));
  ttcpeer_flush(o.p.B());
  Column r;
  int stops = 0;
  word = 0;
  ASSERT_EQ(0, RunStopping(o.p, &stops, [&] { return ttcr2i(o.p.A(), &r.k, 0, 110, TTC_RECEIVE, &word); }));
  EXPECT_GT(stops, 5);
  EXPECT_EQ(ref, o.layer.ref_in);
  EXPECT_EQ(&o.layer.refrec, r.inst);
  EXPECT_TRUE(live.empty());
  g_live = nullptr;
}

// A holding counts only where it was made: a copy of a stack that holds a
// REF area releases nothing when it is cleared, and the stack itself gives
// the area back once.
TEST(ObjectForms, OnlyTheStackThatHoldsMemoryGivesItBack) {
  ObjPair o(1);
  std::map<void *, std::string> live;
  g_live = &live;
  o.p.A()->hstmalc = counted_malloc;
  o.p.A()->hstmfre = counted_free;
  const std::vector<uint8_t> ref = RefImage(600);
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(o.p.B(), const_cast<uint8_t *>(ref.data()), static_cast<int32_t>(ref.size()), TTC_T_BIN,
                       TTC_SEND, &word));
  ttcpeer_flush(o.p.B());
  Column r;
  ttcpeer_block_after(o.p.link, 40, TTC_ERR_WOULDBLOCK);
  ASSERT_EQ(TTC_ERR_WOULDBLOCK, ttcr2i(o.p.A(), &r.k, 0, 110, TTC_RECEIVE, &word));
  ttcpeer_block_after(o.p.link, -1, 0);
  ASSERT_EQ(1u, live.size());
  alignas(TTC_FRAME_ALIGN) uint8_t copy[sizeof o.p.a->stack];
  memcpy(copy, o.p.a->stack, sizeof copy);
  ttcfrm_clear(o.p.A(), copy, sizeof copy);
  EXPECT_EQ(1u, live.size());
  ttcpeer_side_reset(o.p.a.get());
  EXPECT_TRUE(live.empty());
  // Cleared again: nothing left to give back.
  ttcpeer_side_reset(o.p.a.get());
  EXPECT_TRUE(live.empty());
  g_live = nullptr;
}

// An image define of a statement below level 5: nothing converts the
// image, and the define's record keeps the one its last row brought. Each
// earlier row's image is released once the next row takes its place, so
// fetching row after row does not grow the heap the images come from.
TEST(ObjectForms, AnImageDefineBelowLevelFiveKeepsOnlyItsLastRowsImage) {
  ObjPair o(4096, 4);
  ImageDefine d(o);
  kpcoc &k = d.k;
  constexpr uint32_t kRows = 24;
  size_t after_first = 0;
  std::vector<uint8_t> last;
  for (uint32_t row = 0; row < kRows; ++row) {
    // Every row's image of the same size, different bytes; a row without
    // an image in the middle.
    const std::vector<uint8_t> image = row == kRows / 2 ? std::vector<uint8_t>() : Seq(3000, static_cast<uint8_t>(row));
    SendFromB(o.p, image);
    // One row a fetch, into the define's first element.
    ASSERT_EQ(0, ttcacr(o.p.A(), nullptr, nullptr, 0, 1, &d.stm.V7StmtHndl_kpdStm, TTC_CTX_HANDLE)) << row;
    if (row == 0) after_first = HeapBytes(o);
    if (!image.empty()) last = image;
    EXPECT_EQ(image.size(), k.imageSize_kpcoc) << row;
  }
  // No more than after the first row, with a 3000-byte image for each.
  EXPECT_LE(HeapBytes(o), after_first);
  // The last row's image is the record's, whole.
  ASSERT_NE(nullptr, k.imgOid_kpcoc);
  std::vector<uint8_t> back(3000);
  koxsihread(k.imgOid_kpcoc, 0, back.data(), 3000, nullptr);
  EXPECT_EQ(last, back);
  ttca2pifree(o.p.A(), &k);
  EXPECT_TRUE(o.callbacks_restored());
}
