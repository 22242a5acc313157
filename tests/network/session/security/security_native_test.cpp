// The session layer's security questions on the native path: the services'
// own authentication (here the test adapter) answers roles, role fetch,
// logon and privileges through the role and name interface, and a fetch
// past the last role ends with 2501 without recording an error.
#include <string>

#include "network/security/authentication/test_adapter.h"
#include "network/security/common/name_strings.h"
#include "network/session/security/security_fixture.h"

namespace {

class Native : public SecurityTest {
 protected:
  void SetUp() override {
    SecurityTest::SetUp();
    // The test adapter's user and database come from the parameters.
    ASSERT_EQ(adapter_params.load("", {"wirlex.authentication_test_database_name = DB",
                                       "wirlex.authentication_wwbn_xexk_name = WWBN_XEXK"}),
              0);
    gd->nlsgdnpc = adapter_params.t;
    au.augbl_nauctx = static_cast<naugbl *>(sec.gbl_nactx->nau_nagbl);
    au.userbuf_nauctx = userbuf;
    int32_t variant = 1;
    ASSERT_EQ(nautest(&au, &variant, sizeof variant), 1);
    au.type_nauctx = NAU_TYPE_ADAPTER;
    ASSERT_EQ(nam_ngcso(sec.gbl_nactx, "TEST1", 5, &au.service_nauctx), 0);
    shared.nszshgd = gd;
    shared.nszshna = &sec;
  }
  void TearDown() override {
    if (au.ops_nauctx != nullptr) {
      EXPECT_EQ(au.ops_nauctx->disconnect_naufuncvec(&au), 1);
    }
    au.ops_nauctx = nullptr;
    if (au.username_nauctx.lxstpbeg.lxstpcon != reinterpret_cast<uint8_t *>(userbuf))
      nau_freename(&au.username_nauctx);
    nau_freename(&au.clientname_nauctx);
    nau_freename(&au.clientname2_nauctx);
    gd->nlsgdnpc = params.t;
    SecurityTest::TearDown();
  }

  patest::Table adapter_params;
  nszshared shared{};
  char userbuf[NAU_USERBUF_LEN]{};
};

TEST_F(Native, SubjectRolesComeFromTheAdapterAndAreReleasedWhole) {
  const nszstr db{"DB", 2};
  nszroles roles{};
  ASSERT_EQ(nszsubjectroles(&cxd, &shared, nullptr, &db, &roles), 0);
  ASSERT_EQ(roles.count_naurolerec, 33u);
  EXPECT_EQ(text(roles.roles_naurolerec[4].name_naurole), "ROLE1");
  EXPECT_EQ(text(roles.second_naurolerec), "DB");
  EXPECT_EQ(nszcrolefree(&cxd, &shared, &roles), 0);
  EXPECT_EQ(roles.roles_naurolerec, nullptr);
  EXPECT_EQ(nszcrolefree(&cxd, &shared, nullptr), NSE_NA_ROLES);
  EXPECT_EQ(cxd.nscxdres.nsresns, 0);
}

TEST_F(Native, FetchingPastTheLastRoleEndsWith2501) {
  nszfetch f{{"", 0}, {"DB", 2}, 0, {-1, -1}};
  int fetched = 0;
  int32_t err = 0;
  while ((err = nszrolefetch(&cxd, &shared, &f)) == 0) ++fetched;
  EXPECT_EQ(err, NAE_NO_MORE_ROLES);
  EXPECT_EQ(fetched, 33);
  EXPECT_EQ(cxd.nscxdres.nsresns, 0);
  // Closing starts the list again.
  nszclosefetch(&cxd, &shared);
  EXPECT_EQ(nszrolefetch(&cxd, &shared, &f), 0);
  nszclosefetch(&cxd, &shared);
}

TEST_F(Native, LogonAndPrivilegesReachTheAdapter) {
  char buf[32];
  nszbuf name{buf, sizeof buf, 0};
  int32_t source = 0;
  ASSERT_EQ(nszgetuser(&cxd, &shared, &name, &source), 0);
  EXPECT_EQ(std::string(buf, name.nszbuflen), "WWBN_XEXK");
  // A role that is not the table's is not granted, nor one asked for
  // without a database.
  const nszstr role{"NOPE", 4}, pw{"x", 1}, db{"DB", 2};
  EXPECT_EQ(nszcrp(&cxd, &shared, &role, &pw, &db), NAE_ROLE_NOT_GRANTED);
  EXPECT_EQ(nszcrp(&cxd, &shared, &role, &pw, nullptr), NAE_ROLE_NOT_GRANTED);
  const nszstr object{"T", 1};
  int32_t granted = -1;
  ASSERT_EQ(nsztestpriv(&cxd, &shared, &object, 0, &granted), 0);
  EXPECT_EQ(granted, 1);
  // The test adapter keeps no credentials in shared memory.
  uint32_t size = 7;
  EXPECT_EQ(nszgsms_get_shared_memory_size(&cxd, &shared, &size), NSE_UNSUPPORTED);
  EXPECT_EQ(size, 7u);
}

}  // namespace
