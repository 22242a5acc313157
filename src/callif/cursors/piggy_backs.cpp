// The piggy-back routines that the driver calls around each call of a
// connection at protocol level 5 and above: phase 1 before the call (1
// sends the routine's record as a piggy-back call), phase 2 after a
// piggy-back that went out. Each works for the service context that the
// connection's call runs for, and does nothing without one.
#include <string.h>

#include "callif/cursors/cursor_cache.h"
#include "callif/heaps/heaps.h"
#include "callif/sessions/sessions.h"
#include "twotask/failover/failover_init.h"
#include "twotask/host/upi.h"

extern "C" const ttcpft kpupft[] = {
    {107, kpupses}, {103, kpuptxn}, {106, kwfcfoi}, {120, kpupcana}, {105, kpupcca}, {0, nullptr},
};

namespace {

kpdSvc *service_of(hstdef *hst) { return static_cast<kpdSvc *>(hst->hstv8Svc); }
uint32_t flags_of(const void *h) { return static_cast<const kpdGH *>(h)->Flags_kpdGH; }

bool same_session(const sesdef &a, const sesdef &b) { return a.sesidx == b.sesidx && a.sesser == b.sesser; }

// A list of n cursor numbers to send: 1 with the record filled, 0 when
// there is none.
int32_t offer(kpdcca *rec, uint32_t *array, uint32_t n) {
  if (n == 0) return 0;
  rec->ccacsn = array;
  rec->ccacnl = n;
  return 1;
}

}  // namespace

extern "C" int32_t kpupses(hstdef *hst, uint32_t, pisdef *pis, int32_t phase) {
  kpdSvc *svc = service_of(hst);
  if (svc == nullptr) return 0;
  kpdUsr *usr = svc->User_kpdSvc;
  kpdSrv *srv = svc->Server_kpdSvc;
  if (usr == nullptr || srv == nullptr) return 0;
  kpdGH *sg = &svc->Gen_kpdSvc.Gen_kpdGHM;
  if (phase == 1) {
    if ((flags_of(usr) & KPU_USR_BEGUN) == 0) return 0;
    int32_t op = 1;
    if ((flags_of(usr) & KPU_USR_MIGRATABLE) != 0) {
      op = 3;
    } else if ((sg->Flags_kpdGH & KPU_SVC_SESSWITCH) == 0 && same_session(srv->actses_kpdSrv, usr->Sesid_kpdUsr)) {
      return 0;
    }
    siddf2 *rec = &pis->pissd2;
    memset(rec, 0, sizeof *rec);
    rec->sididx = usr->Sesid_kpdUsr.sesidx;
    rec->sidser = usr->Sesid_kpdUsr.sesser;
    rec->sidopc = op;
    return 1;
  }
  if ((flags_of(usr) & KPU_USR_MIGRATABLE) != 0) {
    memset(&srv->actses_kpdSrv, 0, sizeof srv->actses_kpdSrv);
  } else {
    sg->Flags_kpdGH &= ~KPU_SVC_SESSWITCH;
    srv->actses_kpdSrv = usr->Sesid_kpdUsr;
  }
  return 0;
}

extern "C" int32_t kpuptxn(hstdef *hst, uint32_t, pisdef *pis, int32_t phase) {
  kpdSvc *svc = service_of(hst);
  if (svc == nullptr) return 0;
  kpdTxn *txn = svc->Txtion_kpdSvc;
  if (txn == nullptr || txn->Pigback_kpdTxn == 0) return 0;
  if (phase != 1) {
    txn->Pigback_kpdTxn = 0;
    return 0;
  }
  // A transaction start carried with the call.
  xiddef *rec = &pis->pisxid;
  memset(rec, 0, sizeof *rec);
  rec->xidopc = 1;
  const xid_t *xid = txn->XID_kpdTxn;
  if (xid != nullptr) {
    rec->xidfmt = static_cast<uint32_t>(xid->formatID);
    rec->xidgln = static_cast<uint32_t>(xid->gtrid_length);
    rec->xidbln = static_cast<uint32_t>(xid->bqual_length);
    rec->xidxid = reinterpret_cast<ttcbyte *>(const_cast<char *>(xid->data));
    rec->xidlen = KPU_XID_DATA;
  }
  rec->xidflg = txn->Jqvflgs_kpdTxn;
  rec->xidtim = static_cast<int32_t>(txn->Timeout_kpdTxn);
  rec->xidapp = &txn->Appval_kpdTxn;
  return 1;
}

namespace {

// A cursor list's piggy-back: in phase 1 (unless the call carries no
// lists) the list's numbers from get, sent when there are any; after the
// call, release empties the list and frees the numbers.
int32_t cursor_list(hstdef *hst, uint32_t fcode, pisdef *pis, int32_t phase,
                    uint32_t (*get)(hstdef *, kpdUsr *, uint32_t **),
                    void (*release)(hstdef *, kpdSvc *, uint32_t *)) {
  kpdSvc *svc = service_of(hst);
  if (svc == nullptr || svc->User_kpdSvc == nullptr) return 0;
  kpdcca *rec = &pis->piscca;
  if (phase == 1) {
    if (kpucnolists(fcode) != 0) return 0;
    uint32_t *array = nullptr;
    const uint32_t n = get(hst, svc->User_kpdSvc, &array);
    return offer(rec, array, n);
  }
  release(hst, svc, rec->ccacsn);
  rec->ccacsn = nullptr;
  rec->ccacnl = 0;
  return 0;
}

uint32_t cancel_numbers(hstdef *, kpdUsr *usr, uint32_t **array) { return kpucgcanl(usr, array); }
void cancel_release(hstdef *, kpdSvc *svc, uint32_t *array) { kpucfcanl(svc->User_kpdSvc, array); }

uint32_t close_numbers(hstdef *hst, kpdUsr *, uint32_t **array) { return kpucgcl(hst, array, 0); }
void close_release(hstdef *hst, kpdSvc *svc, uint32_t *array) {
  if (array != nullptr)
    kpuhhfre(reinterpret_cast<kpdGH *>(svc->Gen_kpdSvc.Gen_kpdGHM.Env_kpdGH), array, "kpup csrlst free");
  kpucfcl(hst);
}

}  // namespace

extern "C" int32_t kpupcana(hstdef *hst, uint32_t fcode, pisdef *pis, int32_t phase) {
  return cursor_list(hst, fcode, pis, phase, cancel_numbers, cancel_release);
}

extern "C" int32_t kpupcca(hstdef *hst, uint32_t fcode, pisdef *pis, int32_t phase) {
  return cursor_list(hst, fcode, pis, phase, close_numbers, close_release);
}

extern "C" int32_t kpurcsc(kpdSvc *svc, uint32_t fcode, void *record, ucadef *uca, uint8_t *uac, ucacallf callp,
                           void *callc, struct kpucx *cctx, uint8_t ctyp, ucacal2f cal2p, void *cal2c,
                           int32_t *warning) {
  hstdef *hst = &svc->Server_kpdSvc->Hst_kpdSrv;
  hst->hstv8Svc = svc;
  hst->hstflg &= ~static_cast<uint32_t>(KPU_HST_WARNING);
  const int32_t r = upirtrc(hst, fcode, record, uca, uac, callp, callc, cctx, ctyp, cal2p, cal2c);
  if (warning != nullptr) *warning = (hst->hstflg & KPU_HST_WARNING) != 0 ? hst->hstwrn.wrnnum : 0;
  return r;
}
