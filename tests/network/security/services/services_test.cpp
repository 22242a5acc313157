// The framework's parts that need no negotiation: the session key, the
// refusal of unknown control requests, banner texts, and a context set up
// and torn down over the library's own service table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/child_check.h"
#include "network/common/params/params_support.h"
#include "network/security/services/services_internal.h"

namespace {

std::vector<uint8_t> stored(const nactx &ctx) {
  return std::vector<uint8_t>(ctx.key_nactx, ctx.key_nactx + ctx.key_len_nactx);
}

TEST(SecurityServices, TheSessionKeyIsStoredWithEachWordReversed) {
  nactx ctx{};
  const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(nassky(&ctx, key, 8), 0);
  EXPECT_EQ(stored(ctx), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  EXPECT_NE(ctx.key_nactx, ctx.inline_key_nactx);
  // A second heap key replaces the first, which is freed (the leak check
  // of the sanitizer build would see it otherwise).
  ASSERT_EQ(nassky(&ctx, key, 6), 0);
  EXPECT_EQ(stored(ctx), (std::vector<uint8_t>{4, 3, 2, 1, 0, 0}));
  // Up to 4 bytes: inline, and the heap key is freed.
  ASSERT_EQ(nassky(&ctx, key, 4), 0);
  EXPECT_EQ(ctx.key_nactx, ctx.inline_key_nactx);
  EXPECT_EQ(stored(ctx), (std::vector<uint8_t>{4, 3, 2, 1}));
  ASSERT_EQ(nassky(&ctx, key, 2), 0);
  EXPECT_EQ(stored(ctx), (std::vector<uint8_t>{0, 0}));
  // More than two words is refused and keeps the key.
  EXPECT_EQ(nassky(&ctx, key, 9), NAE_INTERNAL);
  EXPECT_EQ(ctx.key_len_nactx, 2u);
}

TEST(SecurityServices, ARequestOutsideOneToFiveIsRefusedFirst) {
  nactx ctx{};
  EXPECT_EQ(nacontrol(&ctx, NA_SVC_ALL, 6), NAE_BAD_REQUEST);
  EXPECT_EQ(nacontrol(&ctx, NA_SVC_ENCRYPTION, -1), NAE_BAD_REQUEST);
  // With no active service, one id is unknown and all of them is nothing.
  EXPECT_EQ(nacontrol(&ctx, NA_SVC_ENCRYPTION, 3), NAE_NO_SUCH_SERVICE);
  EXPECT_EQ(nacontrol(&ctx, NA_SVC_ALL, 3), 0);
}

TEST(SecurityServices, BannerTexts) {
  const nasvc &row = *nasvcfind(NA_SVC_CHECKSUM);
  naversion ver{NA_RELEASE, NLBAMSG_PRODUCTION};
  char buf[256];
  size_t len = na_banner(buf, sizeof buf, &row, nullptr, 0, &ver);
  EXPECT_EQ(std::string(buf, len),
            "Quorvane/Network Security: crypto-checksumming service for Linux: Version "
            "8.0.5.0.0 - Production");
  len = na_banner(buf, sizeof buf, &row, "toy", 3, &ver);
  EXPECT_EQ(std::string(buf, len),
            "Quorvane/Network Security: toy crypto-checksumming service adapter for Linux: "
            "Version 8.0.5.0.0 - Production");
  // A buffer the prefix fills holds the prefix only; a shorter one part of
  // it; both stay terminated.
  const std::string prefix = "Quorvane/Network Security: ";
  len = na_banner(buf, prefix.size() + 1, &row, "toy", 3, &ver);
  EXPECT_EQ(std::string(buf), prefix);
  EXPECT_EQ(len, prefix.size());
  len = na_banner(buf, 9, &row, nullptr, 0, &ver);
  EXPECT_EQ(std::string(buf), "Quorvane");
  // A buffer that ends inside the adapter's blank.
  len = na_banner(buf, prefix.size() + 5, &row, "toy", 3, &ver);
  EXPECT_EQ(std::string(buf), prefix + "toy ");
}

TEST(SecurityServices, TheLibrarysTableSetsAContextUpAndDown) {
  expect_in_child([] {
    // A started program always has a parameter table: the encryption and
    // checksum rows read their levels from it, and a global without one
    // makes their set-up fail.
    patest::Table tb{"", {"security.test = 1"}};
    CHILD_CHECK(tb.rc == 0);
    nlstdgd *gd = nullptr;
    nlstdini(&gd);
    gd->nlsgdnpc = tb.t;
    naconinfo info;
    nainfoini(&info);
    auto send = [](void *, const void *, size_t len) { return static_cast<int32_t>(len); };
    auto receive = [](void *, void *, size_t) { return int32_t{-1}; };
    nactx *ctx = nullptr;
    CHILD_CHECK(nainit(NA_ROLE_SERVER, 0, nullptr, send, receive, &info, &ctx) == 0);
    CHILD_CHECK(ctx != nullptr);
    CHILD_CHECK(ctx->eye_nactx == NACTX_EYE && ctx->release_nactx == NA_RELEASE);
    CHILD_CHECK(ctx->role_nactx == NA_ROLE_SERVER);
    CHILD_CHECK(ctx->svccount_nactx == nasvcnum);
    for (uint32_t i = 0; i < nasvcnum; ++i)
      CHILD_CHECK(ctx->svclist_nactx[i].id_nasvclevel == nasvcs[i].id_nasvc);
    CHILD_CHECK(nasvcs[0].id_nasvc == NA_SVC_SUPERVISOR);
    CHILD_CHECK(ctx->nas_nactx != nullptr);  // the supervisor's state
    CHILD_CHECK(nadisc(&ctx) == 0);
    CHILD_CHECK(ctx == nullptr);
    CHILD_CHECK(nlstdgbl.na_nlstdgd == nullptr);
    gd->nlsgdnpc = nullptr;
    nlstdtrm(&gd);
    CHILD_CHECK(nlstdgbl.nlsgdctl == 0);
  });
}

}  // namespace
