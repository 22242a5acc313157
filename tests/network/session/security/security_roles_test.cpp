// Roles, role passwords and named-user privileges on a connection whose
// transport vouched for the user; and what a connection without any
// identity answers.
#include <string>

#include "network/session/security/security_fixture.h"

namespace {

// Asks role, role password and named privilege questions of a transport with a scripted identity,
// and counts through asked() which controls each question used. Most tests start with
// open_vouched(), which opens the connection and then asks for the user, so that the handle is
// marked as vouched for. The last test leaves that step out and shows that the same kinds of
// question are then refused before they reach the transport.
class Roles : public SecurityTest {
 protected:
  // A connection whose user the transport vouched for, with two roles.
  void open_vouched() {
    ntridentity id = identity("ivy", 0x3);
    id.ntridnroles = 2;
    strcpy(id.ntridrole[0], "CLERK");
    // The first attribute comes back as default_naurole and the second as admin_naurole; a single
    // fetch returns them in the same order in nszfetout. The two roles have opposite values, so a
    // mix-up shows.
    id.ntridatt[0][0] = 1;
    id.ntridatt[0][1] = 0;
    strcpy(id.ntridrole[1], "AUDITOR");
    id.ntridatt[1][0] = 0;
    id.ntridatt[1][1] = 1;
    strcpy(id.ntridrolepw, "sesame");
    strcpy(id.ntridpuser, "ivy");
    id.ntridprivs = 1u << 3;
    open(id);
    char buf[32];
    nszbuf name{buf, sizeof buf, 0};
    int32_t source = 0;
    // This must follow open(): the trusted answer is what marks the handle, and without it the
    // role questions return NSE_UNSUPPORTED.
    ASSERT_EQ(nszgetuser(&cxd, nullptr, &name, &source), 0);
    ASSERT_EQ(source, NSZ_SOURCE_TRUSTED);
  }
};

TEST_F(Roles, SubjectRolesAreFetchedOneByOneInFetchOrder) {
  open_vouched();
  const nszstr user{"ivy", 3};
  nszroles roles{};
  ASSERT_EQ(nszsubjectroles(&cxd, nullptr, &user, nullptr, &roles), 0);
  ASSERT_EQ(roles.count_naurolerec, 2u);
  EXPECT_EQ(text(roles.roles_naurolerec[0].name_naurole), "CLERK");
  EXPECT_EQ(roles.roles_naurolerec[0].default_naurole, 1);
  EXPECT_EQ(roles.roles_naurolerec[0].admin_naurole, 0);
  EXPECT_EQ(text(roles.roles_naurolerec[1].name_naurole), "AUDITOR");
  EXPECT_EQ(roles.roles_naurolerec[1].admin_naurole, 1);
  // The transport has no list of its own: three fetches (the last one
  // finds the end) and the end of the fetch.
  EXPECT_EQ(asked(NSZ_NT_SUBJROLES), 1u);
  EXPECT_EQ(asked(NSZ_NT_ROLEFETCH), 3u);
  EXPECT_EQ(asked(NSZ_NT_ROLECLOSE), 1u);
  // Releases the whole array and resets pointer and count, so the structure holds nothing stale
  // afterwards.
  EXPECT_EQ(nszcrolefree(&cxd, nullptr, &roles), 0);
  EXPECT_EQ(roles.roles_naurolerec, nullptr);
  EXPECT_EQ(roles.count_naurolerec, 0u);
  EXPECT_EQ(nszcrolefree(&cxd, nullptr, nullptr), NSE_NA_ROLES);
}

TEST_F(Roles, FetchingPastTheLastRoleEndsWithoutRecordingAnError) {
  open_vouched();
  // Both outputs start at -1, so a 0 found later was really written by the fetch.
  nszfetch f{{"ivy", 3}, {"DB", 2}, 0, {-1, -1}};
  ASSERT_EQ(nszrolefetch(&cxd, nullptr, &f), 0);
  EXPECT_EQ(f.nszfetout[0], 1);
  EXPECT_EQ(f.nszfetout[1], 0);
  ASSERT_EQ(nszrolefetch(&cxd, nullptr, &f), 0);
  EXPECT_EQ(f.nszfetout[1], 1);
  // The end of the list is a return code of its own, so a caller can loop until it appears without
  // finding an error in the handle.
  EXPECT_EQ(nszrolefetch(&cxd, nullptr, &f), NAE_NO_MORE_ROLES);
  EXPECT_EQ(cxd.nscxdres.nsresns, 0);
  // Closing starts the list again.
  nszclosefetch(&cxd, nullptr);
  EXPECT_EQ(asked(NSZ_NT_ROLECLOSE), 1u);
  ASSERT_EQ(nszrolefetch(&cxd, nullptr, &f), 0);
  // A 1 here means CLERK came back; AUDITOR would give 0. The close call never received f, so the
  // fetch position is not kept in it.
  EXPECT_EQ(f.nszfetout[0], 1);
}

TEST_F(Roles, ARolePasswordTheTransportRefusesIsNotGranted) {
  open_vouched();
  // Each refused pair differs from the accepted one in a single part: first the password, then the
  // role. All three reach the transport, which makes the decision.
  const nszstr role{"CLERK", 5}, good{"sesame", 6}, bad{"guess", 5}, other{"ADMIN", 5};
  EXPECT_EQ(nszcrp(&cxd, nullptr, &role, &good, nullptr), 0);
  EXPECT_EQ(nszcrp(&cxd, nullptr, &role, &bad, nullptr), NSE_NA_NOANSWER);
  EXPECT_EQ(nszcrp(&cxd, nullptr, &other, &good, nullptr), NSE_NA_NOANSWER);
  EXPECT_EQ(asked(NSZ_NT_ROLEPASS), 3u);
  EXPECT_EQ(cxd.nscxdres.nsresns, 0);
}

TEST_F(Roles, ANamedUsersPrivilegeGoesThroughItsOwnControl) {
  open_vouched();
  const nszstr object{"T", 1}, ivy{"ivy", 3}, joe{"joe", 3};
  int32_t granted = -1;
  ASSERT_EQ(nszunametestpriv(&cxd, nullptr, &object, &ivy, 3, &granted), 0);
  EXPECT_EQ(granted, 1);
  // Object and privilege number 3 are the same as for ivy, so the name alone turns the answer from
  // 1 to 0.
  ASSERT_EQ(nszunametestpriv(&cxd, nullptr, &object, &joe, 3, &granted), 0);
  EXPECT_EQ(granted, 0);
  EXPECT_EQ(asked(NSZ_NT_UNAMEPRIV), 2u);
  EXPECT_EQ(asked(NSZ_NT_PRIV), 0u);
}

TEST_F(Roles, ServerAndPeerRolesThatTheTransportDoesNotListAreNotAvailable) {
  open_vouched();
  const nszstr db{"DB", 2};
  nszroles roles{};
  // Unlike subject roles, which are collected by single fetches when there is no list, these two
  // questions end as unsupported after one request each.
  EXPECT_EQ(nszserverroles(&cxd, nullptr, &db, &roles), NSE_UNSUPPORTED);
  EXPECT_EQ(nszpeerroles(&cxd, nullptr, &db, &roles), NSE_UNSUPPORTED);
  EXPECT_EQ(asked(NSZ_NT_SERVROLES), 1u);
  EXPECT_EQ(asked(NSZ_NT_PEERROLES), 1u);
  EXPECT_EQ(roles.roles_naurolerec, nullptr);
}

TEST_F(Roles, WithoutAnyIdentityNoRoleQuestionIsAnswered) {
  open(identity("kim", 0x3));
  const nszstr db{"DB", 2};
  nszroles roles{};
  nszfetch f{{"kim", 3}, {"DB", 2}, 0, {0, 0}};
  // The native-service context is still in place for these questions, so the refusals come from
  // the missing identity alone.
  EXPECT_EQ(nszsubjectroles(&cxd, nullptr, nullptr, &db, &roles), NSE_UNSUPPORTED);
  EXPECT_EQ(nszserverroles(&cxd, nullptr, &db, &roles), NSE_UNSUPPORTED);
  EXPECT_EQ(nszpeerroles(&cxd, nullptr, &db, &roles), NSE_UNSUPPORTED);
  EXPECT_EQ(nszrolefetch(&cxd, nullptr, &f), NSE_UNSUPPORTED);
  nszclosefetch(&cxd, nullptr);
  // A role password and a logon without native services either.
  cxd.nscxdnap[NSNA_CONTEXT] = nullptr;
  const nszstr role{"R", 1}, pw{"p", 1};
  EXPECT_EQ(nszcrp(&cxd, nullptr, &role, &pw, nullptr), NSE_UNSUPPORTED);
  int32_t accepted = -1;
  EXPECT_EQ(nszlogon(&cxd, nullptr, nullptr, nullptr, &role, &accepted, 0), NSE_UNSUPPORTED);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(cxd.nscxdres.nsresns, 0);
  // Covers the role and privilege controls in one sweep. It relies on their codes being
  // consecutive, because asked() derives the counter's slot from the distance to NSZ_NT_ROLEFETCH.
  for (int code = NSZ_NT_ROLEFETCH; code <= NSZ_NT_UNAMEPRIV; ++code)
    EXPECT_EQ(asked(code), 0u) << code;
}

}  // namespace
