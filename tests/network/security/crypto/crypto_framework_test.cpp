// The crypto rows as the framework sets a connection up: the parameters
// come through the process's network global context, so each case runs in
// a child process.
#include <gtest/gtest.h>

#include <vector>

#include "core/child_check.h"
#include "network/security/crypto/crypto_fixture.h"

namespace {

using cryptotest::setup;

TEST(CryptoFramework, InitFailuresOfTheRowsFailTheConnection) {
  const struct {
    const char *param;
    uint32_t role;
    int32_t rc;
  } cases[] = {
      {"WIRLEX.ENCRYPTION_CLIENT = REQUIRED", 0, NAE_NONE_AVAILABLE},
      {"WIRLEX.CRYPTO_CHECKSUM_SERVER = REQUIRED", 1, NAE_NONE_AVAILABLE},
      {"WIRLEX.ENCRYPTION_TYPES_CLIENT = (AES256)", 0, NAE_UNKNOWN_ALGORITHM},
      {"WIRLEX.CRYPTO_CHECKSUM_TYPES_SERVER = SHA1", 1, NAE_UNKNOWN_ALGORITHM},
      // An internal number leaves the framework as 12699.
      {"WIRLEX.ENCRYPTION_SERVER = SOMETIMES", 1, NAE_INTERNAL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.param);
    expect_in_child([&] {
      nactx *ctx = reinterpret_cast<nactx *>(8);
      CHILD_CHECK_CASE(setup({c.param}, c.role, &ctx) == c.rc, c.param);
      CHILD_CHECK_CASE(ctx == nullptr, c.param);
    });
  }
}

TEST(CryptoFramework, EmptyTablesNeitherWantNorRequire) {
  expect_in_child([] {
    nactx *ctx = nullptr;
    CHILD_CHECK(setup({"WIRLEX.ENCRYPTION_CLIENT = REQUESTED"}, 0, &ctx) == 0);
    CHILD_CHECK(ctx != nullptr);
    naconinfo info;
    CHILD_CHECK(nagetctxinfo(ctx, &info) == 0);
    CHILD_CHECK(info.required_naconinfo == 0);
    // Neither crypto row wants to run (the authentication row may).
    for (uint32_t i = 0; i < ctx->svccount_nactx; ++i) {
      const nasvclevel &l = ctx->svclist_nactx[i];
      if (l.id_nasvclevel == NA_SVC_ENCRYPTION || l.id_nasvclevel == NA_SVC_CHECKSUM)
        CHILD_CHECK(l.level_nasvclevel == NA_LEVEL_AVAILABLE);
    }
    CHILD_CHECK(ctx->encr_nactx != nullptr && ctx->cksum_nactx != nullptr);
    CHILD_CHECK(naedelt(ctx) == 0);
    CHILD_CHECK(nadisc(&ctx) == 0);
    CHILD_CHECK(ctx == nullptr);
  });
}

}  // namespace
