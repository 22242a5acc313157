// The fetch of an executed query: rows that came with the execute wait in
// the prefetch buffer and are copied out first, without a round trip; the
// rest come from the server, on a version-8 connection with the
// all-in-one call (function code 94) in fetch mode, on a version-7
// connection with the fetch call (function code 5). A fetch of 0 rows
// cancels the cursor.
//
// While a fetch runs, what the reply allocates comes from the statement's
// heap after its mark, and frees are ignored: it all goes when the heap is
// next reset to the mark, at the next fetch or execute.
#include <string.h>

#include <algorithm>

#include "callif/cursor_calls/function_types.h"
#include "callif/cursors/cursor_cache.h"
#include "callif/defines/defines.h"
#include "callif/describe/describe_attributes.h"
#include "callif/errors/error_handles.h"
#include "callif/execute/column_setup.h"
#include "callif/execute/statement_execute.h"
#include "callif/fetch/fetch.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/server/host_memory.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "callif/statements/statements.h"
#include "twotask/column/column_transfer.h"
#include "twotask/column/execute_callback.h"
#include "twotask/failover/failover_context.h"
#include "twotask/failover/failover_records.h"
#include "twotask/failover/failover_statements.h"
#include "twotask/host/deferred_execute.h"
#include "twotask/host/upi.h"

namespace {

// Option bits of the cursor context's flag word.
constexpr uint32_t O_DEFINE = 0x10u;
constexpr uint32_t O_FETCH = 0x40u;
constexpr uint32_t O_NOT_SENT = 0x4000u | 0x10000u;

constexpr uint32_t FC_FETCH7 = 5;
constexpr uint32_t FC_EXECUTE7 = 71;
constexpr uint32_t FC_EXECUTE8 = 94;

// Results of the round trips that keep the call going.
constexpr int32_t R_WOULDBLOCK = 3123;
constexpr int32_t R_FAILOVER = 25400;     // the replay restarts the fetch
constexpr int32_t R_NOREPLAY = 25401;     // the statement cannot be replayed
constexpr int32_t R_REPLAYED = 25408;     // the query was replayed: fetch again

kpdGH *gh(kpdStm *stm) { return &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM; }
hstdef *host_of(kpdSvc *svc) { return &svc->Server_kpdSvc->Hst_kpdSrv; }
hstnb *nb_of(hstdef *hst) { return &hst->hsteun.hstext->hx1nblk; }

bool is_char_define(uint16_t t) {
  return t == 1 || t == 5 || t == 8 || t == 9 || t == 94 || t == 96 || t == 97 || t == 155;
}

bool implicit_rows(const kpucx *cx) { return (cx->kpucxlfl & KPUCX_L_PREFETCH) != 0; }

using al8sav = kpuexsav;
al8sav *sav_of(hstdef *hst) { return kpuexSavedCall(hst); }

// Back to the statement's prefetch mark, and a new mark there: what the
// last fetch or execute allocated after it goes.
void reset_to_mark(kpdStm *stm) {
  if (stm->prefDurMrk_kpdStm == nullptr) return;
  kpuhhrsm(gh(stm), stm->prefDurMrk_kpdStm);
  stm->prefDurMrk_kpdStm = kpuhhmrk(gh(stm));
  stm->newbfp_kpdStm = nullptr;
  stm->prefChunkLen_kpdStm = 0;
}

// What a cancel and the end of the rows leave: the rows are explicit from
// now on, the heap is back at its mark, no null or truncation is pending
// and no prefetched row is left.
void end_of_rows(kpdStm *stm) {
  kpucx *cx = &stm->V7StmtHndl_kpdStm;
  cx->kpucxlfl = static_cast<uint8_t>(cx->kpucxlfl & ~KPUCX_L_PREFETCH);
  cx->kpucxflg |= O_FETCH;
  reset_to_mark(stm);
  gh(stm)->Flags_kpdGH &= ~KPU_STM_MARKS;
  stm->prefOffset_kpdStm = 0;
}

// The row-error array: one byte for each row asked for. 0 or 1019.
int32_t row_errors(kpdStm *stm, uint32_t rows) {
  if (stm->rowerr_kpdStm != nullptr) kpuhhfre(gh(stm), stm->rowerr_kpdStm, "rowerr_kpdStm free");
  stm->rowerr_kpdStm = nullptr;
  if (rows == 0) return 0;
  stm->rowerr_kpdStm = static_cast<uint8_t *>(kpuhhalo(gh(stm), rows, "rowerr_kpdStm alloc"));
  return stm->rowerr_kpdStm == nullptr ? KPU_E_NOMEM : 0;
}

// The record of a fetch-mode all-in-one call for the rows still wanted.
void fetch_record(kpdStm *stm, kpucx *cx, hnbexe *x, hstdef *hst) {
  al8sav *s = sav_of(hst);
  memset(&s->rec, 0, sizeof s->rec);
  s->o4l = s->txl = s->kvl = 0;
  memset(x->hstnbinopt, 0, sizeof x->hstnbinopt);
  al8def *a = &s->rec;
  a->al8csr = stm->Crsr_kpdStm;
  a->al8opt = cx->kpucxflg & ~O_NOT_SENT;
  a->al8i4 = x->hstnbinopt;
  a->al8i4l = KPU_INOPTS;
  a->al8o4l = &s->o4l;
  a->al8txl = &s->txl;
  a->al8kvl = &s->kvl;
  x->hstnbinopt[7] = stm->StmtType_kpdStm;
  a->al8pfbsz = stm->TopSzPreFch_kpdStm;
  a->al8pfurc = stm->TopRowCountPreFch_kpdStm;
  a->al8mls = stm->maxLongSize_kpdStm;
}

// One fetch-mode all-in-one call: the rows land in the defines from the
// rows already delivered on. 0 or the call's error.
int32_t send94(kpdSvc *svc, kpdStm *stm, kpucx *cx, int32_t *warning) {
  hstdef *hst = host_of(svc);
  hstnb *nb = nb_of(hst);
  hnbexe *x = kpuxst(hst);
  if (x == nullptr) return hst->hstoer.oerrcd;
  const uint32_t remaining = cx->kpucxnit - std::min(cx->kpucxitn, cx->kpucxnit);
  ucadef *uca = &nb->hstnbuca;
  if (nb->hstnbfc == 0) {
    x->hstnbsave = 0;
    x->hstnbinopt[2] = 0;
    x->hstnbinopt[1] = remaining + stm->prefRows_kpdStm;
    x->hstnbcrc.kputxuca = uca;
    x->hstnbcrc.kputxctx = cx;
    x->hstnbcrc.kputxitn = 0;
    // The memory offered covers the defines up to the last row asked for,
    // since the rows land after those already delivered.
    x->hstnbcrc.kputxnit = cx->kpucxnit;
  }
  if (const int32_t t = kpuxtkc(hst, cx, x, uca); t != 0) return t;
  x->hstnbcrc.kputxnit = remaining;
  const int32_t r = kpurcsc(svc, FC_EXECUTE8, &sav_of(hst)->rec, uca, nullptr, ttckpu, &x->hstnbcrc, cx,
                            TTC_CTX_HANDLE, nullptr, nullptr, warning);
  if (r != R_WOULDBLOCK) {
    uca->ucatok = nullptr;
    uca->ucatokc = 0;
  }
  return r;
}

// The version-7 fetch call (code 5) through the connection.
int32_t send5(kpdSvc *svc, kpdStm *stm, kpucx *cx, int32_t *warning) {
  hstdef *hst = host_of(svc);
  hstnb *nb = nb_of(hst);
  hnbexe *x = kpuxst(hst);
  if (x == nullptr) return hst->hstoer.oerrcd;
  ucadef *uca = &nb->hstnbuca;
  if (nb->hstnbfc == 0) {
    x->hstnbcrc = kputx{uca, cx, cx->kpucxnit, 0};
    if (const int32_t t = kpuxtk(hst, cx, std::max(cx->kpucxnit, 1u)); t != 0) return t;
  }
  uca->ucatok = x->hstnbtok;
  uca->ucatokc = x->hstnbtokc;
  const int32_t r = kpurcsc(svc, FC_FETCH7, &nb->hstnbargv.pisfch, uca, nullptr, nullptr, nullptr, cx,
                            TTC_CTX_HANDLE, nullptr, nullptr, warning);
  if (r != R_WOULDBLOCK) {
    uca->ucatok = nullptr;
    uca->ucatokc = 0;
  }
  (void)stm;
  return r;
}

int32_t fetch_v7(kpdStm *stm, uint32_t rows, int32_t *warning, kpdErr *err) {
  kpdSvc *svc = stm->SvcCtx_kpdStm;
  hstdef *hst = host_of(svc);
  hstnb *nb = nb_of(hst);
  kpucx *cx = &stm->V7StmtHndl_kpdStm;
  if ((gh(stm)->Flags_kpdGH & KPU_STM_DESCRIBED) == 0 && nb->hstnbfc == 0) {
    const int32_t d = kpuds_DescStmt(stm, err);
    if (d != 0) return d;
  }
  cx->kpucxflg |= O_FETCH;
  if (nb->hstnbfc == 0) {
    nb->hstnbargv.pisfch = fchdef{stm->Crsr_kpdStm, static_cast<int32_t>(rows)};
    cx->kpucxnit = rows;
    cx->kpucxitn = 0;
  }
  int32_t r = 0;
  if (rows == 0) {
    hst->hstv8Svc = svc;
    return upicco(hst, stm->Crsr_kpdStm);
  }
  if ((cx->kpucxflg & O_DEFINE) != 0 || nb->hstnbfc == static_cast<int32_t>(FC_EXECUTE7)) {
    // The defines changed since the last call: they go with the deferred
    // execute, which fetches the rows too.
    r = kpuexecv7(svc, stm, cx);
    return r;
  }
  gh(stm)->Flags_kpdGH &= ~KPU_STM_PIECEWAIT;
  r = send5(svc, stm, cx, warning);
  if (r == 0 || r == KPUF_E_NODATA) {
    stm->rowCount_kpdStm = hst->hstoer.oercnt;
    stm->SQLFnCode_kpdStm = jqvgft_getFcnType(hst->hstoer.oertyp);
    if (r == 0) cx->kpucxflg = 0;
  }
  return r;
}

}  // namespace

extern "C" {

int32_t fetchV7(kpdStm *stm, kpdErr *err, uint32_t rows, uint16_t, uint32_t) {
  if (!kpuhvld(stm, KPU_HTYPE_STMT) || !kpuhvld(err, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpdSvc *svc = stm->SvcCtx_kpdStm;
  if (!kpuhvld(svc, KPU_HTYPE_SVCCTX) || svc->Server_kpdSvc == nullptr) return KPU_INVALID_HANDLE;
  int32_t warning = 0;
  return fetch_v7(stm, rows, &warning, err);
}

int32_t kpufch(kpdStm *stm, kpdErr *err, uint32_t rows, uint16_t orientation, uint32_t mode) {
  (void)mode;
  if (!kpuhvld(stm, KPU_HTYPE_STMT) || !kpuhvld(err, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpdSvc *svc = stm->SvcCtx_kpdStm;
  if (!kpuhvld(svc, KPU_HTYPE_SVCCTX) || !kpuhvld(svc->Server_kpdSvc, KPU_HTYPE_SERVER))
    return KPU_INVALID_HANDLE;
  kpumxlck(gh(stm));
  kpusvclck(svc);
  auto leave = [&](int32_t result) {
    kpusvculk(svc);
    kpumxulk(gh(stm));
    return result;
  };
  if (svc->stmhp_kpdSvc != nullptr && svc->stmhp_kpdSvc != stm) {
    kpusebf(err, KPU_E_SVCBUSY, 0);
    return leave(KPU_ERROR);
  }
  hstdef *hst = host_of(svc);
  if (hst->hsteun.hstext == nullptr) {
    kpusebf(err, KPU_E_SVCNOTREADY, 0);
    return leave(KPU_ERROR);
  }
  hstnb *nb = nb_of(hst);
  kpucx *cx = &stm->V7StmtHndl_kpdStm;
  const bool v8 = hst->hstpro > 4;
  uint32_t &flags = gh(stm)->Flags_kpdGH;

  int32_t r = 0;
  int32_t warning = 0;
  bool from_server = false;  // the result is the round trip's (its text recorded)
  uint32_t count_start = 0;  // the statement's row count when the last attempt began
  for (;;) {
    count_start = stm->rowCount_kpdStm;
    kpu_host_memory saved;
    kpu_host_memory_lend(hst, kpuexAllocAfterMark, kpuexFreeNothing, gh(stm), &saved);
    auto give_back = [&](int32_t result) {
      kpu_host_memory_return(hst, &saved);
      return result;
    };
    if (v8) {
      cx->kpucxflg &= ~O_DEFINE;
      if (rows == 0 && nb->hstnbfc == 0) {
        // No more rows wanted: the server drops the cursor's rows with the
        // next call that goes out.
        if (stm->v8scctx_kpdStm != nullptr && (r = kpuccan(stm->v8scctx_kpdStm)) != 0) {
          kpusebf(err, r, 0);
          return leave(give_back(KPU_ERROR));
        }
        cx->kpucxlfl = static_cast<uint8_t>(cx->kpucxlfl & ~KPUCX_L_PREFETCH);
        cx->kpucxflg |= O_FETCH;
        reset_to_mark(stm);
        flags &= ~KPU_STM_MARKS;
        stm->prefOffset_kpdStm = 0;
        svc->stmhp_kpdSvc = nullptr;
        return leave(give_back(KPU_SUCCESS));
      }
    }
    if (stm->StmtType_kpdStm == 1 && nb->hstnbfc == 0 && row_errors(stm, rows) != 0)
      return leave(give_back(KPU_E_NOMEM));
    // A fetch reports the nulls and truncations of its own rows: those of
    // the last fetch are forgotten, also when this one takes its rows from
    // the prefetch buffer without a round trip. A fetch that resumes a
    // call (a piece, a call that would have blocked) keeps what that call
    // met so far.
    if (nb->hstnbfc == 0 && (flags & KPU_STM_PIECEWAIT) == 0) flags &= ~KPUF_S_MARKS;

    bool trip = true;
    // Rows this call took from the prefetch buffer before going to the
    // server.
    uint32_t delivered = 0;
    r = 0;
    if (nb->hstnbfc != 0) {
      // A non-blocking call waits to be finished: only a fetch's resumes.
      const int32_t fc = nb->hstnbfc;
      if (fc != static_cast<int32_t>(FC_FETCH7) && fc != static_cast<int32_t>(FC_EXECUTE7) &&
          fc != static_cast<int32_t>(FC_EXECUTE8))
        return leave(give_back(KPUEX_E_PENDING));
    } else if (cx->kpucxitn >= cx->kpucxnit && (flags & KPU_STM_ENDFETCH) != 0 && !implicit_rows(cx)) {
      // The last fetch had every row it asked for and saw the end.
      r = KPUF_E_NODATA;
      trip = false;
    } else if (stm->DfnList_kpdStm == nullptr) {
      kpusebf(err, KPUF_E_NODEFINE, 0);
      return leave(give_back(KPU_ERROR));
    } else {
      if (implicit_rows(cx) && (flags & KPU_STM_PIECEWAIT) == 0) {
        for (kpdDfn *d = stm->DfnList_kpdStm; d != nullptr; d = d->next_kpdDfn)
          if (is_char_define(d->dty_kpdDfn)) kpudckcsinfo(d);
      }
      if (implicit_rows(cx)) {
        // The rows that arrived: the call that filled the buffer counted
        // them, and a buffer the end of the rows cut short holds fewer
        // than it has room for.
        const uint32_t held = std::min(stm->prefRows_kpdStm, cx->kpucxitn);
        const uint32_t waiting = held - std::min(stm->prefOffset_kpdStm, held);
        const uint32_t n = std::min(rows, waiting);
        r = kpufCopyPrefRows(hst, stm, n, stm->prefOffset_kpdStm);
        if (r != 0) {
          trip = false;
        } else {
          stm->prefOffset_kpdStm += n;
          // Rows from the buffer count as fetched once this call keeps
          // them: a call that goes on to the server may find the
          // connection failed over, and its replay then skips only the
          // rows already in the statement's hash, after which this call
          // starts again from the new execution's buffer.
          if (n == rows || (flags & KPU_STM_ENDFETCH) != 0) {
            if (stm->Failover_kpdStm != nullptr) stm->Failover_kpdStm->rows_kwfcstm += n;
            stm->rowCount_kpdStm += n;
            r = n == rows ? 0 : KPUF_E_NODATA;
            trip = false;
          } else {
            delivered = n;
          }
        }
      }
      if (trip) {
        cx->kpucxitn = delivered;
        cx->kpucxnit = rows;
        if (v8) {
          kpudKpuucToDefine(stm, hst);
          cx->kpucxlfl = static_cast<uint8_t>(cx->kpucxlfl & ~KPUCX_L_PREFETCH);
          cx->kpucxflg |= O_FETCH;
          reset_to_mark(stm);
          flags &= ~KPU_STM_MARKS;
          stm->prefOffset_kpdStm = 0;
          if (stm->prefRows_kpdStm != 0) r = kpuexAllocPrefBuf(stm);
          hnbexe *x = kpuxst(hst);
          if (x == nullptr) r = hst->hstoer.oerrcd;
          if (r != 0) {
            trip = false;
          } else {
            fetch_record(stm, cx, x, hst);
            flags &= ~(KPU_STM_ENDFETCH | KPU_STM_PIECEWAIT);
            stm->pieceCol_kpdStm = stm->pieceRow_kpdStm = stm->pieceOff_kpdStm = 0;
          }
        }
      }
    }

    if (trip && !v8) {
      r = fetch_v7(stm, rows - std::min(cx->kpucxitn, rows), &warning, err);
      if (r == KPU_ERROR) return leave(give_back(KPU_ERROR));
      from_server = r != KPU_E_DESCRIBE;
    } else if (trip) {
      from_server = true;
      for (;;) {
        // The rows still to come from the server: those the buffer
        // delivered are counted already.
        const uint32_t asked = rows - std::min(cx->kpucxitn, rows);
        const int32_t f = kwfcpfc(svc->Failover_kpdSvc, stm, orientation, err, asked);
        if (f != 0) {
          r = f;
          from_server = false;
          break;
        }
        if (delivered != 0 && stm->Failover_kpdStm != nullptr) {
          stm->Failover_kpdStm->rows_kwfcstm += delivered;
          delivered = 0;
        }
        r = send94(svc, stm, cx, &warning);
        if (r == R_REPLAYED && svc->Failover_kpdSvc != nullptr && stm->Failover_kpdStm != nullptr) {
          stm->Failover_kpdStm->rows_kwfcstm -= std::min(stm->Failover_kpdStm->rows_kwfcstm, asked);
          continue;
        }
        break;
      }
      if (r == R_FAILOVER) {
        kpu_host_memory_return(hst, &saved);
        continue;
      }
    }

    if (trip) {
      if (r == KPUF_E_NODATA && (implicit_rows(cx) || cx->kpucxitn >= cx->kpucxnit)) {
        r = 0;
        flags |= KPU_STM_ENDFETCH;
      }
      if (v8 && from_server && r != R_WOULDBLOCK && r != KPUF_E_PIECE) {
        if (hnbexe *x = kpuxst(hst); x != nullptr) hst->hstoer.oereof += x->hstnbsave;
        if (!implicit_rows(cx)) stm->rowCount_kpdStm += cx->kpucxitn;
        cx->kpucxflg = 0;
        stm->rid_kpdStm = hst->hstoer.oerrid;
        stm->SQLFnCode_kpdStm = jqvgft_getFcnType(hst->hstoer.oertyp);
      }
    }
    kpu_host_memory_return(hst, &saved);
    break;
  }

  // The rows this fetch delivered go into the statement's failover hash.
  if (r == 0 || r == KPUF_E_NODATA) kwfcfrw(stm, stm->rowCount_kpdStm - std::min(count_start, stm->rowCount_kpdStm));
  // The replay's own answers.
  if (r == KPU_INVALID_HANDLE || r == KPU_STILL_EXECUTING) return leave(r);
  if (r == 0) {
    if ((flags & KPUF_S_NULLNOIND) != 0) r = KPUF_E_NULL;
    else if ((flags & KPUF_S_TRUNCATED) != 0) r = KPUF_E_TRUNC;
    else if ((flags & KPUF_S_REPORTED) != 0) r = KPUEX_E_FETCHMARK;
  }
  if (r == KPUF_E_PIECE) {
    flags |= KPU_STM_PIECEWAIT;
    svc->stmhp_kpdSvc = stm;
  } else {
    svc->stmhp_kpdSvc = nullptr;
  }
  if (r == 0) {
    if (warning == 0 && (hst->hstflg & HST_WARNING) == 0) return leave(KPU_SUCCESS);
    kpuswbhtake(err, hst);
    return leave(KPU_SUCCESS_WITH_INFO);
  }
  switch (r) {
    case KPUF_E_NODATA: case KPUF_E_NULL: case KPUF_E_TRUNC: case R_WOULDBLOCK: case KPUEX_E_FETCHMARK:
    case R_NOREPLAY:
      kpusebf(err, r, 0);
      break;
    default:
      if (from_server) kpusebh(err, r, hst);
      else kpusebf(err, r, 0);
      break;
  }
  switch (r) {
    case KPUF_E_NODATA:
      end_of_rows(stm);
      return leave(KPU_NO_DATA);
    case R_WOULDBLOCK:
      return leave(KPU_STILL_EXECUTING);
    case KPUF_E_PIECE:
      return leave(KPU_NEED_DATA);
    case KPUEX_E_FETCHMARK:
      return leave(KPU_SUCCESS_WITH_INFO);
    default:
      return leave(KPU_ERROR);
  }
}

}  // extern "C"
