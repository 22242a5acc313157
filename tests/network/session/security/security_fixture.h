// A session handle over the raw test transport (libntr) in its
// authenticating form ("DEV=<fd>/auth"): the transport vouches for its
// peer, whose identity the test scripts. The other end of the socket pair
// is held by a peer process until the transport closes. The handle's
// native-service context is what the services' negotiation leaves on such
// a connection: authentication was settled by the transport protocol, so
// the services cannot name the user themselves.
#ifndef MORVEX_TESTS_NETWORK_SESSION_SECURITY_FIXTURE_H
#define MORVEX_TESTS_NETWORK_SESSION_SECURITY_FIXTURE_H

#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "network/common/params/params_support.h"
#include "network/security/authentication/authentication_service.h"
#include "network/security/services/services.h"
#include "network/session/native/native_services.h"
#include "network/session/security/session_security.h"
#include "network/session/session_fixture.h"
#include "ntr/raw_adapter.h"

class SecurityTest : public StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    // The security global reads its settings from the parameter table.
    ASSERT_EQ(params.load("", {"wirlex.trace_level_client = 0"}), 0);
    saved_params = gd->nlsgdnpc;
    gd->nlsgdnpc = params.t;
    sec.gd_nactx = gd;
    ASSERT_EQ(nagblini(gd, &sec), 0);
    sec.protauth_nactx = NTR_CAP_AUTH;
    sec.nau_nactx = &au;
    au.gd_nauctx = gd;
    au.gbl_nauctx = sec.gbl_nactx;
    au.nactx_nauctx = &sec;
    au.type_nauctx = NAU_TYPE_PROTOCOL;
    au.conntype_nauctx = NAU_CONN_CLIENT_SERVER;
  }
  void TearDown() override {
    if (ntx.ntcxd_nsntx.ntcxdctx != nullptr) ntx.ntvec_nsntx->ntvecdscf(&ntx.ntcxd_nsntx, 0);
    if (peer > 0) {
      EXPECT_EQ(wait_child(peer), 0);
    }
    nagbltrm(gd, &sec);
    gd->nlsgdnpc = saved_params;
    if (params.t != nullptr) nlpatrm(nullptr, &params.t);
    StackTest::TearDown();
  }

  // Opens the handle over an authenticating raw transport whose peer is a
  // child process, and scripts the identity it reports.
  void open(const ntridentity &id, bool authenticating = true) {
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    peer = fork();
    if (peer == 0) {
      close(fds[0]);
      struct pollfd p = {fds[1], POLLIN, 0};
      char byte;
      while (poll(&p, 1, 10000) == 1 && read(fds[1], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(fds[1]);
    ntaddr addr;
    const std::string dev = std::to_string(fds[0]) + (authenticating ? "/auth" : "");
    ASSERT_EQ(0, bind("(ADDRESS=(PROTOCOL=raw)(DEV=" + dev + "))", &addr));
    ASSERT_EQ(0, ntconn(gd, NTOPEN_CONNECT, &addr, &ntx.ntvec_nsntx, &ntx.ntcxd_nsntx,
                        &ntx.ntinfo_nsntx, &ntx.ntres_nsntx));
    cxd.nscxdgbd.nsgbdnpd = gd;
    cxd.nscxdgbd.nsgbdepe = gd->nlsgdnpe;
    cxd.nscxdptr[NSCXD_CTX] = &ctx;
    cxd.nscxdnap[NSNA_CONTEXT] = &sec;
    ctx.nsctxcxd = &cxd;
    ctx.nsctxres = &cxd.nscxdres;
    ctx.nsctxgbd = cxd.nscxdgbd;
    ctx.nsctxntx = &ntx;
    if (authenticating) {
      ASSERT_EQ(0, control(NTR_CTL_IDENTITY, const_cast<ntridentity *>(&id)));
    }
  }
  // A fresh connection and context for the next case of a table.
  void restart() {
    TearDown();
    cxd = nscxd{};
    ctx = nsctx{};
    ntx = nsntx{};
    sec = nactx{};
    au = nauctx{};
    peer = -1;
    SetUp();
  }
  int control(int op, void *data) {
    ntctrl c{};
    c.ntctrctl = data;
    return ntctl(ntx.ntvec_nsntx, &ntx.ntcxd_nsntx, op, &c);
  }
  // How often the transport was asked each identity control.
  uint32_t asked(int code) {
    ntrstats st{};
    EXPECT_EQ(0, control(NTR_CTL_STATS, &st));
    const int slot = code == NSZ_NT_OSUSER ? 0 : code - NSZ_NT_ROLEFETCH + 1;
    return st.ntrstatsid[slot];
  }
  static std::string text(const lxstp &s) {
    return s.lxstpbeg.lxstpcon == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char *>(s.lxstpbeg.lxstpcon), s.lxstpsiz);
  }
  static ntridentity identity(const char *user, uint16_t trust) {
    ntridentity id{};
    strncpy(id.ntridusr, user, sizeof id.ntridusr - 1);
    id.ntridtrust = trust;
    return id;
  }

  patest::Table params;
  nlpatab *saved_params = nullptr;
  nactx sec{};
  nauctx au{};
  nscxd cxd{};
  nsctx ctx{};
  nsntx ntx{};
  pid_t peer = -1;
};

#endif  // MORVEX_TESTS_NETWORK_SESSION_SECURITY_FIXTURE_H
