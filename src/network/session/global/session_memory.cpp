// The session layer's memory: zero-filled blocks from the C allocator
// (through slalloc, so tests can make an allocation fail), traced with
// their size and address.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/session/global/session_internal.h"

extern "C" {

void *nsmal(nsgbd *gbd, size_t size) {
  if (size == 0) return nullptr;
  void *mem = slalloc(size);
  if (mem != nullptr) memset(mem, 0, size);
  nttrc(nsgbdgd(gbd), NSFN_MAL, 16, "%zu bytes at %p\n", size, mem);
  return mem;
}

void nsmfr(nsgbd *gbd, void *mem, size_t size) {
  if (mem == nullptr || size == 0) return;
  nttrc(nsgbdgd(gbd), NSFN_MFR, 16, "%zu bytes at %p\n", size, mem);
  free(mem);
}

}  // extern "C"
