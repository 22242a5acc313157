// A statement's server cursor when the statement is freed.
//
// A statement holds a cursor-cache entry only once it has executed on an
// attached server, which the statement and attach calls bring together
// with the cache itself; until then no statement holds one and there is
// nothing to let go. An entry found without the cache is refused as a
// connection that is not open.
#include "callif/cursors/cursor_cache.h"

extern "C" int32_t kpustmcrel(kpdStm *stm) {
  if (stm->v7scctx_kpdStm == nullptr && stm->v8scctx_kpdStm == nullptr) return 0;
  return KPU_E_NOCONNECT;
}
