// Column data of the handle interface's statements: in-bind callbacks that
// give a bind's value piece by piece, the rows of a query checked for nulls
// and truncations, values placed in the prefetch chunk, a define's value
// received in the server's type and converted, a dynamic define's and a
// RETURNING bind's buffers from the program's callbacks.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "callif/defines/defines.h"
#include "callif/fetch/fetch.h"
#include "callif/handles/handle_records.h"
#include "twotask/callbacks/callbacks.h"
#include "twotask/column/column_transfer.h"
#include "twotask/conversion/conversion_table.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/driver/two_task_driver.h"
#include "twotask/twotask_pair.h"

namespace colstm {
namespace {

// Memory registered with a connection: token k names the k-th entry.
struct Registry {
  std::vector<ucatok> t;
  uint32_t add(void *p, uint32_t n) {
    t.push_back({p, n});
    return static_cast<uint32_t>(t.size());
  }
  void attach(hstdef *h) {
    h->hsttok = t.data();
    h->hsttokc = static_cast<uint32_t>(t.size());
  }
};

// A statement with one column record, its cursor context and a handle.
struct Statement {
  kpdStm stm{};
  kpuuc col{};
  kpdBnd bnd{};
  kpdDfn dfn{};
  kpucx &cx = stm.V7StmtHndl_kpdStm;
  Statement() {
    cx.kpucxcwd = KPUCX_CWD;
    cx.kpucxsth = &stm;
    col.kpuuccwd = KPUUC_CWD;
    col.kpuuctyp = KPUUC_DESCRIBED;
    col.kpuucinds = col.kpuuclens = col.kpuucrcs = 2;
    bnd.Gen_kpdBnd.Type_kpdGH = KPU_HTYPE_BIND;
    bnd.Gen_kpdBnd.Parent_kpdGH = reinterpret_cast<kpdGH *>(&stm);
    dfn.Gen_kpdDfn.Type_kpdGH = KPU_HTYPE_DEFINE;
    dfn.Gen_kpdDfn.Parent_kpdGH = reinterpret_cast<kpdGH *>(&stm);
  }
  uint32_t &flags() { return reinterpret_cast<kpdGH *>(&stm)->Flags_kpdGH; }
  // The statement's receive buffer and the intermediate buffer of a
  // define's own conversion.
  template <size_t N>
  void receive_into(uint8_t (&buf)[N]) {
    stm.tempBuf_kpdStm = buf;
    stm.tempSize_kpdStm = N;
  }
  template <size_t N>
  void convert_through(uint8_t (&buf)[N]) {
    stm.intermBuf_kpdStm = buf;
    stm.intermSize_kpdStm = N;
  }
  // The column as a bind of the given type and size.
  void bind(uint8_t type, uint32_t size, uint16_t uacflags = 0) {
    col.kpuuchdl = &bnd;
    col.kpuucuac.uacflg = uacflags;
    col.kpuucuac.uacdty = type;
    col.kpuucuac.uacbfl = size;
    col.kpuucpvs = static_cast<int32_t>(size);
    cx.kpucxbnd = &col;
    cx.kpucxnbnd = 1;
  }
  // The column as a define (the server's type and receive size in the
  // record, the define's own in the handle).
  void define(uint8_t type, uint32_t size, uint16_t uacflags = 0) {
    col.kpuuchdl = &dfn;
    col.kpuuctyp |= KPUUC_DEFINE;
    col.kpuucuac.uacflg = uacflags;
    col.kpuucuac.uacdty = type;
    col.kpuucuac.uacbfl = size;
    col.kpuucpvs = static_cast<int32_t>(size);
    cx.kpucxdfn = &col;
    cx.kpucxndfn = 1;
    cx.kpucxtyp = 2;
  }
};

// An in-bind callback that gives the pieces of a script, one a call, and
// notes the piece asked for and the element named.
struct Script {
  std::vector<std::string> pieces;
  std::vector<uint8_t> answer;   // piece code given with each
  std::vector<int> asked;        // piece code asked for in each call
  std::vector<uint32_t> where;   // iteration * 100 + element of each call
  int16_t ind = 0;
  int32_t result = KPU_CALLBACK_DONE;
  size_t next = 0;
  static int32_t give(void *ctx, kpdBnd *, uint32_t iter, uint32_t index, void **bufpp, uint32_t *alenp,
                      uint8_t *piecep, void **indpp) {
    auto *s = static_cast<Script *>(ctx);
    s->asked.push_back(*piecep);
    s->where.push_back(iter * 100 + index);
    const std::string &p = s->pieces[s->next];
    *bufpp = const_cast<char *>(p.data());
    *alenp = static_cast<uint32_t>(p.size());
    *piecep = s->answer[s->next];
    *indpp = &s->ind;
    ++s->next;
    return s->result;
  }
};

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

// b sends bytes for a to read.
void Feed(TwoTaskPair &p, const std::vector<uint8_t> &bytes) {
  ASSERT_EQ(0, ttcsndb(p.B(), bytes.data(), static_cast<uint32_t>(bytes.size())));
  ttcpeer_flush(p.B());
}

TEST(ColumnStatement, ThreeCallbackPiecesGoAsFirstMiddleAndLastPieceOfOneValue) {
  TwoTaskPair p(256, 256, 4);
  Statement s;
  s.bind(1, 100);
  s.col.kpuuctyp |= KPUUC_DYNAMIC;
  Script script;
  script.pieces = {"abc", "de", "f"};
  script.answer = {1, 2, 3};
  s.bnd.icbfp_kpdBnd = reinterpret_cast<void *>(&Script::give);
  s.bnd.ictxp_kpdBnd = &script;
  // One run sends the whole value: the callback is asked for the first
  // piece, then for the next ones.
  EXPECT_EQ(0, ttcacs(p.A(), nullptr, nullptr, 2, 1, &s.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(Bytes({254, 3, 'a', 'b', 'c', 2, 'd', 'e', 1, 'f', 0}), p.wire());
  EXPECT_EQ((std::vector<int>{1, 2, 2}), script.asked);
  // Iteration 2, its element 0 (the element's index among all iterations).
  EXPECT_EQ((std::vector<uint32_t>{202, 202, 202}), script.where);
  EXPECT_EQ(6u, s.col.kpuucaln);
  EXPECT_EQ(&s.bnd.pcwsLen_kpdBnd, s.col.kpuucblp);
  EXPECT_EQ(nullptr, s.cx.kpucxbdptr);
}

TEST(ColumnStatement, InBindCallbackAnswers) {
  struct Case {
    const char *name;
    uint8_t type;
    uint8_t piece;       // the callback's piece code
    int16_t ind;
    int32_t result;      // the callback's result
    int32_t expect;      // ttcacs's
    std::vector<uint8_t> wire;
  } cases[] = {
      {"one piece is a plain value", 1, 0, 0, KPU_CALLBACK_DONE, 0, Bytes({2, 'x', 'y'})},
      {"a null indicator sends the null escape", 1, 1, -1, KPU_CALLBACK_DONE, 0, Bytes({253, 1})},
      {"any other answer than going on", 1, 0, 0, 0, KPUF_E_CALLBACK, {}},
      {"pieces of a number", 2, 1, 0, KPU_CALLBACK_DONE, KPUF_E_PIECETYPE, {}},
  };
  for (const Case &c : cases) {
    TwoTaskPair p(256, 256, 4);
    Statement s;
    s.bind(c.type, 100);
    s.col.kpuuctyp |= KPUUC_DYNAMIC;
    Script script;
    script.pieces = {"xy"};
    script.answer = {c.piece};
    script.ind = c.ind;
    script.result = c.result;
    s.bnd.icbfp_kpdBnd = reinterpret_cast<void *>(&Script::give);
    s.bnd.ictxp_kpdBnd = &script;
    EXPECT_EQ(c.expect, ttcacs(p.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE)) << c.name;
    EXPECT_EQ(c.wire, p.wire()) << c.name;
  }
}

// A query's row: a null without indicator and a value cut without return
// code are recorded in the statement's flags; the row's error byte is
// cleared first.
TEST(ColumnStatement, AQuerysRowRecordsNullsAndTruncations) {
  struct Case {
    const char *name;
    std::vector<uint8_t> wire;
    bool rc;              // the define has a return-code array
    uint32_t flag;        // statement flag set
    uint16_t code;        // return code stored
  } cases[] = {
      {"null without indicator", Bytes({253, 1}), false, KPUF_S_NULLNOIND, 0},
      {"cut without return code", Bytes({6, 'a', 'b', 'c', 'd', 'e', 'f'}), false, KPUF_S_TRUNCATED, 0},
      {"cut with return code", Bytes({6, 'a', 'b', 'c', 'd', 'e', 'f', 0, 0}), true, KPUF_S_REPORTED, 1406},
      {"whole", Bytes({2, 'a', 'b'}), false, 0, 0},
  };
  for (const Case &c : cases) {
    TwoTaskPair p(256, 256, 4);
    Registry r;
    Statement s;
    char v[3][4] = {};
    uint16_t rcs[3] = {};
    s.define(1, 4, c.rc ? UAC_RCP : 0);
    s.col.kpuucuac.uacbfp = r.add(v, sizeof v);
    if (c.rc) {
      s.col.kpuucuac.uacrcp = r.add(rcs, sizeof rcs);
      s.dfn.Gen_kpdDfn.Flags_kpdGH |= 0x4000;
    }
    r.attach(p.A());
    s.stm.StmtType_kpdStm = 1;
    uint8_t rowerr[3] = {9, 9, 9};
    s.stm.rowerr_kpdStm = rowerr;
    s.cx.kpucxnit = 3;
    Feed(p, c.wire);
    EXPECT_EQ(0, ttcacr(p.A(), nullptr, nullptr, 1, 1, &s.cx, TTC_CTX_HANDLE)) << c.name;
    EXPECT_EQ(c.flag, s.flags()) << c.name;
    EXPECT_EQ(c.code, rcs[1]) << c.name;
    EXPECT_EQ(0, rowerr[1]) << c.name;
    EXPECT_EQ(9, rowerr[0] + rowerr[2] - 9) << c.name;
  }
}

// Collecting prefetch rows at level 5: each value goes into the chunk, its
// slot in the column's pointer array points at it, and a chunk too small
// for the next value is replaced by one of the bytes still wanted.
TEST(ColumnStatement, PrefetchRowsGoIntoTheChunk) {
  TwoTaskPair p(256, 256, 5);
  Registry r;
  Statement s;
  void *slots[3] = {};
  s.define(1, 10, UAC_PREFETCH);
  s.col.kpuucpvs = sizeof(void *);
  s.col.kpuucuac.uacbfp = r.add(slots, sizeof slots);
  r.attach(p.A());
  s.cx.kpucxlfl = KPUCX_L_PREFETCH;
  uint8_t chunk[17] = {};
  s.stm.newbfp_kpdStm = chunk;
  s.stm.prefChunkLen_kpdStm = sizeof chunk;
  s.stm.prefBufLen_kpdStm = 40;
  Feed(p, Bytes({3, 'a', 'b', 'c', 5, 'd', 'e', 'f', 'g', 'h', 4, 'i', 'j', 'k', 'l'}));
  for (uint32_t row = 0; row < 3; ++row)
    ASSERT_EQ(0, ttcacr(p.A(), nullptr, nullptr, row, 1, &s.cx, TTC_CTX_HANDLE)) << row;
  EXPECT_EQ(chunk, slots[0]);
  EXPECT_EQ(0, memcmp(slots[0], "abc", 3));
  EXPECT_EQ(chunk + 3, slots[1]);
  EXPECT_EQ(0, memcmp(slots[1], "defgh", 5));
  // The third value found 9 bytes left, fewer than the column's 10: a new
  // chunk of the 32 bytes still wanted.
  ASSERT_NE(nullptr, slots[2]);
  EXPECT_TRUE(slots[2] < static_cast<void *>(chunk) || slots[2] >= static_cast<void *>(chunk + sizeof chunk));
  EXPECT_EQ(0, memcmp(slots[2], "ijkl", 4));
  EXPECT_EQ(32u - 4u, s.stm.prefChunkLen_kpdStm);
  EXPECT_EQ(32u - 4u, s.stm.prefBufLen_kpdStm);
  ttcpeer_free(nullptr, slots[2], "ttcacs(): ttcGetBuffer");
  // Fewer bytes wanted than a value may take: 24371.
  TwoTaskPair q(256, 256, 5);
  r.attach(q.A());
  s.stm.newbfp_kpdStm = chunk;
  s.stm.prefChunkLen_kpdStm = 4;
  s.stm.prefBufLen_kpdStm = 8;
  Feed(q, Bytes({1, 'z'}));
  EXPECT_EQ(TTC_ERR_PREFETCHLEN, ttcacr(q.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
}

// A define of the handle layer at level 5 receives the server's value into
// the statement's receive buffer and converts it into its own type.
TEST(ColumnStatement, ADefineReceivesTheServersTypeAndConvertsIt) {
  TwoTaskPair p(256, 256, 5);
  Registry r;
  Statement s;
  int32_t value = 0;
  uint16_t len = 0;
  s.define(2, 22, UAC_ALN);
  s.dfn.dty_kpdDfn = 3;
  s.dfn.value_sz_kpdDfn = 4;
  s.col.kpuucpvs = 4;
  s.col.kpuucuac.uacbfp = r.add(&value, 4);
  s.col.kpuucuac.uacaln = r.add(&len, 2);
  r.attach(p.A());
  uint8_t receive[22] = {};
  s.receive_into(receive);
  // 4242 as a database number: exponent 0xC2, digits 43 and 43.
  Feed(p, Bytes({3, 0xC2, 43, 43}));
  EXPECT_EQ(0, ttcacr(p.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(4242, value);
  EXPECT_EQ(4, len);
  EXPECT_EQ(0xC2, receive[0]);
}

// An object column of REF bytes (element type 111) through a statement's
// bind and define: the record at the column's buffer serves each row, whose
// index goes into the record's current element before the row's value
// moves. The define at level 5 receives straight into its element: the
// record's routine places the value, and no receive buffer is needed.
TEST(ColumnStatement, AnObjectColumnMovesTheElementOfEachRow) {
  uint8_t bytes[3][4] = {{'a', 'b'}, {'c'}, {'d', 'e', 'f'}};
  void *inst[3] = {bytes[0], bytes[1], bytes[2]};
  uint32_t lens[3] = {2, 1, 3};
  kpcoc k{};
  k.pgvpp_kpcoc = inst;
  k.pvs_kpcoc = sizeof(void *);
  k.pgvsp_kpcoc = lens;
  k.lens_kpcoc = sizeof(uint32_t);
  auto refs = [](hstdef *h) {
    for (uint8_t n = 0; n < GYTTTC_COUNT; ++n)
      if (gytttc[n] == ttcr2i) h->hsttti[111] = n;
  };
  TwoTaskPair p(256, 256, 5);
  refs(p.A());
  Registry r;
  Statement b;
  b.bind(111, 2000, UAC_OBJECT);
  b.col.kpuucpvs = 0;
  b.col.kpuucuac.uacbfp = r.add(&k, sizeof k);
  r.attach(p.A());
  for (uint32_t row = 0; row < 3; ++row) {
    ASSERT_EQ(0, ttcacs(p.A(), nullptr, nullptr, row, 1, &b.cx, TTC_CTX_HANDLE)) << row;
    EXPECT_EQ(static_cast<int32_t>(row), k.fac_kpcoc);
  }
  EXPECT_EQ(Bytes({2, 'a', 'b', 1, 'c', 3, 'd', 'e', 'f'}), p.wire());

  memset(bytes, 0, sizeof bytes);
  lens[0] = lens[1] = lens[2] = 4;
  TwoTaskPair q(256, 256, 5);
  refs(q.A());
  Statement d;
  uint16_t aln[3] = {};
  d.define(111, 2000, UAC_OBJECT | UAC_ALN);
  d.dfn.dty_kpdDfn = 111;
  d.col.kpuucpvs = 0;
  d.col.kpuucuac.uacbfp = r.add(&k, sizeof k);
  d.col.kpuucuac.uacaln = r.add(aln, sizeof aln);
  r.attach(q.A());
  Feed(q, Bytes({1, 'x', 2, 'y', 'z', 3, 'u', 'v', 'w'}));
  for (uint32_t row = 0; row < 3; ++row) {
    ASSERT_EQ(0, ttcacr(q.A(), nullptr, nullptr, row, 1, &d.cx, TTC_CTX_HANDLE)) << row;
    EXPECT_EQ(static_cast<int32_t>(row), k.fac_kpcoc);
  }
  EXPECT_EQ(0, memcmp(bytes[0], "x", 1));
  EXPECT_EQ(0, memcmp(bytes[1], "yz", 2));
  EXPECT_EQ(0, memcmp(bytes[2], "uvw", 3));
  EXPECT_EQ(1, aln[0]);
  EXPECT_EQ(2, aln[1]);
  EXPECT_EQ(3, aln[2]);
}

// A dynamic define's buffers come from its callback, a piece at a time.
template <int N>
struct BuffersOf {
  char parts[N][4] = {};
  uint32_t lens[N] = {};
  int16_t ind = 5;
  int calls = 0;
  static int32_t give(void *ctx, kpdDfn *, uint32_t, void **bufpp, uint32_t **alenpp, uint8_t *piecep,
                      void **indpp, uint16_t **rcodepp) {
    auto *b = static_cast<BuffersOf *>(ctx);
    if (b->calls >= N) return 0;
    *bufpp = b->parts[b->calls];
    b->lens[b->calls] = 4;
    *alenpp = &b->lens[b->calls];
    *indpp = &b->ind;
    *rcodepp = nullptr;
    (void)piecep;
    ++b->calls;
    return KPU_CALLBACK_DONE;
  }
};
using Buffers = BuffersOf<3>;

TEST(ColumnStatement, ADynamicDefineTakesItsBuffersFromItsCallback) {
  TwoTaskPair p(256, 256, 4);
  Registry r;
  Statement s;
  int16_t ind = 7;
  s.define(1, 100, UAC_IND);
  s.col.kpuuctyp |= KPUUC_DYNAMIC;
  s.col.kpuucuac.uacind = r.add(&ind, 2);
  r.attach(p.A());
  Buffers b;
  s.dfn.ocbfp_kpdDfn = reinterpret_cast<void *>(&Buffers::give);
  s.dfn.octxp_kpdDfn = &b;
  s.dfn.Gen_kpdDfn.Flags_kpdGH = KPUD_F_DYNAMIC;
  s.dfn.dty_kpdDfn = 1;
  s.stm.StmtType_kpdStm = 1;
  Feed(p, Bytes({254, 10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0, 0, 0}));
  EXPECT_EQ(0, ttcacr(p.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(3, b.calls);
  EXPECT_EQ(std::string("abcdefghij"), std::string(b.parts[0], 4) + std::string(b.parts[1], 4) +
                                           std::string(b.parts[2], 2));
  EXPECT_EQ(2u, b.lens[2]);
  EXPECT_EQ(10u, s.col.kpuucaln);
  // The indicator went to the callback's slot; the callback named one.
  EXPECT_EQ(0, b.ind);
  EXPECT_EQ(7, ind);
  EXPECT_NE(0u, s.dfn.Gen_kpdDfn.Flags_kpdGH & 0x2u);
  // A whole value in pieces is no truncation.
  EXPECT_EQ(0u, s.flags());
  // Without a callback the fetch waits for the program: 3130.
  TwoTaskPair q(256, 256, 4);
  r.attach(q.A());
  s.dfn.ocbfp_kpdDfn = nullptr;
  Feed(q, Bytes({1, 'a', 0, 0}));
  EXPECT_EQ(TTC_ERR_PIECE_OUT, ttcacr(q.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
}

// The binds of a RETURNING statement receive their rows: a row count, then
// each row's value into the buffer the out-bind callback gives.
struct OutRows {
  char rows[2][8] = {};
  uint32_t lens[2] = {};
  std::vector<uint32_t> index;
  static int32_t give(void *ctx, kpdBnd *, uint32_t, uint32_t i, void **bufpp, uint32_t **alenpp,
                      uint8_t *, void **, uint16_t **) {
    auto *o = static_cast<OutRows *>(ctx);
    o->index.push_back(i);
    *bufpp = o->rows[i];
    o->lens[i] = 8;
    *alenpp = &o->lens[i];
    return KPU_CALLBACK_DONE;
  }
};

TEST(ColumnStatement, AReturningBindReceivesItsRowsThroughItsCallback) {
  TwoTaskPair p(256, 256, 4);
  Statement s;
  s.bind(1, 8);
  s.cx.kpucxtyp = 2;
  s.flags() |= KPUF_S_RETURNING;
  OutRows o;
  s.bnd.ocbfp2_kpdBnd = reinterpret_cast<void *>(&OutRows::give);
  s.bnd.octxp2_kpdBnd = &o;
  Feed(p, Bytes({2, 0, 0, 0, 2, 'h', 'i', 3, 'y', 'o', 'u'}));
  EXPECT_EQ(0, ttcacr(p.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(2u, s.bnd.retrows_kpdBnd);
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), o.index);
  EXPECT_EQ(std::string("hi"), std::string(o.rows[0], o.lens[0]));
  EXPECT_EQ(std::string("you"), std::string(o.rows[1], o.lens[1]));
  // Without the callback a RETURNING statement's bind cannot receive.
  TwoTaskPair q(256, 256, 4);
  s.bnd.ocbfp2_kpdBnd = nullptr;
  Feed(q, Bytes({1, 0, 0, 0, 1, 'z'}));
  EXPECT_EQ(KPUF_E_NOCALLBACK, ttcacr(q.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
}

}  // namespace
}  // namespace colstm

namespace colstm {
namespace {

// A cursor column's value is a cursor number: the define's old cursor is
// released and the new one gets a context of its own.
TEST(ColumnStatement, ACursorColumnReplacesTheDefinesCursor) {
  TwoTaskPair p(256, 256, 4);
  hstdef *a = p.A();
  a->hstflg |= HST_HANDLE;
  ASSERT_EQ(0, kpuic(a, 5));
  ASSERT_NE(nullptr, kpugc(a, 5));
  Registry r;
  int32_t slot = 5;
  uint8_t uac[UAC_SIZE] = {};
  uac[UAC_OFF_DTY] = TTC_T_CUR;
  uacput32(uac, UAC_OFF_BFL, 4);
  uacput32(uac, UAC_OFF_BFP, r.add(&slot, 4));
  r.attach(a);
  int32_t nine = 9;
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.B(), &nine, 4, TTC_T_CUR, TTC_SEND, &word));
  ttcpeer_flush(p.B());
  EXPECT_EQ(0, ttcacr(a, uac, nullptr, 0, 1, nullptr, 0));
  EXPECT_EQ(9, slot);
  EXPECT_EQ(nullptr, kpugc(a, 5));
  kpucx *cx = kpugc(a, 9);
  ASSERT_NE(nullptr, cx);
  EXPECT_EQ(nullptr, cx->kpucxdfn);
  EXPECT_EQ(0u, cx->kpucxflg & 0x10u);
  EXPECT_EQ(0, kpudc(a, 9));
}

}  // namespace
}  // namespace colstm

namespace colstm {
namespace {

// A query's text define of 100 bytes taken piecewise through the
// callback of b.
void DynamicQueryDefine(Statement &s, Buffers *b) {
  s.define(1, 100);
  s.col.kpuuctyp |= KPUUC_DYNAMIC;
  s.dfn.ocbfp_kpdDfn = reinterpret_cast<void *>(&Buffers::give);
  s.dfn.octxp_kpdDfn = b;
  s.dfn.Gen_kpdDfn.Flags_kpdGH = KPUD_F_DYNAMIC;
  s.dfn.dty_kpdDfn = 1;
  s.stm.StmtType_kpdStm = 1;
}

// A piecewise define takes no more than its size, or, when it counts
// characters, that many of its set's widest characters whatever its size in
// bytes says: the piece that reaches the limit is cut, the rest of the
// value is dropped, and a checked row reports the truncation.
TEST(ColumnStatement, APiecewiseDefineStopsAtItsSizeOrItsWidestCharacters) {
  struct Case {
    int32_t size;    // the define's size in bytes
    uint16_t csid;   // its set
    uint32_t count;  // its character count (0: none)
    uint32_t kept;   // bytes the pieces receive of a 10-byte value
    int calls;       // buffers asked for
  };
  // 1830 is a fixed two-byte set; 870 (UTF8) has characters of up to three
  // bytes. With a character count, a byte size of 2 that alone would cut
  // the value sooner.
  const Case cases[] = {{6, 0, 0, 6, 2}, {2, 1830, 3, 6, 2}, {2, 870, 3, 9, 3}, {2, 1830, 8, 10, 3}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.size * 1000000 + k.csid * 100 + k.count);
    TwoTaskPair p(256, 256, 4);
    Statement s;
    Buffers b;
    DynamicQueryDefine(s, &b);
    s.dfn.value_sz_kpdDfn = k.size;
    s.dfn.chrsetId_kpdDfn = k.csid;
    s.dfn.ChrCnt_kpdDfn = k.count;
    Feed(p, Bytes({254, 10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0, 0xEE}));
    ASSERT_EQ(0, ttcacr(p.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
    EXPECT_EQ(k.calls, b.calls);
    EXPECT_EQ(k.kept, s.col.kpuucaln);
    std::string got;
    for (int i = 0; i < b.calls; ++i) got += std::string(b.parts[i], b.lens[i]);
    EXPECT_EQ(std::string("abcdefghij").substr(0, k.kept), got);
    EXPECT_EQ(k.kept < 10 ? KPUF_S_TRUNCATED : 0u, s.flags());
    // The rest of a cut value was read and dropped: the next byte follows.
    uint8_t next = 0;
    EXPECT_EQ(0, ttcrcvb(p.A(), &next, 1));
    EXPECT_EQ(0xEE, next);
  }
}

}  // namespace
}  // namespace colstm

namespace colstm {
namespace {

// A client conversion that gives the text in capitals.
int32_t Capitals(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz, uint32_t *outlen, kpdct *) {
  if (dstsz < srclen) return 1;
  for (uint32_t i = 0; i < srclen; ++i)
    dst[i] = static_cast<uint8_t>(src[i] >= 'a' && src[i] <= 'z' ? src[i] - 'a' + 'A' : src[i]);
  *outlen = srclen;
  return 0;
}

// Above level 4 each piece of a statement's dynamic define goes through
// the define's conversion on its way into the program's buffer; at level 4
// the pieces arrive as sent.
TEST(ColumnStatement, EachPieceOfAConvertingDynamicDefineIsConverted) {
  struct Case {
    int level;
    const char *value;
  };
  for (const Case &k : {Case{5, "ABCDEFGHIJ"}, Case{4, "abcdefghij"}}) {
    SCOPED_TRACE(k.level);
    TwoTaskPair p(256, 256, k.level);
    // The server's set is the connection's own: the text needs no change
    // of set, only the define's conversion.
    hst_lx(p.A())->ttc8scst = 870;
    Statement s;
    Buffers b;
    DynamicQueryDefine(s, &b);
    s.dfn.convFcn_kpdDfn = reinterpret_cast<void *>(&Capitals);
    uint8_t receive[16] = {};
    uint8_t interm[16] = {};
    s.receive_into(receive);
    s.convert_through(interm);
    Feed(p, Bytes({254, 10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0, 0xEE}));
    ASSERT_EQ(0, ttcacr(p.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
    ASSERT_EQ(3, b.calls);
    EXPECT_EQ((std::vector<uint32_t>{4, 4, 2}), std::vector<uint32_t>(b.lens, b.lens + 3));
    EXPECT_EQ(std::string(k.value), std::string(b.parts[0], 4) + std::string(b.parts[1], 4) +
                                        std::string(b.parts[2], 2));
    EXPECT_EQ(10u, s.col.kpuucaln);
    EXPECT_EQ(0u, s.flags());
  }
}

// A client conversion that doubles each byte.
int32_t Doubled(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz, uint32_t *outlen, kpdct *) {
  if (dstsz < 2 * srclen) return 1;
  for (uint32_t i = 0; i < srclen; ++i) dst[2 * i] = dst[2 * i + 1] = src[i];
  *outlen = 2 * srclen;
  return 0;
}

// Pieces of 4 bytes, up to 8 of them.
using ManyBuffers = BuffersOf<8>;

// A conversion that makes a piece longer than the program's buffer: the
// bytes that do not fit come first with the next piece, none is lost, and
// the value ends only once all are given.
TEST(ColumnStatement, ConvertedBytesThatDoNotFitAPieceComeWithTheNext) {
  TwoTaskPair p(256, 256, 5);
  hst_lx(p.A())->ttc8scst = 870;
  Statement s;
  ManyBuffers b;
  Buffers unused;
  DynamicQueryDefine(s, &unused);
  s.dfn.octxp_kpdDfn = &b;
  s.dfn.ocbfp_kpdDfn = reinterpret_cast<void *>(&ManyBuffers::give);
  s.dfn.convFcn_kpdDfn = reinterpret_cast<void *>(&Doubled);
  uint8_t receive[16] = {};
  uint8_t interm[32] = {};
  s.receive_into(receive);
  s.convert_through(interm);
  Feed(p, Bytes({254, 10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0, 0xEE}));
  ASSERT_EQ(0, ttcacr(p.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
  ASSERT_EQ(5, b.calls);
  std::string got;
  for (int i = 0; i < b.calls; ++i) got += std::string(b.parts[i], b.lens[i]);
  EXPECT_EQ((std::vector<uint32_t>{4, 4, 4, 4, 4}), std::vector<uint32_t>(b.lens, b.lens + 5));
  EXPECT_EQ(std::string("aabbccddeeffgghhiijj"), got);
  EXPECT_EQ(0u, s.flags());
  // The value's end was read, and nothing after it.
  uint8_t next = 0;
  EXPECT_EQ(0, ttcrcvb(p.A(), &next, 1));
  EXPECT_EQ(0xEE, next);
}

// A converting piece needs the statement's receive buffer: without one the
// fetch stops with 24371 and the program's buffer is left alone.
TEST(ColumnStatement, AConvertingPieceWithoutAReceiveBufferFails) {
  TwoTaskPair p(256, 256, 5);
  Statement s;
  Buffers b;
  DynamicQueryDefine(s, &b);
  Feed(p, Bytes({3, 'a', 'b', 'c', 0, 0}));
  EXPECT_EQ(TTC_ERR_PREFETCHLEN, ttcacr(p.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(std::string(4, '\0'), std::string(b.parts[0], 4));
}

}  // namespace
}  // namespace colstm

namespace colstm {
namespace {

// A converted string define ends its last piece with a terminator: no
// piece takes the buffer's last byte, so none of the text is lost to it.
TEST(ColumnStatement, ConvertedStringPiecesLeaveRoomForTheTerminator) {
  TwoTaskPair p(256, 256, 5);
  hst_lx(p.A())->ttc8scst = 870;
  Statement s;
  Buffers b;
  DynamicQueryDefine(s, &b);
  s.dfn.dty_kpdDfn = 5;
  uint8_t receive[16] = {};
  s.receive_into(receive);
  Feed(p, Bytes({254, 8, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0, 0xEE}));
  ASSERT_EQ(0, ttcacr(p.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
  ASSERT_EQ(3, b.calls);
  EXPECT_EQ((std::vector<uint32_t>{3, 3, 2}), std::vector<uint32_t>(b.lens, b.lens + 3));
  EXPECT_EQ(std::string("abcdefgh"), std::string(b.parts[0], 3) + std::string(b.parts[1], 3) +
                                         std::string(b.parts[2], 2));
  EXPECT_EQ('\0', b.parts[2][2]);
  EXPECT_EQ(8u, s.col.kpuucaln);
  uint8_t next = 0;
  EXPECT_EQ(0, ttcrcvb(p.A(), &next, 1));
  EXPECT_EQ(0xEE, next);
}

}  // namespace
}  // namespace colstm

namespace colstm {
namespace {

// A descriptor define at level 5 (here a LOB locator): each element's slot
// holds the address of a descriptor, which takes the value received into
// the statement's receive buffer; the slots themselves are left alone.
TEST(ColumnStatement, ADescriptorDefineConvertsIntoTheDescriptorItsSlotNames) {
  TwoTaskPair p(512, 512, 5);
  Registry r;
  Statement s;
  uint8_t loc[2][86] = {};
  void *slots[2] = {loc[0], loc[1]};
  s.define(113, 86, UAC_POINTER | UAC_IND);
  s.dfn.dty_kpdDfn = 113;
  s.dfn.value_sz_kpdDfn = 86;
  s.col.kpuucpvs = sizeof(void *);
  s.col.kpuucuac.uacbfp = r.add(slots, sizeof slots);
  int16_t ind[2] = {5, 5};
  s.col.kpuucuac.uacind = r.add(ind, sizeof ind);
  r.attach(p.A());
  for (uint8_t n = 0; n < GYTTTC_COUNT; ++n)
    if (gytttc[n] == ttcl2i) p.A()->hsttti[113] = n;
  uint8_t receive[100] = {};
  s.receive_into(receive);
  std::vector<uint8_t> sent[2];
  std::vector<uint8_t> wire;
  for (int row = 0; row < 2; ++row) {
    sent[row].push_back(86);
    for (int k = 0; k < 86; ++k) sent[row].push_back(static_cast<uint8_t>(row * 100 + k));
    wire.insert(wire.end(), sent[row].begin(), sent[row].end());
    wire.insert(wire.end(), {0, 0});
  }
  Feed(p, wire);
  for (uint32_t row = 0; row < 2; ++row)
    ASSERT_EQ(0, ttcacr(p.A(), nullptr, nullptr, row, 1, &s.cx, TTC_CTX_HANDLE)) << row;
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(0, memcmp(loc[row], sent[row].data() + 1, 86)) << row;
    EXPECT_EQ(static_cast<void *>(loc[row]), slots[row]);
    EXPECT_EQ(0, ind[row]);
  }
}

// The statement's bind as a piecewise bind of a block that comes back
// (an execute of binds only, the bind taken back by the I/O vector), its
// out-bind callback giving o's buffers.
void PiecewiseBlockBind(Statement &s, OutRows *o) {
  s.cx.kpucxtyp = 1;
  s.col.kpuuctyp |= KPUUC_DYNAMIC;
  s.col.kpuucioi = 0x10;
  s.bnd.ocbfp2_kpdBnd = reinterpret_cast<void *>(&OutRows::give);
  s.bnd.octxp2_kpdBnd = o;
}

// A block's piecewise bind comes back piece by piece: through its out-bind
// callback when it has one, else the fetch waits for the program (3130).
TEST(ColumnStatement, ABlocksPiecewiseBindComesBackThroughItsOutBindCallback) {
  TwoTaskPair p(256, 256, 5);
  Statement s;
  s.bind(1, 100);
  OutRows o;
  PiecewiseBlockBind(s, &o);
  Feed(p, Bytes({5, 'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(0, ttcacr(p.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
  EXPECT_EQ((std::vector<uint32_t>{0}), o.index);
  EXPECT_EQ(std::string("hello"), std::string(o.rows[0], o.lens[0]));
  EXPECT_EQ(5u, s.col.kpuucaln);
  // Without the callback the program gives the piece's buffer.
  TwoTaskPair q(256, 256, 5);
  s.bnd.ocbfp2_kpdBnd = nullptr;
  Feed(q, Bytes({2, 'o', 'k'}));
  EXPECT_EQ(TTC_ERR_PIECE_OUT, ttcacr(q.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
  char mine[8] = {};
  uint32_t room = sizeof mine;
  s.col.kpuucbvp = mine;
  s.col.kpuucblp = &room;
  // The driver runs the row again from the bottom of its state stack.
  q.A()->hsttts = reinterpret_cast<ttsdef *>(q.a->stack);
  EXPECT_EQ(0, ttcacr(q.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(std::string("ok"), std::string(mine, room));
}

// A piecewise array column: its element count first, then each element
// piece by piece, the element's index named to the callback.
TEST(ColumnStatement, APiecewiseArrayColumnTakesEachElementAfterItsCount) {
  TwoTaskPair p(256, 256, 5);
  Registry r;
  Statement s;
  uint32_t count = 0;
  s.bind(1, 8, UAC_ARRAY);
  s.col.kpuucuac.uacmal = 2;
  s.col.kpuucuac.uaccal = r.add(&count, sizeof count);
  r.attach(p.A());
  OutRows o;
  PiecewiseBlockBind(s, &o);
  Feed(p, Bytes({2, 0, 0, 0, 2, 'h', 'i', 3, 'y', 'o', 'u'}));
  EXPECT_EQ(0, ttcacr(p.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(2u, count);
  EXPECT_EQ((std::vector<uint32_t>{0, 1}), o.index);
  EXPECT_EQ(std::string("hi"), std::string(o.rows[0], o.lens[0]));
  EXPECT_EQ(std::string("you"), std::string(o.rows[1], o.lens[1]));
}

}  // namespace
}  // namespace colstm

namespace colstm {
namespace {

// A descriptor column defined while its rows were being collected: its
// record names the program's descriptors, its handle the column's prefetch
// arrays. The prefetch rows go into the chunk and the handle's arrays (a
// null one with indicator -1, though the row brings no indicator); the
// program's slots are left for the fetch's copy.
TEST(ColumnStatement, APrefetchRowOfAColumnDefinedMeanwhileGoesToItsHandlesArrays) {
  TwoTaskPair p(512, 512, 5);
  Registry r;
  Statement s;
  uint8_t loc[86] = {};
  void *slots[2] = {loc, loc};
  s.define(113, 86, UAC_POINTER);
  s.dfn.dty_kpdDfn = 113;
  s.dfn.value_sz_kpdDfn = 86;
  s.col.kpuucpvs = sizeof(void *);
  s.col.kpuucuac.uacbfp = r.add(slots, sizeof slots);
  r.attach(p.A());
  for (uint8_t n = 0; n < GYTTTC_COUNT; ++n)
    if (gytttc[n] == ttcl2i) p.A()->hsttti[113] = n;
  void *values[2] = {};
  uint16_t lens[2] = {7, 7};
  int16_t inds[2] = {7, 7};
  uint16_t codes[2] = {7, 7};
  s.dfn.prefPtrArr_kpdDfn = values;
  s.dfn.prefAlnArr_kpdDfn = lens;
  s.dfn.prefIndArr_kpdDfn = inds;
  s.dfn.prefRcArr_kpdDfn = codes;
  s.stm.prefRows_kpdStm = 2;
  s.cx.kpucxlfl = KPUCX_L_PREFETCH;
  uint8_t chunk[200] = {};
  s.stm.newbfp_kpdStm = chunk;
  s.stm.prefChunkLen_kpdStm = sizeof chunk;
  s.stm.prefBufLen_kpdStm = sizeof chunk;
  std::vector<uint8_t> wire{86};
  for (int k = 0; k < 86; ++k) wire.push_back(static_cast<uint8_t>(k + 1));
  wire.insert(wire.end(), {253, 1});
  Feed(p, wire);
  for (uint32_t row = 0; row < 2; ++row)
    ASSERT_EQ(0, ttcacr(p.A(), nullptr, nullptr, row, 1, &s.cx, TTC_CTX_HANDLE)) << row;
  EXPECT_EQ(static_cast<void *>(chunk), values[0]);
  EXPECT_EQ(0, memcmp(chunk, wire.data() + 1, 86));
  EXPECT_EQ(86, lens[0]);
  EXPECT_EQ(0, inds[0]);
  EXPECT_EQ(0, codes[0]);
  EXPECT_EQ(0, lens[1]);
  EXPECT_EQ(-1, inds[1]);
  EXPECT_EQ(static_cast<void *>(loc), slots[0]);
  EXPECT_EQ(static_cast<void *>(loc), slots[1]);
  EXPECT_EQ(0, loc[0]);
  // A handle without prefetch arrays has nowhere to put the row.
  TwoTaskPair q(512, 512, 5);
  r.attach(q.A());
  s.dfn.prefPtrArr_kpdDfn = nullptr;
  Feed(q, {1, 'x'});
  EXPECT_EQ(TTC_ERR_NOPREFETCH, ttcacr(q.A(), nullptr, nullptr, 0, 1, &s.cx, TTC_CTX_HANDLE));
}

}  // namespace
}  // namespace colstm
