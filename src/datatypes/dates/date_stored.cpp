// The 7-byte stored form, validity checks over all three forms, and the
// comparison of two internal records.
#include <string.h>

#include "datatypes/dates/date_type.h"

namespace {

// Fault bits of a calendar day, shared by the internal and stored forms.
uint32_t day_faults(int32_t year, int32_t month, int32_t day) {
  uint32_t bits = 0;
  if (year > LDX_MAX_YEAR) bits |= LDXCHK_YEARHI;
  if (year < LDX_MIN_YEAR) bits |= LDXCHK_YEARLO;
  if (year == 0) bits |= LDXCHK_YEAR0;
  if (month > 12) bits |= LDXCHK_MONTH;
  // The zero code contains the too-high bit (0x0C holds 0x04), so testing for LDXCHK_MONTH alone
  // catches both faults. The day and time codes pair up the same way.
  if (month == 0) bits |= LDXCHK_MONTH0;
  if (day == 0) {
    bits |= LDXCHK_DAY0;
  } else if (day >= 32 || (month >= 1 && month <= 12 && day > ldx_month_days(year, month))) {
    // The month is tested first because ldx_month_days gives 0 outside 1..12, which would fault
    // every day of a bad month. 29 February 1900 lands here, since that month has 28 days.
    bits |= LDXCHK_DAY;
  }
  // These days pass the month-length test, as October has 31, so they need their own.
  if (year == 1582 && month == 10 && day >= 5 && day <= 14) bits |= LDXCHK_GAP;
  return bits;
}

// Fault bits of a stored time byte: zero and too high.
uint32_t time_byte_faults(uint8_t byte, uint8_t high, uint32_t zero_bits, uint32_t high_bits) {
  if (byte == 0) return zero_bits;
  if (byte > high) return high_bits;
  return 0;
}

}  // namespace

extern "C" {

// Checks nothing: a zero time byte wraps to 255, which ldxchk then reports as too high in the
// internal record.
void ldxeti(ldxx*, const uint8_t* stored, ldxg* date) {
  memset(date, 0, sizeof *date);
  // 10100 removes both offsets, 100 * 100 and 100. Bytes 120, 124 give 2024; 53, 88 give -4712.
  date->ldxgye = static_cast<int16_t>(stored[0] * 100 + stored[1] - 10100);
  date->ldxgmo = stored[2];
  date->ldxgda = stored[3];
  date->ldxgtim.ldximhh = static_cast<uint8_t>(stored[4] - 1);
  date->ldxgtim.ldximmm = static_cast<uint8_t>(stored[5] - 1);
  date->ldxgtim.ldximss = static_cast<uint8_t>(stored[6] - 1);
}

void ldxite(ldxx*, const ldxg* date, uint8_t* stored) {
  const int32_t year = date->ldxgye;
  if (year >= 0) {
    stored[0] = static_cast<uint8_t>(year / 100 + 100);
    stored[1] = static_cast<uint8_t>(year % 100 + 100);
  } else {
    // Both bytes fall to 100 or below: -4712 gives 100 - 47 = 53 and 100 - 12 = 88.
    stored[0] = static_cast<uint8_t>(100 - (-year) / 100);
    stored[1] = static_cast<uint8_t>(100 - (-year) % 100);
  }
  stored[2] = date->ldxgmo;
  stored[3] = date->ldxgda;
  stored[4] = static_cast<uint8_t>(date->ldxgtim.ldximhh + 1);
  stored[5] = static_cast<uint8_t>(date->ldxgtim.ldximmm + 1);
  stored[6] = static_cast<uint8_t>(date->ldxgtim.ldximss + 1);
}

// Faults accumulate, and 0 means none was found. The kind must match the record, because the
// pointer is cast on its word alone.
uint32_t ldxchk(ldxx*, const void* record, int kind) {
  switch (kind) {
    case LDXCHK_INTERNAL: {
      const auto* d = static_cast<const ldxg*>(record);
      uint32_t bits = day_faults(d->ldxgye, d->ldxgmo, d->ldxgda);
      if (d->ldxgtim.ldximhh >= 24) bits |= LDXCHK_HOUR;
      if (d->ldxgtim.ldximmm >= 60) bits |= LDXCHK_MINUTE;
      if (d->ldxgtim.ldximss >= 60) bits |= LDXCHK_SECOND;
      return bits;
    }
    case LDXCHK_JULIAN: {
      const auto* j = static_cast<const ldxj*>(record);
      uint32_t bits = 0;
      if (j->ldxjul > LDX_MAX_DAY) bits |= LDXCHK_DAY;
      if (j->ldxjul <= 0) bits |= LDXCHK_DAY0;
      if (j->ldxjtim < 0 || j->ldxjtim >= LDX_SECONDS_PER_DAY) bits |= LDXCHK_SECOND;
      return bits;
    }
    case LDXCHK_STORED: {
      const auto* s = static_cast<const uint8_t*>(record);
      uint32_t bits = day_faults(s[0] * 100 + s[1] - 10100, s[2], s[3]);
      // Limits are one above the clock's because the bytes are: 24 means hour 23, and 25 is a
      // fault.
      bits |= time_byte_faults(s[4], 24, LDXCHK_HOUR0, LDXCHK_HOUR);
      bits |= time_byte_faults(s[5], 60, LDXCHK_MINUTE0, LDXCHK_MINUTE);
      bits |= time_byte_faults(s[6], 60, LDXCHK_SECOND0, LDXCHK_SECOND);
      return bits;
    }
    default:
      return LDXCHK_KIND;
  }
}

int ldxcmp(const ldxg* a, const ldxg* b) {
  // Most significant field first, so the first difference decides; the signed year puts -1 before
  // 1.
  const int32_t ka[6] = {a->ldxgye, a->ldxgmo, a->ldxgda,
                         a->ldxgtim.ldximhh, a->ldxgtim.ldximmm, a->ldxgtim.ldximss};
  const int32_t kb[6] = {b->ldxgye, b->ldxgmo, b->ldxgda,
                         b->ldxgtim.ldximhh, b->ldxgtim.ldximmm, b->ldxgtim.ldximss};
  for (int i = 0; i < 6; ++i) {
    if (ka[i] != kb[i]) return ka[i] < kb[i] ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
