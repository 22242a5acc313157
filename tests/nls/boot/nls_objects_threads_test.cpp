// Language-data objects that several threads fetch at once, each through a
// call context of its own over one table, as a threaded program's contexts
// share the process's table: every object is loaded once, every thread gets
// that one copy, and the loads on first use race nowhere.
#include <gtest/gtest.h>
#include <string.h>

#include <thread>
#include <vector>

#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/nls_objects.h"

namespace {

TEST(NlsObjectsThreads, ObjectsFetchedAtOnceAreLoadedOnce) {
  // Single-byte sets and multi-byte ones whose tables are linked at load.
  const char *const names[] = {"US7ASCII", "WE8ISO8859P1", "TH8TISASCII", "UTF8",
                               "JA16EUC",  "JA16DBCS",     "JA16EUCFIXED"};
  constexpr size_t kSets = sizeof names / sizeof names[0];
  constexpr int kThreads = 6;
  for (int round = 0; round < 3; ++round) {
    uint32_t status = 99;
    void **table = lxlinit(nullptr, 0, &status);
    ASSERT_EQ(status, static_cast<uint32_t>(LXE_OK));
    std::vector<std::vector<const uint8_t *>> got(kThreads, std::vector<const uint8_t *>(kSets));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        lxglo ctx{};
        lxinitc(&ctx, table, nullptr, 0);
        // Each thread walks the sets from another start, so that loads of
        // one object and of different ones overlap.
        for (size_t k = 0; k < kSets; ++k) {
          const size_t i = (k + static_cast<size_t>(t)) % kSets;
          got[t][i] = lxhchtoid(names[i], strlen(names[i]), &ctx);
        }
      });
    }
    for (std::thread &t : threads) t.join();
    for (size_t i = 0; i < kSets; ++i) {
      ASSERT_NE(got[0][i], nullptr) << names[i];
      for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[t][i], got[0][i]) << names[i] << " thread " << t;
    }
    EXPECT_EQ(lxdunld(&lxldcbk, table), 0u);
  }
}

}  // namespace
