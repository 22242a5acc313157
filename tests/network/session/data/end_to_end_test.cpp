// A client call to this library's own listening side in another process
// over loopback TCP: the negotiated version and unit sizes, then data both
// ways.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "network/session/connect/session_connect.h"
#include "network/session/data/data_engine.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_open.h"
#include "network/session/session_fixture.h"

namespace {

// The parent process listens and answers while a forked child calls it, so both roles run the
// library's real code. The listener exists before the fork, which lets the child's connect queue
// until the parent reaches its answer. Parent-side checks are test assertions; the child can only
// report through its exit status, a different code for each failed step.
class EndToEnd : public SessionTest {};

TEST_F(EndToEnd, CallListenAnswerAcceptAndDataBothWays) {
  std::string text = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))";
  nscnd address{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                reinterpret_cast<uint8_t *>(&text[0])};
  nscxd lsn{};
  nsres lres{};
  ASSERT_EQ(nslisten(gbu, &lsn, &address, nullptr, &lres), 0) << lres.nsresns << "/" << lres.nsresns2;
  nsctx *lctx = static_cast<nsctx *>(lsn.nscxdptr[NSCXD_CTX]);
  ASSERT_NE(lctx, nullptr);
  // Port 0 in the address lets the system pick a free port, so the child's address needs the real
  // one, kept here in network byte order.
  const uint16_t lport = ntohs(lctx->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
  ASSERT_NE(lport, 0);

  pid_t pid = fork();
  if (pid == 0) {
    // SIGALRM ends a child that hangs, so the parent's wait for it is bounded.
    alarm(10);
    std::string to = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(lport) + "))";
    nscnd where{static_cast<uint32_t>(to.size()), static_cast<uint32_t>(to.size()),
                reinterpret_cast<uint8_t *>(&to[0])};
    nscxd cxd{};
    cxd.nscxdgbd.nsgbdgbh = gbu;
    nsinf inf{};
    inf.nsinfsdu = 4096;
    nsres res{};
    if (nscall(gbu, &cxd, &where, nullptr, nullptr, &inf, &res) != 0) {
      fprintf(stderr, "call: %d/%d nt %d op %d\n", res.nsresns, res.nsresns2, res.nsresnt[0], res.nsresop);
      _exit(10);
    }
    if (inf.nsinfvsn[1] != 310) _exit(11);
    // The smaller SDU of the two sides wins.
    nsinf mine{};
    nsgetcinfo(&cxd, &mine);
    // The child asked for 4096 and the parent offers 2048, so both ends must report 2048.
    if (mine.nsinfsdu != 2048) _exit(14);
    if (nsdwrite(&cxd, "ping", 4) != 4) _exit(12);
    char buf[8] = {};
    if (nsdrecv(&cxd, buf, sizeof buf) != 4 || std::string(buf, 4) != "pong") _exit(13);
    nsclose(&cxd, 0, 0);
    // Leaving by _exit keeps the forked copy from running the rest of the test program.
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  nscxd ans{};
  nsinf info{};
  info.nsinfsdu = 2048;
  nsres ares{};
  const int arc = nsanswer(gbu, &ans, nullptr, &info, &ares, &lsn);
  if (arc != 0) {
    // The child is reaped first so that its exit code can appear in the failure message.
    const int child = wait_child(pid);
    nsclose(&lsn, 0, 0);
    FAIL() << "child " << child << " " << ares.nsresns << "/" << ares.nsresns2 << " " << lres.nsresns << "/" << lres.nsresns2 << " " << lsn.nscxdres.nsresns << "/" << lsn.nscxdres.nsresns2 << " " << lsn.nscxdres.nsresnt[0];
  }
  ASSERT_EQ(nsaccept(&ans, nullptr), 0);
  nsinf got{};
  nsgetcinfo(&ans, &got);
  EXPECT_EQ(got.nsinfvsn[1], 310);
  EXPECT_EQ(got.nsinfsdu, 2048u);
  EXPECT_GT(got.nsinftdu, 0u);
  char buf[8] = {};
  EXPECT_EQ(nsdrecv(&ans, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_EQ(nsdwrite(&ans, "pong", 4), 4);
  EXPECT_EQ(wait_child(pid), 0);
  nsclose(&ans, 0, 0);
  nsclose(&lsn, 0, 0);
}

}  // namespace
