// A result set received as a value: the server hands the client an open
// cursor with its description, and the caller's statement handle becomes a
// described statement on that cursor, ready to be fetched from.
//
// The description arrives in memory the two-task layer releases once the
// value is taken, so the statement keeps copies: the column descriptions
// in one block, every name and type id they point at in a second.
#include <string.h>

#include "callif/cursors/cursor_cache.h"
#include "callif/execute/column_setup.h"
#include "callif/heaps/heaps.h"
#include "callif/statements/statements.h"

namespace {

kpdGH *gh(kpdStm *stm) { return &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM; }

// Copies n bytes of src to *at and moves *at on; the copy, or null for no
// bytes.
template <typename T>
T *take(uint8_t **at, const T *src, size_t n) {
  if (src == nullptr || n == 0) return nullptr;
  memcpy(*at, src, n);
  T *out = reinterpret_cast<T *>(*at);
  *at += n;
  return out;
}

}  // namespace

extern "C" {

uint32_t kpudcpu2r(kpdStm *stm, const udsdef *uds, uint32_t count) {
  stm->uds_kpdStm = nullptr;
  if (uds == nullptr || count == 0) return 0;
  size_t names = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const udsdef &u = uds[i];
    if (u.udscolnm != nullptr) names += u.udscolnl;
    if (u.udssnm != nullptr) names += u.udssnl;
    if (u.udstnm != nullptr) names += u.udstnl;
    if (u.udsoac.oactoid != nullptr) names += u.udsoac.oactoidl;
  }
  auto *copy = static_cast<udsdef *>(kpuhhalp(gh(stm), count * sizeof(udsdef), "uds memory for result set desc - 1"));
  if (copy == nullptr) return 0;
  auto *text = static_cast<uint8_t *>(kpuhhalp(gh(stm), names != 0 ? names : 1, "uds memory for result set desc -2 "));
  if (text == nullptr) return 0;
  uint8_t *at = text;
  for (uint32_t i = 0; i < count; ++i) {
    const udsdef &u = uds[i];
    udsdef &c = copy[i];
    c = u;
    c.udscolnm = take(&at, u.udscolnm, u.udscolnm != nullptr ? u.udscolnl : 0);
    c.udssnm = take(&at, u.udssnm, u.udssnm != nullptr ? u.udssnl : 0);
    c.udstnm = take(&at, u.udstnm, u.udstnm != nullptr ? u.udstnl : 0);
    // The type id points into the same memory as the names: a copy that
    // kept the received pointer would outlive what it points at.
    c.udsoac.oactoid = take(&at, u.udsoac.oactoid, u.udsoac.oactoid != nullptr ? u.udsoac.oactoidl : 0);
    if (c.udscolnm == nullptr) c.udscolnl = 0;
    if (c.udssnm == nullptr) c.udssnl = 0;
    if (c.udstnm == nullptr) c.udstnl = 0;
    if (c.udsoac.oactoid == nullptr) c.udsoac.oactoidl = 0;
  }
  stm->uds_kpdStm = copy;
  return count;
}

int32_t kpudc2r(const kpdcwd *desc, kpdStm *stm, hstdef *hst) {
  if (stm->v8scctx_kpdStm != nullptr) kpucivscc(stm->v8scctx_kpdStm);
  int32_t e = kpurclr(stm, 0);
  if (e != 0) return e;
  const dcbdef &dcb = desc->dcb_kpdcwd;
  const uint32_t count = dcb.dcbnuds;
  if (kpudcpu2r(stm, dcb.dcbuds, count) != count) return KPU_E_NOMEM;
  stm->numCols_kpdStm = count;
  stm->rowsiz_kpdStm = dcb.dcbmrsz;

  kpucx *cx = &stm->V7StmtHndl_kpdStm;
  stm->Crsr_kpdStm = static_cast<int32_t>(desc->cno_kpdcwd);
  cx->kpucxcno = stm->Crsr_kpdStm;
  stm->StmtType_kpdStm = 1;
  cx->kpucxsth = stm;
  gh(stm)->Flags_kpdGH &= ~KPU_STM_ENDFETCH;
  stm->rowCount_kpdStm = 0;
  kpdSvc *svc = static_cast<kpdSvc *>(hst->hstv8Svc);
  stm->SvcCtx_kpdStm = svc;

  if (hst->hstpro < 5) {
    gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED;
  } else {
    e = kpuexInitStmh(stm);
    if (e != 0) return e;
    gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED | KPU_STM_DESCRIBED;
  }
  if (svc == nullptr || svc->Server_kpdSvc == nullptr) return 0;
  return kpuc_svnwcsr(svc->Server_kpdSvc, svc->User_kpdSvc, stm);
}

}  // extern "C"
