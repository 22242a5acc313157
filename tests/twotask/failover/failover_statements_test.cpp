// The failover bookkeeping around an execute, on connections without a
// failover context (a descriptor without FAILOVER_MODE): the execute gets
// its server's host extension, and the statement's failover record is left
// as the statement reset made it.
#include <gtest/gtest.h>

#include <memory>

#include "callif/handles/handle_records.h"
#include "twotask/failover/failover_records.h"
#include "twotask/failover/failover_statements.h"

TEST(FailoverStatements, TheExecuteGetsItsServersHostExtension) {
  auto srv = std::make_unique<kpdSrv>();
  auto svc = std::make_unique<kpdSvc>();
  auto stm = std::make_unique<kpdStm>();
  auto ext = std::make_unique<hstex1>();
  kwfcstm record{};
  record.chk_kwfcstm = KWFCSTM_CHECK;
  record.rows_kwfcstm = 7;
  record.hash_kwfcstm = 0x1234;
  stm->Failover_kpdStm = &record;
  // No service context, or one without a server: nothing to hand back.
  EXPECT_EQ(nullptr, kwfcsc(stm.get(), nullptr, 5, 0, 0));
  stm->SvcCtx_kpdStm = svc.get();
  EXPECT_EQ(nullptr, kwfcsc(stm.get(), nullptr, 5, 0, 0));
  EXPECT_EQ(nullptr, kwfcsc(nullptr, nullptr, 5, 0, 0));
  svc->Server_kpdSvc = srv.get();
  srv->Hst_kpdSrv.hsteun.hstext = ext.get();
  stm->StmtType_kpdStm = 1;
  EXPECT_EQ(ext.get(), kwfcsc(stm.get(), srv->Failover_kpdSrv, 5, 2, 0x20));
  const uint32_t snapshot[2] = {11, 12};
  kwfcmes(stm.get(), srv->Failover_kpdSrv, snapshot, 0);
  // Without a failover context the record keeps what it had.
  EXPECT_EQ(KWFCSTM_CHECK, record.chk_kwfcstm);
  EXPECT_EQ(7u, record.rows_kwfcstm);
  EXPECT_EQ(0x1234u, record.hash_kwfcstm);
  EXPECT_EQ(0u, record.iters_kwfcstm);
  EXPECT_EQ(nullptr, record.snap_kwfcstm);
}
