// ttca2u: a pointer field of a record travels as one presence byte, never
// as an address: 1 when the pointer is set, 0 when it is null. A received
// 1 points the field at a private placeholder, which marks it present
// without pointing at data.
#include "twotask/conversion/byte_moves.h"

namespace {
alignas(16) unsigned char placeholder[16];
}  // namespace

extern "C" void *const ttcx2yjunkp = placeholder;

extern "C" int32_t ttca2u(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  const bool pointer_type = type == TTC_T_PB || type == TTC_T_PW;
  if (mode == TTC_DESCRIBE) {
    if (!pointer_type) return TTC_ERR_UNSUPPORTED;
    uint8_t *area = static_cast<uint8_t *>(value);
    area[0] = type;
    if (lind != nullptr) *lind = length;
    else area[1] = 1;
    return 0;
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (length != static_cast<int32_t>(sizeof(void *)) || lind != nullptr) return TTC_ERR_WORD;
  if (!pointer_type) return TTC_ERR_MODE;
  void **field = static_cast<void **>(value);
  if (mode == TTC_SEND) {
    const uint8_t present = *field != nullptr ? 1 : 0;
    return ttcsndb(hst, &present, 1);
  }
  uint8_t present = 0;
  const int32_t e = ttcrcvb(hst, &present, 1);
  if (e != 0) return e;
  *field = present != 0 ? ttcx2yjunkp : nullptr;
  return 0;
}
