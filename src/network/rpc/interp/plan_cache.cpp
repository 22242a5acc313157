// The plan cache's life in a global context: made empty (bucket cells and
// the first overflow cells, zero-filled) with the context and freed with
// it. Plans are entered by the interpreter; until it lands none exist.
#include "network/rpc/interp/type_descriptor.h"
#include "network/rpc/ops/operation_layer.h"

extern "C" {

uint32_t ncrf_plan_cache_init(ncrogcx *gcx) {
  const size_t cells = NCRF_PLAN_BUCKETS + NCRF_PLAN_OVERFLOW;
  gcx->maps = static_cast<ncrofadr *>(ncrmalc(gcx->mctx, cells * sizeof(ncrofadr), NCRM_CLASS_OWN));
  if (gcx->maps == nullptr) return NCRO_E_NOMEM;
  gcx->mdx = 0;
  gcx->msz = NCRF_PLAN_OVERFLOW;
  gcx->msh = NCRF_PLAN_SHIFT;
  return 0;
}

void ncrf_plan_cache_free(ncrogcx *gcx) {
  ncrmfr(gcx->mctx, gcx->maps, NCRM_CLASS_OWN);
  gcx->maps = nullptr;
  gcx->mdx = 0;
  gcx->msz = 0;
}

}  // extern "C"
