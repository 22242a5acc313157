// The client-side conversions of defined columns: which routine a pair of
// types takes, and what each routine makes of its source.
#include <string.h>

#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/defines/defines.h"
#include "datatypes/numbers/number_text.h"
#include "nls/handles/handle_changes.h"

namespace {

using callif::Env;

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

struct Out {
  int32_t rc;
  Bytes value;
};

Out run(kpudcfn fn, const Bytes &src, kpdct *ctx, uint32_t room = 512) {
  Bytes dst(room, 0xEE);
  uint32_t n = 0;
  const int32_t rc = fn(src.data(), static_cast<uint32_t>(src.size()), dst.data(), room, &n, ctx);
  dst.resize(rc == 0 ? n : 0);
  return {rc, dst};
}

// A conversion context for a session of the environment.
struct Ctx {
  Env e;
  kpdUsr *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  kpdct ct{};
  Ctx() { EXPECT_EQ(kpudcini(nullptr, usr, &ct), 0); }
};

TEST(DefineConversions, RoutineLookup) {
  struct Case {
    uint16_t col, dfn;
    kpudcfn fn;
    int32_t rc;
  } cases[] = {
      {2, 96, kpudcn2c, 0},     // NUMBER as CHAR: CHAR is character
      {2, 1, kpudcn2c, 0},      // NUMBER as VARCHAR2
      {96, 5, nullptr, 0},      // CHAR as STRING: both character
      {3, 2, nullptr, 0},       // integer and number are both numbers
      {24, 23, nullptr, 0},     // long raw is binary
      {1, 2, kpudcc2n, 0},      {1, 12, kpudcc2d, 0},     {8, 23, kpudcc2b, 0},
      {1, 91, kpudcc2s, 0},     {12, 1, kpudcd2c, 0},     {23, 96, kpudcr2c, 0},
      {11, 1, kpudci2c, 0},     {2, 12, nullptr, 932},    {12, 2, nullptr, 932},
      {11, 23, nullptr, 932},
  };
  for (const Case &c : cases) {
    kpudcfn fn = kpudcr2c;
    EXPECT_EQ(kpudcgcf(c.col, c.dfn, &fn), c.rc) << c.col << "->" << c.dfn;
    EXPECT_EQ(fn, c.fn) << c.col << "->" << c.dfn;
  }
  // Eight routines in the first eight slots, the last two empty and never
  // searched.
  for (int i = 0; i < KPUDCTAB_USED; ++i) EXPECT_NE(kpudctab[i].kpudcfp, nullptr) << i;
}

TEST(DefineConversions, HexTextAndBinary) {
  struct Case {
    std::string text;
    int32_t rc;
    Bytes value;
  } cases[] = {
      {"1", 0, {0x01}},
      {"0A0b", 0, {0x0A, 0x0B}},
      {"abc", 0, {0x0A, 0xBC}},
      {"", 0, {}},
      {"0G", 1465, {}},
      {"12 ", 1465, {}},
  };
  for (const Case &c : cases) {
    const Out o = run(kpudcc2b, bytes(c.text), nullptr);
    EXPECT_EQ(o.rc, c.rc) << c.text;
    EXPECT_EQ(o.value, c.value) << c.text;
  }
  EXPECT_EQ(run(kpudcr2c, {0x00, 0x1F, 0xA0, 0xFF}, nullptr).value, bytes("001FA0FF"));
  // A destination too small takes whole bytes only.
  EXPECT_EQ(run(kpudcr2c, {0x12, 0x34}, nullptr, 3).value, bytes("12"));
  EXPECT_EQ(run(kpudcc2b, bytes("112233"), nullptr, 2).value, (Bytes{0x11, 0x22}));
}

TEST(DefineConversions, RowIdTexts) {
  riddef restricted{};
  restricted.ridrba = 0x1A2B;
  restricted.ridsqn = 7;
  restricted.ridtid.tidpid = 3;
  Bytes src(sizeof restricted);
  memcpy(src.data(), &restricted, sizeof restricted);
  EXPECT_EQ(run(kpudci2c, src, nullptr).value, bytes("00001A2B.0007.0003"));

  riddef extended = restricted;
  extended.ridtid.tidrba = 1;  // a data object number
  memcpy(src.data(), &extended, sizeof extended);
  const Out o = run(kpudci2c, src, nullptr);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.value, bytes("AAAAABAADAAABorAAH"));
}

TEST(DefineConversions, NumbersAndText) {
  Ctx c;
  const Out num = run(kpudcc2n, bytes(" -12.5 "), &c.ct);
  ASSERT_EQ(num.rc, 0);
  lnxnum_t expect[LNXQ_BUFLEN];
  uint32_t el = 0;
  int32_t used = 0;
  lnxcpn(reinterpret_cast<const uint8_t *>("-12.5"), 5, expect, &el, 0, 0, 0, 0, &used, nullptr);
  EXPECT_EQ(num.value, Bytes(expect, expect + el));
  EXPECT_EQ(run(kpudcn2c, num.value, &c.ct).value, bytes("-12.5"));
  // The field is the destination, at most 256 characters.
  EXPECT_EQ(run(kpudcn2c, num.value, &c.ct, 1000).value, bytes("-12.5"));

  for (const char *bad : {"12x", "", "abc", "1.2.3"}) {
    EXPECT_EQ(run(kpudcc2n, bytes(bad), &c.ct).rc, 1722) << bad;
  }
}

TEST(DefineConversions, DatesThroughTheSessionFormat) {
  Ctx c;
  const Bytes stored{120, 126, 3, 4, 11, 31, 1};  // 2026-03-04 10:30:00
  const Out text = run(kpudcd2c, stored, &c.ct);
  ASSERT_EQ(text.rc, 0);
  ASSERT_FALSE(text.value.empty());
  // Back through the same default format: the date part returns.
  const Out back = run(kpudcc2d, text.value, &c.ct);
  ASSERT_EQ(back.rc, 0);
  ASSERT_EQ(back.value.size(), 7u);
  EXPECT_EQ(Bytes(back.value.begin(), back.value.begin() + 4), Bytes(stored.begin(), stored.begin() + 4));

  EXPECT_EQ(run(kpudcc2d, {}, &c.ct).rc, 24331);
  // A date error of the date services comes back as the routine's result.
  const Out bad = run(kpudcc2d, bytes("99-XYZ-2026"), &c.ct);
  EXPECT_NE(bad.rc, 0);
  // and the context stays usable.
  EXPECT_EQ(run(kpudcd2c, stored, &c.ct).value, text.value);
}

TEST(DefineConversions, LanguageSettings) {
  Ctx c;
  const Out o = run(kpudcc2s, bytes("nls_numeric_characters=',.'"), &c.ct);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.value.size(), 172u);
  lxitem rec;
  memcpy(&rec, o.value.data(), sizeof rec);
  EXPECT_EQ(rec.lxitmval, 1);
  EXPECT_EQ(rec.lxitmbnm, 1);
  EXPECT_EQ(rec.lxitmvnm[0], ',');
  EXPECT_EQ(rec.lxitmvnm[1], '.');
  EXPECT_EQ(run(kpudcc2s, bytes("no_such_setting=1"), &c.ct).rc, 22064);
  EXPECT_EQ(run(kpudcc2s, bytes("nls_sort=BINARY"), &c.ct, 100).rc, 932);
}

}  // namespace
