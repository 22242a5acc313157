// Enqueue and dequeue over an in-memory link to a two-task peer that plays
// the server: it records each queue call as it arrived and answers a
// dequeue with the message the test scripts. The environment holds an
// object environment whose data manager serves the predefined raw type's
// descriptor, so that raw payloads and message ids take the object layer's
// road.
#include "callif/queues/queues.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/objects/call_frame.h"
#include "callif/peer_link_fixture.h"
#include "kernel/heap/heap.h"
#include "morvex/object_calls.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/environment/object_environment.h"
#include "objects/fake_data_manager.h"
#include "objects/heap/object_heap.h"
#include "objects/object_env_fixture.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_records.h"
#include "objects/types/type_store.h"
#include "ttcpeer/ttcpeer.h"

namespace queues {
namespace {

using callif::gh;
using objtest::protect;

// The routine of pickled images (element 109) in the conversion table.
constexpr uint8_t kImageRoutine = 19;
// The type code of RAW.
constexpr uint16_t kRawCode = 95;

// Turns text into the byte form in which the peer records payloads and ids, so that the two can be
// compared directly.
std::vector<uint8_t> bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The client comes from PeerLink. The server end is a peer of its own on a second thread, which
// answers from the server member and records what it sees there. PeerLink's start() isn't used, so
// its peer stays null and its stop() has nothing to do. The object environment, when wanted, lives
// inside the handle environment and is taken down before it.
struct Queue : callif::PeerLink {
  ttcpeer_queue server;
  vtuenv *oenv = nullptr;
  kgsmp *ctx = nullptr;
  objtest::FakeStore store;
  std::vector<uint8_t> int_tds;
  uint8_t con = 0;
  void *raw_tdo = nullptr;
  ttcpeer *qpeer = nullptr;
  std::thread serving;

  // With objects false, oenv and raw_tdo stay null, and the queue calls find a handle environment
  // without an object environment.
  explicit Queue(bool objects = true) : PeerLink(5) {
    if (objects) place_objects();
    // Images travel through their own conversion routine on both ends.
    tti[109] = kImageRoutine;
    // The peer is made, given its conversion routine and attached to the link before the thread
    // starts, so its tables no longer change once it serves.
    qpeer = ttcpeer_new(level, 1, &Queue::serve, this);
    // Must match the client's entry set above: an image written by one routine has to be read by
    // the same one.
    ttcpeer_host(qpeer)->hsttti[109] = kImageRoutine;
    ttcpeer_attach(link, TTCPEER_SERVER, ttcpeer_host(qpeer));
    serving = std::thread([p = qpeer] { ttcpeer_serve(p); });
  }
  ~Queue() {
    // The link is closed first so that the serving thread can come to its end; a join before that
    // would wait for a peer still expecting calls. Joining must in turn come before the release
    // and before the members go, since the thread uses both the peer and the server member.
    ttcpeer_link_close(link);
    serving.join();
    ttcpeer_release(qpeer);
    if (oenv != nullptr) {
      EXPECT_EQ(protect(ctx, [&] { kocumu(ctx, con); }), 0);
      // Cleared before the object environment is ended, so that the handle environment, which
      // lives on until the base class goes, keeps no pointer to it.
      e.env->objenv_kpdEnv = nullptr;
      EXPECT_EQ(kouotrm(oenv, nullptr, nullptr, nullptr), 0);
    }
  }

  // An object environment in the handle environment, and the raw type's
  // descriptor pinned from the fake data manager.
  void place_objects() {
    char buf[128];
    uint32_t len = sizeof buf;
    // A failing ASSERT leaves only this function. The constructor goes on and still starts the
    // peer, so the destructor finds a thread to join.
    ASSERT_EQ(kouoini(&oenv, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, buf, &len), 0);
    e.env->objenv_kpdEnv = oenv;
    ctx = oenv->pga_vtuenv;
    kohugp(ctx)->kohugcbk.kohcbdes = objtest::destroy_instance;
    int_tds = objtest::int_type(ctx);
    // The store keeps a pointer into int_tds, which is why the bytes are a member: they must stay
    // in place and unchanged in size as long as the store is used.
    store.tds = int_tds.data();
    // The connection's number comes back in con. It goes into every REF made by predefined(), so
    // this has to happen before the raw type is asked for.
    ASSERT_EQ(protect(ctx,
                      [&] {
                        kodopgi(ctx, objtest::type_table);
                        kodmcon(ctx, &store, "FAKE", 5, &con);
                      }),
              0);
    raw_tdo = predefined(kRawCode);
    ASSERT_NE(raw_tdo, nullptr);
  }
  // The descriptor of the predefined type of a type code, served under its
  // reserved REF and pinned.
  void *predefined(uint16_t code) {
    uint8_t ref[KORFP_BUFFER] = {};
    korfc rec = {};
    // The record only points to the local buffer, so both must live until the pin below is done.
    // The store gets its own copy of the bytes as the key.
    rec.korfcrfp = ref;
    EXPECT_EQ(protect(ctx, [&] { kotrini(ctx, con, &rec, kottc2oid(code)); }), 0);
    // A minimal descriptor: the kind, the type code and one more field are set, the rest stays
    // zero.
    kottd td = {};
    td.kottdkind = KOTTD_KIND;
    td.kottdtc = code;
    td.kottdivn = 1;
    objtest::StoredObject &o = store.objects[objtest::RefBytes(ref, ref + korfplen(ref))];
    // The object is stored as a plain byte copy of the descriptor, so it outlives the local td.
    o.bytes.assign(reinterpret_cast<const uint8_t *>(&td), reinterpret_cast<const uint8_t *>(&td) + sizeof td);
    // Stays null when the pin fails. Both users of the function assert on that before they go on.
    void *tdo = nullptr;
    EXPECT_EQ(protect(ctx, [&] { tdo = kocpin(ctx, &rec, 3, 0, KOHD_SESSION, KOHD_CALL, 1, 0); }), 0);
    return tdo;
  }

  // A static function, as the peer takes a plain function pointer. The Queue passed to ttcpeer_new
  // comes back as ctx and leads to the script and the record of calls.
  static int32_t serve(ttcpeer_call *call, void *ctx) {
    return ttcpeer_queue_serve(call, &static_cast<Queue *>(ctx)->server);
  }
  // Returns a copy made under the lock, because the peer's thread adds to the record. A test can
  // then look through it while the peer goes on.
  std::vector<ttcpeer_aq_seen> calls() {
    std::lock_guard<std::mutex> l(server.mu);
    return server.seen;
  }
  // Changes the prepared answer under the lock that also guards the record, so the peer can't read
  // an answer that is half changed.
  template <typename F>
  void script(F f) {
    std::lock_guard<std::mutex> l(server.mu);
    f(server);
  }

  // A raw of the object heap holding text.
  kolraw *raw(const std::string &text) {
    // Starting from null asks for a new raw instead of a resize of an existing one.
    JQVRaw *r = nullptr;
    EXPECT_EQ(JQVRawAssignBytes(reinterpret_cast<JQVEnv *>(e.env), reinterpret_cast<JQVError *>(e.err),
                                reinterpret_cast<const uint8_t *>(text.data()), static_cast<uint32_t>(text.size()),
                                &r),
              0);
    return r;
  }
  std::string text(const kolraw *r) {
    // The data is cut by its length, as a raw may hold zero bytes. A null pointer gives a readable
    // mark, so a failing comparison prints instead of crashing.
    return r != nullptr ? std::string(reinterpret_cast<const char *>(r->data_kolraw), r->len_kolraw) : "<null>";
  }
  // The object heap's size of a block (the length word's 4 bytes and the room).
  uint32_t alloc_size(const kolraw *r) {
    uint32_t n = 0;
    EXPECT_EQ(JQVRawAllocSize(reinterpret_cast<JQVEnv *>(e.env), reinterpret_cast<JQVError *>(e.err), r, &n), 0);
    return n;
  }
  kpdAgent *agent(const std::string &name, const std::string &address, uint8_t protocol) {
    // Name, address and protocol are set through attributes 64, 65 and 66. An empty address is
    // passed with length 0, and the protocol as a pointer to a single byte.
    auto *a = e.desc<kpdAgent>(KPU_DTYPE_AQAGENT);
    EXPECT_EQ(kpusattr(a, KPU_DTYPE_AQAGENT, const_cast<char *>(name.data()), static_cast<uint32_t>(name.size()), 64,
                       e.err),
              0);
    EXPECT_EQ(kpusattr(a, KPU_DTYPE_AQAGENT, const_cast<char *>(address.data()),
                       static_cast<uint32_t>(address.size()), 65, e.err),
              0);
    EXPECT_EQ(kpusattr(a, KPU_DTYPE_AQAGENT, &protocol, 1, 66, e.err), 0);
    return a;
  }

  // Bytes in use in the server handle's heap and the environment's.
  size_t server_heap() {
    return kghasp(e.env->pga_kpdEnv, &srv->Gen_kpdSrv.Heap_kpdGHH->kpgmdsds);
  }
  size_t env_heap() { return kghasp(e.env->pga_kpdEnv, &e.env->Gen_kpdEnv.Heap_kpdGHH->kpgmdsds); }

  int32_t enqueue(kpdEnqOpt *opt, kpdMsgProp *prop, void **payload, int16_t *ind, kolraw **msgid) {
    // The call takes a pointer to the indicator's pointer, so a local holds it for the time of the
    // call. Without an indicator the argument itself is null, not a pointer to null.
    void *indp = ind;
    return kpuenqueue(svc, e.err, "Q1", opt, prop, raw_tdo, payload, ind != nullptr ? &indp : nullptr, msgid);
  }
  int32_t dequeue(kpdDeqOpt *opt, kpdMsgProp *prop, void **payload, int16_t *ind, kolraw **msgid) {
    // Since the local points to the caller's own variable, an indicator written by the dequeue
    // shows up in the test's ind.
    void *indp = ind;
    return kpudequeue(svc, e.err, "Q1", opt, prop, raw_tdo, payload, ind != nullptr ? &indp : nullptr, msgid);
  }
};

// The raw type's id: the reserved prefix and predefined number 23.
void expect_raw_toid(const std::vector<uint8_t> &toid) {
  // Asserted first, since the two checks below read the id through a bare pointer and rely on all
  // 16 bytes being there.
  ASSERT_EQ(toid.size(), 16u);
  EXPECT_NE(kotoidrsv(toid.data()), 0);
  EXPECT_EQ(kotpreoid(toid.data()), 23);
}

TEST(Queues, EnqueueWithoutOptionsOrPropertiesSendsTheDefaults) {
  Queue q;
  kolraw *payload = q.raw("abc");
  void *p = payload;
  kolraw *msgid = nullptr;
  // No options and no properties are given, so the values checked below are the ones the call
  // itself puts in their place.
  ASSERT_EQ(q.enqueue(nullptr, nullptr, &p, nullptr, &msgid), 0) << callif::handle_error(q.e.err);
  const auto c = q.calls();
  // The call has returned, so the peer has already recorded it. The size is asserted before c[0]
  // is read.
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].fcn, KPUAQ_FC_ENQUEUE);
  EXPECT_EQ(c[0].queue, "Q1");
  EXPECT_EQ(c[0].vis, 2);
  EXPECT_EQ(c[0].pri, 0);
  EXPECT_EQ(c[0].del, 0);
  EXPECT_EQ(c[0].exp, -1);
  EXPECT_EQ(c[0].seq, 0);
  EXPECT_TRUE(c[0].relmsgid.empty());
  EXPECT_TRUE(c[0].pairs.empty());
  // On the way out a raw travels as its bare bytes. On a dequeue it comes back as an image that
  // starts with a length word, as the tests further down build it.
  EXPECT_EQ(c[0].raw, bytes("abc"));
  expect_raw_toid(c[0].toid);
  EXPECT_EQ(c[0].version, 1);
  // The id pointer that pointed at null holds a new 16-byte raw of the
  // object heap with the id the server gave.
  ASSERT_NE(msgid, nullptr);
  // The room offered for the id tells the server whether one is wanted: 16 here, 0 when the caller
  // passes no pointer.
  EXPECT_EQ(c[0].msgid_room, 16);
  ASSERT_EQ(msgid->len_kolraw, 16u);
  EXPECT_EQ(memcmp(msgid->data_kolraw, q.server.msgid, 16), 0);
  // The object layer itself is asked for the block's size, and it must have room for at least the
  // 16 bytes of the id.
  EXPECT_GE(q.alloc_size(msgid), 16u);
}

TEST(Queues, EnqueueCarriesPropertiesOptionsAndRecipients) {
  Queue q;
  auto *prop = q.e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  auto *opt = q.e.desc<kpdEnqOpt>(KPU_DTYPE_AQENQ_OPTIONS);
  // One variable serves several attributes. Priority, delay and expiration still arrive as 5, 7
  // and 60, so each value is read when it is set and the address isn't kept.
  int32_t v = 5;
  ASSERT_EQ(kpusattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, &v, 0, 55, q.e.err), 0);
  v = 7;
  ASSERT_EQ(kpusattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, &v, 0, 56, q.e.err), 0);
  v = 60;
  ASSERT_EQ(kpusattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, &v, 0, 57, q.e.err), 0);
  ASSERT_EQ(kpusattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, const_cast<char *>("corr"), 4, 58, q.e.err), 0);
  ASSERT_EQ(kpusattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, const_cast<char *>("EXQ"), 3, 61, q.e.err), 0);
  // BOB has neither an address nor a protocol other than 0, to show how empty values travel next
  // to filled ones.
  kpdAgent *agents[2] = {q.agent("ANN", "addr1", 1), q.agent("BOB", "", 0)};
  // For the recipients the size argument is the number of agents, not a length in bytes.
  ASSERT_EQ(kpusattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, agents, 2, 60, q.e.err), 0);
  v = 1;
  ASSERT_EQ(kpusattr(opt, KPU_DTYPE_AQENQ_OPTIONS, &v, 0, 47, q.e.err), 0);
  // The related message id and the sequence deviation are written straight into the descriptor,
  // while the visibility went through attribute 47.
  opt->Relativemsgid_kpdEnqOpt = q.raw("0123456789abcdef");
  opt->Seqdevn_kpdEnqOpt = 3;
  void *p = q.raw("payload");
  ASSERT_EQ(q.enqueue(opt, prop, &p, nullptr, nullptr), 0) << callif::handle_error(q.e.err);
  const auto c = q.calls();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].pri, 5);
  EXPECT_EQ(c[0].del, 7);
  EXPECT_EQ(c[0].exp, 60);
  EXPECT_EQ(c[0].correlation, "corr");
  EXPECT_EQ(c[0].exceptionq, "EXQ");
  EXPECT_EQ(c[0].vis, 1);
  EXPECT_EQ(c[0].seq, 3);
  EXPECT_EQ(c[0].relmsgid, bytes("0123456789abcdef"));
  EXPECT_EQ(c[0].msgid_room, 0) << "no id asked for";
  // Three pairs per agent: name, address (none when empty), protocol.
  ASSERT_EQ(c[0].pairs.size(), 6u);
  // The keys number the pairs right through and don't start again for each agent: agent i has 3i,
  // 3i+1 and 3i+2, so BOB's are 3, 4 and 5.
  for (uint16_t i = 0; i < 6; ++i) EXPECT_EQ(c[0].pairs[i].key, i);
  EXPECT_EQ(c[0].pairs[0].text, "ANN");
  EXPECT_EQ(c[0].pairs[1].text, "addr1");
  // The protocol travels as one binary byte, the name and address as text. A protocol of 0 is
  // therefore still a value, as the last pair shows.
  EXPECT_EQ(c[0].pairs[2].bin, std::vector<uint8_t>{1});
  EXPECT_EQ(c[0].pairs[3].text, "BOB");
  // An empty address keeps its place as a pair with null text. Left out, it would shift every key
  // after it.
  EXPECT_TRUE(c[0].pairs[4].text_null);
  EXPECT_EQ(c[0].pairs[5].bin, std::vector<uint8_t>{0});
}

TEST(Queues, ARawPayloadWhoseIndicatorIsMinusOneGoesWithoutBytes) {
  Queue q;
  void *p = q.raw("not sent");
  // The raw has contents, so only the indicator can make the payload null.
  int16_t ind = -1;
  ASSERT_EQ(q.enqueue(nullptr, nullptr, &p, &ind, nullptr), 0) << callif::handle_error(q.e.err);
  ind = 0;
  // The same raw is sent again with indicator 0. It arrives whole, so the null enqueue before it
  // didn't change the caller's payload.
  ASSERT_EQ(q.enqueue(nullptr, nullptr, &p, &ind, nullptr), 0) << callif::handle_error(q.e.err);
  const auto c = q.calls();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_TRUE(c[0].raw_null);
  EXPECT_EQ(c[0].raw_len, 0u);
  EXPECT_FALSE(c[1].raw_null);
  EXPECT_EQ(c[1].raw, bytes("not sent"));
}

TEST(Queues, MoreThan255RecipientsAreRefusedBeforeAnythingIsSent) {
  Queue q;
  auto *prop = q.e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  std::vector<kpdAgent *> agents;
  for (int i = 0; i < 256; ++i) agents.push_back(q.agent("A" + std::to_string(i), "", 2));
  // Setting 256 agents succeeds: the limit isn't enforced by the attribute but by the enqueue
  // below.
  ASSERT_EQ(kpusattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, agents.data(), 256, 60, q.e.err), 0);
  void *p = q.raw("x");
  EXPECT_EQ(q.enqueue(nullptr, prop, &p, nullptr, nullptr), KPU_ERROR);
  EXPECT_EQ(callif::handle_error(q.e.err), KPUAQ_E_TOOLONG);
  EXPECT_TRUE(q.calls().empty());
  // 255 is what a message carries.
  ASSERT_EQ(kpusattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, agents.data(), 255, 60, q.e.err), 0);
  ASSERT_EQ(q.enqueue(nullptr, prop, &p, nullptr, nullptr), 0) << callif::handle_error(q.e.err);
  const auto c = q.calls();
  ASSERT_EQ(c.size(), 1u);
  // 255 agents with three pairs each make 765. The last agent, A254, has the pairs 762 to 764, so
  // the keys have to be wider than one byte.
  ASSERT_EQ(c[0].pairs.size(), 765u);
  EXPECT_EQ(c[0].pairs[762].text, "A254");
  EXPECT_EQ(c[0].pairs[764].key, 764);
}

TEST(Queues, DequeueWithoutOptionsSendsTheDefaultsAndReceivesTheRawPayload) {
  Queue q;
  q.script([](ttcpeer_queue &s) { s.image = ttcpeer_aq_raw_image(bytes("hello")); });
  // The payload pointer starts null, and the call makes the raw that receives the message.
  void *p = nullptr;
  // A marker that is neither 0 for a value nor -1 for null, so the check below proves that the
  // indicator was written.
  int16_t ind = -7;
  kolraw *msgid = nullptr;
  ASSERT_EQ(q.dequeue(nullptr, nullptr, &p, &ind, &msgid), 0) << callif::handle_error(q.e.err);
  const auto c = q.calls();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].fcn, KPUAQ_FC_DEQUEUE);
  // As with the enqueue, these are the values sent when no options are given. An empty consumer
  // and message id mean that neither was named.
  EXPECT_EQ(c[0].mode, 3);
  EXPECT_EQ(c[0].nav, 3);
  EXPECT_EQ(c[0].vis, 2);
  EXPECT_EQ(c[0].wait, -1);
  EXPECT_TRUE(c[0].consumer.empty());
  EXPECT_TRUE(c[0].msgid.empty());
  expect_raw_toid(c[0].toid);
  EXPECT_EQ(q.text(static_cast<kolraw *>(p)), "hello");
  EXPECT_GE(q.alloc_size(static_cast<kolraw *>(p)), 5u) << "the payload is a raw of the object heap";
  EXPECT_EQ(ind, 0);
  ASSERT_NE(msgid, nullptr);
  ASSERT_EQ(msgid->len_kolraw, 16u);
  EXPECT_EQ(memcmp(msgid->data_kolraw, q.server.msgid, 16), 0);

  // A message without a payload image leaves the raw alone and says null.
  q.script([](ttcpeer_queue &s) { s.image.clear(); });
  // p still holds the raw with "hello" from the first message, so a caller must look at the
  // indicator and not at the pointer to see that this message was null.
  ASSERT_EQ(q.dequeue(nullptr, nullptr, &p, &ind, nullptr), 0) << callif::handle_error(q.e.err);
  EXPECT_EQ(ind, -1);
}

TEST(Queues, DequeueOptionsTravel) {
  Queue q;
  auto *opt = q.e.desc<kpdDeqOpt>(KPU_DTYPE_AQDEQ_OPTIONS);
  ASSERT_EQ(kpusattr(opt, KPU_DTYPE_AQDEQ_OPTIONS, const_cast<char *>("CONS"), 4, 50, q.e.err), 0);
  // Attribute 58 is the correlation for dequeue options as it is for message properties. The
  // descriptor's type decides which structure is written.
  ASSERT_EQ(kpusattr(opt, KPU_DTYPE_AQDEQ_OPTIONS, const_cast<char *>("c1"), 2, 58, q.e.err), 0);
  // The remaining options are set in the descriptor directly, each to a value that differs from
  // the default checked in the test before.
  opt->DeqMode_kpdDeqOpt = 1;
  opt->Navigation_kpdDeqOpt = 2;
  opt->Visibility_kpdDeqOpt = 1;
  opt->Wait_kpdDeqOpt = 30;
  opt->Msgid_kpdDeqOpt = q.raw("ABCDEFGHIJKLMNOP");
  void *p = nullptr;
  ASSERT_EQ(q.dequeue(opt, nullptr, &p, nullptr, nullptr), 0) << callif::handle_error(q.e.err);
  const auto c = q.calls();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].consumer, "CONS");
  EXPECT_EQ(c[0].correlation, "c1");
  EXPECT_EQ(c[0].mode, 1);
  EXPECT_EQ(c[0].nav, 2);
  EXPECT_EQ(c[0].vis, 1);
  EXPECT_EQ(c[0].wait, 30);
  EXPECT_EQ(c[0].msgid, bytes("ABCDEFGHIJKLMNOP"));
}

// The enqueue time the peer sends: 2024-03-05 10:20:30 in the database's
// 7-byte form (century and year plus 100, month, day, hours minutes and
// seconds plus 1).
const std::vector<uint8_t> kEnqtime = {120, 124, 3, 5, 11, 21, 31};

TEST(Queues, ADequeueIntoPropertiesThatHoldAgentsReusesThemAndAllocatesTheMissingOnes) {
  Queue q;
  q.script([](ttcpeer_queue &s) {
    s.pri = 4;
    s.del = 1;
    s.exp = 90;
    s.att = 2;
    s.sta = 1;
    s.correlation = "CID";
    s.exceptionq = "EQ";
    s.enqtime = kEnqtime;
    s.recipients = {{"R0", "here", 1}, {"R1", "", 0}, {"R2", "there", 2}};
  });
  auto *prop = q.e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  // The old name, address and protocol differ from everything the message brings, so anything left
  // over in the reused agent would be seen.
  kpdAgent *held = q.agent("OLD", "old address", 9);
  kpdAgent *one[1] = {held};
  // The properties now hold one agent while the message brings three: slot 0 can be reused, slots
  // 1 and 2 have to be allocated.
  ASSERT_EQ(kpusattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, one, 1, 60, q.e.err), 0);
  void *p = nullptr;
  ASSERT_EQ(q.dequeue(nullptr, prop, &p, nullptr, nullptr), 0) << callif::handle_error(q.e.err);
  EXPECT_EQ(prop->Priority_kpdMsgProp, 4);
  EXPECT_EQ(prop->Delay_kpdMsgProp, 1);
  EXPECT_EQ(prop->Expiration_kpdMsgProp, 90);
  EXPECT_EQ(prop->Attempts_kpdMsgProp, 2);
  EXPECT_EQ(prop->State_kpdMsgProp, 1);
  EXPECT_EQ(std::string(prop->Correlation_kpdMsgProp, prop->LenCorrelation_kpdMsgProp), "CID");
  EXPECT_EQ(std::string(prop->ExceptionQ_kpdMsgProp, prop->LenExceptionQ_kpdMsgProp), "EQ");
  // The descriptor keeps the time in the 7-byte form in which it came. It is converted only when
  // attribute 62 is read.
  EXPECT_EQ(std::vector<uint8_t>(prop->Enqtime_kpdMsgProp, prop->Enqtime_kpdMsgProp + 7), kEnqtime);
  ASSERT_EQ(prop->NumRecipients_kpdMsgProp, 3u);
  EXPECT_EQ(prop->Recipients_kpdMsgProp[0], held) << "the agent the slot held is reused";
  ASSERT_NE(prop->Recipients_kpdMsgProp[1], nullptr);
  ASSERT_NE(prop->Recipients_kpdMsgProp[2], nullptr);
  EXPECT_NE(prop->Recipients_kpdMsgProp[1], held);
  EXPECT_EQ(prop->Recipients_kpdMsgProp[3], nullptr) << "only the missing ones are allocated";
  const char *names[3] = {"R0", "R1", "R2"};
  const char *addresses[3] = {"here", "", "there"};
  const uint8_t protocols[3] = {1, 0, 2};
  // R0 went into the reused agent and the others into new ones, and all three must read alike.
  // R1's empty address must come out with length 0.
  for (int i = 0; i < 3; ++i) {
    const kpdAgent *a = prop->Recipients_kpdMsgProp[i];
    EXPECT_EQ(a->MyType_kpdAgent, KPU_DTYPE_AQAGENT);
    EXPECT_EQ(std::string(a->Name_kpdAgent, a->LenName_kpdAgent), names[i]);
    EXPECT_EQ(std::string(a->Address_kpdAgent, a->LenAddress_kpdAgent), addresses[i]);
    EXPECT_EQ(a->Protocol_kpdAgent, protocols[i]);
  }
  // Attribute 62 gives the enqueue time in the object layer's date form.
  ldxg when = {};
  ASSERT_EQ(kpugattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, &when, nullptr, 62, q.e.err), 0)
      << callif::handle_error(q.e.err);
  // 120 and 124 less 100 each give century 20 and year 24, so 2024. Month and day are stored as
  // they are.
  EXPECT_EQ(when.ldxgye, 2024);
  EXPECT_EQ(when.ldxgmo, 3);
  EXPECT_EQ(when.ldxgda, 5);
}

// What a call allocates in the server's heap (the recipient pairs, the
// received properties, pairs and texts) and in the environment's (the
// payload image) is given back: calls in a loop use no more memory.
TEST(Queues, CallsGiveBackWhatTheyAllocate) {
  Queue q;
  q.script([](ttcpeer_queue &s) {
    s.correlation = "CID";
    s.exceptionq = "EQ";
    s.enqtime = kEnqtime;
    s.recipients = {{"R0", "here", 1}, {"R1", "there", 0}};
    s.image = ttcpeer_aq_raw_image(bytes("payload bytes"));
  });
  auto *prop = q.e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  kpdAgent *agents[2] = {q.agent("A", "a", 1), q.agent("B", "b", 2)};
  void *p = nullptr;
  // The dequeue puts the message's recipients into the agents that the slots hold, and the next
  // step puts the test's own two agents back. From the second round on the dequeue finds both
  // slots filled and needs no new agents.
  auto round = [&] {
    ASSERT_EQ(q.dequeue(nullptr, prop, &p, nullptr, nullptr), 0) << callif::handle_error(q.e.err);
    ASSERT_EQ(kpusattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, agents, 2, 60, q.e.err), 0);
    // The enqueue gets a copy of the pointer, so p itself stays with the raw that the next dequeue
    // fills again.
    void *out = p;
    ASSERT_EQ(q.enqueue(nullptr, prop, &out, nullptr, nullptr), 0) << callif::handle_error(q.e.err);
  };
  // The first round makes things that last, such as the payload's raw and the agents for the empty
  // slots. The sizes are therefore taken after it, and only growth in later rounds counts.
  round();
  const size_t server = q.server_heap();
  const size_t env = q.env_heap();
  for (int i = 0; i < 3; ++i) round();
  EXPECT_EQ(q.server_heap(), server);
  EXPECT_EQ(q.env_heap(), env);
  EXPECT_EQ(q.text(static_cast<kolraw *>(p)), "payload bytes");
}

// Each received text bounded by its buffer: a value that fits is copied,
// one byte more is an error.
TEST(Queues, EveryReceivedValueIsBoundedByItsBuffer) {
  struct Case {
    const char *what;
    // Puts a value of the given size into the one field under test. The lambdas below capture
    // nothing, so they convert to this plain function pointer.
    void (*set)(ttcpeer_queue &, size_t);
    // The greatest size that still fits, so the pair of sizes tests both sides of the limit.
    size_t room;
    size_t over;   // the least value that does not fit
  };
  const Case cases[] = {
      {"correlation", [](ttcpeer_queue &s, size_t n) { s.correlation.assign(n, 'c'); }, 129, 130},
      {"exception queue", [](ttcpeer_queue &s, size_t n) { s.exceptionq.assign(n, 'e'); }, 62, 63},
      // The time travels as whole dates: the next longer value is two.
      {"enqueue time", [](ttcpeer_queue &s, size_t n) { s.enqtime.assign(n, 100); }, 7, 14},
      {"agent name", [](ttcpeer_queue &s, size_t n) { s.recipients = {{std::string(n, 'n'), "a", 1}}; }, 31, 32},
      {"agent address", [](ttcpeer_queue &s, size_t n) { s.recipients = {{"n", std::string(n, 'a'), 1}}; }, 1025, 1026},
  };
  Queue q;
  auto *prop = q.e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  for (const Case &c : cases) {
    for (size_t n : {c.room, c.over}) {
      // All texts and the recipients are emptied before one field is set, so an oversized value of
      // the case before can't cause this one's error.
      q.script([&](ttcpeer_queue &s) {
        s.correlation.clear();
        s.exceptionq.clear();
        s.enqtime.clear();
        s.recipients.clear();
        c.set(s, n);
      });
      void *p = nullptr;
      const int32_t rc = q.dequeue(nullptr, prop, &p, nullptr, nullptr);
      if (n == c.room) {
        EXPECT_EQ(rc, 0) << c.what << " of " << n << ": " << callif::handle_error(q.e.err);
      } else {
        EXPECT_EQ(rc, KPU_ERROR) << c.what << " of " << n;
        EXPECT_EQ(callif::handle_error(q.e.err), KPUAQ_E_TOOLONG) << c.what;
      }
    }
  }
  // The first case filled the correlation with 129 bytes. Later messages carry an empty one, and a
  // successful dequeue must set the length back to 0 and not keep the old value.
  EXPECT_EQ(prop->LenCorrelation_kpdMsgProp, 0u);
}

TEST(Queues, ARawImageShorterThanItsLengthWordIsAnErrorNotAResize) {
  Queue q;
  q.script([](ttcpeer_queue &s) {
    // The word claims 1000 bytes; ten came.
    s.image = {0, 0, 0x03, 0xe8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  });
  void *p = nullptr;
  // Another marker value: a failed dequeue must leave the indicator as the caller set it.
  int16_t ind = 5;
  EXPECT_EQ(q.dequeue(nullptr, nullptr, &p, &ind, nullptr), KPU_ERROR);
  std::string text;
  // Any recorded error will do here, since -77 stands for none. The text is checked as well, and
  // it must name the call.
  EXPECT_NE(callif::handle_error(q.e.err, &text), -77);
  EXPECT_NE(text.find("kpudequeue"), std::string::npos) << text;
  EXPECT_EQ(p, nullptr) << "nothing was resized";
  EXPECT_EQ(ind, 5);
  // A length word that leaves no room for itself.
  q.script([](ttcpeer_queue &s) { s.image = {0xff, 0xff, 0xff, 0xfe, 1, 2}; });
  // The word is 0xfffffffe. With its own 4 bytes added it wraps round to 2 in 32 bits, which is
  // less than the 6 bytes that came, so a limit check on such a sum would let it through. The
  // dequeue has to fail and leave p null.
  EXPECT_EQ(q.dequeue(nullptr, nullptr, &p, &ind, nullptr), KPU_ERROR);
  EXPECT_EQ(p, nullptr);
}

// A payload of any other type is pickled into an image of the server's
// heap before anything is sent; a pickling failure is the call's error,
// and the image goes back.
TEST(Queues, AnObjectPayloadThatCannotBePickledFailsBeforeAnythingIsSent) {
  Queue q;
  void *number_tdo = q.predefined(2);
  ASSERT_NE(number_tdo, nullptr);
  // Taken after the descriptor is pinned and before the call, so the comparison covers only what
  // the failing enqueue allocates.
  const size_t server = q.server_heap();
  // The payload argument is given but points to a null instance. That gets past the argument check
  // and fails only when the instance is pickled.
  void *instance = nullptr;
  EXPECT_EQ(kpuenqueue(q.svc, q.e.err, "Q1", nullptr, nullptr, number_tdo, &instance, nullptr, nullptr), KPU_ERROR);
  EXPECT_NE(callif::handle_error(q.e.err), -77);
  EXPECT_TRUE(q.calls().empty());
  EXPECT_EQ(q.server_heap(), server) << "the image array went back";
  // No payload at all is an argument error (its position, 7).
  EXPECT_EQ(kpuenqueue(q.svc, q.e.err, "Q1", nullptr, nullptr, number_tdo, nullptr, nullptr, nullptr), KPU_ERROR);
  EXPECT_EQ(callif::handle_error(q.e.err), KOOF_E_ARGUMENT);
  EXPECT_TRUE(q.calls().empty());
}

TEST(Queues, AServerErrorIsRecordedAndFailsTheCall) {
  Queue q;
  // The peer answers each call with this error, and the same number must reach the caller's error
  // handle unchanged.
  q.script([](ttcpeer_queue &s) { s.error = 25228; });
  void *p = q.raw("x");
  EXPECT_EQ(q.enqueue(nullptr, nullptr, &p, nullptr, nullptr), KPU_ERROR);
  EXPECT_EQ(callif::handle_error(q.e.err), 25228);
  // Cleared of the enqueue's raw, so that the check after the dequeue shows that the failed call
  // made no payload.
  p = nullptr;
  auto *prop = q.e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  EXPECT_EQ(q.dequeue(nullptr, prop, &p, nullptr, nullptr), KPU_ERROR);
  EXPECT_EQ(callif::handle_error(q.e.err), 25228);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(prop->NumRecipients_kpdMsgProp, 0u);
  // Both calls reached the server, unlike those refused on the client, which leave the record
  // empty.
  EXPECT_EQ(q.calls().size(), 2u);
}

TEST(Queues, HandlesAndDescriptorsAreCheckedFirst) {
  Queue q;
  void *p = q.raw("x");
  auto *enq = q.e.desc<kpdEnqOpt>(KPU_DTYPE_AQENQ_OPTIONS);
  auto *deq = q.e.desc<kpdDeqOpt>(KPU_DTYPE_AQDEQ_OPTIONS);
  auto *prop = q.e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  EXPECT_EQ(kpuenqueue(nullptr, q.e.err, "Q1", nullptr, nullptr, q.raw_tdo, &p, nullptr, nullptr), KPU_INVALID_HANDLE);
  // Without an error handle there is nowhere to record anything, so the return code is all the
  // caller gets.
  EXPECT_EQ(kpuenqueue(q.svc, nullptr, "Q1", nullptr, nullptr, q.raw_tdo, &p, nullptr, nullptr), KPU_INVALID_HANDLE);
  // Options of the other kind, or properties in the options' place.
  EXPECT_EQ(kpuenqueue(q.svc, q.e.err, "Q1", reinterpret_cast<kpdEnqOpt *>(deq), nullptr, q.raw_tdo, &p, nullptr,
                       nullptr),
            KPU_INVALID_HANDLE);
  // The options are now right, so the refusal can only come from the descriptor in the properties'
  // place.
  EXPECT_EQ(kpuenqueue(q.svc, q.e.err, "Q1", enq, reinterpret_cast<kpdMsgProp *>(enq), q.raw_tdo, &p, nullptr,
                       nullptr),
            KPU_INVALID_HANDLE);
  EXPECT_EQ(kpudequeue(q.svc, q.e.err, "Q1", reinterpret_cast<kpdDeqOpt *>(enq), nullptr, q.raw_tdo, &p, nullptr,
                       nullptr),
            KPU_INVALID_HANDLE);
  // A service context without its session is not ready: nothing is sent.
  q.svc->User_kpdSvc = nullptr;
  // All handles are valid here, so the answer is KPU_ERROR with 24324 recorded, and not the
  // invalid handle code used above.
  EXPECT_EQ(kpuenqueue(q.svc, q.e.err, "Q1", nullptr, nullptr, q.raw_tdo, &p, nullptr, nullptr), KPU_ERROR);
  EXPECT_EQ(callif::handle_error(q.e.err), 24324);
  EXPECT_EQ(kpudequeue(q.svc, q.e.err, "Q1", nullptr, nullptr, q.raw_tdo, &p, nullptr, nullptr), KPU_ERROR);
  EXPECT_EQ(callif::handle_error(q.e.err), 24324);
  // The session is put back, so that the last call gets past the readiness check and can fail only
  // because of the recipient.
  q.svc->User_kpdSvc = q.usr;
  // A recipient slot that holds no agent.
  prop->NumRecipients_kpdMsgProp = 1;
  // The count was written straight into the descriptor and promises one agent while slot 0 is
  // empty. The enqueue has to check each slot it is about to use, not just the count.
  EXPECT_EQ(kpuenqueue(q.svc, q.e.err, "Q1", nullptr, prop, q.raw_tdo, &p, nullptr, nullptr), KPU_INVALID_HANDLE);
  // Covers the whole test: not one of the refused calls reached the server.
  EXPECT_TRUE(q.calls().empty());
}

TEST(Queues, WithoutAnObjectEnvironmentNothingIsSent) {
  // Without the object environment there is no raw type either, so the calls are made directly
  // with a null type and not through the helpers, which pass raw_tdo.
  Queue q(false);
  void *p = nullptr;
  kolraw *msgid = nullptr;
  EXPECT_EQ(kpuenqueue(q.svc, q.e.err, "Q1", nullptr, nullptr, nullptr, &p, nullptr, &msgid), KPU_ERROR);
  EXPECT_EQ(callif::handle_error(q.e.err), KPU_E_NOOBJECTS);
  EXPECT_EQ(kpudequeue(q.svc, q.e.err, "Q1", nullptr, nullptr, nullptr, &p, nullptr, &msgid), KPU_ERROR);
  EXPECT_EQ(callif::handle_error(q.e.err), KPU_E_NOOBJECTS);
  // The id pointer is still null after both calls, so no raw was made for an id that never came.
  EXPECT_EQ(msgid, nullptr);
  EXPECT_TRUE(q.calls().empty());
  // Nor is the enqueue time read.
  auto *prop = q.e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  ldxg when = {};
  // Attribute 62 is given in the object layer's date form, so reading it needs the object
  // environment even though the descriptor is valid.
  EXPECT_EQ(kpugattr(prop, KPU_DTYPE_AQMSG_PROPERTIES, &when, nullptr, 62, q.e.err), KPU_ERROR);
  EXPECT_EQ(callif::handle_error(q.e.err), KPU_E_NOOBJECTS);
}

}  // namespace
}  // namespace queues
