// Message texts of the error manager: "FAC-NNNNN: text" from the
// facility's message file with the entry's arguments filled in, the
// not-found forms, operating-system error texts, the whole stack's text,
// the table of open message handles and the language of texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core_meta.h"
#include "core/errors/error_manager.h"
#include "core/errors/errors_fixture.h"
#include "core/format/formatter.h"
#include "core/messages/message_files.h"
#include "core/messages/msb_fixture.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_handles.h"
#include "nls/nls_test_support.h"

namespace {

using errtest::T;

class ErrorTexts : public CoreTest {
 protected:
  // Lookups by facility and number need the context's text environment,
  // which rendering an entry makes on its way.
  void SetUp() override {
    CoreTest::SetUp();
    int32_t marked = 0;
    ASSERT_EQ(lempilx(lem(), &marked), 0);
  }
  lwemfa *lemf() { return lem()->primary_lemctx->fac_lemprctx; }
  std::string gfm(const char *fac, int32_t number, int32_t *rc = nullptr) {
    char buf[256] = {};
    const int32_t r = lempgfm(lem(), fac, static_cast<int32_t>(strlen(fac)) + 1, "DADOZID", 8,
                              number, buf, sizeof buf);
    if (rc != nullptr) *rc = r;
    return buf;
  }
  std::string gem(uint32_t depth, int32_t *rc = nullptr, int32_t len = 256) {
    char buf[1024];
    const int32_t r = lempgem(lem(), depth, buf, len);
    if (rc != nullptr) *rc = r;
    return buf;
  }
};

TEST_F(ErrorTexts, MessageTextsCarryTheirPrefix) {
  int32_t rc = 0;
  const std::string t = gfm("LEM", 30, &rc);
  EXPECT_EQ(t, "LEM-00030: argument %s of %s is null or out of range");
  EXPECT_EQ(rc, static_cast<int32_t>(t.size()));
  // A number of six digits is not cut; missing, it gives the file's
  // not-found text after the prefix, and 0.
  EXPECT_EQ(gfm("LEM", 123456, &rc),
            "LEM-123456: Message 123456 not found;  product=DADOZID; facility=LEM\n");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(gfm("LPM", 31), "LPM-00031: package load: package %s is not in the product table");
}

TEST_F(ErrorTexts, AFacilityWithoutFileSaysSo) {
  int32_t rc = 1;
  EXPECT_EQ(gfm("XYZ", 1, &rc), "XYZ-00001: file not found");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(errnum(), LEMERR_INTERNAL);
  EXPECT_EQ(icode(), LEMIC_OTHER);
  EXPECT_EQ(text(1, 3), "Couldn't open message file");
  EXPECT_EQ(marks(depth()), 1);
}

TEST_F(ErrorTexts, EntriesRenderWithTheirArguments) {
  // An internal error of the error manager: the code, then two texts.
  int32_t marked = 0;
  lemprc(lem(), lemf(), LEMERR_INTERNAL, LEMIC_ARG, nullptr, &marked, T(lwsfttxp), "fr",
         T(lwsfttxp), "lemptfs", 0);
  int32_t rc = 0;
  EXPECT_EQ(gem(1, &rc), "LEM-00900: internal error 30 of the error manager: fr, lemptfs");
  EXPECT_EQ(rc, 62);
  // Cut to the caller's buffer.
  EXPECT_EQ(gem(1, &rc, 11), "LEM-00900:");
  EXPECT_EQ(rc, 10);
  // A missing message still shows its arguments.
  lemprec(lem(), lemf(), 5, LWEMSVRCD, T(lwsfttxp), "one", T(lwsftiva), 2, 0);
  EXPECT_EQ(gem(1), "LEM-00005: Message 5 not found;  product=DADOZID; facility=LEM; arguments: "
                    "[one] [2]");
  // An entry without arguments is taken as it is.
  lemprec(lem(), lemf(), 30, LWEMSVRCD, 0);
  EXPECT_EQ(gem(1), "LEM-00030: argument %s of %s is null or out of range");
  // A length of 0 records internal error 30.
  EXPECT_EQ(lempgem(lem(), 1, nullptr, 0), 0);
  EXPECT_EQ(icode(), LEMIC_ARG);
  EXPECT_EQ(text(1, 2), "length");
}

TEST_F(ErrorTexts, OperatingSystemRecords) {
  slerc ose{};
  ose.slercoer = 7236;
  ose.slercerrno = 2;
  ose.slercose[1] = 7;
  char buf[256];
  const int32_t n = slcgems(&ose, buf, sizeof buf);
  EXPECT_STREQ(buf, "Linux Error: 2: No such file or directory\nAdditional information: 7");
  EXPECT_EQ(n, static_cast<int32_t>(strlen(buf)));
  // Cut to the room, the last character becomes the NUL.
  EXPECT_EQ(slcgems(&ose, buf, 8), 7);
  EXPECT_STREQ(buf, "Linux E");
  slerc none{};
  EXPECT_EQ(slcgems(&none, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(slcgems(nullptr, buf, sizeof buf), 0);
  // Through the error manager: an entry holding the record.
  lemprsc(lem(), lemf(), &ose);
  EXPECT_EQ(gem(1), "Linux Error: 2: No such file or directory\nAdditional information: 7");
}

TEST_F(ErrorTexts, TheWholeStack) {
  char buf[512];
  EXPECT_EQ(lempbem(lem(), 1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  lemprec(lem(), lemf(), 33, LWEMSVRCD, T(lwsfttxp), "op", T(lwsfttxp), "why", 0);
  lemprec(lem(), lemf(), 31, LWEMSVRCD, T(lwsfttxp), "a", T(lwsfttxp), "b", 0);
  const std::string all = "LEM-00031: a: the call of b failed\nLEM-00033: op failed: why\n";
  EXPECT_EQ(lempbem(lem(), 1, buf, sizeof buf), static_cast<int32_t>(all.size()));
  EXPECT_EQ(buf, all);
  EXPECT_EQ(lempbem(lem(), 0, buf, sizeof buf), 34);
  EXPECT_STREQ(buf, "LEM-00031: a: the call of b failed");
  // Cut to the buffer.
  EXPECT_EQ(lempbem(lem(), 1, buf, 40), 39);
  EXPECT_EQ(std::string(buf), all.substr(0, 39));
  EXPECT_EQ(lempbem(lem(), 1, buf, 0), 0);
}

TEST_F(ErrorTexts, ProductsShareAFacilitysHandle) {
  lemmh *a = lempgmh(lem(), "LEM", 4, "DADOZID", 8);
  lemmh *b = lempgmh(lem(), "LEM", 4, "OTHER", 6);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(lem()->primary_lemctx->openmhs_lemprctx, 1);
  EXPECT_EQ(lempgmh(lem(), nullptr, 0, "P", 2), nullptr);
  EXPECT_EQ(text(1, 2), "fac");
  EXPECT_EQ(lempgmh(lem(), "NOFILE", 7, "P", 2), nullptr);
  EXPECT_EQ(lem()->primary_lemctx->openmhs_lemprctx, 1);
}

TEST_F(ErrorTexts, TheTwentyFifthFacilityReplacesTheLast) {
  nlstest::temp_dir dir;
  for (int i = 1; i <= 25; i++) {
    char name[16];
    snprintf(name, sizeof name, "f%02dus.msb", i);
    nlstest::write_file(dir.path() / name,
                        msbtest::make_file({{{1, 0, "text of " + std::string(name, 3)}}}));
  }
  const std::string d = dir.path().string().substr(1);  // a "/" is put before it
  lem()->mesgdir_lemctx = d.c_str();
  for (int i = 1; i <= 25; i++) {
    char fac[8];
    snprintf(fac, sizeof fac, "F%02d", i);
    int32_t rc = 0;
    char lower[8];
    snprintf(lower, sizeof lower, "f%02d", i);
    EXPECT_EQ(gfm(fac, 1, &rc), std::string(fac) + "-00001: text of " + lower) << fac;
    EXPECT_GT(rc, 0);
  }
  lemprctx *pr = lem()->primary_lemctx;
  EXPECT_EQ(pr->openmhs_lemprctx, LEM_NMSGHANDLES);
  EXPECT_STREQ(pr->lmscache_lemprctx[0].facility_lemmh, "F01");
  EXPECT_STREQ(pr->lmscache_lemprctx[22].facility_lemmh, "F23");
  EXPECT_STREQ(pr->lmscache_lemprctx[23].facility_lemmh, "F25");
  EXPECT_EQ(pr->lmscache_lemprctx[23].mesgdir_lemmh, d.c_str());
  // Closing the context's handles before the directory goes.
  lempcmhs(lem(), pr);
  lem()->mesgdir_lemctx = nullptr;
}

int32_t alternative(uint32_t client, int32_t number) { return number == 7 ? 31 + client : 0; }

TEST_F(ErrorTexts, AnAlternativeNumberStandsInForAMissingOne) {
  lwemsf cb{};
  cb.alt_lwemsf = alternative;
  lemctx other{};
  ASSERT_NE(lempini(&other, meta_, &cb, 2, LWEM_DEFAULT_LANGUAGE), nullptr);
  int32_t marked = 0;
  ASSERT_EQ(lempilx(&other, &marked), 0);
  char buf[128];
  EXPECT_GT(lempgfm(&other, "LEM", 4, "DADOZID", 8, 7, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "LEM-00007: %s failed: %s");
  EXPECT_EQ(lempgfm(&other, "LEM", 4, "DADOZID", 8, 8, buf, sizeof buf), 0);
  lempfre(&other);
  // The handle the freed context opened serves the others still: it never
  // keeps the freed context's globalization context.
  EXPECT_EQ(gfm("LEM", 32), "LEM-00032: %s could not be made in %s");
}

TEST_F(ErrorTexts, LanguageAndCacheOfTexts) {
  uint32_t status = 0;
  void **table = lxlinit(nullptr, 0, &status);
  ASSERT_EQ(status, static_cast<uint32_t>(LXE_OK));
  lxglo glo{};
  lxinitc(&glo, table, nullptr, 0);
  lxhnd de{};
  const char text_de[] = "GERMAN_GERMANY.WE8ISO8859P1";
  ASSERT_NE(lxhlntoid(text_de, sizeof text_de - 1, &de, &glo), nullptr);
  lempsmc(lem(), 4096, 1);
  EXPECT_EQ(lem()->octx_lemctx->cachesz_lempoctx, 4096u);
  lempsli(lem(), &de);
  char code[4] = {};
  lwemgin(stk(), code, sizeof code);
  EXPECT_EQ(std::string(code, strnlen(code, 4)), "D");
  // German texts fall back to the American file, through a preloaded cache.
  EXPECT_EQ(gfm("LEM", 33), "LEM-00033: %s failed: %s");
  lemmh *e = lempgmh(lem(), "LEM", 4, "DADOZID", 8);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->cache_lemmh, nullptr);
  EXPECT_EQ(e->msghandle_lemmh->lmshdtyp, LMSH_RESIDENT);
  EXPECT_EQ(std::string(e->lang_lemmh, 1), "D");
  // The formatter follows the language: reals take its decimal character.
  lemprec(lem(), lemf(), 7, LWEMSVRCD, T(lwsftfva), 1.5, 0);
  const std::string t = gem(1);
  EXPECT_NE(t.find("[1,500000]"), std::string::npos) << t;
  lempsli(lem(), nullptr);
  lxdunld(&lxldcbk, table);
}

}  // namespace
