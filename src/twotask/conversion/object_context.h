// The generic context the conversion routines of object-layer values run
// the object layer's services in, and the error frame around each call, so
// that a service that raises becomes the routine's error instead of
// unwinding through the two-task layer.
#ifndef MORVEX_TWOTASK_CONVERSION_OBJECT_CONTEXT_H
#define MORVEX_TWOTASK_CONVERSION_OBJECT_CONTEXT_H

#include "kernel/errors/kernel_errors.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// The connection's service context's generic context, else its object
// environment's; null with neither.
kgsmp *ttcoctx(const hstdef *hst);

#ifdef __cplusplus
}

// Runs fn under an error frame of ctx; false when it raised (the error is
// cleared) or there is no context to run it in.
template <typename F>
bool ttcoguard(kgsmp *ctx, F fn) {
  if (ctx == nullptr) return false;
  if (kgeframed(ctx, fn) == 0) return true;
  kgeres(ctx);
  return false;
}
#endif

#endif  // MORVEX_TWOTASK_CONVERSION_OBJECT_CONTEXT_H
