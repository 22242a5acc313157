// Protocol and data-type negotiation: a fresh client against the peer's
// server forms, and the client's routines against bytes written by hand.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <utility>

#include "objects/pickler/format/format_descriptors.h"
#include "ttcpeer/ttcpeer.h"
#include "twotask/negotiation/negotiation.h"
#include "twotask_pair.h"

namespace {

// The 32-bit builds' platform text: a peer that sends it is another platform.
const char kI386[] = "Linuxi386/Linux-2.0.34 ";

// Message 1 as this build's client sends it.
std::vector<uint8_t> ClientMessageOne() {
  return Cat({B({1, 5, 4, 3, 2, 1, 0}), Text("Linuxx86_64/Linux-5.10 ")});
}

// The descriptor as message 1 carries it: its length 100 most significant
// byte first, then the bytes.
std::vector<uint8_t> Descriptor() {
  return Cat({B({0x00, 0x64}), std::vector<uint8_t>(ttcpeer_fdo, ttcpeer_fdo + 100)});
}

using Pairs = std::vector<std::pair<int, int>>;

// Message 2 from a level-5 client whose sets are 870 on both sides to a
// server of another platform, written out pass by pass from the element
// tables: for each type its number, the wire descriptors of the routines
// that take it ({type, representation}), a 0; then a final 0.
std::vector<uint8_t> ForeignMessageTwo() {
  std::vector<uint8_t> m = {2, 0x66, 0x03, 0x66, 0x03, 0x00};
  auto list = [&](int t, const Pairs &d) {
    m.push_back(static_cast<uint8_t>(t));
    for (const auto &p : d) {
      m.push_back(static_cast<uint8_t>(p.first));
      m.push_back(static_cast<uint8_t>(p.second));
    }
    m.push_back(0);
  };
  // Pass 0: the basic types with a representation code. The byte strings
  // go raw with that code; integers raw (16- and 32-bit codes 22 to 25,
  // bytes 10) and as self-sized integers (1); pointers only as presence
  // bytes (1), never as their host bytes.
  list(1, {{1, 10}, {1, 1}});
  list(2, {{2, 10}});
  list(8, {{8, 10}, {8, 1}});
  list(12, {{12, 10}});
  list(23, {{23, 1}});
  list(24, {{24, 1}});
  list(25, {{25, 24}, {25, 1}});
  list(26, {{26, 25}, {26, 1}});
  list(27, {{27, 10}, {27, 1}});
  list(28, {{28, 22}, {28, 1}});
  list(29, {{29, 23}, {29, 1}});
  list(30, {{30, 23}, {30, 1}});
  list(31, {{31, 25}, {31, 1}});
  list(32, {{32, 1}});
  list(33, {{33, 1}});
  // Pass 1: the records, field by field (1). The function record (35) and
  // the bind description (87) have only byte fields and no gaps: a raw
  // block (1) too. Records with integer or pointer fields have no raw form.
  const int records[] = {10,  11,  34,  35,  36,  37,  38,  40,  41,  42,  43,  44,  45,  46,  47,
                         48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  59,  60,  61,  62,  63,
                         64,  65,  66,  67,  71,  72,  73,  75,  77,  78,  79,  80,  81,  82,  83,
                         84,  85,  86,  87,  89,  90,  92,  93,  98,  99,  103, 107, 117, 120, 124,
                         125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 137, 138, 139, 140,
                         141, 142, 143, 144, 145, 148, 149, 150, 151, 157, 158, 159, 160, 161, 162,
                         163, 164, 165, 166, 167, 168, 169, 170, 171, 173, 174, 175, 176, 177};
  // The row header (148) and the describe-select entry (124) also go as
  // their version 7 wire records (37, 66).
  for (int t : records) {
    if (t == 35 || t == 87) list(t, {{t, 1}, {t, 1}});
    else if (t == 124) list(t, {{124, 1}, {66, 1}});
    else if (t == 148) list(t, {{148, 1}, {37, 1}});
    else list(t, {{t, 1}});
  }
  // Pass 2: every type left. The cursor number (102) goes self-sized; the
  // host numbers as the number they convert to, the host strings as the
  // character (1, 96) or raw (23) value they carry; the character types
  // above 33 and labels by their own routines (the raw copy of a type
  // above 33 has no representation code to offer). The others wait for
  // routines of their own.
  const int rest[] = {3,   4,   5,   6,   7,   9,   13,  14,  15,  16,  17,  18,  19,  20,  21,
                      22,  39,  58,  68,  69,  70,  74,  76,  88,  91,  94,  95,  96,  97,  100,
                      101, 102, 104, 105, 106, 108, 109, 110, 111, 112, 113, 114, 115, 116, 118,
                      119, 121, 122, 123, 136, 146, 147, 152, 153, 154, 155, 156, 172};
  const Pairs number = {{2, 10}}, character = {{1, 1}}, raw = {{23, 1}}, fixed = {{96, 1}};
  for (int t : rest) {
    switch (t) {
      case 102: list(t, {{102, 1}}); break;
      case 3: case 4: case 6: case 7: case 68: case 91: case 152: case 153: case 154: case 172:
        list(t, number);
        break;
      case 5: case 9: case 94: case 100: case 155: list(t, character); break;
      case 15: case 95: case 101: list(t, raw); break;
      case 96: case 97: list(t, fixed); break;
      case 106: list(t, {{106, 1}}); break;
      // Column descriptors: the full record (120), version 7 (93), version 6 (38).
      case 39: list(t, {{120, 1}, {93, 1}, {38, 1}}); break;
      // Locators as their own bytes; the row-id descriptor as its row id.
      case 112: case 113: case 114: case 115: list(t, {{t, 1}}); break;
      case 104: list(t, {{11, 1}}); break;
      // Result sets as the cursor number.
      case 116: list(t, {{102, 1}}); break;
      // Named types as images; an image as itself offers nothing (no
      // representation code); REFs as REF bytes.
      case 108: list(t, {{109, 0}}); break;
      case 110: case 111: list(t, {{111, 1}}); break;
      case 146: list(t, {{146, 1}}); break;
      // Object-layer dates as the date (12) they carry, in the raw form
      // that date's own routine announces.
      case 156: list(t, {{12, 10}}); break;
      default: list(t, {}); break;
    }
  }
  EXPECT_EQ(177u, 15 + sizeof records / sizeof records[0] + sizeof rest / sizeof rest[0]);
  m.push_back(0);
  return m;
}

// A peer and a fresh client over one link.
struct Fresh {
  ttcpeer_link *link;
  ttcpeer *peer;
  std::unique_ptr<ttcpeer_client> client{new ttcpeer_client};

  Fresh(int level, const char *platform, int16_t charset = 870, uint32_t buffer = 4096)
      : link(ttcpeer_link_new(buffer, 4096)) {
    peer = ttcpeer_start(link, level, 1, nullptr, nullptr);
    ttcpeer_platform(peer, platform);
    ttcpeer_client_fresh(client.get(), link, charset);
  }
  ~Fresh() {
    ttcpeer_stop(peer);
    ttcpeer_client_fini(client.get());
    ttcpeer_link_free(link);
  }
  hstdef *hst() { return &client->hst; }
  ttclx *lx() { return hst_lx(hst()); }
  int32_t call(int *blocked = nullptr) {
    return ttcpeer_client_call(client.get(), 14, nullptr, blocked);
  }
  std::vector<uint8_t> sent(int side) { return ttcpeer_sent(link, side); }
};

}  // namespace

TEST(Negotiation, AFirstCallNegotiatesBothMessagesThenTheNextGoesAtOnce) {
  Fresh f(5, kI386);
  ASSERT_EQ(0, f.call());
  const std::vector<uint8_t> one = ClientMessageOne();
  const std::vector<uint8_t> two = ForeignMessageTwo();
  // Client: message 1, message 2, then the call; the server answered each
  // before the next went out (it reads a whole message, then answers).
  EXPECT_EQ(Cat({one, two, B({3, 14, 1})}), f.sent(TTCPEER_CLIENT));
  const std::vector<uint8_t> server = f.sent(TTCPEER_SERVER);
  const std::vector<uint8_t> reply =
      Cat({B({1, 5, 0}), Text(kI386), Block870(), Descriptor()});
  EXPECT_EQ(reply, Slice(server, 0, reply.size()));
  EXPECT_EQ(2, server.at(reply.size()));
  EXPECT_EQ(5, f.hst()->hstpro);
  EXPECT_EQ(HST_PRONEG | HST_DTYNEG, f.hst()->hstflg & (HST_PRONEG | HST_DTYNEG | HST_SAMEPLAT));
  ASSERT_NE(nullptr, f.hst()->hstfdo);
  EXPECT_EQ(0, memcmp(f.hst()->hstfdo, ttcpeer_fdo, 100));
  EXPECT_EQ(0, ttcpeer_negotiation_error(f.peer));
  // The next call goes at once.
  ttcpeer_clear_sent(f.link);
  ASSERT_EQ(0, f.call());
  EXPECT_EQ(B({3, 14, 2}), f.sent(TTCPEER_CLIENT));
}

TEST(Negotiation, BothSidesAgreeOnTheRoutines) {
  Fresh f(5, kI386);
  ASSERT_EQ(0, f.call());
  const hstdef *server = ttcpeer_host(f.peer);
  for (int t = 1; t < TTCNPI; ++t) EXPECT_EQ(server->hsttti[t], f.hst()->hsttti[t]) << t;
  // Integers go raw (the byte-string routine), pointers as presence bytes,
  // records with integer fields field by field, the cursor number
  // self-sized; a type no routine takes keeps 0.
  EXPECT_EQ(1, f.hst()->hsttti[26]);
  EXPECT_EQ(5, f.hst()->hsttti[32]);
  EXPECT_EQ(2, f.hst()->hsttti[TTC_T_OER]);
  EXPECT_EQ(1, f.hst()->hsttti[TTC_T_FUN]);
  EXPECT_EQ(4, f.hst()->hsttti[TTC_T_CUR]);
  EXPECT_EQ(11, f.hst()->hsttti[3]);
  EXPECT_EQ(8, f.hst()->hsttti[5]);
  EXPECT_EQ(0, f.hst()->hsttti[13]);
  // A type without a routine cannot be carried.
  uint8_t value[7] = {};
  int32_t word = 0;
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcmove(f.hst(), value, 7, 13, TTC_SEND, &word));
  // Calls work over what was agreed.
  ASSERT_EQ(0, f.call());
}

TEST(Negotiation, ThisBuildsPlatformTextGivesTheOneByteMessage) {
  struct {
    int level;
    std::vector<uint8_t> two;
  } cases[] = {
      {5, B({2, 0x66, 0x03, 0x66, 0x03, 0x00})},
      {3, B({2, 0x66, 0x03, 0x66, 0x03, 0x00})},
      {2, B({2})},
  };
  for (const auto &c : cases) {
    Fresh f(c.level, nullptr);
    ASSERT_EQ(0, f.call()) << c.level;
    EXPECT_EQ(Cat({ClientMessageOne(), c.two, B({3, 14, 1})}), f.sent(TTCPEER_CLIENT)) << c.level;
    EXPECT_NE(0u, f.hst()->hstflg & HST_SAMEPLAT);
    EXPECT_NE(0u, f.hst()->hstflg & HST_DTYNEG);
    // Every type a raw copy may carry takes the byte-string routine; a
    // record with a pointer goes field by field.
    for (int t = 1; t < TTCNPI; ++t) {
      const piedef *d = ttcpie[t];
      if (d != nullptr && ttcrawok(t) && (d->pieflg & (PIE_PAIRS | PIE_OWN)) == 0 &&
          (d->pieflg & PIE_RAW) != 0) {
        EXPECT_EQ(1, f.hst()->hsttti[t]) << t;
      }
    }
    EXPECT_EQ(2, f.hst()->hsttti[120]);
    const hstdef *server = ttcpeer_host(f.peer);
    for (int t = 1; t < TTCNPI; ++t) EXPECT_EQ(server->hsttti[t], f.hst()->hsttti[t]) << t;
  }
}

TEST(Negotiation, LevelTwoExchangesNoBlockLevelFourNoDescriptor) {
  struct {
    int level;
    std::vector<uint8_t> reply;
  } cases[] = {
      {2, Cat({B({1, 2, 0}), Text(kI386)})},
      {4, Cat({B({1, 4, 0}), Text(kI386), Block870()})},
      {5, Cat({B({1, 5, 0}), Text(kI386), Block870(), Descriptor()})},
  };
  for (const auto &c : cases) {
    Fresh f(c.level, kI386);
    ASSERT_EQ(0, f.call()) << c.level;
    const std::vector<uint8_t> server = f.sent(TTCPEER_SERVER);
    EXPECT_EQ(c.reply, Slice(server, 0, c.reply.size())) << c.level;
    EXPECT_EQ(2, server.at(c.reply.size())) << c.level;
    EXPECT_EQ(c.level, f.hst()->hstpro);
    EXPECT_EQ(c.level == 5, f.hst()->hstfdo != nullptr);
    // The client's ids travel in message 2 from level 3 on only.
    const std::vector<uint8_t> client = f.sent(TTCPEER_CLIENT);
    const size_t two = ClientMessageOne().size();
    EXPECT_EQ(c.level >= 3 ? B({2, 0x66, 0x03, 0x66, 0x03, 0x00, 1}) : B({2, 1, 1, 10}),
              Slice(client, two, c.level >= 3 ? 7 : 4))
        << c.level;
  }
}

TEST(Negotiation, ServerVersionsPickTheClientsBestCommonLevel) {
  struct {
    std::vector<uint8_t> versions;
    int32_t result;
    int32_t level;
  } cases[] = {
      {B({3, 7, 0}), 0, 3},
      {B({7, 3, 0}), 0, 3},
      {B({1, 4, 2, 0}), 0, 4},
      {B({6, 0}), TTC_ERR_NOLEVEL, 0},
      {B({0}), TTC_ERR_NOLEVEL, 0},
  };
  for (const auto &c : cases) {
    TwoTaskPair p(512, 512, 5);
    p.A()->hstflg &= ~static_cast<uint32_t>(HST_PRONEG);
    // Level 3 brings the block of an equal set without ranges to drop.
    std::vector<uint8_t> reply = Cat({c.versions, Text(kI386), B({0x66, 0x03, 0, 0, 0})});
    ASSERT_EQ(0, ttcsndb(p.B(), reply.data(), static_cast<uint32_t>(reply.size())));
    ttcpeer_flush(p.B());
    EXPECT_EQ(c.result, ttcpro(p.A(), 0, 1));
    EXPECT_EQ(c.level, p.A()->hstpro);
    EXPECT_EQ(c.result == 0, (p.A()->hstflg & HST_PRONEG) != 0);
  }
}

TEST(Negotiation, CharacterSetBlock) {
  struct {
    int16_t local;
    uint32_t forced;
    uint8_t keep;
    int16_t ricst, rocst;
    bool convert;
  } cases[] = {
      {870, 0, 0, 870, 870, false},               // equal: no conversion
      {870, HST_FORCECONV, 0, 870, 870, true},    // equal, forced on
      {870, 0, TTCLX_KEEP, 870, 870, false},      // equal: the flag is cleared
      {832, 0, 0, 870, 870, false},               // both sets here: data in the server's
      {832, 0, TTCLX_KEEP, 870, 870, true},       // kept on
  };
  for (const auto &c : cases) {
    Fresh f(4, kI386, c.local);
    f.hst()->hstflg |= c.forced;
    f.lx()->ttcflags = c.keep;
    ASSERT_EQ(0, f.call()) << c.local;
    EXPECT_EQ(c.ricst, f.lx()->ttcricst);
    EXPECT_EQ(c.rocst, f.lx()->ttcrocst);
    EXPECT_EQ(c.local, f.lx()->ttclcst);
    EXPECT_EQ(c.convert, (f.lx()->ttcflags & TTCLX_CONVERT) != 0) << c.local;
    // The ids go to the server in message 2, least significant byte first.
    const std::vector<uint8_t> client = f.sent(TTCPEER_CLIENT);
    EXPECT_EQ(B({2, 0x66, 0x03, 0x66, 0x03, f.lx()->ttcflags}),
              Slice(client, ClientMessageOne().size(), 6));
    const ttclx *server = hst_lx(ttcpeer_host(f.peer));
    EXPECT_EQ(870, server->ttcricst);
    EXPECT_EQ(870, server->ttcrocst);
    EXPECT_EQ(c.convert, (server->ttcflags & TTCLX_CONVERT) != 0);
  }
}

TEST(Negotiation, TheServersSetBecomesLocalOnRequest) {
  Fresh f(4, kI386, 31);
  f.lx()->ttcflags = TTCLX_SERVER;
  ASSERT_EQ(0, f.call());
  EXPECT_EQ(870, f.lx()->ttclcst);
  EXPECT_EQ(870, f.lx()->ttcrocst);
}

TEST(Negotiation, SetsWithoutAPathFailWith12703) {
  TwoTaskPair p(512, 512, 4);
  p.A()->hstflg &= ~static_cast<uint32_t>(HST_PRONEG);
  hst_lx(p.A())->ttclcst = 9999;  // no such set
  std::vector<uint8_t> reply = Cat({B({4, 0}), Text(kI386), Block870()});
  ASSERT_EQ(0, ttcsndb(p.B(), reply.data(), static_cast<uint32_t>(reply.size())));
  ttcpeer_flush(p.B());
  EXPECT_EQ(TTC_ERR_CHARSET, ttcpro(p.A(), 0, 1));
  EXPECT_EQ(0u, p.A()->hstflg & HST_PRONEG);
}

TEST(Negotiation, AServerSetWithoutRangesIs3105) {
  TwoTaskPair p(512, 512, 4);
  hst_lx(p.B())->ttclcst = 31;
  EXPECT_EQ(TTC_ERR_NORANGES, ttclxs(p.B()));
  EXPECT_TRUE(p.wire().empty());
  // A connection without host extension has no sets.
  hstex1 *ext = p.B()->hsteun.hstext;
  p.B()->hsteun.hstext = nullptr;
  EXPECT_EQ(TTC_ERR_NOEXT, ttclxs(p.B()));
  EXPECT_EQ(TTC_ERR_NOEXT, ttclxr(p.B()));
  p.B()->hsteun.hstext = ext;
}

TEST(Negotiation, ALongPeerTextIsReadToItsEndAndCut) {
  TwoTaskPair p(512, 512, 5);
  const std::string text(40, 'x');
  std::vector<uint8_t> reply = Cat({B({3, 0}), Text(text.c_str()), B({0x66, 0x03, 0, 0, 0}),
                                    B({0xAB})});
  ASSERT_EQ(0, ttcsndb(p.B(), reply.data(), static_cast<uint32_t>(reply.size())));
  ttcpeer_flush(p.B());
  ASSERT_EQ(0, ttcpro(p.A(), 0, 1));
  EXPECT_EQ(3, p.A()->hstpro);
  EXPECT_EQ(0u, p.A()->hstflg & HST_SAMEPLAT);
  // The block after the text was read in step: the next byte is the marker.
  uint8_t next = 0;
  ASSERT_EQ(0, ttcrcvb(p.A(), &next, 1));
  EXPECT_EQ(0xAB, next);
  // A text that only begins like this build's is another platform.
  TwoTaskPair q(512, 512, 5);
  reply = Cat({B({2, 0}), Text("Linuxx86_64/Linux-5.10 extra")});
  ASSERT_EQ(0, ttcsndb(q.B(), reply.data(), static_cast<uint32_t>(reply.size())));
  ttcpeer_flush(q.B());
  ASSERT_EQ(0, ttcpro(q.A(), 0, 1));
  EXPECT_EQ(0u, q.A()->hstflg & HST_SAMEPLAT);
}

namespace {

int refusals = 0;
void *refuse(void *, size_t, const char *) {
  ++refusals;
  return nullptr;
}

}  // namespace

TEST(Negotiation, ADescriptorWithoutMemoryIsDroppedWith1019) {
  TwoTaskPair p(512, 512, 5);
  p.A()->hstmalc = refuse;
  refusals = 0;
  std::vector<uint8_t> reply =
      Cat({B({5, 0}), Text(kI386), B({0x66, 0x03, 0, 0, 0}), Descriptor(), B({0xCD})});
  ASSERT_EQ(0, ttcsndb(p.B(), reply.data(), static_cast<uint32_t>(reply.size())));
  ttcpeer_flush(p.B());
  EXPECT_EQ(TTC_ERR_NOMEM, ttcpro(p.A(), 0, 1));
  EXPECT_EQ(1, refusals);
  EXPECT_EQ(nullptr, p.A()->hstfdo);
  uint8_t next = 0;
  ASSERT_EQ(0, ttcrcvb(p.A(), &next, 1));
  EXPECT_EQ(0xCD, next);
}

TEST(Negotiation, TheServerFormSendsItsOwnDescriptorForItsLocalSets) {
  TwoTaskPair p(512, 512, 5);
  ttclx *lx = hst_lx(p.A());
  lx->ttclcst = 870;
  lx->ttclncst = 2000;
  // Whatever descriptor the connection holds from a peer is not this side's.
  uint8_t other[100] = {0, 0, 0, 0x60};
  p.A()->hstfdo = other;
  ASSERT_EQ(0, ttcfdos(p.A()));
  std::vector<uint8_t> own(kopflen());
  char msg[100];
  int32_t err = -1;
  kopfinit(own.data(), 870, 2000, msg, sizeof msg, &err);
  ASSERT_EQ(0, err);
  EXPECT_EQ(Cat({B({0x00, 0x64}), own}), p.wire());
  EXPECT_EQ(Descriptor(), Cat({B({0x00, 0x64}), own})) << "the testbed's descriptor is this platform's";
  p.A()->hstfdo = nullptr;
  // No memory for it: 1019 and nothing sent.
  TwoTaskPair q(512, 512, 5);
  q.A()->hstmalc = [](void *, size_t, const char *) -> void * { return nullptr; };
  EXPECT_EQ(TTC_ERR_NOMEM, ttcfdos(q.A()));
  EXPECT_TRUE(q.wire().empty());
}

TEST(Negotiation, WouldBlockAnywhereGivesTheSameExchange) {
  std::vector<uint8_t> plain;
  {
    Fresh f(5, kI386, 870, 4);
    ASSERT_EQ(0, f.call());
    plain = f.sent(TTCPEER_CLIENT);
  }
  // A small buffer and a stop 3 bytes after each run starts: every routine
  // of both exchanges stops and continues many times.
  Fresh f(5, kI386, 870, 4);
  ttcpeer_client_prepare(f.client.get(), 14, nullptr);
  int blocked = 0;
  for (int runs = 0; runs < 100000; ++runs) {
    ttcpeer_block_after(f.link, 3, TTC_ERR_WOULDBLOCK);
    if (ttcdrv(f.client->uca, 0) != 0) continue;
    if (f.hst()->hstoer.oerrcd != TTC_ERR_WOULDBLOCK) break;
    ++blocked;
  }
  ttcpeer_block_after(f.link, -1, 0);
  EXPECT_EQ(0, f.hst()->hstoer.oerrcd);
  EXPECT_GT(blocked, 150);
  for (int t = 1; t < TTCNPI; ++t) EXPECT_EQ(ttcpeer_host(f.peer)->hsttti[t], f.hst()->hsttti[t]);
  EXPECT_EQ(plain, f.sent(TTCPEER_CLIENT));
  EXPECT_EQ(0, memcmp(f.hst()->hstfdo, ttcpeer_fdo, 100));
}

// The server form's descriptor send the transport stops keeps the
// descriptor's memory for the run that goes on; a frame dropped instead
// (its stack cleared, as the end of a call, a reset or the next call
// clears it) gives it back.
TEST(Negotiation, ADescriptorSendDroppedBeforeItsEndGivesItsMemoryBack) {
  TwoTaskPair p(1, 512, 5);
  ttclx *lx = hst_lx(p.A());
  lx->ttclcst = 870;
  lx->ttclncst = 2000;
  CountAllocations(p.A());
  ttcpeer_block_after(p.link, 20, TTC_ERR_WOULDBLOCK);
  ASSERT_EQ(TTC_ERR_WOULDBLOCK, ttcfdos(p.A()));
  ttcpeer_block_after(p.link, -1, 0);
  EXPECT_EQ(1, LiveAllocations());
  ttcpeer_side_reset(p.a.get());
  EXPECT_EQ(0, LiveAllocations());
}
