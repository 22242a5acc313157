// REF bodies: building, reading, comparing and checking the big-endian
// korfp, its row hint and table id, and the REF record copy.
#include <string.h>

#include "objects/refs/object_refs.h"

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Stores the low 16 bits of v only, so totals handed in have to stay within 65535 for the length
// field to hold.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

bool is_set(const korfp* ref) { return (ref[2] & KORFP_SET) != 0; }
bool is_pkey(const korfp* ref) { return (ref[2] & KORFP_PKEY) != 0; }
// Gives the width of the table id as well: it is as wide as the object id in front of it, 8 or 16
// bytes.
uint16_t id_width(uint8_t rflags) { return (rflags & KORFP_SHORT) != 0 ? KOIDS_SIZE : KOIDF_SIZE; }

// The first byte after the id, or after the key length and key.
uint32_t after_id(const korfp* ref) {
  // The 6 is the header plus the key length field: a 5-byte key ends at offset 11, a 16-byte id at
  // 20, a short id at 12.
  return is_pkey(ref) ? 6u + get16(ref + 4) : KORFP_HEADER + id_width(ref[2]);
}

}  // namespace

extern "C" {

// keylen picks the kind: 0 builds an object-id REF, anything else a primary-key REF. A null src
// leaves the id or key bytes for the caller to fill, while flags and length are written as if they
// were there. No buffer size is passed, so the caller must provide room for the whole REF.
void korfpini(korfp* ref, uint8_t rflags, const uint8_t* src, uint16_t keylen, uint8_t cflags,
              const uint8_t* extra, uint16_t extralen) {
  uint32_t body = 0;
  if (keylen == 0) {
    ref[2] = static_cast<uint8_t>(rflags | KORFP_SET);
    body = id_width(ref[2]);
    if (src != nullptr) memcpy(ref + KORFP_HEADER, src, body);
  } else {
    ref[2] = static_cast<uint8_t>(rflags | KORFP_SET | KORFP_PKEY);
    put16(ref + 4, keylen);
    if (src != nullptr) memcpy(ref + 6, src, keylen);
    body = 2u + keylen;
  }
  ref[3] = cflags;
  if (extra != nullptr && extralen != 0) memcpy(ref + KORFP_HEADER + body, extra, extralen);
  // The length counts the two flag bytes but not itself: a 16-byte id alone gives 2 + 16 = 18, a
  // 5-byte key 2 + 2 + 5 = 9.
  put16(ref, 2u + body + (extra != nullptr ? extralen : 0u));
}

// The id comes back as a pointer into the REF, not a copy, so it lives only as long as the REF's
// buffer. A null or unset REF yields width 0 and a null id.
uint16_t korfpoid(const korfp* ref, const uint8_t** id) {
  if (ref == nullptr || !is_set(ref)) {
    if (id != nullptr) *id = nullptr;
    return 0;
  }
  if (is_pkey(ref)) {
    if (id != nullptr) *id = ref + 6;
    return get16(ref + 4);
  }
  if (id != nullptr) *id = ref + KORFP_HEADER;
  return id_width(ref[2]);
}

// Compares identity alone: table id, row hint and content flags play no part. Unset REFs are equal
// only when both arguments are the same pointer.
int korfpequ(const korfp* a, const korfp* b) {
  if (a == b) return a != nullptr ? 1 : 0;
  if (a == nullptr || b == nullptr || !is_set(a) || !is_set(b)) return 0;
  if (is_pkey(a) != is_pkey(b)) return 0;
  if (is_pkey(a)) {
    const uint16_t n = get16(a + 4);
    return n == get16(b + 4) && memcmp(a + 6, b + 6, n) == 0 ? 1 : 0;
  }
  const uint16_t w = id_width(a[2]);
  if (w != id_width(b[2])) return 0;
  return memcmp(a + KORFP_HEADER, b + KORFP_HEADER, w) == 0 ? 1 : 0;
}

int korfpval(const korfp* ref, uint32_t buflen, uint8_t flag) {
  if (flag != 0 || ref == nullptr || buflen < KORFP_HEADER) return 0;
  const uint32_t len = get16(ref);
  // buflen is at least 4 here, so the subtraction cannot wrap. Passing this test keeps the reads
  // below inside the buffer.
  if (len > buflen - 2) return 0;
  const uint8_t rf = ref[2];
  if ((rf & KORFP_FLAGS_ZERO) != 0) return 0;
  if ((rf & KORFP_SET) == 0) return len == 2 && rf == 0 && ref[3] == 0 ? 1 : 0;
  if ((rf & KORFP_PKEY) != 0 && (rf & KORFP_SHORT) != 0) return 0;
  if ((rf & KORFP_PKEY) == 0) return len >= 2u + id_width(rf) ? 1 : 0;
  // A key REF needs its flags and key length field, 4 bytes, before that field may be read and 4
  // subtracted from len.
  if (len < 4) return 0;
  return len - 4 >= get16(ref + 4) ? 1 : 0;
}

int kokrfpval(const korfp* ref, uint32_t buflen, uint8_t flag) {
  if (korfpval(ref, buflen, flag) == 0) return 0;
  if (!is_set(ref)) return 1;
  const uint8_t cf = ref[3];
  if ((cf & KORFP_CONTENT_ZERO) != 0) return 0;
  if ((cf & KORFP_ROWHINT) != 0 && (cf & KORFP_TABLEID) == 0) return 0;
  // korfpval has shown that the id or key fits, so this cannot go below zero. A 16-byte id with
  // table id and short row hint has 42 bytes in all: 42 - 20 = 22 are left, and 6 once the table
  // id is taken off.
  uint32_t left = korfplen(ref) - after_id(ref);
  if (!is_pkey(ref) && (cf & KORFP_TABLEID) != 0) {
    const uint16_t w = id_width(ref[2]);
    if (left < w) return 0;
    left -= w;
  }
  // What is left is exactly the row hint the flags announce.
  const uint32_t hint = (cf & KORFP_ROWHINT) == 0 ? 0 : (cf & KORFP_LONGHINT) != 0 ? KORFP_LONG_HINT : KORFP_HINT;
  return left == hint ? 1 : 0;
}

void kokrfpini(korfp* ref, const uint8_t* src, uint16_t keylen, uint8_t rflags, const uint8_t* tableid,
               const uint8_t* rowhint, uint8_t cflags) {
  // With src the REF is built anew; without it the existing REF is edited in place, and an unset
  // one stays untouched.
  if (src != nullptr) {
    korfpini(ref, rflags, src, keylen, keylen != 0 ? KORFP_TABLEID : 0, nullptr, 0);
  } else if (!is_set(ref)) {
    return;
  }
  ref[2] = static_cast<uint8_t>(ref[2] | rflags);
  ref[3] = static_cast<uint8_t>(ref[3] | cflags);
  // Read after rflags is merged, because the short-id bit decides the width of both the id and the
  // table id.
  const uint16_t w = id_width(ref[2]);
  uint32_t end = after_id(ref);
  if (!is_pkey(ref) && tableid != nullptr) {
    memcpy(ref + end, tableid, w);
    ref[3] = static_cast<uint8_t>(ref[3] | KORFP_TABLEID);
    // Flags, id and table id: 2 + 2 x 16 = 34 for long ids, 18 for short ones.
    put16(ref, 2u + 2u * w);
  }
  if (!is_pkey(ref) && (ref[3] & KORFP_TABLEID) != 0) end += w;
  if (rowhint != nullptr) {
    // The caller chooses the 10-byte form by passing KORFP_LONGHINT in cflags; KORFP_ROWHINT is
    // set here.
    const uint32_t n = (ref[3] & KORFP_LONGHINT) != 0 ? KORFP_LONG_HINT : KORFP_HINT;
    memcpy(ref + end, rowhint, n);
    ref[3] = static_cast<uint8_t>(ref[3] | KORFP_ROWHINT);
    // end is an offset from the REF's start, so the length field's own 2 bytes come off: 36 + 10 -
    // 2 = 44 for a long hint behind two 16-byte ids.
    put16(ref, end + n - 2);
  }
}

void kokrfpedi(korfp* ref, const uint8_t* tableid) { kokrfpini(ref, nullptr, 0, 0, tableid, nullptr, 0); }

// The hint is the last part of a REF, so it is found by counting back from the end, whatever
// precedes it. The returned width tells which buffer was meant, even if that pointer is null.
uint32_t kokrfprid(const korfp* ref, uint8_t* hint6, uint8_t* hint10) {
  if (!is_set(ref) || (ref[3] & KORFP_ROWHINT) == 0) return 0;
  const uint8_t* end = ref + korfplen(ref);
  if ((ref[3] & KORFP_LONGHINT) != 0) {
    if (hint10 != nullptr) memcpy(hint10, end - KORFP_LONG_HINT, KORFP_LONG_HINT);
    return KORFP_LONG_HINT;
  }
  if (hint6 != nullptr) memcpy(hint6, end - KORFP_HINT, KORFP_HINT);
  return KORFP_HINT;
}

int kokrfptch(const korfp* ref, const void* record) {
  if (ref == nullptr || !is_set(ref) || is_pkey(ref)) return 0;
  // A short id holds fewer than 16 bytes: it cannot name the type.
  if (korfplen(ref) < KORFP_HEADER + KOIDF_SIZE || (ref[2] & KORFP_SHORT) != 0) return 0;
  return memcmp(ref + KORFP_HEADER, static_cast<const uint8_t*>(record) + 16, KOIDF_SIZE) == 0 ? 1 : 0;
}

// Copies the bytes into the buffer the target already owns and leaves its pointer alone, so the
// records never share a body. That buffer must be large enough for the source's REF.
void korfccpy(korfc* target, const korfc* source) {
  target->korfchdl = source->korfchdl;
  target->korfcinc = source->korfcinc;
  target->korfccon = source->korfccon;
  target->korfcflg = source->korfcflg;
  if (source->korfcrfp != nullptr) {
    // memmove, since source and target may use the same buffer.
    memmove(target->korfcrfp, source->korfcrfp, korfplen(source->korfcrfp));
  } else {
    static const uint8_t null_ref[KORFP_NULL_SIZE] = {0, 2, 0, 0};
    memcpy(target->korfcrfp, null_ref, sizeof null_ref);
  }
}

}  // extern "C"
