// Fuzz target: REF bodies and REF texts from outside (kokrfpval, korfpval,
// korfphtr) of arbitrary bytes, each in a heap block of exactly its length
// so that a read past the end is caught. Checked properties:
//  - a body that passes kokrfpval passes korfpval, fits the bytes given,
//    has its id or key and its row hint inside itself, equals a copy of
//    itself exactly when it is set, and goes through its text and back
//    unchanged;
//  - a text that korfphtr accepts gives a valid REF no larger than the
//    buffer, whose text is the input's with "00" in front and upper-case
//    digits.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "objects/refs/object_refs.h"

namespace {

uint8_t* exact(const uint8_t* data, size_t size) {
  auto* p = static_cast<uint8_t*>(calloc(size ? size : 1, 1));
  FUZZ_CHECK(p != nullptr);
  if (size) memcpy(p, data, size);
  return p;
}

void body(const uint8_t* data, size_t size) {
  uint8_t* ref = exact(data, size);
  const uint32_t n = static_cast<uint32_t>(size > 0xFFFFFF ? 0xFFFFFF : size);
  const int basic = korfpval(ref, n, 0);
  const int full = kokrfpval(ref, n, 0);
  FUZZ_CHECK(korfpval(ref, n, 1) == 0);
  if (full != 0) {
    FUZZ_CHECK(basic != 0);
    const uint32_t len = korfplen(ref);
    FUZZ_CHECK(len <= n);
    const uint8_t* id = nullptr;
    const uint16_t w = korfpoid(ref, &id);
    FUZZ_CHECK(w == 0 || (id >= ref + KORFP_HEADER && id + w <= ref + len));
    uint8_t h6[KORFP_HINT], h10[KORFP_LONG_HINT];
    const uint32_t hint = kokrfprid(ref, h6, h10);
    FUZZ_CHECK(hint == 0 || hint == KORFP_HINT || hint == KORFP_LONG_HINT);
    FUZZ_CHECK(hint <= len - KORFP_HEADER);
    uint8_t* copy = exact(ref, len);
    FUZZ_CHECK(korfpequ(ref, copy) == ((ref[2] & KORFP_SET) != 0 ? 1 : 0));
    if (len <= KORFP_BUFFER) {
      char text[2 * KORFP_BUFFER + 2];
      const uint32_t tn = korfprth(ref, text);
      FUZZ_CHECK(tn == 2 * len + 2);
      uint8_t back[KORFP_BUFFER];
      uint32_t backlen = 0;
      uint8_t scratch = 1;
      FUZZ_CHECK(korfphtr(text, tn, back, sizeof back, &backlen, &scratch) == 1);
      FUZZ_CHECK(backlen == len && scratch == 0 && memcmp(back, ref, len) == 0);
    }
    free(copy);
  }
  free(ref);
}

void text(const uint8_t* data, size_t size) {
  char* t = reinterpret_cast<char*>(exact(data, size));
  uint8_t buf[KORFP_BUFFER];
  uint32_t len = 0;
  uint8_t scratch = 0;
  const uint32_t n = static_cast<uint32_t>(size > 0xFFFF ? 0xFFFF : size);
  if (korfphtr(t, n, buf, sizeof buf, &len, &scratch) == 1) {
    FUZZ_CHECK(len <= sizeof buf && len == korfplen(buf));
    FUZZ_CHECK(kokrfpval(buf, len, 0) == 1);
    char again[2 * KORFP_BUFFER + 2];
    FUZZ_CHECK(korfprth(buf, again) == n);
    for (uint32_t i = 2; i < n; i++) FUZZ_CHECK(again[i] == toupper(static_cast<unsigned char>(t[i])));
  }
  free(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  body(data, size);
  text(data, size);
  return 0;
}
