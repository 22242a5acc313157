// Database numbers taken apart into base-100 digits and put together again,
// and the receive of one number into a numeric routine's frame.
#include "twotask/conversion/number_forms.h"

uint32_t ttcnbuild(bool negative, int32_t exponent, const uint8_t *digits, uint32_t count,
                   uint8_t *out) {
  if (count > 24) count = 24;
  uint32_t first = 0;
  while (first < count && digits[first] == 0) {
    ++first;
    --exponent;
  }
  uint32_t end = count;
  while (end > first && digits[end - 1] == 0) --end;
  if (first == end) {
    out[0] = 0x80;
    return 1;
  }
  const uint8_t positive = static_cast<uint8_t>(0x80 | ((64 + exponent) & 0x7F));
  uint32_t n = 0;
  out[n++] = negative ? static_cast<uint8_t>(~positive) : positive;
  for (uint32_t i = first; i < end; ++i)
    out[n++] = static_cast<uint8_t>(negative ? 101 - digits[i] : digits[i] + 1);
  if (negative) out[n++] = 102;
  return n;
}

void ttcnsplit(const uint8_t *num, uint32_t len, ttcnparts *parts) {
  parts->negative = false;
  parts->exponent = 0;
  parts->count = 0;
  if (len == 0 || (len == 1 && num[0] == 0x80)) return;
  const uint8_t head = num[0];
  uint32_t n = len - 1;
  if ((head & 0x80) != 0) {
    parts->exponent = (head & 0x7F) - 64;
  } else {
    parts->negative = true;
    parts->exponent = (static_cast<uint8_t>(~head) & 0x7F) - 64;
    if (n > 0 && num[len - 1] == 102) --n;
  }
  if (n > sizeof parts->digits) n = sizeof parts->digits;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = num[1 + i];
    parts->digits[i] = static_cast<uint8_t>(parts->negative ? 101 - b : b - 1);
  }
  parts->count = n;
}

int32_t ttcnrecv(hstdef *hst, uint8_t *work, uint32_t room, uint8_t *len, uint8_t *drain) {
  // A resumed move continues from its own frame; the word given is only
  // read when a move starts.
  int32_t word = *drain ? -1 : 0;
  int32_t e = 0;
  if (!*drain) {
    if ((e = ttcmove(hst, work, static_cast<int32_t>(room), TTC_T_NUM, TTC_RECEIVE, &word)) != 0)
      return e;
    if (word >= 0) {
      *len = static_cast<uint8_t>(word);
      return 0;
    }
    *drain = 1;
  }
  // Longer than any number: read the rest, so that the next value starts
  // where it should, and refuse it.
  do {
    if ((e = ttcmove(hst, work, static_cast<int32_t>(room), TTC_T_NUM, TTC_RECEIVE, &word)) != 0)
      return e;
  } while (word < 0);
  *drain = 0;
  *len = 0;
  return TTC_ERR_NUMLEN;
}

int32_t ttcndesc(hstdef *hst, void *value, int32_t length, int32_t *lind) {
  return ttcroutine(hst, TTC_T_NUM)(hst, value, length, TTC_T_NUM, TTC_DESCRIBE, lind);
}

bool ttcnsendfirst(hstdef *hst, void *value, int32_t length, int32_t *lind, int32_t *e) {
  if (lind != nullptr && *lind < 0 && *lind != -4) {
    *e = TTC_ERR_WORD;
    return true;
  }
  if ((lind != nullptr && *lind == -4) || length == 0) {
    *e = ttcmove(hst, value, length, TTC_T_NUM, TTC_SEND, lind);
    return true;
  }
  if (length < 0) {
    *e = TTC_ERR_WORD;
    return true;
  }
  return false;
}
