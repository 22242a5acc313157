// The rarely taken exits of the word arithmetic, kept out of line so that
// the inlined hot paths stay small: damaged digit bytes and special results.
#include "datatypes/numbers/number_words.h"

uint64_t lnxqClampDigits(bool neg, uint64_t bytes) {
  uint64_t d = 0;
  for (int i = 0; i < 8; ++i)
    d |= uint64_t(lnxqDigit(neg, static_cast<lnxnum_t>(bytes >> (8 * i)))) << (8 * i);
  return d;
}

void lnxqPutZero(lnxnum_t* out, uint32_t* outl) {
  lnxnum_t res[1];
  lnxqPut(res, lnxqSetZero(res), out, outl);
}

void lnxqPutInf(bool neg, lnxnum_t* out, uint32_t* outl) {
  lnxnum_t res[2];
  lnxqPut(res, lnxqSetInf(res, neg), out, outl);
}
