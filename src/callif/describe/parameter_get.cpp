// Parameter descriptors of a position. A statement's descriptor points at
// one of its column descriptions; a describe list's at the node in a slot.
// Either way the descriptor lives in the heap of the handle it was made
// from and only borrows what it points at.
#include "callif/describe/parameter_get.h"

#include "callif/describe/describe_attributes.h"
#include "callif/describe/describe_trees.h"
#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/kernel_services/kernel_services.h"

namespace {

int32_t fail(kpdErr *errhp, int32_t errnum) {
  kpusebf(errhp, errnum, 0);
  return KPU_ERROR;
}

// A new kind-1 or kind-2 descriptor under parent; the allocation error is
// recorded and returned.
int32_t new_param(kpdGH *parent, kpdErr *errhp, uint8_t kind, kpdSvc *svc, void *uni, void **parmdpp) {
  void *d = nullptr;
  const int32_t rc = kpugdesc(parent, &d, KPU_DTYPE_PARAM, 0, nullptr);
  if (rc != 0) {
    const int32_t e = parent->Env_kpdGH->errno_kpdEnv;
    if (e != 0) kpusebf(errhp, e, 0);
    return rc;
  }
  kpdPrm *p = static_cast<kpdPrm *>(d);
  p->descType_kpdPrm = kind;
  p->svcCtx_kpdPrm = svc;
  p->uni_kpdPrm = uni;
  *parmdpp = d;
  return KPU_SUCCESS;
}

bool version7(const kpdSvc *svc) {
  return svc != nullptr && svc->Server_kpdSvc != nullptr && svc->Server_kpdSvc->Hst_kpdSrv.hstpro <= 4;
}

int32_t of_statement(kpdStm *stm, kpdErr *errhp, void **parmdpp, uint32_t pos) {
  kpdGH *g = &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM;
  kpdSvc *svc = stm->SvcCtx_kpdStm;
  kpumxlck(g);
  kpusvclck(svc);
  int32_t rc = KPU_SUCCESS;
  if ((g->Flags_kpdGH & (KPU_STM_EXECUTED | KPU_STM_DESCRIBED)) == 0) {
    // Nothing executed or described yet: no column to describe.
  } else if (stm->uds_kpdStm == nullptr && version7(svc)) {
    // The column descriptions of a version-7 statement come from its own
    // select-list describe; a version-8 execute brings them.
    rc = kpuds_DescStmt(stm, errhp);
    if (rc == KPU_E_DESCRIBE) rc = fail(errhp, KPU_E_DESCRIBE);
    else if (rc != KPU_SUCCESS) rc = KPU_ERROR;
  }
  if (rc == KPU_SUCCESS && (g->Flags_kpdGH & (KPU_STM_EXECUTED | KPU_STM_DESCRIBED)) != 0) {
    if (pos == 0 || pos > stm->numCols_kpdStm || stm->uds_kpdStm == nullptr)
      rc = fail(errhp, KPUDS_E_POS);
    else
      rc = new_param(g, errhp, 1, stm->SvcCtx_kpdStm, &stm->uds_kpdStm[pos - 1], parmdpp);
  }
  kpusvculk(svc);
  kpumxulk(g);
  return rc;
}

int32_t of_list(const kpdPrm *prm, kpdErr *errhp, void **parmdpp, uint32_t pos) {
  if (prm->descType_kpdPrm != 2 || prm->uni_kpdPrm == nullptr) return fail(errhp, KPUDS_E_POS);
  kpcds *n = static_cast<kpcds *>(prm->uni_kpdPrm);
  const kpcdsl *l = n->list_kpcds;
  if (n->header_kpcds == nullptr || n->header_kpcds->type_kpcdsh != KPCDS_LIST || l == nullptr ||
      l->array_kpcdsl == nullptr)
    return fail(errhp, KPUDS_E_POS);
  const uint32_t first = kpuds_list_from_one(l->type_kpcdsl) ? 1 : 0;
  if (pos < first || pos >= l->num_kpcdsl) return fail(errhp, KPUDS_E_POS);
  if (prm->Parent_kpdPrm == nullptr) return KPU_INVALID_HANDLE;
  return new_param(prm->Parent_kpdPrm, errhp, 2, prm->svcCtx_kpdPrm, &l->array_kpcdsl[pos], parmdpp);
}

// The component of a complex object at a position.
int32_t of_complex(kpdCoh *coh, kpdErr *errhp, void **parmdpp, uint32_t pos) {
  kpdGH *g = &coh->Gen_kpdCoh;
  kpumxlck(g);
  kpdCod *c = coh->CodList_kpdCoh;
  while (c != nullptr && c->pos_kpdCod < pos) c = c->next_kpdCod;
  const bool found = c != nullptr && c->pos_kpdCod == pos;
  if (found) *parmdpp = c;
  kpumxulk(g);
  return found ? KPU_SUCCESS : fail(errhp, KPUDS_E_POS);
}

}  // namespace

extern "C" int32_t kpusparm(void *hndlp, uint32_t htype, kpdErr *errhp, void *dscp, uint32_t dtype, uint32_t pos) {
  if (htype != KPU_HTYPE_COMPLEXOBJ || dtype != KPU_DTYPE_COMPLEXOBJCOMP || !kpuhvld(hndlp, KPU_HTYPE_COMPLEXOBJ) ||
      !kpuhvld(errhp, KPU_HTYPE_ERROR) || dscp == nullptr)
    return KPU_INVALID_HANDLE;
  kpdCoh *coh = static_cast<kpdCoh *>(hndlp);
  kpdCod *cod = static_cast<kpdCod *>(dscp);
  kpdGH *g = &coh->Gen_kpdCoh;
  kpumxlck(g);
  if (coh->CorLvl_kpdCoh != 0) {
    kpumxulk(g);
    return fail(errhp, KPUDS_E_COLEVEL);
  }
  // A component set again moves: left where it was, the list would loop.
  for (kpdCod **p = &coh->CodList_kpdCoh; *p != nullptr; p = &(*p)->next_kpdCod) {
    if (*p == cod) {
      *p = cod->next_kpdCod;
      break;
    }
  }
  cod->pos_kpdCod = pos;
  kpdCod **at = &coh->CodList_kpdCoh;
  while (*at != nullptr && (*at)->pos_kpdCod < pos) at = &(*at)->next_kpdCod;
  // A component of the same position is replaced.
  cod->next_kpdCod = *at != nullptr && (*at)->pos_kpdCod == pos ? (*at)->next_kpdCod : *at;
  *at = cod;
  coh->CodCnt_kpdCoh++;
  kpumxulk(g);
  return KPU_SUCCESS;
}

extern "C" int32_t kpugparm(const void *hndlp, uint32_t htype, kpdErr *errhp, void **parmdpp, uint32_t pos) {
  if (!kpuhvld(errhp, KPU_HTYPE_ERROR) || parmdpp == nullptr) return KPU_INVALID_HANDLE;
  *parmdpp = nullptr;
  switch (htype) {
    case KPU_HTYPE_STMT:
      if (!kpuhvld(hndlp, KPU_HTYPE_STMT)) return KPU_SUCCESS;
      return of_statement(static_cast<kpdStm *>(const_cast<void *>(hndlp)), errhp, parmdpp, pos);
    case KPU_DTYPE_PARAM:
      if (hndlp == nullptr) return KPU_INVALID_HANDLE;
      return of_list(static_cast<const kpdPrm *>(hndlp), errhp, parmdpp, pos);
    case KPU_HTYPE_COMPLEXOBJ:
      if (!kpuhvld(hndlp, KPU_HTYPE_COMPLEXOBJ)) return KPU_INVALID_HANDLE;
      return of_complex(static_cast<kpdCoh *>(const_cast<void *>(hndlp)), errhp, parmdpp, pos);
    default:
      kpusebf(errhp, KPUDS_E_PARMTYPE, 0);
      return KPU_INVALID_HANDLE;
  }
}
