// The driver against the peer: a server thread running the library's
// server forms over the in-memory link, with a handler per test. The bytes
// the client sends are checked against forms written by hand.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <functional>
#include <memory>

#include "ttcpeer/ttcpeer.h"
#include "twotask/column/column_transfer.h"
#include "twotask/negotiation/negotiation.h"
#include "twotask_pair.h"

namespace {

// A peer and a client over one link; the handler is a function object.
struct PeerFixture {
  using Handler = std::function<int32_t(ttcpeer_call *)>;
  ttcpeer_link *link;
  ttcpeer *peer = nullptr;
  Handler handler;
  std::unique_ptr<ttcpeer_client> client{new ttcpeer_client};

  PeerFixture(int level, Handler h, uint32_t client_buffer = 2048, int raw = 1)
      : link(ttcpeer_link_new(client_buffer, 2048)), handler(std::move(h)) {
    peer = ttcpeer_start(link, level, raw, &PeerFixture::dispatch, this);
    ttcpeer_client_init(client.get(), link, level, raw);
  }
  ~PeerFixture() {
    ttcpeer_stop(peer);
    ttcpeer_client_fini(client.get());
    ttcpeer_link_free(link);
  }
  static int32_t dispatch(ttcpeer_call *call, void *ctx) {
    PeerFixture *f = static_cast<PeerFixture *>(ctx);
    return f->handler ? f->handler(call) : 0;
  }
  hstdef *hst() { return &client->hst; }
  ucadef *uca() { return client->uca; }
  int32_t call(uint8_t fcn, void *record, int *blocked = nullptr) {
    return ttcpeer_client_call(client.get(), fcn, record, blocked);
  }
  std::vector<uint8_t> sent() { return ttcpeer_sent(link, TTCPEER_CLIENT); }
};

// Piggy-back entries: each has one call to send (cursor cache 105, session 107).
struct Piggy {
  int pending = 1;
  int sent = 0;
};
Piggy piggy_cca, piggy_sid;

int32_t piggy_fn(hstdef *, uint32_t, pisdef *pis, int32_t mode, Piggy &state, uint32_t code) {
  if (mode == 2) {
    ++state.sent;
    state.pending = 0;
    return 0;
  }
  if (!state.pending) return 0;
  memset(pis, 0, sizeof *pis);
  if (code == 107) {
    pis->pissd2.sididx = 7;
    pis->pissd2.sidser = 9;
    pis->pissd2.sidopc = 1;
  }
  return 1;
}

int32_t piggy_cca_fn(hstdef *h, uint32_t f, pisdef *pis, int32_t mode) {
  return piggy_fn(h, f, pis, mode, piggy_cca, 105);
}
int32_t piggy_sid_fn(hstdef *h, uint32_t f, pisdef *pis, int32_t mode) {
  return piggy_fn(h, f, pis, mode, piggy_sid, 107);
}

const ttcpft kPiggyTable[] = {{105, piggy_cca_fn}, {107, piggy_sid_fn}, {0, nullptr}};

}  // namespace

TEST(TwoTaskDriver, PiggyBacksGoFirstWithConsecutiveSequenceNumbers) {
  std::vector<int> codes;
  PeerFixture f(5, [&](ttcpeer_call *c) {
    codes.push_back(c->fcn);
    return 0;
  });
  piggy_cca = Piggy{};
  piggy_sid = Piggy{};
  f.hst()->hstpft = kPiggyTable;
  f.hst()->hstoer.oercseq = 40;
  ASSERT_EQ(0, f.call(14, nullptr));
  // 17 {105, 41} kpdcca: presence 0 for its pointer, the 4-byte count;
  // 17 {107, 42} siddf2 as its 12 bytes; 3 {14, 43} without a record.
  EXPECT_EQ(B({17, 105, 41, 0, 0, 0, 0, 0,                    //
               17, 107, 42, 7, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0,  //
               3, 14, 43}),
            f.sent());
  EXPECT_EQ(1, piggy_cca.sent);
  EXPECT_EQ(1, piggy_sid.sent);
  EXPECT_EQ(43, f.hst()->hstoer.oercseq);
  EXPECT_EQ(0, f.hst()->hstflg & HST_INCALL);
  EXPECT_EQ((std::vector<int>{105, 107, 14}), codes);
}

TEST(TwoTaskDriver, NoPiggyBacksBelowLevelFive) {
  PeerFixture f(4, nullptr);
  piggy_cca = Piggy{};
  piggy_sid = Piggy{};
  f.hst()->hstpft = kPiggyTable;
  ASSERT_EQ(0, f.call(14, nullptr));
  EXPECT_EQ(B({3, 14, 1}), f.sent());
  EXPECT_EQ(0, piggy_cca.sent);
}

TEST(TwoTaskDriver, AStaleInterruptedStatusResendsTheCallOnce) {
  int calls = 0;
  PeerFixture f(4, [&](ttcpeer_call *c) {
    if (++calls == 1) {
      // The status of an earlier call that a break interrupted.
      oerdef stale{};
      stale.oercseq = static_cast<uint8_t>(c->seq - 1);
      stale.oerrcd = 1013;
      c->status = 0;
      return ttcpeer_send_status(c, &stale, "old", 3);
    }
    return 0;
  });
  ASSERT_EQ(0, f.call(14, nullptr));
  EXPECT_EQ(B({3, 14, 1, 3, 14, 1}), f.sent());
  EXPECT_EQ(2, calls);
}

// A server that answers every call with a stale status: the call goes out
// again once, and the second stale status ends it.
TEST(TwoTaskDriver, AStaleStatusIsResentOnlyOnce) {
  int calls = 0;
  PeerFixture f(4, [&](ttcpeer_call *c) {
    ++calls;
    oerdef stale{};
    stale.oercseq = static_cast<uint8_t>(c->seq + 1);
    stale.oerrcd = 1013;
    c->status = 0;
    return ttcpeer_send_status(c, &stale, "old", 3);
  });
  EXPECT_EQ(1013, f.call(14, nullptr));
  EXPECT_EQ(B({3, 14, 1, 3, 14, 1}), f.sent());
  EXPECT_EQ(2, calls);
}

TEST(TwoTaskDriver, AStaleStatusIsAcceptedForCodesThatAllowIt) {
  int calls = 0;
  PeerFixture f(4, [&](ttcpeer_call *c) {
    ++calls;
    oerdef stale{};
    stale.oercseq = static_cast<uint8_t>(c->seq + 5);
    stale.oerrcd = 1013;
    c->status = 0;
    return ttcpeer_send_status(c, &stale, "interrupted", 11);
  });
  // Code 17: option word 0x0030.
  EXPECT_EQ(1013, f.call(17, nullptr));
  EXPECT_EQ(B({3, 17, 1}), f.sent());
  EXPECT_EQ(1, calls);
  EXPECT_EQ(11u, f.hst()->hstebfl);
  EXPECT_EQ(0, memcmp(f.client->ebuf, "interrupted", 11));
}

TEST(TwoTaskDriver, EchoIsAnsweredWithOneByte) {
  int echoed = -1;
  PeerFixture f(4, [&](ttcpeer_call *c) {
    echoed = ttcpeer_echo(c);
    return 0;
  });
  ASSERT_EQ(0, f.call(14, nullptr));
  EXPECT_EQ(0, echoed);
  EXPECT_EQ(B({3, 14, 1, 19}), f.sent());
}

TEST(TwoTaskDriver, ALongErrorTextFillsTheBufferAndIsReadToItsEnd) {
  static const char text[] = "ZEL-00942: table or view does not exist (a long text)";
  int calls = 0;
  PeerFixture f(4, [&](ttcpeer_call *c) {
    if (++calls == 1) {
      c->text = text;
      c->textlen = sizeof text - 1;
      return 942;
    }
    return 0;
  });
  f.hst()->hstebfs = 16;
  EXPECT_EQ(942, f.call(14, nullptr));
  EXPECT_EQ(16u, f.hst()->hstebfl);
  EXPECT_EQ(0, memcmp(f.client->ebuf, text, 16));
  // The transport is after the whole text: the next call is answered.
  EXPECT_EQ(0, f.call(14, nullptr));
  EXPECT_EQ(0u, f.hst()->hstebfl);
}

namespace {

// The version call: output text with its returned length, and a number.
int32_t answer_version(ttcpeer_call *c) {
  verdef *v = static_cast<verdef *>(c->record);
  static const char text[] = "Morvex stand-in 9.9";
  EXPECT_NE(nullptr, v->vertxt);
  // The returned length points at the server form's own length word.
  EXPECT_NE(ttcx2yjunkp, static_cast<void *>(v->vertxtr));
  memcpy(v->vertxt, text, sizeof text - 1);
  *v->vertxtr = sizeof text - 1;
  *v->vernump = 65001;
  return ttcpeer_send_warning(c, 28002, "the password will expire");
}

struct VersionResult {
  char text[40] = {};
  uint16_t textlen = 0;
  uint32_t num = 0;
};

}  // namespace

TEST(TwoTaskDriver, OutputParametersWarningAndStatus) {
  PeerFixture f(4, answer_version);
  VersionResult r;
  verdef ver{r.text, sizeof r.text, &r.textlen, &r.num};
  ASSERT_EQ(0, f.call(59, &ver));
  EXPECT_EQ(19, r.textlen);
  EXPECT_EQ(0, memcmp(r.text, "Morvex stand-in 9.9", 19));
  EXPECT_EQ(65001u, r.num);
  EXPECT_NE(0u, f.hst()->hstflg & HST_WARNING);
  EXPECT_EQ(28002, f.hst()->hstwrn.wrnnum);
  EXPECT_STREQ("the password will expire", reinterpret_cast<char *>(f.hst()->hstwmsg));
}

// Every byte of the call and of its reply can be where the transport would
// block: the run stops with 3123, and running on gives the bytes and results
// of an uninterrupted call.
TEST(TwoTaskDriver, WouldBlockAtEveryByteResumesToTheSameResult) {
  for (int raw : {1, 0}) {
    SCOPED_TRACE(raw);
    PeerFixture f(4, answer_version, 1, raw);
    VersionResult plain;
    verdef ver{plain.text, sizeof plain.text, &plain.textlen, &plain.num};
    ASSERT_EQ(0, f.call(59, &ver));
    const std::vector<uint8_t> reference = f.sent();
    ASSERT_GT(reference.size(), 3u);
    int blocked_runs = 0;
    bool fired = true;
    for (int64_t k = 0; fired; ++k) {
      SCOPED_TRACE(k);
      const int code = (k % 2) == 0 ? static_cast<int>(TTC_ERR_WOULDBLOCK) : static_cast<int>(NIE_WOULDBLOCK);
      ttcpeer_clear_sent(f.link);
      free(f.hst()->hstwmsg);
      f.hst()->hstwmsg = nullptr;
      f.hst()->hstflg &= ~static_cast<uint32_t>(HST_WARNING);
      VersionResult r;
      verdef v{r.text, sizeof r.text, &r.textlen, &r.num};
      ttcpeer_client_prepare(f.client.get(), 59, &v);
      ttcpeer_block_after(f.link, k, code);
      ASSERT_EQ(0, ttcdrv(f.uca(), 0));
      const uint16_t first = f.hst()->hstoer.oerrcd;
      fired = first == TTC_ERR_WOULDBLOCK;
      if (fired) {
        ++blocked_runs;
        ASSERT_NE(0u, f.hst()->hstflg & HST_INCALL);
        ASSERT_EQ(0, ttcpeer_client_run(f.client.get(), nullptr));
      } else {
        ASSERT_EQ(0, first);
        ttcpeer_block_after(f.link, -1, 0);
      }
      // Same bytes but the sequence number, same results.
      std::vector<uint8_t> got = f.sent();
      ASSERT_EQ(reference.size(), got.size());
      EXPECT_EQ(static_cast<uint8_t>(reference[2] + k + 1), got[2]);
      got[2] = reference[2];
      EXPECT_EQ(reference, got);
      EXPECT_EQ(plain.textlen, r.textlen);
      EXPECT_EQ(0, memcmp(plain.text, r.text, sizeof r.text));
      EXPECT_EQ(plain.num, r.num);
      EXPECT_STREQ("the password will expire", reinterpret_cast<char *>(f.hst()->hstwmsg));
    }
    // Every byte moved through the transport (its buffer holds one byte).
    EXPECT_GT(blocked_runs, 60);
  }
}

TEST(TwoTaskDriver, AnUnexpectedMessageBreaksResetsAndKeepsTheClientsError) {
  int calls = 0;
  PeerFixture f(4, [&](ttcpeer_call *c) { return ++calls == 1 ? ttcpeer_send_byte(c, 10) : 0; });
  EXPECT_EQ(TTC_ERR_PROTOCOL, f.call(14, nullptr));
  EXPECT_EQ(1, ttcpeer_breaks(f.link, TTCPEER_CLIENT));
  EXPECT_EQ(1, ttcpeer_resets(f.link, TTCPEER_CLIENT));
  EXPECT_EQ(1, ttcpeer_resets(f.link, TTCPEER_SERVER));
  EXPECT_EQ(0u, f.hst()->hstflg & HST_GAVEUP);
  // The connection goes on.
  EXPECT_EQ(0, f.call(14, nullptr));
}

TEST(TwoTaskDriver, MessageEighteenEndsTheCallWithoutRecovery) {
  PeerFixture f(4, [](ttcpeer_call *c) {
    c->status = 0;
    return ttcpeer_send_byte(c, 18);
  });
  EXPECT_EQ(TTC_ERR_NORECOVER, f.call(14, nullptr));
  EXPECT_NE(0u, f.hst()->hstflg & HST_GAVEUP);
  EXPECT_EQ(0u, f.hst()->hstflg & HST_INCALL);
  EXPECT_EQ(0, ttcpeer_breaks(f.link, TTCPEER_CLIENT));
}

TEST(TwoTaskDriver, EndOfCallByProtocolLevel) {
  {
    PeerFixture f(4, [](ttcpeer_call *c) {
      c->status = 0;
      return ttcpeer_send_byte(c, 9);
    });
    EXPECT_EQ(0, f.call(14, nullptr));
  }
  PeerFixture f(1, [](ttcpeer_call *c) {
    c->status = 0;
    return ttcpeer_send_byte(c, 9);
  });
  EXPECT_EQ(TTC_ERR_PROTOCOL, f.call(14, nullptr));
}

TEST(TwoTaskDriver, DataForAnAddressGoesOnlyToRegisteredMemory) {
  uint32_t token = 1;
  int32_t length = 5;
  PeerFixture f(4, [&](ttcpeer_call *c) {
    int32_t e = ttcpeer_send_byte(c, 5);
    auadef aua{length, token};
    if (e == 0) e = ttcmove(c->hst, &aua, sizeof aua, TTC_T_AUA, TTC_SEND, nullptr);
    uint8_t data[16] = {'h', 'e', 'l', 'l', 'o', '!', '!', '!'};
    if (e == 0) e = ttcmove(c->hst, data, length, TTC_T_BIN, TTC_SEND, nullptr);
    return e;
  });
  char area[5] = {};
  const ucatok toks[] = {{area, sizeof area}};
  ttcpeer_client_prepare(f.client.get(), 14, nullptr);
  f.uca()->ucatok = toks;
  f.uca()->ucatokc = 1;
  ASSERT_EQ(0, ttcpeer_client_run(f.client.get(), nullptr));
  EXPECT_EQ(0, memcmp(area, "hello", 5));
  // More than the memory holds, or a token the call did not register: the
  // bytes are dropped and the call fails; the connection stays in step.
  const struct { uint32_t token; int32_t length; } bad[] = {{1, 8}, {2, 3}, {0, 3}};
  for (const auto &b : bad) {
    token = b.token;
    length = b.length;
    memset(area, 0, sizeof area);
    ttcpeer_client_prepare(f.client.get(), 14, nullptr);
    f.uca()->ucatok = toks;
    f.uca()->ucatokc = 1;
    EXPECT_EQ(TTC_ERR_PROTOCOL, ttcpeer_client_run(f.client.get(), nullptr));
    EXPECT_EQ(0, memcmp(area, "\0\0\0\0\0", 5));
  }
  EXPECT_EQ(0, ttcpeer_breaks(f.link, TTCPEER_CLIENT));
  token = 1;
  length = 5;
  ttcpeer_client_prepare(f.client.get(), 14, nullptr);
  f.uca()->ucatok = toks;
  f.uca()->ucatokc = 1;
  EXPECT_EQ(0, ttcpeer_client_run(f.client.get(), nullptr));
  EXPECT_EQ(0, memcmp(area, "hello", 5));
}

// Raw bytes for an address land only in memory registered as plain bytes:
// a token whose memory holds a pointer column's slots or an object record
// is refused like one the call never registered, the slot keeps its
// address, and the connection stays in step.
TEST(TwoTaskDriver, DataForAnAddressNeverLandsOnAddressesOrARecord) {
  PeerFixture f(4, [&](ttcpeer_call *c) {
    int32_t e = ttcpeer_send_byte(c, 5);
    auadef aua{static_cast<int32_t>(sizeof(void *)), 1};
    if (e == 0) e = ttcmove(c->hst, &aua, sizeof aua, TTC_T_AUA, TTC_SEND, nullptr);
    uint8_t data[sizeof(void *)];
    memset(data, 0x41, sizeof data);
    if (e == 0) e = ttcmove(c->hst, data, sizeof data, TTC_T_BIN, TTC_SEND, nullptr);
    return e;
  });
  for (const uint16_t kind : {static_cast<uint16_t>(UAC_POINTER), static_cast<uint16_t>(UAC_OBJECT)}) {
    char canary[4] = "CAN";
    char *slot[1] = {canary};
    const ucatok toks[] = {ucatokof(slot, sizeof slot, kind, 4)};
    ttcpeer_client_prepare(f.client.get(), 14, nullptr);
    f.uca()->ucatok = toks;
    f.uca()->ucatokc = 1;
    EXPECT_EQ(TTC_ERR_PROTOCOL, ttcpeer_client_run(f.client.get(), nullptr)) << kind;
    EXPECT_EQ(canary, slot[0]) << kind;
  }
  EXPECT_EQ(0, ttcpeer_breaks(f.link, TTCPEER_CLIENT));
}

TEST(TwoTaskDriver, AReturnedValueNeverRunsPastTheCallersBuffer) {
  int calls = 0;
  PeerFixture f(4, [&](ttcpeer_call *c) {
    if (++calls > 1) return 0;
    // A server that answers 60 bytes for a 40-byte buffer.
    int32_t e = ttcpeer_send_byte(c, 8);
    uint16_t len = 60;
    if (e == 0) e = ttcmove(c->hst, &len, 2, TTC_T_UB2, TTC_SEND, nullptr);
    std::vector<uint8_t> text = Seq(60, 'A');
    if (e == 0) e = ttcmove(c->hst, text.data(), 60, TTC_T_CHR, TTC_SEND, nullptr);
    uint32_t num = 7;
    if (e == 0) e = ttcmove(c->hst, &num, 4, TTC_T_UB4, TTC_SEND, nullptr);
    return e != 0 ? e : 1403;  // no second message 8 from the server form
  });
  VersionResult r;
  verdef ver{r.text, sizeof r.text, &r.textlen, &r.num};
  EXPECT_EQ(TTC_ERR_PROTOCOL, f.call(59, &ver));
  EXPECT_EQ(40, r.textlen);
  EXPECT_EQ(Seq(40, 'A'), std::vector<uint8_t>(r.text, r.text + 40));
  EXPECT_EQ(7u, r.num);
  EXPECT_EQ(0, ttcpeer_breaks(f.link, TTCPEER_CLIENT));
  EXPECT_EQ(0, f.call(14, nullptr));
}

TEST(TwoTaskDriver, AWarningWithoutAnAllocatorFails) {
  PeerFixture f(4, [](ttcpeer_call *c) { return ttcpeer_send_warning(c, 1, "w"); });
  f.hst()->hstmalc = nullptr;
  EXPECT_EQ(TTC_ERR_NOMEM, f.call(14, nullptr));
  EXPECT_EQ(1, ttcpeer_breaks(f.link, TTCPEER_CLIENT));
}

TEST(TwoTaskDriver, UnknownStateAndSeamsOfLaterParts) {
  PeerFixture f(4, nullptr);
  // A context without a statement has no prefetch arrays to switch to.
  EXPECT_EQ(TTC_ERR_NOPREFETCH, ttcSwitchToPref(nullptr));
  // A state no step knows.
  ttcpeer_client_prepare(f.client.get(), 14, nullptr);
  f.uca()->ucasta = 99;
  f.uca()->ucatry = 0;
  ASSERT_EQ(0, ttcdrv(f.uca(), 0));
  EXPECT_EQ(TTC_ERR_MODE, f.hst()->hstoer.oerrcd);
  EXPECT_NE(0u, f.hst()->hstflg & HST_GAVEUP);
  EXPECT_TRUE(f.sent().empty());
}

TEST(TwoTaskDriver, RowRequestsFitTheAccessArea) {
  uint16_t acl = 4;
  PeerFixture f(4, [&](ttcpeer_call *c) {
    int32_t e = ttcpeer_send_byte(c, 6);
    rxhdef rxh{0x04, 3, 0, 0, acl};
    if (e == 0) e = ttcmove(c->hst, &rxh, sizeof rxh, TTC_T_RXH, TTC_SEND, nullptr);
    std::vector<uint8_t> bytes = Seq(acl + 3u, 1);
    if (e == 0) e = ttcsndb(c->hst, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return e;
  });
  uint8_t access[32];
  memset(access, 0, sizeof access);
  ttcpeer_client_prepare(f.client.get(), 14, nullptr);
  f.uca()->ucauac = access;
  f.uca()->ucauacl = sizeof access;
  ASSERT_EQ(0, ttcpeer_client_run(f.client.get(), nullptr));
  EXPECT_EQ(Seq(7, 1), std::vector<uint8_t>(access, access + 7));
  EXPECT_EQ(access + 4, f.uca()->ucaiov);
  // More than the area holds: the call ends with an error (break and reset).
  acl = 40;
  ttcpeer_client_prepare(f.client.get(), 14, nullptr);
  f.uca()->ucauac = access;
  f.uca()->ucauacl = sizeof access;
  EXPECT_EQ(TTC_ERR_PROTOCOL, ttcpeer_client_run(f.client.get(), nullptr));
  EXPECT_EQ(1, ttcpeer_breaks(f.link, TTCPEER_CLIENT));
  EXPECT_EQ(Seq(7, 1), std::vector<uint8_t>(access, access + 7));
  EXPECT_EQ(0, access[7]);
}

// A row request with an I/O vector and rows to send, whose access list
// fills the caller's area exactly and names no column: the vector then
// lies just past the area and, with no column, is never read (the area is
// allocated to its size, so the sanitizer sees a read past it).
TEST(TwoTaskDriver, ARowRequestOfNoColumnsNeverReadsPastTheAccessArea) {
  constexpr uint16_t kArea = 64;
  PeerFixture f(4, [&](ttcpeer_call *c) {
    int32_t e = ttcpeer_send_byte(c, 6);
    rxhdef rxh{0x05, 0, 0, 1, kArea};
    if (e == 0) e = ttcmove(c->hst, &rxh, sizeof rxh, TTC_T_RXH, TTC_SEND, nullptr);
    std::vector<uint8_t> bytes = Seq(kArea, 1);
    if (e == 0) e = ttcsndb(c->hst, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The client's row: message 7 and, of no columns, nothing more.
    ttcpeer_flush(c->hst);
    uint8_t type = 0;
    if (e == 0) e = ttcrcvb(c->hst, &type, 1);
    EXPECT_EQ(7, type);
    return e;
  });
  std::unique_ptr<uint8_t[]> access(new uint8_t[kArea]());
  ttcpeer_client_prepare(f.client.get(), 14, nullptr);
  f.uca()->ucauac = access.get();
  f.uca()->ucauacl = kArea;
  EXPECT_EQ(0, ttcpeer_client_run(f.client.get(), nullptr));
  EXPECT_EQ(Seq(kArea, 1), std::vector<uint8_t>(access.get(), access.get() + kArea));
}

namespace {

// A transaction call whose output buffer the client allocates on reply.
int32_t answer_xid(ttcpeer_call *c) {
  static uint8_t txn[6] = {1, 2, 3, 4, 5, 6};
  if (c->fcn != 103) return 0;
  xiddef *x = static_cast<xiddef *>(c->record);
  // The server form never points a returned length at a wire value.
  EXPECT_NE(ttcx2yjunkp, static_cast<void *>(x->xidtxl));
  EXPECT_EQ(nullptr, x->xidtxn);
  x->xidtxn = txn;
  *x->xidtxl = sizeof txn;
  return 0;
}

struct CountingAlloc {
  int fail = 0;
  std::vector<std::string> comments;
};

void *counting_alloc(void *ctx, size_t size, const char *comment) {
  CountingAlloc *a = static_cast<CountingAlloc *>(ctx);
  a->comments.push_back(comment);
  return a->fail ? nullptr : malloc(size);
}

}  // namespace

TEST(TwoTaskDriver, OutputsAllocatedOnReplyAreCheckedForMemory) {
  PeerFixture f(4, answer_xid);
  CountingAlloc alloc;
  f.hst()->hstmalc = counting_alloc;
  f.hst()->hstmctx = &alloc;
  uint16_t len = 0;
  xiddef x{};
  x.xidopc = 1;
  x.xidtxl = &len;
  ASSERT_EQ(0, f.call(103, &x));
  ASSERT_NE(nullptr, x.xidtxn);
  EXPECT_EQ(6, len);
  EXPECT_EQ(B({1, 2, 3, 4, 5, 6}), std::vector<uint8_t>(x.xidtxn, x.xidtxn + 6));
  EXPECT_EQ((std::vector<std::string>{"DALC DTYPB alloc"}), alloc.comments);
  free(x.xidtxn);
  // No memory: the value is dropped, the call ends with 1019, the stream
  // stays in step.
  alloc.fail = 1;
  xiddef y{};
  y.xidopc = 1;
  y.xidtxl = &len;
  EXPECT_EQ(TTC_ERR_NOMEM, f.call(103, &y));
  EXPECT_EQ(nullptr, y.xidtxn);
  EXPECT_EQ(0, ttcpeer_breaks(f.link, TTCPEER_CLIENT));
  alloc.fail = 0;
  EXPECT_EQ(0, f.call(14, nullptr));
}

TEST(TwoTaskDriver, CallSpecificMessagesAndDescribeBlocksReachTheSecondCallback) {
  PeerFixture f(4, [](ttcpeer_call *c) {
    int32_t e = ttcpeer_send_byte(c, 13);
    if (e == 0) e = ttcpeer_send_byte(c, 16);
    char data[] = "payload";
    dcbdef dcb{};
    dcb.dcbmrsz = 77;
    dcb.dcbdat = reinterpret_cast<uint8_t *>(data);
    dcb.dcbdatl = 7;
    if (e == 0) e = ttcmove(c->hst, &dcb, sizeof dcb, TTC_T_DCB, TTC_SEND, nullptr);
    return e;
  });
  struct Seen {
    std::vector<int> msgs;
    uint32_t mrsz = 0;
    std::string data;
  } seen;
  ttcpeer_client_prepare(f.client.get(), 14, nullptr);
  f.uca()->ucacal2c = &seen;
  f.uca()->ucacal2p = [](hstdef *, ucadef *uca, void *ctx) -> int32_t {
    Seen *s = static_cast<Seen *>(ctx);
    s->msgs.push_back(uca->ucamsg);
    if (uca->ucamsg == 16) {
      dcbdef &d = uca->ucatti.ttidcb;
      s->mrsz = d.dcbmrsz;
      s->data.assign(reinterpret_cast<char *>(d.dcbdat), d.dcbdatl);
      EXPECT_EQ(nullptr, d.dcbuds);
      free(d.dcbdat);
    }
    return 0;
  };
  ASSERT_EQ(0, ttcpeer_client_run(f.client.get(), nullptr));
  EXPECT_EQ((std::vector<int>{13, 16}), seen.msgs);
  EXPECT_EQ(77u, seen.mrsz);
  EXPECT_EQ("payload", seen.data);
  // Without a second callback, message 13 is a protocol error.
  EXPECT_EQ(TTC_ERR_PROTOCOL, f.call(14, nullptr));
}

TEST(TwoTaskDriver, ACancelledCallReturnsAfterTheResetAndTheNextCallGoesOn) {
  int calls = 0;
  PeerFixture f(4, [&](ttcpeer_call *c) { return ++calls == 1 ? ttcpeer_send_byte(c, 10) : 0; });
  f.hst()->hstflg |= HST_CANCEL;
  EXPECT_EQ(TTC_ERR_PROTOCOL, f.call(14, nullptr));
  EXPECT_EQ(0u, f.hst()->hstflg & HST_CANCEL);
  EXPECT_EQ(1, ttcpeer_resets(f.link, TTCPEER_CLIENT));
  // The interrupted call's status is still on its way: the next call finds
  // it stale (1013, an earlier sequence number), drops it and goes out again.
  ttcpeer_clear_sent(f.link);
  EXPECT_EQ(0, f.call(14, nullptr));
  EXPECT_EQ(B({3, 14, 2, 3, 14, 2}), f.sent());
}

// The server's side the same: a frame a call leaves holding memory at the
// top of its stack, or just above the frames the call used, gives it back
// once, when the call is over, although only the part of the stack the
// frames touched is looked through; and each call finds its free stack zero.
TEST(TwoTaskDriver, TheServersDroppedFramesGiveBackWhatTheyHeld) {
  static std::atomic<int> released{0};
  released = 0;
  int calls = 0;
  size_t nonzero = 0;
  PeerFixture f(4, [&](ttcpeer_call *c) {
    hstdef *h = c->hst;
    const uint8_t *from = reinterpret_cast<const uint8_t *>(h->hsttts);
    const uint8_t *to = reinterpret_cast<const uint8_t *>(h->hsttte);
    for (const uint8_t *b = from; b < to; ++b) nonzero += *b != 0;
    const size_t room = static_cast<size_t>(to - from);
    int32_t err = 0;
    // The first call holds at the stack's top, the second just above
    // where the call's frames end, the third holds nothing.
    const size_t at = ++calls == 1 ? (room - sizeof(ttcfrm_hold)) / alignof(ttcfrm_hold) * alignof(ttcfrm_hold) : 0;
    if (calls > 2) return 0;
    auto *frame = static_cast<uint8_t *>(ttcfrm_take(h, room, &err));
    if (frame == nullptr) return err;
    ttcfrm_keep(reinterpret_cast<ttcfrm_hold *>(frame + at), [](hstdef *, ttcfrm_hold *) { ++released; });
    return 0;
  });
  EXPECT_EQ(0, f.call(14, nullptr));
  EXPECT_EQ(1, released.load()) << "the holding at the top";
  EXPECT_EQ(0, f.call(14, nullptr));
  EXPECT_EQ(2, released.load()) << "the holding at the bottom";
  EXPECT_EQ(0, f.call(14, nullptr));
  EXPECT_EQ(2, released.load()) << "each once";
  EXPECT_EQ(0u, nonzero) << "every call found its free stack zero";
}

// The frames a call leaves on its stack are dropped when the next call
// starts, and when the reset after a failure ends the call: what a frame
// still holds goes back then, once.
TEST(TwoTaskDriver, DroppedFramesGiveBackWhatTheyHeld) {
  static std::atomic<int> released{0};
  // A frame a few frames deep that holds memory, as a routine the
  // transport stopped leaves it.
  auto plant = [](ucadef *u) {
    auto *h = reinterpret_cast<ttcfrm_hold *>(u->ucacsv.savcsv + 3 * TTC_FRAME_ALIGN);
    ttcfrm_keep(h, [](hstdef *, ttcfrm_hold *) { ++released; });
  };
  released = 0;
  int calls = 0;
  ucadef *uca = nullptr;
  PeerFixture f(4, [&](ttcpeer_call *c) {
    if (++calls != 2) return 0;
    // The second call: a frame holds memory when its reply breaks the
    // protocol (the client waits for the reply, its stack untouched).
    plant(uca);
    return ttcpeer_send_byte(c, 10);
  });
  uca = f.uca();
  plant(uca);
  EXPECT_EQ(0, f.call(14, nullptr));
  EXPECT_EQ(1, released.load());
  EXPECT_EQ(TTC_ERR_PROTOCOL, f.call(14, nullptr));
  EXPECT_EQ(1, ttcpeer_resets(f.link, TTCPEER_CLIENT));
  EXPECT_EQ(2, released.load());
  EXPECT_EQ(0, f.call(14, nullptr));
  EXPECT_EQ(2, released.load());
}

// A clear looks through only the part of the stack that is not zero: every
// holding is given back once wherever it lies (at the stack's start, in the
// middle, at the last place one fits, after or before bytes left by other
// frames), a copy of a holding elsewhere gives back nothing, and the whole
// stack is zero afterwards, as when all of it was looked through.
TEST(TwoTaskDriver, AClearGivesBackEveryHoldingWhereverItLies) {
  static int released = 0;
  constexpr size_t kSize = sizeof(savdef{}.savcsv);
  constexpr size_t kAlign = alignof(ttcfrm_hold);
  constexpr size_t kLast = (kSize - sizeof(ttcfrm_hold)) / kAlign * kAlign;
  struct Case {
    std::vector<size_t> holds;  // offsets of holdings
    std::vector<size_t> bytes;  // offsets of stray bytes that are not zero
    size_t copy;                // offset of a copy of the first holding, or 0
  };
  const Case cases[] = {
      {{}, {}, 0},
      {{}, {kSize - 1}, 0},
      {{0}, {}, 0},
      {{kLast}, {}, 0},
      {{kAlign}, {kSize - 1}, 0},
      {{0, 64, 128, kLast}, {7, 700}, 0},
      {{kLast - 64 * kAlign}, {}, kLast},
      {{320}, {319, 344, 345}, 1024},
      {{kLast - kAlign}, {kSize - 1}, 0},
  };
  for (const Case &c : cases) {
    savdef sav{};
    uint8_t *stack = sav.savcsv;
    for (size_t b : c.bytes) stack[b] = 0x5A;
    for (size_t at : c.holds)
      ttcfrm_keep(reinterpret_cast<ttcfrm_hold *>(stack + at), [](hstdef *, ttcfrm_hold *) { ++released; });
    if (c.copy != 0) memcpy(stack + c.copy, stack + c.holds[0], sizeof(ttcfrm_hold));
    released = 0;
    hstdef hst{};
    ttcfrm_clear(&hst, stack, kSize);
    EXPECT_EQ(static_cast<int>(c.holds.size()), released) << c.holds.size() << " holdings";
    size_t nonzero = 0;
    for (size_t i = 0; i < kSize; ++i) nonzero += stack[i] != 0;
    EXPECT_EQ(0u, nonzero);
    ttcfrm_clear(&hst, stack, kSize);
    EXPECT_EQ(static_cast<int>(c.holds.size()), released) << "each once";
  }
}
