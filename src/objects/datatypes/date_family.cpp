// The object layer's date services. The date contexts the object layer
// starts report the date library's faults through kolderr, which turns
// them into errors of the generic context that owns the date context.
#include "datatypes/dates/date_type.h"
#include "kernel/context/generic_context.h"
#include "objects/datatypes/datatypes.h"

extern "C" void kolderr(ldxx* dctx, int32_t number) {
  kgsmp* ctx = static_cast<kgsmp*>(dctx->ldxxecx);
  lxglo* glo = dctx->ldxxgptr;
  if (glo != nullptr && glo->lxgloerr != 0) {
    const uint32_t status = glo->lxgloerr;
    glo->lxgloerr = 0;
    kgesec1(ctx, ctx->kgefac, number, KGENUM(status));
  }
  kgesec0(ctx, ctx->kgefac, number);
}
