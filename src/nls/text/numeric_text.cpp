// Reading signed decimal integers at a cursor (lxt24s, lxt2ws).
#include "nls/text/numeric_text.h"

#include "nls/text/cursor_internal.h"

namespace {

// The characters a number is written with.
struct number_chars {
  uint8_t zero;
  uint8_t plus;
  uint8_t minus;
};
constexpr number_chars kAscii = {0x30, 0x2B, 0x2D};
constexpr number_chars kEbcdic = {0xF0, 0x4E, 0x60};

// Reads a number whose magnitude may not pass bound * 10 + 7 (so at most
// 2147483647 or 32767, whatever the sign).
int32_t read_number(lxstp* c, uint32_t maxdigits, int groups, int32_t bound, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  if (maxdigits == 0) return 0;
  if (c->lxstpshf && c->lxstpsts) return 0;  // a multi-byte run holds no digits
  const lxhnd* h = c->lxstplid;
  const number_chars& ch = lxhasc(h, ctx) ? kAscii : kEbcdic;
  const bool multi = !c->lxstpsin && !c->lxstpshf;
  const uint8_t* classtab = lxmclasstab(h, lxmcs(c, ctx));
  const uint8_t* p = lxmat(c);
  const uint32_t left = lxmleft(c);
  // A byte that starts a single-byte character.
  const auto single = [&](uint32_t i) {
    return !multi || (lxmclass(classtab, p[i]) & LXCC_FOLLOW) == 0;
  };
  const auto digit = [&](uint32_t i) {
    return i < left && single(i) && p[i] >= ch.zero && p[i] <= ch.zero + 9;
  };
  uint32_t i = 0;
  bool negative = false;
  int32_t value = 0;
  if (left > 0 && single(0) && (p[0] == ch.plus || p[0] == ch.minus)) {
    negative = p[0] == ch.minus;
    i = 1;
  }
  if (!digit(i)) {
    ctx->lxgloerr = LXNT_E_NODIGIT;
  } else {
    for (uint32_t count = 0; count < maxdigits && digit(i); ++count) {
      const int32_t d = p[i] - ch.zero;
      if (value > bound || (value == bound && d > 7)) {
        ctx->lxgloerr = LXNT_E_RANGE;
        break;
      }
      value = value * 10 + d;
      ++i;
      if (groups && count + 1 < maxdigits && i < left && p[i] == h->lxhndgrp) ++i;
    }
    if (ctx->lxgloerr == LXE_OK && c->lxstpshf && i < left && p[i] == h->lxhndsho) {
      ++i;
      c->lxstpsts = 1;
    }
  }
  c->lxstpcur.lxstpvar += i;
  ctx->lxglobrd = i;
  if (ctx->lxgloerr != LXE_OK) return 0;
  return negative ? -value : value;
}

}  // namespace

extern "C" {

int32_t lxt24s(lxstp* c, uint32_t maxdigits, int groups, lxglo* ctx) {
  return read_number(c, maxdigits, groups, 214748364, ctx);
}

int16_t lxt2ws(lxstp* c, uint32_t maxdigits, int groups, lxglo* ctx) {
  return static_cast<int16_t>(read_number(c, maxdigits, groups, 3276, ctx));
}

}  // extern "C"
