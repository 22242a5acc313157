// Event levels as generic code asks for them: only while the context's
// switch word is set, and only through the service vector's event slot.
#include "kernel/context/generic_context.h"

extern "C" int32_t kgsevlvl(kgsmp* ctx, int32_t event) {
  if (ctx->kgsdtf == nullptr || *ctx->kgsdtf == 0 || ctx->kgsfpt == nullptr) return 0;
  const kgsfpecfn pec = kgsfslot(ctx, KGSF_EVENT)->kgsfvpec;
  return pec != nullptr ? pec(ctx, event) : 0;
}
