// The native representation record, shared by the global contexts of
// several threads at once (the tsan preset judges the first use).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "network/rpc/rpc_fixture.h"

namespace {

using namespace rpctest;

using Representation = RpcTest;

TEST_F(Representation, GlobalContextsOfSeveralThreadsShareOneNativeRecord) {
  constexpr int kThreads = 4;
  ncrogcx *g[kThreads] = {};
  for (auto &one : g) ASSERT_EQ(ncroini(nullptr, &one, nullptr, gd), 0u);
  const ncrfid *seen[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { EXPECT_EQ(ncrfglft(g[i], &seen[i]), 0u); });
  for (auto &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(ncrotrm(g[i]), 0u);
  }
  EXPECT_EQ(seen[0], native());
}

}  // namespace
