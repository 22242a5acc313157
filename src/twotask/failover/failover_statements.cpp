// The failover bookkeeping around a statement's execute and fetch.
//
// The bookkeeping serves only connections whose server handle has a
// failover context, and no attach makes one yet (kwfcinit leaves it
// absent): every statement's record stays as the statement reset made it,
// and no fetch hook is installed. The host extension is still handed back,
// since the execute works on it whether or not failover is configured.
#include "twotask/failover/failover_statements.h"

#include "callif/handles/handle_records.h"

extern "C" hstex1 *kwfcsc(kpdStm *stm, kwfcsch *ctx, uint32_t iters, uint32_t rowoff,
                          uint32_t mode) {
  (void)ctx;
  (void)iters;
  (void)rowoff;
  (void)mode;
  if (stm == nullptr || stm->SvcCtx_kpdStm == nullptr) return nullptr;
  kpdSrv *srv = stm->SvcCtx_kpdStm->Server_kpdSvc;
  if (srv == nullptr) return nullptr;
  return srv->Hst_kpdSrv.hsteun.hstext;
}

extern "C" void kwfcmes(kpdStm *stm, kwfcsch *ctx, const uint32_t snapshot[2], uint32_t flag) {
  (void)stm;
  (void)ctx;
  (void)snapshot;
  (void)flag;
}

extern "C" int32_t kwfcpfc(kwfcsch *ctx, kpdStm *stm, uint16_t orientation, kpdErr *err, uint32_t rows) {
  // Without a failover context there is nothing to count and nothing to
  // replay: the fetch goes ahead.
  (void)ctx;
  (void)stm;
  (void)orientation;
  (void)err;
  (void)rows;
  return 0;
}
