// Connections over the security-server adapter negotiated at once in
// several threads: the process's count of certificate verifications under
// way is shared by all of them. A verification that finds two others under
// way is refused, so a connection may fail while others verify; each
// either authenticates or fails as refused credentials, and the count ends
// where it began.
#include <atomic>
#include <thread>

#include "network/security/authentication/vkf_fixture.h"

namespace vkf_threads_test {

using namespace vkftest;

TEST(VkfAdapterThreads, ConnectionsInSeveralThreadsShareTheVerificationCount) {
  expect_in_child([] {
    constexpr int kThreads = 4, kRounds = 2;
    alarm(120);  // every wait below is bounded; this bounds the whole
    World w;
    w.start();
    // One wallet for every side, trusting its own certificate: a peer
    // holding that certificate passes as a trust point itself.
    write_wallet(w.tk, w.dir("shared"), w.client, {&w.client});
    CHILD_CHECK(nagblini(w.gd, nullptr) == 0);
    auto *ag = static_cast<naugbl *>(static_cast<nagbl *>(w.gd->na_nlstdgd)->nau_nagbl);
    std::atomic<int> odd{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&odd] {
        for (int i = 0; i < kRounds; ++i) {
          Link link("", "");
          link.open();
          link.run();
          const bool ok = link.client.rc == 0 && link.server.rc == 0 &&
                          user_of(link.server.ctx) == "Client";
          const bool refused = link.client.rc == NAE_NO_CREDENTIALS ||
                               link.server.rc == NAE_CREDENTIALS_REFUSED;
          if (!ok && !refused) {
            fprintf(stderr, "round %d: client %d, server %d\n", i, link.client.rc,
                    link.server.rc);
            ++odd;
          }
        }
      });
    }
    for (std::thread &t : threads) t.join();
    CHILD_CHECK(odd.load() == 0);
    CHILD_CHECK(std::atomic_ref<int32_t>(ag->certnest_naugbl).load() == 0);
    nagbltrm(w.gd, nullptr);
  });
}

}  // namespace vkf_threads_test
