// Pushing and popping lightweight error records, and formatting into the
// record's text buffer.
#include "network/common/errors/error_record.h"

#include <stdio.h>

extern "C" {

int32_t nlepepe(nlepe *pe, uint8_t facility, int32_t code, uint8_t kind) {
  if (pe == nullptr) return code;
  // When the stack is full the oldest errors are kept: the fifth push fills index 4, and a sixth
  // is dropped with only the overflow mark left.
  if (pe->nlepenerrs < NLEPE_MAXERRS && code != 0) {
    nlert *rec = &pe->nlepestk[pe->nlepenerrs++];
    rec->nlertcode = static_cast<uint16_t>(code);
    rec->nlertemfi = facility;
    rec->nlertflag = kind;
  } else {
    pe->nlepesie = NLEPE_SIE_OVERFLOW;
  }
  return code;
}

void nlepeje(nlepe *pe, uint32_t n) {
  if (pe == nullptr || n == 0) return;
  // A count out of range is left as found, because subtracting from it could leave a count that
  // still points past the array.
  if (pe->nlepenerrs == 0 || pe->nlepenerrs > NLEPE_MAXERRS) {
    pe->nlepesie = NLEPE_SIE_UNDERFLOW;
    return;
  }
  // More than the record holds removes what it holds.
  pe->nlepenerrs = n < pe->nlepenerrs ? static_cast<uint8_t>(pe->nlepenerrs - n) : 0;
}

int32_t nlepevfmt(nlepe *pe, const char *format, va_list args) {
  if (pe == nullptr || pe->nlepe_buf == nullptr || pe->nlepe_bsize == 0 || format == nullptr)
    return -1;
  // With a capacity of 300 and a text of 400 characters, cap is 256 and 255 are stored, the
  // largest length the 8-bit nlepe_blen can hold.
  size_t cap = pe->nlepe_bsize < NLEPE_BUF_USABLE ? pe->nlepe_bsize : NLEPE_BUF_USABLE;
  int n = vsnprintf(pe->nlepe_buf, cap, format, args);
  if (n < 0) {
    pe->nlepe_buf[0] = '\0';
    pe->nlepe_blen = 0;
    return -1;
  }
  // vsnprintf returns the length the whole text would need, so a cut text is counted as cap - 1.
  size_t stored = static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
  pe->nlepe_blen = static_cast<uint8_t>(stored);
  return static_cast<int32_t>(stored);
}

}  // extern "C"
