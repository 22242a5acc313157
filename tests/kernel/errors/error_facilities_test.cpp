#include <string.h>

#include <string>

#include "core/messages/message_files.h"
#include "kernel/errors/facility_fixture.h"

namespace {

class ErrorFacilities : public kerneltest::FacilityTest {};

TEST_F(ErrorFacilities, RegisteredOnceByNameAndLanguage) {
  kgefa* jqv = kgefaa(ctx, "VIZUV", "jqv", 0, nullptr, "AMERICAN_AMERICA.US7ASCII", nullptr, 0, 21500, 21503);
  ASSERT_NE(jqv, nullptr);
  EXPECT_STREQ(jqv->kgefanam, "JQV");
  EXPECT_STREQ(jqv->kgefalan, "AMERICAN_AMERICA.US7ASCII");
  EXPECT_EQ(jqv->kgefaint, 21500);
  EXPECT_EQ(jqv->kgefaftl, 21503);
  ASSERT_NE(jqv->kgefalid, nullptr);
  ASSERT_NE(jqv->kgefamhd, nullptr);
  EXPECT_EQ(jqv->kgefamhd->lmshderr, 0u);  // the object layers' message file opens
  EXPECT_EQ(ctx->kgepga.kgepgfac, jqv);
  // Case does not matter in either name.
  EXPECT_EQ(kgefaa(ctx, "VIZUV", "JQV", 0, nullptr, "american_america.us7ascii", nullptr, 0, 1, 2), jqv);
  EXPECT_EQ(jqv->kgefaint, 21500);
  // Another language or another name is another facility, in name order.
  kgefa* utf = kgefaa(ctx, "VIZUV", "JQV", 0, nullptr, "AMERICAN_AMERICA.UTF8", nullptr, 0, 1, 2);
  kgefa* abc = kgefaa(ctx, "VIZUV", "abc", 0, nullptr, nullptr, nullptr, 0, 3, 4);
  kgefa* zzz = kgefaa(ctx, "VIZUV", "zzz", 0, nullptr, nullptr, nullptr, 0, 5, 6);
  EXPECT_NE(utf, jqv);
  EXPECT_EQ(jqv->kgefarig, utf);  // UTF8 sorts after US7ASCII
  EXPECT_EQ(jqv->kgefalef, abc);
  EXPECT_EQ(utf->kgefarig, zzz);
  EXPECT_EQ(utf->kgefalef, nullptr);
  EXPECT_STREQ(abc->kgefalan, "");
  EXPECT_NE(abc->kgefalid, nullptr);  // the default language
  ASSERT_NE(abc->kgefamhd, nullptr);
  EXPECT_EQ(abc->kgefamhd->lmshderr, static_cast<uint32_t>(LMSE_NOFILE));  // no such file
}

TEST_F(ErrorFacilities, MessageFileAndCache) {
  kgefa* lem = kgefaa(ctx, "dadozid", "lem", 0, nullptr, "AMERICAN_AMERICA.US7ASCII", nullptr, 1024, 7, 8);
  ASSERT_NE(lem, nullptr);
  EXPECT_EQ(lem->kgefamhd->lmshderr, static_cast<uint32_t>(LMSE_OK));
  EXPECT_NE(lem->kgefamhd->lmshdhdl.lmshx5, nullptr);  // the cache behind the handle
  char text[LMSHDBUF];
  lmsagbf(lem->kgefamhd, 900, text, sizeof text);
  EXPECT_EQ(lem->kgefamhd->lmshderr, static_cast<uint32_t>(LMSE_OK));
  EXPECT_NE(text[0], '\0');
  // The facility's language text is kept as given, its name upper-cased.
  EXPECT_STREQ(lem->kgefanam, "LEM");
}

TEST_F(ErrorFacilities, EndingForgetsEveryFacility) {
  kgefa* f = kgefaa(ctx, "VIZUV", "jqv", 0, nullptr, nullptr, nullptr, 0, 1, 2);
  lmshd* h = f->kgefamhd;
  kgerec0(ctx, f, 100);
  kgefaf(ctx);
  EXPECT_EQ(ctx->kgepga.kgepgfac, nullptr);
  EXPECT_EQ(kgegef(ctx, 1), nullptr);
  EXPECT_EQ(kgegec(ctx, 1), 100);
  EXPECT_EQ(h->lmshdtyp, LMSH_CLEARED);
}

}  // namespace
