// The driver's steps that work on a cursor context: a row received for a
// cursor context (message 7), the bind I/O vector (message 11) and the
// request for the long bind (message 12). Each sets the driver's next state
// in the per-call record and returns 0, or returns an error with its state
// kept for the next run.
#include "callif/defines/defines.h"
#include "callif/handles/handle_records.h"
#include "twotask/column/column_transfer.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/conversion/conversion_table.h"
#include "twotask/driver/two_task_driver.h"
#include "twotask/host/deferred_execute.h"

// The rows a statement asked for beyond its iterations are prefetch rows:
// every defined column turns from the program's buffers to its prefetch
// arrays (one value pointer, length, indicator and return code a row), where
// the fetch finds them later. The rows already delivered count as fetched.
extern "C" int32_t ttcSwitchToPref(struct kpucx *ctx) {
  auto *stm = ctx != nullptr ? static_cast<kpdStm *>(ctx->kpucxsth) : nullptr;
  if (stm == nullptr || stm->prefRows_kpdStm == 0) return TTC_ERR_NOPREFETCH;
  const uint16_t ncols = static_cast<uint16_t>(stm->numCols_kpdStm);
  for (uint16_t i = 0; i < ncols; ++i) {
    kpuuc *u = &stm->kpuuc_kpdStm[i];
    const auto *d = static_cast<const kpdDfn *>(u->kpuuchdl);
    if (d == nullptr) continue;
    u->kpuuctyp = static_cast<uint16_t>(u->kpuuctyp & ~KPUUC_DYNAMIC);
    u->kpuucuac.uacflg = static_cast<uint16_t>(u->kpuucuac.uacflg | UAC_PREFETCH);
    const oacdef &col = stm->uds_kpdStm[i].udsoac;
    const int32_t e = kpudsdk_setDfnKpuuc(
        u, i + 1u, d->prefPtrArr_kpdDfn, static_cast<int32_t>(col.oacmxl), col.oacdty, d->prefIndArr_kpdDfn,
        d->prefAlnArr_kpdDfn, d->prefRcArr_kpdDfn, static_cast<int32_t>(sizeof(void *)), 2, 2, 2,
        d->chrsetId_kpdDfn, d->chrsetForm_kpdDfn);
    if (e != 0) return e;
  }
  stm->rowCount_kpdStm += ctx->kpucxitn;
  return 0;
}

extern "C" int32_t ttcdrv_cursor_row(ucadef *uca) {
  hstdef *hst = uca->ucahst;
  kpucx *c = uca->ucacctx;
  rxhdef &rxh = uca->ucatti.ttirxh;
  if (c->kpucxsth != nullptr && (c->kpucxflg & KPUCX_FETCH) != 0 &&
      (c->kpucxlfl & KPUCX_L_PREFETCH) == 0 && c->kpucxnit == c->kpucxitn && hst->hstpro > 4) {
    int32_t e = ttcSwitchToPref(c);
    if (e != 0) return e;
    c->kpucxlfl |= KPUCX_L_PREFETCH;
    c->kpucxitn = 0;
    // The columns now name the prefetch arrays: the call offers their
    // memory in place of the program's buffers.
    if ((e = kpuxtkr(hst, c, uca)) != 0) return e;
  }
  const bool statement_rows = c->kpucxsth != nullptr && c->kpucxtyp != 1;
  const uint32_t i = statement_rows ? c->kpucxitn : rxh.rxhitn;
  const int32_t e = ttcacr(hst, uca->ucauac, uca->ucaiov, i, rxh.rxhcnt, c, uca->ucactyp);
  if (e != 0) return e;
  if (c->kpucxtyp != 1) ++c->kpucxitn;
  return 0;
}

extern "C" int32_t ttcdrv_bind_vector(ucadef *uca) {
  hstdef *hst = uca->ucahst;
  savdef *sav = &uca->ucacsv;
  rxhdef &rxh = uca->ucatti.ttirxh;
  kpucx *c = uca->ucacctx;
  if (c == nullptr) return TTC_ERR_NOCOLCTX;
  if (uca->ucasta == TTCDRV_S_BIND_IOV) {
    const int32_t e = ttcmove(hst, &rxh, sizeof rxh, TTC_T_RXH, TTC_RECEIVE, nullptr);
    if (e != 0) return e;
    if ((rxh.rxhflg & 0x04) == 0) {
      // No vector: every bind goes.
      c->kpucxtyp = 3;
      if (c->kpucxnbnd != 0) {
        rxh.rxhcnt = static_cast<uint16_t>(c->kpucxnbnd);
        uca->ucasta = TTCDRV_S_ROWS_TYPE;
      } else {
        uca->ucasta = TTCDRV_S_RECEIVE;
      }
      return 0;
    }
    sav->savvcp = c->kpucxbnd;
    sav->saviovs = rxh.rxhcnt + 256u * rxh.rxhitn;
    rxh.rxhitn = static_cast<uint16_t>(c->kpucxitn - 1);
    uca->ucasta = TTCDRV_S_BIND_IOV_BYTES;
  }
  // One flag byte per bind with a description, in the order of the list.
  // Bytes beyond the last bind are read and dropped, so that the stream
  // stays in step.
  while (sav->saviovs != 0) {
    const int32_t e = ttcmove(hst, &sav->savbuf, 1, TTC_T_BIN, TTC_RECEIVE, nullptr);
    if (e != 0) return e;
    --sav->saviovs;
    kpuuc *b = static_cast<kpuuc *>(sav->savvcp);
    if (b == nullptr) continue;
    b->kpuucioi = sav->savbuf;
    if ((sav->savbuf & 0x20) != 0) c->kpucxlfl |= KPUCX_L_SEND;
    if ((sav->savbuf & 0x10) != 0) c->kpucxlfl |= KPUCX_L_RECEIVE;
    kpuuc *n = b->kpuucnxt;
    while (n != nullptr && (n->kpuuctyp & KPUUC_DESCRIBED) == 0) n = n->kpuucnxt;
    sav->savvcp = n;
  }
  c->kpucxlfl |= KPUCX_L_VECTOR;
  rxh.rxhcnt = static_cast<uint16_t>(c->kpucxnbnd);
  uca->ucasta = (c->kpucxlfl & KPUCX_L_SEND) != 0 && (c->kpucxsth == nullptr || hst->hstpro != 5)
                    ? TTCDRV_S_ROWS_TYPE
                    : TTCDRV_S_RECEIVE;
  return 0;
}

extern "C" int32_t ttcdrv_long_bind(ucadef *uca) {
  hstdef *hst = uca->ucahst;
  savdef *sav = &uca->ucacsv;
  rxhdef &rxh = uca->ucatti.ttirxh;
  kpucx *c = uca->ucacctx;
  if (c == nullptr) return TTC_ERR_NOCOLCTX;
  int32_t e = 0;
  if (uca->ucasta == TTCDRV_S_LONG_BIND) {
    if ((e = ttcmove(hst, &rxh, sizeof rxh, TTC_T_RXH, TTC_RECEIVE, nullptr)) != 0) return e;
    uca->ucasta = TTCDRV_S_LONG_TYPE;
  }
  if (uca->ucasta == TTCDRV_S_LONG_TYPE) {
    const uint8_t type = TTC_MSG_RXD;
    if ((e = ttcsndb(hst, &type, 1)) != 0) return e;
    uca->ucasta = TTCDRV_S_LONG_SEND;
  }
  kpuuc *lng = c->kpucxlng;
  if (lng == nullptr) return TTC_ERR_NOLONG;
  sav->savvcp = lng;
  // The long bind's own descriptor, in cursor mode; the context goes along
  // so that a piecewise long bind finds its entry.
  e = ttcacs(hst, &lng->kpuucuac, lng->kpuucioi != 0 ? &lng->kpuucioi : nullptr, rxh.rxhitn, 1, c,
             0);
  if (e != 0) return e;
  ++rxh.rxhitn;
  --rxh.rxhnit;
  uca->ucasta = rxh.rxhnit != 0 ? TTCDRV_S_ROWS_TYPE : TTCDRV_S_RECEIVE;
  return 0;
}
