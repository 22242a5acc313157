// The role and name interface's role, logon, privilege, release and
// shared-memory questions: without authentication nothing is asked or
// changed; over the test adapter each question reaches its request; the
// releases free by element type; the shared-memory fill only ever hands
// back a block the adapter filled.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/os/os_alloc.h"
#include "network/security/authentication/role_name_interface.h"
#include "network/security/authentication/test_adapter_fixture.h"
#include "network/toolkit/common/toolkit.h"

namespace {

using authtest::AdapterContext;

class RoleNameRequests : public AdapterContext {
 protected:
  // The roles of a client list, in order.
  static std::vector<std::string> roles(const naurolerec &rec) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < rec.count_naurolerec; ++i)
      out.push_back(text(rec.roles_naurolerec[i].name_naurole));
    return out;
  }
};

TEST_F(RoleNameRequests, WithoutAuthenticationEveryQuestionAnswersNotSupported) {
  lxstp a = name("A"), db = name("DB");
  naurolerec rec{};
  rec.count_naurolerec = 3;  // not a real list: nothing may read or free it
  naurfrec frec{};
  int32_t flag = 7;
  const lxstp *svc = nullptr;
  uint32_t size = 99;
  uint8_t buf[4] = {1, 2, 3, 4};
  for (nactx *ctx : {static_cast<nactx *>(nullptr), &sec}) {
    sec.nau_nactx = nullptr;
    EXPECT_EQ(nazsfcr(ctx, &a, &db, &rec), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsfsr(ctx, nullptr, &db, &rec), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsfpr(ctx, nullptr, &db, &rec), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsrfc(ctx, &frec), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsrcf(ctx), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazslon(ctx, &a, &a, &a, &flag, 0), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsrpc(ctx, &db, &a, nullptr), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsprv(ctx, &a, 0, &flag), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsunprv(ctx, &a, &a, 0, &flag), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsgat(ctx, &svc), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsfreename(ctx, &a), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazscrlf_client_roles_free(ctx, &rec), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsorlf_other_roles_free(ctx, &rec), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsgsms_get_shared_memory_size(ctx, &size), NAE_NOT_SUPPORTED);
    EXPECT_EQ(nazsfsm_fill_shared_memory(ctx, buf, sizeof buf), NAE_NOT_SUPPORTED);
  }
  sec.nau_nactx = &au;
  EXPECT_EQ(text(a), "A");
  EXPECT_EQ(rec.client_naurolerec.lxstpbeg.lxstpcon, nullptr);
  EXPECT_EQ(rec.count_naurolerec, 3u);
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(svc, nullptr);
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[3], 4);
}

TEST_F(RoleNameRequests, ClientRolesNameTheClientAndTheDatabaseAndAreReleasedWhole) {
  enter(1);
  lxstp db = name("DB");
  // Without a client name the adapter's client name is used.
  naurolerec rec{};
  ASSERT_EQ(nazsfcr(&sec, nullptr, &db, &rec), 0);
  EXPECT_EQ(text(rec.client_naurolerec), "WWBN_XEXK");
  EXPECT_EQ(text(rec.second_naurolerec), "DB");
  // The record holds copies, not the caller's texts.
  EXPECT_NE(rec.second_naurolerec.lxstpbeg.lxstpcon, db.lxstpbeg.lxstpcon);
  ASSERT_EQ(rec.count_naurolerec, 33u);
  EXPECT_EQ(roles(rec)[4], "ROLE1");
  EXPECT_EQ(rec.roles_naurolerec[4].default_naurole, 1);
  ASSERT_EQ(nazscrlf_client_roles_free(&sec, &rec), 0);
  EXPECT_EQ(rec.roles_naurolerec, nullptr);
  EXPECT_EQ(rec.client_naurolerec.lxstpbeg.lxstpcon, nullptr);
  EXPECT_EQ(rec.second_naurolerec.lxstpbeg.lxstpcon, nullptr);
  // A given client name is used as it is; an empty one is not.
  lxstp given = name("SOMEONE"), none{};
  ASSERT_EQ(nazsfcr(&sec, &given, &db, &rec), 0);
  EXPECT_EQ(text(rec.client_naurolerec), "SOMEONE");
  EXPECT_EQ(nazscrlf_client_roles_free(&sec, &rec), 0);
  ASSERT_EQ(nazsfcr(&sec, &none, &db, &rec), 0);
  EXPECT_EQ(text(rec.client_naurolerec), "WWBN_XEXK");
  EXPECT_EQ(nazscrlf_client_roles_free(&sec, &rec), 0);
}

TEST_F(RoleNameRequests, ServerAndPeerRolesTheAdapterCannotNameLeaveNothingBehind) {
  enter(1);
  lxstp db = name("DB");
  naurolerec rec{};
  // The test adapter knows neither a server nor a peer name.
  EXPECT_EQ(nazsfsr(&sec, nullptr, &db, &rec), NAE_NOT_SUPPORTED);
  EXPECT_EQ(rec.second_naurolerec.lxstpbeg.lxstpcon, nullptr);
  EXPECT_EQ(nazsfpr(&sec, nullptr, &db, &rec), NAE_NOT_SUPPORTED);
  EXPECT_EQ(rec.second_naurolerec.lxstpbeg.lxstpcon, nullptr);
  EXPECT_EQ(rec.roles_naurolerec, nullptr);
  // No record at all.
  EXPECT_EQ(nazsfcr(&sec, nullptr, &db, nullptr), 12692);
}

// Peer and server roles are bare names; client roles carry two flags: each
// list is walked by its own element size, from the last role down.
TEST_F(RoleNameRequests, ReleasesWalkEachListByItsElementType) {
  enter(1);
  naurolerec other{};
  ASSERT_EQ(nam_ngmcso(&gbl, "DB", 2, &other.second_naurolerec), 0);
  ASSERT_EQ(nam_ngmcso(&gbl, "SRV", 3, &other.client_naurolerec), 0);
  auto *names = static_cast<lxstp *>(calloc(3, sizeof(lxstp)));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(nam_ngmcso(&gbl, "R", 1, &names[i]), 0);
  other.roles_naurolerec = reinterpret_cast<naurole *>(names);
  other.count_naurolerec = 3;
  EXPECT_EQ(nazsorlf_other_roles_free(&sec, &other), 0);
  EXPECT_EQ(other.roles_naurolerec, nullptr);
  EXPECT_EQ(other.client_naurolerec.lxstpbeg.lxstpcon, nullptr);
  // A list of no roles: only the names and the empty array go.
  naurolerec zero{};
  ASSERT_EQ(nam_ngmcso(&gbl, "DB", 2, &zero.second_naurolerec), 0);
  zero.roles_naurolerec = static_cast<naurole *>(malloc(1));
  EXPECT_EQ(nazscrlf_client_roles_free(&sec, &zero), 0);
  EXPECT_EQ(zero.roles_naurolerec, nullptr);
  EXPECT_EQ(zero.second_naurolerec.lxstpbeg.lxstpcon, nullptr);
  // No record.
  EXPECT_EQ(nazscrlf_client_roles_free(&sec, nullptr), 12692);
  EXPECT_EQ(nazsorlf_other_roles_free(&sec, nullptr), 12692);
  // A name.
  lxstp n{};
  ASSERT_EQ(nam_ngmcso(&gbl, "N", 1, &n), 0);
  EXPECT_EQ(nazsfreename(&sec, &n), 0);
  EXPECT_EQ(n.lxstpbeg.lxstpcon, nullptr);
}

TEST_F(RoleNameRequests, RoleFetchStopsAtTheEndOfTheListWith2501) {
  enter(1);
  char buf[64];
  nlstrret ret{buf, sizeof buf, 0, 0};
  naurfrec frec{};
  frec.database_naurfrec = name("DB");
  frec.buf_naurfrec = &ret;
  int fetched = 0;
  int32_t err = 0;
  while ((err = nazsrfc(&sec, &frec)) == 0) ++fetched;
  EXPECT_EQ(err, 2501);
  EXPECT_EQ(fetched, 33);
  EXPECT_EQ(nazsrfc(&sec, &frec), 2501);
  EXPECT_EQ(nazsrcf(&sec), 0);
  // Closed: the next fetch starts at the top again.
  ASSERT_EQ(nazsrfc(&sec, &frec), 0);
  EXPECT_EQ(std::string(buf, ret.strlen_nlstrret), "ROLEX");
  EXPECT_EQ(nazsrcf(&sec), 0);
  // Any other internal error leaves as the service's own number.
  naufuncvec vec = *au.ops_nauctx;
  vec.rolefetch_naufuncvec = [](nauctx *, naurfrec *) -> int32_t { return NAE_AUTH_STATE; };
  const naufuncvec *own = au.ops_nauctx;
  au.ops_nauctx = &vec;
  EXPECT_EQ(nazsrfc(&sec, &frec), NAE_INTERNAL);
  au.ops_nauctx = own;
}

TEST_F(RoleNameRequests, LogonPrivilegesAndTheServiceNameReachTheirRequests) {
  enter(1);
  char buf[64];
  nlstrret ret{buf, sizeof buf, 0, 0};
  ASSERT_EQ(nazsgunm(&sec, &ret), 0);
  lxstp role = name("role"), db = name("GLOBAL"), user = name("WWBN_XEXK");
  int32_t flag = 7;
  EXPECT_EQ(nazslon(&sec, &role, &db, &user, &flag, 0), 0);
  EXPECT_EQ(flag, 7);  // the user is no role of the table
  lxstp nope = name("NOPE");
  EXPECT_EQ(nazsrpc(&sec, &db, &nope, nullptr), NAE_ROLE_NOT_GRANTED);
  int32_t out = 0;
  EXPECT_EQ(nazsprv(&sec, &db, 0, &out), 0);
  EXPECT_EQ(out, 1);
  // The test adapter's control knows no privilege request.
  out = 0;
  EXPECT_EQ(nazsunprv(&sec, &user, &db, 0, &out), NAE_NOT_SUPPORTED);
  EXPECT_EQ(out, 0);
  const lxstp *svc = nullptr;
  ASSERT_EQ(nazsgat(&sec, &svc), 0);
  EXPECT_EQ(text(*svc), "TEST1");
}

// A control operation standing in for an adapter that keeps credentials in
// shared memory: it records what it was asked and answers as told.
struct SmControl {
  int32_t answer = 1;
  int32_t request = 0;
  uint32_t capacity = 0;
  naupriv priv{};
};
SmControl g_sm;

int32_t sm_control(nauctx *, int32_t request, void *arg) {
  g_sm.request = request;
  if (request == NAU_CTL_SM_SIZE) {
    *static_cast<uint32_t *>(arg) = 12;
  } else if (request == NAU_CTL_SM_FILL) {
    auto *block = static_cast<uint8_t *>(arg);
    memcpy(&g_sm.capacity, block, sizeof g_sm.capacity);
    if (g_sm.answer == 1) memset(block + 4, 0xAB, g_sm.capacity);
    else memset(block + 4, 0xEE, g_sm.capacity);  // a failing adapter's scribbles
  } else if (request == NAU_CTL_PRIVILEGE) {
    g_sm.priv = *static_cast<naupriv *>(arg);
    *g_sm.priv.out_naupriv = 1;
  }
  return g_sm.answer;
}

TEST_F(RoleNameRequests, SharedMemoryFillHandsBackOnlyAFilledBlock) {
  enter(1);
  naufuncvec vec = *au.ops_nauctx;
  vec.control_naufuncvec = sm_control;
  const naufuncvec *own = au.ops_nauctx;
  au.ops_nauctx = &vec;
  g_sm = SmControl{};

  uint32_t size = 0;
  EXPECT_EQ(nazsgsms_get_shared_memory_size(&sec, &size), 0);
  EXPECT_EQ(g_sm.request, NAU_CTL_SM_SIZE);
  EXPECT_EQ(size, 12u);

  uint8_t buf[12];
  memset(buf, 0x11, sizeof buf);
  ASSERT_EQ(nazsfsm_fill_shared_memory(&sec, buf, sizeof buf), 0);
  EXPECT_EQ(g_sm.capacity, sizeof buf);
  for (uint8_t b : buf) EXPECT_EQ(b, 0xAB);

  // A failed fill leaves the caller's buffer as it was.
  memset(buf, 0x11, sizeof buf);
  g_sm.answer = 0;
  EXPECT_EQ(nazsfsm_fill_shared_memory(&sec, buf, sizeof buf), NAE_CONTROL_FAILED);
  for (uint8_t b : buf) EXPECT_EQ(b, 0x11);
  // So does a block that cannot be allocated, and it says so.
  g_sm.answer = 1;
  g_sm.request = 0;
  slallocfailnth(1);
  EXPECT_EQ(nazsfsm_fill_shared_memory(&sec, buf, sizeof buf), NAE_NO_MEMORY);
  slallocfailnth(0);
  EXPECT_EQ(g_sm.request, 0);
  for (uint8_t b : buf) EXPECT_EQ(b, 0x11);

  // The privilege check by user name hands its four arguments in order.
  lxstp user = name("U"), first = name("F");
  int32_t out = 0;
  EXPECT_EQ(nazsunprv(&sec, &user, &first, 2, &out), 0);
  EXPECT_EQ(g_sm.request, NAU_CTL_PRIVILEGE);
  EXPECT_EQ(g_sm.priv.user_naupriv, &user);
  EXPECT_EQ(g_sm.priv.first_naupriv, &first);
  EXPECT_EQ(g_sm.priv.kind_naupriv, 2);
  EXPECT_EQ(out, 1);
  au.ops_nauctx = own;
}

TEST_F(RoleNameRequests, TheSharedMemoryLocationGoesToTheToolkitsRecord) {
  // No toolkit record in the network global: refused.
  gd.nz_nlstdgd = nullptr;
  int where = 0;
  EXPECT_EQ(nazslsm_location_shared_memory(nullptr, &gd, &where), 12694);
  EXPECT_EQ(nazslsm_location_shared_memory(nullptr, nullptr, &where), 12694);
  nzgblctx rec{};
  gd.nz_nlstdgd = &rec;
  EXPECT_EQ(nazslsm_location_shared_memory(nullptr, &gd, &where), 0);
  EXPECT_EQ(rec.shmloc_nzgblctx, &where);
  gd.nz_nlstdgd = nullptr;
}

}  // namespace
