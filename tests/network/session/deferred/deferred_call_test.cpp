// A non-blocking call runs its handshake one step per wake-up. The steps
// are driven here directly, one call per wake-up, against listeners in
// child processes whose answers are scripted: a connect still in progress
// repeats the step, RESEND goes back to sending, REDIRECT calls the new
// address and stays registered for the outcome.
#include <gtest/gtest.h>

#include <string>

#include "network/session/connect/fake_listener.h"
#include "network/session/connect/session_connect.h"
#include "network/session/deferred/deferred.h"
#include "network/session/events/session_events.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"
#include "network/session/session_fixture.h"

namespace {

// The transport's write fails once with "connect in progress" (524), as a
// non-blocking connect not yet through does, without moving a byte.
ntvecwr_t real_write = nullptr;
int in_progress_once = 0;
int write_in_progress(ntcxd *cxd, const uint8_t *buf, size_t *len, int flags) {
  if (in_progress_once > 0) {
    --in_progress_once;
    *len = 0;
    cxd->ntcxdres->ntresop = NTOP_RES_WRITE;
    cxd->ntcxdres->ntresnt[0] = NTE_INPROGRESS;
    return -1;
  }
  return real_write(cxd, buf, len, flags);
}

// A listener child: reads CONNECTs and answers them in turn with the
// scripted packets; after the last it checks that no further request
// comes until the caller closed. Exits with the number of CONNECTs read, plus
// 100 on a failure.
struct Script {
  std::vector<std::string> answers;  // whole packets, in order
  int operator()(int fd) const {
    int connects = 0;
    for (const std::string &a : answers) {
      std::string p;
      if (read_packet(fd, &p) != NSPTCN) return 100 + connects;
      ++connects;
      if (write(fd, a.data(), a.size()) != static_cast<ssize_t>(a.size())) return 150;
    }
    // Whatever follows (data, the close) must not be another request.
    std::string p;
    int type;
    while ((type = read_packet(fd, &p)) > 0)
      if (type == NSPTCN) return 180;
    return connects;
  }
};

std::string packet(uint8_t type, const uint8_t *body, size_t n) {
  std::string p(reinterpret_cast<const char *>(body), n);
  nsphdwr(reinterpret_cast<uint8_t *>(&p[0]), static_cast<uint16_t>(n), type, 0, 0, n);
  return p;
}

std::string accept_packet() {
  uint8_t buf[64] = {};
  nspac ac{};
  ac.vsn = 310;
  ac.sdu = 2048;
  ac.tdu = 32767;
  const size_t n = nspacbld(buf, sizeof buf, &ac, nullptr, 1);
  return packet(NSPTAC, buf, n);
}

std::string resend_packet() {
  uint8_t buf[NSPHDLEN] = {};
  return packet(NSPTRS, buf, sizeof buf);
}

std::string redirect_packet(const std::string &to) {
  uint8_t buf[512] = {};
  const size_t n = nsprdbld(buf, sizeof buf, reinterpret_cast<const uint8_t *>(to.data()),
                            static_cast<uint16_t>(to.size()));
  return packet(NSPTRD, buf, n);
}

class DeferredCall : public SessionTest {
 protected:
  // Starts a listener child running the script; 0 or -1.
  pid_t serve(FakeListener *where, const Script &script) {
    if (!where->open()) return -1;
    pid_t pid = fork();
    if (pid != 0) return pid;
    int fd = where->take();
    int rc = fd < 0 ? 200 : script(fd);
    uint8_t byte;
    struct pollfd w = {fd, POLLIN, 0};
    while (fd >= 0 && poll(&w, 1, 5000) == 1 && read(fd, &byte, 1) > 0) {
    }
    _exit(rc);
  }
  // A non-blocking call: deferred after the open.
  void call(const FakeListener &to) {
    std::string text = to.address();
    nscnd address{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                  reinterpret_cast<uint8_t *>(&text[0])};
    inf.nsinflcl[1] = NSLCL_ASYNC | NSLCL_NOPORTREQ;
    cxd.nscxdgbd.nsgbdgbh = gbu;
    ASSERT_EQ(0, nscall(gbu, &cxd, &address, nullptr, nullptr, &inf, &res))
        << res.nsresns << "/" << res.nsresns2;
    // The request goes next, once the transport's connect is through.
    ASSERT_TRUE(cxd.nscxdwrd == 1 || cxd.nscxdwrd == 2) << cxd.nscxdwrd;
    cxd.nscxdwrd = 1;
  }
  nsctx *ctx() { return static_cast<nsctx *>(cxd.nscxdptr[NSCXD_CTX]); }
  // Runs steps until the call reports its outcome; the number of steps.
  int run_to_end(int most = 12) {
    for (int i = 1; i <= most; ++i)
      if (nsevdcall(gbu, &cxd) == NSEV_CALL_COMPLETE) return i;
    return -1;
  }
  void end(pid_t child, int connects) {
    if (ctx() != nullptr) nsclose(&cxd, 0, 0);
    EXPECT_EQ(connects, wait_child(child));
  }
  nscxd cxd{};
  nsinf inf{};
  nsres res{};
};

TEST_F(DeferredCall, ConnectStillInProgressRepeatsTheStep) {
  FakeListener fake;
  pid_t child = serve(&fake, Script{{accept_packet()}});
  ASSERT_GT(child, 0);
  call(fake);
  ntvec *vec = ctx()->nsctxntx->ntvec_nsntx;
  real_write = vec->ntvecwrf;
  vec->ntvecwrf = write_in_progress;
  in_progress_once = 1;
  // The first wake-up finds the transport still connecting: nothing is
  // reported and the same step comes again.
  EXPECT_EQ(0, nsevdcall(gbu, &cxd));
  EXPECT_EQ(1, cxd.nscxdwrd);
  EXPECT_EQ(0, in_progress_once);
  EXPECT_EQ(NSE_WOULDBLOCK, res.nsresns);
  EXPECT_EQ(0, nsevdcall(gbu, &cxd));  // the request goes out
  EXPECT_EQ(2, cxd.nscxdwrd);
  EXPECT_GT(run_to_end(), 0);
  EXPECT_EQ(0, cxd.nscxdwrd);
  EXPECT_EQ(0, res.nsresns);
  EXPECT_NE(0u, ctx()->nsctxflg & NSCTX_DATA_XFER);
  EXPECT_EQ(nullptr, cxd.nscxdptr[NSCXD_SAVEDINF]);  // what the steps kept is freed
  vec->ntvecwrf = real_write;
  end(child, 1);  // one request reached the listener
}

// The transport's control requests for the local address, counted.
ntvecctl_t real_ctl = nullptr;
int local_address_asks = 0;
int counting_ctl(ntcxd *cxd, int op, ntctrl *ctrl) {
  if (op == NTCTL_LOCALADDR) ++local_address_asks;
  return real_ctl(cxd, op, ctrl);
}

// Stage 1 asks the transport for the local address; the request step
// that follows, or runs again after a connect still in progress, does not
// ask again.
TEST_F(DeferredCall, TheLocalAddressIsAskedAtTheFirstStageAlone) {
  FakeListener fake;
  pid_t child = serve(&fake, Script{{accept_packet()}});
  ASSERT_GT(child, 0);
  call(fake);
  ntvec *vec = ctx()->nsctxntx->ntvec_nsntx;
  real_ctl = vec->ntvecctlf;
  vec->ntvecctlf = counting_ctl;
  real_write = vec->ntvecwrf;
  vec->ntvecwrf = write_in_progress;
  in_progress_once = 1;
  local_address_asks = 0;
  cxd.nscxdwrd = 0;
  EXPECT_EQ(0, nsevdcall(gbu, &cxd));  // stage 1: the local address
  EXPECT_EQ(1, local_address_asks);
  EXPECT_EQ(0, nsevdcall(gbu, &cxd));  // stage 2: still connecting
  EXPECT_EQ(1, cxd.nscxdwrd);
  EXPECT_EQ(0, nsevdcall(gbu, &cxd));  // stage 2 again: the request
  EXPECT_EQ(2, cxd.nscxdwrd);
  EXPECT_GT(run_to_end(), 0);
  EXPECT_EQ(0, res.nsresns);
  EXPECT_EQ(1, local_address_asks);
  vec->ntvecwrf = real_write;
  vec->ntvecctlf = real_ctl;
  end(child, 1);
}

TEST_F(DeferredCall, ResendGoesBackToSending) {
  FakeListener fake;
  pid_t child = serve(&fake, Script{{resend_packet(), accept_packet()}});
  ASSERT_GT(child, 0);
  call(fake);
  EXPECT_EQ(0, nsevdcall(gbu, &cxd));  // request
  EXPECT_EQ(0, nsevdcall(gbu, &cxd));  // RESEND
  EXPECT_EQ(1, cxd.nscxdwrd);          // back before sending
  EXPECT_GT(run_to_end(), 0);
  EXPECT_EQ(0, res.nsresns);
  end(child, 2);
}

TEST_F(DeferredCall, RedirectCallsTheNewAddressAndStaysRegistered) {
  FakeListener second;
  pid_t target = serve(&second, Script{{accept_packet()}});
  ASSERT_GT(target, 0);
  FakeListener first;
  pid_t redirector = serve(&first, Script{{redirect_packet(second.address())}});
  ASSERT_GT(redirector, 0);
  call(first);
  cxd.nscxdevt = NSEV_CALL_COMPLETE;
  ASSERT_EQ(0, nsevrgs(gbu, &cxd)) << res.nsresns << "/" << res.nsresns2;
  EXPECT_EQ(0, nsevdcall(gbu, &cxd));  // request
  EXPECT_EQ(0, nsevdcall(gbu, &cxd));  // REDIRECT: a new connection to the second
  ASSERT_NE(nullptr, ctx());
  EXPECT_TRUE(cxd.nscxdwrd == 1 || cxd.nscxdwrd == 2) << cxd.nscxdwrd;
  EXPECT_NE(0, ctx()->nsctxevt[NSEVT_REGISTERED] & NSEV_CALL_COMPLETE);
  const nsinf *saved = static_cast<const nsinf *>(cxd.nscxdptr[NSCXD_SAVEDINF]);
  ASSERT_NE(nullptr, saved);
  EXPECT_EQ(1, saved->nsinfred);
  EXPECT_GT(run_to_end(), 0);
  EXPECT_EQ(0, res.nsresns);
  EXPECT_EQ(0, ctx()->nsctxevt[NSEVT_REGISTERED]);  // completion withdrew it
  EXPECT_EQ(1, wait_child(redirector));
  end(target, 1);
}

TEST_F(DeferredCall, RefusalEndsTheCallClosedWithItsError) {
  uint8_t buf[64] = {};
  const size_t n = nsprfbld(buf, sizeof buf, 0, 0, nullptr, 0);
  FakeListener fake;
  pid_t child = serve(&fake, Script{{packet(NSPTRF, buf, n)}});
  ASSERT_GT(child, 0);
  call(fake);
  EXPECT_GT(run_to_end(), 0);
  EXPECT_EQ(nullptr, ctx());  // closed
  EXPECT_EQ(NSE_REFUSE_SYSTEM, res.nsresns);
  EXPECT_EQ(0, cxd.nscxdwrd);
  EXPECT_EQ(nullptr, cxd.nscxdptr[NSCXD_SAVEDINF]);
  end(child, 1);
}

}  // namespace
