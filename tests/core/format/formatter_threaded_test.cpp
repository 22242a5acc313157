// The formatter's threaded build under threads that share one handle: every
// thread's output stays its own, and nothing races (the tsan preset).
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/child_check.h"
#include "formatter_fixture.h"

namespace {

struct shared_handle {
  lsfctx *h;
  int id;
  int bad;
};

void *format_many(void *arg) {
  auto *s = static_cast<shared_handle *>(arg);
  for (int i = 0; i < 300; i++) {
    char buf[32];
    const int32_t rc = lsf3p(s->h, buf, sizeof buf, "%d-%d", T(lwsftiva), s->id, T(lwsftiva), i, 0);
    char want[32];
    snprintf(want, sizeof want, "%d-%d", s->id, i);
    if (rc != static_cast<int32_t>(strlen(want)) || strcmp(buf, want) != 0) s->bad++;
  }
  return nullptr;
}

TEST_F(Formatter, TheThreadedBuildSerialisesThreads) {
  expect_in_child([this] {
    // Threaded programs record on an error stack of the threaded build: the
    // one of the meta context that the package's handles name.
    meta_->comstk_lslmc = lwemistt(LWEM_DEFAULT_LANGUAGE);
    CHILD_CHECK(meta_->comstk_lslmc != nullptr);
    auto *pkgmeta = static_cast<lslmc *>(static_cast<void **>(pd_->ctx_lslpd)[0]);
    pkgmeta->comstk_lslmc = meta_->comstk_lslmc;
    lsfctx *x = lsf3xtsit(pd_, &us_, 1, 0);
    CHILD_CHECK(x != nullptr);
    shared_handle s[4];
    pthread_t t[4];
    for (int i = 0; i < 4; i++) {
      s[i] = {x, i, 0};
      CHILD_CHECK(pthread_create(&t[i], nullptr, format_many, &s[i]) == 0);
    }
    for (int i = 0; i < 4; i++) {
      pthread_join(t[i], nullptr);
      CHILD_CHECK(s[i].bad == 0);
    }
    lsf3cln(x);
  });
}

}  // namespace
