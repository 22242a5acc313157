// Threads of one process that each resolve a service name and open a
// session over loopback to one listener at once, as a threaded client's
// logons do: every thread gets a connection of its own that carries its own
// bytes, and none of them races another on the process-wide state that
// naming, routing and the session layer share.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "network/interface/frontend_fixture.h"
#include "network/interface/interface_fixture.h"

namespace {

using namespace fronttest;

// Resolves name, opens a session, sends text there and back and closes:
// 0, or the step that failed.
int resolve_open_and_echo(const std::string &name, const std::string &text) {
  void *vec[3] = {};
  ifccdf cur{};
  int32_t maxlen = 0, oserr = 0;
  const ttcrtn *ttc = nullptr;
  if (gytcon(name.c_str(), -1, GYTCON_CLIENT | 0x800u, vec, &cur, &maxlen, &oserr, &ttc) != 0)
    return 1;
  if (cur.ifccptr == nullptr || vec[1] == nullptr) return 2;
  if (nitest::round_trip(static_cast<nscxd *>(vec[1]), text) != text) return 3;
  if (nioqds(&cur, 0) != 0) return 4;
  return 0;
}

// A listener in a process of its own that answers `calls` calls and echoes
// on each connection in a process of the connection's own, so that the
// connections are served at once. Its port, 0 when it did not come up.
uint16_t concurrent_echo_listener(pid_t *pid, int calls) {
  return nitest::fork_listener(pid, 0, [calls](nlstdgd *, nsgbu *gbu, nscxd *lsn) {
    std::vector<pid_t> echoes;
    for (int i = 0; i < calls; ++i) {
      nscxd ans{};
      nsinf info{};
      info.nainf_nsinf.naflags_nsnainf = 0x10;
      nsres ares{};
      char data[2048];
      nscnd cd{0, sizeof data, reinterpret_cast<uint8_t *>(data)};
      if (nsanswer(gbu, &ans, &cd, &info, &ares, lsn) != 0 || nsaccept(&ans, nullptr) != 0) return 103;
      const pid_t echo = fork();
      if (echo == 0) _exit(nitest::echo(&ans));
      echoes.push_back(echo);
      // The connection is the echo's now: this process leaves it open.
    }
    int rc = 0;
    for (pid_t e : echoes)
      if (nitest::reap(e) != 0) rc = 104;
    return rc;
  });
}

TEST_F(FrontEnd, ThreadsResolveNamesAndOpenSessionsAtOnce) {
  expect_in_child([&] {
    constexpr int kThreads = 4, kRounds = 3;
    setup(plain_params, "");
    server_home(plain_params);
    pid_t listener = -1;
    const uint16_t port = concurrent_echo_listener(&listener, kThreads * kRounds);
    CHILD_CHECK(port != 0);
    testsupport::spit(dir_ / "admin/qrmnames.zel",
                      "svc = " + nitest::description(nitest::tcp(port)) + "\n");
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&failed, t] {
        for (int i = 0; i < kRounds; ++i) {
          const int rc = resolve_open_and_echo("svc", "thread " + std::to_string(t) + " round " +
                                                          std::to_string(i));
          if (rc != 0) {
            fprintf(stderr, "thread %d round %d: step %d failed\n", t, i, rc);
            ++failed;
          }
        }
      });
    }
    for (std::thread &t : threads) t.join();
    CHILD_CHECK(failed.load() == 0);
    CHILD_CHECK(nitest::reap(listener) == 0);
  });
}

}  // namespace
