// Fuzz target: the statement lexer over arbitrary statement text, which can
// come from outside through the gateway. The first byte picks the
// character set (single-byte US7ASCII on the byte path, UTF8 on the
// multi-byte path) and whether the RETURNING flag is asked for; the rest is
// the text, in a heap block of exactly its length. Checked properties:
//  - the answer is 0 or one of the lexer's four errors;
//  - every reported name and indicator is 1 to 31 bytes, terminated at its
//    length, and every report carries the same block flag;
//  - a stored statement type is one of the table's or 0, and a statement
//    that is not scanned reports nothing;
//  - a second run gives the same answer, type, flag and reports;
//  - on 7-bit text both paths agree on everything;
//  - the host form's memo (kept per thread, a few texts) answers as the
//    lexer does, both when it lexes and keeps a text and when it replays it.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_handles.h"
#include "twotask/deferred/statement_lexer.h"

namespace {

struct handles {
  void** table = nullptr;
  lxglo glo{};
  lxhnd ascii{};
  lxhnd utf8{};
};

handles& loaded() {
  static handles h = [] {
    handles r;
    uint32_t status = 99;
    r.table = lxlinit(nullptr, 0, &status);
    FUZZ_CHECK(r.table != nullptr);
    lxinitc(&r.glo, r.table, nullptr, 0);
    FUZZ_CHECK(lxhlntoid("AMERICAN_AMERICA.US7ASCII", 25, &r.ascii, &r.glo) != nullptr);
    FUZZ_CHECK(lxhlntoid("AMERICAN_AMERICA.UTF8", 21, &r.utf8, &r.glo) != nullptr);
    return r;
  }();
  return h;
}

struct result {
  int32_t rc = 0;
  int32_t type = -1;
  uint32_t flags = 0;
  int32_t block = -1;
  std::vector<std::string> reports;
  bool operator==(const result& o) const {
    return rc == o.rc && type == o.type && flags == o.flags && block == o.block &&
           reports == o.reports;
  }
};

int32_t seen(int32_t block, const char* name, int32_t namel, int32_t number, const char* ind,
             int32_t indl, int32_t indnum, void* state) {
  auto* r = static_cast<result*>(state);
  FUZZ_CHECK(namel >= 1 && namel <= KPUSCN_NAME_MAX && name[namel] == '\0');
  FUZZ_CHECK(block == 0 || block == 1);
  FUZZ_CHECK(r->block == -1 || r->block == block);
  r->block = block;
  std::string t(name, static_cast<size_t>(namel));
  t += "#" + std::to_string(number);
  if (ind != nullptr) {
    FUZZ_CHECK(indl >= 1 && indl <= KPUSCN_NAME_MAX);
    t += "/" + std::string(ind, static_cast<size_t>(indl)) + "#" + std::to_string(indnum);
  } else {
    FUZZ_CHECK(indl == -1 && indnum == -1);
  }
  r->reports.push_back(t);
  return 0;
}

result lex(const uint8_t* text, size_t len, const lxhnd* h, bool flags) {
  handles& hs = loaded();
  result r;
  r.rc = kpuscn0(reinterpret_cast<const char*>(text), static_cast<int32_t>(len), seen, &r, &r.type,
                 &hs.glo, h, flags ? &r.flags : nullptr);
  FUZZ_CHECK(r.rc == 0 || r.rc == KPUSCN_E_LONG || r.rc == KPUSCN_E_NOQUOTE ||
             r.rc == KPUSCN_E_EMPTY || r.rc == KPUSCN_E_LITERAL);
  FUZZ_CHECK((r.flags & ~KPUSCN_RETURNING) == 0);
  if (r.type != -1) {
    bool known = r.type == 0;
    for (const kpuktbe* k = kpuktb; k->kpuktblen != 0; ++k) {
      if (k->kpuktbtyp == r.type) {
        known = true;
        if ((k->kpuktbcls & KPUKTB_NOSCAN) != 0) FUZZ_CHECK(r.reports.empty());
      }
    }
    FUZZ_CHECK(known);
  }
  return r;
}

// The lexer through the host form's memo: lexed and kept the first time,
// replayed the second (unless the text is one it does not keep).
result lex_memo(const uint8_t* text, size_t len, const lxhnd* h) {
  handles& hs = loaded();
  result r;
  r.rc = kpuscn0_memo(reinterpret_cast<const char*>(text), static_cast<int32_t>(len), seen, &r,
                      &r.type, &hs.glo, h);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const uint8_t knob = data[0];
  const size_t len = size - 1;
  auto* text = static_cast<uint8_t*>(malloc(len ? len : 1));
  FUZZ_CHECK(text != nullptr);
  if (len) memcpy(text, data + 1, len);
  handles& hs = loaded();
  const lxhnd* h = (knob & 1) != 0 ? &hs.utf8 : &hs.ascii;
  const bool flags = (knob & 2) != 0;
  const result first = lex(text, len, h, flags);
  FUZZ_CHECK(lex(text, len, h, flags) == first);
  if (!flags) {
    FUZZ_CHECK(lex_memo(text, len, h) == first);
    FUZZ_CHECK(lex_memo(text, len, h) == first);
  }
  bool seven_bit = true;
  for (size_t i = 0; i < len; ++i) seven_bit = seven_bit && text[i] < 0x80;
  if (seven_bit) {
    const lxhnd* other = h == &hs.utf8 ? &hs.ascii : &hs.utf8;
    FUZZ_CHECK(lex(text, len, other, flags) == first);
  }
  free(text);
  return 0;
}
