// The role and name interface's name questions: a connection without
// authentication is not asked, one the transport authenticated sends the
// caller to the transport, and one with an adapter answers.
#include <string>

#include "network/security/authentication/role_name_interface.h"
#include "network/security/authentication/test_adapter_fixture.h"

namespace {

using authtest::AdapterContext;

class RoleNameInterface : public AdapterContext {};

TEST_F(RoleNameInterface, WithoutAuthenticationNothingIsAskedOrChanged) {
  char buf[16] = "untouched";
  nlstrret ret{buf, sizeof buf, 5, 0};
  lxstp a = name("A"), b = name("B");
  for (nactx *ctx : {static_cast<nactx *>(nullptr), &sec}) {
    sec.nau_nactx = nullptr;
    EXPECT_EQ(nazsgunm(ctx, &ret), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsgsnm(ctx, &a), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsgpnm(ctx, &a), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsgcnm(ctx, &a, &b), NAE_NOT_SUPPORTED);
  }
  sec.nau_nactx = &au;
  EXPECT_EQ(ret.strlen_nlstrret, 5u);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(text(a), "A");
  EXPECT_EQ(text(b), "B");
}

TEST_F(RoleNameInterface, AConnectionTheTransportAuthenticatedIsNamedByTheTransport) {
  au.type_nauctx = NAU_TYPE_PROTOCOL;
  au.conntype_nauctx = NAU_CONN_CLIENT_SERVER;
  char buf[16];
  nlstrret ret{buf, sizeof buf, 0, 0};
  lxstp a{}, b{};
  EXPECT_EQ(nazsgunm(&sec, &ret), NAE_PROTOCOL_AUTHENTICATED);
  EXPECT_EQ(nazsgsnm(&sec, &a), NAE_PROTOCOL_AUTHENTICATED);
  EXPECT_EQ(nazsgpnm(&sec, &a), NAE_PROTOCOL_AUTHENTICATED);
  EXPECT_EQ(nazsgcnm(&sec, &a, &b), NAE_PROTOCOL_AUTHENTICATED);
  EXPECT_EQ(a.lxstpbeg.lxstpcon, nullptr);
}

TEST_F(RoleNameInterface, AnAdapterNamesTheUserAndTheClient) {
  enter(1);
  char buf[32];
  nlstrret ret{buf, sizeof buf, 0, 0};
  ASSERT_EQ(nazsgunm(&sec, &ret), 0);
  EXPECT_EQ(std::string(buf, ret.strlen_nlstrret), "WWBN_XEXK");
  // The client name comes first, its second name (none here) second.
  lxstp first{}, second{};
  ASSERT_EQ(nazsgcnm(&sec, &first, &second), 0);
  EXPECT_EQ(text(first), "WWBN_XEXK");
  EXPECT_EQ(second.lxstpbeg.lxstpcon, nullptr);
  nau_freename(&first);
  // The test adapter knows no server name.
  lxstp server{};
  EXPECT_EQ(nazsgsnm(&sec, &server), NAE_NOT_SUPPORTED);
}

TEST_F(RoleNameInterface, AnInternalErrorLeavesAsTheServicesOwnNumber) {
  enter(1);
  const naufuncvec *own = au.ops_nauctx;
  naufuncvec vec = *own;
  vec.username_naufuncvec = [](nauctx *, nlstrret *) -> int32_t { return NAE_AUTH_STATE; };
  au.ops_nauctx = &vec;
  char buf[32];
  nlstrret ret{buf, sizeof buf, 0, 0};
  EXPECT_EQ(nazsgunm(&sec, &ret), NAE_INTERNAL);
  au.ops_nauctx = own;
}

}  // namespace
