// Host string forms: zero-terminated and blank-padded text, buffers behind
// a 2-byte or 4-byte length field, the object layer's strings and label
// bytes. On the wire each is a plain character (1), fixed character (96) or
// raw (23) value carried by the routine negotiation chose for that type
// (for character data usually the converting routine); these routines only
// strip or add the host form's length field, terminator or padding.
//
// The length argument is the size of the whole host buffer, length field
// and terminator included. Lengths in the 2- and 4-byte fields count
// characters of the caller's character set instead of bytes while the
// connection's national flags say so (both 0x01 and 0x02) and the set has
// a fixed width.
#include <string.h>

#include "nls/boot/nls_objects.h"
#include "nls/text/handle_text.h"
#include "objects/heap/object_heap.h"
#include "twotask/column/column_transfer.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/conversion/object_context.h"

namespace {

constexpr uint8_t BLANK = 0x20;

// Which words a routine takes.
enum WordRule {
  PIECES_OK = 1,        // send: the piece words -1, -2 and -3 (ttcs2c)
  RECV_NEGATIVE_OK = 2, // receive: a negative word (a value continued)
};

// 0 when the word may be used, else 3116. -4 (the escape) is always taken.
int32_t check_word(const int32_t *lind, uint8_t mode, unsigned rules) {
  if (lind == nullptr) return TTC_ERR_WORD;
  const int32_t w = *lind;
  if (w >= 0 || (mode == TTC_SEND && w == -4)) return 0;
  if (mode == TTC_SEND) return (rules & PIECES_OK) != 0 && w >= -3 ? 0 : TTC_ERR_WORD;
  return (rules & RECV_NEGATIVE_OK) != 0 ? 0 : TTC_ERR_WORD;
}

// The fixed width of the caller's character set when lengths count
// characters, else 0.
uint32_t character_width(hstdef *hst) {
  if ((hst->hstncflg & 0x03) != 0x03) return 0;
  lxglo *glo = ttcglo(hst);
  const uint8_t *cs = glo != nullptr ? lxhci2h(hst->hstucsid, glo) : nullptr;
  return cs != nullptr ? lxhnsize(cs) : 0;
}

// The conversion flags of the connection (0 without a conversion record).
uint8_t conversion_flags(hstdef *hst) {
  const ttclx *lx = hst_lx(hst);
  return lx != nullptr ? lx->ttcflags : 0;
}

// A fixed read while characters are converted between sets of different
// widths: exactly n bytes through the routine of the wire type without a
// word; the converting routine delivers what fits and leaves the room it
// did not fill in ttcbl. *got receives the bytes delivered. A text longer
// than n is cut: it keeps the whole characters that fit, the bytes after
// them (a character cut in two) are cleared, and the routine left the
// text's whole length in ttcwhole for the fetch to report the cut.
int32_t fixed_read(hstdef *hst, uint8_t *value, int32_t n, uint8_t wire, int32_t *got) {
  const int32_t e = ttcmove(hst, value, n, wire, TTC_RECEIVE, nullptr);
  if (e != 0) return e;
  const ttclx *lx = hst_lx(hst);
  const bool converting = ttcrtnum(hst, wire) == 3 && lx != nullptr;
  const int32_t left = converting ? lx->ttcbl : 0;
  *got = left >= 0 && left <= n ? n - left : n;
  if (converting && lx->ttcwhole > *got) {
    const uint16_t set =
        (hst->hstncflg & 0x01) != 0 ? hst->hstucsid : static_cast<uint16_t>(lx->ttclcst);
    const int32_t keep = static_cast<int32_t>(ttcwchr(hst, set, value, static_cast<uint32_t>(*got)));
    memset(value + keep, 0, static_cast<size_t>(*got - keep));
    *got = keep;
  }
  return 0;
}

// A describe question passed on to the wire type's routine.
int32_t describe_wire(hstdef *hst, void *value, int32_t length, uint8_t wire, int32_t *lind) {
  return ttcroutine(hst, wire)(hst, value, length, wire, TTC_DESCRIBE, lind);
}

int32_t load16(const uint8_t *p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

void store16(uint8_t *p, int64_t v) {
  const uint16_t u = static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
  memcpy(p, &u, 2);
}

int32_t load32(const uint8_t *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

void store32(uint8_t *p, int32_t v) { memcpy(p, &v, 4); }

// The places of the length field and of the bytes of an element 100 or 101
// value. This platform lays them out as elements 9 and 15 are: the
// unsigned 16-bit length in host order at the start, the bytes right after.
void skttca2c(uint8_t *value, uint8_t **length_place, uint8_t **data_place, uint8_t) {
  *length_place = value;
  *data_place = value + 2;
}

// ttcv2c and ttca2c: a 16-bit length field and the bytes. With `scaled` the
// field counts characters when the connection says so.
int32_t field16(hstdef *hst, uint8_t *value, int32_t length, uint8_t type, uint8_t mode,
                int32_t *lind, uint8_t wire, uint8_t fixed_type, bool scaled) {
  if (mode == TTC_DESCRIBE) {
    if (lind != nullptr) {
      if (length == 0) return TTC_ERR_DESCLEN;
      if (length == 1 || length == 2) return TTC_ERR_SHORTHOST;
      if (length > 0) length -= 2;
    }
    return describe_wire(hst, value, length, wire, lind);
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (const int32_t e = check_word(lind, mode, 0)) return e;
  uint8_t *lenp = value, *data = value + 2;
  if (!scaled) skttca2c(value, &lenp, &data, wire);
  const uint32_t width = scaled ? character_width(hst) : 0;
  if (mode == TTC_SEND) {
    if (length <= 2) return TTC_ERR_SHORTHOST;
    if (*lind == -4) return ttcmove(hst, data, length - 2, wire, TTC_SEND, lind);
    int64_t n = load16(lenp);
    if (width != 0) n *= width;
    if (n > length - 2) return TTC_ERR_LENFIELD;
    return ttcmove(hst, data, static_cast<int32_t>(n), wire, TTC_SEND, lind);
  }
  if (length < 2) return TTC_ERR_SHORTHOST;
  if (length == 2) {
    store16(lenp, 0);
    *lind = 0;
    return 0;
  }
  int32_t e = 0;
  if (type == fixed_type && (conversion_flags(hst) & TTCLX_CONVERT) != 0) {
    int32_t got = 0;
    if ((e = fixed_read(hst, data, length - 2, TTC_T_CHR, &got)) != 0) return e;
    *lind = got;
  } else if ((e = ttcmove(hst, data, length - 2, wire, TTC_RECEIVE, lind)) != 0) {
    if (e == TTC_ERR_NULL) {
      *lind = 0;
      store16(lenp, 0);
    }
    return e;
  }
  // A value that goes on filled the buffer.
  int64_t got = *lind >= 0 ? *lind : length - 2;
  if (width != 0) got /= width;
  store16(lenp, got);
  return 0;
}

}  // namespace

extern "C" int32_t ttcs2c(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (type != 5 && type != 97) return TTC_ERR_UNSUPPORTED;
  const uint8_t wire = type == 5 ? TTC_T_CHR : 96;
  uint8_t *text = static_cast<uint8_t *>(value);
  if (mode == TTC_DESCRIBE)
    return describe_wire(hst, value, lind != nullptr && length > 0 ? length - 1 : length, wire,
                         lind);
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (const int32_t e = check_word(lind, mode, PIECES_OK | RECV_NEGATIVE_OK)) return e;
  if (length < 0) return TTC_ERR_WORD;
  if (mode == TTC_SEND) {
    if (*lind == -4) return ttcmove(hst, value, length, TTC_T_CHR, TTC_SEND, lind);
    if ((*lind == 0 || *lind == -3) && length != 0) {
      const void *end = memchr(text, 0, static_cast<size_t>(length));
      if (end == nullptr) return TTC_ERR_NOTERM;
      const int32_t n = static_cast<int32_t>(static_cast<const uint8_t *>(end) - text);
      return ttcmoveshort(hst, value, n, wire, TTC_SEND, lind);
    }
    if (type == 97) return TTC_ERR_FIXEDPIECE;
    return ttcmove(hst, value, length, wire, TTC_SEND, lind);
  }
  const uint8_t flags = conversion_flags(hst);
  if ((flags & TTCLX_CONVERT) != 0 && (flags & TTCLX_VARIABLE) == 0) {
    // Room for the text and its zero byte, converted to fit.
    const int32_t room = length > 0 ? length - 1 : 0;
    int32_t got = 0;
    if (const int32_t e = fixed_read(hst, text, room, wire, &got)) return e;
    if (type == 5) {
      *lind = got;
      if (length > 0) text[got] = 0;
    } else if (length > 0) {
      // Padded with blanks to its zero, as without conversion; a cut text
      // tells the bytes it kept, as the fetch's cut does.
      memset(text + got, BLANK, static_cast<size_t>(room - got));
      text[room] = 0;
      *lind = hst_lx(hst)->ttcwhole > got ? got : length;
    } else {
      *lind = 0;
    }
    return 0;
  }
  const int32_t e = ttcmoveshort(hst, value, length, wire, TTC_RECEIVE, lind);
  if (e != 0) {
    if (e == TTC_ERR_NULL) *lind = 0;
    return e;
  }
  // A shorter text is terminated (type 5) or padded (type 97); one that
  // filled the buffer, or goes on, is left as it came.
  if (*lind >= 0 && *lind < length) {
    if (type == 5) {
      text[*lind] = 0;
    } else {
      memset(text + *lind, BLANK, static_cast<size_t>(length - *lind));
      text[length - 1] = 0;
      *lind = length;
    }
  }
  return 0;
}

extern "C" int32_t ttcv2c(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (type != 9 && type != 15) return TTC_ERR_UNSUPPORTED;
  return field16(hst, static_cast<uint8_t *>(value), length, type, mode, lind,
                 type == 9 ? TTC_T_CHR : TTC_T_BIN, 9, true);
}

extern "C" int32_t ttca2c(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (type != 100 && type != 101) return TTC_ERR_UNSUPPORTED;
  return field16(hst, static_cast<uint8_t *>(value), length, type, mode, lind,
                 type == 100 ? TTC_T_CHR : TTC_T_BIN, 100, false);
}

extern "C" int32_t ttcl2c(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (type != 94 && type != 95) return TTC_ERR_UNSUPPORTED;
  const uint8_t wire = type == 94 ? TTC_T_CHR : TTC_T_BIN;
  uint8_t *bytes = static_cast<uint8_t *>(value);
  if (mode == TTC_DESCRIBE) {
    if (lind != nullptr) {
      if (length == 0) return TTC_ERR_DESCLEN;
      if (length >= 1 && length <= 4) return TTC_ERR_SHORTHOST;
      length -= 4;
    }
    return describe_wire(hst, value, length, wire, lind);
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (const int32_t e = check_word(lind, mode, RECV_NEGATIVE_OK)) return e;
  if (mode == TTC_SEND) {
    if (length <= 4) return TTC_ERR_SHORTHOST;
    if (*lind == -4) return ttcmove(hst, bytes + 4, length - 4, wire, TTC_SEND, lind);
    int64_t n = load32(bytes);
    const uint32_t width = character_width(hst);
    if (width != 0) n *= width;
    // A negative field describes no bytes of the buffer either.
    if (n < 0 || n > length - 4) return TTC_ERR_LENFIELD;
    return ttcmove(hst, bytes + 4, static_cast<int32_t>(n), wire, TTC_SEND, lind);
  }
  if (length < 4) return TTC_ERR_SHORTHOST;
  if (length == 4) {
    store32(bytes, 0);
    *lind = 0;
    return 0;
  }
  const int32_t e = ttcmove(hst, bytes + 4, length - 4, wire, TTC_RECEIVE, lind);
  if (e == TTC_ERR_NULL) *lind = 0;
  // A value that goes on (a negative word) filled the buffer: the length
  // field counts the bytes it holds, never the word's piece code.
  if (e == 0 || e == TTC_ERR_NULL) store32(bytes, *lind >= 0 ? *lind : length - 4);
  return e;
}

namespace {

// A received object-layer string: its room is the size of the string's
// memory as the object heap reports it, less the length field; the text
// arrives as zero-terminated text within that room and the length field
// takes the word. A host length of 0 asks the object heap nothing: its
// memory counts as empty. Memory too small for the length field (under 4
// bytes) still has the value read off the wire, but nothing is written
// into it, not even the length.
int32_t receive_object_string(hstdef *hst, uint8_t *bytes, int32_t length, int32_t *lind) {
  if (lind == nullptr) return TTC_ERR_WORD;
  if (bytes == nullptr) return TTC_ERR_WORD;
  size_t size = 0;
  if (length != 0) {
    kgsmp *const ctx = ttcoctx(hst);
    // Memory the object heap does not know, or no object layer to ask: the
    // string cannot be sized, so nothing is written into it.
    if (!ttcoguard(ctx, [&] { size = kohlnm(ctx, bytes, nullptr, nullptr); }))
      return TTC_ERR_UNSUPPORTED;
  }
  const bool has_field = size >= 4;
  const size_t text = has_field ? size - 4 : 0;
  const int32_t room = text > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(text);
  const int32_t e = ttcmove(hst, has_field ? bytes + 4 : bytes, room, 5, TTC_RECEIVE, lind);
  if (e == TTC_ERR_NULL) *lind = 0;
  // The length field counts only text the string holds: a text cut to the
  // room (its word says how long it was) counts the room.
  if (has_field && (e == 0 || e == TTC_ERR_NULL)) store32(bytes, *lind < 0 || *lind > room ? room : *lind);
  return e;
}

}  // namespace

extern "C" int32_t ttcov2c(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                           int32_t *lind) {
  if (type != 155) return TTC_ERR_UNSUPPORTED;
  uint8_t *bytes = static_cast<uint8_t *>(value);
  if (mode == TTC_DESCRIBE) {
    if (lind != nullptr && length == 0) return TTC_ERR_DESCLEN;
    return describe_wire(hst, value, length, TTC_T_CHR, lind);
  }
  if (mode == TTC_RECEIVE) return receive_object_string(hst, bytes, length, lind);
  if (mode != TTC_SEND) return TTC_ERR_MODE;
  if (const int32_t e = check_word(lind, mode, 0)) return e;
  if (*lind == -4) return ttcmove(hst, value, length, TTC_T_CHR, TTC_SEND, lind);
  if (length != 0 && length < 4) return TTC_ERR_SHORTHOST;
  const int32_t n = load32(bytes);
  // The field must describe bytes behind it (and within the buffer when
  // its size is known).
  if (n < 0 || (length != 0 && n > length - 4)) return TTC_ERR_LENFIELD;
  return ttcmove(hst, bytes + 4, n, TTC_T_CHR, TTC_SEND, lind);
}

extern "C" int32_t ttcosl(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (type != 106) return TTC_ERR_UNSUPPORTED;
  if (mode == TTC_DESCRIBE) {
    if (lind != nullptr) {
      *lind = length;
    } else {
      static_cast<uint8_t *>(value)[0] = 106;
      static_cast<uint8_t *>(value)[1] = 1;
    }
    return 0;
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (const int32_t e = check_word(lind, mode, 0)) return e;
  return ttcmove(hst, value, length, TTC_T_CHR, mode, lind);
}
