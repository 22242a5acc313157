// Dead-connection detection runs on process-wide state (the network global
// context's timer service, the timer clock, signal dispositions), so every
// test runs the calling side in a child process of its own, started from
// scratch, with the timer clock held by the test. Its peer is a scripted
// listener in another process that counts the packets it receives.
#ifndef MORVEX_TESTS_NETWORK_SESSION_TIMERS_FIXTURE_H
#define MORVEX_TESTS_NETWORK_SESSION_TIMERS_FIXTURE_H

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "core/child_check.h"
#include "core/timers/timers.h"
#include "network/common/params/params.h"
#include "network/common/startup/standard_start.h"
#include "network/session/connect/fake_listener.h"
#include "network/session/connect/session_connect.h"
#include "network/session/global/session.h"
#include "network/session/open/session_close.h"
#include "network/session/timers/dead_connection.h"
#include "support/child_wait.h"

// Waits at most twenty seconds for a child: its exit status, or -1 when it
// did not exit normally (it is killed when it overruns).
inline int reap(pid_t pid) { return testsupport::wait_child_for(pid, 20); }

// Starts body in a child process that ends with 0 when every check
// passed (a check that fails ends it with 1): the child's id.
template <typename Body>
pid_t spawn(Body body) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    body();
    fflush(stderr);
    _exit(0);
  }
  return pid;
}

// Runs body in a child process: its exit status (0: every check passed).
template <typename Body>
int in_child(Body body) {
  pid_t pid = spawn(body);
  return pid < 0 ? -1 : reap(pid);
}

// The calling side: a started network global without parameter files,
// one session global handle, and the timer clock held at `now`.
struct Caller {
  nlstdgd *gd = nullptr;
  nsgbu *gbu = nullptr;
  nscxd cxd{};
  nsinf inf{};
  nsres res{};
  uint32_t now = 1000;

  void start() {
    sltmsetclock(&now);
    nlstdatt att;
    memset(&att, 0, sizeof att);
    att.mask_nlstdatt = NLSTD_MSGOK;
    char err[512];
    size_t errlen = 0;
    CHILD_CHECK(nlstdgg(&gd, &att, err, sizeof err, &errlen) == 0);
    nsind ind{};
    ind.mxs_nsind = 4;
    CHILD_CHECK(nsgblini(gd, &gbu, &ind) != nullptr);
  }
  void stop() {
    nsgbltrm(gbu);
    nlstdstp(gd);
    sltmsetclock(nullptr);
  }
  // Starts and calls the listener with an expire time of `minutes`.
  void open(const std::string &address, uint16_t minutes) {
    start();
    CHILD_CHECK(call(address, minutes));
  }
  // Closes the connection (flags of nsclose) and stops.
  void finish(int32_t flags = 0) {
    nsclose(&cxd, 0, flags);
    stop();
  }
  void param(const std::string &key, const std::string &value) {
    CHILD_CHECK(nlpassp(gd->nlsgdnpe, gd->nlsgdnpc, 1, key.data(), key.size(), value.data(),
                        value.size()) == 0);
  }
  // Calls the listener with an expire time of `minutes`, timers polled.
  bool call(const std::string &address, uint16_t minutes) {
    cxd.nscxdgbd.nsgbdgbh = gbu;
    inf.nsinfexp = minutes;
    inf.nsinftas = 0;
    std::string text = address;
    nscnd where{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                reinterpret_cast<uint8_t *>(&text[0])};
    return nscall(gbu, &cxd, &where, nullptr, nullptr, &inf, &res) == 0;
  }
  nsctx *ctx() { return static_cast<nsctx *>(cxd.nscxdptr[NSCXD_CTX]); }
  // Moves the clock on and runs the timers that are due: how many ran.
  uint32_t step(uint32_t cs) {
    now += cs;
    sltmsetclock(&now);
    uint32_t next = 0;
    uint32_t count = 0;
    CHILD_CHECK(ltmdrv(gd->ltmctx_nlstdgd, &next, &count) == 0);
    return count;
  }
  // Centiseconds left on the connection's timer.
  int32_t left() {
    const nstimer *tm = static_cast<const nstimer *>(ctx()->nsctxtim);
    int32_t remaining = -1;
    CHILD_CHECK(tm != nullptr && ltmtxp(gd->ltmctx_nlstdgd, tm->timer_nstimer, &remaining) == 0);
    return remaining;
  }
};

// What the scripted listener saw: empty DATA packets (probes) and DATA
// packets that carried data.
struct Seen {
  int probes;
  int data;
};

// The scripted listener's part: accept the call, then count packets until
// the caller closes. Exit status: probes + 16 x data packets.
inline int count_packets(int fd) {
  std::string p;
  if (read_packet(fd, &p) != NSPTCN) return 255;
  if (!send_accept(fd)) return 254;
  int probes = 0;
  int data = 0;
  for (;;) {
    int type = read_packet(fd, &p);
    if (type < 0) break;
    if (type != NSPTDA) continue;
    const uint16_t flags = nspget16(reinterpret_cast<const uint8_t *>(p.data()) + 8);
    if (p.size() == 10 && flags == 0) ++probes;
    else if (p.size() > 10) ++data;
  }
  return probes + 16 * data;
}

class DeadConnection : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.open()); }
  // Starts the listener's part in a child process; its result is the
  // child's exit status.
  template <typename Part>
  pid_t listener(Part part) {
    return spawn([&] {
      int fd = fake.take();
      _exit(fd < 0 ? 253 : part(fd));
    });
  }
  static Seen seen(int status) { return Seen{status % 16, status / 16}; }
  FakeListener fake;
};

#endif  // MORVEX_TESTS_NETWORK_SESSION_TIMERS_FIXTURE_H
