// The security handle: its toolkit context is started with the handle and
// ended with it, and allocates through the handle's memory callbacks. The
// start brings up the process's network layer, so each test of it runs in
// a child with a home of its own.
#include <gtest/gtest.h>
#include <string.h>

#include "callif/callif_fixture.h"
#include "callif/security/security_handle.h"
#include "core/child_check.h"
#include "network/common/startup/startup_support.h"
#include "network/toolkit/common/toolkit.h"
#include "support/file_text.h"

namespace {

using callif::Env;
using callif::gh;

TEST(SecurityHandle, AllocationStartsTheToolkitAndReleaseEndsIt) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    Env e;
    const uint32_t before = callif::env_heap_bytes(e.env, e.err);
    kpdGH *g = nullptr;
    CHILD_CHECK(kpughndl(gh(e.env), &g, KPU_HTYPE_SECURITY, 0, nullptr) == 0);
    auto *sec = reinterpret_cast<kpdSec *>(g);
    // The network layer is up for the toolkit, with both of its streams.
    CHILD_CHECK(sec->pmeta_kpdSec != nullptr);
    CHILD_CHECK(sec->pnlgbl_kpdSec != nullptr);
    CHILD_CHECK(sec->pstderr_kpdSec != nullptr);
    CHILD_CHECK(sec->pstdout_kpdSec != nullptr);
    // The toolkit context allocates through the handle's callbacks, with
    // the handle as their context.
    const nzctx *ctx = sec->vkf_context_kpdSec;
    CHILD_CHECK(ctx != nullptr);
    CHILD_CHECK(ctx->malloc_nzctx == kpuzalloc);
    CHILD_CHECK(ctx->realloc_nzctx == kpuzrealloc);
    CHILD_CHECK(ctx->free_nzctx == kpuzfree);
    CHILD_CHECK(ctx->memctx_nzctx == sec);
    CHILD_CHECK(ctx->ds_nzctx != nullptr);
    CHILD_CHECK(sec->symmetric_persona_kpdSec == nullptr && sec->asymmetric_persona_kpdSec == nullptr);

    // Two handles each hold a context of their own.
    kpdGH *g2 = nullptr;
    CHILD_CHECK(kpughndl(gh(e.env), &g2, KPU_HTYPE_SECURITY, 0, nullptr) == 0);
    CHILD_CHECK(reinterpret_cast<kpdSec *>(g2)->vkf_context_kpdSec != ctx);
    CHILD_CHECK(kpufhndl(g2, KPU_HTYPE_SECURITY) == 0);

    CHILD_CHECK(kpufhndl(g, KPU_HTYPE_SECURITY) == 0);
    CHILD_CHECK(callif::env_heap_bytes(e.env, e.err) == before);
    CHILD_CHECK(callif::env_error(e.env) == 0);
  });
}

// A program that takes security handles again and again sees the
// toolkit's banner once: a handle's start is not a program's start.
TEST(SecurityHandle, TheBannerGoesOutOnceAProcess) {
  starttest::Home h;
  const std::string out = h.path("stdout.txt");
  expect_in_child([&] {
    h.enter();
    fflush(stdout);
    CHILD_CHECK(freopen(out.c_str(), "w", stdout) != nullptr);
    Env e;
    for (int i = 0; i < 3; ++i) {
      kpdGH *g = nullptr;
      CHILD_CHECK(kpughndl(gh(e.env), &g, KPU_HTYPE_SECURITY, 0, nullptr) == 0);
      CHILD_CHECK(kpufhndl(g, KPU_HTYPE_SECURITY) == 0);
    }
    fflush(stdout);
    const std::string text = testsupport::slurp(out);
    size_t banners = 0;
    for (size_t at = text.find("Security Toolkit"); at != std::string::npos;
         at = text.find("Security Toolkit", at + 1))
      ++banners;
    CHILD_CHECK_CASE(banners == 1, text.c_str());
  });
}

TEST(SecurityHandle, TerminationClearsWhatTheStartFilled) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    kpdSec sec;
    memset(&sec, 0, sizeof sec);
    CHILD_CHECK(kpuzhandleinit(&sec) == 0);
    CHILD_CHECK(sec.vkf_context_kpdSec != nullptr && sec.pnlgbl_kpdSec != nullptr);
    CHILD_CHECK(kpuzhdlterm(&sec) == 0);
    CHILD_CHECK(sec.vkf_context_kpdSec == nullptr);
    CHILD_CHECK(sec.pmeta_kpdSec == nullptr && sec.pnlgbl_kpdSec == nullptr);
    CHILD_CHECK(sec.pstderr_kpdSec == nullptr && sec.pstdout_kpdSec == nullptr);
    // Ending a handle with nothing started is no error.
    CHILD_CHECK(kpuzhdlterm(&sec) == 0);
  });
}

TEST(SecurityHandle, MemoryCallbacksZeroFillAndClearTheCallersPointer) {
  int32_t status = 77;
  auto *p = static_cast<uint8_t *>(kpuzalloc(nullptr, 40, &status));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(status, 0);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(p[i], 0) << i;
  memset(p, 0xab, 40);
  status = 77;
  p = static_cast<uint8_t *>(kpuzrealloc(nullptr, p, 4000, &status));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(p[0], 0xab);
  EXPECT_EQ(p[39], 0xab);
  void *block = p;
  EXPECT_EQ(kpuzfree(nullptr, &block), 0);
  EXPECT_EQ(block, nullptr);
  // Freeing what is already gone is harmless.
  EXPECT_EQ(kpuzfree(nullptr, &block), 0);
  EXPECT_EQ(kpuzini(), 0);
  EXPECT_EQ(kpuzterm(), 0);
}

}  // namespace
