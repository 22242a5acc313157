// A test fixture over a private object table booted from the generated
// language data of the build's home (no process-wide state is touched), with
// helpers to name character sets, build handles and write byte strings.
#ifndef MORVEX_TESTS_NLS_LANGUAGE_DATA_FIXTURE_H
#define MORVEX_TESTS_NLS_LANGUAGE_DATA_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "nls/boot/nls_boot_image.h"
#include "nls/charsets/charset_object.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/nls_objects.h"
#include "nls/text/string_cursor.h"

namespace nlsdata {

using bytes = std::vector<uint8_t>;

// Bytes of a string literal (embedded NULs kept when the length is given).
inline bytes B(const char* s) {
  return bytes(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + strlen(s));
}
inline bytes B(const char* s, size_t n) {
  return bytes(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n);
}

// Shift bytes of the shift-state set JA16DBCS.
constexpr uint8_t SO = 0x0E, SI = 0x0F;

class LanguageData : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t status = 99;
    table = lxlinit(nullptr, 0, &status);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(status, static_cast<uint32_t>(LXE_OK)) << "generated language data not found";
    lxinitc(&ctx, table, nullptr, 0);
  }
  void TearDown() override {
    if (table) lxdunld(&lxldcbk, table);
  }

  const uint8_t* set(const char* name) {
    const uint8_t* p = lxhchtoid(name, strlen(name), &ctx);
    EXPECT_NE(p, nullptr) << "character set " << name;
    return p;
  }

  // Every set of the boot table without shift states but UTF-8 itself,
  // with its name.
  struct NamedSet {
    std::string name;
    const uint8_t* cs;
  };
  std::vector<NamedSet> plain_sets() {
    std::vector<NamedSet> out;
    const uint8_t* image = lxbimage(table);
    for (unsigned i = lxbfirst(image, LXOT_CHARSET); i < lxbfirst(image, LXOT_CHARSET + 1); ++i) {
      const uint8_t* cs = lxhci2h(lxbeid(image, i), &ctx);
      EXPECT_NE(cs, nullptr) << "set " << lxbeid(image, i);
      if (!cs || (lxcsflags(cs) & (LXCSF_SHIFT | LXCSF_UTF8 | LXCSF_UTF8X))) continue;
      const uint16_t name = lxrd2(cs + LXCS_OFF_NAME), end = lxrd2(cs + LXCS_OFF_NAMEEND);
      const char* text = reinterpret_cast<const char*>(cs + LXCS_DATA + name);
      out.push_back({std::string(text, end - name - 1u), cs});
    }
    EXPECT_GE(out.size(), 30u) << "the shipped sets";
    return out;
  }

  lxhnd handle(const char* text) {
    lxhnd h{};
    EXPECT_NE(lxhlntoid(text, strlen(text), &h, &ctx), nullptr) << text;
    return h;
  }

  void** table = nullptr;
  lxglo ctx{};
};

// The fixture with handles of the four kinds of set the cursor tests walk:
// single-byte, UTF-8, EUC and shift-state.
class CursorSets : public LanguageData {
 protected:
  void SetUp() override {
    LanguageData::SetUp();
    ascii = handle("");
    utf8 = handle(".UTF8");
    euc = handle(".JA16EUC");
    dbcs = handle(".JA16DBCS");
  }
  // The cursor's position as a byte offset from its start.
  static uint32_t pos(const lxstp& c) {
    return static_cast<uint32_t>(c.lxstpcur.lxstpvar - c.lxstpbeg.lxstpvar);
  }

  lxhnd ascii{}, utf8{}, euc{}, dbcs{};
};

}  // namespace nlsdata

#endif  // MORVEX_TESTS_NLS_LANGUAGE_DATA_FIXTURE_H
