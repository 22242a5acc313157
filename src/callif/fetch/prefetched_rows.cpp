// Prefetched rows copied out into the defines: the rows that arrived ahead
// of the program's fetches wait in the statement's prefetch buffer as the
// server sent them, one value pointer, length, indicator and return code a
// row in the four arrays each define keeps; each value is converted into
// the define's type and buffer here. A dynamic define takes its value
// piece by piece through its callback; without one the copy stops at a
// resume point that the next fetch starts from.
#include <string.h>

#include "callif/defines/defines.h"
#include "callif/fetch/fetch.h"
#include "twotask/callbacks/callbacks.h"
#include "twotask/column/define_conversion.h"

namespace {

kpdGH *gh(kpdStm *stm) { return &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM; }

bool is_object(uint16_t t) { return t >= 108 && t <= 111; }
bool is_descriptor(uint16_t t) { return t == 104 || (t >= 112 && t <= 116) || t == 155; }

template <typename T>
T *slot(void *base, uint32_t skip, uint32_t row) {
  return base == nullptr ? nullptr : reinterpret_cast<T *>(static_cast<uint8_t *>(base) + size_t{skip} * row);
}

// Where row `row` of a static define goes: its buffer element, the object
// define context set to that element, or the descriptor whose pointer the
// element holds.
void *destination(kpdDfn *dfn, uint32_t row) {
  if (is_object(dfn->dty_kpdDfn)) {
    kpcoc *oc = dfn->objctx_kpdDfn;
    if (oc != nullptr) oc->fac_kpcoc = static_cast<int32_t>(row);
    return oc;
  }
  uint8_t *at = slot<uint8_t>(dfn->valuep_kpdDfn, dfn->pvskip_kpdDfn, row);
  if (at == nullptr) return nullptr;
  if (is_descriptor(dfn->dty_kpdDfn)) {
    void *desc = nullptr;
    memcpy(&desc, at, sizeof desc);
    return desc;
  }
  return at;
}

// The most bytes one value of the define takes: its character count (one
// character a byte at most for this host's sets, and the count itself for
// a varying-width set) above level 4, else its size.
uint32_t value_limit(const hstdef *hst, const kpdDfn *dfn) {
  if (hst != nullptr && hst->hstpro > 4 && dfn->ChrCnt_kpdDfn != 0) return dfn->ChrCnt_kpdDfn;
  return dfn->value_sz_kpdDfn > 0 ? static_cast<uint32_t>(dfn->value_sz_kpdDfn) : 0;
}

// The copy stops for the program's buffer: where it resumes.
int32_t wait_for_buffer(kpdStm *stm, kpuuc *col, uint32_t column, uint32_t row) {
  stm->pieceCol_kpdStm = column;
  stm->pieceRow_kpdStm = row;
  stm->V7StmtHndl_kpdStm.kpucxbdptr = col;
  return KPUF_E_PIECE;
}

// The piece's buffer: the one the program gave, else its callback's. 0,
// 3130 (none), or the callback's error.
int32_t piece_buffer(kpdStm *stm, kpuuc *col, uint32_t column, uint32_t row) {
  if (col->kpuucbvp != nullptr && col->kpuucblp != nullptr) return 0;
  int32_t obtained = 0;
  const int32_t e = kpufGetRcvInfo(col, &obtained);
  if (e != 0) return e;
  if (!obtained || col->kpuucbvp == nullptr || col->kpuucblp == nullptr) return wait_for_buffer(stm, col, column, row);
  return 0;
}

struct element {
  const uint8_t *value;
  uint32_t len;
  int16_t ind;
  uint16_t rc;
};

// One prefetched value into its define. *lenind the untruncated length
// when the value was cut (0 when whole), *produced what the define got,
// *asked whether a callback gave buffers (and slots) for it.
int32_t copy_value(hstdef *hst, kpdStm *stm, kpuuc *col, kpdDfn *dfn, uint32_t column, uint32_t row,
                   const element &el, int32_t *lenind, uint32_t *produced, bool *asked) {
  const bool dynamic = (dfn->Gen_kpdDfn.Flags_kpdGH & KPUD_F_DYNAMIC) != 0;
  const auto conv = reinterpret_cast<kpudcfn>(dfn->convFcn_kpdDfn);
  uint32_t &flags = gh(stm)->Flags_kpdGH;
  void *dst = nullptr;
  *lenind = 0;
  *produced = 0;
  if (!dynamic || (dfn->Gen_kpdDfn.Flags_kpdGH & KPUD_F_PIECECOPY) != 0) {
    if (!dynamic) {
      dst = destination(dfn, row);
      if (conv != nullptr) {
        stm->intermLen_kpdStm = 0;
        if (el.len != 0) {
          uint32_t n = 0;
          const int32_t e = conv(el.value, el.len, stm->intermBuf_kpdStm, stm->intermSize_kpdStm, &n, stm->dfnCnvCtx_kpdStm);
          if (e != 0) return e;
          stm->intermLen_kpdStm = n;
        }
      }
    }
  } else {
    // The first piece of a dynamic define's value.
    dfn->Gen_kpdDfn.Flags_kpdGH |= KPUD_F_PIECECOPY;
    flags |= KPUF_S_PIECECOPY;
    col->kpuucpce = KPCX_FIRST;
    col->kpuucaln = 0;
    col->kpuucbvp = nullptr;
    col->kpuucblp = nullptr;
    stm->pieceOff_kpdStm = 0;
    if (el.len == 0) {
      // Nothing to hand over: the row's indicator tells the program.
      dfn->Gen_kpdDfn.Flags_kpdGH &= ~KPUD_F_PIECECOPY;
      flags &= ~KPUF_S_PIECECOPY;
      return 0;
    }
    if (conv != nullptr) {
      uint32_t n = 0;
      const int32_t e = conv(el.value, el.len, stm->intermBuf_kpdStm, stm->intermSize_kpdStm, &n, stm->dfnCnvCtx_kpdStm);
      if (e != 0) return e;
      stm->intermLen_kpdStm = n;
    }
    col->kpuucitr = row;
  }

  const uint8_t *source = conv != nullptr ? stm->intermBuf_kpdStm : el.value;
  const uint32_t total = conv != nullptr ? stm->intermLen_kpdStm : el.len;
  const uint32_t limit = value_limit(hst, dfn);
  if (!dynamic) {
    uint8_t piece = KPCX_WHOLE;
    uint32_t consumed = 0;
    // A define without a buffer takes nothing: the value counts as cut.
    return kpcxk2u(hst, col, dfn->dty_kpdDfn, dst, dst != nullptr ? limit : 0, source, total, produced, lenind, &piece,
                   &consumed, 0);
  }
  while ((flags & KPUF_S_PIECECOPY) != 0) {
    const int32_t e = piece_buffer(stm, col, column, row);
    if (e != 0) return e;
    *asked = true;
    uint32_t capacity = *col->kpuucblp;
    const uint32_t room = limit > col->kpuucaln ? limit - col->kpuucaln : 0;
    uint8_t piece = col->kpuucaln == 0 ? KPCX_FIRST : KPCX_NEXT;
    if (room < capacity) {
      capacity = room;
      piece = KPCX_LAST;
    }
    const uint32_t off = stm->pieceOff_kpdStm < total ? stm->pieceOff_kpdStm : total;
    uint32_t out = 0, consumed = 0;
    int32_t untrunc = 0;
    const int32_t c = kpcxk2u(hst, col, dfn->dty_kpdDfn, col->kpuucbvp, capacity, source + off, total - off, &out,
                              &untrunc, &piece, &consumed, 0);
    if (c != 0) return c;
    *col->kpuucblp = out;
    col->kpuucaln += out;
    stm->pieceOff_kpdStm = off + consumed;
    // The piece is the program's now: the next needs a buffer of its own.
    col->kpuucbvp = nullptr;
    col->kpuucblp = nullptr;
    const bool used_up = stm->pieceOff_kpdStm >= total;
    if (used_up || col->kpuucaln >= limit || piece == KPCX_LAST) {
      flags &= ~KPUF_S_PIECECOPY;
      dfn->Gen_kpdDfn.Flags_kpdGH &= ~KPUD_F_PIECECOPY;
      *lenind = used_up ? 0 : total >= 32768 ? -2 : static_cast<int32_t>(total);
      *produced = col->kpuucaln;
      if (stm->V7StmtHndl_kpdStm.kpucxbdptr == col) stm->V7StmtHndl_kpdStm.kpucxbdptr = nullptr;
      return 0;
    }
    col->kpuucpce = KPCX_NEXT;
    col->kpuucitr = row;
  }
  return 0;
}

}  // namespace

extern "C" int32_t kpufCopyPrefRows(hstdef *hst, kpdStm *stm, uint32_t rows, uint32_t first) {
  const bool query = stm->StmtType_kpdStm == 1;
  for (uint32_t c = stm->pieceCol_kpdStm; c < stm->numCols_kpdStm && stm->kpuuc_kpdStm != nullptr; ++c) {
    kpuuc *col = &stm->kpuuc_kpdStm[c];
    auto *dfn = static_cast<kpdDfn *>(col->kpuuchdl);
    if (dfn == nullptr || dfn->Gen_kpdDfn.Type_kpdGH != KPU_HTYPE_DEFINE) continue;
    auto *values = static_cast<const uint8_t *const *>(dfn->prefPtrArr_kpdDfn);
    const auto *lens = static_cast<const uint16_t *>(dfn->prefAlnArr_kpdDfn);
    const auto *inds = static_cast<const int16_t *>(dfn->prefIndArr_kpdDfn);
    const auto *rcs = static_cast<const uint16_t *>(dfn->prefRcArr_kpdDfn);
    if (values == nullptr || lens == nullptr || inds == nullptr || rcs == nullptr) continue;
    const uint32_t from = c == stm->pieceCol_kpdStm ? stm->pieceRow_kpdStm : 0;
    for (uint32_t r = from; r < rows; ++r) {
      const uint32_t at = first + r;
      const element el{values[at], lens[at], inds[at], rcs[at]};
      int32_t lenind = 0;
      uint32_t produced = 0;
      bool asked = false;
      const int32_t e = copy_value(hst, stm, col, dfn, c, r, el, &lenind, &produced, &asked);
      if (e == KPUF_E_PIECE) return e;
      if (e != 0) {
        // The value's copy ends here: no piece of it is pending.
        gh(stm)->Flags_kpdGH &= ~KPUF_S_PIECECOPY;
        dfn->Gen_kpdDfn.Flags_kpdGH &= ~KPUD_F_PIECECOPY;
      }
      int16_t ind = el.ind;
      uint16_t rc = el.rc;
      if (e == 0 && query && dfn->dty_kpdDfn != 108) {
        // A prefetched value whose indicator says null or cut, or that the
        // define's buffer cut, is reported by the fetch's rule.
        if (kpufSetIndRc(lenind, &ind, &rc, col, stm) == 0 && stm->rowerr_kpdStm != nullptr) stm->rowerr_kpdStm[r] = 0;
      }
      const uint16_t code = e != 0 ? static_cast<uint16_t>(e) : rc;
      const uint16_t length = static_cast<uint16_t>(produced > 0xFFFF ? 0xFFFF : produced);
      if (asked) {
        // A dynamic define's slots are the ones its callback named.
        if (col->kpuucmem.uacrcp != nullptr) memcpy(col->kpuucmem.uacrcp, &code, sizeof code);
        if (col->kpuucmem.uacind != nullptr) memcpy(col->kpuucmem.uacind, &ind, sizeof ind);
      } else {
        if ((dfn->Gen_kpdDfn.Flags_kpdGH & KPUD_F_RCODE) != 0)
          memcpy(slot<uint8_t>(dfn->rcodep_kpdDfn, dfn->rcskip_kpdDfn, r), &code, sizeof code);
        if ((dfn->Gen_kpdDfn.Flags_kpdGH & KPUD_F_IND) != 0)
          memcpy(slot<uint8_t>(dfn->indp_kpdDfn, dfn->indskip_kpdDfn, r), &ind, sizeof ind);
      }
      if (dfn->rlenp_kpdDfn != nullptr && !is_object(dfn->dty_kpdDfn))
        memcpy(slot<uint8_t>(dfn->rlenp_kpdDfn, dfn->rlskip_kpdDfn, r), &length, sizeof length);
      if (e != 0) return e;
    }
    stm->pieceRow_kpdStm = 0;
    stm->pieceOff_kpdStm = 0;
  }
  stm->pieceCol_kpdStm = 0;
  stm->pieceRow_kpdStm = 0;
  stm->pieceOff_kpdStm = 0;
  return 0;
}
