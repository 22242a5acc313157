// Sizing the receive and prefetch buffers of a described query.
#include "callif/execute/column_setup.h"

#include <string.h>

#include "callif/defines/defines.h"
#include "callif/heaps/heaps.h"

namespace {

// Columns of these types count in the client row size but not in the largest column size, so one
// long column does not force the intermediate buffer to grow.
bool is_long(uint16_t t) { return t == 8 || t == 24 || t == 25 || t == 29; }

// What aligning a value of the type in a client row may cost: the spare
// bytes below its alignment on this host.
uint32_t alignment_slack(uint16_t t) {
  switch (t) {
    case 11: return static_cast<uint32_t>(alignof(riddef) - 1);
    case 102: return static_cast<uint32_t>(alignof(kpdcwd) - 1);
    case 109: return static_cast<uint32_t>(alignof(void *) - 1);
    default: return 0;
  }
}

}  // namespace

extern "C" {

uint32_t kpuegcl_getClientLen(uint16_t dty, uint32_t len) {
  return dty == 102 ? static_cast<uint32_t>(sizeof(kpdcwd)) : len;
}

// With a type 1 column of 10 bytes and a type 8 column of 100, the row size becomes 110 while the
// largest column stays 10. The intermediate buffer only grows here: a smaller result leaves it as
// it is.
int32_t kpuexMaxColRowsize(kpdStm *stm) {
  uint32_t row = 0, largest = 0;
  for (uint32_t i = 0; i < stm->numCols_kpdStm; ++i) {
    const oacdef &oac = stm->uds_kpdStm[i].udsoac;
    const uint32_t size = kpuegcl_getClientLen(oac.oacdty, oac.oacmxl);
    row += size + alignment_slack(oac.oacdty);
    if (!is_long(oac.oacdty) && size > largest) largest = size;
  }
  if (largest < KPUEX_MINCOLSIZE) largest = KPUEX_MINCOLSIZE;
  stm->clientRowsize_kpdStm = row;
  stm->maxColSize_kpdStm = largest;
  if (stm->tempSize_kpdStm < largest) return kpuertb_reallocTempBuf(stm, largest);
  return 0;
}

uint32_t kpuexPrefetchRows(const kpdStm *stm) {
  // The row size is tested first because it divides below. A memory limit of 1000 with rows of 300
  // gives 3 rows, and a row limit of 2 lowers that to 2. A zero row limit sets no bound while a
  // memory limit is present.
  if (stm->rowsiz_kpdStm == 0 || (stm->V7StmtHndl_kpdStm.kpucxflg & KPUEX_NOPREFETCH)) return 0;
  if (stm->TopSzPreFch_kpdStm != 0) {
    uint32_t rows = stm->TopSzPreFch_kpdStm / stm->rowsiz_kpdStm;
    if (stm->TopRowCountPreFch_kpdStm != 0 && stm->TopRowCountPreFch_kpdStm < rows) {
      rows = stm->TopRowCountPreFch_kpdStm;
    }
    return rows;
  }
  return stm->TopRowCountPreFch_kpdStm;
}

int32_t kpuexAllocPrefBuf(kpdStm *stm) {
  // The product is taken in 64 bits so that it cannot wrap. 100 rows of 500 bytes record a wanted
  // length of 50000, while the chunk allocated below stops at 32767.
  const uint64_t want = uint64_t{stm->prefRows_kpdStm} * stm->clientRowsize_kpdStm;
  stm->prefBufLen_kpdStm = want > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(want);
  const uint32_t len = want > KPUEX_PREFBUF_MAX ? KPUEX_PREFBUF_MAX : static_cast<uint32_t>(want);
  stm->newbfp_kpdStm = nullptr;
  stm->prefChunkLen_kpdStm = 0;
  if (len == 0) return 0;
  auto *buf = static_cast<uint8_t *>(
      kpuhhalpuc(reinterpret_cast<kpdGH *>(stm), len, "prefetch buff alloc"));
  if (buf == nullptr) return KPU_E_NOMEM;
  memset(buf, 0, len);
  stm->newbfp_kpdStm = buf;
  stm->prefChunkLen_kpdStm = len;
  return 0;
}

}  // extern "C"
