// Writing a signed 32-bit integer as decimal text at a cursor (lxi42b), in
// the digits of the handle's character set: 0x30-0x39 and "-" for
// ASCII-based sets, the EBCDIC digits 0xF0-0xF9 and minus 0x60 for others.
#include "nls/text/cursor_internal.h"
#include "nls/text/cursor_strings.h"

namespace {

constexpr uint8_t kAsciiZero = 0x30, kAsciiMinus = 0x2D;
constexpr uint8_t kEbcdicZero = 0xF0, kEbcdicMinus = 0x60;
constexpr unsigned kMaxDigits = 10;  // of a 32-bit magnitude

}  // namespace

extern "C" uint32_t lxi42b(lxstp* c, uint32_t room, int32_t value, uint32_t width, int group,
                           lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  const bool ascii = (lxcsflags(lxmcs(c, ctx)) & LXCSF_ASCII) != 0;
  const uint8_t zero = ascii ? kAsciiZero : kEbcdicZero;
  const uint8_t minus = ascii ? kAsciiMinus : kEbcdicMinus;

  const bool negative = value < 0;
  uint64_t magnitude = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  uint8_t digits[kMaxDigits];  // least significant first
  unsigned ndigits = 0;
  do {
    digits[ndigits++] = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 && ndigits < kMaxDigits);

  const bool shift_in = c->lxstpshf && c->lxstpsts;
  const uint32_t needed = ndigits + (group ? (ndigits - 1) / 3 : 0) + (negative ? 1 : 0) +
                          (shift_in ? 1 : 0);
  if (room > lxmleft(c)) room = lxmleft(c);
  if (room < needed || room < width || (width != 0 && width < needed)) {
    ctx->lxgloerr = LXSTR_E_ROOM;
    return 0;
  }

  const uint32_t field = width != 0 ? width : needed;
  uint8_t* out = c->lxstpcur.lxstpvar;
  uint32_t first = 0;  // the leftmost position of the digits
  if (shift_in) {
    out[first++] = c->lxstplid->lxhndshi;
    c->lxstpsts = 0;
  }
  if (negative) out[first++] = minus;
  // Digits from the right end, a separator after every third one (never as
  // the leftmost byte), zero digits filling the rest of a wider field.
  uint32_t q = field;
  unsigned in_group = 0, next = 0;
  while (q > first) {
    if (group && in_group == 3 && q - 1 > first) {
      out[--q] = c->lxstplid->lxhndgrp;
      in_group = 0;
      continue;
    }
    uint8_t d = next < ndigits ? digits[next] : 0;
    ++next;
    out[--q] = static_cast<uint8_t>(zero + d);
    in_group = in_group == 3 ? 1 : in_group + 1;
  }
  c->lxstpcur.lxstpvar += field;
  return field;
}
