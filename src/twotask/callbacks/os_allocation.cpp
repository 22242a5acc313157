// The allocation wrappers of the two-task operating-system layer. Allocation
// goes through slalloc, so that tests can make a chosen allocation fail.
#include <stdlib.h>

#include "core/os/os_alloc.h"
#include "twotask/callbacks/callbacks.h"

extern "C" void *sktsfMalloc(void *, size_t size) { return slalloc(size); }

extern "C" void sktsfFree(void *, void *memory) { free(memory); }

extern "C" void *sktsfRealloc(void *, void *memory, size_t size) {
  // A fresh block when there is none yet, so that the failure hook sees it.
  if (memory == nullptr) return slalloc(size);
  return realloc(memory, size);
}
