// NUL-terminated copy, join and compare under a language handle.
#include "nls/text/nul_strings.h"

#include <string.h>

#include "nls/handles/language_handles.h"
#include "nls/sorts/linguistic_compare.h"

namespace {

// Runs strlen-based copies and cursor-based comparisons on NUL-terminated bytes. Copy and join
// measure first, then move the text and its NUL with memmove, so source and destination may
// overlap. Both comparisons share one helper, which opens a cursor on each string and picks lxicml
// or lxicmp.
size_t length(const uint8_t* s) { return strlen(reinterpret_cast<const char*>(s)); }

int32_t compare(const uint8_t* s1, const uint8_t* s2, const lxhnd* h, bool lower, lxglo* ctx) {
  lxstp c1, c2;
  lxmcpen(s1, LXHN_NUL_TERMINATED, &c1, h, ctx);
  lxmcpen(s2, LXHN_NUL_TERMINATED, &c2, h, ctx);
  return lower ? lxicml(&c1, LXHN_NUL_TERMINATED, &c2, LXHN_NUL_TERMINATED, ctx)
               : lxicmp(&c1, LXHN_NUL_TERMINATED, &c2, LXHN_NUL_TERMINATED, ctx);
}

}  // namespace

extern "C" {

uint32_t lxscop(uint8_t* dst, const uint8_t* src, const lxhnd*, lxglo* ctx) {
  const size_t n = length(src) + 1;
  memmove(dst, src, n);
  ctx->lxglobrd = static_cast<uint32_t>(n);
  return static_cast<uint32_t>(n);
}

uint32_t lxscat(uint8_t* dst, const uint8_t* src, const lxhnd* h, lxglo* ctx) {
  size_t at = length(dst);
  const size_t srclen = length(src);
  size_t from = 0;
  // Dropping the pair keeps one multi-byte run across the join. If dst has 5 bytes ending in
  // shift-in and src has 4 starting with shift-out, at becomes 4 and n is 4, giving lxglobrd 5 and
  // lxglobwr 8.
  if ((h->lxhndflg & LXHND_SHIFT) && at > 0 && dst[at - 1] == h->lxhndshi && src[0] == h->lxhndsho &&
      srclen > 0) {
    --at;
    from = 1;
  }
  const size_t n = srclen - from + 1;
  memmove(dst + at, src + from, n);
  ctx->lxglobrd = static_cast<uint32_t>(srclen + 1);
  ctx->lxglobwr = static_cast<uint32_t>(at + n);
  return static_cast<uint32_t>(n);
}

int32_t lxscml(const uint8_t* s1, const uint8_t* s2, const lxhnd* h, lxglo* ctx) {
  return compare(s1, s2, h, true, ctx);
}

int32_t lxscmp(const uint8_t* s1, const uint8_t* s2, const lxhnd* h, lxglo* ctx) {
  return compare(s1, s2, h, false, ctx);
}

}  // extern "C"
