// Fuzz target: format strings, which the formatter takes from message
// files. The first byte chooses the output buffer's size (0 to 63, or 255
// for no limit); the rest is the format, formatted over a fixed list of
// one argument of each printable class. The call must return a code or a
// count no larger than the buffer, and never write past the buffer.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/format/formatter.h"
#include "core/registry/meta_process.h"
#include "core/registry/product_registry.h"
#include "fuzz_support.h"

namespace {

struct state {
  lsfctx* h = nullptr;
  lsfdsc* args = nullptr;
};

state& get_state() {
  static state* s = [] {
    auto* st = new state;
    fuzzsupport::installed_files();  // checks that the language data is there
    lslmc* meta = lpminit();
    FUZZ_CHECK(meta != nullptr);
    lslpd* pd = reinterpret_cast<lslpd* (*)(lslmc*, const char*)>(
        meta->pd_lslmc->hdr_lslpd.funcs_lslpdh[LPMLDPKG])(meta, "lsf");
    FUZZ_CHECK(pd != nullptr);
    st->h = lsf3xtsi(pd, nullptr, 1, 0);
    FUZZ_CHECK(st->h != nullptr);
    static const int32_t sb4 = -123456;
    static const int64_t sb8 = INT64_MIN;
    static const uint64_t ub8 = UINT64_MAX;
    static const uint8_t bytes[] = {0x00, 0x7F, 0xFF};
    static const uint32_t nbytes = sizeof bytes;
    static const uint32_t three = 3;
    st->args = lsf3dl(st->h, static_cast<int>(lwsftiva), 42, static_cast<int>(lwsfttxp), "text",
                      static_cast<int>(lwsftsb4), &sb4, static_cast<int>(lwsftfva), -1.25e-3,
                      static_cast<int>(lwsftsb8), &sb8, static_cast<int>(lwsftub8), &ub8,
                      static_cast<int>(lwsfttxt), "c", static_cast<int>(lwsftdvo), st,
                      static_cast<int>(lwsftbfl), bytes, &nbytes, static_cast<int>(lwsfttxl),
                      "counted", &three, static_cast<int>(lwsftfva), 1e300, 0);
    FUZZ_CHECK(st->args != nullptr);
    return st;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  state& st = get_state();
  const int32_t bufsize = data[0] == 255 ? -1 : data[0] % 64;
  const std::string format(reinterpret_cast<const char*>(data + 1), size - 1);
  // The buffer exactly as large as promised, so that a write past it is
  // caught; an unlimited one is large enough for any result.
  std::vector<char> buf(bufsize < 0 ? 1 << 20 : static_cast<size_t>(bufsize) + 1);
  const int32_t rc = lsf3pd(st.h, bufsize == 0 ? nullptr : buf.data(), bufsize, format.c_str(),
                            st.args);
  FUZZ_CHECK(rc >= -17);
  if (bufsize >= 0) FUZZ_CHECK(rc <= bufsize);
  lsf3pd(st.h, buf.data(), bufsize, format.c_str(), nullptr);
  return 0;
}
