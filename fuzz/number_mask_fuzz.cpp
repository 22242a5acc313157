// Fuzz target: number format masks and the text read under them (lnxpfl,
// lnxfcn, lnxnft). Input: one byte choosing the language handle, one byte
// giving the mask's length, the mask, then the text to read. Checked
// properties:
//  - a mask either compiles to a valid descriptor of width 1..64 or is
//    refused with the width 10;
//  - text is either refused (0, a zero-length number) or read whole into a
//    well-formed number;
//  - that number formats within the mask's width (the output is the end of
//    a heap block of exactly that width) and, unless the mask cannot show
//    it, the formatted text reads back as the same number.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "datatypes/numbers/number_language.h"
#include "datatypes/numbers/number_mask.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kHandles = 4;

fuzzsupport::shared_handles& state() {
  static fuzzsupport::shared_handles* s = fuzzsupport::open_shared_handles(
      {"AMERICAN_AMERICA.US7ASCII", "GERMAN_GERMANY.WE8ISO8859P1", "GERMAN_GERMANY.UTF8",
       "AMERICAN_AMERICA.JA16DBCS"});
  return *s;
}

struct number {
  lnxnum_t b[LNXQ_BUFLEN];
  uint32_t len;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const lxhnd* h = &state().h[data[0] % kHandles];
  size_t mlen = data[1];
  if (mlen > size - 2) mlen = size - 2;
  const size_t tlen = size - 2 - mlen;
  uint8_t* mask = static_cast<uint8_t*>(malloc(mlen ? mlen : 1));
  uint8_t* text = static_cast<uint8_t*>(malloc(tlen ? tlen : 1));
  FUZZ_CHECK(mask && text);
  memcpy(mask, data + 2, mlen);
  memcpy(text, data + 2 + mlen, tlen);

  lnxnf nf;
  memset(&nf, 0xA5, sizeof nf);
  const int compiled = lnxpfl(mask, mlen, &nf, h);
  if (compiled != 0) {
    FUZZ_CHECK(compiled == 1 && !(nf.lnxnfflg & LNXNF_VALID) && nf.lnxnfsiz == LNXNF_BAD_WIDTH);
  } else {
    FUZZ_CHECK((nf.lnxnfflg & LNXNF_VALID) && nf.lnxnfsiz >= 1 &&
               nf.lnxnfsiz <= LNXNF_MAX_WIDTH);
    number n{};
    n.len = 99;
    const int r = lnxfcn(text, tlen, &nf, n.b, &n.len, h);
    if (r == 0) {
      FUZZ_CHECK(n.len == 0);
    } else {
      FUZZ_CHECK(r == static_cast<int>(tlen) && n.len >= 1 && n.len <= LNXQ_MAXLEN);
      uint8_t* out = static_cast<uint8_t*>(malloc(nf.lnxnfsiz));
      FUZZ_CHECK(out != nullptr);
      const int w = lnxnft(n.b, n.len, &nf, out, h);
      FUZZ_CHECK(w >= 0 && w <= nf.lnxnfsiz);
      const uint8_t hash = lnxqLanguageAlphabet(h, nullptr)[LNXQA_NUMBER];
      const bool hashes = w > 0 && memchr(out, hash, static_cast<size_t>(w)) != nullptr;
      if (w > 0 && !hashes) {
        number again{};
        const int r2 = lnxfcn(out, static_cast<size_t>(w), &nf, again.b, &again.len, h);
        FUZZ_CHECK(r2 == w && again.len == n.len && memcmp(again.b, n.b, n.len) == 0);
      }
      free(out);
    }
  }
  free(mask);
  free(text);
  return 0;
}
