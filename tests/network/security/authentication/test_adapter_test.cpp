// The test adapter: its entry, the role table fetched and checked through
// the requests, role-name parsing, logon of the built-in user and the
// server-authentication control.
#include <string>
#include <vector>

#include "network/security/authentication/test_adapter_fixture.h"

namespace {

using authtest::AdapterContext;

struct Fetched {
  std::string role;
  int32_t dflt;
  int32_t admin;
  bool operator==(const Fetched &o) const {
    return role == o.role && dflt == o.dflt && admin == o.admin;
  }
};

std::ostream &operator<<(std::ostream &os, const Fetched &f) {
  return os << f.role << "/" << f.dflt << f.admin;
}

// Every role the table gives for the database DB, in table order: the
// names of DB and GLOBAL that pass the parsing rules. ZEL_DB_DBA is
// shorter than "ZEL_" GLOBAL "_" and so not a valid name.
const std::vector<Fetched> roles_of_db = {
    {"ROLEX", 0, 0},
    {"ROLEY_", 0, 0},
    {"MORE_THAN_ONE_FIELD_SEP", 0, 0},
    {"MORE_THAN_ONE_FIELD_SEP_", 0, 0},
    {"ROLE1", 1, 1},
    {"ROLE2", 0, 1},
    {"ROLE3", 1, 0},
    {"ROLE4", 0, 0},
    {"ROLE5", 1, 1},
    {"ROLE6", 1, 1},
    {"ROLE7_DD", 0, 0},
    {"ROLE8_AA", 0, 0},
    {"ROLE9_X", 0, 0},
    {"ROLE10_DX", 0, 0},
    {"ROLE11_XA", 0, 0},
    {"ROLE12_XX", 0, 0},
    {"ROLE13_BAD", 0, 0},
    {"ZELTEST_ROLE", 0, 0},
    {"ROLEZ", 0, 0},
    {"ROLEAA_", 0, 0},
    {"MORE_THAN_ONE_FIELD_SEPBB", 0, 0},
    {"MORE_THAN_ONE_FIELD_SEPCC_", 0, 0},
    {"ROLE14", 0, 1},
    {"ROLE15", 1, 0},
    {"ROLE16", 1, 1},
    {"ROLE17_DD", 0, 0},
    {"ROLE18_AA", 0, 0},
    {"ROLE19_X", 0, 0},
    {"ROLE20_DX", 0, 0},
    {"ROLE21_XA", 0, 0},
    {"ROLE22_XX", 0, 0},
    {"ROLE23_BAD", 0, 0},
    {"ZELTEST_ROLE", 0, 0},
};

class TestAdapter : public AdapterContext {
 protected:
  // Fetches roles for a database until the fetch stops; the last result
  // is kept.
  std::vector<Fetched> fetch_all(const char *db, int32_t *last) {
    std::vector<Fetched> out;
    char buf[64];
    nlstrret ret{buf, sizeof buf, 0, 0};
    naurfrec rec{};
    rec.database_naurfrec = name(db);
    rec.buf_naurfrec = &ret;
    for (int guard = 0; guard < 100; ++guard) {
      *last = nau_rfc(&au, &rec);
      if (*last != 0) break;
      EXPECT_EQ(text(rec.role_naurfrec), std::string(buf, ret.strlen_nlstrret));
      out.push_back({std::string(buf, ret.strlen_nlstrret), rec.default_naurfrec,
                     rec.admin_naurfrec});
    }
    EXPECT_EQ(nau_rcf(&au), 0);
    return out;
  }
};

TEST_F(TestAdapter, EntryChecksTheInfoAndInstallsTheVectorOfTheVariant) {
  int32_t variant = 0;
  EXPECT_EQ(nautest(&au, &variant, 3), NAE_INTERNAL);
  variant = 3;
  EXPECT_EQ(nautest(&au, &variant, sizeof variant), NAE_INTERNAL);
  variant = -1;
  EXPECT_EQ(nautest(&au, &variant, sizeof variant), NAE_INTERNAL);
  EXPECT_EQ(au.ops_nauctx, nullptr);
  EXPECT_EQ(au.adctx_nauctx, nullptr);
  const struct {
    int32_t variant;
    const naufuncvec *vec;
  } cases[] = {{0, &naut1funcvec}, {1, &naut2funcvec}, {2, &naut2funcvec}};
  for (const auto &c : cases) {
    variant = c.variant;
    ASSERT_EQ(nautest(&au, &variant, sizeof variant), 1);
    EXPECT_EQ(au.ops_nauctx, c.vec);
    ASSERT_NE(au.adctx_nauctx, nullptr);
    EXPECT_EQ(static_cast<nautctx *>(au.adctx_nauctx)->variant_nautctx, c.variant);
    EXPECT_EQ(au.ops_nauctx->disconnect_naufuncvec(&au), 1);
    EXPECT_EQ(au.adctx_nauctx, nullptr);
  }
  au.ops_nauctx = nullptr;
  // The vectors differ only in the control operation.
  EXPECT_EQ(naut1funcvec.control_naufuncvec, nullptr);
  EXPECT_NE(naut2funcvec.control_naufuncvec, nullptr);
  EXPECT_EQ(naut1funcvec.convert_naufuncvec, nullptr);
  EXPECT_NE(naut1funcvec.sacred_naufuncvec, nullptr);
  EXPECT_NE(naut1funcvec.sacheck_naufuncvec, nullptr);
}

TEST_F(TestAdapter, RoleFetchGivesTheValidNamesInTableOrderThenTheEnd) {
  enter(0);
  int32_t last = 0;
  EXPECT_EQ(fetch_all("DB", &last), roles_of_db);
  EXPECT_EQ(last, NAE_NO_MORE_ROLES);
  // Closing starts the next fetch from the top.
  EXPECT_EQ(fetch_all("db", &last), roles_of_db);
  // Another database sees its own names and none of DB's.
  std::vector<Fetched> other = fetch_all("WRONG_DATABASE", &last);
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(other.back(), (Fetched{"ROLE", 1, 1}));
  for (const Fetched &f : other) EXPECT_NE(f.role, "ROLEX");
}

TEST_F(TestAdapter, RoleNameTooLongForTheBufferIsReported) {
  enter(0);
  char buf[4];
  nlstrret ret{buf, sizeof buf, 0, 0};
  naurfrec rec{};
  rec.database_naurfrec = name("DB");
  rec.buf_naurfrec = &ret;
  EXPECT_EQ(nau_rfc(&au, &rec), NAE_BUFFER_SMALL);  // "ROLEX"
  EXPECT_EQ(ret.truncated_nlstrret, 1);
  EXPECT_EQ(nau_rfc(&au, &rec), NAE_BUFFER_SMALL);  // "ROLEY_"
  EXPECT_EQ(nau_rcf(&au), 0);
}

TEST_F(TestAdapter, RoleNamesParseAgainstTheDatabase) {
  enter(0);
  const struct {
    const char *name;
    const char *db;
    int32_t valid;
    const char *role;
    int32_t dflt, admin;
  } cases[] = {
      {"ZEL_DB_ROLE1_DA", "DB", 1, "ROLE1", 1, 1},
      {"ZEL_DB_ROLE1_AD", "DB", 1, "ROLE1", 1, 1},
      {"ZEL_DB_ROLE7_DD", "DB", 1, "ROLE7_DD", 0, 0},
      {"ZEL_DB_ROLEY_", "DB", 1, "ROLEY_", 0, 0},
      {"ZEL_GLOBAL_ROLE14_A", "DB", 1, "ROLE14", 0, 1},
      {"zel_db_role3_d", "DB", 1, "role3", 1, 0},
      {"DB_ROLE0", "DB", 0, "", 0, 0},
      {"ZEL_WRONG_DATABASE_ROLE_A", "DB", 0, "", 0, 0},
      {"ZEL_DB_ROLE", "DB", 1, "ROLE", 0, 0},
      {"ZEL_DB_ROL", "DB", 0, "", 0, 0},     // shorter than GLOBAL allows
      {"ZEL_DBROLE1", "DB", 0, "", 0, 0},    // no separator after the database
      {"ZEL_GLOBAL_R", "GLOB", 1, "R", 0, 0},  // the database fails, GLOBAL fits
  };
  for (const auto &c : cases) {
    char buf[64];
    nlstrret ret{buf, sizeof buf, 0, 0};
    lxstp n = name(c.name), db = name(c.db);
    int32_t d = 7, a = 7;
    EXPECT_EQ(naumrpr(&au, &n, &db, &ret, &d, &a), c.valid) << c.name;
    if (c.valid == 0) continue;
    EXPECT_EQ(std::string(buf, ret.strlen_nlstrret), c.role) << c.name;
    EXPECT_EQ(d, c.dflt) << c.name;
    EXPECT_EQ(a, c.admin) << c.name;
  }
}

TEST_F(TestAdapter, Role16InGlobalIsGrantedOnlyWithItsPassword) {
  enter(0);
  lxstp db = name("GLOBAL"), role = name("ROLE16");
  lxstp right = name("TIGERMAP7"), other = name("TIGERMAP6"), empty{};
  EXPECT_EQ(nau_rpc(&au, &db, &role, &right), 0);
  EXPECT_EQ(nau_rpc(&au, &db, &role, &other), NAE_ROLE_NOT_GRANTED);
  EXPECT_EQ(nau_rpc(&au, &db, &role, &empty), NAE_ROLE_NOT_GRANTED);
  EXPECT_EQ(nau_rpc(&au, &db, &role, nullptr), NAE_ROLE_NOT_GRANTED);
  // A role without a password is granted without one.
  lxstp test_db = name("DB"), dba = name("DBA");
  EXPECT_EQ(nau_rpc(&au, &test_db, &dba, nullptr), 0);
  EXPECT_EQ(nau_rpc(&au, &test_db, &dba, &right), NAE_ROLE_NOT_GRANTED);
  // No such role: not granted.
  lxstp none = name("NOSUCHROLE");
  EXPECT_EQ(nau_rpc(&au, &db, &none, nullptr), NAE_ROLE_NOT_GRANTED);
  int32_t out = 0;
  EXPECT_EQ(nau_cpv(&au, &db, 3, &out), 0);
  EXPECT_EQ(out, 1);
}

class TestAdapterDatabase : public TestAdapter,
                            public ::testing::WithParamInterface<std::string> {};

// Without a usable test database name the role table cannot be built:
// every role call fails as for a missing name. A name that would make a
// role name longer than 128 bytes is refused, never cut.
TEST_P(TestAdapterDatabase, RoleCallsFailWithoutAUsableDatabaseName) {
  params = {"wirlex.authentication_wwbn_xexk_name = WWBN_XEXK"};
  const std::string setting = GetParam();
  if (!setting.empty()) params.push_back(setting.c_str());
  reload();
  enter(0);
  int32_t last = 0;
  EXPECT_TRUE(fetch_all("DB", &last).empty());
  EXPECT_EQ(last, NAE_ROLE_FETCH);
  lxstp db = name("GLOBAL"), role = name("ROLE16"), pw = name("TIGERMAP7");
  EXPECT_EQ(nau_rpc(&au, &db, &role, &pw), NAE_ROLE_CHECK_FAILED);
  int32_t out = 0;
  EXPECT_EQ(nau_cpv(&au, &db, 3, &out), NAE_PRIVILEGE_FAILED);
  EXPECT_EQ(out, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TestAdapterDatabase,
    ::testing::Values(std::string(),
                      "wirlex.authentication_test_database_name = " + std::string(124, 'Q')));

TEST_F(TestAdapter, TheLongestDatabaseNameThatFitsBuildsEveryRole) {
  // Row 4's "ZEL_" db "_" "MORE_THAN_ONE_FIELD_SEP_" is the longest: with
  // 99 bytes of database it is exactly 128.
  const std::string db(99, 'Q');
  const std::string setting = "wirlex.authentication_test_database_name = " + db;
  params = {setting.c_str()};
  reload();
  enter(0);
  int32_t last = 0;
  std::vector<Fetched> got = fetch_all(db.c_str(), &last);
  EXPECT_EQ(last, NAE_NO_MORE_ROLES);
  // Every row built for the database is long enough now (DBA too); the
  // GLOBAL names are shorter than the database and are skipped.
  std::vector<Fetched> want(roles_of_db.begin(), roles_of_db.begin() + 18);
  want.insert(want.begin() + 4, Fetched{"DBA", 0, 0});
  EXPECT_EQ(got, want);
  // One byte more and the table is refused.
  const std::string longer = "wirlex.authentication_test_database_name = " + db + "Q";
  params = {longer.c_str()};
  reload();
  EXPECT_EQ(au.ops_nauctx->disconnect_naufuncvec(&au), 1);
  enter(0);
  EXPECT_TRUE(fetch_all((db + "Q").c_str(), &last).empty());
  EXPECT_EQ(last, NAE_ROLE_FETCH);
}

TEST_F(TestAdapter, TheBuiltInUserLogsOnWithItsPassword) {
  enter(0);
  lxstp pw = name("KAPPA_ZONE_VIRTUAL"), wrong = name("KAPPA"), none{};
  int32_t flag = 7;
  // Nobody authenticated yet: the adapter has no user to log on.
  EXPECT_EQ(nau_lon(&au, &pw, &none, &none, &flag, 0), NAE_LOGON_FAILED);
  EXPECT_EQ(flag, 7);
  char buf[64];
  nlstrret ret{buf, sizeof buf, 0, 0};
  ASSERT_EQ(nau_gnm(&au, &ret), 0);
  EXPECT_EQ(nau_lon(&au, &pw, &none, &none, &flag, 0), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(nau_lon(&au, &wrong, &none, &none, &flag, 0), 0);
  EXPECT_EQ(flag, 0);
}

TEST_F(TestAdapter, ServerAuthenticationSupportFollowsTheVariantAndItsSide) {
  const struct {
    int32_t variant;
    uint32_t role;
    const char *setting;  // null: none
    int32_t rc;
  } cases[] = {
      {1, NA_ROLE_SERVER, nullptr, 0},
      {1, NA_ROLE_SERVER, "wirlex.test_server_sa_enabled = FALSE", NAE_NOT_SUPPORTED},
      {1, NA_ROLE_CLIENT, "wirlex.test_server_sa_enabled = FALSE", 0},
      {1, NA_ROLE_CLIENT, "wirlex.test_client_sa_enabled = off", NAE_NOT_SUPPORTED},
      {2, NA_ROLE_SERVER, "wirlex.test_server_sa_enabled = FALSE", 0},
  };
  for (const auto &c : cases) {
    params = {"wirlex.authentication_test_database_name = DB"};
    if (c.setting != nullptr) params.push_back(c.setting);
    reload();
    au.role_nauctx = c.role;
    enter(c.variant);
    EXPECT_EQ(nau_ctl(&au, NAU_CTL_SERVER_AUTH, nullptr), c.rc) << c.setting;
    EXPECT_EQ(nau_ctl(&au, NAU_CTL_CLIENT_ROLES, nullptr), NAE_NOT_SUPPORTED);
    EXPECT_EQ(au.ops_nauctx->disconnect_naufuncvec(&au), 1);
  }
  au.ops_nauctx = nullptr;
}

}  // namespace
