// Helpers of the tests of the text services (comparisons, case mapping,
// counted and NUL-terminated strings, numeric text): handles with a
// linguistic sort, cursors over byte strings, and the UTF-8 and Latin-1
// forms of test words. Uses the private object table of LanguageData.
#ifndef MORVEX_TESTS_NLS_TEXT_SERVICES_FIXTURE_H
#define MORVEX_TESTS_NLS_TEXT_SERVICES_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "nls/language_data_fixture.h"
#include "nls/text/string_cursor.h"

namespace nlstext {

using nlsdata::B;
using nlsdata::bytes;
using nlsdata::SI;
using nlsdata::SO;

// Latin-1 bytes of a UTF-8 literal holding only U+0000..U+00FF.
inline bytes latin1(const char* utf8) {
  bytes out;
  for (const auto* p = reinterpret_cast<const uint8_t*>(utf8); *p;) {
    if (*p < 0x80) {
      out.push_back(*p++);
    } else {
      out.push_back(static_cast<uint8_t>(((p[0] & 0x03) << 6) | (p[1] & 0x3F)));
      p += 2;
    }
  }
  return out;
}

// A text's bytes as the calls take them.
inline const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// A byte string with its NUL, for the services that read up to it.
inline bytes Z(bytes b) {
  b.push_back(0);
  return b;
}

class TextServices : public nlsdata::LanguageData {
 protected:
  // A handle of AMERICAN_AMERICA.<charset> with the named sort set.
  lxhnd sorted(const char* charset, const char* sort) {
    lxhnd h = handle(("AMERICAN_AMERICA." + std::string(charset)).c_str());
    int notfound = 1;
    uint16_t index = lxpsget(sort, strlen(sort), table, 0, &notfound);
    EXPECT_EQ(notfound, 0) << "sort " << sort;
    EXPECT_EQ(lxpsset(index, &h, &ctx), 1) << "sort " << sort;
    return h;
  }
  lxhnd plain(const char* charset) { return handle(("AMERICAN_AMERICA." + std::string(charset)).c_str()); }

  // A reading cursor over b (which must outlive it).
  lxstp reader(const bytes& b, const lxhnd& h) {
    lxstp c;
    lxmcpen(b.data(), static_cast<uint32_t>(b.size()), &c, &h, &ctx);
    return c;
  }
  // The order a cursor comparison gives for two whole byte strings.
  using compare_fn = int32_t (*)(const lxstp*, uint32_t, const lxstp*, uint32_t, lxglo*);
  int32_t order(compare_fn f, const bytes& a, const bytes& b, const lxhnd& h) {
    lxstp c1, c2;
    uint32_t k1 = lxmcpen(a.data(), static_cast<uint32_t>(a.size()), &c1, &h, &ctx);
    uint32_t k2 = lxmcpen(b.data(), static_cast<uint32_t>(b.size()), &c2, &h, &ctx);
    return f(&c1, static_cast<uint32_t>(a.size()) - k1, &c2, static_cast<uint32_t>(b.size()) - k2, &ctx);
  }
  lxstp writer(bytes& b, const lxhnd& h) {
    lxstp c;
    lxmopen(b.data(), static_cast<uint32_t>(b.size()), &c, &h, &ctx, LXSTP_WRITE);
    return c;
  }
};

}  // namespace nlstext

#endif  // MORVEX_TESTS_NLS_TEXT_SERVICES_FIXTURE_H
