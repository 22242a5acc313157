// The object transfer callbacks: the name, lock and object lists sent after
// the call record (read back on the other side as the records they are),
// and the server's call-specific messages taken by the second callback.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/datamgr/client_data_manager.h"
#include "objects/datamgr/data_manager.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "twotask/callbacks/object_transfer.h"
#include "twotask/callbacks/twotask_heap.h"
#include "twotask/conversion/conversion_table.h"
#include "twotask/objects/object_loads.h"
#include "twotask/twotask_pair.h"

namespace {

// A data manager call context over a list of entries.
struct Lists {
  std::vector<kocls> entries;
  kodll list = {};
  kodcx cx = {};
  kodcx *holder = &cx;
  explicit Lists(kgsmp *ctx = nullptr) { cx.kodcxctx = ctx; }
  void set(std::vector<kocls> e) {
    entries = std::move(e);
    list = {entries.data(), static_cast<uint16_t>(entries.size()), 0};
    cx.kodcxlst = &list;
  }
  kpcokrq request(int32_t op) {
    kpcokrq r = {};
    r.okooper_kpcokrq = op;
    r.holder_kpcokrq = &holder;
    return r;
  }
};

kokonp ReadName(TwoTaskPair &p) {
  kokonp r = {};
  EXPECT_EQ(0, ttcmove(p.B(), &r, sizeof r, 149, TTC_RECEIVE, nullptr));
  return r;
}

TEST(ObjectTransfer, NoNamesSendOneRecordZeroedButForTheEmptyFlag) {
  TwoTaskPair p(4096, 4096, 5);
  Lists l;
  l.set({});
  kpcokrq rq = l.request(KPCOK_NAMES);
  ASSERT_EQ(0, ttcskoud(p.A(), &rq));
  ttcpeer_flush(p.A());
  kokonp r = ReadName(p);
  kokonp want = {};
  want.flag_kokonp = KPCOK_NP_EMPTY;
  EXPECT_EQ(0, memcmp(&want, &r, sizeof r));
  EXPECT_EQ(0u, ttcrcvready(p.B()));
}

TEST(ObjectTransfer, EachNameGoesAsItsRecord) {
  TwoTaskPair p(4096, 4096, 5);
  konam a = {}, b = {};
  a.konamnsp = 1;
  memcpy(a.konamsch, "SCOTT", 5);
  a.konamscl = 5;
  memcpy(a.konamtxt, "EMP", 3);
  a.konamlen = 3;
  b.konamnsp = 2;
  memcpy(b.konamtxt, "DEPT", 4);
  b.konamlen = 4;
  b.konamflg = 6;
  kocls e[2] = {};
  e[0].koclsnam = &a;
  e[1].koclsnam = &b;
  Lists l;
  l.set({e[0], e[1]});
  kpcokrq rq = l.request(KPCOK_NAMES);
  ASSERT_EQ(0, ttcskoud(p.A(), &rq));
  ttcpeer_flush(p.A());
  kokonp r1 = ReadName(p);
  EXPECT_EQ(1, r1.nsp_kokonp);
  EXPECT_EQ("SCOTT", std::string(r1.sch_kokonp, r1.scl_kokonp));
  EXPECT_EQ("EMP", std::string(r1.txt_kokonp, r1.txtl_kokonp));
  EXPECT_EQ(0, r1.flag_kokonp);
  kokonp r2 = ReadName(p);
  EXPECT_EQ("DEPT", std::string(r2.txt_kokonp, r2.txtl_kokonp));
  EXPECT_EQ(6, r2.nmfl_kokonp);
  EXPECT_EQ(KOUD_NH_LAST, r2.flag_kokonp);
  // No end marker follows a list that is not empty.
  EXPECT_EQ(0u, ttcrcvready(p.B()));
  ttcburfree(p.B(), &r1, sizeof r1, 149);
  ttcburfree(p.B(), &r2, sizeof r2, 149);
}

// The complex-object retrieval handle of a lock: the data manager asks the
// handle interface for its level and descriptors; the request reads its
// type references.
struct Cor {
  uint32_t level;
  uint8_t refs[3][16];
  uint32_t count;
};

void cor_parts(const void *cor, uint32_t *level, uint32_t *flags, const void **descriptors) {
  *level = static_cast<const Cor *>(cor)->level;
  *flags = 0;
  *descriptors = cor;
}

int32_t cor_refs(const void *cor, uint32_t i, const uint8_t **tref, uint32_t *level) {
  const auto *c = static_cast<const Cor *>(cor);
  if (i >= c->count) return 0;
  *tref = c->refs[i];
  *level = 10 + i;
  return 1;
}

TEST(ObjectTransfer, ALockWithTwoTypeReferencesIsFollowedByTwoChildren) {
  static const koudhi hi = {nullptr, nullptr, cor_parts};
  koudhiset(&hi);
  TwoTaskPair p(4096, 4096, 5);
  uint8_t ref[KORFP_BUFFER] = {0, 4, 0, 0, 9, 9};
  const uint8_t snap[24] = {5};
  Cor cor = {3, {}, 2};
  memset(cor.refs[0], 0xA1, 16);
  memset(cor.refs[1], 0xB2, 16);
  kocls e = {};
  e.koclsprf = ref;
  e.koclssnp = snap;
  e.koclscor = &cor;
  Lists l;
  l.set({e});
  kpcokrq rq = l.request(KPCOK_LOCKS);
  rq.corref_kpcokrq = cor_refs;
  ASSERT_EQ(0, ttcskoud(p.A(), &rq));
  koudhiset(nullptr);
  ttcpeer_flush(p.A());
  kokolh lh = {};
  ASSERT_EQ(0, ttcmove(p.B(), &lh, sizeof lh, 137, TTC_RECEIVE, nullptr));
  EXPECT_EQ(6, lh.oidl_kokolh);
  EXPECT_EQ(std::vector<uint8_t>(ref, ref + 6), std::vector<uint8_t>(lh.oid_kokolh, lh.oid_kokolh + 6));
  EXPECT_EQ(24, lh.snpl_kokolh);
  EXPECT_EQ(3u, lh.lvl_kokolh);
  for (uint32_t i = 0; i < 2; ++i) {
    kokoch c = {};
    ASSERT_EQ(0, ttcmove(p.B(), &c, sizeof c, 141, TTC_RECEIVE, nullptr));
    EXPECT_EQ(16, c.tprfl_kokoch);
    EXPECT_EQ(0, memcmp(c.tprf_kokoch, cor.refs[i], 16));
    EXPECT_EQ(10 + i, c.lvl_kokoch);
    EXPECT_EQ(i == 1 ? KPCOK_CH_LAST : 0u, c.flag_kokoch) << i;
    ttcburfree(p.B(), &c, sizeof c, 141);
  }
  EXPECT_EQ(0u, ttcrcvready(p.B()));
  ttcburfree(p.B(), &lh, sizeof lh, 137);
}

TEST(ObjectTransfer, NoLocksSendOneRecordZeroedButForTheEmptyFlag) {
  TwoTaskPair p(4096, 4096, 5);
  Lists l;
  l.set({});
  kpcokrq rq = l.request(KPCOK_LOCKS);
  ASSERT_EQ(0, ttcskoud(p.A(), &rq));
  ttcpeer_flush(p.A());
  kokolh r = {};
  ASSERT_EQ(0, ttcmove(p.B(), &r, sizeof r, 137, TTC_RECEIVE, nullptr));
  kokolh want = {};
  want.flag_kokolh = KPCOK_LH_EMPTY;
  EXPECT_EQ(0, memcmp(&want, &r, sizeof r));
  EXPECT_EQ(0u, ttcrcvready(p.B()));
}

TEST(ObjectTransfer, OtherOperationsSendNothing) {
  TwoTaskPair p(4096, 4096, 5);
  Lists l;
  for (int32_t op : {0, 1, 2, 6, 99}) {
    kpcokrq rq = l.request(op);
    EXPECT_EQ(0, ttcskoud(p.A(), &rq));
  }
  EXPECT_TRUE(p.wire().empty());
}

// Page callbacks over the C allocator, for a generic context of the
// two-task heap's own.
void *xfer_pages(void *, size_t n) { return sktsfMalloc(nullptr, n); }
void xfer_free(void *, void *m) { sktsfFree(nullptr, m); }

TEST(ObjectTransfer, NothingToWriteSendsOneFinalHeader) {
  kpcchrec heap;
  ASSERT_EQ(0, kpcchini(&heap, nullptr, nullptr, "xfer", xfer_pages, xfer_free, nullptr));
  // The request's object: an image with its 4-byte length word.
  std::vector<uint8_t> image = Cat({B({0, 0, 0, 6}), Seq(6, 1)});
  kghsstream s = {&kghscaproc, image.data()};
  koxsihdl obj = {heap.ctx_kpcch, 0, &s, nullptr};
  const struct {
    koxsihdl *obj;
    uint32_t len;
  } cases[] = {{nullptr, 0}, {&obj, 10}};
  for (const auto &c : cases) {
    TwoTaskPair p(4096, 4096, 5);
    Lists l;
    kpcokrq rq = l.request(KPCOK_OBJECTS);
    rq.obj_kpcokrq = c.obj;
    ASSERT_EQ(0, ttcskoud(p.A(), &rq));
    ttcpeer_flush(p.A());
    kpctoh h = {};
    std::vector<uint8_t> got(64);
    const kpctocbk cb = {[](void *st, kpctoh *, uint8_t **b, uint32_t *n) {
                           *b = static_cast<uint8_t *>(st);
                           *n = 64;
                           return 0;
                         },
                         nullptr, nullptr};
    ASSERT_EQ(0, kpctor(p.B(), &h, got.data(), &cb));
    EXPECT_EQ(KPCOK_OH_FINAL, h.flgs_kpctoh);
    EXPECT_EQ(c.len, h.len_kpctoh);
    EXPECT_EQ(Slice(image, 0, c.len), Slice(got, 0, c.len));
    EXPECT_EQ(0u, ttcrcvready(p.B()));
  }
  kpcchterm(&heap);
}

// A flush's source as a test gives it: deletes of the objects named, in
// order, then an object with no operation, which is passed over; or an
// error raised from inside the source.
struct Deletes {
  std::vector<std::vector<uint8_t>> refs;
  size_t next = 0;
  int32_t raise = 0;
  bool passed_over = false;
};
int32_t deletes_source(kgsmp *ctx, void *selection, int32_t *last, korfp **ref, korfc *, void **, void **, void **,
                       uint32_t *op, int32_t *) {
  auto *d = static_cast<Deletes *>(selection);
  if (d->raise != 0) kgesec0(ctx, ctx->kgefac, d->raise);
  if (d->next > d->refs.size()) return 0;
  *ref = d->refs[d->next < d->refs.size() ? d->next : 0].data();
  *op = d->next < d->refs.size() ? KOC_FLUSH_DELETE : 0;
  d->passed_over = d->next == d->refs.size();
  d->next++;
  *last = d->next > d->refs.size() ? 1 : 0;
  return 1;
}

TEST(ObjectTransfer, AFlushSendsEachObjectsHeaderAndNoFinalHeader) {
  kpcchrec heap;
  ASSERT_EQ(0, kpcchini(&heap, nullptr, nullptr, "xfer", xfer_pages, xfer_free, nullptr));
  Deletes d;
  for (uint8_t n : {1, 2}) {
    uint8_t oid[16];
    memset(oid, n, sizeof oid);
    std::vector<uint8_t> ref(KORFP_BUFFER);
    kokrfpini(ref.data(), oid, sizeof oid, 0, nullptr, nullptr, 0);
    ref.resize(korfplen(ref.data()));
    d.refs.push_back(ref);
  }
  TwoTaskPair p(4096, 4096, 5);
  Lists l(heap.ctx_kpcch);
  kodnx source = {deletes_source, &d};
  l.cx.kodcxnxt = &source;
  kpcokrq rq = l.request(KPCOK_OBJECTS);
  ASSERT_EQ(0, ttcskoud(p.A(), &rq));
  EXPECT_TRUE(d.passed_over) << "the source was read to its end";
  ttcpeer_flush(p.A());
  for (const auto &ref : d.refs) {
    kpctoh h = {};
    ASSERT_EQ(0, kpctor(p.B(), &h, nullptr, &kpctobufcb));
    EXPECT_EQ(9u | 64u, h.flgs_kpctoh) << "a delete";
    EXPECT_EQ(ref, std::vector<uint8_t>(h.oid_kpctoh, h.oid_kpctoh + h.oidl_kpctoh));
    EXPECT_EQ(0u, h.toidl_kpctoh);
    EXPECT_EQ(0u, h.len_kpctoh) << "no image";
    kpctohfree(p.B(), &h);
  }
  EXPECT_EQ(0u, ttcrcvready(p.B())) << "the object with no operation is not sent, and no final header follows";

  // An error the source raises is the callback's, and nothing is sent.
  TwoTaskPair q(4096, 4096, 5);
  Deletes bad;
  bad.raise = 21700;
  kodnx failing = {deletes_source, &bad};
  l.cx.kodcxnxt = &failing;
  EXPECT_EQ(21700, ttcskoud(q.A(), &rq));
  EXPECT_TRUE(q.wire().empty());
  kpcchterm(&heap);
}

// The server's messages: a name record files its REF with the entry of
// the same name; a lock record has its snapshot filed; other bytes are
// nothing to do.
TEST(ObjectTransfer, TheServersNameRecordFilesItsRef) {
  kpcchrec heap;
  ASSERT_EQ(0, kpcchini(&heap, nullptr, nullptr, "xfer", xfer_pages, xfer_free, nullptr));
  konam name = {};
  name.konamnsp = 1;
  memcpy(name.konamtxt, "EMP", 3);
  name.konamlen = 3;
  uint8_t found[KORFP_BUFFER] = {};
  kocls e = {};
  e.koclsnam = &name;
  e.koclsprf = found;
  Lists l(heap.ctx_kpcch);
  l.set({e});
  kpcokrq rq = l.request(KPCOK_NAMES);

  uint8_t oid[16];
  memset(oid, 0x33, sizeof oid);
  uint8_t ref[KORFP_BUFFER] = {};
  kokrfpini(ref, oid, sizeof oid, 0, nullptr, nullptr, 0);
  const uint32_t reflen = korfplen(ref);
  char txt[] = "EMP";
  kokonp r = {};
  r.nsp_kokonp = 1;
  r.txt_kokonp = txt;
  r.txtl_kokonp = 3;
  r.rfp_kokonp = ref;
  r.rfpl_kokonp = static_cast<uint16_t>(reflen);

  TwoTaskPair p(4096, 4096, 5);
  uint8_t two = 2;
  ASSERT_EQ(0, ttcsndb(p.B(), &two, 1));
  ASSERT_EQ(0, ttcmove(p.B(), &r, sizeof r, 149, TTC_SEND, nullptr));
  // A record whose REF is longer than what arrived.
  r.rfpl_kokonp = 3;
  ASSERT_EQ(0, ttcsndb(p.B(), &two, 1));
  ASSERT_EQ(0, ttcmove(p.B(), &r, sizeof r, 149, TTC_SEND, nullptr));
  // A lock record, then a byte that asks for nothing.
  uint8_t three = 3, nine = 9;
  kokolh lock = {};
  ASSERT_EQ(0, ttcsndb(p.B(), &three, 1));
  ASSERT_EQ(0, ttcmove(p.B(), &lock, sizeof lock, 137, TTC_SEND, nullptr));
  ASSERT_EQ(0, ttcsndb(p.B(), &nine, 1));
  ttcpeer_flush(p.B());

  ASSERT_EQ(0, ttcrkoud(p.A(), nullptr, &rq));
  EXPECT_EQ(std::vector<uint8_t>(ref, ref + reflen), std::vector<uint8_t>(found, found + reflen));
  EXPECT_EQ(TTC_ERR_PROTOCOL, ttcrkoud(p.A(), nullptr, &rq));
  EXPECT_EQ(0, ttcrkoud(p.A(), nullptr, &rq)) << "the lock's snapshot is filed";
  EXPECT_EQ(0, ttcrkoud(p.A(), nullptr, &rq));
  EXPECT_EQ(0u, ttcrcvready(p.A()));
  kpcchterm(&heap);
}

// A message whose record stops part way is read on where it stopped when
// the driver runs the call again: the leading byte is not read twice.
TEST(ObjectTransfer, AMessageThatStopsPartWayGoesOnAfterItsLeadingByte) {
  kpcchrec heap;
  ASSERT_EQ(0, kpcchini(&heap, nullptr, nullptr, "xfer", xfer_pages, xfer_free, nullptr));
  konam name = {};
  name.konamnsp = 1;
  memcpy(name.konamtxt, "DEPT", 4);
  name.konamlen = 4;
  uint8_t found[KORFP_BUFFER] = {};
  kocls e = {};
  e.koclsnam = &name;
  e.koclsprf = found;
  Lists l(heap.ctx_kpcch);
  l.set({e});
  kpcokrq rq = l.request(KPCOK_NAMES);
  uint8_t oid[16];
  memset(oid, 0x44, sizeof oid);
  uint8_t ref[KORFP_BUFFER] = {};
  kokrfpini(ref, oid, sizeof oid, 0, nullptr, nullptr, 0);
  const uint32_t reflen = korfplen(ref);
  char txt[] = "DEPT";
  kokonp r = {};
  r.nsp_kokonp = 1;
  r.txt_kokonp = txt;
  r.txtl_kokonp = 4;
  r.rfp_kokonp = ref;
  r.rfpl_kokonp = static_cast<uint16_t>(reflen);
  TwoTaskPair p(1, 4096, 5);  // side a reads one byte at a time
  uint8_t two = 2;
  ASSERT_EQ(0, ttcsndb(p.B(), &two, 1));
  ASSERT_EQ(0, ttcmove(p.B(), &r, sizeof r, 149, TTC_SEND, nullptr));
  ttcpeer_flush(p.B());
  int stops = 0;
  EXPECT_EQ(0, RunStopping(p, &stops, [&] { return ttcrkoud(p.A(), nullptr, &rq); }));
  EXPECT_GT(stops, 0);
  EXPECT_EQ(std::vector<uint8_t>(ref, ref + reflen), std::vector<uint8_t>(found, found + reflen));
  EXPECT_EQ(0, rq.what_kpcokrq);
  kpcchterm(&heap);
}

// Objects that arrive one byte a run are received on where they stopped:
// one transfer context from the first run to the last, the image whole.
// A call that ends while a receive is under way gives the context back.
TEST(ObjectTransfer, ObjectsThatStopPartWayGoOnInTheSameTransfer) {
  Loads l;
  TwoTaskPair p(1, 4096, 5);  // side a reads one byte at a time
  p.A()->hstosc = &l.vec;
  uint8_t one = 1;
  ASSERT_EQ(0, ttcsndb(p.B(), &one, 1));
  std::vector<uint8_t> image = Seq(300, 7);
  kpctoh h = {};
  h.flgs_kpctoh = 9;
  h.len_kpctoh = 300;
  ASSERT_EQ(0, kpctos(p.B(), &h, image.data(), &kpctobufcb));
  ttcpeer_flush(p.B());
  Lists lists;
  kpcokrq rq = lists.request(KPCOK_OBJECTS);
  int stops = 0;
  EXPECT_EQ(0, RunStopping(p, &stops, [&] { return ttcrkoud(p.A(), nullptr, &rq); }));
  EXPECT_GT(stops, 5);
  EXPECT_EQ(image, l.got);
  EXPECT_EQ(1, l.acxs) << "one transfer context for the whole list";
  EXPECT_EQ(1, l.elds);
  EXPECT_EQ(1, l.uims);
  EXPECT_EQ(1, l.fcxs);
  EXPECT_EQ(nullptr, rq.objects_kpcokrq.tc_kpctold);
  EXPECT_EQ(0, rq.what_kpcokrq);

  // Stopped after a few bytes and never run again: the drop releases it.
  ASSERT_EQ(0, ttcsndb(p.B(), &one, 1));
  ASSERT_EQ(0, kpctos(p.B(), &h, image.data(), &kpctobufcb));
  ttcpeer_flush(p.B());
  kpcokrq half = lists.request(KPCOK_OBJECTS);
  int32_t e = 0;
  for (int runs = 0; runs < 4; ++runs) {
    ttcpeer_block_after(p.link, 1, TTC_ERR_WOULDBLOCK);
    p.A()->hsttts = reinterpret_cast<ttsdef *>(p.a->stack);
    e = ttcrkoud(p.A(), nullptr, &half);
  }
  ttcpeer_block_after(p.link, -1, 0);
  ASSERT_EQ(TTC_ERR_WOULDBLOCK, e);
  ASSERT_NE(nullptr, half.objects_kpcokrq.tc_kpctold);
  EXPECT_EQ(1, l.fcxs);
  ttcrkoud_drop(p.A(), &half);
  EXPECT_EQ(2, l.fcxs);
  EXPECT_EQ(nullptr, half.objects_kpcokrq.tc_kpctold);
  ttcrkoud_drop(p.A(), &half);
  EXPECT_EQ(2, l.fcxs) << "once";
}

// Objects from the server go to the object layer's load callbacks; the
// first is kept (kokouim) before the transfer context is released.
TEST(ObjectTransfer, ObjectsFromTheServerGoToTheLoadCallbacks) {
  Loads l;
  TwoTaskPair p(4096, 4096, 5);
  p.A()->hstosc = &l.vec;
  uint8_t one = 1;
  ASSERT_EQ(0, ttcsndb(p.B(), &one, 1));
  std::vector<uint8_t> image = Seq(30, 5);
  kpctoh h = {};
  h.flgs_kpctoh = 9;
  h.len_kpctoh = 30;
  ASSERT_EQ(0, kpctos(p.B(), &h, image.data(), &kpctobufcb));
  ttcpeer_flush(p.B());
  Lists lists;
  kpcokrq rq = lists.request(KPCOK_OBJECTS);
  ASSERT_EQ(0, ttcrkoud(p.A(), nullptr, &rq));
  EXPECT_EQ(image, l.got);
  EXPECT_EQ(1, l.elds);
  EXPECT_EQ(1, l.uims);
  EXPECT_EQ(1, l.fcxs);
}

}  // namespace
