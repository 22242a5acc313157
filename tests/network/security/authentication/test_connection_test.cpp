// The test adapter on a negotiated connection: client and server exchange
// its fixed texts (with server authentication when both sides take it),
// and the requests then work on the contexts the negotiation left.
#include <string>
#include <vector>

#include "network/security/authentication/auth_fixture.h"
#include "network/security/authentication/requests.h"
#include "network/security/authentication/test_adapter.h"
#include "network/security/common/name_strings.h"

namespace {

using authtest::bytes;
using authtest::Pair;

const int32_t variants[] = {0, 1, 2};

// A caller's table of test adapter rows TEST1..TEST3 of the given
// variants (the context that takes it frees it).
nauthtab *test_table(const std::vector<int> &which) {
  static const char *names[] = {"TEST1", "TEST2", "TEST3"};
  auto *t = static_cast<nauthtab *>(calloc(which.size() + 1, sizeof(nauthtab)));
  for (size_t i = 0; i < which.size(); ++i)
    t[i] = {names[which[i]], 5, nautest, &variants[which[i]], 4, "naut", "nautest"};
  t[which.size()] = {"DO NOT REMOVE", 0, nullptr, nullptr, 0, "", ""};
  return t;
}

// The strings of an end's authentication blocks over all packets sent.
std::vector<std::string> texts_sent(const authtest::End &e) {
  std::vector<std::string> out;
  for (const bytes &p : e.sent)
    authtest::each_auth_item(p, [&](uint16_t type, const uint8_t *data, uint16_t len) {
      if (type == NACOM_STRING || type == NACOM_RAW)
        out.emplace_back(reinterpret_cast<const char *>(data), len);
    });
  return out;
}

std::vector<const char *> settings(const char *services, std::vector<const char *> more = {}) {
  std::vector<const char *> v{services, "wirlex.authentication_test_database_name = DB",
                              "wirlex.authentication_wwbn_xexk_name = WWBN_XEXK"};
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

int g_connection_username_calls = 0;
int32_t counting_connection_username(nauctx *ctx, nlstrret *buf) {
  ++g_connection_username_calls;
  return naut1funcvec.username_naufuncvec(ctx, buf);
}

TEST(TestConnection, TheTestAdapterAuthenticatesAndAnswersRequests) {
  Pair p;
  ASSERT_EQ(p.client.open(NA_ROLE_CLIENT, settings("wirlex.authentication_services = (TEST1)"),
                          test_table({0}), 1),
            0);
  ASSERT_EQ(p.server.open(NA_ROLE_SERVER, settings("wirlex.authentication_services = (TEST1)"),
                          test_table({0}), 1),
            0);
  authtest::Outcome o = p.run();
  ASSERT_EQ(o.client, 0);
  ASSERT_EQ(o.server, 0);
  EXPECT_EQ(texts_sent(p.client),
            (std::vector<std::string>{"TEST1", "TEST CREDENTIALS", "CLIENT RESPONSE 1"}));
  EXPECT_EQ(texts_sent(p.server), (std::vector<std::string>{"TEST1", "SERVER RESPONSE 1"}));

  nauctx *au = p.server.au();
  ASSERT_NE(au, nullptr);
  const lxstp *svc = nullptr;
  ASSERT_EQ(nau_gat(au, &svc), 0);
  EXPECT_EQ(authtest::text(*svc), "TEST1");
  // The second user name comes from the cache.
  naufuncvec vec = *au->ops_nauctx;
  vec.username_naufuncvec = counting_connection_username;
  au->ops_nauctx = &vec;
  g_connection_username_calls = 0;
  for (int i = 0; i < 2; ++i) {
    char buf[32];
    nlstrret ret{buf, sizeof buf, 0, 0};
    ASSERT_EQ(nau_gnm(au, &ret), 0);
    EXPECT_EQ(std::string(buf, ret.strlen_nlstrret), "WWBN_XEXK");
  }
  EXPECT_EQ(g_connection_username_calls, 1);
  // Client roles through role fetch, in fetch order.
  naurolerec rec{};
  ASSERT_EQ(nam_ngcso(au->gbl_nauctx, "DB", 2, &rec.second_naurolerec), 0);
  ASSERT_EQ(nau_frl(au, NAU_CTL_CLIENT_ROLES, &rec), 0);
  ASSERT_EQ(rec.count_naurolerec, 33u);
  EXPECT_EQ(authtest::text(rec.roles_naurolerec[0].name_naurole), "ROLEX");
  EXPECT_EQ(authtest::text(rec.roles_naurolerec[32].name_naurole), "ZELTEST_ROLE");
  for (uint32_t i = 0; i < rec.count_naurolerec; ++i)
    nau_freename(&rec.roles_naurolerec[i].name_naurole);
  free(rec.roles_naurolerec);
  au->ops_nauctx = &naut1funcvec;
}

TEST(TestConnection, ServerAuthenticationWithTheTestAdapter) {
  const struct {
    std::vector<int> table;
    const char *server_sa;  // the server's enabled setting, null: none
    int32_t client, server;
    bool exchanged;
  } cases[] = {
      {{0, 1}, nullptr, 0, 0, true},
      // Variant 1 asks its setting before the exchange: no support, and
      // the client that requires it fails.
      {{0, 1}, "wirlex.test_server_sa_enabled = FALSE", NAE_SA_MISMATCH, 0, false},
      // Variant 2 claims support and finds the setting at exchange time.
      {{0, 1, 2}, "wirlex.test_server_sa_enabled = FALSE", 0, NAE_SA_DISABLED, false},
  };
  for (const auto &c : cases) {
    const char *svc = c.table.size() == 2 ? "wirlex.authentication_services = (TEST2)"
                                          : "wirlex.authentication_services = (TEST3)";
    Pair p;
    ASSERT_EQ(p.client.open(NA_ROLE_CLIENT,
                            settings(svc, {"wirlex.server_authentication = REQUIRED"}),
                            test_table(c.table), static_cast<int32_t>(c.table.size())),
              0);
    std::vector<const char *> more;
    if (c.server_sa != nullptr) more.push_back(c.server_sa);
    ASSERT_EQ(p.server.open(NA_ROLE_SERVER, settings(svc, more), test_table(c.table),
                            static_cast<int32_t>(c.table.size())),
              0);
    authtest::Outcome o = p.run();
    EXPECT_EQ(o.client, c.client) << svc;
    EXPECT_EQ(o.server, c.server) << svc;
    const std::vector<std::string> ct = texts_sent(p.client), st = texts_sent(p.server);
    if (c.exchanged) {
      EXPECT_EQ(ct, (std::vector<std::string>{"TEST2", "TEST CREDENTIALS", "CLIENT RESPONSE 1",
                                              "REQUESTING SA CREDENTIALS", "SA CREDENTIALS OK"}));
      EXPECT_EQ(st, (std::vector<std::string>{"TEST2", "SERVER RESPONSE 1", "LET'S DO SA!",
                                              "SENDING SA CREDENTIALS"}));
    }
  }
}

// A connection that negotiated no adapter has nothing to save.
TEST(TestConnection, SavingAConnectionWithoutAServiceReportsSavedZero) {
  Pair p;
  ASSERT_EQ(p.client.open(NA_ROLE_CLIENT, {}), 0);
  ASSERT_EQ(p.server.open(NA_ROLE_SERVER, {}), 0);
  authtest::Outcome o = p.run();
  ASSERT_EQ(o.client, 0);
  ASSERT_EQ(o.server, 0);
  nactx target{};
  uint32_t saved = 7;
  auto alloc = [](void *, size_t n) -> void * { return malloc(n); };
  auto release = [](void *, void *ptr) { free(ptr); };
  EXPECT_EQ(nau_scx(&p.server.ctx, alloc, release, nullptr, &target, &saved), 0);
  EXPECT_EQ(saved, 0u);
  EXPECT_EQ(target.nau_nactx, nullptr);
}

}  // namespace
