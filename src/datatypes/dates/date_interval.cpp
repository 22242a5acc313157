// A database number of days split into whole days and seconds, the fraction
// rounded to the nearest second (halves away from zero).
#include "datatypes/dates/date_type.h"
#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_convert.h"

namespace {

// 86 400, 0.5 and -0.5 as database numbers (length byte first).
constexpr lnxnum_t kSecondsPerDay[] = {3, 0xC3, 9, 65};
constexpr lnxnum_t kHalf[] = {2, 0xC0, 51};
constexpr lnxnum_t kMinusHalf[] = {3, 0x3F, 51, 102};

}  // namespace

extern "C" {

void ldxftd(ldxx*, const lnxnum_t* number, size_t length, ldxj* interval) {
  lnxnum_t whole[LNXQ_BUFLEN];
  uint32_t wholel = 0;
  lnxtru(number, length, whole, &wholel, 0);
  int32_t days = 0;
  lnxsni(whole, wholel, &days, sizeof days, LNXQ_SIGNED);  // saturates out of range

  lnxnum_t t[LNXQ_BUFLEN];
  uint32_t tl = 0;
  lnxsub(number, length, whole, wholel, t, &tl);
  lnxmul(t, tl, kSecondsPerDay, 0, t, &tl);
  lnxadd(t, tl, lnxsgn(number, length) < 0 ? kMinusHalf : kHalf, 0, t, &tl);
  lnxtru(t, tl, t, &tl, 0);
  int32_t seconds = 0;
  lnxsni(t, tl, &seconds, sizeof seconds, LNXQ_SIGNED);
  interval->ldxjul = days;
  interval->ldxjtim = seconds;
}

}  // extern "C"
