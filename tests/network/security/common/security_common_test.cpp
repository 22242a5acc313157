// The security services' small helpers: service names by id, name strings
// in the client character set with their comparisons, error pushes and
// zero-filled memory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/os/os_alloc.h"
#include "network/common/errors/error_record.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_errors.h"
#include "network/security/common/service_table.h"
#include "nls/language_data_fixture.h"

namespace {

// Calls the helpers directly on records built on the stack and checks what they return and leave
// behind. The name tests share a fixture that builds a language global first, because names are
// opened and compared through it. Buffers are prefilled with 'x' so that a missing terminator
// shows: in ten bytes, "crypto-ch" takes nine, and the tenth holds the terminator or, when a
// length is asked for, stays 'x'.
TEST(SecurityServiceNames, NamesAreCutToTheBufferAndUnknownIdsAreNamedByNumber) {
  char buf[128];
  memset(buf, 'x', sizeof buf);
  EXPECT_STREQ(nam_gss(7, buf, sizeof buf, nullptr), "UNKNOWN (7)");
  EXPECT_STREQ(nam_gss(4, buf, sizeof buf, nullptr), "supervisor");
  EXPECT_STREQ(nam_gss(1, buf, sizeof buf, nullptr), "authentication");
  EXPECT_STREQ(nam_gss(2, buf, sizeof buf, nullptr), "encryption");
  EXPECT_STREQ(nam_gss(3, buf, 10, nullptr), "crypto-ch");
  // With a length asked for, no terminator is written.
  memset(buf, 'x', sizeof buf);
  size_t len = 0;
  EXPECT_EQ(nam_gss(3, buf, 10, &len), buf);
  EXPECT_EQ(len, 9u);
  EXPECT_EQ(std::string(buf, 10), "crypto-chx");
  EXPECT_EQ(nam_gss(3, buf, 1, &len), buf);
  EXPECT_EQ(len, 0u);
  EXPECT_STREQ(nam_gss(65535, buf, sizeof buf, nullptr), "UNKNOWN (65535)");
}

TEST(SecurityErrors, AnErrorIsPushedOntoTheGlobalRecord) {
  nlepe pe{};
  nlstdgd gd{};
  gd.nlsgdnpe = &pe;
  nam_nlper(&gd, 12650);
  ASSERT_EQ(pe.nlepenerrs, 1);
  EXPECT_EQ(pe.nlepestk[0].nlertcode, 12650);
  EXPECT_EQ(pe.nlepestk[0].nlertemfi, 4);
  EXPECT_EQ(pe.nlepestk[0].nlertflag, 4);
  nam_nlper(nullptr, 12650);  // no context: nothing to push onto
}

TEST(SecurityErrors, MemoryIsZeroFilledAndAFailureIsReported) {
  void *p = nullptr;
  ASSERT_EQ(nam_mal(nullptr, 64, &p), 0);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t *>(p)[i], 0);
  free(p);
  // Arms the failure for the next allocation, so it must come right before the call under test. p
  // still holds the freed address here, so the null check below proves that a failing nam_mal
  // clears it.
  slallocfailnth(1);
  EXPECT_EQ(nam_mal(nullptr, 64, &p), NAE_NO_MEMORY);
  EXPECT_EQ(p, nullptr);
}

class SecurityNames : public nlsdata::LanguageData {
 protected:
  void SetUp() override {
    LanguageData::SetUp();
    gbl.nlsgbl_nagbl = table;
    // The language context is set up over the table before handle_nagbl is filled in; sec then
    // only points at gbl, which nam_vpw needs to reach the character set.
    lxinitc(&gbl.nlsctx_nagbl, table, nullptr, 0);
    gbl.handle_nagbl = handle("AMERICAN_AMERICA.WE8ISO8859P1");
    sec.gbl_nactx = &gbl;
  }
  lxstp name(const char *text) {
    lxstp s{};
    EXPECT_EQ(nam_ngcso(&gbl, text, static_cast<uint32_t>(strlen(text)), &s), 0);
    return s;
  }
  nagbl gbl{};
  nactx sec{};
};

TEST_F(SecurityNames, PasswordNamesMatchIgnoringCaseAndBothEmpty) {
  struct Case {
    const char *a, *b;
    int32_t match;
  } cases[] = {
      {"", "", 1},         {"scott", "SCOTT", 1}, {"Tiger", "tiger", 1},
      {"scott", "scot", 0}, {"scott", "", 0},     {"", "scott", 0},
      {"scott", "scoTx", 0},
  };
  // "scott" against "scoTx" has equal lengths and differs only in the last character, so comparing
  // lengths or a prefix would not pass.
  for (const Case &c : cases) {
    lxstp a = name(c.a), b = name(c.b);
    EXPECT_EQ(nam_vpw(&sec, &a, &b), c.match) << c.a << " / " << c.b;
  }
  lxstp s = name("scott");
  // Two missing names count as equal, like two empty ones; one missing name matches nothing, on
  // either side.
  EXPECT_EQ(nam_vpw(&sec, nullptr, nullptr), 1);
  EXPECT_EQ(nam_vpw(&sec, &s, nullptr), 0);
  EXPECT_EQ(nam_vpw(&sec, nullptr, &s), 0);
}

TEST_F(SecurityNames, ACopiedNameOwnsItsText) {
  char text[] = "Server01";
  lxstp copy{};
  ASSERT_EQ(nam_ngmcso(&gbl, text, 8, &copy), 0);
  ASSERT_NE(copy.lxstpbeg.lxstpcon, reinterpret_cast<const uint8_t *>(text));
  // If the copy still shared the caller's buffer, it would now read "Xerver01" and the comparison
  // below would fail.
  text[0] = 'X';
  lxstp same = name("SERVER01");
  EXPECT_EQ(nam_nscmp(&gbl, &copy, &same), 1);
  EXPECT_EQ(copy.lxstpbeg.lxstpcon[8], 0);
  free(copy.lxstpbeg.lxstpvar);
  slallocfailnth(1);
  EXPECT_EQ(nam_ngmcso(&gbl, text, 8, &copy), NAE_NO_MEMORY);
}

TEST_F(SecurityNames, AWritingNameStringIsOpenedWithItsMode) {
  char buf[16];
  lxstp s{};
  ASSERT_EQ(nam_ngso(&gbl, buf, sizeof buf, LXSTP_WRITE, &s), 0);
  EXPECT_EQ(s.lxstpmod, LXSTP_WRITE);
  EXPECT_EQ(s.lxstpsiz, sizeof buf);
  EXPECT_EQ(nam_ngso(nullptr, buf, sizeof buf, LXSTP_READ, &s), NAE_NAME_CONVERSION);
}

}  // namespace
