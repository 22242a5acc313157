// Session events between processes over loopback TCP: a listener learns of
// a call, a data connection of data (also of data already buffered), a
// second registration is reported once, a wait without registrations is
// refused, and attention arrives through the urgent-data signal.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "network/session/connect/session_connect.h"
#include "network/session/data/data_engine.h"
#include "network/session/events/session_events.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_open.h"
#include "network/session/pool/connection_pool.h"
#include "network/session/session_fixture.h"

namespace {

nsctx *ctx_of(nscxd *cxd) { return static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]); }
// Where a connection's errors are recorded (an answered connection shares
// its listener's record).
const nsres &err_of(nscxd *cxd) { return *ctx_of(cxd)->nsctxres; }

double now_s() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A listener of this library on a free loopback port, and clients in child
// processes that call it.
class Events : public SessionTest {
 protected:
  void listen_here() {
    std::string text = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))";
    nscnd address{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                  reinterpret_cast<uint8_t *>(&text[0])};
    ASSERT_EQ(nslisten(gbu, &lsn, &address, nullptr, &lres), 0) << lres.nsresns << "/" << lres.nsresns2;
    lport = ntohs(ctx_of(&lsn)->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
    ASSERT_NE(lport, 0);
  }
  // Calls the listener: nscall's result.
  int call_listener(nscxd *cxd, nsinf *inf, nsres *res) {
    std::string to = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(lport) + "))";
    nscnd where{static_cast<uint32_t>(to.size()), static_cast<uint32_t>(to.size()),
                reinterpret_cast<uint8_t *>(&to[0])};
    cxd->nscxdgbd.nsgbdgbh = gbu;
    return nscall(gbu, cxd, &where, nullptr, nullptr, inf, res);
  }
  // A child that runs part on its end of a connection, then stays until the
  // other end closes, so nothing the other end reads is cut short. Every
  // wait of the child is bounded by the alarm.
  template <typename Part>
  [[noreturn]] void run_peer(nscxd *cxd, Part part) {
    int rc = part(cxd);
    char byte;
    nsdrecv(cxd, &byte, 1);
    _exit(rc);
  }
  // A child that calls the listener (asking for the global options gbl).
  template <typename Part>
  pid_t client(Part part, uint16_t gbl = 0) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    alarm(10);
    nscxd cxd{};
    nsinf inf{};
    inf.nsinfgbl[1] = gbl;
    nsres res{};
    if (call_listener(&cxd, &inf, &res) != 0) _exit(20);
    run_peer(&cxd, part);
  }
  // A child that answers the next call on the listener.
  template <typename Part>
  pid_t server(Part part) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    alarm(10);
    nscxd ans{};
    nsinf info{};
    nsres res{};
    if (nsanswer(gbu, &ans, nullptr, &info, &res, &lsn) != 0 || nsaccept(&ans, nullptr) != 0)
      _exit(40);
    run_peer(&ans, part);
  }
  // Answers the call waiting on the listener.
  void answer(nscxd *ans) {
    nsinf info{};
    nsres res{};
    ASSERT_EQ(nsanswer(gbu, ans, nullptr, &info, &res, &lsn), 0) << res.nsresns << "/" << res.nsresns2;
    ASSERT_EQ(nsaccept(ans, nullptr), 0);
  }
  // Closes the answered connection and expects its peer to have passed.
  void close_and_reap(nscxd *ans, pid_t pid) {
    nsclose(ans, 0, 0);
    EXPECT_EQ(wait_child(pid), 0);
  }
  // A connection answered here whose peer, a child, first sends text.
  pid_t connected(nscxd *ans, const char *text) {
    listen_here();
    if (HasFatalFailure()) return -1;
    pid_t pid = client([text](nscxd *cxd) {
      const long n = static_cast<long>(strlen(text));
      return n == 0 || nsdwrite(cxd, text, n) == n ? 0 : 21;
    });
    if (pid > 0) answer(ans);
    return HasFatalFailure() ? -1 : pid;
  }
  int reg(nscxd *cxd, uint8_t events, nsevd *desc) {
    cxd->nscxdevt = events;
    nscxd *one[1] = {cxd};
    nsres err{};
    desc->nsevdtim = 5;  // no wait of these tests lasts longer
    return nsevreg(gbu, one, 1, desc, &err);
  }
  // One wait: the connections that have events, through a string of
  // "slot:events" pairs that a test compares.
  std::string wait(int poll, int *rc = nullptr, nsres *result = nullptr) {
    nscxd **out = nullptr;
    int32_t n = -1;
    nsres own{};
    nsres &err = result != nullptr ? *result : own;
    int r = nsevwait(gbu, &out, &n, poll, &err);
    if (rc != nullptr) *rc = r;
    std::string seen;
    for (int32_t i = 0; i < n; ++i)
      seen += (out[i] == &lsn ? "L" : "D") + std::to_string(out[i]->nscxdsel) + " ";
    return seen;
  }
  void TearDown() override {
    if (lsn.nscxdptr[NSCXD_CTX] != nullptr) nsclose(&lsn, 0, 0);
    SessionTest::TearDown();
  }
  nscxd lsn{};
  nsres lres{};  // the listener's result record: it outlives the listener
  uint16_t lport = 0;
};

TEST_F(Events, ListenerGetsIncomingCallAndDataConnectionIncomingSend) {
  listen_here();
  nsevd desc{};
  ASSERT_EQ(reg(&lsn, 0, &desc), 0);
  EXPECT_EQ(desc.nsevdnrg, 1);
  EXPECT_EQ(ctx_of(&lsn)->nsctxevt[NSEVT_REGISTERED], NSEV_INCOMING_CALL);
  // Nothing has called yet: a polling wait reports nothing.
  EXPECT_EQ(wait(1), "");

  pid_t pid = client([](nscxd *cxd) { return nsdwrite(cxd, "ping", 4) == 4 ? 0 : 21; });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait(0), "L1 ");
  nscxd ans{};
  answer(&ans);
  ASSERT_EQ(reg(&ans, 0, &desc), 0);
  EXPECT_EQ(ctx_of(&ans)->nsctxevt[NSEVT_REGISTERED], NSEV_INCOMING_SEND);
  std::string seen = wait(0);
  EXPECT_EQ(seen, "D2 ");
  char buf[8] = {};
  EXPECT_EQ(nsdrecv(&ans, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  close_and_reap(&ans, pid);
}

// A call is only reported while the pool could give its transport a slot.
TEST_F(Events, IncomingCallWaitsForAPoolSlot) {
  listen_here();
  nsevd desc{};
  ASSERT_EQ(reg(&lsn, 0, &desc), 0);
  pid_t pid = client([](nscxd *) { return 0; });
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(readable(ctx_of(&lsn)->nsctxntx->ntcxd_nsntx.ntcxdctx->ntctxtfd, POLLIN));
  nscpx *free_list = gbu->free_nscpx_nsgbu, *lru = gbu->lru_nscpx_nsgbu, *mru = gbu->mru_nscpx_nsgbu;
  gbu->free_nscpx_nsgbu = gbu->lru_nscpx_nsgbu = gbu->mru_nscpx_nsgbu = nullptr;
  nsres err{};
  int rc = -1;
  EXPECT_EQ(wait(1, &rc, &err), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(err.nsresns, NSE_POOL);
  gbu->free_nscpx_nsgbu = free_list;
  gbu->lru_nscpx_nsgbu = lru;
  gbu->mru_nscpx_nsgbu = mru;
  EXPECT_EQ(wait(1), "L1 ");
  nscxd ans{};
  answer(&ans);
  close_and_reap(&ans, pid);
}

TEST_F(Events, BufferedDataIsReportedWithoutBlocking) {
  nscxd ans{};
  pid_t pid = connected(&ans, "pingpong");
  ASSERT_GT(pid, 0);
  char buf[4] = {};
  ASSERT_EQ(nsdrecv(&ans, buf, 4), 4);  // "pong" stays in the receive buffer
  nsevd desc{};
  ASSERT_EQ(reg(&ans, 0, &desc), 0);
  EXPECT_EQ(ctx_of(&ans)->nsctxevt[NSEVT_POSTED], NSEV_INCOMING_SEND);
  gbu->nsgbutim = -1;  // a blocking wait without limit: it must not block
  const double start = now_s();
  EXPECT_EQ(wait(0), "D2 ");
  EXPECT_LT(now_s() - start, 1.0);
  ASSERT_EQ(nsdrecv(&ans, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "pong");
  close_and_reap(&ans, pid);
}

TEST_F(Events, SecondRegistrationIsReportedOnceAndTheFirstStays) {
  listen_here();
  nsevd desc{};
  ASSERT_EQ(reg(&lsn, 0, &desc), 0);
  ASSERT_EQ(reg(&lsn, 0, &desc), 0);
  EXPECT_EQ(desc.nsevdnrg, 0);
  EXPECT_EQ(err_of(&lsn).nsresns, NSE_BADSTATE);
  EXPECT_EQ(err_of(&lsn).nsresns2, NSE_REGISTERED);
  EXPECT_EQ(gbu->nsgbuntn, 1);
  EXPECT_EQ(wait(1), "L128 ");
  EXPECT_EQ(err_of(&lsn).nsresns2, NSE_REGISTERED);
  EXPECT_EQ(wait(1), "");
  EXPECT_EQ(ctx_of(&lsn)->nsctxevt[NSEVT_REGISTERED], NSEV_INCOMING_CALL);
  // The first registration still works.
  pid_t pid = client([](nscxd *) { return 0; });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait(0), "L1 ");
  nscxd ans{};
  answer(&ans);
  close_and_reap(&ans, pid);
}

TEST_F(Events, WaitWithoutRegistrationsIsRefused) {
  nscxd **out = reinterpret_cast<nscxd **>(&out);
  int32_t n = 7;
  nsres err{};
  EXPECT_EQ(nsevwait(gbu, &out, &n, 1, &err), -1);
  EXPECT_EQ(err.nsresns, NSE_NOREG);
  EXPECT_EQ(err.nsresop, NSOP_EVWAIT);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(out, nullptr);

  // Withdrawing the only registration leaves the handle usable: the next
  // wait is refused for want of registrations, and new connections can
  // still be opened and registered.
  listen_here();
  nsevd desc{};
  ASSERT_EQ(reg(&lsn, 0, &desc), 0);
  ASSERT_EQ(nsevunreg(gbu, &lsn), 0);
  EXPECT_EQ(ctx_of(&lsn)->nsctxevt[NSEVT_REGISTERED], 0);
  err = {};
  EXPECT_EQ(nsevwait(gbu, &out, &n, 1, &err), -1);
  EXPECT_EQ(err.nsresns, NSE_NOREG);
  nscxd other{};
  std::string text = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))";
  nscnd address{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                reinterpret_cast<uint8_t *>(&text[0])};
  nsres res{};
  ASSERT_EQ(nslisten(gbu, &other, &address, nullptr, &res), 0) << res.nsresns;
  ASSERT_EQ(reg(&other, 0, &desc), 0);
  EXPECT_EQ(desc.nsevdnrg, 1);
  EXPECT_EQ(nsevunreg(gbu, &other), 0);
  nsclose(&other, 0, 0);

  // A bad handle.
  nsres bad{};
  EXPECT_EQ(nsevwait(nullptr, &out, &n, 1, &bad), -1);
  EXPECT_EQ(bad.nsresns, NSE_BADGLOBAL);
}

// Only transports that hold a pool slot are waited on: data waiting on a
// transport whose slot was given back is not seen until it has one again.
TEST_F(Events, OnlyTransportsWithAPoolSlotAreWaitedOn) {
  nscxd ans{};
  pid_t pid = connected(&ans, "ping");
  ASSERT_GT(pid, 0);
  nsevd desc{};
  ASSERT_EQ(reg(&ans, 0, &desc), 0);
  nsctx *ctx = ctx_of(&ans);
  ASSERT_TRUE(readable(ctx->nsctxntx->ntcxd_nsntx.ntcxdctx->ntctxtfd, POLLIN));
  nscpxrls(gbu, ctx->nsctxntx);
  ASSERT_EQ(ctx->nsctxntx->connection_slot_nsntx, nullptr);
  EXPECT_EQ(wait(1), "");
  ASSERT_EQ(nscpxget(gbu, ctx, 0), 0);
  EXPECT_EQ(wait(1), "D2 ");
  char buf[8];
  EXPECT_EQ(nsdrecv(&ans, buf, sizeof buf), 4);
  close_and_reap(&ans, pid);
}

// Requests that vetting narrows or refuses, each on a fresh connection.
TEST_F(Events, VettingRefusesWhatTheConnectionCannotDeliver) {
  nscxd ans{};
  pid_t pid = connected(&ans, "");
  ASSERT_GT(pid, 0);
  nsctx *ctx = ctx_of(&ans);
  struct {
    uint8_t asked;
    int32_t error, secondary;
  } cases[] = {
      {NSEV_INCOMING_CALL, NSE_INVALID, NSE_CHANGED},  // a data connection takes no calls
      {NSEV_ATTENTION, NSE_INVALID, NSE_RECVATTN},     // attention needs a callback
      {NSEV_READY_SEND, NSE_INVALID, NSE_OPERATION},   // needs "noportreq"
      {NSEV_CALL_COMPLETE, NSE_INVALID, NSE_CHANGED},  // no deferred call runs
  };
  for (const auto &c : cases) {
    nsevd desc{};
    ASSERT_EQ(reg(&ans, c.asked, &desc), 0);
    EXPECT_EQ(desc.nsevdnrg, 0) << int(c.asked);
    EXPECT_EQ(err_of(&ans).nsresns, c.error) << int(c.asked);
    EXPECT_EQ(err_of(&ans).nsresns2, c.secondary) << int(c.asked);
    EXPECT_EQ(ctx->nsctxevt[NSEVT_POSTED], NSEV_REG_FAILED);
    // The failure is reported once, then the connection is free again.
    EXPECT_EQ(wait(1), "D128 ") << int(c.asked);
    EXPECT_EQ(ctx->nsctxevt[NSEVT_REGISTERED], 0);
    EXPECT_EQ(gbu->nsgbuntn, 0);
  }
  close_and_reap(&ans, pid);
}

TEST_F(Events, MutedEventsAreNotDelivered) {
  nscxd ans{};
  pid_t pid = connected(&ans, "ping");
  ASSERT_GT(pid, 0);
  nsevd desc{};
  // Nothing occurred yet: there is nothing to mute.
  ASSERT_EQ(reg(&ans, 0, &desc), 0);
  EXPECT_EQ(nsevmute(&ans, NSEV_INCOMING_SEND, 1), -1);
  EXPECT_EQ(err_of(&ans).nsresns2, NSE_CHANGED);
  EXPECT_EQ(wait(0), "D2 ");
  ASSERT_EQ(nsevmute(&ans, NSEV_INCOMING_SEND, 1), 0);
  EXPECT_EQ(wait(1), "");
  ASSERT_EQ(nsevmute(&ans, 0, 0), 0);
  EXPECT_EQ(wait(1), "D2 ");
  EXPECT_EQ(nsevmute(&ans, NSEV_ATTENTION, 1), -1);
  EXPECT_EQ(err_of(&ans).nsresns2, NSE_INVALID);
  nscxd stranger{};
  EXPECT_EQ(nsevmute(&stranger, 0, 1), -1);
  char buf[8];
  EXPECT_EQ(nsdrecv(&ans, buf, sizeof buf), 4);
  close_and_reap(&ans, pid);
  // Closing the connection withdrew its registration.
  EXPECT_EQ(gbu->nsgbuntn, 0);
}

// A non-blocking call registers for "OUTGOING CALL COMPLETE"; the waits
// run its steps and report the event once the connection is established.
TEST_F(Events, DeferredCallCompletesThroughTheWait) {
  listen_here();
  pid_t peer = server([](nscxd *ans) { return nsdwrite(ans, "hi", 2) == 2 ? 0 : 41; });
  ASSERT_GT(peer, 0);
  nscxd cxd{};
  nsinf inf{};
  inf.nsinflcl[1] = NSLCL_ASYNC | NSLCL_NOPORTREQ;
  nsres res{};
  ASSERT_EQ(call_listener(&cxd, &inf, &res), 0) << res.nsresns;
  ASSERT_NE(cxd.nscxdwrd, 0);  // the handshake is deferred
  cxd.nscxdevt = NSEV_CALL_COMPLETE;
  ASSERT_EQ(nsevrgs(gbu, &cxd), 0) << res.nsresns << "/" << res.nsresns2;
  gbu->nsgbutim = 5;
  int steps = 0;
  while (steps < 20 && (cxd.nscxdsel & NSEV_CALL_COMPLETE) == 0) {
    ASSERT_EQ(nsevwtsg(gbu, &cxd, 0), 0);
    ++steps;
  }
  ASSERT_NE(cxd.nscxdsel & NSEV_CALL_COMPLETE, 0) << "after " << steps << " waits";
  EXPECT_GT(steps, 1);  // the steps ran one per wake-up
  EXPECT_EQ(cxd.nscxdwrd, 0);
  EXPECT_EQ(res.nsresns, 0);
  // Completion withdrew the registration; the connection carries data.
  EXPECT_EQ(ctx_of(&cxd)->nsctxevt[NSEVT_REGISTERED], 0);
  char buf[4] = {};
  EXPECT_EQ(nsdrecv(&cxd, buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
  nsclose(&cxd, 0, 0);
  EXPECT_EQ(wait_child(peer), 0);
}

volatile sig_atomic_t signalled = 0;
void on_event(void *) { signalled = signalled + 1; }

// Signal handlers are process-wide: the scenario runs in a child of the
// test and reports by its exit status. The caller asks to receive
// attention; its peer, the answering side in a further child, sends it.
TEST_F(Events, AttentionBySignalReachesSignalDrivenWaiter) {
  pid_t tester = fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    alarm(15);
    // The callback comes first: registration installs none of its own.
    nsevsig(gbu, on_event, nullptr);
    listen_here();
    if (HasFatalFailure()) _exit(30);
    pid_t peer = server([](nscxd *ans) {
      char go;
      if (nsdrecv(ans, &go, 1) != 1) return 41;
      uint8_t what = NSWH_ATTN;
      size_t len = 0;
      return nsdo(ans, NSDO_SEND, nullptr, &len, &what, 0, 0) == 0 ? 0 : 42;
    });
    if (peer < 0) _exit(31);
    nscxd cxd{};
    nsinf inf{};
    inf.nsinfgbl[1] = NSGBL_RECVATTN;
    nsres res{};
    if (call_listener(&cxd, &inf, &res) != 0) _exit(32);
    if ((ctx_of(&cxd)->nsctxgbl[1] & NSGBL_RECVATTN) == 0) _exit(33);
    nsevd desc{};
    if (reg(&cxd, NSEV_ATTENTION, &desc) != 0 || desc.nsevdnrg != 1) _exit(34);
    if (ctx_of(&cxd)->nsctxevn != NSEVN_SIGNAL) _exit(35);
    if (nsdwrite(&cxd, "g", 1) != 1) _exit(36);
    // The waiter sleeps until the signal's callback ran, then takes the
    // event without blocking.
    for (int i = 0; i < 500 && signalled == 0; ++i) usleep(10000);
    if (signalled == 0) _exit(37);
    if (wait(1) != "D4 ") _exit(38);
    if (nsevunreg(gbu, &cxd) != 0 || gbu->nsgbuntn != 0) _exit(39);
    nsclose(&cxd, 0, 0);
    _exit(wait_child(peer) == 0 ? 0 : 43);
  }
  EXPECT_EQ(wait_child(tester), 0);
}

// Registration holds the signal while it installs the handler and asks the
// transport for it: a signal raised meanwhile is made at the release.
ntvecsig_t adapter_signal = nullptr;
int during_registration = -1;
int raising_signal(ntcxd *cxd, int on, int async) {
  raise(SIGIO);
  during_registration = signalled;
  return adapter_signal(cxd, on, async);
}

TEST_F(Events, RegistrationHoldsTheSignalWhileInstallingHandlers) {
  pid_t tester = fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    alarm(15);
    nsevsig(gbu, on_event, nullptr);
    nscxd ans{};
    pid_t peer = connected(&ans, "");
    if (peer < 0) _exit(30);
    ntvec *vec = ctx_of(&ans)->nsctxntx->ntvec_nsntx;
    adapter_signal = vec->ntvecsigf;
    vec->ntvecsigf = raising_signal;
    nsevd desc{};
    if (reg(&ans, NSEV_INCOMING_SEND, &desc) != 0 || desc.nsevdnrg != 1) _exit(31);
    if (ctx_of(&ans)->nsctxevn != NSEVN_SIGNAL || ctx_of(&ans)->nsctxsgv != SIGIO) _exit(32);
    if (during_registration != 0) _exit(33);  // held while registering
    if (signalled == 0) _exit(34);            // made at the release
    vec->ntvecsigf = adapter_signal;
    nsclose(&ans, 0, 0);
    _exit(wait_child(peer) == 0 ? 0 : 35);
  }
  EXPECT_EQ(wait_child(tester), 0);
}

// The mapping between session and transport events, for plain connections
// and for one whose deferred call is at a given stage.
TEST(EventMapping, SessionAndTransportEvents) {
  nscxd cxd{};
  nsctx ctx{};
  ctx.nsctxcxd = &cxd;
  cxd.nscxdptr[NSCXD_CTX] = &ctx;
  struct {
    int32_t stage;
    uint32_t flags;
    uint8_t events, transport;
  } to_nt[] = {
      {0, 0, NSEV_INCOMING_SEND, NTSEL_READ},
      {0, 0, NSEV_READY_SEND, NTSEL_WRITE},
      {0, 0, NSEV_INCOMING_SEND | NSEV_ATTENTION, NTSEL_READ},
      {0, NSCTX_LISTENER, NSEV_INCOMING_CALL, NTSEL_CONNECT},
      {0, 0, NSEV_ATTENTION, NTSEL_EXCEPT},
      {3, 0, NSEV_CALL_COMPLETE, NTSEL_READ},
      {5, 0, NSEV_CALL_COMPLETE, NTSEL_READ},
      {3, NSCTX_INITIATOR, NSEV_CALL_COMPLETE, NTSEL_READ | NTSEL_WRITE},
      {5, NSCTX_INITIATOR, NSEV_CALL_COMPLETE, NTSEL_READ | NTSEL_WRITE},
      {1, 0, NSEV_CALL_COMPLETE, NTSEL_WRITE},
      {6, 0, NSEV_CALL_COMPLETE, NTSEL_WRITE},
      {7, 0, NSEV_CALL_COMPLETE, 0},
  };
  for (const auto &c : to_nt) {
    cxd.nscxdwrd = c.stage;
    ctx.nsctxflg = c.flags;
    EXPECT_EQ(nsev2nt(&ctx, c.events), c.transport) << int(c.events) << " stage " << c.stage;
  }
  // A session of a shared transport learns of calls by reading.
  ctx.nsctxflg = 0;
  ctx.nsctxgbl[1] = NSOPT_MPLX;
  cxd.nscxdwrd = 0;
  EXPECT_EQ(nsev2nt(&ctx, NSEV_INCOMING_CALL), NTSEL_READ);
  ctx.nsctxgbl[1] = 0;

  struct {
    int32_t stage;
    uint8_t registered, transport, events;
  } from_nt[] = {
      {0, NSEV_INCOMING_SEND, NTSEL_READ, NSEV_INCOMING_SEND},
      {0, NSEV_INCOMING_SEND, NTSEL_WRITE, 0},  // not what it waits for
      {0, NSEV_INCOMING_SEND | NSEV_READY_SEND, NTSEL_READ | NTSEL_WRITE,
       NSEV_INCOMING_SEND | NSEV_READY_SEND},
      {3, NSEV_CALL_COMPLETE, NTSEL_READ, NSEV_CALL_COMPLETE},
      {2, NSEV_CALL_COMPLETE, NTSEL_WRITE, NSEV_CALL_COMPLETE},
      {2, NSEV_CALL_COMPLETE, NTSEL_READ, 0},
      {0, NSEV_ATTENTION, NTSEL_EXCEPT, NSEV_ATTENTION},
  };
  for (const auto &c : from_nt) {
    cxd.nscxdwrd = c.stage;
    ctx.nsctxevt[NSEVT_REGISTERED] = c.registered;
    ctx.nsctxevt[NSEVT_ENABLED] = c.registered | NSEV_ALWAYS;
    EXPECT_EQ(nsevfnt(&ctx, c.transport), c.events) << int(c.registered) << "/" << int(c.transport);
  }
  // A muted event maps to nothing.
  cxd.nscxdwrd = 0;
  ctx.nsctxevt[NSEVT_REGISTERED] = NSEV_INCOMING_SEND;
  ctx.nsctxevt[NSEVT_ENABLED] = NSEV_ALWAYS;
  EXPECT_EQ(nsevfnt(&ctx, NTSEL_READ), 0);
}

}  // namespace
