// The REF's printed and hexadecimal text forms, and REF buffers of a heap.
#include <string.h>

#include "objects/refs/object_refs.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

// Takes both letter cases, though korfprth writes upper case only.
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes two characters; -1 when either is no hexadecimal digit.
int decode(const char* t) {
  const int hi = nibble(t[0]);
  const int lo = nibble(t[1]);
  return hi < 0 || lo < 0 ? -1 : hi << 4 | lo;
}

const uint8_t kNullRef[KORFP_NULL_SIZE] = {0, 2, 0, 0};

// Passes a failed allocation's null through. A buffer under 4 bytes has no room for the null REF
// and is not written here.
korfp* made(korfp* ref, size_t size) {
  if (ref != nullptr && size >= KORFP_NULL_SIZE) memcpy(ref, kNullRef, sizeof kNullRef);
  return ref;
}

}  // namespace

extern "C" {

// Prints length, flags, then the id: the null REF gives "2.0000", a plain 16-byte id "18.0200."
// and 32 digits, a 5-byte key "9.0300.5." and 10 digits.
void korfpwrf(kgsmp* ctx, const korfp* ref, int withextra) {
  const kgsfwrffn out = kgsfslot(ctx, KGSF_WRF)->kgsfvwrf;
  const uint32_t size = korfplen(ref);
  out(ctx, "%d.%02x%02x", static_cast<int>(size - 2), ref[2], ref[3]);
  if ((ref[2] & KORFP_SET) == 0) return;
  const uint8_t* id = nullptr;
  const uint16_t n = korfpoid(ref, &id);
  if ((ref[2] & KORFP_PKEY) != 0) {
    out(ctx, ".%d.", static_cast<int>(n));
  } else {
    out(ctx, ".");
  }
  for (uint16_t i = 0; i < n; i++) out(ctx, "%02x", id[i]);
  // Offset of the first byte after the id or key; what follows is table id and row hint, printed
  // only on request.
  const uint32_t used = static_cast<uint32_t>(id + n - ref);
  if (withextra != 0 && used < size) {
    out(ctx, ".");
    for (uint32_t i = used; i < size; i++) out(ctx, "%02x", ref[i]);
  }
}

// The caller's text buffer needs 2 x size + 2 characters: the null REF becomes "0000020000", 10
// characters.
uint32_t korfprth(const korfp* ref, char* text) {
  const uint32_t size = korfplen(ref);
  text[0] = '0';
  text[1] = '0';
  for (uint32_t i = 0; i < size; i++) {
    text[2 + 2 * i] = kHex[ref[i] >> 4];
    text[3 + 2 * i] = kHex[ref[i] & 0xF];
  }
  return 2 * size + 2;
}

int korfphtr(const char* text, uint32_t textlen, korfp* buf, uint32_t bufsize, uint32_t* reflen,
             uint8_t* scratch) {
  if (textlen < 2 + 2 * KORFP_NULL_SIZE || textlen % 2 != 0) return 0;
  // The leading pair is not part of the REF. textlen is even, so this equals textlen / 2 - 1: 10
  // characters give 4 bytes.
  const uint32_t n = (textlen - 1) / 2;
  if (n > bufsize) return 0;
  const int first = decode(text);
  if (first < 0) return 0;
  *scratch = static_cast<uint8_t>(first);
  // Decodes straight into buf, so a call that returns 0 may have overwritten buf and *scratch;
  // *reflen changes only on success.
  for (uint32_t i = 0; i < n; i++) {
    const int b = decode(text + 2 + 2 * i);
    if (b < 0) return 0;
    buf[i] = static_cast<uint8_t>(b);
  }
  // The text comes from outside: its REF must say its own size and hold
  // together before anyone reads it.
  if (korfplen(buf) != n || kokrfpval(buf, n, 0) == 0) return 0;
  *reflen = n;
  return 1;
}

korfp* korfpfal(kgsmp* ctx, kghds* heap, size_t size) {
  return made(static_cast<korfp*>(kghalf(ctx, heap, size, 1, nullptr, "korfp")), size);
}

korfp* korfppal(kgsmp* ctx, kghds* heap, size_t size) {
  return made(static_cast<korfp*>(kghalp(ctx, heap, size, 1, nullptr, "korfp")), size);
}

// Clearing the caller's pointer makes a repeated call on the same place do nothing.
void korfpfre(kgsmp* ctx, kghds* heap, korfp** place) {
  if (place == nullptr || *place == nullptr) return;
  kghfrf(ctx, heap, *place, "korfp");
  *place = nullptr;
}

}  // extern "C"
