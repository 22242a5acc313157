// ttci2u: integers of 8, 16 and 32 bits as self-sized integers: a length
// byte whose bit 0x80 is the sign and whose low 7 bits count the magnitude
// bytes (0 to 5), then the magnitude, most significant byte first, without
// leading zero bytes. 0 is 0x00, 300 is 0x02 0x01 0x2C, -1 is 0x81 0x01.
// With a length/indicator word each integer travels as one raw value, and an
// array as one raw value in pieces, one chunk per integer.
#include <string.h>

#include "twotask/conversion/byte_moves.h"

namespace {

struct i2u_frame {
  int32_t state;
  uint32_t count;    // elements of the value
  uint32_t index;    // the element being moved
  uint32_t total;    // elements received
  uint8_t piece;     // the array travels in pieces
  uint8_t lenb;      // the current length byte
  uint8_t nb;        // bytes of the current element on the wire
  uint8_t pad;
  uint8_t bytes[6];  // the current element's wire bytes
  int32_t word;      // the word of the current element's raw value
};
static_assert(sizeof(i2u_frame) == TTC_FRAME_I2U, "ttci2u keeps its 32-byte frame");

enum { S_START = 0, S_ELEMENT = 1, S_MAGNITUDE = 2 };

// Host width of the integer types, 0 for the others.
uint32_t width(uint8_t type) {
  switch (type) {
    case 25: case 28: return 2;
    case 27: return 1;
    case 26: case 29: case 30: case 31: case 102: return 4;
    default: return 0;
  }
}

bool is_signed(uint8_t type) { return type != 25 && type != 26 && type != 31; }

int64_t load(const uint8_t *p, uint8_t type) {
  switch (type) {
    case 25: { uint16_t v; memcpy(&v, p, 2); return v; }
    case 28: { int16_t v; memcpy(&v, p, 2); return v; }
    case 27: { int8_t v; memcpy(&v, p, 1); return v; }
    case 26: case 31: { uint32_t v; memcpy(&v, p, 4); return v; }
    default: { int32_t v; memcpy(&v, p, 4); return v; }
  }
}

// Stores the value truncated to the host width.
void store(uint8_t *p, uint8_t type, int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  switch (width(type)) {
    case 1: { const uint8_t b = static_cast<uint8_t>(u); memcpy(p, &b, 1); break; }
    case 2: { const uint16_t h = static_cast<uint16_t>(u); memcpy(p, &h, 2); break; }
    default: { const uint32_t w = static_cast<uint32_t>(u); memcpy(p, &w, 4); break; }
  }
}

// The wire bytes of one integer into out (at most 6); their count.
uint8_t encode(int64_t v, bool sign, uint8_t *out) {
  const bool negative = sign && v < 0;
  uint64_t m = negative ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
  uint8_t mag[8];
  uint8_t n = 0;
  while (m != 0) {
    mag[n++] = static_cast<uint8_t>(m & 0xFF);
    m >>= 8;
  }
  out[0] = static_cast<uint8_t>(n | (negative ? 0x80 : 0));
  for (uint8_t i = 0; i < n; ++i) out[1 + i] = mag[n - 1 - i];
  return static_cast<uint8_t>(n + 1);
}

int64_t decode(uint8_t lenb, const uint8_t *mag, bool sign) {
  uint64_t m = 0;
  const uint8_t n = lenb & 0x7F;
  for (uint8_t i = 0; i < n; ++i) m = (m << 8) | mag[i];
  const int64_t v = static_cast<int64_t>(m);
  return sign && (lenb & 0x80) != 0 ? -v : v;
}

int32_t send(hstdef *hst, i2u_frame *fr, uint8_t *value, uint8_t type, int32_t *lind) {
  const uint32_t w = width(type);
  if (fr->state == S_START) {
    fr->piece = lind != nullptr && fr->count >= 2 && (*lind == 0 || *lind == -3) ? 1 : 0;
    if (lind != nullptr && fr->count == 0) {
      // No element: an empty raw value.
      fr->word = *lind;
      const int32_t e = ttcmove(hst, value, 0, TTC_T_BIN, TTC_SEND, &fr->word);
      if (e == 0) *lind = fr->word;
      return e;
    }
    fr->state = S_ELEMENT;
    fr->index = 0;
    fr->nb = 0;
  }
  while (fr->index < fr->count) {
    if (fr->nb == 0) {
      fr->nb = encode(load(value + fr->index * w, type), is_signed(type), fr->bytes);
      if (lind != nullptr) {
        if (!fr->piece) fr->word = *lind;
        else if (fr->index == 0) fr->word = *lind == 0 ? -1 : -2;
        else if (fr->index + 1 == fr->count) fr->word = -3;
        else fr->word = -2;
      }
    }
    const int32_t e = lind == nullptr
                          ? ttcsndb(hst, fr->bytes, fr->nb)
                          : ttcmove(hst, fr->bytes, fr->nb, TTC_T_BIN, TTC_SEND, &fr->word);
    if (e != 0) return e;
    fr->nb = 0;
    ++fr->index;
  }
  if (lind != nullptr) *lind = fr->piece ? 0 : fr->word;
  return 0;
}

int32_t receive(hstdef *hst, i2u_frame *fr, uint8_t *value, uint8_t type, int32_t *lind) {
  const uint32_t w = width(type);
  int32_t e = 0;
  if (fr->state == S_START) {
    fr->state = S_ELEMENT;
    fr->index = 0;
    fr->total = 0;
    fr->word = lind != nullptr ? *lind : 0;
  }
  while (fr->index < fr->count) {
    if (fr->state == S_ELEMENT) {
      if (lind == nullptr) {
        if ((e = ttcrcvb(hst, &fr->lenb, 1)) != 0) return e;
      } else {
        // The first element starts the raw value; each later one continues it.
        if (fr->index > 0 && fr->word >= 0) break;
        if ((e = ttcmove(hst, &fr->lenb, 1, TTC_T_BIN, TTC_RECEIVE, &fr->word)) != 0) return e;
        if (fr->word == 0) break;  // an empty value: no integer
      }
      fr->nb = fr->lenb & 0x7F;
      if (fr->nb > 5) return TTC_ERR_INTEGER;
      if (lind != nullptr && fr->nb > 0 && fr->word >= 0) return TTC_ERR_INTEGER;
      fr->state = S_MAGNITUDE;
    }
    if (fr->nb > 0) {
      e = lind == nullptr ? ttcrcvb(hst, fr->bytes, fr->nb)
                          : ttcmove(hst, fr->bytes, fr->nb, TTC_T_BIN, TTC_RECEIVE, &fr->word);
      if (e != 0) return e;
    }
    store(value + fr->index * w, type, decode(fr->lenb, fr->bytes, is_signed(type)));
    ++fr->index;
    ++fr->total;
    fr->state = S_ELEMENT;
  }
  if (lind != nullptr) {
    // A value longer than the array: the rest does not fit.
    if (fr->word < 0) return TTC_ERR_WORD;
    *lind = static_cast<int32_t>(fr->total * w);
  }
  return 0;
}

}  // namespace

extern "C" int32_t ttci2u(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  const uint32_t w = width(type);
  if (mode == TTC_DESCRIBE) {
    if (w == 0) return TTC_ERR_UNSUPPORTED;
    if (lind == nullptr) {
      static_cast<uint8_t *>(value)[0] = type;
      static_cast<uint8_t *>(value)[1] = 1;
      return 0;
    }
    const piedef *d = ttcpie[type];
    if (d == nullptr || (d->pieflg & PIE_RAW) == 0) return TTC_ERR_UNSUPPORTED;
    return ttcdlen(length, d->piesiz, lind);
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (w == 0) return TTC_ERR_UNSUPPORTED;
  if (length < 0 || static_cast<uint32_t>(length) % w != 0) return TTC_ERR_LENGTH;
  int32_t e = 0;
  i2u_frame *fr = static_cast<i2u_frame *>(ttcfrm_take(hst, sizeof(i2u_frame), &e));
  if (fr == nullptr) return e;
  if (fr->state == S_START) fr->count = static_cast<uint32_t>(length) / w;
  uint8_t *bytes = static_cast<uint8_t *>(value);
  e = mode == TTC_SEND ? send(hst, fr, bytes, type, lind) : receive(hst, fr, bytes, type, lind);
  // Transport errors keep the frame; the routine's own answers complete it.
  if (e == 0 || e == TTC_ERR_INTEGER || e == TTC_ERR_WORD || e == TTC_ERR_NULL ||
      e == TTC_ERR_ESCAPE)
    ttcfrm_done(hst, fr, sizeof(i2u_frame));
  return e;
}
