// LOB and file locators (ttcl2i) and row-id descriptors (ttcrd2r): host
// values that carry an opaque image or a row id, sent and received as a
// value of a plain wire type with the caller's length/indicator word.
#include <string.h>

#include "twotask/conversion/byte_moves.h"

namespace {

// Byte 5 of a locator holds a flag the receiving side clears before the
// peer's bytes arrive.
constexpr uint32_t LOC_FLAG_BYTE = 5;
constexpr uint8_t LOC_FLAG = 0x08;

struct l2i_frame {
  int32_t state;  // 0 at the start of a value, 1 once its flag is cleared
};

int32_t locator_size(uint8_t type) {
  switch (type) {
    case 112: case 113: return 86;
    case 114: case 115: return 530;
    default: return 0;
  }
}

}  // namespace

extern "C" int32_t ttcl2i(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  const int32_t size = locator_size(type);
  if (mode == TTC_DESCRIBE) {
    if (size == 0) return TTC_ERR_UNSUPPORTED;
    if (lind == nullptr) {
      static_cast<uint8_t *>(value)[0] = type;
      static_cast<uint8_t *>(value)[1] = 1;
      return 0;
    }
    *lind = length <= 0 ? -size : size;
    return 0;
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (size == 0) return TTC_ERR_UNSUPPORTED;
  if (lind == nullptr || length < 0) return TTC_ERR_WORD;
  if (mode == TTC_SEND) return ttcmove(hst, value, length, TTC_T_BIN, TTC_SEND, lind);
  int32_t e = 0;
  l2i_frame *fr = static_cast<l2i_frame *>(ttcfrm_take(hst, sizeof(l2i_frame), &e));
  if (fr == nullptr) return e;
  if (fr->state == 0) {
    if (static_cast<uint32_t>(length) > LOC_FLAG_BYTE)
      static_cast<uint8_t *>(value)[LOC_FLAG_BYTE] &= static_cast<uint8_t>(~LOC_FLAG);
    fr->state = 1;
  }
  e = ttcmove(hst, value, length, TTC_T_BIN, TTC_RECEIVE, lind);
  if (e == 0 || ttcfinal(e)) ttcfrm_done(hst, fr, sizeof *fr);
  return e;
}

extern "C" int32_t ttcrd2r(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                           int32_t *lind) {
  if (type != TTC_T_RDD) return TTC_ERR_UNSUPPORTED;
  if (mode == TTC_DESCRIBE) {
    if (lind != nullptr && length == 0) return TTC_ERR_DESCLEN;
    return ttcroutine(hst, TTC_T_RID)(hst, value, length, TTC_T_RID, TTC_DESCRIBE, lind);
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (lind == nullptr) return TTC_ERR_WORD;
  // The row id sits inside the handle layer's descriptor, at the offset
  // that layer fixes; the two-task layer sees only the bytes.
  uint8_t *rid = static_cast<uint8_t *>(value) + TTC_RDD_RIDOFF;
  return ttcmove(hst, rid, sizeof(riddef), TTC_T_RID, mode, lind);
}
