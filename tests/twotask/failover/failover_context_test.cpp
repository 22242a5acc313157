// The failover pieces that need no server: the instance answer's length
// check, the fetch bookkeeping and its answers, the mode report sent once,
// the host extension moved to the backup handle, the statement record
// filled around an execute, the session handle made ready for a new
// session begin, and the callback attribute.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "callif/attributes/attributes.h"
#include "callif/callif_fixture.h"
#include "callif/handles/handle_records.h"
#include "callif/sessions/sessions.h"
#include "twotask/failover/failover_context.h"
#include "twotask/failover/failover_init.h"
#include "twotask/failover/failover_statements.h"
#include "twotask/host/upi.h"

namespace failovercontext {
namespace {

using callif::Env;
using callif::gh;

std::unique_ptr<kwfcsch> context(uint32_t type) {
  std::unique_ptr<kwfcsch> ctx(new kwfcsch{});
  ctx->chk_kwfcsch = KWFCSCH_CHECK;
  ctx->type_kwfcsch = type;
  ctx->method_kwfcsch = KWFN_METHOD_BASIC;
  return ctx;
}

// The answer's text length is the peer's: one longer than the buffer is
// refused before anything is copied.
TEST(FailoverInstanceAnswer, ATextLongerThanItsBufferIsRefused) {
  auto ctx = context(KWFN_TYPE_SESSION);
  std::unique_ptr<kwfnii> answer(new kwfnii{});
  memset(answer->kwfniitxt, 'x', sizeof answer->kwfniitxt);
  answer->kwfniiw1 = 7;
  struct Case {
    uint16_t length;
    int32_t result;
  } cases[] = {{4097, 3106}, {65535, 3106}, {4096, 0}, {5, 0}};
  for (const Case &c : cases) {
    std::unique_ptr<kwfnrec> rec(new kwfnrec{});
    answer->kwfniitxl = c.length;
    EXPECT_EQ(c.result, kwfcsis(ctx.get(), answer.get(), rec.get())) << c.length;
    EXPECT_EQ(c.result == 0 ? c.length : 0u, rec->kwfnrtxl) << c.length;
    EXPECT_EQ(c.result == 0 ? 7u : 0u, rec->kwfnrw1) << c.length;
  }
}

// The fetch bookkeeping: nothing without failover, -2 for a bad record,
// rows counted while no failover happened, and 25401 for a statement that
// cannot be replayed, again at every later fetch.
TEST(FailoverFetch, BookkeepingAndTheStatementsThatCannotBeReplayed) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  ASSERT_NE(nullptr, stm->Failover_kpdStm);
  kwfcstm *rec = stm->Failover_kpdStm;
  EXPECT_EQ(0, kwfcpfc(nullptr, stm, 0, e.err, 10));
  auto none = context(KWFN_TYPE_NONE);
  EXPECT_EQ(0, kwfcpfc(none.get(), stm, 0, e.err, 10));
  auto session = context(KWFN_TYPE_SESSION);
  session->chk_kwfcsch = 1;
  EXPECT_EQ(-2, kwfcpfc(session.get(), stm, 0, e.err, 10));
  session->chk_kwfcsch = KWFCSCH_CHECK;
  // Same generation: the rows asked for are counted.
  EXPECT_EQ(0, kwfcpfc(session.get(), stm, 0, e.err, 10));
  EXPECT_EQ(0, kwfcpfc(session.get(), stm, 0, e.err, 5));
  EXPECT_EQ(15u, rec->rows_kwfcstm);
  // After a failover a session-only failover cannot replay the query.
  session->cur_kwfcsch.kwfnrgen = 2;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(KWFC_NOREPLAY, kwfcpfc(session.get(), stm, 0, e.err, 10)) << i;
    EXPECT_EQ(KWFC_NOREPLAY, e.error()) << i;
  }
  EXPECT_EQ(1, rec->flags_kwfcstm & 0x01);
  // A statement marked so (as when its snapshot could not be kept) gives
  // 25401 under a replay type too.
  auto select = context(KWFN_TYPE_SELECT);
  EXPECT_EQ(KWFC_NOREPLAY, kwfcpfc(select.get(), stm, 0, e.err, 10));
  stm->Failover_kpdStm->chk_kwfcstm = 5;
  EXPECT_EQ(-2, kwfcpfc(select.get(), stm, 0, e.err, 10));
  stm->Failover_kpdStm->chk_kwfcstm = KWFCSTM_CHECK;
}

// Around the execute of a query: the record starts over with the
// execute's arguments, and after it keeps the connection's generation and
// (replay types) the output snapshot.
TEST(FailoverFetch, TheExecuteFillsTheStatementsRecord) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  kwfcstm *rec = stm->Failover_kpdStm;
  stm->StmtType_kpdStm = 1;
  rec->hash_kwfcstm = 99;
  rec->rows_kwfcstm = 40;
  auto ctx = context(KWFN_TYPE_SELECT);
  ctx->cur_kwfcsch.kwfnrgen = 4;
  kwfcsc(stm, ctx.get(), 3, 1, 0x20);
  EXPECT_EQ(0u, rec->hash_kwfcstm);
  EXPECT_EQ(0u, rec->rows_kwfcstm);
  EXPECT_EQ(3u, rec->iters_kwfcstm);
  EXPECT_EQ(1u, rec->rowoff_kwfcstm);
  EXPECT_EQ(0x20u, rec->mode_kwfcstm);
  const uint32_t snapshot[2] = {0x11223344u, 0x55667788u};
  kwfcmes(stm, ctx.get(), snapshot, 0);
  EXPECT_EQ(4u, rec->gen_kwfcstm);
  ASSERT_NE(nullptr, rec->snap_kwfcstm);
  EXPECT_EQ(0, memcmp(static_cast<kpdSnp *>(rec->snap_kwfcstm)->SCN_kpdSnp, snapshot, 8));
  // The rows the program receives go into the hash.
  const uint32_t before = rec->hash_kwfcstm;
  kwfcmfs(rec, "row", 3);
  EXPECT_NE(before, rec->hash_kwfcstm);
  kpufdesc(rec->snap_kwfcstm, KPU_DTYPE_SNAP);
  rec->snap_kwfcstm = nullptr;
  // A statement other than a query keeps its record as it was.
  stm->StmtType_kpdStm = 2;
  rec->rows_kwfcstm = 8;
  kwfcsc(stm, ctx.get(), 1, 0, 0);
  EXPECT_EQ(8u, rec->rows_kwfcstm);
}

// The mode goes to the server once per connection, and only for a
// connection with failover.
TEST(FailoverMode, ReportedOnceAheadOfACall) {
  auto svc = std::make_unique<kpdSvc>();
  auto hst = std::make_unique<hstdef>();
  hst->hstv8Svc = svc.get();
  pisdef pis;
  auto ctx = context(KWFN_TYPE_SELECT);
  EXPECT_EQ(0, kwfcfoi(hst.get(), 94, &pis, 1));  // no context on the service
  svc->Failover_kpdSvc = ctx.get();
  EXPECT_EQ(0, kwfcfoi(hst.get(), 94, &pis, 2));  // only before the call
  ASSERT_EQ(1, kwfcfoi(hst.get(), 94, &pis, 1));
  EXPECT_EQ(KWFN_TYPE_SELECT, pis.pisfoi.foityp);
  EXPECT_EQ(static_cast<uint32_t>(KWFN_METHOD_BASIC), pis.pisfoi.foimet);
  EXPECT_EQ(0u, pis.pisfoi.foisit);
  EXPECT_EQ(0, kwfcfoi(hst.get(), 94, &pis, 1));
  auto none = context(KWFN_TYPE_NONE);
  svc->Failover_kpdSvc = none.get();
  EXPECT_EQ(0, kwfcfoi(hst.get(), 94, &pis, 1));
}

// Before a dead connection is detached its extension (the cursors'
// client state) moves to the backup handle and the backup's to it; each
// handle keeps its network handle word.
TEST(FailoverExtension, MovesToTheBackupKeepingTheNetworkHandle) {
  auto srv = std::make_unique<kpdSrv>();
  auto backup = std::make_unique<kpdSrv>();
  auto mine = std::make_unique<hstex1>();
  auto theirs = std::make_unique<hstex1>();
  int net_a = 0, net_b = 0;
  mine->hx1nblk.hstnbtni = &net_a;
  theirs->hx1nblk.hstnbtni = &net_b;
  srv->Hst_kpdSrv.hsteun.hstext = mine.get();
  backup->Hst_kpdSrv.hsteun.hstext = theirs.get();
  auto ctx = context(KWFN_TYPE_SESSION);
  ctx->bsrv_kwfcsch = backup.get();
  // Without a context, or with type NONE, nothing moves.
  kwfcshdl(srv.get(), nullptr);
  EXPECT_EQ(mine.get(), srv->Hst_kpdSrv.hsteun.hstext);
  auto none = context(KWFN_TYPE_NONE);
  srv->Failover_kpdSrv = none.get();
  kwfcshdl(srv.get(), nullptr);
  EXPECT_EQ(mine.get(), srv->Hst_kpdSrv.hsteun.hstext);
  srv->Failover_kpdSrv = ctx.get();
  kwfcshdl(srv.get(), nullptr);
  EXPECT_EQ(theirs.get(), srv->Hst_kpdSrv.hsteun.hstext);
  EXPECT_EQ(mine.get(), backup->Hst_kpdSrv.hsteun.hstext);
  EXPECT_EQ(&net_a, theirs->hx1nblk.hstnbtni);
  EXPECT_EQ(&net_b, mine->hx1nblk.hstnbtni);
  // A server without an extension leaves the backup's where it is.
  auto bare = std::make_unique<kpdSrv>();
  bare->Failover_kpdSrv = ctx.get();
  kwfcshdl(bare.get(), nullptr);
  EXPECT_EQ(nullptr, bare->Hst_kpdSrv.hsteun.hstext);
  EXPECT_EQ(mine.get(), backup->Hst_kpdSrv.hsteun.hstext);
}

// A session handle made ready for a new session begin: not begun, its
// stored credentials marked, no session id.
TEST(FailoverSessionHandle, ReadyForANewSessionBegin) {
  Env e;
  auto *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  ASSERT_EQ(0, kpusattr(usr, KPU_HTYPE_SESSION, const_cast<char *>("scott"), 5, 22, e.err));
  gh(usr)->Flags_kpdGH |= KPU_USR_BEGUN | KPU_USR_PRIMARY;
  gh(usr)->Flags_kpdGH &= ~KPU_USR_OWNUSER;
  usr->Sesid_kpdUsr.sesidx = 17;
  kwfccuh(usr);
  EXPECT_EQ(0u, gh(usr)->Flags_kpdGH & (KPU_USR_BEGUN | KPU_USR_PRIMARY));
  EXPECT_NE(0u, gh(usr)->Flags_kpdGH & KPU_USR_OWNUSER);
  EXPECT_EQ(0u, gh(usr)->Flags_kpdGH & KPU_USR_OWNPASS);
  EXPECT_EQ(0u, usr->Sesid_kpdUsr.sesidx);
}

int32_t some_callback(void *, void *, void *, uint32_t, uint32_t) { return 0; }

// The server attribute 43 installs the callback in the failover context;
// a server without a context takes none and gives none.
TEST(FailoverCallback, TheServerAttributeInstallsIt) {
  Env e;
  auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  int marker = 0;
  kwfccbk cb{some_callback, &marker};
  kwfccbk out{nullptr, nullptr};
  EXPECT_NE(0, kpusattr(srv, KPU_HTYPE_SERVER, &cb, 0, 43, e.err));
  auto ctx = context(KWFN_TYPE_SESSION);
  srv->Failover_kpdSrv = ctx.get();
  EXPECT_EQ(0, kpugattr(srv, KPU_HTYPE_SERVER, &out, nullptr, 43, e.err));
  EXPECT_EQ(nullptr, out.kwfccbfn);  // none installed yet
  ASSERT_EQ(0, kpusattr(srv, KPU_HTYPE_SERVER, &cb, 0, 43, e.err));
  EXPECT_NE(0u, ctx->state_kwfcsch & KWFC_ST_CALLBACK);
  EXPECT_EQ(0, kpugattr(srv, KPU_HTYPE_SERVER, &out, nullptr, 43, e.err));
  EXPECT_EQ(&some_callback, out.kwfccbfn);
  EXPECT_EQ(&marker, out.kwfccbctx);
  srv->Failover_kpdSrv = nullptr;
}

}  // namespace
}  // namespace failovercontext
