// The authentication service between two ends driven step by step: the
// offer and the choice, the adapter-information exchange with peers of
// older versions, server authentication, the settings that make
// authentication required or disabled, and the failures of adapter
// selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/os/os_alloc.h"
#include "network/security/authentication/auth_fixture.h"
#include "network/security/authentication/authentication_internal.h"
#include "support/temp_dir.h"

namespace {

using namespace authtest;

// The adapter state in toy is global and counts the calls of both ends, so each test starts from a
// fresh one. SetUp runs once per test, not once per table row: loops that compare counters or
// plant faults have to reset toy themselves.
class AuthService : public ::testing::Test {
 protected:
  void SetUp() override { toy = Toy(); }
};

TEST_F(AuthService, NothingConfiguredLeavesTheConnectionUnauthenticated) {
  Pair p;
  ASSERT_EQ(p.client.open(0, {}), 0);
  ASSERT_EQ(p.server.open(1, {}), 0);
  // The service counts as active even with nothing configured, so both ends still exchange their
  // packets, and the outcome "none" is negotiated rather than assumed.
  EXPECT_EQ(p.client.active, 1u);
  EXPECT_EQ(p.client.required, 0u);
  Outcome o = p.run();
  EXPECT_EQ(o.client, 0);
  EXPECT_EQ(o.server, 0);
  // The client offered nothing (the default table has a row, so the
  // status says adapters are possible); the server chose none.
  auto offer = p.client.sent.at(0);
  auto reply = p.server.last_block();
  // Two values are the version and the status. A choice would add the service's type and name
  // behind them.
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[1].first, NACOM_STATUS);
  EXPECT_EQ(reply[1].second, be16(NAU_STS_NONE));
  EXPECT_EQ(text(p.client.au()->service_nauctx), "");
  // Ending without a service is a success here: the state is the same as after a real negotiation,
  // and only the empty service name tells the two apart.
  EXPECT_EQ(p.client.au()->state_nauctx, uint32_t{NAU_ST_DONE});
  // Connect complete lets the context go when nothing was negotiated.
  EXPECT_EQ(nau_cco(&p.client.ctx), 0);
  EXPECT_EQ(nau_cco(&p.server.ctx), 0);
  EXPECT_EQ(p.client.au(), nullptr);
  EXPECT_EQ(p.server.au(), nullptr);
}

// The requirement is set on the server alone, so the client's empty offer is legal on its own side
// and the refusal can come only after the server has read it.
TEST_F(AuthService, AServerThatRequiresAuthenticationRefusesAnEmptyOffer) {
  Pair p;
  ASSERT_EQ(p.client.open(0, {}), 0);
  ASSERT_EQ(p.server.open(1, {"wirlex.authentication_required = TRUE"}), 0);
  EXPECT_EQ(p.server.required, 1u);
  Outcome o = p.run();
  EXPECT_EQ(o.server, NAE_NO_COMMON_ADAPTER);
  // The server's packet carries the error for the client.
  uint32_t done = 0;
  // The client has not yet read the refusal when run() returns. One more step reads that packet
  // and returns the server's error as the client's own result.
  EXPECT_EQ(p.client.step(&done), NAE_NO_COMMON_ADAPTER);
  EXPECT_EQ(p.server.au()->error_nauctx, NAE_NO_COMMON_ADAPTER);
}

// Each row opens one client and sends nothing: these settings are settled in open(). Requiring
// authentication while disabling it is an error wherever the two settings come from, parameters or
// connect descriptor.
TEST_F(AuthService, InitSettings) {
  const struct {
    std::vector<const char *> params;
    const char *condata;
    int32_t rc;
    uint32_t required;
    int32_t disabled;
    // It has a default so that just the row that hands over a table needs to name it.
    bool table = false;
  } cases[] = {
      {{"wirlex.authentication_services = (NONE)", "wirlex.authentication_required = TRUE"},
       nullptr, NAE_REQUIRED_DISABLED, 1, 1},
      {{"wirlex.authentication_services = (NONE)"}, nullptr, 0, 0, 1},
      // A disabled service still releases the table it was handed.
      {{"wirlex.authentication_services = (NONE)"}, nullptr, 0, 0, 1, true},
      {{"wirlex.authentication_services = (none)"}, nullptr, 0, 0, 1},
      // The connect descriptor decides over the parameters: an unlisted
      // word leaves authentication not required.
      {{"wirlex.authentication_required = TRUE"},
       "(DESCRIPTION=(SECURITY=(AUTHENTICATION_REQUIRED=maybe)))", 0, 0, 0},
      {{}, "(DESCRIPTION=(SECURITY=(AUTHENTICATION_REQUIRED=on)))", 0, 1, 0},
      {{}, "(DESCRIPTION=(SECURITY=(AUTHENTICATION_SERVICE=NONE)(AUTHENTICATION_REQUIRED=true)))",
       NAE_REQUIRED_DISABLED, 1, 1},
      // A value of the wrong kind fails the security global.
      {{"wirlex.authentication_required = PERHAPS"}, nullptr, NAE_PARAM_NOT_BOOLEAN, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.condata != nullptr ? c.condata : c.params.empty() ? "" : c.params[0]);
    End e;
    End peer;
    e.peer = &peer;
    EXPECT_EQ(e.open(0, c.params, c.table ? toy_table({"TOY1"}) : nullptr, c.table ? 1 : 0,
                     c.condata),
              c.rc);
    // A failed open must leave no authentication context behind, so the row ends here: the checks
    // below would read through a null pointer.
    if (c.rc != 0) {
      EXPECT_EQ(e.au(), nullptr);
      continue;
    }
    EXPECT_EQ(e.required, c.required);
    EXPECT_EQ(e.au()->disabled_nauctx, c.disabled);
  }
}

// The client's order decides and the server's list merely filters. For (TOY3, TOY1) against (TOY2,
// TOY1), TOY3 is passed over because the server does not list it, and TOY1 is taken although it
// stands second on both sides. ALL offers the rows of the client's table, of which this server
// accepts TOY2.
TEST_F(AuthService, TheServerTakesTheClientsFirstAdapterThatItHas) {
  const struct {
    const char *client, *server, *chosen;
  } cases[] = {
      {"(TOY2, TOY1)", "(TOY1, TOY2)", "TOY2"},
      {"(TOY1, TOY2)", "(TOY2, TOY1)", "TOY1"},
      {"(TOY3, TOY1)", "(TOY2, TOY1)", "TOY1"},
      {"ALL", "(TOY2)", "TOY2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.client);
    // Reset in every pass, since the counters below are compared with the calls of a single
    // negotiation.
    toy = Toy();
    Pair p;
    std::string cs = std::string("wirlex.authentication_services = ") + c.client;
    std::string ss = std::string("wirlex.authentication_services = ") + c.server;
    ASSERT_EQ(p.client.open(0, {cs.c_str()}, toy_table({"TOY1", "TOY2", "TOY3"}), 3), 0);
    ASSERT_EQ(p.server.open(1, {ss.c_str()}, toy_table({"TOY1", "TOY2", "TOY3"}), 3), 0);
    Outcome o = p.run();
    EXPECT_EQ(o.client, 0);
    EXPECT_EQ(o.server, 0);
    EXPECT_EQ(text(p.client.au()->service_nauctx), c.chosen);
    EXPECT_EQ(text(p.server.au()->service_nauctx), c.chosen);
    EXPECT_EQ(p.server.au()->type_nauctx, NAU_TYPE_ADAPTER);
    // Both ends count into the same toy, so 1 and 1 mean that the two together made one call of
    // each kind.
    EXPECT_EQ(toy.gets, 1);
    EXPECT_EQ(toy.validates, 1);
    // Both learnt the other's adapter information.
    EXPECT_EQ(p.server.au()->peeradinfo_nauctx[0], 0x01020304u);
    EXPECT_EQ(p.client.au()->peeradinfo_nauctx[1], 0xA0B0C0D0u);
    EXPECT_EQ(p.client.au()->state_nauctx, uint32_t{NAU_ST_DONE});
    EXPECT_EQ(p.server.au()->state_nauctx, uint32_t{NAU_ST_DONE});
    // Connect complete keeps a negotiated context.
    EXPECT_EQ(nau_cco(&p.client.ctx), 0);
    EXPECT_NE(p.client.au(), nullptr);
  }
  // toy was last reset at the start of the final pass, so the two disconnects belong to that pass
  // alone, one negotiation with two ends. The check stands after the loop because the pair has
  // been destroyed by then.
  EXPECT_EQ(toy.disconnects, 2);
}

// A row in the client's table is not an offer: without a configured service list TOY1 stays
// unmentioned. The server, which has it both configured and in its table, must still answer
// "none", and no adapter may be started on either side.
TEST_F(AuthService, AServerNeverChoosesAnAdapterTheClientDidNotOffer) {
  Pair p;
  ASSERT_EQ(p.client.open(0, {}, toy_table({"TOY1"}), 1), 0);
  ASSERT_EQ(p.server.open(1, {"wirlex.authentication_services = (TOY1)"}, toy_table({"TOY1"}), 1),
            0);
  Outcome o = p.run();
  EXPECT_EQ(o.client, 0);
  EXPECT_EQ(o.server, 0);
  auto reply = p.server.last_block(0);
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[1].second, be16(NAU_STS_NONE));
  EXPECT_EQ(toy.inits, 0);
}

TEST_F(AuthService, ConfiguredNamesTheTableLacksAreSkipped) {
  End e;
  End peer;
  e.peer = &peer;
  // The list and the table are intersected: NOPE is configured but has no row, TOY1 has a row but
  // is not configured, so TOY2 alone is left to offer.
  ASSERT_EQ(e.open(0, {"wirlex.authentication_services = (NOPE, TOY2)"}, toy_table({"TOY1", "TOY2"}),
                   2),
            0);
  uint32_t done = 0;
  ASSERT_EQ(e.step(&done), 0);
  auto block = e.last_block();
  // version, connection type, status, then one pair.
  ASSERT_EQ(block.size(), 5u);
  EXPECT_EQ(block[1].second, be16(NAU_CONN_CLIENT_SERVER));
  EXPECT_EQ(block[2].second, be16(NAU_STS_OPTIONAL));
  EXPECT_EQ(block[3].second, bytes{NAU_TYPE_ADAPTER});
  EXPECT_EQ(block[4].second, str("TOY2"));
  EXPECT_EQ(e.au()->alcount_nauctx, 1);
  // One name remains and TOY2 is 4 bytes long; the skipped NOPE must not be counted in either
  // total.
  EXPECT_EQ(e.au()->albytes_nauctx, 4);
  // Required, and nothing configured is there: the first step fails.
  End r;
  r.peer = &peer;
  ASSERT_EQ(r.open(0, {"wirlex.authentication_services = (NOPE)",
                       "wirlex.authentication_required = TRUE"},
                   toy_table({"TOY1"}), 1),
            0);
  // The client can tell by itself that it has nothing to offer, so it fails before any answer from
  // the peer. done is set together with the error, which tells the caller not to step again.
  EXPECT_EQ(r.step(&done), NAE_NONE_CONFIGURED);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(r.last_block().size(), 1u);  // the version; the status carries the error
  EXPECT_EQ(r.au()->error_nauctx, NAE_NONE_CONFIGURED);
}

// The client's release decides what the server may put in its reply. The rows sit on both sides of
// each limit: 0x02303000 still gets the mode and 0x02302FFF does not (7 values become 6);
// 0x01001001 still gets the adapter version and info word and 0x01001000 does not (6 become 4).
TEST_F(AuthService, OlderPeersGetNoAdapterInfoAndNoServerAuthenticationMode) {
  const struct {
    uint32_t client_release;
    size_t reply_values;  // in the server's first block
  } cases[] = {
      {NA_RELEASE, 7},     // version, status, type, name, adapter version, info word, mode
      {0x02303000u, 7},
      {0x02302FFFu, 6},    // no mode
      {0x01001001u, 6},
      {0x01001000u, 4},    // no adapter info either
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.client_release);
    toy = Toy();
    Pair p;
    // Set before open(), so that the end presents itself with this release from its first packet
    // on.
    p.client.release = c.client_release;
    ASSERT_EQ(p.client.open(0, {"wirlex.authentication_services = (TOY1)"}, toy_table({"TOY1"}), 1), 0);
    ASSERT_EQ(p.server.open(1, {"wirlex.authentication_services = (TOY1)"}, toy_table({"TOY1"}), 1), 0);
    uint32_t done = 0;
    // One step for each end is enough, as the server's first reply is what is examined; the
    // negotiation is left unfinished.
    ASSERT_EQ(p.client.step(&done), 0);
    ASSERT_EQ(p.server.step(&done), 0);
    EXPECT_EQ(p.server.last_block().size(), c.reply_values);
    // The limit itself is excluded: release 0x01001000 gives 0, the next higher one gives 1.
    EXPECT_EQ(p.server.au()->peerinfo_nauctx, c.client_release > 0x01001000u ? 1 : 0);
    EXPECT_EQ(p.server.au()->connversion_nauctx, c.client_release);
  }
}

// The client's setting, the adapter's support and the server's release together decide the mode.
// REQUESTED settles for "not in use" when support is lacking, while REQUIRED turns the same
// situation into a mismatch error.
TEST_F(AuthService, ServerAuthentication) {
  const struct {
    const char *client_mode;  // null: parameter absent
    bool sa;                  // the adapter supports it
    uint32_t server_release;
    int32_t client_rc;
    // The expected number of server credentials made, and equally of checks on them: each one made
    // must be checked once.
    int sacreds;
  } cases[] = {
      {"REQUIRED", true, NA_RELEASE, 0, 1},
      {"REQUESTED", true, NA_RELEASE, 0, 1},
      {"ON", true, NA_RELEASE, 0, 1},
      {nullptr, true, NA_RELEASE, 0, 0},  // absent: off
      {"OFF", true, NA_RELEASE, 0, 0},
      {"REQUESTED", false, NA_RELEASE, 0, 0},
      // Required without support on the client's own adapter.
      {"REQUIRED", false, NA_RELEASE, NAE_SA_MISMATCH, 0},
      // Required against a server too old to say its mode.
      {"REQUIRED", true, 0x02302000u, NAE_SA_MISMATCH, 0},
      {"SOMETIMES", true, NA_RELEASE, NAE_UNKNOWN_SA_VALUE, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.client_mode != nullptr ? c.client_mode : "(absent)");
    toy = Toy();
    // This has to follow the reset above, which would otherwise overwrite it. The flag holds for
    // both ends, as they share toy.
    toy.sa = c.sa;
    Pair p;
    p.server.release = c.server_release;
    std::vector<const char *> cp = {"wirlex.authentication_services = (TOY1)"};
    // Declared outside the branch because cp keeps a pointer into it, which must stay valid until
    // open() has read the parameters.
    std::string mode;
    if (c.client_mode != nullptr) {
      mode = std::string("wirlex.server_authentication = ") + c.client_mode;
      cp.push_back(mode.c_str());
    }
    ASSERT_EQ(p.client.open(0, cp, toy_table({"TOY1"}), 1), 0);
    ASSERT_EQ(p.server.open(1, {"wirlex.authentication_services = (TOY1)"}, toy_table({"TOY1"}), 1), 0);
    Outcome o = p.run();
    EXPECT_EQ(o.client, c.client_rc);
    // A mismatch is found by the client: the server ends with 0 even in the rows where the client
    // fails.
    EXPECT_EQ(o.server, 0);
    EXPECT_EQ(toy.sacreds, c.sacreds);
    EXPECT_EQ(toy.sachecks, c.sacreds);
    if (c.sacreds != 0) {
      EXPECT_EQ(p.client.au()->samode_nauctx, NAU_SA_IN_USE);
      EXPECT_EQ(p.server.au()->samode_nauctx, NAU_SA_IN_USE);
      ASSERT_FALSE(toy.seen.empty());
      // The server's proof must be the last thing recorded, after whatever the adapters saw
      // earlier in the exchange.
      EXPECT_EQ(toy.seen.back(), "SERVER PROOF");
    } else if (o.client == 0) {
      // The modes are compared only if the client succeeded; after a mismatch or an unknown value
      // this test makes no claim about them.
      EXPECT_EQ(p.client.au()->samode_nauctx, NAU_SA_NOT_IN_USE);
      EXPECT_EQ(p.server.au()->samode_nauctx, NAU_SA_NOT_IN_USE);
    }
  }
}

// An entry result of 1 means success, 0 is reported as NAE_ENTRY_FAILED, and another value is
// passed on as the error itself, as 12345 shows. All four failures strike before the adapter's
// init.
TEST_F(AuthService, AdapterSelectionFailures) {
  const struct {
    const char *label;
    std::vector<const char *> rows;
    int32_t entry_result;
    bool no_user;
    int32_t server_rc;
  } cases[] = {
      {"no entry function", {"NOENTRY"}, 1, false, NAE_ADAPTER_MISSING},
      {"entry failed", {"TOY1"}, 0, false, NAE_ENTRY_FAILED},
      {"entry error", {"TOY1"}, 12345, false, 12345},
      {"server adapter without user name or logon", {"TOY1"}, 1, true, NAE_NO_USER_SOURCE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    toy = Toy();
    Pair p;
    const std::string name = std::string("wirlex.authentication_services = (") + c.rows[0] + ")";
    ASSERT_EQ(p.client.open(0, {name.c_str()}, toy_table(c.rows), 1), 0);
    // The faults are planted after the client has been opened and before the server is, because
    // the failure is expected from the server's selection.
    toy.entry_result = c.entry_result;
    toy.no_user = c.no_user;
    ASSERT_EQ(p.server.open(1, {name.c_str()}, toy_table(c.rows), 1), 0);
    Outcome o = p.run();
    EXPECT_EQ(o.server, c.server_rc);
    EXPECT_EQ(toy.inits, 0);
  }
}

// The default table's security-server row: without a wallet (HOME names
// an empty directory) the adapter cannot start, which the service reports
// as a missing adapter on both sides.
TEST_F(AuthService, TheSecurityServerRowWithoutAWalletFailsAsAMissingAdapter) {
  testsupport::temp_dir empty{"morvex-nowallet"};
  const char *old = getenv("HOME");
  // A copy is needed: the pointer from getenv may no longer hold the old value once setenv has
  // replaced it. Afterwards old serves just to tell "unset" from "set".
  const std::string saved = old != nullptr ? old : "";
  setenv("HOME", empty.path().c_str(), 1);
  Pair p;
  ASSERT_EQ(p.client.open(0, {"wirlex.authentication_services = (VKF)"}), 0);
  ASSERT_EQ(p.server.open(1, {"wirlex.authentication_services = (VKF)"}), 0);
  // Opened without a table of its own, the context falls back on the library's default one, which
  // holds the VKF row.
  EXPECT_EQ(p.client.au()->table_nauctx, nautab);
  Outcome o = p.run();
  EXPECT_EQ(o.server, NAE_ADAPTER_MISSING);
  uint32_t done = 0;
  // The client does not find the fault itself in this step; it reads the server's error packet.
  EXPECT_EQ(p.client.step(&done), NAE_ADAPTER_MISSING);
  if (old != nullptr) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}

// The security server's adapter when its context cannot be allocated:
// the entry installs nothing and the selection fails with 12640; the next
// selection, with memory, passes the entry and reaches the adapter's start
// (which, without a wallet, fails as a missing adapter). The allocation
// failure is process-wide, so the selection runs in a child process.
TEST_F(AuthService, TheSecurityServerAdapterWithoutMemoryForItsContextFailsItsEntry) {
  testsupport::temp_dir empty{"morvex-nowallet"};
  EXPECT_EXIT(
      {
        setenv("HOME", empty.path().c_str(), 1);
        End e;
        bool ok = e.open(0, {"wirlex.authentication_services = (VKF)"}) == 0;
        nauctx *au = e.au();
        lxstp name{};
        ok = ok && au != nullptr && nam_ngcso(e.ctx.gbl_nactx, "VKF", 3, &name) == 0;
        if (ok) {
          // Armed only after the name has been looked up, so that the allocation that fails lies
          // inside nau_gse. It is disarmed straight after the call, before the second selection
          // needs memory.
          slallocfailnth(1);
          const int32_t failed = nau_gse(au, &name, NAU_TYPE_ADAPTER, false);
          slallocfailnth(0);
          // The failed selection must leave nothing half installed, since the next one runs on the
          // same context.
          ok = failed == NAE_ENTRY_FAILED && au->selected_nauctx == nullptr && au->ops_nauctx == nullptr &&
               au->adctx_nauctx == nullptr;
          if (!ok) fprintf(stderr, "first selection: %d\n", failed);
          const int32_t again = nau_gse(au, &name, NAU_TYPE_ADAPTER, false);
          // The return code is an error again, but a different one, and the operations are now
          // installed: this shows that the entry succeeded and the failure moved on to the
          // adapter's start.
          ok = ok && again == NAE_ADAPTER_MISSING && au->ops_nauctx != nullptr;
          // Checks made in the child do not reach the parent's test result, so the verdict travels
          // in the exit code and these messages only help to find the cause.
          if (!ok) fprintf(stderr, "second selection: %d\n", again);
        }
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AuthService, UnknownStatesAndStatuses) {
  End e;
  End peer;
  e.peer = &peer;
  ASSERT_EQ(e.open(0, {}), 0);
  // Forced by hand, as the normal course of calls would not put a client in this state. The step
  // must then report an error and set done instead of carrying on.
  e.au()->state_nauctx = 7;  // a server state on a client
  uint32_t done = 0;
  EXPECT_EQ(nau_ccn(&e.ctx, &done), NAE_AUTH_STATE);
  EXPECT_EQ(done, 1u);
  // A server reading a status no client sends.
  End s;
  End c;
  s.peer = &c;
  c.peer = &s;
  ASSERT_EQ(s.open(1, {}), 0);
  // This client is not opened: it gets a bare communication context, so that the test can write an
  // authentication block that a real client would not produce.
  ASSERT_EQ(nacomin(&c.ctx, &c, End::send, End::receive, &c.ctx.nacom_nactx), 0);
  nacomctx *ccx = c.ctx.nacom_nactx;
  // The values must be added in the order in which the server reads them: version, connection
  // type, status. The first two are valid, so that the server gets as far as the status.
  ASSERT_EQ(nacomsu(ccx, NA_SVC_AUTHENTICATION, NACOM_VERSION_STAMP, NA_RELEASE), 0);
  ASSERT_EQ(nacomsu(ccx, NA_SVC_AUTHENTICATION, NACOM_UB2, NAU_CONN_CLIENT_SERVER), 0);
  ASSERT_EQ(nacomsu(ccx, NA_SVC_AUTHENTICATION, NACOM_STATUS, 0x1234), 0);
  // Values are just collected until this call sends the packet; the server's step below needs it
  // to be there.
  ASSERT_EQ(nacomsn(ccx), 0);
  EXPECT_EQ(s.step(&done), NAE_BAD_CLIENT_STATUS);
  // And a connection type no client sends.
  End s2;
  // A new pair is used because the first server has already ended with an error.
  End c2;
  s2.peer = &c2;
  c2.peer = &s2;
  ASSERT_EQ(s2.open(1, {}), 0);
  ASSERT_EQ(nacomin(&c2.ctx, &c2, End::send, End::receive, &c2.ctx.nacom_nactx), 0);
  ccx = c2.ctx.nacom_nactx;
  ASSERT_EQ(nacomsu(ccx, NA_SVC_AUTHENTICATION, NACOM_VERSION_STAMP, NA_RELEASE), 0);
  ASSERT_EQ(nacomsu(ccx, NA_SVC_AUTHENTICATION, NACOM_UB2, 0xE0E3), 0);
  // The packet ends with the connection type that the server is to reject, so no status is added.
  ASSERT_EQ(nacomsn(ccx), 0);
  EXPECT_EQ(s2.step(&done), NAE_INTERNAL);
}

TEST_F(AuthService, ServerServerConnectionsAndTheProxyCredential) {
  // A server connecting for a client without a proxy credential says so
  // and offers nothing; the server then answers that none was chosen.
  Pair p;
  // Set before open(), as it determines the connection type and status of the client's first
  // packet.
  p.client.ctx.info_nactx.srvsrv_naconinfo = 1;
  ASSERT_EQ(p.client.open(0, {"wirlex.authentication_services = (TOY1)"}, toy_table({"TOY1"}), 1), 0);
  ASSERT_EQ(p.server.open(1, {"wirlex.authentication_services = (TOY1)"}, toy_table({"TOY1"}), 1), 0);
  uint32_t done = 0;
  ASSERT_EQ(p.client.step(&done), 0);
  auto block = p.client.last_block();
  // Version, connection type and status, with no type and name pairs behind them, although TOY1 is
  // both configured and in the table.
  ASSERT_EQ(block.size(), 3u);
  EXPECT_EQ(block[1].second, be16(NAU_CONN_SERVER_SERVER));
  EXPECT_EQ(block[2].second, be16(NAU_STS_PROXY));
  ASSERT_EQ(p.server.step(&done), 0);
  // With nothing offered there is nothing further to exchange, so the server is finished after its
  // first step.
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(p.server.au()->conntype_nauctx, NAU_CONN_SERVER_SERVER);
  EXPECT_EQ(p.server.last_block()[1].second, be16(NAU_STS_NONE));
}

}  // namespace

namespace {

using namespace authtest;

// The test adapter's tables, which a caller hands in.
TEST(AuthServiceTestTables, NegotiationThroughTheTestAdapter) {
  // Rows three and four differ in the table alone. With TEST2 the server admits that its side is
  // off, so the client fails by itself with a mismatch. With TEST3 the mode is agreed as in use
  // and the refusal comes later, so both ends fail.
  const struct {
    const char *label;
    const nauthtab *table;
    int32_t rows;
    const char *client_services, *server_services;
    std::vector<const char *> client_params, server_params;
    int32_t client_rc, server_rc;
    const char *chosen;
    int32_t samode;  // the client's, after the exchange
  } cases[] = {
      {"client order wins", nautab2, nautabtnum, "(TEST2, TEST1)", "(TEST1, TEST2)", {}, {}, 0, 0,
       "TEST2", NAU_SA_NOT_IN_USE},
      {"server authentication in use", nautab3, nautabhnum, "(TEST3)", "(TEST3)",
       {"wirlex.server_authentication = REQUIRED"}, {}, 0, 0, "TEST3", NAU_SA_IN_USE},
      {"server disabled it, client requires it", nautab2, nautabtnum, "(TEST2)", "(TEST2)",
       {"wirlex.server_authentication = REQUIRED"}, {"wirlex.test_server_sa_enabled = FALSE"},
       NAE_SA_MISMATCH, 0, "TEST2", NAU_SA_NOT_IN_USE},
      {"adapter claims support, then refuses", nautab3, nautabhnum, "(TEST3)", "(TEST3)",
       {"wirlex.server_authentication = REQUIRED"}, {"wirlex.test_server_sa_enabled = FALSE"},
       NAE_SA_DISABLED, NAE_SA_DISABLED, "TEST3", NAU_SA_IN_USE},
      {"one instance, no control: required fails on the client", nautab1, nautabonum, "(TEST1)",
       "(TEST1)", {"wirlex.server_authentication = REQUIRED"}, {}, NAE_SA_MISMATCH, 0, "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    Pair p;
    std::string cs = std::string("wirlex.authentication_services = ") + c.client_services;
    std::string ss = std::string("wirlex.authentication_services = ") + c.server_services;
    // Copies, because the service lists appended below live in strings of this pass.
    std::vector<const char *> cp = c.client_params, sp = c.server_params;
    cp.push_back(cs.c_str());
    sp.push_back(ss.c_str());
    ASSERT_EQ(p.client.open(0, cp, const_cast<nauthtab *>(c.table), c.rows), 0);
    ASSERT_EQ(p.server.open(1, sp, const_cast<nauthtab *>(c.table), c.rows), 0);
    Outcome o = p.run();
    EXPECT_EQ(o.server, c.server_rc);
    // A client that has already failed is not stepped again, which keeps its own error for the
    // comparison.
    if (o.server != 0 && o.client == 0) {
      // The client learns the server's failure from its next packet.
      uint32_t done = 0;
      o.client = p.client.step(&done);
    }
    EXPECT_EQ(o.client, c.client_rc);
    // An empty name marks the row in which the choice is not examined; its expected mode is then
    // not compared either.
    if (*c.chosen == '\0') continue;
    EXPECT_EQ(text(p.client.au()->service_nauctx), c.chosen);
    EXPECT_EQ(text(p.server.au()->service_nauctx), c.chosen);
    // Compared in failing rows too: the mode is settled before a later refusal, so it can read "in
    // use" on a client that ended with an error.
    EXPECT_EQ(p.client.au()->samode_nauctx, c.samode);
    if (c.client_rc == 0 && c.server_rc == 0) {
      EXPECT_EQ(p.client.au()->state_nauctx, uint32_t{NAU_ST_DONE});
      EXPECT_EQ(p.server.au()->state_nauctx, uint32_t{NAU_ST_DONE});
    }
  }
}

}  // namespace

namespace {

using namespace authtest;

// A protocol name in the service list competes with the adapters under the same rule: the client
// names tcps first, so it wins although the server prefers TOY1. No adapter is started for it.
TEST(AuthServiceProtocol, ATransportThatVouchesIsChosenWithoutAnAdapter) {
  toy = Toy();
  Pair p;
  p.client.protocol = "tcps";
  p.server.protocol = "tcps";
  ASSERT_EQ(p.client.open(0, {"wirlex.authentication_services = (tcps, TOY1)"},
                          toy_table({"TOY1"}), 1),
            0);
  ASSERT_EQ(p.server.open(1, {"wirlex.authentication_services = (TOY1, tcps)"},
                          toy_table({"TOY1"}), 1),
            0);
  Outcome o = p.run();
  EXPECT_EQ(o.client, 0);
  EXPECT_EQ(o.server, 0);
  auto offer = p.client.last_block(0);
  // Three leading values (version, connection type, status) and two pairs of type and name make 7,
  // with the pairs in the configured order.
  ASSERT_EQ(offer.size(), 7u);
  EXPECT_EQ(offer[3].second, bytes{NAU_TYPE_PROTOCOL});
  EXPECT_EQ(offer[4].second, str("tcps"));
  EXPECT_EQ(offer[5].second, bytes{NAU_TYPE_ADAPTER});
  EXPECT_EQ(offer[6].second, str("TOY1"));
  uint32_t done = 0;
  for (End *e : {&p.client, &p.server}) {
    EXPECT_EQ(e->au()->type_nauctx, NAU_TYPE_PROTOCOL);
    EXPECT_EQ(text(e->au()->service_nauctx), "tcps");
    EXPECT_EQ(e->au()->state_nauctx, uint32_t{NAU_ST_DONE});
  }
  EXPECT_EQ(toy.inits, 0);
  // Without configured services only the protocol is offered.
  End lone;
  End peer;
  lone.peer = &peer;
  lone.protocol = "tcps";
  ASSERT_EQ(lone.open(0, {}, toy_table({"TOY1"}), 1), 0);
  ASSERT_EQ(lone.step(&done), 0);
  // One pair this time, 3 + 2 values: the protocol offers itself, while the TOY1 row is left out
  // because it was not configured.
  ASSERT_EQ(lone.last_block().size(), 5u);
  EXPECT_EQ(lone.last_block()[4].second, str("tcps"));
}

TEST(AuthServiceProxy, AnOutboundProxyCarriesTheInboundAdapterOver) {
  toy = Toy();
  // Declared before the outbound pair and so destroyed after it, as the outbound client keeps
  // pointers into this server's contexts.
  Pair in;
  ASSERT_EQ(in.client.open(0, {"wirlex.authentication_services = (TOY1)"}, toy_table({"TOY1"}), 1), 0);
  ASSERT_EQ(in.server.open(1, {"wirlex.authentication_services = (TOY1)"}, toy_table({"TOY1"}), 1), 0);
  ASSERT_EQ(in.run().server, 0);
  ASSERT_EQ(text(in.server.au()->service_nauctx), "TOY1");
  // The server connects onwards for its client (dedicated server).
  Pair out;
  out.client.ctx.proxy_nactx = 1;
  // Both fields must be set before open(), which links the inbound context and takes over its
  // service name; the checks after open() see them before any packet is sent.
  out.client.ctx.info_nactx.inbound_naconinfo = &in.server.ctx;
  // No service is configured here, so the TOY1 found below can come only from the inbound
  // connection.
  ASSERT_EQ(out.client.open(0, {}, toy_table({"TOY1"}), 1), 0);
  EXPECT_EQ(out.client.au()->inbound_nauctx, in.server.au());
  EXPECT_EQ(text(out.client.au()->service_nauctx), "TOY1");
  EXPECT_EQ(out.client.active, 1u);
  ASSERT_EQ(out.server.open(1, {"wirlex.authentication_services = (TOY1)"}, toy_table({"TOY1"}), 1),
            0);
  Outcome o = out.run();
  EXPECT_EQ(o.client, 0);
  EXPECT_EQ(o.server, 0);
  EXPECT_EQ(text(out.server.au()->service_nauctx), "TOY1");
  // The multi-threaded server's proxy is not active by itself.
  End mts;
  End peer;
  mts.peer = &peer;
  mts.ctx.proxy_nactx = 2;
  mts.ctx.info_nactx.inbound_naconinfo = &in.server.ctx;
  ASSERT_EQ(mts.open(0, {}, toy_table({"TOY1"}), 1), 0);
  // The same inbound connection as above, differing in the proxy mode: 2 leaves the service
  // inactive where 1 made it active.
  EXPECT_EQ(mts.active, 0u);
}

// Two conditions are tested in turn: the transport flag must be set, and an inbound service name
// must match the protocol. Each has its own error code for mode 1 (dedicated) and mode 2 (shared).
TEST(AuthServiceProxy, ProxyChecksOfAVouchingTransport) {
  const struct {
    uint32_t mode;
    uint32_t flag2;
    int32_t rc;
  } cases[] = {
      {1, 0, NAE_PROXY_FLAG_DEDICATED},
      {2, 0, NAE_PROXY_FLAG_SHARED},
      {1, 1, 0},
      {2, 1, 0},
  };
  // The inbound connection vouched for by the same transport: its service
  // name is the protocol's, and a different one of the same length fails.
  {
    End in;
    End peer;
    in.peer = &peer;
    ASSERT_EQ(in.open(1, {}), 0);
    lxstp other{};
    ASSERT_EQ(nam_ngcso(in.ctx.gbl_nactx, "tcpx", 4, &other), 0);
    // Planted directly, as no negotiation has taken place on this end. It has 4 characters like
    // tcps, so a comparison of lengths alone would not notice the difference.
    in.au()->service_nauctx = other;
    for (uint32_t mode : {1u, 2u}) {
      End e;
      e.peer = &peer;
      e.protocol = "tcps";
      e.ctx.proxy_nactx = mode;
      // The flag is set so that open() gets past the flag check and fails on the name.
      e.ctx.info_nactx.tflags2_naconinfo = 1;
      e.ctx.info_nactx.inbound_naconinfo = &in.ctx;
      EXPECT_EQ(e.open(0, {}), mode == 1 ? NAE_PROXY_NAME_DEDICATED : NAE_PROXY_NAME_SHARED);
    }
    // The planted name is removed before the end is torn down, which then does not run with a
    // service it did not negotiate.
    in.au()->service_nauctx = lxstp{};
  }
  for (const auto &c : cases) {
    // Mode and flag packed into one number for the trace: mode 2 with flag 1 shows as 21.
    SCOPED_TRACE(c.mode * 10 + c.flag2);
    End e;
    End peer;
    e.peer = &peer;
    e.protocol = "tcps";
    e.ctx.proxy_nactx = c.mode;
    e.ctx.info_nactx.tflags2_naconinfo = c.flag2;
    // No inbound connection is given in these rows, so there is no name to compare and the flag
    // alone decides.
    EXPECT_EQ(e.open(0, {}, toy_table({"TOY1"}), 1), c.rc);
  }
}

}  // namespace
