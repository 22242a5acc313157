// The object data transfer call (function code 92) through the driver
// against the peer: the send callback's lists reach the server as the
// records they are, and the server's messages 13 and 14 reach the second
// callback, which files names and hands objects to the load callbacks.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objects/datamgr/client_data_manager.h"
#include "objects/datamgr/data_manager.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "twotask/callbacks/object_transfer.h"
#include "twotask/callbacks/twotask_heap.h"
#include "twotask/objects/object_loads.h"
#include "twotask/twotask_pair.h"

namespace {

constexpr uint8_t CALL = 92;

// A data manager call context over a list of entries, on a heap of the
// two-task layer's own.
void *pages(void *, size_t n) { return sktsfMalloc(nullptr, n); }
void pages_free(void *, void *m) { sktsfFree(nullptr, m); }

struct Lists {
  kpcchrec heap{};
  std::vector<kocls> entries;
  kodll list = {};
  kodcx cx = {};
  kodcx *holder = &cx;
  Lists() {
    EXPECT_EQ(0, kpcchini(&heap, nullptr, nullptr, "okod", pages, pages_free, nullptr));
    cx.kodcxctx = heap.ctx_kpcch;
  }
  ~Lists() { kpcchterm(&heap); }
  Lists(const Lists &) = delete;
  Lists &operator=(const Lists &) = delete;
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

// A client and a peer whose handler reads the lists by the test's script,
// then runs the test's answer.
struct Served {
  ttcpeer_link *link;
  ttcpeer *peer = nullptr;
  std::unique_ptr<ttcpeer_client> client{new ttcpeer_client};
  ttcpeer_okod okod;
  int32_t read_error = -1;
  std::function<int32_t(ttcpeer_call *)> answer;
  explicit Served(uint32_t buffer = 2048) : link(ttcpeer_link_new(buffer, 2048)) {
    ttcpeer_timeout(link, 2000);
    peer = ttcpeer_start(link, 5, 1, &Served::dispatch, this);
    ttcpeer_client_init(client.get(), link, 5, 1);
  }
  ~Served() {
    ttcpeer_stop(peer);
    ttcpeer_client_fini(client.get());
    ttcpeer_link_free(link);
  }
  Served(const Served &) = delete;
  Served &operator=(const Served &) = delete;
  static int32_t dispatch(ttcpeer_call *c, void *ctx) {
    auto *s = static_cast<Served *>(ctx);
    if (c->fcn != CALL) return 0;
    s->read_error = ttcpeer_okod_read(c, &s->okod);
    if (s->read_error != 0) return s->read_error;
    return s->answer ? s->answer(c) : 0;
  }
  int32_t run(kpcokrq *rq) {
    okodef rec = {};
    rec.okooper = rq->okooper_kpcokrq;
    ttcpeer_client_prepare(client.get(), CALL, &rec);
    ucadef *u = client->uca;
    u->ucacallp = ttcskoud;
    u->ucacallc = rq;
    u->ucacal2p = ttcrkoud;
    u->ucacal2c = rq;
    return ttcpeer_client_run(client.get(), nullptr);
  }
};

konam Name(uint32_t nsp, const char *schema, const char *text) {
  konam n = {};
  n.konamnsp = nsp;
  n.konamscl = static_cast<uint8_t>(strlen(schema));
  memcpy(n.konamsch, schema, n.konamscl);
  n.konamlen = static_cast<uint8_t>(strlen(text));
  memcpy(n.konamtxt, text, n.konamlen);
  return n;
}

// The server's answer to a name: the REF of an object id of 16 bytes.
struct RefAnswer {
  uint8_t ref[KORFP_BUFFER] = {};
  char schema[8] = "SCOTT";
  char text[8] = {};
  kokonp rec = {};
  RefAnswer(uint8_t fill, const char *name) {
    uint8_t oid[16];
    memset(oid, fill, sizeof oid);
    kokrfpini(ref, oid, sizeof oid, 0, nullptr, nullptr, 0);
    memcpy(text, name, strlen(name));
    rec.nsp_kokonp = 1;
    rec.sch_kokonp = schema;
    rec.scl_kokonp = 5;
    rec.txt_kokonp = text;
    rec.txtl_kokonp = static_cast<uint8_t>(strlen(name));
    rec.rfp_kokonp = ref;
    rec.rfpl_kokonp = static_cast<uint16_t>(korfplen(ref));
  }
  std::vector<uint8_t> bytes() const { return {ref, ref + korfplen(ref)}; }
};

TEST(ObjectTransferCall, NamesGoToThePeerAndItsAnswersFileTheirRefs) {
  konam a = Name(1, "SCOTT", "EMP"), b = Name(1, "SCOTT", "DEPT");
  uint8_t found[2][KORFP_BUFFER] = {};
  kocls e[2] = {};
  e[0].koclsnam = &a;
  e[0].koclsprf = found[0];
  e[1].koclsnam = &b;
  e[1].koclsprf = found[1];
  Lists l;
  l.set({e[0], e[1]});
  kpcokrq rq = l.request(KPCOK_NAMES);
  RefAnswer emp(0x11, "EMP"), dept(0x22, "DEPT");
  Served s;
  s.okod.names = 2;
  s.answer = [&](ttcpeer_call *c) {
    int32_t r = ttcpeer_okod_send_name(c, TTC_MSG_CB2, &dept.rec);
    if (r == 0) r = ttcpeer_okod_send_name(c, TTC_MSG_CB1, &emp.rec);
    // A byte that asks for nothing is passed over.
    if (r == 0) r = ttcpeer_okod_send_nothing(c, TTC_MSG_CB1, 9);
    return r;
  };
  ASSERT_EQ(0, s.run(&rq));
  ASSERT_EQ(0, s.read_error);
  EXPECT_EQ(KPCOK_NAMES, s.okod.oper);
  EXPECT_FALSE(s.okod.empty);
  ASSERT_EQ(2u, s.okod.got_names.size());
  EXPECT_EQ("SCOTT", s.okod.got_names[0].schema);
  EXPECT_EQ("EMP", s.okod.got_names[0].text);
  EXPECT_EQ("DEPT", s.okod.got_names[1].text);
  EXPECT_EQ(KOUD_NH_LAST, s.okod.got_names[1].flag);
  EXPECT_EQ(emp.bytes(), std::vector<uint8_t>(found[0], found[0] + emp.bytes().size()));
  EXPECT_EQ(dept.bytes(), std::vector<uint8_t>(found[1], found[1] + dept.bytes().size()));
}

TEST(ObjectTransferCall, EmptyListsReachThePeerAsTheirEmptyRecords) {
  for (int32_t op : {KPCOK_NAMES, KPCOK_LOCKS, KPCOK_OBJECTS}) {
    Lists l;
    l.set({});
    kpcokrq rq = l.request(op);
    Served s;
    ASSERT_EQ(0, s.run(&rq)) << op;
    EXPECT_EQ(0, s.read_error) << op;
    EXPECT_EQ(op, s.okod.oper);
    EXPECT_TRUE(s.okod.empty) << op;
    EXPECT_TRUE(s.okod.got_names.empty());
    EXPECT_TRUE(s.okod.got_locks.empty());
    if (op == KPCOK_OBJECTS) {
      ASSERT_EQ(1u, s.okod.got_objects.size());
      EXPECT_EQ(KPCOK_OH_FINAL, s.okod.got_objects[0].flgs);
      EXPECT_EQ(0u, s.okod.got_objects[0].len);
    }
  }
}

// A list that differs from what the peer was told to expect is refused
// there, and the call ends with that error.
TEST(ObjectTransferCall, APeerExpectingNamesRefusesTheEmptyRecord) {
  Lists l;
  l.set({});
  kpcokrq rq = l.request(KPCOK_NAMES);
  Served s;
  s.okod.names = 1;
  EXPECT_EQ(TTC_ERR_PROTOCOL, s.run(&rq));
  EXPECT_EQ(TTC_ERR_PROTOCOL, s.read_error);
}

struct Cor {
  uint32_t level;
  uint8_t refs[2][16];
};
void cor_parts(const void *cor, uint32_t *level, uint32_t *flags, const void **descriptors) {
  *level = static_cast<const Cor *>(cor)->level;
  *flags = 0;
  *descriptors = cor;
}
int32_t cor_refs(const void *cor, uint32_t i, const uint8_t **tref, uint32_t *level) {
  if (i >= 2) return 0;
  *tref = static_cast<const Cor *>(cor)->refs[i];
  *level = 7 + i;
  return 1;
}

TEST(ObjectTransferCall, ALockAndItsTwoTypeReferencesReachThePeer) {
  static const koudhi hi = {nullptr, nullptr, cor_parts};
  koudhiset(&hi);
  uint8_t ref[KORFP_BUFFER] = {0, 4, 0, 0, 9, 9};
  const uint8_t snap[24] = {5, 6};
  Cor cor = {3, {}};
  memset(cor.refs[0], 0xA1, 16);
  memset(cor.refs[1], 0xB2, 16);
  kocls e[2] = {};
  e[0].koclsprf = ref;
  e[0].koclssnp = snap;
  e[0].koclscor = &cor;
  e[1].koclsprf = ref;
  Lists l;
  l.set({e[0], e[1]});
  kpcokrq rq = l.request(KPCOK_LOCKS);
  rq.corref_kpcokrq = cor_refs;
  Served s;
  s.okod.lock_children = {2, 0};
  const int32_t r = s.run(&rq);
  koudhiset(nullptr);
  ASSERT_EQ(0, r);
  ASSERT_EQ(0, s.read_error);
  ASSERT_EQ(2u, s.okod.got_locks.size());
  const ttcpeer_okod_lock &lk = s.okod.got_locks[0];
  EXPECT_EQ(std::vector<uint8_t>(ref, ref + 6), lk.oid);
  EXPECT_EQ(std::vector<uint8_t>(snap, snap + 24), lk.snp);
  EXPECT_EQ(3u, lk.level);
  ASSERT_EQ(2u, lk.children.size());
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::vector<uint8_t>(cor.refs[i], cor.refs[i] + 16), lk.children[i].tref);
    EXPECT_EQ(7 + i, lk.children[i].level);
    EXPECT_EQ(i == 1 ? KPCOK_CH_LAST : 0u, lk.children[i].flag);
  }
  EXPECT_TRUE(s.okod.got_locks[1].children.empty());
}

// The request's object goes as the final header's image; an object from
// the server goes to the connection's load callbacks.
TEST(ObjectTransferCall, TheFinalHeadersImageGoesAndTheServersObjectIsLoaded) {
  Lists l;
  l.set({});
  // The request's object: an image with its 4-byte length word.
  std::vector<uint8_t> image = Cat({B({0, 0, 0, 6}), Seq(6, 1)});
  kghsstream st = {&kghscaproc, image.data()};
  koxsihdl obj = {l.heap.ctx_kpcch, 0, &st, nullptr};
  kpcokrq rq = l.request(KPCOK_OBJECTS);
  rq.obj_kpcokrq = &obj;
  Loads ld;
  // An image longer than one buffer of the link.
  const std::vector<uint8_t> sent = Seq(3000, 3);
  Served s(512);
  s.client->hst.hstosc = &ld.vec;
  s.answer = [&](ttcpeer_call *c) {
    kpctoh h = {};
    h.flgs_kpctoh = 9;
    h.len_kpctoh = static_cast<uint32_t>(sent.size());
    return ttcpeer_okod_send_object(c, TTC_MSG_CB1, &h, sent.data());
  };
  ASSERT_EQ(0, s.run(&rq));
  ASSERT_EQ(0, s.read_error);
  ASSERT_EQ(1u, s.okod.got_objects.size());
  EXPECT_EQ(KPCOK_OH_FINAL, s.okod.got_objects[0].flgs);
  EXPECT_EQ(10u, s.okod.got_objects[0].len);
  EXPECT_EQ(image, s.okod.got_objects[0].image);
  EXPECT_EQ(sent, ld.got);
  EXPECT_EQ(1, ld.elds);
  EXPECT_EQ(1, ld.uims);
  EXPECT_EQ(1, ld.fcxs);
}

}  // namespace
