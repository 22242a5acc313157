// Data buffers: constructors and their checks, copying, comparing, the
// trace form, and the sizes the buffer layout gives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/os/os_alloc.h"
#include "network/names/common/names_params.h"
#include "network/names/data/names_data.h"
#include "network/names/names_fixture.h"

namespace {

using namestest::NamesTest;

// These figures enter the sizes of the records, such as the one worked out for an address below,
// so a change of layout stops the build here.
static_assert(NNCIDBUF_HEAD == 8, "data buffer head");
static_assert(NNCIADR_HEAD == 12, "address head");
static_assert(NNGXDN_HEAD + 1 == 5, "name record overhead");

// a and b start null and are passed by address, so a constructor can make a buffer, refill it or
// put a larger one in its place. TearDown frees whatever they hold at the end.
class DataBuffers : public NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    ctx.gbl_nncpctx = &gd;
  }
  void TearDown() override {
    free(a);
    free(b);
    NamesTest::TearDown();
  }
  std::vector<uint8_t> octets(const nncidbuf *buf) {
    const nnciub &u = buf->un_nncidbuf.ub_nncidbuf;
    const uint8_t *p = u.data_nnciub;
    return std::vector<uint8_t>(p, p + u.size_nnciub);
  }
  nncpctx ctx{};
  nncidbuf *a = nullptr;
  nncidbuf *b = nullptr;
};

TEST_F(DataBuffers, HexadecimalText) {
  // The prefix is required, with x in either case, and the digits must come in pairs: "0x1" is
  // refused, while "0x" alone gives a buffer of no bytes.
  struct {
    const char *text;
    int ok;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0x0aFF", 1, {0x0a, 0xff}}, {"0X00", 1, {0x00}}, {"0x", 1, {}},
      {"0x1", 0, {}},              {"1234", 0, {}},     {"0x0g", 0, {}},
  };
  for (const auto &c : cases) {
    // Each case starts without a buffer, so a refusal can be seen to leave the pointer null.
    free(a);
    a = nullptr;
    ASSERT_EQ(c.ok, nngxihx_init_hex(&ctx, c.text, 0, &a)) << c.text;
    if (!c.ok) {
      EXPECT_EQ(nullptr, a) << c.text;
      continue;
    }
    EXPECT_EQ(NNCI_STX_OCTET, a->stx_nncidbuf);
    EXPECT_EQ(c.bytes, octets(a)) << c.text;
  }
  // A bad digit leaves the caller's earlier buffer as it was.
  ASSERT_EQ(1, nngxihx_init_hex(&ctx, "0x0102", 0, &a));
  nncidbuf *before = a;
  EXPECT_EQ(0, nngxihx_init_hex(&ctx, "0x01zz", 0, &a));
  EXPECT_EQ(before, a);
  EXPECT_EQ((std::vector<uint8_t>{1, 2}), octets(a));
}

TEST_F(DataBuffers, ConstructorsCheckTheirInput) {
  // Refused in turn: no ADDRESS inside, no opening parenthesis, no closing one, and a keyword that
  // merely begins with ADDRESS.
  EXPECT_EQ(0, nngxiad_init_addr(&ctx, "(DESCRIPTION=(HOST=x))", 0, &a));
  EXPECT_EQ(0, nngxiad_init_addr(&ctx, "ADDRESS=(HOST=x)", 0, &a));
  EXPECT_EQ(0, nngxiad_init_addr(&ctx, "(ADDRESS=(HOST=x)", 0, &a));
  EXPECT_EQ(0, nngxiad_init_addr(&ctx, "(ADDRESSES=(HOST=x))", 0, &a));
  EXPECT_EQ(nullptr, a);
  const char *addr = "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521)))";
  ASSERT_EQ(1, nngxiad_init_addr(&ctx, addr, 0, &a));
  EXPECT_EQ(NNCI_STX_ADDR, a->stx_nncidbuf);
  EXPECT_EQ(strlen(addr), a->un_nncidbuf.ad_nncidbuf.size_nnciadr);
  EXPECT_STREQ(addr, a->un_nncidbuf.ad_nncidbuf.buf_nnciadr);
  // The field holds the size of the whole buffer: 8 + 12 + 57 + 1 = 78 bytes for this address.
  EXPECT_EQ(NNCIDBUF_HEAD + NNCIADR_HEAD + strlen(addr) + 1, a->unused_nncidbuf);
  // Unchecked address text.
  ASSERT_EQ(1, nngxcad_create_addr(&ctx, "anything", 0, &b));
  EXPECT_STREQ("anything", b->un_nncidbuf.ad_nncidbuf.buf_nnciadr);

  // Type codes 1 to 8 are the accepted range, so 0 and 9 are the nearest ones refused.
  EXPECT_EQ(0, nngximt_init_meta(&ctx, 0, 1, &b));
  EXPECT_EQ(0, nngximt_init_meta(&ctx, 9, 1, &b));
  ASSERT_EQ(1, nngximt_init_meta(&ctx, 8, 0xbeef, &b));
  EXPECT_EQ(NNCI_STX_META, b->stx_nncidbuf);
  EXPECT_EQ(8, b->un_nncidbuf.mt_nncidbuf.stx_nncimeta);
  EXPECT_EQ(0xbeef, b->un_nncidbuf.mt_nncidbuf.flags_nncimeta);

  EXPECT_EQ(0, nngxitx_init_text(&ctx, NNCI_STX_NVSTR, "(A=b", 0, &b));
  ASSERT_EQ(1, nngxitx_init_text(&ctx, NNCI_STX_NVSTR, "(A=b)", 0, &b));
  EXPECT_EQ(NNCI_STX_NVSTR, b->stx_nncidbuf);
  // An explicit length of 4 cuts the text, and the copy still gets its own NUL.
  ASSERT_EQ(1, nngxitx_init_text(&ctx, NNCI_STX_TEXT, "free text", 4, &b));
  EXPECT_STREQ("free", b->un_nncidbuf.tb_nncidbuf.data_nncitxt);
  EXPECT_EQ(0, nngxitx_init_text(&ctx, NNCI_STX_ADDR, "x", 0, &b));

  EXPECT_EQ(0, nngxidb_init_dname_datbuf(&ctx, "a..b", 0, &b));
  ASSERT_EQ(1, nngxidb_init_dname_datbuf(&ctx, "a.b", 0, &b));
  EXPECT_EQ(NNCI_STX_DOMAIN, b->stx_nncidbuf);
  EXPECT_STREQ("a.b", b->un_nncidbuf.dn_nncidbuf.data_nncidn);

  ASSERT_EQ(1, nngxian_init_any(&ctx, &b));
  EXPECT_EQ(NNCI_STX_NULL, b->stx_nncidbuf);
  EXPECT_EQ(0u, b->un_nncidbuf.ub_nncidbuf.size_nnciub);
}

TEST_F(DataBuffers, ComparesBySyntax) {
  // The buffer comes back through p because ASSERT_EQ can stand only in a function that returns
  // void.
  auto addr = [&](nncidbuf **p, const char *t, uint32_t rt, uint32_t cost) {
    ASSERT_EQ(1, nngxcad_create_addr(&ctx, t, 0, p));
    (*p)->un_nncidbuf.ad_nncidbuf.rsptime_nnciadr = rt;
    (*p)->un_nncidbuf.ad_nncidbuf.cost_nnciadr = cost;
  };
  // Response time and cost differ, yet the buffers are equal: the address text alone decides, and
  // there case matters.
  addr(&a, "(ADDRESS=(HOST=x))", 100, 1);
  addr(&b, "(ADDRESS=(HOST=x))", 250, 7);
  EXPECT_EQ(1, nngxcmp_compare_datbuf(&ctx, a, b));
  addr(&b, "(ADDRESS=(HOST=X))", 100, 1);
  EXPECT_EQ(0, nngxcmp_compare_datbuf(&ctx, a, b));

  // CTEXT and domain names ignore case, TEXT does not.
  nngxitx_init_text(&ctx, NNCI_STX_CTEXT, "Hello", 0, &a);
  nngxitx_init_text(&ctx, NNCI_STX_CTEXT, "hELLO", 0, &b);
  EXPECT_EQ(1, nngxcmp_compare_datbuf(&ctx, a, b));
  nngxitx_init_text(&ctx, NNCI_STX_TEXT, "Hello", 0, &a);
  nngxitx_init_text(&ctx, NNCI_STX_TEXT, "hELLO", 0, &b);
  EXPECT_EQ(0, nngxcmp_compare_datbuf(&ctx, a, b));
  nngxidb_init_dname_datbuf(&ctx, "A.B", 0, &a);
  nngxidb_init_dname_datbuf(&ctx, "a.b", 0, &b);
  EXPECT_EQ(1, nngxcmp_compare_datbuf(&ctx, a, b));
  nngximt_init_meta(&ctx, 5, 3, &a);
  nngximt_init_meta(&ctx, 5, 4, &b);
  EXPECT_EQ(0, nngxcmp_compare_datbuf(&ctx, a, b));
  nngxian_init_any(&ctx, &a);
  EXPECT_EQ(0, nngxcmp_compare_datbuf(&ctx, a, b));  // other syntax
  nngxian_init_any(&ctx, &b);
  EXPECT_EQ(1, nngxcmp_compare_datbuf(&ctx, a, b));
  // A syntax without a data form is an internal error.
  a->stx_nncidbuf = NNCI_STX_UNUSED1;
  // Both need the same syntax, since buffers of differing syntax compare as unequal without an
  // error.
  b->stx_nncidbuf = NNCI_STX_UNUSED1;
  EXPECT_EQ(NLER_INTERNAL, namestest::guarded(cx_, [&] { nngxcmp_compare_datbuf(&ctx, a, b); }));
  EXPECT_EQ("1131", arg1());
}

TEST_F(DataBuffers, CopiesTheWholeBuffer) {
  ASSERT_EQ(1, nngxitx_init_text(&ctx, NNCI_STX_TEXT, "a longer text than before", 0, &a));
  ASSERT_EQ(1, nngxitx_init_text(&ctx, NNCI_STX_TEXT, "x", 0, &b));
  ASSERT_EQ(1, nngxcpdb_copy_datbuf(&ctx, &b, a));
  EXPECT_STREQ("a longer text than before", b->un_nncidbuf.tb_nncidbuf.data_nncitxt);
  EXPECT_EQ(a->unused_nncidbuf, b->unused_nncidbuf);
  EXPECT_EQ(1, nngxcmp_compare_datbuf(&ctx, a, b));
  // A larger destination is reused and keeps its own size.
  nncidbuf *big = b;
  nncidbuf *small = nullptr;
  ASSERT_EQ(1, nngxiub_init_ub(&ctx, "\x01\x02", 2, &small));
  ASSERT_EQ(1, nngxcpdb_copy_datbuf(&ctx, &b, small));
  EXPECT_EQ(big, b);
  EXPECT_EQ((std::vector<uint8_t>{1, 2}), octets(b));
  // b keeps the size it got for the long text, so this field tells the room available and not the
  // length of the data.
  EXPECT_GT(b->unused_nncidbuf, small->unused_nncidbuf);
  free(small);
}

TEST_F(DataBuffers, AllocationFailureKeepsTheCallersBuffer) {
  // This buffer is made before the failure is armed; otherwise its own allocation would be the one
  // to fail.
  ASSERT_EQ(1, nngxitx_init_text(&ctx, NNCI_STX_TEXT, "x", 0, &a));
  nncidbuf *before = a;
  slallocfailnth(1);
  // The text must outgrow the buffer made for "x", since one that fits would be written into it
  // without allocating.
  int got = namestest::guarded(cx_, [&] { nngxitx_init_text(&ctx, NNCI_STX_TEXT, "much longer text", 0, &a); });
  EXPECT_EQ(NLER_FATAL, got);
  EXPECT_EQ(before, a);
  EXPECT_STREQ("x", a->un_nncidbuf.tb_nncidbuf.data_nncitxt);
  nlerinf inf{};
  ASSERT_EQ(0, nlergmco(cx_, 2, &inf));
  ASSERT_GE(inf.narg_nlerinf, 1);
  EXPECT_EQ("1138", std::string(inf.args_nlerinf[0], inf.argl_nlerinf[0]));
}

TEST_F(DataBuffers, TraceForms) {
  nldsh *s = trc_->h;
  // One buffer passes through several syntaxes and the stream collects all the lines, so they are
  // compared in one go.
  nngxiub_init_ub(&ctx, "\x0a\xff", 2, &a);
  nngxwst_datbuf_to_stream(&ctx, a, s);
  nngxian_init_any(&ctx, &a);
  nngxwst_datbuf_to_stream(&ctx, a, s);
  nngxcad_create_addr(&ctx, "(ADDRESS=(HOST=x))", 0, &a);
  // 1234 hundredths are printed as 12.34 seconds.
  a->un_nncidbuf.ad_nncidbuf.rsptime_nnciadr = 1234;
  a->un_nncidbuf.ad_nncidbuf.cost_nnciadr = 3;
  nngxwst_datbuf_to_stream(&ctx, a, s);
  nngximt_init_meta(&ctx, 5, 3, &a);
  nngxwst_datbuf_to_stream(&ctx, a, s);
  nngxidb_init_dname_datbuf(&ctx, "a.b", 0, &a);
  nngxwst_datbuf_to_stream(&ctx, a, s);
  nngxitx_init_text(&ctx, NNCI_STX_CTEXT, "Hi", 0, &a);
  nngxwst_datbuf_to_stream(&ctx, a, s);
  EXPECT_EQ(
      "\tSyntax is OCTET: 0x0aff\n"
      "\tSyntax is NULL: [null data]\n"
      "\tSyntax is ADDR: \n\t...SRTT is 12.34 seconds\n\t...cost metric is 3\n\t...(ADDRESS=(HOST=x))\n"
      "\tSyntax is META: type code is META (5), flags are 0x03\n"
      "\tSyntax is DOMAIN: a.b\n"
      "\tSyntax is CTEXT: \"Hi\"\n",
      trace_text());
  // The constructors above don't make code 9, so it is set by hand, and after the collected trace
  // has been compared.
  a->stx_nncidbuf = 9;
  EXPECT_EQ(NLER_INTERNAL, namestest::guarded(cx_, [&] { nngxwst_datbuf_to_stream(&ctx, a, s); }));
  EXPECT_EQ("1134", arg1());
}

TEST_F(DataBuffers, TtlTrace) {
  // 86400 + 3600 + 60 + 1 seconds split into one day and 01:01:01. Whole days drop the clock part,
  // less than a day drops the day part, and 0 prints nothing.
  struct {
    uint32_t seconds;
    const char *want;
  } cases[] = {
      {86400 + 3600 + 60 + 1, "1 day, 01:01:01"},
      {86400, "1 day"},
      {2 * 86400 + 5, "2 days, 00:00:05"},
      {3599, "00:59:59"},
      {0, ""},
  };
  std::string all;
  for (const auto &c : cases) {
    nngmotm_output_time_trace(&ctx, c.seconds, trc_->h);
    // The bar closes each output, so that an empty one still shows in the collected text.
    nldsfprintf(nullptr, trc_->h, "|");
    all += std::string(c.want) + "|";
  }
  EXPECT_EQ(all, trace_text());
}

TEST(SyntaxNames, BothWays) {
  EXPECT_STREQ("ADDR", nngxt2n_stx_code2name(4));
  EXPECT_STREQ("CTEXT", nngxt2n_stx_code2name(8));
  EXPECT_STREQ("[unknown]", nngxt2n_stx_code2name(9));
  nncistx code = 99;
  EXPECT_EQ(1, nngxn2t_stx_name2code("nvstr", 0, &code));
  EXPECT_EQ(NNCI_STX_NVSTR, code);
  // Names must match whole: a longer one and a mere beginning are both refused, and this refusal
  // sets the code to 0.
  EXPECT_EQ(0, nngxn2t_stx_name2code("NVSTRX", 0, &code));
  EXPECT_EQ(0, code);
  EXPECT_EQ(0, nngxn2t_stx_name2code("NVS", 0, &code));
}

}  // namespace
