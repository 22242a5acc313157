// Records field by field (ttcbur): hand-built bytes for the presence byte,
// plain fields and pointer/count pairs, the safe handling of a peer's
// counts, and every record type of the descriptor table there and back.
#include <gtest/gtest.h>

#include <string.h>

#include <set>

#include "twotask/conversion/byte_moves.h"
#include "twotask_pair.h"

namespace {

// Allocation callbacks that fail on request and count what they hand out.
struct Alloc {
  int fail = 0;
  int calls = 0;
  std::vector<std::string> comments;
};

void *test_alloc(void *ctx, size_t size, const char *comment) {
  Alloc *a = static_cast<Alloc *>(ctx);
  ++a->calls;
  a->comments.push_back(comment);
  if (a->fail) return nullptr;
  return malloc(size);
}

}  // namespace

TEST(RecordForm, PlainFieldsWithoutPaddingAfterThePresenceByte) {
  TwoTaskPair p(4096, 4096, 4, 1);
  ti5def t{0x01020304, 0x0506, 0x07};
  int32_t word = 0;
  ASSERT_EQ(0, ttcbur(p.A(), &t, sizeof t, TTC_T_TI5, TTC_SEND, &word));
  // Little-endian host images of the raw fields, no pad byte.
  EXPECT_EQ(B({7, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x07}), p.wire());
  ti5def t2{};
  word = 0;
  ASSERT_EQ(0, ttcbur(p.B(), &t2, sizeof t2, TTC_T_TI5, TTC_RECEIVE, &word));
  EXPECT_EQ(static_cast<int32_t>(sizeof t2), word);
  EXPECT_EQ(0, memcmp(&t, &t2, 7));
  ttcpeer_clear_sent(p.link);
  riddef r{};
  r.ridtid = t;
  r.ridrba = 0x11121314;
  r.ridsqn = 0x2122;
  ASSERT_EQ(0, ttcbur(p.A(), &r, sizeof r, TTC_T_RID, TTC_SEND, nullptr));
  // The block part as its 8 host bytes (type 10 is carried raw, its pad
  // byte as zero whatever the caller's memory held), then the 4 and 2
  // bytes: 14 of the record's 16 bytes.
  EXPECT_EQ(B({0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x07, 0x00,
               0x14, 0x13, 0x12, 0x11, 0x22, 0x21}),
            p.wire());
  riddef back{};
  ASSERT_EQ(0, ttcbur(p.B(), &back, sizeof back, TTC_T_RID, TTC_RECEIVE, nullptr));
  EXPECT_EQ(0x01020304u, back.ridtid.tidrba);
  EXPECT_EQ(0x0506, back.ridtid.tidpid);
  EXPECT_EQ(0x07, back.ridtid.tidtbl);
  EXPECT_EQ(0x11121314u, back.ridrba);
  EXPECT_EQ(0x2122, back.ridsqn);
}

TEST(RecordForm, PresenceByteZeroIsANullRecord) {
  TwoTaskPair p(4096, 4096, 4, 1);
  ti5def t{1, 2, 3};
  int32_t word = -4;
  ASSERT_EQ(0, ttcbur(p.A(), &t, sizeof t, TTC_T_TI5, TTC_SEND, &word));
  ttcsndb(p.A(), B({0x77}).data(), 1);
  EXPECT_EQ(B({0, 0x77}), p.wire());
  ti5def back{9, 9, 9};
  word = 0;
  ASSERT_EQ(0, ttcbur(p.B(), &back, sizeof back, TTC_T_TI5, TTC_RECEIVE, &word));
  EXPECT_EQ(0, word);
  EXPECT_EQ(9u, back.tidrba);
  uint8_t next = 0;
  ASSERT_EQ(0, ttcrcvb(p.B(), &next, 1));
  EXPECT_EQ(0x77, next);
}

TEST(RecordForm, PairsCarryTheirCountAndArray) {
  // Raw routines: the 4-byte count as its host image, the array as a byte string.
  TwoTaskPair p(4096, 4096, 4, 1);
  char abc[] = "abc";
  kpdkv kv{};
  kv.kpdkvcv = nullptr;
  kv.kpdkvcl = 0;
  kv.kpdkvbv = reinterpret_cast<uint8_t *>(abc);
  kv.kpdkvbl = 3;
  kv.kpdkvk = 0x0102;
  int32_t word = 0;
  ASSERT_EQ(0, ttcbur(p.A(), &kv, sizeof kv, 175, TTC_SEND, &word));
  EXPECT_EQ(B({14, 0, 0, 0, 0, 3, 0, 0, 0, 3, 'a', 'b', 'c', 0x02, 0x01}), p.wire());
  kpdkv back{};
  back.kpdkvcv = reinterpret_cast<char *>(&back);  // must become null
  word = 0;
  ASSERT_EQ(0, ttcbur(p.B(), &back, sizeof back, 175, TTC_RECEIVE, &word));
  EXPECT_EQ(static_cast<int32_t>(sizeof back), word);
  EXPECT_EQ(nullptr, back.kpdkvcv);
  EXPECT_EQ(0, back.kpdkvcl);
  ASSERT_NE(nullptr, back.kpdkvbv);
  EXPECT_EQ(3, back.kpdkvbl);
  EXPECT_EQ(0, memcmp(back.kpdkvbv, "abc", 3));
  EXPECT_EQ(0x0102, back.kpdkvk);
  free(back.kpdkvbv);
}

TEST(RecordForm, PairsWithSelfSizedIntegers) {
  TwoTaskPair p(4096, 4096, 4, 0);
  char abc[] = "abc";
  kpdkv kv{};
  kv.kpdkvbv = reinterpret_cast<uint8_t *>(abc);
  kv.kpdkvbl = 3;
  kv.kpdkvk = 0x0102;
  ASSERT_EQ(0, ttcbur(p.A(), &kv, sizeof kv, 175, TTC_SEND, nullptr));
  EXPECT_EQ(B({0x00, 0x01, 0x03, 3, 'a', 'b', 'c', 0x02, 0x01, 0x02}), p.wire());
}

TEST(RecordForm, NoMemoryForAnArrayDropsItsBytes) {
  TwoTaskPair p(4096, 4096, 4, 1);
  Alloc alloc;
  alloc.fail = 1;
  p.B()->hstmalc = test_alloc;
  p.B()->hstmctx = &alloc;
  std::vector<uint8_t> big = Seq(600, 5);
  kpdkv kv{};
  kv.kpdkvbv = big.data();
  kv.kpdkvbl = 600;
  ASSERT_EQ(0, ttcbur(p.A(), &kv, sizeof kv, 175, TTC_SEND, nullptr));
  ttcsndb(p.A(), B({0x66}).data(), 1);
  ttcpeer_flush(p.A());
  kpdkv back{};
  EXPECT_EQ(TTC_ERR_NOMEM, ttcbur(p.B(), &back, sizeof back, 175, TTC_RECEIVE, nullptr));
  EXPECT_EQ(nullptr, back.kpdkvbv);
  EXPECT_EQ(0, back.kpdkvbl);
  ASSERT_EQ(1, alloc.calls);
  EXPECT_EQ("DALC, ttcbur DTYPB alloc", alloc.comments[0]);
  // The array's 600 bytes were read and dropped: the stream is in step.
  // (The field after the pair was not read: the record failed there.)
  uint8_t k[2];
  ASSERT_EQ(0, ttcrcvb(p.B(), k, 2));
  uint8_t next = 0;
  ASSERT_EQ(0, ttcrcvb(p.B(), &next, 1));
  EXPECT_EQ(0x66, next);
}

TEST(RecordForm, CountsThatNoArrayCanHoldAreRefused) {
  TwoTaskPair p(4096, 4096, 4, 1);
  Alloc alloc;
  p.B()->hstmalc = test_alloc;
  p.B()->hstmctx = &alloc;
  // kvaldf: a character key whose 32-bit count says 4294967295 bytes.
  ttcsndb(p.A(), B({0xFF, 0xFF, 0xFF, 0xFF}).data(), 4);
  ttcpeer_flush(p.A());
  kvaldf kv{};
  kv.kvalky = reinterpret_cast<char *>(&kv);
  EXPECT_EQ(TTC_ERR_NOMEM, ttcbur(p.B(), &kv, sizeof kv, 151, TTC_RECEIVE, nullptr));
  EXPECT_EQ(nullptr, kv.kvalky);
  EXPECT_EQ(0, kv.kvalkyl);
  EXPECT_EQ(0, alloc.calls);
  ttcpeer_side_reset(p.b.get());
  // kpcdsc: 300 references do not fit its one-byte count.
  kpcdsc c{};
  uint16_t size = 1, dty = 2;
  ttcsndb(p.A(), &size, 2);
  ttcsndb(p.A(), &dty, 2);
  ttcsndb(p.A(), B({0, 0, 0, 0}).data(), 4);  // name: count 0
  ttcsndb(p.A(), B({1, 2, 3}).data(), 3);     // precision, scale, isnull
  ttcsndb(p.A(), B({0, 0, 0, 0, 0, 0, 0, 0}).data(), 8);  // two empty names
  ttcsndb(p.A(), B({0x2C, 0x01, 0, 0}).data(), 4);        // 300 references
  ttcpeer_flush(p.A());
  EXPECT_EQ(TTC_ERR_NOMEM, ttcbur(p.B(), &c, sizeof c, 169, TTC_RECEIVE, nullptr));
  EXPECT_EQ(nullptr, c.ref_kpcdsc);
  EXPECT_EQ(0, c.refl_kpcdsc);
  EXPECT_EQ(0, alloc.calls);
}

TEST(RecordForm, DescribeAndChecks) {
  TwoTaskPair p(64, 64, 4, 0);
  uint8_t area[2];
  ASSERT_EQ(0, ttcbur(p.A(), area, 0, 62, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(B({62, 1}), std::vector<uint8_t>(area, area + 2));
  int32_t word = 0;
  ASSERT_EQ(0, ttcbur(p.A(), area, -2, TTC_T_OER, TTC_DESCRIBE, &word));
  EXPECT_EQ(-2 * static_cast<int32_t>(sizeof(oerdef)), word);
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcbur(p.A(), area, 0, TTC_T_BIN, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcbur(p.A(), area, 0, 200, TTC_SEND, nullptr));
  oerdef o{};
  EXPECT_EQ(TTC_ERR_WORD, ttcbur(p.A(), &o, 47, TTC_T_OER, TTC_SEND, nullptr));
  word = -2;
  EXPECT_EQ(TTC_ERR_WORD, ttcbur(p.A(), &o, sizeof o, TTC_T_OER, TTC_SEND, &word));
}

// ---------------------------------------------------------------------------
// Every record type there and back.

namespace {


bool pair_at(const pirdef *pir, uint32_t i) {
  if ((pir->pirpie.pieflg & PIE_PAIRS) == 0 || i + 1 >= pir->pirflc) return false;
  const uint32_t role = pir->pirpif[i + 1].pifflg & 0xFFu;
  return (pir->pirpif[i].pifflg & PIF_ALLOC) != 0 && (role & 3u) != 0 && (role & 0x10u) == 0;
}

// Fills a record: plain fields with a pattern, pointers set or null by
// position, pairs with two elements of plain types (none of records).
void fill(uint32_t type, uint8_t *rec, uint8_t seed, std::vector<std::vector<uint8_t>> &arrays) {
  const pirdef *pir = ttcpir(type);
  for (uint32_t i = 0; i < pir->pirflc; ++i) {
    const pifdef &f = pir->pirpif[i];
    uint8_t *p = rec + f.pifoff;
    if (pair_at(pir, i)) {
      const pifdef &c = pir->pirpif[i + 1];
      const uint32_t n = ttcpir(f.pifdty) == nullptr ? 2 : 0;
      void *data = nullptr;
      if (n > 0) {
        arrays.push_back(Seq(n * ttcpie[f.pifdty]->piesiz, static_cast<uint8_t>(seed + i)));
        data = arrays.back().data();
      }
      memcpy(p, &data, sizeof data);
      memset(rec + c.pifoff, 0, c.pifsiz);
      rec[c.pifoff] = static_cast<uint8_t>(n);
      ++i;
    } else if ((f.pifflg & PIF_ROLE_POINTER) != 0) {
      void *v = (i % 2) == 0 ? rec : nullptr;
      memcpy(p, &v, sizeof v);
    } else if (f.pifdty == TTC_T_OAC) {
      // A column descriptor travels through the descriptor routine: a
      // valid type, its length kept as given, no object id.
      oacdef o{};
      o.oacdty = static_cast<uint8_t>(seed % 170);
      o.oacflg = 0x80;
      o.oacpre = static_cast<uint8_t>(seed + i);
      o.oacscl = -3;
      o.oacmxl = 0x01020304u + seed;
      o.oacmal = 0x11121314u;
      o.oacfl2 = 0x21222324u;
      o.oacvsn = 0x3132;
      o.oaccsi = 0x4142;
      o.oaccsfrm = 2;
      memcpy(p, &o, sizeof o);
    } else if (ttcpir(f.pifdty) != nullptr) {
      fill(f.pifdty, p, static_cast<uint8_t>(seed + 17 * i), arrays);
    } else {
      for (uint32_t k = 0; k < f.pifsiz; ++k) p[k] = static_cast<uint8_t>(seed + 31 * i + k);
    }
  }
}

// Compares what came back with what was sent, field by field; frees the
// arrays the receiving side allocated.
void compare(uint32_t type, const uint8_t *sent, uint8_t *got, const std::string &where) {
  const pirdef *pir = ttcpir(type);
  for (uint32_t i = 0; i < pir->pirflc; ++i) {
    const pifdef &f = pir->pirpif[i];
    const std::string at = where + "." + std::to_string(i);
    if (pair_at(pir, i)) {
      const pifdef &c = pir->pirpif[i + 1];
      EXPECT_EQ(0, memcmp(sent + c.pifoff, got + c.pifoff, c.pifsiz)) << at;
      void *a, *b;
      memcpy(&a, sent + f.pifoff, sizeof a);
      memcpy(&b, got + f.pifoff, sizeof b);
      const uint32_t n = sent[c.pifoff];
      if (n == 0) {
        EXPECT_EQ(nullptr, b) << at;
      } else {
        ASSERT_NE(nullptr, b) << at;
        EXPECT_EQ(0, memcmp(a, b, n * ttcpie[f.pifdty]->piesiz)) << at;
      }
      free(b);
      ++i;
    } else if ((f.pifflg & PIF_ROLE_POINTER) != 0) {
      void *a, *b;
      memcpy(&a, sent + f.pifoff, sizeof a);
      memcpy(&b, got + f.pifoff, sizeof b);
      EXPECT_EQ(a != nullptr ? ttcx2yjunkp : nullptr, b) << at;
    } else if (ttcpir(f.pifdty) != nullptr) {
      compare(f.pifdty, sent + f.pifoff, got + f.pifoff, at);
    } else {
      EXPECT_EQ(0, memcmp(sent + f.pifoff, got + f.pifoff, f.pifsiz)) << at;
    }
  }
}

}  // namespace

TEST(RecordForm, EveryRecordTypeThereAndBack) {
  int records = 0;
  for (uint32_t type = 0; type < TTCNPI; ++type) {
    const pirdef *pir = ttcpir(type);
    if (pir == nullptr) continue;
    ++records;
    SCOPED_TRACE(type);
    for (int raw : {0, 1}) {
      TwoTaskPair p(4096, 4096, 4, raw);
      alignas(16) uint8_t sent[512] = {};
      alignas(16) uint8_t mid[512] = {};
      alignas(16) uint8_t back[512] = {};
      ASSERT_LE(pir->pirpie.piesiz, sizeof sent);
      std::vector<std::vector<uint8_t>> arrays;
      fill(type, sent, static_cast<uint8_t>(type), arrays);
      const int32_t size = pir->pirpie.piesiz;
      int32_t word = 0;
      ASSERT_EQ(0, ttcbur(p.A(), sent, size, static_cast<uint8_t>(type), TTC_SEND, &word));
      const std::vector<uint8_t> wire = p.wire();
      ASSERT_FALSE(wire.empty());
      EXPECT_EQ(pir->pirpsz, wire[0]);
      // The server side reads it and sends it back.
      word = 0;
      ASSERT_EQ(0, ttcbur(p.B(), mid, size, static_cast<uint8_t>(type), TTC_RECEIVE, &word));
      EXPECT_EQ(size, word);
      // What the server received holds placeholders for pointers: it sends
      // back presence bytes only, so the pointers go as they came.
      word = 0;
      ASSERT_EQ(0, ttcbur(p.B(), mid, size, static_cast<uint8_t>(type), TTC_SEND, &word));
      ttcpeer_flush(p.B());
      word = 0;
      ASSERT_EQ(0, ttcbur(p.A(), back, size, static_cast<uint8_t>(type), TTC_RECEIVE, &word));
      compare(type, mid, back, "back");
      compare(type, sent, mid, "mid");
    }
  }
  EXPECT_EQ(104, records);
}

namespace {

// Every pair of a record, and of the records in it, without elements: the
// count 0 and no array.
void no_elements(uint32_t type, uint8_t *rec) {
  const pirdef *pir = ttcpir(type);
  for (uint32_t i = 0; i < pir->pirflc; ++i) {
    const pifdef &f = pir->pirpif[i];
    if (pair_at(pir, i)) {
      memset(rec + f.pifoff, 0, sizeof(void *));
      memset(rec + pir->pirpif[i + 1].pifoff, 0, pir->pirpif[i + 1].pifsiz);
      ++i;
    } else if ((f.pifflg & PIF_ROLE_POINTER) == 0 && f.pifdty != TTC_T_OAC && ttcpir(f.pifdty) != nullptr) {
      no_elements(f.pifdty, rec + f.pifoff);
    }
  }
}

}  // namespace

// Values whose fields all move as their bytes (pairs without elements
// included) are copied in one pass when they fit the buffer; a buffer of one
// byte makes the field-by-field walk move them. Both give the same bytes on
// the wire and the same records at the other end, for every record type, two
// records a value, in both forms of the connection.
TEST(RecordForm, OnePassAndTheWalkGiveTheSameBytes) {
  for (uint32_t type = 0; type < TTCNPI; ++type) {
    const pirdef *pir = ttcpir(type);
    if (pir == nullptr) continue;
    SCOPED_TRACE(type);
    const uint32_t size = pir->pirpie.piesiz;
    alignas(16) uint8_t sent[1024] = {};
    ASSERT_LE(2 * size, sizeof sent);
    std::vector<std::vector<uint8_t>> arrays;
    for (uint32_t r = 0; r < 2; ++r) {
      uint8_t *rec = sent + r * size;
      fill(type, rec, static_cast<uint8_t>(type + 7 * r), arrays);
      no_elements(type, rec);
    }
    for (int raw : {0, 1}) {
      SCOPED_TRACE(raw);
      std::vector<uint8_t> wire[2];
      alignas(16) uint8_t got[2][1024];
      for (int walk : {0, 1}) {
        const uint32_t buffer = walk ? 1 : 4096;
        TwoTaskPair p(buffer, buffer, 4, raw);
        ASSERT_EQ(0, ttcbur(p.A(), sent, static_cast<int32_t>(2 * size), static_cast<uint8_t>(type), TTC_SEND, nullptr));
        wire[walk] = p.wire();
        memset(got[walk], 0xEE, sizeof got[walk]);
        ASSERT_EQ(0, ttcbur(p.B(), got[walk], static_cast<int32_t>(2 * size), static_cast<uint8_t>(type), TTC_RECEIVE,
                            nullptr));
        EXPECT_EQ(0u, ttcrcvready(p.B())) << "the value read to its end";
      }
      EXPECT_EQ(wire[1], wire[0]);
      EXPECT_EQ(0, memcmp(got[0], got[1], 2 * size));
    }
  }
}

// The inline move of a value of known width gives ttcmove's answer and
// bytes: for integers, bytes, text, a record and a number, both forms of
// the connection, values that fit the buffer and values that do not.
TEST(RecordForm, TheInlineMoveOfAKnownWidthIsTtcmoves) {
  struct Case {
    uint32_t type;
    uint32_t n;
  };
  const Case cases[] = {{TTC_T_B2, 2},  {TTC_T_UB2, 2}, {TTC_T_UB4, 4}, {TTC_T_BIN, 1}, {TTC_T_BIN, 7},
                        {TTC_T_B1, 1},  {TTC_T_CHR, 5}, {TTC_T_RID, sizeof(riddef)}, {TTC_T_NUM, 3},
                        {TTC_T_UB4, 0}, {TTCNPI, 4}};
  for (const Case &c : cases) {
    for (int raw : {0, 1}) {
      for (uint32_t buffer : {1u, 4096u}) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.n) + " raw " + std::to_string(raw) +
                     " buffer " + std::to_string(buffer));
        alignas(16) uint8_t value[64];
        for (uint32_t k = 0; k < sizeof value; ++k) value[k] = static_cast<uint8_t>(0x31 + k);
        if (c.type == TTC_T_NUM) value[0] = 0xC1;
        std::vector<uint8_t> wire[2];
        int32_t sent[2], got[2];
        alignas(16) uint8_t back[2][64];
        for (int inline_move : {0, 1}) {
          TwoTaskPair p(buffer, buffer, 4, raw);
          sent[inline_move] = inline_move ? ttcmovefix(p.A(), value, c.n, c.type, TTC_SEND)
                                          : ttcmove(p.A(), value, static_cast<int32_t>(c.n), c.type, TTC_SEND, nullptr);
          wire[inline_move] = p.wire();
          memset(back[inline_move], 0xEE, sizeof back[inline_move]);
          got[inline_move] =
              sent[inline_move] != 0 ? sent[inline_move]
              : inline_move ? ttcmovefix(p.B(), back[inline_move], c.n, c.type, TTC_RECEIVE)
                            : ttcmove(p.B(), back[inline_move], static_cast<int32_t>(c.n), c.type, TTC_RECEIVE, nullptr);
        }
        EXPECT_EQ(sent[0], sent[1]);
        EXPECT_EQ(wire[0], wire[1]);
        EXPECT_EQ(got[0], got[1]);
        EXPECT_EQ(0, memcmp(back[0], back[1], sizeof back[0]));
      }
    }
  }
}

// The inline move of a whole value with its length word gives ttcmove's
// answers, bytes and words: short and long values, an empty one, a piece,
// text and bytes and a type that is never copied, both forms of the
// connection, buffers that hold the value and one that holds a byte.
TEST(RecordForm, TheInlineMoveOfAWholeShortValueIsTtcmoves) {
  for (uint32_t type : {uint32_t{TTC_T_CHR}, uint32_t{TTC_T_BIN}, uint32_t{TTC_T_NUM}}) {
    for (int32_t length : {0, 1, 5, 252, 253, 300}) {
      for (int32_t word : {0, -3}) {
        for (int raw : {0, 1}) {
          for (uint32_t buffer : {1u, 4096u}) {
            SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(length) + " word " + std::to_string(word) +
                         " raw " + std::to_string(raw) + " buffer " + std::to_string(buffer));
            std::vector<uint8_t> value(400);
            for (size_t k = 0; k < value.size(); ++k) value[k] = static_cast<uint8_t>(0x41 + k % 26);
            if (type == TTC_T_NUM) value[0] = 0xC1;
            std::vector<uint8_t> wire[2], back[2];
            int32_t sent[2], got[2], sent_word[2], got_word[2];
            for (int inline_move : {0, 1}) {
              TwoTaskPair p(buffer, buffer, 4, raw);
              int32_t w = word;
              sent[inline_move] = inline_move ? ttcmoveshort(p.A(), value.data(), length, type, TTC_SEND, &w)
                                              : ttcmove(p.A(), value.data(), length, type, TTC_SEND, &w);
              sent_word[inline_move] = w;
              wire[inline_move] = p.wire();
              back[inline_move].assign(400, 0xEE);
              w = 0;
              got[inline_move] = sent[inline_move] != 0 ? sent[inline_move]
                                 : inline_move ? ttcmoveshort(p.B(), back[inline_move].data(), length, type, TTC_RECEIVE, &w)
                                               : ttcmove(p.B(), back[inline_move].data(), length, type, TTC_RECEIVE, &w);
              got_word[inline_move] = w;
            }
            EXPECT_EQ(sent[0], sent[1]);
            EXPECT_EQ(sent_word[0], sent_word[1]);
            EXPECT_EQ(wire[0], wire[1]);
            EXPECT_EQ(got[0], got[1]);
            EXPECT_EQ(got_word[0], got_word[1]);
            EXPECT_EQ(back[0], back[1]);
          }
        }
      }
    }
  }
}
