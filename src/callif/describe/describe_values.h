// How a describe attribute is handed to the caller: the value written at
// the caller's address and its size at the size address, each only when
// given; a refused attribute records its error and gives -1.
#ifndef MORVEX_CALLIF_DESCRIBE_DESCRIBE_VALUES_H
#define MORVEX_CALLIF_DESCRIBE_DESCRIBE_VALUES_H

#include <stdint.h>
#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/handles/handle_records.h"

template <typename T>
inline void kpuds_put(void *valuep, T v) {
  if (valuep != nullptr) memcpy(valuep, &v, sizeof v);
}

inline void kpuds_put_size(uint32_t *sizep, uint32_t n) {
  if (sizep != nullptr) *sizep = n;
}

inline int32_t kpuds_fail(kpdErr *errhp, int32_t errnum) {
  if (errhp != nullptr) kpusebf(errhp, errnum, 0);
  return KPU_ERROR;
}

#endif  // MORVEX_CALLIF_DESCRIBE_DESCRIBE_VALUES_H
