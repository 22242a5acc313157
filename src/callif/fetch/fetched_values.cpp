// The null and truncation rule of fetched values, and the next buffer of
// a value received in pieces through the program's callback.
#include "callif/defines/defines.h"
#include "callif/fetch/fetch.h"
#include "twotask/callbacks/callbacks.h"

namespace {

// The define or bind handle behind a column record, by its type.
kpdGH *handle_of(const kpuuc *col) { return static_cast<kpdGH *>(col->kpuuchdl); }

bool pieces_allowed(uint16_t dty) { return dty == 1 || dty == 5 || dty == 8 || dty == 24; }

// What both callbacks' answers share: the piece's type check, the REF's
// object context in front of the buffer, the descriptor size.
int32_t take_buffer(kpuuc *col, uint16_t dty, kpcoc *objctx, void *buf, uint32_t *alenp, uint8_t piece) {
  if (piece != 0 && !pieces_allowed(dty)) return KPUF_E_PIECETYPE;
  if (dty == 110) {
    // A REF arrives into the object context, whose one element is the
    // program's buffer.
    if (objctx == nullptr) return KPUF_E_PIECETYPE;
    objctx->pgvpp_kpcoc = buf;
    objctx->fac_kpcoc = 0;
    buf = objctx;
  }
  if (alenp != nullptr) {
    const int32_t size = kpudDescriptorSize(dty, -1);
    if (size >= 0) *alenp = static_cast<uint32_t>(size);
  }
  col->kpuucbvp = buf;
  col->kpuucblp = alenp;
  col->kpuucpce = piece;
  return 0;
}

}  // namespace

extern "C" int32_t kpufSetIndRc(int32_t lenind, int16_t *ind, uint16_t *rc, kpuuc *col, kpdStm *stm) {
  const kpdGH *h = handle_of(col);
  // Whether the program gave arrays of its own: a define says so in its
  // flags; a bind's slots are always the program's.
  const bool define = h != nullptr && h->Type_kpdGH == KPU_HTYPE_DEFINE;
  const bool has_ind = !define || (h->Flags_kpdGH & KPUD_F_IND) != 0;
  const bool has_rc = !define ? rc != nullptr : (h->Flags_kpdGH & KPUD_F_RCODE) != 0;
  uint32_t &flags = reinterpret_cast<kpdGH *>(stm)->Flags_kpdGH;
  int16_t v = ind != nullptr ? *ind : 0;
  if (v == -1) {
    if (has_rc && rc != nullptr) *rc = KPUF_E_NULL;
    if (has_ind) return 0;
    flags |= KPUF_S_NULLNOIND;
    return KPUF_E_NULL;
  }
  if (v == 0) {
    v = static_cast<int16_t>(lenind);
    if (ind != nullptr) *ind = v;
    if (v == 0) return 0;
  }
  if (has_rc) {
    if (rc != nullptr) *rc = KPUF_E_TRUNC;
    flags |= KPUF_S_REPORTED;
    return 0;
  }
  flags |= KPUF_S_TRUNCATED;
  return KPUF_E_TRUNC;
}

extern "C" int32_t kpufGetRcvInfo(kpuuc *col, int32_t *obtained) {
  *obtained = 0;
  kpdGH *h = handle_of(col);
  if (h == nullptr) return 0;
  void *buf = nullptr;
  uint32_t *alenp = nullptr;
  uint8_t piece = col->kpuucpce;
  void *ind = nullptr;
  uint16_t *rc = nullptr;
  if (h->Type_kpdGH == KPU_HTYPE_BIND) {
    auto *bnd = reinterpret_cast<kpdBnd *>(h);
    if (bnd->ocbfp2_kpdBnd == nullptr) {
      const kpdGH *stm = h->Parent_kpdGH;
      return stm != nullptr && (stm->Flags_kpdGH & KPUF_S_RETURNING) != 0 ? KPUF_E_NOCALLBACK : 0;
    }
    auto cb = reinterpret_cast<kpuoutbcb>(bnd->ocbfp2_kpdBnd);
    if (cb(bnd->octxp2_kpdBnd, bnd, col->kpuucitr, col->kpuucidx, &buf, &alenp, &piece, &ind, &rc) !=
        KPU_CALLBACK_DONE)
      return KPUF_E_CALLBACK;
    const int32_t e = take_buffer(col, col->kpuucuac.uacdty, bnd->objctx_kpdBnd, buf, alenp, piece);
    if (e != 0) return e;
    // Slots the callback left out go to the bind's own discard words.
    col->kpuucmem.uacind = ind != nullptr ? ind : &bnd->dscInd_kpdBnd;
    col->kpuucmem.uacrcp = rc != nullptr ? rc : &bnd->dscRc_kpdBnd;
    *obtained = 1;
    return 0;
  }
  if (h->Type_kpdGH != KPU_HTYPE_DEFINE) return 0;
  auto *dfn = reinterpret_cast<kpdDfn *>(h);
  if (dfn->ocbfp_kpdDfn == nullptr) return 0;
  auto cb = reinterpret_cast<kpudfncb>(dfn->ocbfp_kpdDfn);
  if (cb(dfn->octxp_kpdDfn, dfn, col->kpuucitr, &buf, &alenp, &piece, &ind, &rc) != KPU_CALLBACK_DONE)
    return KPUF_E_CALLBACK;
  const int32_t e = take_buffer(col, dfn->dty_kpdDfn, dfn->objctx_kpdDfn, buf, alenp, piece);
  if (e != 0) return e;
  col->kpuucmem.uacind = ind;
  col->kpuucmem.uacrcp = rc;
  h->Flags_kpdGH = (h->Flags_kpdGH & ~(KPUD_F_IND | KPUD_F_RCODE)) | (ind != nullptr ? KPUD_F_IND : 0u) |
                   (rc != nullptr ? KPUD_F_RCODE : 0u);
  *obtained = 1;
  return 0;
}
