// The session's cursor cache, its close and cancel lists, and the
// piggy-back routines that hand them to the driver, driven directly over a
// service context whose server is at protocol level 5.
#include <string.h>

#include <vector>

#include "callif/callif_fixture.h"
#include "callif/cursors/cursor_cache.h"
#include "callif/sessions/sessions.h"
#include "twotask/failover/failover_context.h"

namespace {

using callif::Env;
using callif::gh;

struct Cache {
  Env e;
  kpdSvc *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  kpdSrv *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  kpdUsr *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  hstdef *hst = &srv->Hst_kpdSrv;
  Cache(int32_t protocol = 5) {
    hst->hstpro = protocol;
    svc->Server_kpdSvc = srv;
    svc->User_kpdSvc = usr;
    hst->hstv8Svc = svc;
  }
  ~Cache() { kpucfac(usr); }
  kpdStm *statement(int32_t cursor) {
    auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    stm->Crsr_kpdStm = cursor;
    EXPECT_EQ(kpuc_svnwcsr(srv, usr, stm), 0);
    return stm;
  }
  std::vector<int32_t> bucket(int i) const {
    std::vector<int32_t> out;
    for (const kpdcctx *c = usr->bkt_kpdUsr[i].head_kpdBkt; c != nullptr; c = c->next_kpdcctx)
      out.push_back(c->cno_kpdcctx);
    return out;
  }
  std::vector<int32_t> close_list() const {
    std::vector<int32_t> out;
    for (const kpdcctx *c = usr->iclst_kpdUsr; c != nullptr; c = c->next_kpdcctx) out.push_back(c->cno_kpdcctx);
    return out;
  }
};

TEST(CursorCache, CursorsSevenAndFourteenShareBucketZero) {
  Cache k;
  kpdStm *s7 = k.statement(7);
  kpdStm *s14 = k.statement(14);
  kpdStm *s15 = k.statement(15);
  EXPECT_EQ(k.bucket(0), (std::vector<int32_t>{14, 7}));
  EXPECT_EQ(k.usr->bkt_kpdUsr[0].cnt_kpdBkt, 2u);
  EXPECT_EQ(k.bucket(1), (std::vector<int32_t>{15}));
  // Protocol 5 links the version-8 context.
  ASSERT_NE(s7->v8scctx_kpdStm, nullptr);
  EXPECT_EQ(s7->v7scctx_kpdStm, nullptr);
  // Giving up 7 takes exactly its entry out, 14 stays.
  kpucivscc(s7->v8scctx_kpdStm);
  EXPECT_EQ(k.bucket(0), (std::vector<int32_t>{14}));
  EXPECT_EQ(k.close_list(), (std::vector<int32_t>{7}));
  EXPECT_EQ(s7->v8scctx_kpdStm, nullptr);
  // An entry of the same number and session on another server is another
  // entry.
  auto *other = k.e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  kpdcctx *foreign = nullptr;
  ASSERT_EQ(kpuccc(other, k.usr, nullptr, 14, KPUC_INUSE, &foreign), 0);
  kpucic(foreign, nullptr, k.usr);
  EXPECT_EQ(k.bucket(0), (std::vector<int32_t>{14, 14}));
  kpucivscc(s14->v8scctx_kpdStm);
  ASSERT_EQ(k.bucket(0), (std::vector<int32_t>{14}));
  EXPECT_EQ(k.usr->bkt_kpdUsr[0].head_kpdBkt, foreign);
  EXPECT_EQ(k.usr->bkt_kpdUsr[0].cnt_kpdBkt, 1u);
  kpuculnc(foreign);
  kpucfc(foreign);
  EXPECT_EQ(k.bucket(0), std::vector<int32_t>{});
  // A statement without a server cursor is not cached; protocol 4 links
  // the version-7 context.
  kpdStm *none = k.statement(0);
  EXPECT_EQ(none->v8scctx_kpdStm, nullptr);
  k.hst->hstpro = 4;
  kpdStm *old = k.statement(21);
  EXPECT_NE(old->v7scctx_kpdStm, nullptr);
  EXPECT_EQ(old->v8scctx_kpdStm, nullptr);
  (void)s15;
}

TEST(CursorCache, ReuseCheck) {
  Cache k;
  kpdStm *stm = k.statement(9);
  int32_t reusable = -1;
  ASSERT_EQ(kpuc_chkcsr(k.srv, k.usr, stm, &reusable), 0);
  EXPECT_EQ(reusable, 1);
  EXPECT_EQ(stm->Crsr_kpdStm, 9);
  // On another session the cursor goes to the close list and the
  // statement forgets it.
  auto *other = k.e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  stm->V7StmtHndl_kpdStm.kpucxcno = 9;
  ASSERT_EQ(kpuc_chkcsr(k.srv, other, stm, &reusable), 0);
  EXPECT_EQ(reusable, 0);
  EXPECT_EQ(stm->Crsr_kpdStm, 0);
  EXPECT_EQ(stm->V7StmtHndl_kpdStm.kpucxcno, 0);
  EXPECT_EQ(stm->v8scctx_kpdStm, nullptr);
  EXPECT_EQ(k.close_list(), (std::vector<int32_t>{9}));
  EXPECT_EQ(k.bucket(2), std::vector<int32_t>{});
  // A statement whose context waits on the close list is not reusable
  // and the context is not listed twice.
  kpdStm *again = k.statement(16);
  kpdcctx *c = again->v8scctx_kpdStm;
  kpucivscc(c);
  again->v8scctx_kpdStm = c;
  ASSERT_EQ(kpuc_chkcsr(k.srv, k.usr, again, &reusable), 0);
  EXPECT_EQ(reusable, 0);
  EXPECT_EQ(k.close_list(), (std::vector<int32_t>{16, 9}));
}

// On a connection with a failover record a statement's cursor is reused
// while no failover came between its execute and now (the generations
// agree) and during a replay; a cursor of the connection that was lost
// goes to the close list.
TEST(CursorCache, ReuseAcrossAFailover) {
  Cache k;
  kwfcsch fo{};
  fo.cur_kwfcsch.kwfnrgen = 4;
  k.srv->Failover_kpdSrv = &fo;
  kwfcstm rec{};
  kpdStm *stm = k.statement(9);
  stm->Failover_kpdStm = &rec;
  const struct {
    uint32_t gen;
    uint32_t replay;
    int32_t reusable;
  } cases[] = {{4, 0, 1}, {4, 1, 1}, {2, 1, 1}, {2, 0, 0}};
  for (const auto &c : cases) {
    rec.gen_kwfcstm = c.gen;
    fo.replay_kwfcsch = c.replay;
    int32_t reusable = -1;
    ASSERT_EQ(kpuc_chkcsr(k.srv, k.usr, stm, &reusable), 0);
    EXPECT_EQ(reusable, c.reusable) << c.gen << " " << c.replay;
  }
  EXPECT_EQ(stm->Crsr_kpdStm, 0);
  EXPECT_EQ(k.close_list(), (std::vector<int32_t>{9}));
  stm->Failover_kpdStm = nullptr;
  k.srv->Failover_kpdSrv = nullptr;
}

TEST(CursorCache, CloseListPiggyBack) {
  Cache k;
  kpdStm *a = k.statement(3);
  kpdStm *b = k.statement(10);
  kpucivscc(a->v8scctx_kpdStm);
  kpucivscc(b->v8scctx_kpdStm);
  pisdef pis;
  memset(&pis, 0, sizeof pis);
  // Calls that carry no lists.
  for (uint32_t code : {59u, 69u, 81u, 82u, 84u, 88u, 89u, 90u}) EXPECT_EQ(kpupcca(k.hst, code, &pis, 1), 0) << code;
  EXPECT_EQ(k.close_list(), (std::vector<int32_t>{10, 3}));
  ASSERT_EQ(kpupcca(k.hst, 94, &pis, 1), 1);
  ASSERT_EQ(pis.piscca.ccacnl, 2u);
  EXPECT_EQ(pis.piscca.ccacsn[0], 10u);
  EXPECT_EQ(pis.piscca.ccacsn[1], 3u);
  EXPECT_EQ(k.usr->iclst_kpdUsr->flg_kpdcctx, KPUC_ANNOUNCED);
  EXPECT_EQ(kpupcca(k.hst, 94, &pis, 2), 0);
  EXPECT_EQ(k.close_list(), std::vector<int32_t>{});
  EXPECT_EQ(k.usr->niclst_kpdUsr, 0u);
  EXPECT_EQ(pis.piscca.ccacsn, nullptr);
  // Nothing waiting: nothing to send; no service context: nothing at all.
  EXPECT_EQ(kpupcca(k.hst, 94, &pis, 1), 0);
  k.hst->hstv8Svc = nullptr;
  EXPECT_EQ(kpupcca(k.hst, 94, &pis, 1), 0);
}

TEST(CursorCache, CancelListPiggyBack) {
  Cache k;
  kpdStm *a = k.statement(5);
  ASSERT_EQ(kpuccan(a->v8scctx_kpdStm), 0);
  pisdef pis;
  memset(&pis, 0, sizeof pis);
  EXPECT_EQ(kpupcana(k.hst, 59, &pis, 1), 0);
  ASSERT_EQ(kpupcana(k.hst, 3, &pis, 1), 1);
  ASSERT_EQ(pis.piscca.ccacnl, 1u);
  EXPECT_EQ(pis.piscca.ccacsn[0], 5u);
  EXPECT_EQ(kpupcana(k.hst, 3, &pis, 2), 0);
  EXPECT_EQ(k.usr->cclst_kpdUsr, nullptr);
  EXPECT_EQ(k.usr->ncclst_kpdUsr, 0u);
  // The cursor itself stays cached.
  EXPECT_EQ(k.bucket(5), (std::vector<int32_t>{5}));
}

TEST(CursorCache, SessionSwitchPiggyBack) {
  Cache k;
  pisdef pis;
  memset(&pis, 0, sizeof pis);
  k.usr->Sesid_kpdUsr = {17, 4242};
  // A session not begun sends nothing.
  EXPECT_EQ(kpupses(k.hst, 94, &pis, 1), 0);
  gh(k.usr)->Flags_kpdGH |= KPU_USR_BEGUN;
  ASSERT_EQ(kpupses(k.hst, 94, &pis, 1), 1);
  EXPECT_EQ(pis.pissd2.sididx, 17u);
  EXPECT_EQ(pis.pissd2.sidser, 4242u);
  EXPECT_EQ(pis.pissd2.sidopc, 1);
  gh(k.svc)->Flags_kpdGH |= KPU_SVC_SESSWITCH;
  EXPECT_EQ(kpupses(k.hst, 94, &pis, 2), 0);
  EXPECT_EQ(gh(k.svc)->Flags_kpdGH & KPU_SVC_SESSWITCH, 0u);
  EXPECT_EQ(k.srv->actses_kpdSrv.sesidx, 17u);
  EXPECT_EQ(k.srv->actses_kpdSrv.sesser, 4242u);
  // Already the server's active session and not marked: nothing to send.
  EXPECT_EQ(kpupses(k.hst, 94, &pis, 1), 0);
  // Marked for a switch: sent again.
  gh(k.svc)->Flags_kpdGH |= KPU_SVC_SESSWITCH;
  EXPECT_EQ(kpupses(k.hst, 94, &pis, 1), 1);
  // A migratable session: operation 3, and the active session is cleared
  // after the call.
  gh(k.usr)->Flags_kpdGH |= KPU_USR_MIGRATABLE;
  ASSERT_EQ(kpupses(k.hst, 94, &pis, 1), 1);
  EXPECT_EQ(pis.pissd2.sidopc, 3);
  EXPECT_EQ(kpupses(k.hst, 94, &pis, 2), 0);
  EXPECT_EQ(k.srv->actses_kpdSrv.sesidx, 0u);
}

TEST(CursorCache, TransactionCarriedWithACall) {
  Cache k;
  auto *txn = k.e.alloc<kpdTxn>(KPU_HTYPE_TRANS);
  k.svc->Txtion_kpdSvc = txn;
  pisdef pis;
  memset(&pis, 0, sizeof pis);
  EXPECT_EQ(kpuptxn(k.hst, 94, &pis, 1), 0);
  txn->Pigback_kpdTxn = 1;
  txn->Timeout_kpdTxn = 60;
  txn->Jqvflgs_kpdTxn = 0x4;
  ASSERT_EQ(kpuptxn(k.hst, 94, &pis, 1), 1);
  EXPECT_EQ(pis.pisxid.xidopc, 1);
  EXPECT_EQ(pis.pisxid.xidtim, 60);
  EXPECT_EQ(pis.pisxid.xidflg, 0x4u);
  EXPECT_EQ(pis.pisxid.xidapp, &txn->Appval_kpdTxn);
  EXPECT_EQ(pis.pisxid.xidxid, nullptr);
  EXPECT_EQ(kpuptxn(k.hst, 94, &pis, 2), 0);
  EXPECT_EQ(txn->Pigback_kpdTxn, 0u);
}

// Moving a session's cache to the close list keeps only the cursors of
// protocol-5 connections for the server to close.
TEST(CursorCache, SessionCacheToTheCloseList) {
  Cache k;
  kpdStm *a = k.statement(1);
  kpdStm *b = k.statement(8);
  auto *srv4 = k.e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  srv4->Hst_kpdSrv.hstpro = 4;
  auto *c = k.e.alloc<kpdStm>(KPU_HTYPE_STMT);
  c->Crsr_kpdStm = 2;
  ASSERT_EQ(kpuc_svnwcsr(srv4, k.usr, c), 0);
  ASSERT_NE(c->v7scctx_kpdStm, nullptr);
  ASSERT_EQ(kpuccan(a->v8scctx_kpdStm), 0);
  kpucia(k.usr);
  for (int i = 0; i < KPU_USR_BUCKETS; ++i) EXPECT_EQ(k.usr->bkt_kpdUsr[i].head_kpdBkt, nullptr) << i;
  EXPECT_EQ(a->v8scctx_kpdStm, nullptr);
  EXPECT_EQ(b->v8scctx_kpdStm, nullptr);
  EXPECT_EQ(c->v7scctx_kpdStm, nullptr);
  EXPECT_EQ(k.usr->ncclst_kpdUsr, 0u);
  std::vector<int32_t> closing = k.close_list();
  EXPECT_EQ(closing.size(), 2u);
  // Freeing the whole cache empties everything.
  kpdStm *d = k.statement(4);
  EXPECT_EQ(kpucfac(k.usr), 0);
  EXPECT_EQ(d->v8scctx_kpdStm, nullptr);
  EXPECT_EQ(k.usr->iclst_kpdUsr, nullptr);
  EXPECT_EQ(k.usr->niclst_kpdUsr, 0u);
}

}  // namespace
