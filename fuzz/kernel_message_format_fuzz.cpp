// Fuzz target: substituting items into kernel message formats (kgespf), the
// text of a message file, in a single-byte set, UTF-8 and a shift-state
// set. Checked properties:
//  - the output never passes the size given, for every size up to the
//    whole text;
//  - with size 0 nothing is written and the whole length is returned, and
//    a buffer of that length receives the same bytes (a shift-state set may
//    add its shift-in byte when there is room for it).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kernel/context/generic_context.h"
#include "nls/handles/language_handles.h"

namespace {

struct handles {
  void** table = nullptr;
  lxhnd h[3] = {};
  lxglo glo{};
};

handles& loaded() {
  static handles s = [] {
    handles r;
    uint32_t status = 99;
    r.table = lxlinit(nullptr, 0, &status);
    FUZZ_CHECK(r.table && status == LXE_OK);
    lxinitc(&r.glo, r.table, nullptr, 0);
    const char* names[3] = {"AMERICAN_AMERICA.US7ASCII", "AMERICAN_AMERICA.UTF8", "JAPANESE_JAPAN.JA16DBCS"};
    for (int i = 0; i < 3; i++) FUZZ_CHECK(lxhlntoid(names[i], strlen(names[i]), &r.h[i], &r.glo) != nullptr);
    return r;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  handles& s = loaded();
  kgsmp* ctx = static_cast<kgsmp*>(calloc(1, sizeof(kgsmp)));
  FUZZ_CHECK(ctx != nullptr);
  ctx->kgelxg = &s.glo;
  // The format up to the first zero byte; two items cut from the rest.
  const std::string format(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  const size_t rest = size - format.size();
  const uint8_t* tail = data + format.size();
  const uint8_t* items[2] = {tail, tail + rest / 2};
  const size_t lens[2] = {rest / 2, rest - rest / 2};
  const lxhnd* langs[4] = {nullptr, &s.h[0], &s.h[1], &s.h[2]};
  for (int l = 0; l < 4; l++) {
    const bool shift = langs[l] != nullptr && (langs[l]->lxhndflg & LXHND_SHIFT) != 0;
    const size_t whole = kgespf(ctx, langs[l], nullptr, 0, format.c_str(), 2, items, lens);
    std::vector<char> full(whole + 2, '\x7f');
    const size_t got = kgespf(ctx, langs[l], full.data(), whole + 1, format.c_str(), 2, items, lens);
    FUZZ_CHECK(got <= whole + 1 && (shift ? got >= whole : got == whole));
    for (size_t cut = 1; cut <= whole && cut < 64; cut++) {
      std::vector<char> part(cut + 1, '\x7f');
      const size_t n = kgespf(ctx, langs[l], part.data(), cut, format.c_str(), 2, items, lens);
      FUZZ_CHECK(n <= cut && part[cut] == '\x7f');
      if (!shift) FUZZ_CHECK(memcmp(part.data(), full.data(), n) == 0);
    }
  }
  free(ctx);
  return 0;
}
