// Column records and prefetch arrays of a described query: what the
// describe message of an execute leaves in the statement, the records the
// two-task layer receives each column into, and their rebuild when the
// prefetch row count changes.
//
// Everything built here lies in the statement's heap after marks: the
// column records after the request's, the prefetch arrays after the
// statement's column mark, the prefetch buffer after its prefetch mark. A
// rebuild goes back to the column mark, so the arrays it replaces are
// released at once rather than when the statement is prepared again.
#include <setjmp.h>
#include <string.h>

#include "callif/defines/defines.h"
#include "callif/execute/column_setup.h"
#include "callif/heaps/heaps.h"
#include "twotask/column/define_conversion.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/driver/two_task_driver.h"

namespace {

kpdGH *gh(kpdStm *stm) { return &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM; }

bool is_long(uint16_t t) { return t == 8 || t == 24 || t == 25 || t == 29; }

// What a column receives per value when its record names no buffer of the
// caller's: the receive buffer for a column with a maximum length or a long
// column, else nothing.
uint32_t receive_length(const kpdStm *stm, const udsdef *col) {
  return col->udsoac.oacmxl != 0 || is_long(col->udsoac.oacdty) ? stm->tempSize_kpdStm : 0;
}

bool any_define(const kpdStm *stm) {
  for (uint32_t i = 0; i < stm->numCols_kpdStm; ++i)
    if (stm->kpuuc_kpdStm[i].kpuuchdl != nullptr) return true;
  return false;
}

// The four prefetch arrays of one column, one element per row.
struct pref_arrays {
  void *ptr, *aln, *ind, *rc;
};

int32_t alloc_arrays(kpdStm *stm, uint32_t rows, pref_arrays *a) {
  const size_t n = rows;
  a->ptr = kpuhhalp(gh(stm), n * sizeof(void *), "ptr arr for prefetched row alloc");
  a->aln = kpuhhalp(gh(stm), n * sizeof(uint16_t), "aln arr for prefetched row alloc");
  a->ind = kpuhhalp(gh(stm), n * sizeof(int16_t), "ind arr for prefetched row alloc");
  a->rc = kpuhhalp(gh(stm), n * sizeof(uint16_t), "return code array for prefetched row alloc");
  if (a->ptr == nullptr || a->aln == nullptr || a->ind == nullptr || a->rc == nullptr) return KPU_E_NOMEM;
  return 0;
}

// A column without a define receives into the statement's scratch
// indicator, length and return code.
void receive_into_scratch(kpdStm *stm, kpuuc *col, const udsdef *desc) {
  col->kpuucuac.uacflg = static_cast<uint16_t>(col->kpuucuac.uacflg & ~UAC_PREFETCH);
  col->kpuucmem = uacmem{nullptr, &stm->indB_kpdStm, &stm->rlenB_kpdStm, &stm->rcodeB_kpdStm, nullptr};
  col->kpuucuac.uacbfl = receive_length(stm, desc);
  col->kpuucpvs = col->kpuucinds = col->kpuuclens = col->kpuucrcs = 0;
}

// Sets up the record of column i (from 0) for `rows` prefetch rows; the
// last record ends the chain. 0 or 1019.
int32_t setup_column(kpdStm *stm, uint32_t i, uint32_t rows, bool defines) {
  kpuuc *col = &stm->kpuuc_kpdStm[i];
  const udsdef *desc = &stm->uds_kpdStm[i];
  auto *dfn = static_cast<kpdDfn *>(col->kpuuchdl);
  pref_arrays arr{};
  if (rows != 0) {
    const int32_t e = alloc_arrays(stm, rows, &arr);
    if (e != 0) return e;
  }
  if (dfn != nullptr) {
    // The define keeps the arrays; the driver points the column at them
    // once the requested rows are in.
    dfn->prefPtrArr_kpdDfn = arr.ptr;
    dfn->prefAlnArr_kpdDfn = arr.aln;
    dfn->prefIndArr_kpdDfn = arr.ind;
    dfn->prefRcArr_kpdDfn = arr.rc;
    col->kpuucuac.uacflg = static_cast<uint16_t>(col->kpuucuac.uacflg & ~UAC_PREFETCH);
    kpudsdk_fromDefine(col, dfn, static_cast<int32_t>(receive_length(stm, desc)), desc->udsoac.oacdty);
  } else if (rows != 0) {
    col->kpuucuac.uacflg = static_cast<uint16_t>(col->kpuucuac.uacflg | UAC_PREFETCH);
    col->kpuucmem = uacmem{arr.ptr, arr.ind, arr.aln, arr.rc, nullptr};
    col->kpuucuac.uacbfl = kpuegcl_getClientLen(desc->udsoac.oacdty, desc->udsoac.oacmxl);
    // With defines elsewhere the undefined column's rows are not kept:
    // every row lands on the first element.
    col->kpuucpvs = defines ? 0 : static_cast<int32_t>(sizeof(void *));
    col->kpuucinds = col->kpuuclens = col->kpuucrcs = defines ? 0 : 2;
  } else {
    receive_into_scratch(stm, col, desc);
  }
  col->kpuuccwd = KPUUC_CWD;
  col->kpuucuac.uacflg = static_cast<uint16_t>(col->kpuucuac.uacflg | UAC_IND | UAC_ALN | UAC_RCP);
  col->kpuucoac.oacflg = static_cast<uint8_t>(col->kpuucuac.uacflg & 0xff);
  col->kpuucnxt = i + 1 < stm->numCols_kpdStm ? col + 1 : nullptr;
  return 0;
}

// The conversion context of the statement, made at its first describe.
kpdct *conversion_context(kpdStm *stm) {
  if (stm->dfnCnvCtx_kpdStm == nullptr)
    stm->dfnCnvCtx_kpdStm = static_cast<kpdct *>(kpuhhalo(gh(stm), sizeof(kpdct), "define conversion ctx alloc"));
  return stm->dfnCnvCtx_kpdStm;
}

// Reads the server's 7-byte reference date into the context; the date
// services report a bad date through the context's jump buffer.
int32_t take_reference_date(kpdct *ctx, const uint8_t *date) {
  const int32_t code = setjmp(ctx->kpdctslg);
  if (code != 0) return code;
  ldxeti(&ctx->kpdctdcx, date, &ctx->kpdctrdt);
  return 0;
}

}  // namespace

extern "C" {

int32_t kpuexInitStmh(kpdStm *stm) {
  int32_t e = kpuexMaxColRowsize(stm);
  if (e != 0) return e;
  kpucx *cx = &stm->V7StmtHndl_kpdStm;
  const uint32_t ncols = stm->numCols_kpdStm;
  auto *cols = static_cast<kpuuc *>(
      kpuhhalp(gh(stm), (ncols != 0 ? ncols : 1) * sizeof(kpuuc), "kpuuc struct for Cols alloc"));
  if (cols == nullptr) return KPU_E_NOMEM;
  stm->kpuuc_kpdStm = cols;
  stm->colDurMrk_kpdStm = kpuhhmrk(gh(stm));
  if (stm->colDurMrk_kpdStm == nullptr) return KPU_E_NOMEM;
  // Each record starts as its column's own description.
  for (uint32_t i = 0; i < ncols; ++i) {
    cols[i].kpuucoac = stm->uds_kpdStm[i].udsoac;
    cols[i].kpuucoac.oactoid = nullptr;
    cols[i].kpuucoac.oactoidl = 0;
    cols[i].kpuucuac.uacdty = stm->uds_kpdStm[i].udsoac.oacdty;
    cols[i].kpuucvnm = static_cast<uint16_t>(i + 1);
    cols[i].kpuuctyp = KPUUC_DESCRIBED;
  }

  kpdct *ctx = conversion_context(stm);
  if (ctx == nullptr) return KPU_E_NOMEM;
  const kpdSvc *svc = stm->SvcCtx_kpdStm;
  if ((e = kpudcini(nullptr, svc != nullptr ? svc->User_kpdSvc : nullptr, ctx)) != 0) return e;

  int32_t remembered = 0;
  bool defines = false;
  for (kpdDfn *dfn = stm->DfnList_kpdStm; dfn != nullptr; dfn = dfn->next_kpdDfn) {
    const uint32_t pos = dfn->Posn_kpdDfn;
    if (pos == 0 || pos > ncols) return KPUD_E_POSITION;
    kpuuc *col = &cols[pos - 1];
    dfn->DfnCtx_kpdDfn = col;
    col->kpuuchdl = dfn;
    defines = true;
    uint16_t wtype = 0;
    int32_t wlen = 0;
    kpudcfn fn = nullptr;
    int32_t c = kpcxkti(dfn->dty_kpdDfn, dfn->value_sz_kpdDfn, &wtype, &wlen);
    if (c == 0) c = kpudcgcf(stm->uds_kpdStm[pos - 1].udsoac.oacdty, wtype, &fn);
    if (c != 0) {
      // The column cannot reach the define's type: it still receives, and
      // the execute reports the conversion error once all are set up.
      dfn->convFcn_kpdDfn = nullptr;
      if (remembered == 0) remembered = KPUD_E_NOCONV;
    } else {
      dfn->convFcn_kpdDfn = reinterpret_cast<void *>(fn);
    }
    if (dfn->Gen_kpdDfn.Flags_kpdGH & KPUD_F_DYNAMIC) {
      col->kpuuctyp = static_cast<uint16_t>(col->kpuuctyp | KPUUC_DYNAMIC);
      col->kpuucpce = KPCX_FIRST;
    }
    kpudckcsinfo(dfn);
  }

  stm->prefRows_kpdStm = kpuexPrefetchRows(stm);
  if (stm->prefRows_kpdStm != 0 && !defines) cx->kpucxlfl = static_cast<uint8_t>(cx->kpucxlfl | KPUCX_L_PREFETCH);
  cx->kpucxdfn = ncols != 0 ? cols : nullptr;
  cx->kpucxndfn = static_cast<int32_t>(ncols);

  for (uint32_t i = 0; i < ncols; ++i) {
    if ((e = setup_column(stm, i, stm->prefRows_kpdStm, defines)) != 0) return e;
    // The dynamic marks survive the fill from the define.
    const auto *dfn = static_cast<const kpdDfn *>(cols[i].kpuuchdl);
    if (dfn != nullptr && (dfn->Gen_kpdDfn.Flags_kpdGH & KPUD_F_DYNAMIC)) {
      cols[i].kpuuctyp = static_cast<uint16_t>(cols[i].kpuuctyp | KPUUC_DYNAMIC);
      cols[i].kpuucpce = KPCX_FIRST;
    }
  }

  stm->prefDurMrk_kpdStm = kpuhhmrk(gh(stm));
  if (stm->prefDurMrk_kpdStm == nullptr) return KPU_E_NOMEM;
  if (stm->prefRows_kpdStm != 0 && (e = kpuexAllocPrefBuf(stm)) != 0) return e;
  if (stm->Crsr_kpdStm != 0) gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED;
  return remembered;
}

int32_t kpuexReallocPref(kpdStm *stm, uint32_t rows) {
  // Back to the column mark: the old arrays and buffer go with it.
  if (stm->colDurMrk_kpdStm != nullptr) kpuhhrsm(gh(stm), stm->colDurMrk_kpdStm);
  stm->prefDurMrk_kpdStm = nullptr;
  stm->newbfp_kpdStm = nullptr;
  stm->prefChunkLen_kpdStm = 0;
  stm->colDurMrk_kpdStm = kpuhhmrk(gh(stm));
  if (stm->colDurMrk_kpdStm == nullptr) return KPU_E_NOMEM;
  if (stm->kpuuc_kpdStm != nullptr) {
    const bool defines = any_define(stm);
    for (uint32_t i = 0; i < stm->numCols_kpdStm; ++i) {
      const int32_t e = setup_column(stm, i, rows, defines);
      if (e != 0) return e;
    }
  }
  stm->prefDurMrk_kpdStm = kpuhhmrk(gh(stm));
  if (stm->prefDurMrk_kpdStm == nullptr) return KPU_E_NOMEM;
  stm->prefRows_kpdStm = rows;
  return 0;
}

int32_t kpuexCallback(hstdef *, ucadef *uca, void *ctx) {
  auto *stm = static_cast<kpdStm *>(ctx);
  // Only the describe block is this callback's.
  if (uca->ucamsg != TTC_MSG_DCB) return TTC_ERR_PROTOCOL;
  const dcbdef &dcb = uca->ucatti.ttidcb;
  stm->numCols_kpdStm = dcb.dcbnuds;
  stm->uds_kpdStm = dcb.dcbuds;
  stm->rowsiz_kpdStm = dcb.dcbmrsz;
  if (dcb.dcbdatl != 0) {
    kpdct *cc = conversion_context(stm);
    if (cc == nullptr) return KPU_E_NOMEM;
    // A date of another length is no reference date.
    if (dcb.dcbdatl == 7 && dcb.dcbdat != nullptr) {
      const kpdSvc *svc = stm->SvcCtx_kpdStm;
      int32_t e = kpudcini(nullptr, svc != nullptr ? svc->User_kpdSvc : nullptr, cc);
      if (e == 0) e = take_reference_date(cc, dcb.dcbdat);
      if (e != 0) return e;
    }
  }
  const int32_t e = kpuexInitStmh(stm);
  // The rows still arrive; the execute finds the conversion error again.
  return e == KPUD_E_NOCONV ? 0 : e;
}

}  // extern "C"
