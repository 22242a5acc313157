// Requests on a connection that negotiated the test adapter: the user name
// and its cache, names under protocol authentication, client roles
// gathered through role fetch, and the adapter result convention.
#include <string>
#include <vector>

#include "network/security/authentication/authentication.h"
#include "network/security/authentication/test_adapter_fixture.h"

namespace {

using authtest::AdapterContext;

// Calls of the user name operation, counted by a vector that is the test
// adapter's with that slot wrapped.
int g_username_calls = 0;
int32_t counting_username(nauctx *ctx, nlstrret *buf) {
  ++g_username_calls;
  return naut1funcvec.username_naufuncvec(ctx, buf);
}

// A role fetch that never ends, for the gathering's limit.
int g_fetches = 0;
int32_t endless_fetch(nauctx *, naurfrec *rec) {
  ++g_fetches;
  nlstreturn("R", 1, rec->buf_naurfrec);
  rec->default_naurfrec = 1;
  return 1;
}
// A role fetch that reports a failure after two roles.
int32_t failing_fetch(nauctx *, naurfrec *rec) {
  if (++g_fetches > 2) return 0;
  nlstreturn("R", 1, rec->buf_naurfrec);
  return 1;
}
// Answers with a fixed value.
int32_t g_answer = 1;
int32_t answer_control(nauctx *, int32_t, void *) { return g_answer; }

class Requests : public AdapterContext {
 protected:
  void SetUp() override {
    AdapterContext::SetUp();
    g_username_calls = 0;
    g_fetches = 0;
    enter(1);
    vec = *au.ops_nauctx;
    au.ops_nauctx = &vec;
  }
  naufuncvec vec{};
};

TEST_F(Requests, TheSecondUserNameComesFromTheCache) {
  vec.username_naufuncvec = counting_username;
  char buf[64];
  nlstrret ret{buf, sizeof buf, 0, 0};
  ASSERT_EQ(nau_gnm(&au, &ret), 0);
  EXPECT_EQ(std::string(buf, ret.strlen_nlstrret), "WWBN_XEXK");
  EXPECT_EQ(g_username_calls, 1);
  EXPECT_EQ(text(au.username_nauctx), "WWBN_XEXK");
  EXPECT_EQ(au.username_nauctx.lxstpbeg.lxstpcon, reinterpret_cast<uint8_t *>(userbuf));
  // The setting changes; the cached name stays what the adapter said.
  params = {"wirlex.authentication_wwbn_xexk_name = OTHER"};
  reload();
  memset(buf, 0, sizeof buf);
  ASSERT_EQ(nau_gnm(&au, &ret), 0);
  EXPECT_EQ(std::string(buf, ret.strlen_nlstrret), "WWBN_XEXK");
  EXPECT_EQ(g_username_calls, 1);
  // A buffer too small for the cached name.
  nlstrret small{buf, 4, 0, 0};
  EXPECT_EQ(nau_gnm(&au, &small), NAE_BUFFER_SMALL);
  EXPECT_EQ(g_username_calls, 1);
}

TEST_F(Requests, AUserNameThatDidNotFitIsNotCached) {
  vec.username_naufuncvec = counting_username;
  char buf[64];
  nlstrret small{buf, 4, 0, 0};
  EXPECT_EQ(nau_gnm(&au, &small), NAE_BUFFER_SMALL);
  EXPECT_EQ(au.username_nauctx.lxstpsiz, 0u);
  nlstrret ret{buf, sizeof buf, 0, 0};
  ASSERT_EQ(nau_gnm(&au, &ret), 0);
  EXPECT_EQ(g_username_calls, 2);
}

// A user name longer than the context's 30-byte buffer is kept whole in
// text of its own, and handed out whole from the cache.
TEST_F(Requests, AUserNameLongerThanTheBufferIsKeptWhole) {
  const std::string longname(45, 'L');
  const std::string setting = "wirlex.authentication_wwbn_xexk_name = " + longname;
  params = {setting.c_str()};
  reload();
  vec.username_naufuncvec = counting_username;
  char buf[64];
  nlstrret ret{buf, sizeof buf, 0, 0};
  ASSERT_EQ(nau_gnm(&au, &ret), 0);
  EXPECT_EQ(text(au.username_nauctx), longname);
  EXPECT_NE(au.username_nauctx.lxstpbeg.lxstpcon, reinterpret_cast<uint8_t *>(userbuf));
  memset(buf, 0, sizeof buf);
  ASSERT_EQ(nau_gnm(&au, &ret), 0);
  EXPECT_EQ(std::string(buf, ret.strlen_nlstrret), longname);
  EXPECT_EQ(g_username_calls, 1);
}

TEST_F(Requests, NamesUnderProtocolAuthenticationAndWithoutAnAdapter) {
  const struct {
    uint8_t type;
    uint16_t conntype;
    int32_t rc;
  } cases[] = {
      {NAU_TYPE_PROTOCOL, NAU_CONN_CLIENT_SERVER, NAE_PROTOCOL_AUTHENTICATED},
      {NAU_TYPE_PROTOCOL, NAU_CONN_SERVER_SERVER, NAE_NOT_SUPPORTED},
      {NAU_TYPE_NONE, NAU_CONN_CLIENT_SERVER, NAE_NOT_SUPPORTED},
      {7, NAU_CONN_CLIENT_SERVER, 0},
  };
  vec.username_naufuncvec = counting_username;
  for (const auto &c : cases) {
    au.type_nauctx = c.type;
    au.conntype_nauctx = c.conntype;
    char buf[64];
    nlstrret ret{buf, sizeof buf, 0, 0};
    EXPECT_EQ(nau_gnm(&au, &ret), c.rc) << int(c.type);
    EXPECT_EQ(ret.strlen_nlstrret, 0u);
    lxstp first{}, second{};
    EXPECT_EQ(nau_genm(&au, NAU_CTL_CLIENT_NAMES, &first, &second), c.rc) << int(c.type);
    EXPECT_EQ(second.lxstpsiz, 0u);
  }
  EXPECT_EQ(g_username_calls, 0);
}

TEST_F(Requests, ClientNamesFallBackToTheUserNameAndAreCached) {
  vec.username_naufuncvec = counting_username;
  lxstp first{}, second{};
  ASSERT_EQ(nau_genm(&au, NAU_CTL_CLIENT_NAMES, &first, &second), 0);
  EXPECT_EQ(first.lxstpsiz, 0u);
  EXPECT_EQ(text(second), "WWBN_XEXK");
  EXPECT_EQ(text(au.clientname_nauctx), "WWBN_XEXK");
  nau_freename(&second);
  ASSERT_EQ(nau_genm(&au, NAU_CTL_CLIENT_NAMES, &first, &second), 0);
  EXPECT_EQ(text(second), "WWBN_XEXK");
  nau_freename(&second);
  EXPECT_EQ(g_username_calls, 1);
  // Peer and server names the test adapter does not know.
  EXPECT_EQ(nau_genm(&au, NAU_CTL_PEER_NAME, &first, &second), NAE_NOT_SUPPORTED);
  EXPECT_EQ(nau_genm(&au, NAU_CTL_SERVER_NAME, &first, &second), NAE_NOT_SUPPORTED);
  EXPECT_EQ(nau_genm(&au, 3, &first, &second), NAE_NOT_SUPPORTED);
  // Any other control failure is a refusal.
  vec.control_naufuncvec = answer_control;
  g_answer = 0;
  EXPECT_EQ(nau_genm(&au, NAU_CTL_PEER_NAME, &first, &second), NAE_CREDENTIALS_REFUSED);
}

TEST_F(Requests, ClientRolesGatheredThroughRoleFetchKeepFetchOrder) {
  // Fetch the roles one by one first, then as a list: the same order.
  std::vector<std::string> fetched;
  char buf[64];
  nlstrret ret{buf, sizeof buf, 0, 0};
  naurfrec frec{};
  frec.database_naurfrec = name("DB");
  frec.buf_naurfrec = &ret;
  while (nau_rfc(&au, &frec) == 0) fetched.emplace_back(buf, ret.strlen_nlstrret);
  EXPECT_EQ(nau_rcf(&au), 0);
  ASSERT_EQ(fetched.size(), 33u);

  naurolerec rec{};
  rec.client_naurolerec = name("WWBN_XEXK");
  rec.second_naurolerec = name("DB");
  ASSERT_EQ(nau_frl(&au, NAU_CTL_CLIENT_ROLES, &rec), 0);
  ASSERT_EQ(rec.count_naurolerec, fetched.size());
  for (uint32_t i = 0; i < rec.count_naurolerec; ++i)
    EXPECT_EQ(text(rec.roles_naurolerec[i].name_naurole), fetched[i]) << i;
  EXPECT_EQ(text(rec.roles_naurolerec[4].name_naurole), "ROLE1");
  EXPECT_EQ(rec.roles_naurolerec[4].default_naurole, 1);
  EXPECT_EQ(rec.roles_naurolerec[4].admin_naurole, 1);
  for (uint32_t i = 0; i < rec.count_naurolerec; ++i)
    nau_freename(&rec.roles_naurolerec[i].name_naurole);
  free(rec.roles_naurolerec);
  // The fetch was closed: a new fetch starts at the top.
  ASSERT_EQ(nau_rfc(&au, &frec), 0);
  EXPECT_EQ(std::string(buf, ret.strlen_nlstrret), "ROLEX");
  EXPECT_EQ(nau_rcf(&au), 0);
  // Only client roles are gathered.
  naurolerec other{};
  EXPECT_EQ(nau_frl(&au, NAU_CTL_SERVER_ROLES, &other), NAE_NOT_SUPPORTED);
  EXPECT_EQ(other.roles_naurolerec, nullptr);
}

// Past 255 roles the gathering stops with an error: nothing is written
// beyond its array and nothing is handed out.
TEST_F(Requests, GatheringStopsWithAnErrorPastTheRoleLimit) {
  vec.rolefetch_naufuncvec = endless_fetch;
  naurolerec rec{};
  EXPECT_EQ(nau_frl(&au, NAU_CTL_CLIENT_ROLES, &rec), NAE_ROLE_FETCH);
  EXPECT_EQ(g_fetches, static_cast<int>(NAU_MAX_ROLES) + 1);
  EXPECT_EQ(rec.roles_naurolerec, nullptr);
  EXPECT_EQ(rec.count_naurolerec, 0u);
  // A fetch failure ends the list with the fetch's error.
  g_fetches = 0;
  vec.rolefetch_naufuncvec = failing_fetch;
  EXPECT_EQ(nau_frl(&au, NAU_CTL_CLIENT_ROLES, &rec), NAE_ROLE_FETCH);
  EXPECT_EQ(rec.roles_naurolerec, nullptr);
  // A control that knows the request answers for itself.
  vec.control_naufuncvec = answer_control;
  g_answer = 1;
  EXPECT_EQ(nau_frl(&au, NAU_CTL_CLIENT_ROLES, &rec), 0);
  g_answer = 0;
  EXPECT_EQ(nau_frl(&au, NAU_CTL_CLIENT_ROLES, &rec), NAE_ROLE_FETCH);
  g_answer = 12345;
  EXPECT_EQ(nau_frl(&au, NAU_CTL_CLIENT_ROLES, &rec), NAE_ROLE_FETCH);
}

TEST_F(Requests, AdapterAnswersBecomeErrorNumbers) {
  EXPECT_EQ(nau_cnv(&au, 1), NAE_NOT_SUPPORTED);
  EXPECT_EQ(nau_cnv(nullptr, 1), NAE_NO_CONTEXT);
  vec.control_naufuncvec = answer_control;
  const struct {
    int32_t answer, rc;
  } cases[] = {{1, 0}, {0, NAE_CONTROL_FAILED}, {12345, 12345}};
  for (const auto &c : cases) {
    g_answer = c.answer;
    EXPECT_EQ(nau_ctl(&au, 99, nullptr), c.rc);
  }
  vec.control_naufuncvec = nullptr;
  EXPECT_EQ(nau_ctl(&au, 6, nullptr), NAE_NOT_SUPPORTED);
  vec.username_naufuncvec = nullptr;
  char buf[8];
  nlstrret ret{buf, sizeof buf, 0, 0};
  EXPECT_EQ(nau_gnm(&au, &ret), NAE_NO_USER_NAME);
  naurfrec frec{};
  EXPECT_EQ(nau_rfc(&au, &frec), NAE_BUFFER_SMALL);  // no buffer for the name
  vec.rolefetch_naufuncvec = nullptr;
  frec.buf_naurfrec = &ret;
  EXPECT_EQ(nau_rfc(&au, &frec), NAE_NOT_SUPPORTED);
  vec.logon_naufuncvec = nullptr;
  int32_t flag = 0;
  EXPECT_EQ(nau_lon(&au, nullptr, nullptr, nullptr, &flag, 0), NAE_NOT_SUPPORTED);
  // The service name in use.
  const lxstp *svc = nullptr;
  ASSERT_EQ(nau_gat(&au, &svc), 0);
  EXPECT_EQ(text(*svc), "TEST1");
  memset(&au.service_nauctx, 0, sizeof au.service_nauctx);
  EXPECT_EQ(nau_gat(&au, &svc), NAE_NOT_SUPPORTED);
}

TEST_F(Requests, LogonAsARoleOfTheAuthenticatedUser) {
  char buf[64];
  nlstrret ret{buf, sizeof buf, 0, 0};
  ASSERT_EQ(nau_gnm(&au, &ret), 0);
  lxstp role = name("role"), db = name("GLOBAL"), user = name("WWBN_XEXK");
  // The user's name is checked as a role of the database: not one of the
  // table's, so the flag stays as it was.
  int32_t flag = 7;
  EXPECT_EQ(nau_lon(&au, &role, &db, &user, &flag, 0), 0);
  EXPECT_EQ(flag, 7);
}

}  // namespace

namespace {

using authtest::AdapterContext;

// The caller's allocator of saved contexts, counting what is outstanding.
struct Pool {
  int live = 0;
  int fail_at = 0;  // the n-th allocation fails (0: none)
  int calls = 0;
};
void *pool_alloc(void *data, size_t size) {
  auto *p = static_cast<Pool *>(data);
  if (++p->calls == p->fail_at) return nullptr;
  ++p->live;
  return malloc(size);
}
void pool_free(void *data, void *ptr) {
  --static_cast<Pool *>(data)->live;
  free(ptr);
}

class SavedContext : public AdapterContext {};

TEST_F(SavedContext, AConnectionWithoutAServiceSavesNothing) {
  Pool pool;
  nactx target{};
  target.nau_nactx = &pool;  // stale: the save clears it
  uint32_t saved = 7;
  // No authentication context.
  nactx bare{};
  EXPECT_EQ(nau_scx(&bare, pool_alloc, pool_free, &pool, &target, &saved), 0);
  EXPECT_EQ(saved, 0u);
  EXPECT_EQ(target.nau_nactx, nullptr);
  // A context that negotiated no service.
  saved = 7;
  EXPECT_EQ(nau_scx(&sec, pool_alloc, pool_free, &pool, &target, &saved), 0);
  EXPECT_EQ(saved, 0u);
  EXPECT_EQ(target.nau_nactx, nullptr);
  EXPECT_EQ(pool.calls, 0);
  EXPECT_EQ(nau_fcx(&sec, pool_free, &pool, &target), 0);
}

TEST_F(SavedContext, ASavedCopyCarriesTheNamesAndIsFreedWhole) {
  enter(0);
  char buf[64];
  nlstrret ret{buf, sizeof buf, 0, 0};
  ASSERT_EQ(nau_gnm(&au, &ret), 0);
  lxstp first{}, second{};
  ASSERT_EQ(nau_genm(&au, NAU_CTL_CLIENT_NAMES, &first, &second), 0);
  nau_freename(&second);
  Pool pool;
  nactx target{};
  uint32_t saved = 0;
  ASSERT_EQ(nau_scx(&sec, pool_alloc, pool_free, &pool, &target, &saved), 0);
  EXPECT_EQ(saved, 1u);
  auto *copy = static_cast<nauctx *>(target.nau_nactx);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->nactx_nauctx, &target);
  EXPECT_EQ(text(copy->service_nauctx), "TEST1");
  EXPECT_NE(copy->service_nauctx.lxstpbeg.lxstpcon, au.service_nauctx.lxstpbeg.lxstpcon);
  EXPECT_EQ(text(copy->username_nauctx), "WWBN_XEXK");
  EXPECT_EQ(copy->username_nauctx.lxstpbeg.lxstpcon,
            reinterpret_cast<uint8_t *>(copy->userbuf_nauctx));
  // Nothing of the live context's own memory is shared.
  EXPECT_EQ(copy->clientname_nauctx.lxstpbeg.lxstpcon, nullptr);
  EXPECT_EQ(copy->gbl_nauctx, nullptr);
  EXPECT_EQ(copy->nacom_nauctx, nullptr);
  ASSERT_NE(copy->adctx_nauctx, nullptr);
  EXPECT_NE(copy->adctx_nauctx, au.adctx_nauctx);
  EXPECT_EQ(static_cast<nautctx *>(copy->adctx_nauctx)->rows_nautctx, NAUT_ROLE_ROWS);
  EXPECT_EQ(pool.live, 4);  // copy, service text, user name, adapter context
  // Attached to a live connection's globals and detached again.
  target.gd_nactx = &gd;
  target.gbl_nactx = &gbl;
  EXPECT_EQ(nau_sui(&target), 0);
  EXPECT_EQ(copy->gbl_nauctx, &gbl);
  EXPECT_EQ(copy->augbl_nauctx, &agbl);
  EXPECT_EQ(nau_sut(&target), 0);
  EXPECT_EQ(copy->gbl_nauctx, nullptr);
  EXPECT_EQ(nau_fcx(&sec, pool_free, &pool, &target), 0);
  EXPECT_EQ(target.nau_nactx, nullptr);
  EXPECT_EQ(pool.live, 0);
}

TEST_F(SavedContext, AFailedSaveLeavesNothingBehind) {
  enter(0);
  // Each of the four allocations failing in turn: 12634, or the adapter's
  // own save failing (12671) for the last.
  for (int n = 1; n <= 4; ++n) {
    Pool pool;
    pool.fail_at = n;
    nactx target{};
    uint32_t saved = 7;
    const int32_t want = n == 4 ? int32_t{NAE_SAVE_FAILED} : int32_t{NAE_NO_MEMORY};
    EXPECT_EQ(nau_scx(&sec, pool_alloc, pool_free, &pool, &target, &saved), want) << n;
    EXPECT_EQ(saved, 0u);
    EXPECT_EQ(target.nau_nactx, nullptr);
    EXPECT_EQ(pool.live, 0) << n;
  }
  // An adapter that saved its context and then reported an error: the
  // framework drops the copy, so nothing of it may stay behind.
  naufuncvec vec = *au.ops_nauctx;
  vec.save_naufuncvec = [](nauctx *ctx, naallocf alloc, void *data, void **saved) -> int32_t {
    EXPECT_EQ(naut1funcvec.save_naufuncvec(ctx, alloc, data, saved), 1);
    return 12345;
  };
  au.ops_nauctx = &vec;
  Pool pool;
  nactx target{};
  uint32_t saved = 7;
  EXPECT_EQ(nau_scx(&sec, pool_alloc, pool_free, &pool, &target, &saved), 12345);
  EXPECT_EQ(saved, 0u);
  EXPECT_EQ(target.nau_nactx, nullptr);
  EXPECT_EQ(pool.live, 0);
  au.ops_nauctx = &naut1funcvec;
}

}  // namespace
