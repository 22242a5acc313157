// Column records and prefetch arrays of a described query, the describe
// callback of the all-in-one execute and result sets received as values.
#include <string.h>

#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/cursors/cursor_cache.h"
#include "callif/defines/defines.h"
#include "callif/execute/column_setup.h"
#include "callif/statements/statements.h"
#include "twotask/column/define_conversion.h"
#include "twotask/driver/two_task_driver.h"
#include "twotask/twotask_pair.h"

namespace describesetup {
namespace {

using callif::Env;
using callif::gh;

// A statement of a service context on a server at a protocol level, with
// column descriptions of the given types and maximum lengths.
struct Query {
  Env e;
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  kpdSvc *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  kpdSrv *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  kpdUsr *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  std::vector<udsdef> uds;
  explicit Query(std::initializer_list<std::pair<uint8_t, uint32_t>> columns, int32_t level = 5) {
    for (const auto &c : columns) {
      udsdef u{};
      u.udsoac.oacdty = c.first;
      u.udsoac.oacmxl = c.second;
      uds.push_back(u);
    }
    srv->Hst_kpdSrv.hstpro = level;
    svc->Server_kpdSvc = srv;
    svc->User_kpdSvc = usr;
    srv->Hst_kpdSrv.hstv8Svc = svc;
    stm->SvcCtx_kpdStm = svc;
    stm->uds_kpdStm = uds.data();
    stm->numCols_kpdStm = static_cast<uint32_t>(uds.size());
  }
  ~Query() {
    if (stm->uds_kpdStm == uds.data()) stm->uds_kpdStm = nullptr;
    kpucfac(usr);
  }
  kpdDfn *define(uint32_t pos, void *buf, int32_t size, uint16_t dty, uint32_t mode = 0) {
    kpdDfn *d = nullptr;
    EXPECT_EQ(kpudfn(stm, &d, e.err, pos, buf, size, dty, nullptr, nullptr, nullptr, mode), 0);
    return d;
  }
  kpuuc *col(uint32_t i) { return &stm->kpuuc_kpdStm[i]; }
};

// The chain of the column records from the cursor context's define list.
std::vector<uint16_t> chain(const kpdStm *stm) {
  std::vector<uint16_t> out;
  for (const kpuuc *c = stm->V7StmtHndl_kpdStm.kpucxdfn; c != nullptr; c = c->kpuucnxt) out.push_back(c->kpuucvnm);
  return out;
}

TEST(DescribeSetup, DefineBeyondTheSelectListGives1007) {
  Query q({{1, 10}, {2, 22}, {12, 7}});
  char buf[8];
  q.define(4, buf, sizeof buf, 1);
  EXPECT_EQ(kpuexInitStmh(q.stm), KPUD_E_POSITION);
}

TEST(DescribeSetup, NumberDefinedAsDateGives932AndTheOtherColumnsStillReceive) {
  Query q({{1, 10}, {2, 22}, {12, 7}});
  char name[11], when[32];
  uint8_t date[7];
  kpdDfn *d1 = q.define(1, name, sizeof name, 5);
  kpdDfn *d2 = q.define(2, date, sizeof date, 12);
  kpdDfn *d3 = q.define(3, when, sizeof when, 1);
  EXPECT_EQ(kpuexInitStmh(q.stm), KPUD_E_NOCONV);
  ASSERT_NE(q.stm->kpuuc_kpdStm, nullptr);
  EXPECT_EQ(chain(q.stm), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(q.stm->V7StmtHndl_kpdStm.kpucxndfn, 3);
  const kpdDfn *defs[] = {d1, d2, d3};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(q.col(i)->kpuuccwd, KPUUC_CWD);
    EXPECT_EQ(q.col(i)->kpuuchdl, defs[i]);
    EXPECT_EQ(defs[i]->DfnCtx_kpdDfn, q.col(i));
    EXPECT_EQ(q.col(i)->kpuucuac.uacflg & 0x7, 0x7);
    EXPECT_NE(q.col(i)->kpuuctyp & KPUUC_DEFINE, 0);
  }
  // The character column needs no routine, the number none it can reach,
  // the date one to text.
  EXPECT_EQ(d1->convFcn_kpdDfn, nullptr);
  EXPECT_EQ(d2->convFcn_kpdDfn, nullptr);
  EXPECT_EQ(d3->convFcn_kpdDfn, reinterpret_cast<void *>(&kpudcd2c));
  EXPECT_EQ(q.col(2)->kpuucmem.uacbfp, when);
}

TEST(DescribeSetup, SwitchingToPrefetchPointsTheDefinesAtTheirArrays) {
  Query q({{1, 10}, {2, 22}, {12, 7}});
  q.stm->TopRowCountPreFch_kpdStm = 4;
  q.stm->rowsiz_kpdStm = 40;
  char name[11], amount[12];
  int16_t ind = 0;
  kpdDfn *d1 = nullptr;
  ASSERT_EQ(kpudfn(q.stm, &d1, q.e.err, 1, name, sizeof name, 1, &ind, nullptr, nullptr, KPUD_MODE_DYNAMIC), 0);
  kpdDfn *d2 = q.define(2, amount, sizeof amount, 5);
  ASSERT_EQ(kpuexInitStmh(q.stm), 0);
  kpucx *cx = &q.stm->V7StmtHndl_kpdStm;
  cx->kpucxsth = q.stm;
  // Two iterations delivered into the program's buffers so far.
  cx->kpucxitn = 2;
  q.stm->rowCount_kpdStm = 0;
  ASSERT_EQ(ttcSwitchToPref(cx), 0);
  EXPECT_EQ(q.stm->rowCount_kpdStm, 2u);
  const kpdDfn *defs[] = {d1, d2};
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const kpuuc *c = q.col(i);
    EXPECT_NE(c->kpuucuac.uacflg & UAC_PREFETCH, 0);
    EXPECT_EQ(c->kpuucuac.uacflg & 0x7, 0x7);
    EXPECT_EQ(c->kpuuctyp & KPUUC_DYNAMIC, 0);
    EXPECT_EQ(c->kpuucmem.uacbfp, defs[i]->prefPtrArr_kpdDfn);
    EXPECT_EQ(c->kpuucmem.uacind, defs[i]->prefIndArr_kpdDfn);
    EXPECT_EQ(c->kpuucmem.uacaln, defs[i]->prefAlnArr_kpdDfn);
    EXPECT_EQ(c->kpuucmem.uacrcp, defs[i]->prefRcArr_kpdDfn);
    EXPECT_EQ(c->kpuucpvs, static_cast<int32_t>(sizeof(void *)));
    EXPECT_EQ(c->kpuucinds, 2);
    EXPECT_EQ(c->kpuuclens, 2);
    EXPECT_EQ(c->kpuucrcs, 2);
    // The column's own type and length: the fetch converts later.
    EXPECT_EQ(c->kpuucuac.uacdty, q.uds[i].udsoac.oacdty);
    EXPECT_EQ(c->kpuucuac.uacbfl, q.uds[i].udsoac.oacmxl);
  }
  // The column without a define keeps what it had.
  EXPECT_EQ(q.col(2)->kpuuchdl, nullptr);

  // Without prefetch rows there are no arrays to switch to.
  Query none({{1, 10}});
  char b[4];
  none.define(1, b, sizeof b, 1);
  ASSERT_EQ(kpuexInitStmh(none.stm), 0);
  ASSERT_EQ(none.stm->prefRows_kpdStm, 0u);
  none.stm->V7StmtHndl_kpdStm.kpucxsth = none.stm;
  EXPECT_EQ(ttcSwitchToPref(&none.stm->V7StmtHndl_kpdStm), TTC_ERR_NOPREFETCH);
}

TEST(DescribeSetup, PrefetchWithoutDefinesReceivesIntoTheArrays) {
  Query q({{1, 10}, {2, 22}});
  q.stm->TopRowCountPreFch_kpdStm = 10;
  q.stm->rowsiz_kpdStm = 32;
  ASSERT_EQ(kpuexInitStmh(q.stm), 0);
  EXPECT_EQ(q.stm->prefRows_kpdStm, 10u);
  EXPECT_NE(q.stm->V7StmtHndl_kpdStm.kpucxlfl & KPUCX_L_PREFETCH, 0);
  EXPECT_EQ(q.stm->prefChunkLen_kpdStm, 10u * 32u);
  ASSERT_NE(q.stm->newbfp_kpdStm, nullptr);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const kpuuc *c = q.col(i);
    EXPECT_NE(c->kpuucuac.uacflg & UAC_PREFETCH, 0);
    EXPECT_NE(c->kpuucmem.uacbfp, nullptr);
    EXPECT_NE(c->kpuucmem.uacind, nullptr);
    EXPECT_EQ(c->kpuucpvs, static_cast<int32_t>(sizeof(void *)));
    EXPECT_EQ(c->kpuucinds, 2);
    EXPECT_EQ(c->kpuuclens, 2);
    EXPECT_EQ(c->kpuucrcs, 2);
  }
  // A statement without a server cursor is not yet executed.
  EXPECT_EQ(gh(q.stm)->Flags_kpdGH & KPU_STM_EXECUTED, 0u);
}

TEST(DescribeSetup, PrefetchWithADefineKeepsItsArraysInTheHandle) {
  Query q({{1, 10}, {2, 22}});
  q.stm->TopRowCountPreFch_kpdStm = 4;
  q.stm->rowsiz_kpdStm = 32;
  q.stm->Crsr_kpdStm = 9;
  char name[11];
  kpdDfn *d = q.define(1, name, sizeof name, 1);
  ASSERT_EQ(kpuexInitStmh(q.stm), 0);
  EXPECT_EQ(q.stm->V7StmtHndl_kpdStm.kpucxlfl & KPUCX_L_PREFETCH, 0);
  EXPECT_NE(d->prefPtrArr_kpdDfn, nullptr);
  EXPECT_NE(d->prefIndArr_kpdDfn, nullptr);
  EXPECT_EQ(q.col(0)->kpuucuac.uacflg & UAC_PREFETCH, 0);
  EXPECT_EQ(q.col(0)->kpuucmem.uacbfp, name);
  // The undefined column receives into its arrays, every row on the first
  // element.
  EXPECT_NE(q.col(1)->kpuucuac.uacflg & UAC_PREFETCH, 0);
  EXPECT_EQ(q.col(1)->kpuucpvs, 0);
  EXPECT_EQ(q.col(1)->kpuucinds, 0);
  EXPECT_NE(gh(q.stm)->Flags_kpdGH & KPU_STM_EXECUTED, 0u);
}

TEST(DescribeSetup, WithoutPrefetchUndefinedColumnsReceiveIntoTheScratchFields) {
  Query q({{1, 10}, {8, 0}, {2, 0}});
  ASSERT_EQ(kpuexInitStmh(q.stm), 0);  // server row size 0: no prefetch
  EXPECT_EQ(q.stm->prefRows_kpdStm, 0u);
  EXPECT_EQ(q.stm->newbfp_kpdStm, nullptr);
  const uint32_t lengths[] = {q.stm->tempSize_kpdStm, q.stm->tempSize_kpdStm, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const kpuuc *c = q.col(i);
    EXPECT_EQ(c->kpuucmem.uacbfp, nullptr);
    EXPECT_EQ(c->kpuucmem.uacind, &q.stm->indB_kpdStm);
    EXPECT_EQ(c->kpuucmem.uacaln, &q.stm->rlenB_kpdStm);
    EXPECT_EQ(c->kpuucmem.uacrcp, &q.stm->rcodeB_kpdStm);
    EXPECT_EQ(c->kpuucuac.uacbfl, lengths[i]);
    EXPECT_EQ(c->kpuucuac.uacflg & UAC_PREFETCH, 0);
  }
}

TEST(DescribeSetup, DynamicDefineMarksItsColumnForPieces) {
  Query q({{8, 0}});
  q.define(1, nullptr, 100000, 1, KPUD_MODE_DYNAMIC);
  ASSERT_EQ(kpuexInitStmh(q.stm), 0);
  EXPECT_NE(q.col(0)->kpuuctyp & KPUUC_DYNAMIC, 0);
  EXPECT_EQ(q.col(0)->kpuucpce, KPCX_FIRST);
}

TEST(DescribeSetup, ReallocatingThePrefetchArrays) {
  Query q({{1, 10}, {2, 22}});
  q.stm->TopRowCountPreFch_kpdStm = 10;
  q.stm->rowsiz_kpdStm = 32;
  ASSERT_EQ(kpuexInitStmh(q.stm), 0);
  // No rows: the columns fall back to the scratch fields.
  ASSERT_EQ(kpuexReallocPref(q.stm, 0), 0);
  EXPECT_EQ(q.stm->prefRows_kpdStm, 0u);
  EXPECT_EQ(q.col(0)->kpuucuac.uacflg & UAC_PREFETCH, 0);
  EXPECT_EQ(q.col(0)->kpuucmem.uacind, &q.stm->indB_kpdStm);
  EXPECT_EQ(q.col(0)->kpuucuac.uacbfl, q.stm->tempSize_kpdStm);
  EXPECT_EQ(chain(q.stm), (std::vector<uint16_t>{1, 2}));
  // Rebuilding again and again releases what each rebuild replaces: the
  // statement's heap does not grow with the count.
  ASSERT_EQ(kpuexReallocPref(q.stm, 5), 0);
  ASSERT_EQ(kpuexAllocPrefBuf(q.stm), 0);
  const void *first = q.col(0)->kpuucmem.uacbfp;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(kpuexReallocPref(q.stm, 5 + (i % 3)), 0);
    ASSERT_EQ(kpuexAllocPrefBuf(q.stm), 0);
  }
  ASSERT_EQ(kpuexReallocPref(q.stm, 5), 0);
  EXPECT_EQ(q.col(0)->kpuucmem.uacbfp, first);
  EXPECT_NE(q.col(1)->kpuucuac.uacflg & UAC_PREFETCH, 0);
  EXPECT_EQ(q.stm->prefRows_kpdStm, 5u);
}

// A call context that carries a describe block.
struct Describe {
  ucadef uca{};
  std::vector<udsdef> uds;
  uint8_t date[7] = {120, 124, 3, 15, 1, 1, 1};  // 2024-03-15 00:00:00
  Describe(std::initializer_list<std::pair<uint8_t, uint32_t>> columns, bool with_date) {
    for (const auto &c : columns) {
      udsdef u{};
      u.udsoac.oacdty = c.first;
      u.udsoac.oacmxl = c.second;
      uds.push_back(u);
    }
    uca.ucamsg = TTC_MSG_DCB;
    dcbdef &d = uca.ucatti.ttidcb;
    d.dcbmrsz = 40;
    d.dcbuds = uds.data();
    d.dcbnuds = static_cast<uint16_t>(uds.size());
    if (with_date) {
      d.dcbdat = date;
      d.dcbdatl = 7;
    }
  }
};

TEST(DescribeSetup, TheCallbackTakesTheDescribeBlock) {
  Query q({}, 5);
  Describe d({{1, 10}, {2, 22}}, true);
  q.stm->uds_kpdStm = nullptr;
  q.stm->numCols_kpdStm = 0;
  ASSERT_EQ(kpuexCallback(&q.srv->Hst_kpdSrv, &d.uca, q.stm), 0);
  EXPECT_EQ(q.stm->numCols_kpdStm, 2u);
  EXPECT_EQ(q.stm->uds_kpdStm, d.uds.data());
  EXPECT_EQ(q.stm->rowsiz_kpdStm, 40u);
  ASSERT_NE(q.stm->dfnCnvCtx_kpdStm, nullptr);
  EXPECT_EQ(q.stm->dfnCnvCtx_kpdStm->kpdctrdt.ldxgye, 2024);
  EXPECT_EQ(q.stm->dfnCnvCtx_kpdStm->kpdctrdt.ldxgmo, 3);
  EXPECT_EQ(q.stm->dfnCnvCtx_kpdStm->kpdctrdt.ldxgda, 15);
  EXPECT_EQ(chain(q.stm), (std::vector<uint16_t>{1, 2}));
  q.stm->uds_kpdStm = nullptr;

  // A define no conversion reaches is left to the execute; any other
  // message is not the callback's.
  Query n({}, 5);
  Describe nd({{2, 22}}, false);
  uint8_t date[7];
  n.define(1, date, sizeof date, 12);
  EXPECT_EQ(kpuexCallback(&n.srv->Hst_kpdSrv, &nd.uca, n.stm), 0);
  EXPECT_EQ(n.col(0)->kpuuccwd, KPUUC_CWD);
  n.stm->uds_kpdStm = nullptr;
  nd.uca.ucamsg = TTC_MSG_CB1;
  EXPECT_NE(kpuexCallback(&n.srv->Hst_kpdSrv, &nd.uca, n.stm), 0);
}

TEST(DescribeSetup, AStatementPreparedAgainDescribesAfresh) {
  Query q({}, 5);
  const char *sql = "select a from t";
  ASSERT_EQ(kpureq(q.stm, q.e.err, sql, static_cast<uint32_t>(strlen(sql)), 1, 0), 0);
  Describe d({{1, 10}}, true);
  q.stm->uds_kpdStm = nullptr;
  q.stm->numCols_kpdStm = 0;
  ASSERT_EQ(kpuexCallback(&q.srv->Hst_kpdSrv, &d.uca, q.stm), 0);
  ASSERT_NE(q.stm->dfnCnvCtx_kpdStm, nullptr);
  // The new prepare releases the statement's heap with everything the
  // describe built there.
  ASSERT_EQ(kpureq(q.stm, q.e.err, sql, static_cast<uint32_t>(strlen(sql)), 1, 0), 0);
  EXPECT_EQ(q.stm->dfnCnvCtx_kpdStm, nullptr);
  EXPECT_EQ(q.stm->kpuuc_kpdStm, nullptr);
  Describe again({{2, 22}, {1, 5}}, true);
  ASSERT_EQ(kpuexCallback(&q.srv->Hst_kpdSrv, &again.uca, q.stm), 0);
  EXPECT_EQ(chain(q.stm), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(q.stm->dfnCnvCtx_kpdStm->kpdctrdt.ldxgye, 2024);
  q.stm->uds_kpdStm = nullptr;
}

// A result set's description with names, a schema and a type id.
struct ResultSet {
  kpdcwd desc{};
  std::vector<udsdef> uds;
  std::string name1 = "ENAME", name2 = "HIRED", schema = "SCOTT", type = "T", toid = "0123456789abcdef";
  ResultSet() {
    udsdef a{}, b{};
    a.udsoac.oacdty = 1;
    a.udsoac.oacmxl = 10;
    a.udscolnm = name1.data();
    a.udscolnl = static_cast<ttcbyte>(name1.size());
    b.udsoac.oacdty = 12;
    b.udsoac.oacmxl = 7;
    b.udscolnm = name2.data();
    b.udscolnl = static_cast<ttcbyte>(name2.size());
    b.udssnm = schema.data();
    b.udssnl = static_cast<uint32_t>(schema.size());
    b.udstnm = type.data();
    b.udstnl = static_cast<uint32_t>(type.size());
    b.udsoac.oactoid = reinterpret_cast<uint8_t *>(toid.data());
    b.udsoac.oactoidl = static_cast<uint16_t>(toid.size());
    uds = {a, b};
    desc.dcb_kpdcwd.dcbmrsz = 17;
    desc.dcb_kpdcwd.dcbuds = uds.data();
    desc.dcb_kpdcwd.dcbnuds = 2;
    desc.cno_kpdcwd = 21;
  }
  // What the two-task layer does once the value is taken.
  void release() {
    for (std::string *s : {&name1, &name2, &schema, &type, &toid}) s->assign(s->size(), '#');
    memset(uds.data(), 0xa5, uds.size() * sizeof(udsdef));
  }
};

TEST(ResultSets, TheStatementKeepsCopiesOfTheDescription) {
  for (int32_t level : {5, 4}) {
    SCOPED_TRACE(level);
    Query q({}, level);
    ResultSet rs;
    q.stm->uds_kpdStm = nullptr;
    q.stm->SvcCtx_kpdStm = nullptr;
    ASSERT_EQ(kpudc2r(&rs.desc, q.stm, &q.srv->Hst_kpdSrv), 0);
    rs.release();
    EXPECT_EQ(q.stm->numCols_kpdStm, 2u);
    EXPECT_EQ(q.stm->Crsr_kpdStm, 21);
    EXPECT_EQ(q.stm->V7StmtHndl_kpdStm.kpucxcno, 21);
    EXPECT_EQ(q.stm->StmtType_kpdStm, 1u);
    EXPECT_EQ(q.stm->SvcCtx_kpdStm, q.svc);
    ASSERT_NE(q.stm->uds_kpdStm, nullptr);
    const udsdef &b = q.stm->uds_kpdStm[1];
    EXPECT_EQ(std::string(q.stm->uds_kpdStm[0].udscolnm, q.stm->uds_kpdStm[0].udscolnl), "ENAME");
    EXPECT_EQ(std::string(b.udscolnm, b.udscolnl), "HIRED");
    EXPECT_EQ(std::string(b.udssnm, b.udssnl), "SCOTT");
    EXPECT_EQ(std::string(b.udstnm, b.udstnl), "T");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b.udsoac.oactoid), b.udsoac.oactoidl), "0123456789abcdef");
    const uint32_t flags = gh(q.stm)->Flags_kpdGH;
    if (level == 5) {
      EXPECT_EQ(flags & 0xc00u, 0xc00u);
      EXPECT_EQ(chain(q.stm), (std::vector<uint16_t>{1, 2}));
      ASSERT_NE(q.stm->v8scctx_kpdStm, nullptr);
      EXPECT_EQ(q.stm->v8scctx_kpdStm->cno_kpdcctx, 21);
    } else {
      EXPECT_EQ(flags & 0xc00u, 0x400u);
      EXPECT_EQ(q.stm->kpuuc_kpdStm, nullptr);
    }
  }
}

// A define of type 116 takes a result set: the cursor description the
// column brought builds the statement handle that the define's element
// names, as a received result set does.
TEST(ResultSets, AResultSetDefineBuildsItsStatement) {
  Query q({}, 5);
  ResultSet rs;
  q.stm->uds_kpdStm = nullptr;
  q.stm->SvcCtx_kpdStm = nullptr;
  uint32_t outlen = 0, bytes = 0;
  int32_t untrunc = 0;
  uint8_t piece = 0;
  ASSERT_EQ(0, kpcxk2u(&q.srv->Hst_kpdSrv, nullptr, 116, q.stm, 4, reinterpret_cast<const uint8_t *>(&rs.desc),
                       sizeof rs.desc, &outlen, &untrunc, &piece, &bytes, 0));
  rs.release();
  EXPECT_EQ(outlen, 4u);
  EXPECT_EQ(q.stm->numCols_kpdStm, 2u);
  EXPECT_EQ(q.stm->Crsr_kpdStm, 21);
  EXPECT_EQ(gh(q.stm)->Flags_kpdGH & 0xc00u, 0xc00u);
  // Anything but a statement handle is no place for a result set.
  kpdStm *none = nullptr;
  EXPECT_EQ(932, kpcxk2u(&q.srv->Hst_kpdSrv, nullptr, 116, &none, 4, reinterpret_cast<const uint8_t *>(&rs.desc),
                         sizeof rs.desc, &outlen, &untrunc, &piece, &bytes, 0));
}

}  // namespace
}  // namespace describesetup

namespace describesetup {
namespace {

// A result set that arrives as a value on the wire: the cursor's
// description at level 5, its number alone at level 4, received through
// the result-set routine into a statement handle of the connection's
// service context. The statement is built as a described query on the
// server's cursor, and the stream stays in step behind the value.
TEST(ResultSets, AResultSetReceivedOffTheWireBuildsTheStatement) {
  for (int level : {5, 4}) {
    SCOPED_TRACE(level);
    Query q({}, level);
    q.stm->uds_kpdStm = nullptr;
    q.stm->numCols_kpdStm = 0;
    TwoTaskPair p(4096, 4096, level, 1);
    for (hstdef *h : {p.A(), p.B()}) {
      h->hsttti[TTC_T_RSET] = 26;  // the result-set routine
      h->hsttti[TTC_T_CUR] = 1;
    }
    // The connection the value arrives on belongs to the query's service.
    p.A()->hstv8Svc = q.svc;
    ResultSet rs;
    int32_t word = 0;
    if (level == 5) {
      ASSERT_EQ(0, ttcmove(p.B(), &rs.desc, sizeof rs.desc, TTC_T_CWD, TTC_SEND, &word));
    } else {
      int32_t cursor = 21;
      ASSERT_EQ(0, ttcmove(p.B(), &cursor, sizeof cursor, TTC_T_CUR, TTC_SEND, &word));
    }
    const uint8_t marker = 0x5A;
    ASSERT_EQ(0, ttcsndb(p.B(), &marker, 1));
    ttcpeer_flush(p.B());
    // What the server sent is gone from the client's view once received.
    rs.release();
    word = 0;
    ASSERT_EQ(0, ttcmove(p.A(), q.stm, sizeof *q.stm, TTC_T_RSET, TTC_RECEIVE, &word));
    EXPECT_EQ(4, word);
    uint8_t next = 0;
    ASSERT_EQ(0, ttcrcvb(p.A(), &next, 1));
    EXPECT_EQ(marker, next);
    EXPECT_EQ(q.stm->Crsr_kpdStm, 21);
    EXPECT_EQ(q.stm->V7StmtHndl_kpdStm.kpucxcno, 21);
    EXPECT_EQ(q.stm->StmtType_kpdStm, 1u);
    EXPECT_EQ(q.stm->SvcCtx_kpdStm, q.svc);
    const uint32_t flags = gh(q.stm)->Flags_kpdGH;
    if (level == 5) {
      // Described with the columns the description gave, names copied.
      EXPECT_EQ(flags & 0xc00u, 0xc00u);
      ASSERT_EQ(q.stm->numCols_kpdStm, 2u);
      ASSERT_NE(q.stm->uds_kpdStm, nullptr);
      const udsdef &a = q.stm->uds_kpdStm[0];
      const udsdef &b = q.stm->uds_kpdStm[1];
      EXPECT_EQ(a.udsoac.oacdty, 1);
      EXPECT_EQ(b.udsoac.oacdty, 12);
      EXPECT_EQ(std::string(a.udscolnm, a.udscolnl), "ENAME");
      EXPECT_EQ(std::string(b.udscolnm, b.udscolnl), "HIRED");
      EXPECT_EQ(std::string(b.udssnm, b.udssnl), "SCOTT");
      EXPECT_EQ(q.stm->rowsiz_kpdStm, 17u);
      EXPECT_EQ(chain(q.stm), (std::vector<uint16_t>{1, 2}));
      ASSERT_NE(q.stm->v8scctx_kpdStm, nullptr);
      EXPECT_EQ(q.stm->v8scctx_kpdStm->cno_kpdcctx, 21);
    } else {
      // Only the cursor number travels: executed, not described.
      EXPECT_EQ(flags & 0xc00u, 0x400u);
      EXPECT_EQ(q.stm->numCols_kpdStm, 0u);
    }
  }
}

}  // namespace
}  // namespace describesetup
