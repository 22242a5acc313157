// The memory hooks of the remote-call layer: the system-allocator table
// used when the caller gives none, and the wrappers every allocation of the
// layer goes through.
#include <stdlib.h>

#include "network/rpc/common/rpc_base.h"

extern "C" {

void *ncrmnla(void *, size_t size, uint16_t) { return malloc(size == 0 ? 1 : size); }

void *ncrmnlc(void *, size_t size, uint16_t) { return calloc(1, size == 0 ? 1 : size); }

void *ncrmnlr(void *, void *ptr, size_t size, uint16_t) {
  return realloc(ptr, size == 0 ? 1 : size);
}

void ncrmnlf(void *, void *ptr, uint16_t) { free(ptr); }

const ncrmctx ncrmdflt = {nullptr, ncrmnla, ncrmnlc, ncrmnlr, ncrmnlf};

void *ncrmal(const ncrmctx *m, size_t size, uint16_t cls) { return m->alloc(m->ctx, size, cls); }

void *ncrmalc(const ncrmctx *m, size_t size, uint16_t cls) {
  return m->calloc(m->ctx, size, cls);
}

void *ncrmrl(const ncrmctx *m, void *ptr, size_t size, uint16_t cls) {
  return m->realloc(m->ctx, ptr, size, cls);
}

void ncrmfr(const ncrmctx *m, void *ptr, uint16_t cls) {
  if (ptr != nullptr) m->free(m->ctx, ptr, cls);
}

}  // extern "C"
