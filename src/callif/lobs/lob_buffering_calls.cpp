// The handle interface's side of client-side LOB buffering: enabling it on
// a locator. The page logic itself lives in the object layer.
#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/lobs/lob_calls.h"

extern "C" int32_t kpulenabuf(kpdErr *err, kollloc *loc) {
  if (!kpuhvld(err, KPU_HTYPE_ERROR) || loc == nullptr || kollgsz(loc) == 0 || (loc[5] & KOLL_F2_INIT) == 0)
    return KPU_INVALID_HANDLE;
  // Only internal LOBs with data are buffered: a file is read by the
  // server, and an empty LOB has no pages.
  if ((loc[5] & KOLL_F2_EMPTY) != 0 || (loc[4] & KOLL_F1_FILEMASK) != 0) {
    kpusebf(err, KPUL_E_LOCATOR, 0);
    return KPU_ERROR;
  }
  loc[6] |= KOLL_F3_BUFFERING;
  return KPU_SUCCESS;
}
