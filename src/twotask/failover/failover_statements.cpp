// The failover bookkeeping around a statement's execute and fetch, and the
// replay of a query after a failover: executed again on the new
// connection and fetched forward to the program's row, the rows passed on
// the way checked against the hash of the rows fetched the first time.
#include "twotask/failover/failover_statements.h"

#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/execute/statement_execute.h"
#include "callif/fetch/fetch.h"
#include "callif/handles/handle_records.h"
#include "callif/handles/handles.h"
#include "callif/server/server.h"
#include "callif/statements/statements.h"
#include "kernel/hash/generic_hash.h"
#include "twotask/failover/failover_context.h"
#include "twotask/failover/failover_internal.h"

namespace {

// Flag of the statement record beside 0x01 (cannot be replayed): the rows
// fetched are chained into the record's hash.
constexpr uint16_t kHashRows = 0x02;

bool replay_type(const kwfcsch *ctx) {
  return (ctx->type_kwfcsch & (KWFN_TYPE_SELECT | KWFN_TYPE_TRANSACTIONAL)) != 0;
}

// The context and record serve a statement's bookkeeping: a valid context
// that asks for failover, and a valid record.
bool kept(const kwfcsch *ctx, const kwfcstm *rec) {
  return ctx != nullptr && kwfc_valid(ctx) && ctx->type_kwfcsch != KWFN_TYPE_NONE && rec != nullptr &&
         rec->chk_kwfcstm == KWFCSTM_CHECK;
}

hstex1 *extension_of(const kpdStm *stm) {
  if (stm == nullptr || stm->SvcCtx_kpdStm == nullptr) return nullptr;
  kpdSrv *srv = stm->SvcCtx_kpdStm->Server_kpdSvc;
  return srv != nullptr ? srv->Hst_kpdSrv.hsteun.hstext : nullptr;
}

// The value buffers of the statement's defines for rows rows: the rows
// a replay passed must not reach the program.
void clear_defines(kpdStm *stm, uint32_t rows) {
  for (kpdDfn *d = stm->DfnList_kpdStm; d != nullptr; d = d->next_kpdDfn) {
    if (d->valuep_kpdDfn == nullptr || d->value_sz_kpdDfn <= 0) continue;
    const size_t size = static_cast<size_t>(d->value_sz_kpdDfn);
    const size_t stride = d->pvskip_kpdDfn != 0 ? d->pvskip_kpdDfn : size;
    for (uint32_t i = 0; i < rows; ++i) memset(static_cast<uint8_t *>(d->valuep_kpdDfn) + i * stride, 0, size);
  }
}

}  // namespace

extern "C" hstex1 *kwfcsc(kpdStm *stm, kwfcsch *ctx, uint32_t iters, uint32_t rowoff, uint32_t mode) {
  hstex1 *ext = extension_of(stm);
  if (stm == nullptr || stm->StmtType_kpdStm != 1) return ext;
  kwfcstm *rec = stm->Failover_kpdStm;
  if (!kept(ctx, rec)) return ext;
  rec->hash_kwfcstm = 0;
  rec->rows_kwfcstm = 0;
  rec->flags_kwfcstm = 0;
  rec->iters_kwfcstm = iters;
  rec->rowoff_kwfcstm = rowoff;
  rec->mode_kwfcstm = mode;
  // The rows of a query that can be replayed are chained into its hash:
  // the record carries the mark, since before its first execute the
  // statement knows no connection whose call record could.
  if (replay_type(ctx)) rec->flags_kwfcstm |= kHashRows;
  return ext;
}

extern "C" void kwfcmes(kpdStm *stm, kwfcsch *ctx, const uint32_t snapshot[2], uint32_t flag) {
  if (stm == nullptr || stm->StmtType_kpdStm != 1 || flag != 0) return;
  kwfcstm *rec = stm->Failover_kpdStm;
  if (!kept(ctx, rec)) return;
  rec->gen_kwfcstm = ctx->cur_kwfcsch.kwfnrgen;
  if (!replay_type(ctx)) return;
  if (rec->snap_kwfcstm == nullptr) {
    void *d = nullptr;
    if (kpugdesc(reinterpret_cast<kpdGH *>(kwfc_gh(stm)->Env_kpdGH), &d, KPU_DTYPE_SNAP, 0, nullptr) != 0 ||
        d == nullptr) {
      rec->flags_kwfcstm |= 0x01;
      return;
    }
    rec->snap_kwfcstm = d;
  }
  memcpy(static_cast<kpdSnp *>(rec->snap_kwfcstm)->SCN_kpdSnp, snapshot, 2 * sizeof(uint32_t));
}

extern "C" void kwfcmfs(kwfcstm *rec, const void *data, size_t len) {
  rec->hash_kwfcstm = kgghash(data, len, rec->hash_kwfcstm);
}

extern "C" void kwfcfrw(kpdStm *stm, uint32_t rows) {
  if (stm == nullptr || rows == 0 || stm->SvcCtx_kpdStm == nullptr) return;
  kwfcstm *rec = stm->Failover_kpdStm;
  kwfcsch *ctx = stm->SvcCtx_kpdStm->Failover_kpdSvc;
  if (!kept(ctx, rec) || (rec->flags_kwfcstm & kHashRows) == 0) return;
  // Each row as the program received it: every define's indicator, and
  // its value up to its returned length unless it is null.
  for (uint32_t i = 0; i < rows; ++i) {
    for (const kpdDfn *d = stm->DfnList_kpdStm; d != nullptr; d = d->next_kpdDfn) {
      if (d->valuep_kpdDfn == nullptr || d->value_sz_kpdDfn <= 0) continue;
      const size_t size = static_cast<size_t>(d->value_sz_kpdDfn);
      // An indicator or length the program gave no array for sits in one
      // word of the statement (skip 0) that only the last row wrote.
      int16_t ind = 0;
      if (d->indp_kpdDfn != nullptr && d->indskip_kpdDfn != 0)
        memcpy(&ind, static_cast<const uint8_t *>(d->indp_kpdDfn) + i * d->indskip_kpdDfn, sizeof ind);
      kwfcmfs(rec, &ind, sizeof ind);
      if (ind == -1) continue;
      size_t len = size;
      if (d->rlenp_kpdDfn != nullptr && d->rlskip_kpdDfn != 0) {
        uint16_t l = 0;
        memcpy(&l, static_cast<const uint8_t *>(d->rlenp_kpdDfn) + i * d->rlskip_kpdDfn, sizeof l);
        if (l < len) len = l;
      }
      const size_t stride = d->pvskip_kpdDfn != 0 ? d->pvskip_kpdDfn : size;
      kwfcmfs(rec, static_cast<const uint8_t *>(d->valuep_kpdDfn) + i * stride, len);
    }
  }
}

extern "C" int32_t kwfcpfc(kwfcsch *ctx, kpdStm *stm, uint16_t orientation, kpdErr *err, uint32_t rows) {
  if (ctx == nullptr || (kwfc_valid(ctx) && ctx->type_kwfcsch == KWFN_TYPE_NONE)) return 0;
  kwfcstm *rec = stm->Failover_kpdStm;
  if (!kwfc_valid(ctx) || rec == nullptr || rec->chk_kwfcstm != KWFCSTM_CHECK) return -2;
  if ((rec->flags_kwfcstm & 0x01) != 0) {
    kpusebf(err, KWFC_NOREPLAY, 0);
    return KWFC_NOREPLAY;
  }
  // No failover since the execute: count the rows.
  if (rec->gen_kwfcstm == ctx->cur_kwfcsch.kwfnrgen) {
    rec->rows_kwfcstm += rows;
    return 0;
  }
  if (!replay_type(ctx)) {
    rec->flags_kwfcstm |= 0x01;
    kpusebf(err, KWFC_NOREPLAY, 0);
    return KWFC_NOREPLAY;
  }
  kpdSvc *svc = stm->SvcCtx_kpdStm;
  int32_t result = 0;
  uint32_t skip = 0;
  if ((ctx->replay_kwfcsch & 0x01u) == 0) {
    skip = rec->rows_kwfcstm;
    ctx->replay_kwfcsch |= 0x01u;
    ctx->stm_kwfcsch = *rec;
    // The statement starts over with its text and binds, and a fresh
    // record that belongs to the new connection.
    const int32_t r = kpurclr(stm, 1);
    if (r != 0 || stm->Failover_kpdStm == nullptr) {
      result = r != 0 ? r : KWFC_NOREPLAY;
      goto done;
    }
    stm->Failover_kpdStm->gen_kwfcstm = ctx->cur_kwfcsch.kwfnrgen;
    stm->Failover_kpdStm->hash_kwfcstm = 0;
  } else {
    skip = ctx->skip_kwfcsch;
  }
  ctx->skip_kwfcsch = skip;
  if ((ctx->replay_kwfcsch & 0x02u) == 0) {
    const kwfcstm &saved = ctx->stm_kwfcsch;
    const int32_t r = kpuexec(svc, stm, err, saved.iters_kwfcstm, saved.rowoff_kwfcstm,
                              static_cast<const kpdSnp *>(saved.snap_kwfcstm), nullptr, saved.mode_kwfcstm);
    if (r == KPU_STILL_EXECUTING) return r;
    ctx->replay_kwfcsch |= 0x02u;
    if (r != 0 && r != 1) {
      result = kwfc_result(r, err);
      goto done;
    }
  }
  // Forward to the program's row, in fetches of the program's size.
  while (ctx->skip_kwfcsch != 0) {
    const uint32_t n = rows != 0 && rows < ctx->skip_kwfcsch ? rows : ctx->skip_kwfcsch;
    const int32_t r = kpufch(stm, err, n, orientation, 0);
    if (r == KPU_STILL_EXECUTING) return r;
    if (r == KPU_NO_DATA) break;  // fewer rows than before: the hash tells
    if (r != 0 && r != 1) {
      result = kwfc_result(r, err);
      goto done;
    }
    ctx->skip_kwfcsch -= n;
  }
  ctx->skip_kwfcsch = 0;
  if (stm->Failover_kpdStm->hash_kwfcstm == ctx->stm_kwfcsch.hash_kwfcstm) {
    result = KWFC_REPLAYED;
  } else {
    stm->Failover_kpdStm->flags_kwfcstm |= 0x01;
    kpusebf(err, KWFC_NOREPLAY, 0);
    result = KWFC_NOREPLAY;
  }
done:
  if ((ctx->replay_kwfcsch & 0x02u) != 0) clear_defines(stm, rows);
  if (ctx->stm_kwfcsch.snap_kwfcstm != nullptr) kpufdesc(ctx->stm_kwfcsch.snap_kwfcstm, KPU_DTYPE_SNAP);
  ctx->replay_kwfcsch = 0;
  memset(&ctx->stm_kwfcsch, 0, sizeof ctx->stm_kwfcsch);
  ctx->skip_kwfcsch = 0;
  return result;
}
