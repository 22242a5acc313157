// Walking helpers of the counted-string services. They never step over a
// NUL byte hidden inside a character or past the end offset they are
// given, so a NUL-terminated text is never read beyond its terminator.
#ifndef MORVEX_NLS_COUNTED_STRINGS_INTERNAL_H
#define MORVEX_NLS_COUNTED_STRINGS_INTERNAL_H

#include <stdint.h>

#include "nls/text/cursor_internal.h"

// Length of the character at c when it lies whole before `end` (an offset
// from the buffer start) and holds no NUL after its first byte; else 0.
inline unsigned lxnclen(const lxstp* c, const uint8_t* classtab, uint32_t end) {
  const uint32_t pos = lxmpos(c);
  if (pos >= end) return 0;
  const unsigned len = lxmclen(c, classtab);
  if (len > end - pos) return 0;
  for (unsigned k = 1; k < len; ++k) {
    if (lxmat(c)[k] == 0) return 0;
  }
  return len;
}

// Takes the shift bytes at c (before `end`); returns their number.
inline uint32_t lxnshifts(lxstp* c, uint32_t end) {
  uint32_t n = 0;
  while (lxmpos(c) < end && lxmisshift(c, *lxmat(c))) {
    lxmtakeshift(c, *lxmat(c));
    ++c->lxstpcur.lxstpvar;
    ++n;
  }
  return n;
}

// True when the text at c has ended: its end offset or a NUL byte.
inline bool lxnended(const lxstp* c, uint32_t end) { return lxmpos(c) >= end || *lxmat(c) == 0; }

#endif  // MORVEX_NLS_COUNTED_STRINGS_INTERNAL_H
