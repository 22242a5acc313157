// The stand-in's answer to the all-in-one call of level 5 (function code
// 94), driven by raw requests over an in-memory link: the bind rows that
// follow the record, a new cursor in output word 2, a query's describe
// block and its first rows, describe-only calls that execute nothing.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "standin_link.h"
#include "standin_sql.h"
#include "twotask/column/execute_callback.h"

namespace standin94 {
namespace {

using standinsql::Stmt;

constexpr uint32_t kDescribeOnly = 0x20000;

// What came back from one call: the output options and the columns of a
// describe block.
struct Reply {
  std::vector<uint32_t> out;
  std::vector<std::pair<std::string, uint8_t>> columns;  // name, type
  uint32_t row_size = 0;
  int blocks = 0;
};

// The describe block's callback: the columns are noted and the memory the
// block brought is given back.
int32_t Described(hstdef *hst, ucadef *uca, void *ctx) {
  auto *r = static_cast<Reply *>(ctx);
  dcbdef &dcb = uca->ucatti.ttidcb;
  ++r->blocks;
  r->row_size = dcb.dcbmrsz;
  for (uint16_t k = 0; k < dcb.dcbnuds && dcb.dcbuds != nullptr; ++k) {
    udsdef &u = dcb.dcbuds[k];
    r->columns.push_back({std::string(u.udscolnm != nullptr ? u.udscolnm : "", u.udscolnl), u.udsoac.oacdty});
    for (char *p : {u.udscolnm, u.udssnm, u.udstnm})
      if (p != nullptr) hst->hstmfre(hst->hstmctx, p, "name");
  }
  if (dcb.dcbuds != nullptr) hst->hstmfre(hst->hstmctx, dcb.dcbuds, "uds");
  if (dcb.dcbdat != nullptr) hst->hstmfre(hst->hstmctx, dcb.dcbdat, "dat");
  dcb = dcbdef{};
  return 0;
}

// Sends code 94 for the cursor (0: a new one) with the options, the text
// (null: none), input words 1 and 2, the statement's binds (their
// descriptions and rows with the call) and its defines (rows received into
// them, not described to the server). The call's error.
int32_t All8(ttcpeer_client *c, int32_t cursor, const char *text, Stmt &s, uint32_t opt, uint32_t rows,
             uint32_t offset, Reply *reply) {
  uint32_t in[9] = {0, rows, offset, 0, 0, 0, 0, 1, 0};
  uint16_t outl = 0;
  uint16_t kvl = 0;
  uint16_t txl = 0;
  al8def a;
  memset(&a, 0, sizeof a);
  if (text != nullptr) opt |= standinsql::PARSE;
  if (s.cx.kpucxnbnd != 0) opt |= standinsql::BINDS;
  a.al8opt = opt;
  a.al8csr = cursor;
  if (text != nullptr) {
    a.al8sqlp = const_cast<char *>(text);
    a.al8sqll = static_cast<int32_t>(strlen(text));
  }
  a.al8i4 = in;
  a.al8i4l = 9;
  a.al8o4l = &outl;
  a.al8kvl = &kvl;
  a.al8txl = &txl;
  if ((opt & standinsql::BINDS) != 0) {
    a.al8bno = &s.cx.kpucxbnd->kpuucoac;
    a.al8bnn = s.cx.kpucxnbnd;
  }
  s.cx.kpucxflg = opt & (standinsql::BINDS | standinsql::EXECUTE | standinsql::FETCH);
  s.cx.kpucxtyp = static_cast<uint8_t>((opt & standinsql::FETCH) != 0 ? 2 : 0);
  s.cx.kpucxlfl = 0;
  s.cx.kpucxitn = offset;
  ttcpeer_client_prepare(c, 94, &a);
  ucadef *u = c->uca;
  u->ucatok = s.tokens.data();
  u->ucatokc = static_cast<uint32_t>(s.tokens.size());
  u->ucacctx = &s.cx;
  u->ucactyp = TTC_CTX_HANDLE;
  kputx tx{u, &s.cx, rows > offset ? rows : 1, offset};
  u->ucacallp = ttckpu;
  u->ucacallc = &tx;
  u->ucacal2p = Described;
  u->ucacal2c = reply;
  const int32_t e = ttcpeer_client_run(c, nullptr);
  hstdef *h = &c->hst;
  if (a.al8o4 != nullptr) {
    reply->out.assign(a.al8o4, a.al8o4 + outl);
    h->hstmfre(h->hstmctx, a.al8o4, "free al8o4");
  }
  if (a.al8txn != nullptr) h->hstmfre(h->hstmctx, a.al8txn, "free al8txn");
  if (a.al8kv != nullptr) h->hstmfre(h->hstmctx, a.al8kv, "free al8kv");
  return e;
}

// The indicator and return-code slots of a level-5 client's defines: the
// handle layer's column records name both for every column, and the rows
// of a described query carry them.
struct Slots {
  std::vector<uint16_t> ind, rc;
};
void with_slots(Stmt &s, std::vector<Slots> *keep, uint32_t rows) {
  keep->reserve(12);
  for (kpuuc *u = s.cx.kpucxdfn; u != nullptr; u = u->kpuucnxt) {
    keep->push_back({std::vector<uint16_t>(rows), std::vector<uint16_t>(rows)});
    u->kpuucuac.uacflg = static_cast<uint16_t>(u->kpuucuac.uacflg | UAC_IND | UAC_RCP);
    u->kpuucuac.uacind = s.token(keep->back().ind.data(), 2 * rows);
    u->kpuucuac.uacrcp = s.token(keep->back().rc.data(), 2 * rows);
  }
}

struct Level5 : standinlink::LinkServer {
  Level5() : LinkServer(5, {"--level", "5"}, true, 8192) {}
};

TEST(StandinExecute, AQueryIsDescribedAndItsFirstRowsComeWithTheExecute) {
  Level5 s;
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  ASSERT_EQ(5, s.c()->hst.hstpro);
  Stmt make;
  Reply r0;
  ASSERT_EQ(0, All8(s.c(), 0, "CREATE TABLE t(id NUMBER(5), name VARCHAR2(10))", make, standinsql::EXECUTE, 1, 0,
                    &r0))
      << standinsql::ErrorText(s.c());
  ASSERT_EQ(4u, r0.out.size());
  const int32_t first = static_cast<int32_t>(r0.out[2]);
  EXPECT_GT(first, 0);
  EXPECT_EQ(0, r0.blocks);
  // Three rows in one call, iterations 0 to 2 with their bind rows.
  Stmt ins;
  ins.bind(2, standinsql::Num7());
  ins.bind(1, "Ann");
  Reply r1;
  ASSERT_EQ(0, All8(s.c(), 0, "INSERT INTO t VALUES(:1, :2)", ins, standinsql::EXECUTE, 1, 0, &r1))
      << standinsql::ErrorText(s.c());
  EXPECT_EQ(1u, s.c()->hst.hstoer.oercnt);
  // A new cursor each time none is given.
  EXPECT_NE(static_cast<uint32_t>(first), r1.out[2]);
  // A query with no iterations and one prefetch row: the describe block
  // names the columns; the row comes with the execute.
  Stmt q;
  q.define(2, 22, 1);
  q.define(1, 10, 1);
  std::vector<Slots> qs;
  with_slots(q, &qs, 1);
  Reply r2;
  EXPECT_EQ(0, All8(s.c(), 0, "SELECT id, name FROM t", q, standinsql::EXECUTE | standinsql::FETCH, 1, 0, &r2))
      << standinsql::ErrorText(s.c());
  EXPECT_EQ(1, r2.blocks);
  ASSERT_EQ(2u, r2.columns.size());
  EXPECT_EQ("ID", r2.columns[0].first);
  EXPECT_EQ(2, r2.columns[0].second);
  EXPECT_EQ("NAME", r2.columns[1].first);
  EXPECT_EQ(1, r2.columns[1].second);
  EXPECT_EQ(22u + 10u, r2.row_size);
  EXPECT_EQ(standinsql::Num7(), q.got(0, 0));
  EXPECT_EQ("Ann", q.got(1, 0));
  ASSERT_EQ(4u, r2.out.size());
  // The same cursor again without text and two rows asked for: no
  // describe block, the row anew, then the end.
  Stmt q2;
  q2.define(2, 22, 2);
  q2.define(1, 10, 2);
  std::vector<Slots> q2s;
  with_slots(q2, &q2s, 2);
  Reply r3;
  EXPECT_EQ(STANDIN_E_NODATA, All8(s.c(), static_cast<int32_t>(r2.out[2]), nullptr, q2,
                                   standinsql::EXECUTE | standinsql::FETCH, 2, 0, &r3));
  EXPECT_EQ(0, r3.blocks);
  EXPECT_EQ("Ann", q2.got(1, 0));
}

TEST(StandinExecute, ADescribeOnlyCallExecutesNothing) {
  Level5 s;
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  Stmt make;
  Reply r0;
  ASSERT_EQ(0, All8(s.c(), 0, "CREATE TABLE t(id NUMBER(5))", make, standinsql::EXECUTE, 1, 0, &r0))
      << standinsql::ErrorText(s.c());
  // An insert parsed and described only: the table stays empty.
  Stmt ins;
  Reply r1;
  EXPECT_EQ(0, All8(s.c(), 0, "INSERT INTO t VALUES(5)", ins, kDescribeOnly, 0, 0, &r1));
  EXPECT_EQ(0, r1.blocks);
  Stmt q;
  q.define(2, 22, 1);
  std::vector<Slots> qs;
  with_slots(q, &qs, 1);
  Reply r2;
  EXPECT_EQ(0, All8(s.c(), 0, "SELECT id FROM t", q, kDescribeOnly, 0, 0, &r2));
  EXPECT_EQ(1, r2.blocks);
  ASSERT_EQ(1u, r2.columns.size());
  EXPECT_EQ("ID", r2.columns[0].first);
  // Its cursor fetches nothing: the insert never ran.
  ASSERT_EQ(4u, r2.out.size());
  Reply r3;
  EXPECT_EQ(STANDIN_E_NODATA, All8(s.c(), static_cast<int32_t>(r2.out[2]), nullptr, q,
                                   standinsql::EXECUTE | standinsql::FETCH, 1, 0, &r3));
  // An unknown cursor is refused.
  Stmt none;
  Reply r4;
  EXPECT_EQ(STANDIN_E_CURSOR, All8(s.c(), 999, nullptr, none, standinsql::EXECUTE, 1, 0, &r4));
}

}  // namespace
}  // namespace standin94
