// Error helpers of the names layer.
#include "network/names/common/names_errors.h"

extern "C" {

void nngerasi(nlstdgd *gbl, int32_t code) {
  if (gbl == nullptr || gbl->nlsgdnsc == nullptr) return;
  nlerasi(gbl->nlsgdnsc, NNC_FACILITY, code, 8, 0);
}

void nngerdrop(nlercx *cx) {
  if (cx == nullptr || cx->nlercxcd <= 0) return;
  cx->nlercxcd--;
  // The entry's parameters were the last ones stored.
  cx->nlercxsl = cx->nlercxcs[cx->nlercxcd].nlercepof;
}

}  // extern "C"
