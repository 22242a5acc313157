// The function code table and the marshaller's client side: what goes on
// the wire for a call record, the checks by field role, the parameter
// blocks; the server form reads the same bytes back.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "twotask/marshal/function_codes.h"
#include "twotask_pair.h"

namespace {

int32_t Marshal(TwoTaskPair &p, uint32_t code, void *record, pibdef *blocks, uint32_t *n) {
  return ttcpip(p.A(), code, record, 1, blocks, n, nullptr, 0, nullptr);
}

}  // namespace

TEST(FunctionCodes, TableEntries) {
  // Spot checks against the table: code, record type, option word.
  const struct { int code, type, opt; } rows[] = {
      {2, 61, 0x0000}, {3, 62, 0x0c91}, {4, 50, 0x0691}, {5, 51, 0x0cb0}, {9, 0, 0x010a},
      {17, 0, 0x0030}, {59, 83, 0x0006}, {94, 125, 0x0c80}, {103, 131, 0x0540},
      {105, 134, 0x0400}, {107, 140, 0x0142}, {122, 176, 0x0400}};
  for (const auto &r : rows) {
    const picdef *pic = ttcpicget(static_cast<uint32_t>(r.code));
    ASSERT_NE(nullptr, pic) << r.code;
    EXPECT_EQ(r.type, pic->picdty) << r.code;
    EXPECT_EQ(r.opt, pic->picopt) << r.code;
  }
  int used = 0;
  for (uint32_t c = 0; c < TTC_NPIC; ++c) used += ttcpicget(c) != nullptr;
  EXPECT_EQ(104, used);
  EXPECT_EQ(3, ttcpic[19].pictyp);
  EXPECT_EQ(nullptr, ttcpicget(19));
  // Every record type named by a code has a record descriptor of that type.
  for (uint32_t c = 1; c < TTC_NPIC; ++c) {
    const picdef *pic = ttcpicget(c);
    if (pic == nullptr || pic->picdty == 0) continue;
    ASSERT_NE(nullptr, ttcpir(pic->picdty)) << c;
    EXPECT_EQ(pic->picdty, ttcpir(pic->picdty)->pirpie.piedty) << c;
  }
}

TEST(ElementDescriptors, TableShape) {
  int null_entries = 0, records = 0;
  for (uint32_t t = 0; t < TTCNPI; ++t) {
    if (ttcpie[t] == nullptr) {
      ++null_entries;
      EXPECT_TRUE(t == 0 || t == 58 || t == 74 || t == 88) << t;
      continue;
    }
    EXPECT_EQ(t, ttcpie[t]->piedty) << t;
    records += ttcpir(t) != nullptr;
  }
  EXPECT_EQ(4, null_entries);
  EXPECT_EQ(104, records);
  // Host sizes: pointers and the type descriptor array take this host's sizes.
  EXPECT_EQ(sizeof(void *), ttcpie[TTC_T_PB]->piesiz);
  EXPECT_EQ(sizeof(oacdef), ttcpie[TTC_T_OAC]->piesiz);
  EXPECT_EQ(86, ttcpie[112]->piesiz);
  EXPECT_EQ(530, ttcpie[115]->piesiz);
  // A record's fields in order, with offsets from the host struct.
  const pirdef *osq = ttcpir(62);
  ASSERT_EQ(3, osq->pirflc);
  EXPECT_EQ(12, osq->pirpsz);
  EXPECT_EQ(offsetof(osqdef, osqtxt), osq->pirpif[1].pifoff);
  EXPECT_EQ(PIF_POINTER | PIF_IN, osq->pirpif[1].pifflg);
  EXPECT_EQ(PIF_LENGTH, osq->pirpif[2].pifflg);
  EXPECT_EQ(sizeof(void *), osq->pirpif[1].pifsiz);
  EXPECT_EQ(TTC_T_CHR, osq->pirpif[1].pifdty);
  // Pointer-free records keep their images; the others travel field by field.
  EXPECT_TRUE(ttcrawok(TTC_T_OER));
  EXPECT_TRUE(ttcrawok(50));
  EXPECT_FALSE(ttcrawok(62));
  EXPECT_FALSE(ttcrawok(TTC_T_UDS));  // its type descriptor holds a pointer
  EXPECT_FALSE(ttcrawok(TTC_T_PW));
  // The moves' table answers as ttcrawok and ttcpir do, for every type.
  int raw = 0;
  for (uint32_t ty = 0; ty < TTCNPI; ++ty) {
    EXPECT_EQ(ttcrawok(ty) != 0, (ttc_raw_types[ty] & TTC_RAW_OK) != 0) << ty;
    EXPECT_EQ(ttcpir(ty) != nullptr, (ttc_raw_types[ty] & TTC_RAW_RECORD) != 0) << ty;
    raw += ttcrawok(ty);
  }
  EXPECT_GT(raw, 20);
  EXPECT_EQ(0, ttcrawok(TTCNPI));
}

TEST(CallMarshalling, CodesOutsideTheTable) {
  TwoTaskPair p(256, 256, 4);
  pibdef blocks[UCA_NPIB];
  uint32_t n = 99;
  EXPECT_EQ(TTC_ERR_CODE, Marshal(p, 0, nullptr, blocks, &n));
  EXPECT_EQ(TTC_ERR_CODE, Marshal(p, 123, nullptr, blocks, &n));
  EXPECT_EQ(TTC_ERR_DESC, Marshal(p, 19, nullptr, blocks, &n));
  EXPECT_EQ(TTC_ERR_DESC, Marshal(p, 113, nullptr, blocks, &n));
  // Log off has no record: nothing goes out.
  EXPECT_EQ(0, Marshal(p, 9, nullptr, blocks, &n));
  EXPECT_EQ(0u, n);
  EXPECT_TRUE(p.wire().empty());
}

TEST(CallMarshalling, ParseSendsTheTextLengthInTheRecord) {
  for (int raw : {1, 0}) {
    SCOPED_TRACE(raw);
    TwoTaskPair p(256, 256, 4, raw);
    char text[] = "select 1";
    osqdef osq{5, text, -1};
    pibdef blocks[UCA_NPIB];
    uint32_t n = 0;
    ASSERT_EQ(0, Marshal(p, 3, &osq, blocks, &n));
    EXPECT_EQ(8, osq.osqtxtl);
    ASSERT_EQ(1u, n);
    EXPECT_EQ(text, blocks[0].pibadr);
    EXPECT_EQ(8u, blocks[0].piblen);
    EXPECT_EQ(TTC_T_CHR, blocks[0].pibdty);
    const std::vector<uint8_t> textb(text, text + 8);
    if (raw) {
      EXPECT_EQ(Cat({B({5, 0, 0, 0, 1, 8, 0, 0, 0}), textb}), p.wire());
    } else {
      EXPECT_EQ(Cat({B({0x01, 5, 1, 0x01, 8}), textb}), p.wire());
    }
    // The server form reads the record and the text back.
    pisdef rec;
    pibdef sblocks[UCA_NPIB];
    uint32_t sn = 0;
    struct Seen {
      int32_t cursor = 0;
      std::string text;
      int32_t len = 0;
    } seen;
    auto dispatch = [](const picdef *pic, uint32_t nf, void *record, int32_t cursor,
                       void *ctx) -> int32_t {
      Seen *s = static_cast<Seen *>(ctx);
      EXPECT_EQ(3, pic->pictyp);
      EXPECT_EQ(3u, nf);
      osqdef *o = static_cast<osqdef *>(record);
      s->cursor = cursor;
      s->len = o->osqtxtl;
      s->text = o->osqtxt;
      return 0;
    };
    ASSERT_EQ(0, ttcpip(p.B(), 3, &rec, 0, sblocks, &sn, dispatch, 0, &seen));
    EXPECT_EQ(5, seen.cursor);
    EXPECT_EQ(8, seen.len);
    EXPECT_EQ("select 1", seen.text);
  }
}

TEST(CallMarshalling, ArgumentChecksNameTheField) {
  TwoTaskPair p(256, 256, 4);
  pibdef blocks[UCA_NPIB];
  uint32_t n = 0;
  char text[] = "x";
  osqdef osq{0, text, 1};
  EXPECT_EQ(TTC_ERR_CURSOR, Marshal(p, 3, &osq, blocks, &n));
  EXPECT_EQ(1, p.A()->hstoer.oerpar);
  osqdef noptr{1, nullptr, 1};
  EXPECT_EQ(TTC_ERR_NULLARG, Marshal(p, 3, &noptr, blocks, &n));
  EXPECT_EQ(2, p.A()->hstoer.oerpar);
  // A bounded number of role 8 (at most 32767).
  cuidef cui{32768, nullptr, 0};
  EXPECT_EQ(TTC_ERR_BOUND, Marshal(p, 33, &cui, blocks, &n));
  EXPECT_EQ(1, p.A()->hstoer.oerpar);
  EXPECT_TRUE(p.wire().empty());
  cui.cuiuid = 32767;
  EXPECT_EQ(0, Marshal(p, 33, &cui, blocks, &n));
  // Positive numbers of roles 11 to 13.
  dfndef dfn{1, 0, nullptr, 0, nullptr, 0};
  EXPECT_EQ(1007, Marshal(p, 11, &dfn, blocks, &n));
  EXPECT_EQ(2, p.A()->hstoer.oerpar);
  // A bounded number below 1 without null-ok.
  gemdef gem{0, 0, nullptr, 0, nullptr};
  EXPECT_EQ(TTC_ERR_NULLARG, Marshal(p, 21, &gem, blocks, &n));
  EXPECT_EQ(1, p.A()->hstoer.oerpar);
}

// A bounded 32-bit word of all ones is -1, which null-ok admits: the
// instance request asks about the current session so. Other words above
// the bound stay refused.
TEST(CallMarshalling, AnAllOnesWordIsMinusOneToTheBoundedChecks) {
  pibdef blocks[UCA_NPIB];
  uint32_t n = 0;
  const struct {
    uint32_t serial;
    int32_t rc;
  } cases[] = {{0xFFFFFFFFu, 0}, {0x7FFFFFFFu, 0}, {0x80000000u, TTC_ERR_BOUND}, {0xFFFFFFFEu, TTC_ERR_BOUND}};
  for (const auto &c : cases) {
    TwoTaskPair p(256, 256, 5);
    fgidef g{};
    g.fgiun2 = c.serial;
    EXPECT_EQ(c.rc, Marshal(p, 116, &g, blocks, &n)) << c.serial;
    if (c.rc != 0) {
      EXPECT_EQ(8, p.A()->hstoer.oerpar) << c.serial;
    }
  }
}

TEST(CallMarshalling, ScalarRecordsGoWholeWithoutBlocks) {
  TwoTaskPair p(256, 256, 4);
  exedef exe{7, 1, 0};
  pibdef blocks[UCA_NPIB];
  uint32_t n = 5;
  ASSERT_EQ(0, Marshal(p, 4, &exe, blocks, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(B({7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), p.wire());
  // A fetch goes whole too; its row count is checked by the server form.
  ttcpeer_clear_sent(p.link);
  fchdef fch{3, 32768};
  ASSERT_EQ(0, Marshal(p, 5, &fch, blocks, &n));
  EXPECT_EQ(B({3, 0, 0, 0, 0, 0x80, 0, 0}), p.wire());
  pisdef rec;
  uint32_t sn = 0;
  int ran = 0;
  auto dispatch = [](const picdef *, uint32_t, void *, int32_t, void *ctx) -> int32_t {
    ++*static_cast<int *>(ctx);
    return 0;
  };
  EXPECT_EQ(0, ttcpip(p.B(), 4, &rec, 0, blocks, &sn, dispatch, 0, &ran));
  EXPECT_EQ(1, ran);
  EXPECT_EQ(7, rec.pisexe.execid);
  EXPECT_EQ(TTC_ERR_BOUND, ttcpip(p.B(), 5, &rec, 0, blocks, &sn, dispatch, 0, &ran));
  EXPECT_EQ(2, p.B()->hstoer.oerpar);
  EXPECT_EQ(1, ran);
}

// The server form gives a block the room the peer's count asks, up to a
// limit: one byte more is refused as a bounded number above its bound,
// naming the count field, before anything is allocated or run.
TEST(CallMarshalling, TheServerFormRefusesAnOutputRoomAboveItsLimit) {
  const struct {
    uint32_t room;
    int32_t answer;
  } cases[] = {{TTC_CALL_ROOM_MAX, 0}, {TTC_CALL_ROOM_MAX + 1, TTC_ERR_BOUND},
               {0x7FFFFFF0u, TTC_ERR_BOUND}};
  for (const auto &c : cases) {
    TwoTaskPair p(256, 256, 4);
    char buf[8];
    uint16_t len = 0;
    // The client's buffer is small; its count field claims the room.
    gemdef gem{1, 0, buf, static_cast<int32_t>(c.room), &len};
    pibdef blocks[UCA_NPIB];
    uint32_t n = 0;
    ASSERT_EQ(0, Marshal(p, 21, &gem, blocks, &n)) << c.room;
    ASSERT_FALSE(p.wire().empty());
    pisdef rec;
    pibdef sblocks[UCA_NPIB];
    uint32_t sn = 0;
    int ran = 0;
    auto dispatch = [](const picdef *, uint32_t, void *, int32_t, void *ctx) -> int32_t {
      ++*static_cast<int *>(ctx);
      return 0;
    };
    p.B()->hstoer.oerpar = 0;
    // Outputs are not sent (flag 0x01): the test sizes the room, not a reply.
    EXPECT_EQ(c.answer, ttcpip(p.B(), 21, &rec, 0, sblocks, &sn, dispatch, 0x01, &ran)) << c.room;
    EXPECT_EQ(c.answer == 0 ? 1 : 0, ran) << c.room;
    if (c.answer != 0) {
      EXPECT_EQ(4, p.B()->hstoer.oerpar) << c.room;
    }
  }
}

TEST(CallMarshalling, AnArrayCountOfZeroLeavesTheDataOut) {
  TwoTaskPair p(256, 256, 4);
  uint8_t data[3] = {9, 8, 7};
  spfdef spf{data, 0};
  pibdef blocks[UCA_NPIB];
  uint32_t n = 0;
  ASSERT_EQ(0, Marshal(p, 23, &spf, blocks, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(B({1, 0, 0, 0, 0}), p.wire());
  ttcpeer_clear_sent(p.link);
  spf.spfosfl = 3;
  ASSERT_EQ(0, Marshal(p, 23, &spf, blocks, &n));
  ASSERT_EQ(1u, n);
  EXPECT_EQ(PIF_POINTER | PIF_IN | PIF_OUT, blocks[0].pibflg);
  EXPECT_EQ(B({1, 3, 0, 0, 0, 9, 8, 7}), p.wire());
}

TEST(CallMarshalling, OutputBlocksAndReturnedLengths) {
  TwoTaskPair p(256, 256, 4);
  char text[40];
  uint16_t textlen = 0;
  uint32_t num = 0;
  verdef ver{text, sizeof text, &textlen, &num};
  pibdef blocks[UCA_NPIB];
  uint32_t n = 0;
  ASSERT_EQ(0, Marshal(p, 59, &ver, blocks, &n));
  ASSERT_EQ(2u, n);
  EXPECT_EQ(text, blocks[0].pibadr);
  EXPECT_EQ(40u, blocks[0].piblen);
  EXPECT_EQ(&textlen, blocks[0].pibrln);
  EXPECT_EQ(TTC_T_UB2, blocks[0].pibrdt);
  EXPECT_EQ(&num, blocks[1].pibadr);
  EXPECT_EQ(4u, blocks[1].piblen);
  EXPECT_EQ(nullptr, blocks[1].pibrln);
  // Outputs do not travel with the call: the record alone.
  EXPECT_EQ(B({1, 40, 0, 0, 0, 1, 1}), p.wire());
  // Without a place for the length, the block's own length receives it.
  verdef ver2{text, sizeof text, nullptr, nullptr};
  ASSERT_EQ(0, Marshal(p, 59, &ver2, blocks, &n));
  ASSERT_EQ(1u, n);
  EXPECT_EQ(&blocks[0].piblen, blocks[0].pibrln);
}

TEST(CallMarshalling, StateStackWithoutRoom) {
  TwoTaskPair p(256, 256, 4);
  p.A()->hsttte = reinterpret_cast<ttsdef *>(p.a->stack + 16);
  char text[] = "x";
  osqdef osq{1, text, 1};
  pibdef blocks[UCA_NPIB];
  uint32_t n = 0;
  EXPECT_EQ(TTC_ERR_STACK, Marshal(p, 3, &osq, blocks, &n));
  EXPECT_TRUE(p.wire().empty());
}

namespace {

// Allocation callbacks of the server side that keep what is live.
struct Live {
  std::set<void *> blocks;
  int freed_unknown = 0;
};

void *live_alloc(void *ctx, size_t size, const char *) {
  void *p = malloc(size);
  if (p != nullptr) static_cast<Live *>(ctx)->blocks.insert(p);
  return p;
}

void live_free(void *ctx, void *mem, const char *) {
  Live *l = static_cast<Live *>(ctx);
  if (l->blocks.erase(mem) == 0) ++l->freed_unknown;
  free(mem);
}

}  // namespace

TEST(CallMarshalling, TheServerFormReleasesTheArraysItReceivedOnceTheHandlerIsDone) {
  // An enqueue: its message properties are a record nested in the call's
  // record, whose text fields arrive as count and array pairs, and its
  // list of key/value entries is an input block of records with pairs of
  // their own. The handler reads them all; what receiving allocated for
  // them is released when it returns, on success and on its failure.
  for (int32_t answer : {0, 1403}) {
    SCOPED_TRACE(answer);
    TwoTaskPair p(4096, 4096, 4, 1);
    Live live;
    p.B()->hstmalc = live_alloc;
    p.B()->hstmfre = live_free;
    p.B()->hstmctx = &live;
    char queue[] = "Q1";
    char corr[] = "corr";
    char exq[] = "EXQ";
    char key[] = "k";
    uint8_t bytes[] = {'a', 'b', 'c'};
    kpdkv kv[2] = {};
    kv[0].kpdkvcv = key;
    kv[0].kpdkvcl = 1;
    kv[0].kpdkvbv = bytes;
    kv[0].kpdkvbl = 3;
    kv[1].kpdkvbv = bytes;
    kv[1].kpdkvbl = 2;
    aqedef aqe{};
    aqe.aqeqnm = queue;
    aqe.aqeqnl = 2;
    aqe.aqempr.aqmcor = corr;
    aqe.aqempr.aqmcol = 4;
    aqe.aqempr.aqmeqn = exq;
    aqe.aqempr.aqmeql = 3;
    aqe.aqerec = kv;
    aqe.aqerel = 2;
    pibdef blocks[UCA_NPIB];
    uint32_t n = 0;
    ASSERT_EQ(0, Marshal(p, 121, &aqe, blocks, &n));
    ttcpeer_flush(p.A());
    struct Seen {
      std::string corr, exq, key, first, second;
      int32_t answer = 0;
    } seen;
    seen.answer = answer;
    auto dispatch = [](const picdef *, uint32_t, void *record, int32_t, void *ctx) -> int32_t {
      Seen *s = static_cast<Seen *>(ctx);
      const aqedef *r = static_cast<const aqedef *>(record);
      s->corr.assign(r->aqempr.aqmcor, static_cast<size_t>(r->aqempr.aqmcol));
      s->exq.assign(r->aqempr.aqmeqn, static_cast<size_t>(r->aqempr.aqmeql));
      const kpdkv *e = r->aqerec;
      s->key.assign(e[0].kpdkvcv, static_cast<size_t>(e[0].kpdkvcl));
      s->first.assign(reinterpret_cast<const char *>(e[0].kpdkvbv), static_cast<size_t>(e[0].kpdkvbl));
      s->second.assign(reinterpret_cast<const char *>(e[1].kpdkvbv), static_cast<size_t>(e[1].kpdkvbl));
      return s->answer;
    };
    pisdef rec;
    pibdef sblocks[UCA_NPIB];
    uint32_t sn = 0;
    EXPECT_EQ(answer, ttcpip(p.B(), 121, &rec, 0, sblocks, &sn, dispatch, 0, &seen));
    EXPECT_EQ("corr", seen.corr);
    EXPECT_EQ("EXQ", seen.exq);
    EXPECT_EQ("k", seen.key);
    EXPECT_EQ("abc", seen.first);
    EXPECT_EQ("ab", seen.second);
    EXPECT_TRUE(live.blocks.empty()) << live.blocks.size() << " arrays left";
    EXPECT_EQ(0, live.freed_unknown);
    const aqedef *back = reinterpret_cast<const aqedef *>(&rec);
    EXPECT_EQ(nullptr, back->aqempr.aqmcor);
    EXPECT_EQ(0, back->aqempr.aqmcol);
  }
}
