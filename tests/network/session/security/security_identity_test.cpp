// Identity questions on a connection whose transport authenticated the
// peer: the native services cannot name the user, so the transport is
// asked, and its trust flags decide whether later questions go to it.
#include <string>

#include "network/session/security/security_fixture.h"

namespace {

// Scripts an identity into the raw transport with open(), puts questions to the session layer,
// then checks both the answers and, through asked(), which questions reached the transport. Asking
// for the user settles the trust: when the transport vouches for the name, nszgetuser sets
// NSZ_NAF_TRANSPORT in nscxdnaf, and privilege tests are then passed to the transport. A test that
// expects privilege answers must therefore ask for the user first. Tests that walk through several
// identities call restart() after each one, because open() sets up a single connection and peer
// process.
class Identity : public SecurityTest {};

TEST_F(Identity, TheTransportReportsThatItAuthenticatesThePeer) {
  open(identity("alice", 0x3));
  EXPECT_EQ(ntx.ntinfo_nsntx.ntinfser[0] & NTR_CAP_AUTH, NTR_CAP_AUTH);
}

TEST_F(Identity, AVouchedForUserMakesLaterPrivilegeTestsAskTheTransport) {
  ntridentity id = identity("alice", 0x3);
  // Privileges are bits indexed by their number: with only bit 5 set, the tests below get 1 for
  // privilege 5 and 0 for privilege 6.
  id.ntridprivs = 1u << 5;
  open(id);
  char buf[64];
  // The length starts at 99 so that the check below proves the call wrote it; the text is then
  // read by that length, not up to a terminator.
  nszbuf name{buf, sizeof buf, 99};
  int32_t source = -1;
  ASSERT_EQ(nszgetuser(&cxd, nullptr, &name, &source), 0);
  EXPECT_EQ(std::string(buf, name.nszbuflen), "alice");
  EXPECT_EQ(source, NSZ_SOURCE_TRUSTED);
  EXPECT_EQ(cxd.nscxdnaf, static_cast<uint32_t>(NSZ_NAF_TRANSPORT));
  EXPECT_EQ(asked(NSZ_NT_OSUSER), 1u);
  EXPECT_EQ(asked(NSZ_NT_TRUST), 1u);

  const nszstr object{"T", 1};
  int32_t granted = -1;
  ASSERT_EQ(nsztestpriv(&cxd, nullptr, &object, 5, &granted), 0);
  EXPECT_EQ(granted, 1);
  ASSERT_EQ(nsztestpriv(&cxd, nullptr, &object, 6, &granted), 0);
  EXPECT_EQ(granted, 0);
  // The refused test reached the transport too. A privilege the user lacks is an ordinary answer
  // of 0 with return code 0, not an error.
  EXPECT_EQ(asked(NSZ_NT_PRIV), 2u);
  EXPECT_EQ(cxd.nscxdres.nsresns, 0);
}

TEST_F(Identity, AUserTheTransportDoesNotVouchForIsOnlyGiven) {
  // Trust needs both low bits and a trust control that succeeds. The first three rows lack one or
  // both bits; the last has 0x3, but its trust control is scripted to fail.
  const struct {
    uint16_t trust;
    uint8_t fails;
  } cases[] = {{0x1, 0}, {0x2, 0}, {0x0, 0}, {0x3, 1}};
  for (const auto &c : cases) {
    ntridentity id = identity("bob", c.trust);
    id.ntridnotrust = c.fails;
    // With all privilege bits set, the refusal further down can only come from the missing trust,
    // not from a missing privilege.
    id.ntridprivs = ~0u;
    open(id);
    char buf[64];
    nszbuf name{buf, sizeof buf, 0};
    int32_t source = -1;
    EXPECT_EQ(nszgetuser(&cxd, nullptr, &name, &source), 0) << c.trust;
    EXPECT_EQ(std::string(buf, name.nszbuflen), "bob");
    EXPECT_EQ(source, NSZ_SOURCE_UNTRUSTED) << c.trust;
    EXPECT_EQ(cxd.nscxdnaf, 0u);
    // Nobody vouched for the user: no privilege question is answered.
    const nszstr object{"T", 1};
    int32_t granted = -1;
    EXPECT_EQ(nsztestpriv(&cxd, nullptr, &object, 1, &granted), NSE_UNSUPPORTED);
    EXPECT_EQ(granted, 0);
    EXPECT_EQ(asked(NSZ_NT_PRIV), 0u);
    // Closes the transport, reaps the peer process and zeroes the handle. Without it the next
    // open() would overwrite the peer's process id, and marks or counts could carry over into the
    // next row.
    restart();
  }
}

TEST_F(Identity, WithNoIdentityAtAllAPrivilegeTestIsNotAvailable) {
  open(identity("carol", 0x3));
  const nszstr object{"T", 1};
  int32_t granted = -1;
  // The transport would vouch for carol, but nszgetuser was never called, so the handle carries no
  // mark and the question stops before the transport.
  EXPECT_EQ(nsztestpriv(&cxd, nullptr, &object, 1, &granted), NSE_UNSUPPORTED);
  EXPECT_EQ(nszunametestpriv(&cxd, nullptr, &object, &object, 1, &granted), NSE_UNSUPPORTED);
  EXPECT_EQ(granted, 0);
  EXPECT_EQ(cxd.nscxdres.nsresns, 0);  // not recorded: nothing failed
  EXPECT_EQ(asked(NSZ_NT_PRIV) + asked(NSZ_NT_UNAMEPRIV), 0u);
}

TEST_F(Identity, WithoutNativeServicesTheTransportIsNotAsked) {
  open(identity("dave", 0x3));
  // The identity stays fully trusted, so the missing native-service context is the only reason for
  // the refusal.
  cxd.nscxdnap[NSNA_CONTEXT] = nullptr;
  char buf[64];
  nszbuf name{buf, sizeof buf, 7};
  int32_t source = -1;
  EXPECT_EQ(nszgetuser(&cxd, nullptr, &name, &source), NSE_UNSUPPORTED);
  EXPECT_EQ(name.nszbuflen, 0u);
  EXPECT_EQ(source, NSZ_SOURCE_NONE);
  // The operation is noted in nsresop even though no error is recorded: nsresns stays 0.
  EXPECT_EQ(cxd.nscxdres.nsresop, 93);
  EXPECT_EQ(cxd.nscxdres.nsresns, 0);
  EXPECT_EQ(asked(NSZ_NT_OSUSER), 0u);
  // A shared context without a native-service context answers the same.
  nszshared shared{gd, {nullptr, nullptr}, nullptr};
  EXPECT_EQ(nszgetuser(nullptr, &shared, &name, &source), NSE_UNSUPPORTED);
}

TEST_F(Identity, ATransportWithoutTheUserOrOverstatingItsLengthGivesNothing) {
  ntridentity none = identity("", 0x3);
  ntridentity overlong = identity("erin", 0x3);
  overlong.ntridlong = 1;
  for (const ntridentity *id : {&none, &overlong}) {
    open(*id);
    // The four letters of erin fill this buffer exactly, so any longer reported length would run
    // past its end. The answer is dropped whole: length 0, no source and no mark.
    char buf[4];
    nszbuf name{buf, sizeof buf, 0};
    int32_t source = -1;
    EXPECT_EQ(nszgetuser(&cxd, nullptr, &name, &source), NSE_UNSUPPORTED);
    EXPECT_EQ(name.nszbuflen, 0u);
    EXPECT_EQ(source, NSZ_SOURCE_NONE);
    EXPECT_EQ(cxd.nscxdnaf, 0u);
    restart();
  }
}

TEST_F(Identity, ServerPeerAndClientNamesComeFromTheTransport) {
  ntridentity id = identity("frank", 0x3);
  strcpy(id.ntridsrv, "srv.example");
  strcpy(id.ntridpeer, "peer.example");
  strcpy(id.ntridcli, "CN=frank");
  strcpy(id.ntridcli2, "frank2");
  open(id);
  int32_t source = -1;
  lxstp name{};
  ASSERT_EQ(nszgserver(&cxd, nullptr, &name, &source), 0);
  EXPECT_EQ(text(name), "srv.example");
  EXPECT_EQ(source, NSZ_SOURCE_TRUSTED);
  // The caller owns each returned name and must release it before reusing the variable. Releasing
  // also clears the pointer.
  EXPECT_EQ(nsznamefree(&cxd, nullptr, &name), 0);
  EXPECT_EQ(name.lxstpbeg.lxstpcon, nullptr);
  ASSERT_EQ(nszgpeer(&cxd, nullptr, &name, &source), 0);
  EXPECT_EQ(text(name), "peer.example");
  EXPECT_EQ(nsznamefree(&cxd, nullptr, &name), 0);
  lxstp first{}, second{};
  ASSERT_EQ(nszgclient(&cxd, nullptr, &first, &second, &source), 0);
  EXPECT_EQ(text(first), "CN=frank");
  EXPECT_EQ(text(second), "frank2");
  EXPECT_EQ(nsznamefree(&cxd, nullptr, &first), 0);
  EXPECT_EQ(nsznamefree(&cxd, nullptr, &second), 0);
}

TEST_F(Identity, AClientWithoutADistinguishedNameIsNamedByItsSystemUser) {
  open(identity("gina", 0x1));
  int32_t source = -1;
  lxstp first{}, second{};
  ASSERT_EQ(nszgclient(&cxd, nullptr, &first, &second, &source), 0);
  EXPECT_EQ(text(first), "gina");
  EXPECT_EQ(second.lxstpbeg.lxstpcon, nullptr);
  EXPECT_EQ(source, NSZ_SOURCE_UNTRUSTED);
  EXPECT_EQ(asked(NSZ_NT_CLIENT), 1u);
  // The second name is not asked for once the first is missing; the system user takes the place of
  // the first and the second stays empty.
  EXPECT_EQ(asked(NSZ_NT_CLIENT2), 0u);
  // Not vouched for: the interface did not mark the handle, and the
  // native-service context owns no such name.
  nau_freename(&first);
}

TEST_F(Identity, TheSessionKeyNeedsNativeServicesAndAFailureIsRecorded) {
  open(identity("hank", 0x3));
  const uint8_t key[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // A missing context means the question is unsupported, which leaves nsresns at 0; the refused
  // key at the end is a real failure and is recorded.
  cxd.nscxdnap[NSNA_CONTEXT] = nullptr;
  EXPECT_EQ(nszssk(&cxd, key, 4), NSE_UNSUPPORTED);
  EXPECT_EQ(cxd.nscxdres.nsresns, 0);
  cxd.nscxdnap[NSNA_CONTEXT] = &sec;
  // Only the first four bytes are passed: 1 2 3 4 form one word, kept as 4 3 2 1, which is why the
  // first stored byte is 4.
  ASSERT_EQ(nszssk(&cxd, key, 4), 0);
  EXPECT_EQ(sec.key_len_nactx, 4u);
  EXPECT_EQ(sec.key_nactx[0], 4);  // the services keep each word reversed
  // A key longer than the services take is refused and recorded.
  EXPECT_EQ(nszssk(&cxd, key, sizeof key), NSE_NA_FAILED);
  EXPECT_EQ(cxd.nscxdres.nsresop, NSOP_CONTROL);
  EXPECT_EQ(cxd.nscxdres.nsresns, NSE_NA_FAILED);
}

}  // namespace
