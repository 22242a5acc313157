// Fuzz target: decoding quoted literals (kpgdcd) of arbitrary bytes, in a
// single-byte set, in UTF-8, in EUC and in a shift-state set. The text
// sits in a heap block of exactly its length, so a read past the end is
// caught. Checked properties:
//  - the decoded length and the bytes behind stay inside the text, and a
//    returned address lies inside it with exactly those bytes behind it;
//  - a text without a closing quote reports nothing behind;
//  - encoding the decoded text and decoding that again ends exactly at the
//    closing quote, and gives the same text back but for a character cut
//    short at its end, which encoding leaves out (shift-state sets may
//    write their shift bytes differently, so for them only the ending).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "kernel/context/quoted_literals.h"
#include "nls/handles/language_handles.h"

namespace {

struct handles {
  void** table = nullptr;
  lxhnd h[4] = {};
};

const handles& loaded() {
  static const handles s = [] {
    handles r;
    uint32_t status = 99;
    r.table = lxlinit(nullptr, 0, &status);
    FUZZ_CHECK(r.table && status == LXE_OK);
    lxglo ctx;
    lxinitc(&ctx, r.table, nullptr, 0);
    const char* names[4] = {"AMERICAN_AMERICA.US7ASCII", "AMERICAN_AMERICA.UTF8",
                            "JAPANESE_JAPAN.JA16EUC", "JAPANESE_JAPAN.JA16DBCS"};
    for (int i = 0; i < 4; i++) {
      FUZZ_CHECK(lxhlntoid(names[i], strlen(names[i]), &r.h[i], &ctx) != nullptr);
    }
    return r;
  }();
  return s;
}

void one(const uint8_t* data, size_t size, const lxhnd* h, bool same_bytes, lxglo* ctx) {
  auto* text = static_cast<uint8_t*>(malloc(size ? size : 1));
  FUZZ_CHECK(text != nullptr);
  if (size) memcpy(text, data, size);
  size_t len = size, decoded = SIZE_MAX;
  uint8_t* r = kpgdcd(text, &len, h, &decoded, ctx);
  FUZZ_CHECK(decoded <= size && len <= size);
  if (r == nullptr) {
    FUZZ_CHECK(len == 0);
  } else {
    FUZZ_CHECK(r > text && r <= text + size && static_cast<size_t>(text + size - r) == len);
    FUZZ_CHECK(decoded < static_cast<size_t>(r - text));
  }
  // Round trip of what was decoded.
  std::vector<uint8_t> enc(2 * decoded + 1);
  int done = 0;
  kpgstp stp{};
  const size_t n = kpgenp(0, enc.data(), text, enc.size(), decoded, 0, h, ctx, &stp, &done);
  FUZZ_CHECK(n <= enc.size());
  if (done == 1) {
    auto* again = static_cast<uint8_t*>(malloc(n));
    FUZZ_CHECK(again != nullptr);
    memcpy(again, enc.data(), n);
    size_t alen = n, adec = 0;
    FUZZ_CHECK(kpgdcd(again, &alen, h, &adec, ctx) == again + n && alen == 0);
    if (same_bytes) {
      FUZZ_CHECK(adec <= decoded && decoded - adec < 4 && memcmp(again, text, adec) == 0);
    }
    free(again);
  }
  free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const handles& s = loaded();
  lxglo ctx;
  lxinitc(&ctx, s.table, nullptr, 0);
  one(data, size, nullptr, true, &ctx);
  for (int i = 0; i < 4; i++) one(data, size, &s.h[i], i < 3, &ctx);
  return 0;
}
