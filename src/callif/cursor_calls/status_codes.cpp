// The status an entry point leaves in its area: the code map between error
// numbers and the compatibility codes old callers test for (1403 is 4, a
// null column 2, a truncated one 3), the copy of the connection's reply
// status into a cursor area, the area checks every entry makes first, and
// the format text of packed-decimal and display values.
#include <stdio.h>
#include <string.h>

#include "callif/cursor_calls/cursor_calls.h"
#include "callif/heaps/heaps.h"
#include "twotask/host/upi.h"

extern "C" const int16_t jqvtbl[7][2] = {
    {1, -9}, {1006, -605}, {1007, -303}, {1403, 4}, {1405, 2}, {1406, 3}, {0, 0},
};

extern "C" int jqvr32(cda_def *cda, int32_t error) {
  cda->ose = 0;
  cda->rc = static_cast<uint16_t>(error);
  int result = -error;
  for (const auto &e : jqvtbl) {
    if (e[0] == error) {
      result = e[1];
      break;
    }
    if (e[0] == 0) break;
  }
  cda->v2_rc = static_cast<int16_t>(result);
  return static_cast<int16_t>(result);
}

extern "C" int32_t jqvr23(int32_t code) {
  for (const auto &e : jqvtbl) {
    if (e[0] == 0) break;
    if (e[1] == code) return e[0];
  }
  return code < 0 ? -code : code;
}

extern "C" int jqvc32(cda_def *cda) {
  oerdef *o = upih2o(static_cast<hstdef *>(cda->rcsp));
  cda->ft = jqvgft_getFcnType(o->oertyp);
  cda->rpc = o->oercnt;
  cda->peo = static_cast<uint16_t>(o->oerepo);
  o->oerflg = static_cast<int8_t>(static_cast<uint8_t>(o->oerflg) & ~0x01u);
  cda->rcs2 = static_cast<uint8_t>(static_cast<uint8_t>(o->oerflg) |
                                   (cda->rcs2 & (CDA_FLAG_CURSOR_VARIABLE | CDA_FLAG_BOUND_VARIABLE)));
  cda->wrn = o->oerwflg;
  static_assert(sizeof cda->rid == sizeof o->oerrid, "the row id is copied whole");
  memcpy(&cda->rid, &o->oerrid, sizeof cda->rid);
  if (o->oerrcd != 0) {
    const int r = jqvr32(cda, o->oerrcd);
    cda->ose = o->oerose;
    return r;
  }
  cda->ose = 0;
  cda->rc = 0;
  cda->v2_rc = 0;
  return 0;
}

extern "C" int32_t jqvstf(int32_t type, int32_t length, int32_t scale, char *text) {
  int32_t precision = 0;
  // A display value is its digits and a sign character: the precision is
  // one less than its length, as the bind's own check expects.
  if (type == CDA_TYPE_PACKED_DECIMAL) precision = 2 * length - 1;
  else if (type == CDA_TYPE_DISPLAY) precision = length - 1;
  if (precision < 1 || precision > 99 || scale < -99 || scale > 99) return CDA_ERR_PRECISION;
  snprintf(text, 7, "%02d.%c%02d", static_cast<int>(precision), scale < 0 ? '-' : '+',
           static_cast<int>(scale < 0 ? -scale : scale));
  return 0;
}

extern "C" int32_t upipi(uint32_t mode) {
  if (kpummModeInit(mode) != 0) return UPI_ERR_NOMEM;
  return kpumin();
}

hstdef *jqv_host(const cda_def *cda) { return static_cast<hstdef *>(cda->rcsp); }

bool jqv_pending(const cda_def *cda) { return upicinp(jqv_host(cda)) != 0; }

// An area is one of ours when its check byte says so, or when it is a
// cursor variable, which a bind left with its flag and without a check
// byte. The flag alone would take any area whose garbage has that bit, and
// the calls would follow the garbage's host context.
bool jqv_cursor_ok(const cda_def *cda) {
  return cda != nullptr &&
         (cda->chk == CDA_CHK_CURSOR || ((cda->rcs2 & CDA_FLAG_CURSOR_VARIABLE) != 0 && cda->chk == 0));
}

int jqv_logon_store(cda_def *lda, int32_t error) {
  lda->rc = static_cast<uint16_t>(error);
  lda->v2_rc = static_cast<int16_t>(-error);
  return static_cast<int16_t>(-error);
}

int jqv_logon_check(cda_def *lda) {
  if (lda == nullptr) return -CDA_ERR_INVALID_CURSOR;
  if (lda->chk == CDA_CHK_LOGON) return 0;
  return jqv_logon_store(lda, CDA_ERR_INVALID_CURSOR);
}
