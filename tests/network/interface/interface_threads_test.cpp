// Threads of one process that each resolve a service name and open a
// session over loopback to one listener at once, as a threaded client's
// logons do: every thread gets a connection of its own that carries its own
// bytes, and none of them races another on the process-wide state that
// naming, routing and the session layer share.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <new>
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

// A listener of `servers` processes that share one listening socket and
// answer `calls` calls between them, each serving its connections in turn
// (echoing until the peer closes): as many connections as there are
// processes are served at once. Its port, 0 when it did not come up.
uint16_t shared_echo_listener(pid_t *pid, int servers, int calls) {
  // The calls still to be taken, shared by the processes: each takes one
  // before it waits for a connection, so that every process that waits is
  // owed one.
  auto *left = static_cast<std::atomic<int> *>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (left == MAP_FAILED) return 0;
  new (left) std::atomic<int>(calls);
  return nitest::fork_listener(pid, 0, [servers, left](nlstdgd *, nsgbu *gbu, nscxd *lsn) {
    std::vector<pid_t> others;
    for (int i = 1; i < servers; ++i) {
      const pid_t p = fork();
      if (p == 0) {
        others.clear();
        break;
      }
      others.push_back(p);
    }
    int rc = 0;
    while (rc == 0 && left->fetch_sub(1) > 0) {
      nscxd ans{};
      rc = nitest::answer_call(gbu, lsn, &ans);
      if (rc == 0) rc = nitest::echo(&ans);
      if (ans.nscxdptr[NSCXD_CTX] != nullptr) nsclose(&ans, 0, 0);
    }
    for (pid_t p : others)
      if (nitest::reap(p) != 0) rc = 104;
    return rc;
  });
}

TEST_F(FrontEnd, ThreadsResolveNamesAndOpenSessionsAtOnce) {
  expect_in_child([&] {
    constexpr int kThreads = 4, kRounds = 3;
    alarm(60);  // every wait on the peers below is bounded
    setup(plain_params, "");
    server_home(plain_params);
    pid_t listener = -1;
    const uint16_t port = shared_echo_listener(&listener, kThreads, kThreads * kRounds);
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
