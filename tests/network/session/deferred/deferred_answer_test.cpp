// A non-blocking answer continues in the event layer: its steps read the
// connect request and settle native services one wake-up at a time, and an
// answer on a connection without handshake ("cononopn") completes at once.
// The callers are child processes.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "network/session/connect/session_connect.h"
#include "network/session/deferred/deferred.h"
#include "network/session/events/session_events.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"
#include "network/session/session_fixture.h"

namespace {

class DeferredAnswer : public SessionTest {
 protected:
  void listen_here(uint16_t options) {
    std::string text = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))";
    nscnd address{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                  reinterpret_cast<uint8_t *>(&text[0])};
    nsinf info{};
    info.nsinflcl[0] = info.nsinflcl[1] = options;
    ASSERT_EQ(0, nslisten(gbu, &lsn, &address, &info, &lres)) << lres.nsresns;
    nsctx *l = static_cast<nsctx *>(lsn.nscxdptr[NSCXD_CTX]);
    lport = ntohs(l->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
  }
  // A child that calls the listener with the session protocol and expects
  // to be accepted with connect data "hello" in its request.
  pid_t session_caller() {
    pid_t pid = fork();
    if (pid != 0) return pid;
    alarm(10);
    std::string to = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(lport) + "))";
    nscnd where{static_cast<uint32_t>(to.size()), static_cast<uint32_t>(to.size()),
                reinterpret_cast<uint8_t *>(&to[0])};
    std::string hello = "hello";
    nscnd data{5, 5, reinterpret_cast<uint8_t *>(&hello[0])};
    nscxd cxd{};
    nsinf inf{};
    nsres res{};
    cxd.nscxdgbd.nsgbdgbh = gbu;
    int rc = nscall(gbu, &cxd, &where, &data, nullptr, &inf, &res) == 0 ? 0 : 30;
    if (rc == 0) nsclose(&cxd, 0, 0);
    _exit(rc);
  }
  // A child that only opens a TCP connection to the listener.
  pid_t plain_caller() { return start_peer(lport, [](int) { return 0; }); }
  // A listener with the options, a plain caller (its id in *caller) and a
  // non-blocking answer begun on its call.
  void answer_plain_call(uint16_t options, pid_t *caller) {
    listen_here(options);
    *caller = plain_caller();
    ASSERT_GT(*caller, 0);
    ainf.nsinflcl[1] = NSLCL_ASYNC | NSLCL_NOPORTREQ;
    ASSERT_EQ(0, nsanswer(gbu, &ans, nullptr, &ainf, &ares, &lsn))
        << ares.nsresns << "/" << ares.nsresns2;
  }
  nsctx *ans_ctx() { return static_cast<nsctx *>(ans.nscxdptr[NSCXD_CTX]); }
  nscxd lsn{};
  nsres lres{};
  uint16_t lport = 0;
  nscxd ans{};
  nsinf ainf{};
  nsres ares{};
};

TEST_F(DeferredAnswer, StepsReadTheRequestThenTheCallerAccepts) {
  listen_here(0);
  pid_t caller = session_caller();
  ASSERT_GT(caller, 0);
  uint8_t room[64] = {};
  nscnd data{0, sizeof room, room};
  ainf.nsinflcl[1] = NSLCL_ASYNC | NSLCL_NOPORTREQ;
  ASSERT_EQ(0, nsanswer(gbu, &ans, &data, &ainf, &ares, &lsn)) << ares.nsresns << "/" << ares.nsresns2;
  ASSERT_TRUE(ans.nscxdwrd == 2 || ans.nscxdwrd == 3) << ans.nscxdwrd;
  EXPECT_EQ(0u, data.nscndlen);  // nothing read yet
  int steps = 0;
  int r = 0;
  while (steps < 10 && (r = nsevdansw(gbu, &ans)) == 0) ++steps;
  ASSERT_EQ(NSEV_CALL_COMPLETE, r) << ares.nsresns;
  EXPECT_GT(steps, 0);  // not all at once
  EXPECT_EQ(0, ans.nscxdwrd);
  ASSERT_NE(nullptr, ans_ctx());
  EXPECT_EQ("hello", std::string(reinterpret_cast<char *>(room), data.nscndlen));
  ASSERT_EQ(0, nsaccept(&ans, nullptr)) << ares.nsresns;
  nsclose(&ans, 0, 0);
  EXPECT_EQ(0, wait_child(caller));
  nsclose(&lsn, 0, 0);
}

TEST_F(DeferredAnswer, WithoutHandshakeItCompletesAtOnce) {
  pid_t caller = -1;
  ASSERT_NO_FATAL_FAILURE(answer_plain_call(NSLCL_NOHANDSHAKE, &caller));
  EXPECT_EQ(7, ans.nscxdwrd);
  ans.nscxdevt = NSEV_CALL_COMPLETE;
  ASSERT_EQ(0, nsevrgs(gbu, &ans)) << ares.nsresns << "/" << ares.nsresns2;
  EXPECT_EQ(NSEV_CALL_COMPLETE, nsevdansw(gbu, &ans));
  EXPECT_EQ(0, ans.nscxdwrd);
  ASSERT_NE(nullptr, ans_ctx());
  EXPECT_EQ(0, ans_ctx()->nsctxevt[NSEVT_REGISTERED]);  // unregistered
  EXPECT_EQ(nullptr, ans.nscxdptr[NSCXD_SAVEDINF]);
  nsclose(&ans, 0, 0);
  EXPECT_EQ(0, wait_child(caller));
  nsclose(&lsn, 0, 0);
}

TEST_F(DeferredAnswer, StageOutOfRangeFailsClosed) {
  pid_t caller = -1;
  ASSERT_NO_FATAL_FAILURE(answer_plain_call(0, &caller));
  ans.nscxdwrd = 9;
  EXPECT_EQ(NSEV_CALL_COMPLETE, nsevdansw(gbu, &ans));
  EXPECT_EQ(nullptr, ans_ctx());
  EXPECT_EQ(NSE_PROTOCOL, lres.nsresns);  // an answer records on its listener
  EXPECT_EQ(0, wait_child(caller));
  nsclose(&lsn, 0, 0);
}

TEST_F(DeferredAnswer, ClosingAPendingAnswerLeavesItsListener) {
  pid_t caller = -1;
  ASSERT_NO_FATAL_FAILURE(answer_plain_call(0, &caller));
  ASSERT_NE(0, ans.nscxdwrd);
  ASSERT_NE(nullptr, ans.nscxdptr[NSCXD_SAVEDINF]);
  // The handle names its listener where a call keeps its connect data:
  // the close frees what the answer kept, not the listener's handle.
  nsclose(&ans, 0, 0);
  EXPECT_EQ(nullptr, ans.nscxdptr[NSCXD_SAVEDINF]);
  EXPECT_EQ(0, ans.nscxdwrd);
  EXPECT_EQ(NS_MAGIC, lsn.nscxdmgc);
  EXPECT_EQ(0, nsclose(&lsn, 0, 0));
  EXPECT_EQ(0, wait_child(caller));
}

}  // namespace
