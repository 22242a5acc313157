// Connections over the security-server adapter negotiated at once in
// several threads, with the network trace off and on: the process's count
// of certificate verifications under way, its security global, its error
// record, its start count, its message handles and (traced) its trace file
// are shared by all of them. A verification that finds two others under
// way is refused, so a connection may fail while others verify; each
// either authenticates or fails as refused credentials, and the count ends
// where it began.
#include <atomic>
#include <thread>

#include "network/security/authentication/vkf_fixture.h"

namespace vkf_threads_test {

using namespace vkftest;

TEST(VkfAdapterThreads, ConnectionsInSeveralThreadsShareTheVerificationCount) {
  const struct {
    const char *label;
    bool traced;
  } cases[] = {{"untraced", false}, {"traced", true}};
  for (const auto &c : cases) {
    expect_in_child([&] {
      constexpr int kThreads = 4, kRounds = 2;
      alarm(120);  // every wait below is bounded; this bounds the whole
      World w;
      const std::string traces = w.h.path("traces");
      std::filesystem::create_directories(traces);
      w.start(c.traced ? "trace_level_server = 16\ntrace_directory_server = " + traces + "\n"
                       : "");
      // One wallet for every side, trusting its own certificate: a peer
      // holding that certificate passes as a trust point itself.
      write_wallet(w.tk, w.dir("shared"), w.client, {&w.client});
      CHILD_CHECK(nagblini(w.gd, nullptr) == 0);
      auto *ag = static_cast<naugbl *>(static_cast<nagbl *>(w.gd->na_nlstdgd)->nau_nagbl);
      const int32_t starts = w.gd->nlsgdctl;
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
      CHILD_CHECK_CASE(odd.load() == 0, c.label);
      CHILD_CHECK_CASE(std::atomic_ref<int32_t>(ag->certnest_naugbl).load() == 0, c.label);
      // Every connection's start was matched by its stop.
      CHILD_CHECK_CASE(w.gd->nlsgdctl == starts, c.label);
      std::string text;
      for (const auto &e : std::filesystem::directory_iterator(traces))
        text += testsupport::slurp(e.path().string());
      CHILD_CHECK_CASE(text.empty() != c.traced, c.label);
      nagbltrm(w.gd, nullptr);
    });
  }
}

}  // namespace vkf_threads_test
