// The crypto services with algorithms to choose: the toy driver tables of
// this program stand in for the library's empty ones.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/child_check.h"
#include "network/crypto_drivers/toy_drivers.h"
#include "network/security/crypto/crypto_fixture.h"
#include "network/security/crypto/crypto_internal.h"

namespace {

using cryptotest::bytes;
using cryptotest::End;
using cryptotest::list_of;
using cryptotest::Outcome;
using cryptotest::Pair;

// Both services requested by the client and accepted by the server: the
// server takes the client's first choice of each kind.
const std::vector<const char *> kBoth = {
    "WIRLEX.ENCRYPTION_CLIENT = REQUESTED",
    "WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUESTED",
};

// Checks that every stage of a negotiation returned 0 on both ends. Tests call it before they send
// packets, since the hooks rely on the algorithms chosen there.
void expect_settled(const Outcome &o) {
  EXPECT_EQ(o.client_init, 0);
  EXPECT_EQ(o.server_init, 0);
  EXPECT_EQ(o.server_status, 0);
  EXPECT_EQ(o.client_connect, 0);
  EXPECT_EQ(o.client_complete, 0);
  EXPECT_EQ(o.server_complete, 0);
}

// Sends data from one end to the other through both hooks; returns what
// the receiver got (or the hook's error in *rc).
bytes transfer(End &from, End &to, const std::string &data, int32_t *rc, bytes *wire = nullptr) {
  // The hooks work in place and the sender appends up to naedelt bytes, so the data plus that
  // growth has to fit in these 256 bytes.
  uint8_t buf[256] = {};
  memcpy(buf, data.data(), data.size());
  uint32_t count = static_cast<uint32_t>(data.size());
  naeeaac(&from.ctx, buf, count, &count);
  EXPECT_LE(count, data.size() + naedelt(&from.ctx));
  // Copied before the receiver runs, because it overwrites the same buffer with the decoded data.
  if (wire != nullptr) *wire = bytes(buf, buf + count);
  // Keeps the length on the wire apart from count, which the receiving hook rewrites with the
  // length of the data it leaves.
  uint32_t len = count;
  *rc = naedacc(&to.ctx, buf, len, &count);
  return bytes(buf, buf + count);
}

bytes as_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// The level decides where "none" (id 0) stands in a client's list: first for ACCEPTED, last for
// REQUESTED, absent for REQUIRED, alone for REJECTED even when types are named. A types parameter
// picks the algorithms and their order regardless of case, so (badsum, ToySum) gives 9, 1 behind
// the leading 0.
TEST(CryptoToyDrivers, ListsFollowLevelAndTypes) {
  const struct {
    std::vector<const char *> params;
    bytes enc, ck;
  } cases[] = {
      {{}, {0, 5, 6, 7}, {0, 1, 9}},  // ACCEPTED, every algorithm in table order
      {{"WIRLEX.ENCRYPTION_CLIENT = REQUESTED", "WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUIRED"},
       {5, 6, 7, 0},
       {1, 9}},
      {{"WIRLEX.ENCRYPTION_CLIENT = REJECTED", "WIRLEX.ENCRYPTION_TYPES_CLIENT = (TOYADD)",
        "WIRLEX.CRYPTO_CHECKSUM_TYPES_CLIENT = (badsum, ToySum)"},
       {0},
       {0, 9, 1}},
      {{"WIRLEX.ENCRYPTION_TYPES_CLIENT = TOYADD"}, {0, 6}, {0, 1, 9}},
  };
  for (const auto &c : cases) {
    // Only the client is opened, since the lists are built by init before anything is exchanged.
    Pair pair;
    pair.client.open(0, c.params);
    ASSERT_EQ(pair.client.init(), 0);
    EXPECT_EQ(list_of(pair.client.enc()), c.enc);
    EXPECT_EQ(list_of(pair.client.ck()), c.ck);
    // Both services stay wanted in every case, even with encryption REJECTED, where the list still
    // carries 0.
    EXPECT_EQ(pair.client.wanted[0], 1);
    EXPECT_EQ(pair.client.wanted[1], 1);
  }
}

// The client offers {5, 6, 0}, while the server, at the default ACCEPTED, holds {0, 6}. Were the
// server's leading 0 taken at its word, encryption would end up off; moved behind 6, it lets both
// ends settle on TOYADD. The checksum server is REJECTED and holds only 0, so that service ends
// inactive.
TEST(CryptoToyDrivers, ServerMovesItsNoneBackForARequestingClient) {
  Pair pair;
  Outcome o = pair.negotiate({"WIRLEX.ENCRYPTION_CLIENT = REQUESTED",
                              "WIRLEX.ENCRYPTION_TYPES_CLIENT = (TOYXOR, TOYADD)",
                              "WIRLEX.ENCRYPTION_TYPES_SERVER = (TOYADD)",
                              "WIRLEX.CRYPTO_CHECKSUM_SERVER = REJECTED"});
  expect_settled(o);
  for (End *e : {&pair.client, &pair.server}) {
    EXPECT_EQ(e->enc()->algid_naescx, toy::ADD);
    EXPECT_EQ(e->enc()->active_naescx, 1);
    EXPECT_EQ(e->ck()->active_naescx, 0);
    // Each end has stored the release that the other one announced.
    EXPECT_EQ(e->enc()->peer_naescx, NA_RELEASE);
    // The lists are gone once the choice is made.
    EXPECT_EQ(e->enc()->list_naescx, nullptr);
  }
  const char *name = nullptr;
  uint32_t len = 0;
  naversion v{};
  // The name comes back as pointer and length, and the version is the toy driver's own, not the
  // release of the service.
  EXPECT_EQ(naeeain(&pair.client.ctx, &name, &len, &v), 0);
  EXPECT_EQ(std::string(name, len), "TOYADD");
  EXPECT_EQ(v.release_naversion, toy::kRelease);
}

// The status depends on why the lists share nothing. In the first two cases one side has only 0
// and the other lacks it, which gives NAE_ONLY_NONE. In the third, {5} meets {6}: both sides name
// real algorithms, but different ones, which gives NAE_NO_COMMON.
TEST(CryptoToyDrivers, NoCommonAlgorithmReachesBothEnds) {
  const struct {
    std::vector<const char *> params;
    int32_t status;
  } cases[] = {
      {{"WIRLEX.ENCRYPTION_CLIENT = REJECTED", "WIRLEX.ENCRYPTION_SERVER = REQUIRED"},
       NAE_ONLY_NONE},
      {{"WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUIRED", "WIRLEX.CRYPTO_CHECKSUM_SERVER = REJECTED"},
       NAE_ONLY_NONE},
      {{"WIRLEX.ENCRYPTION_CLIENT = REQUIRED", "WIRLEX.ENCRYPTION_TYPES_CLIENT = (TOYXOR)",
        "WIRLEX.ENCRYPTION_SERVER = REQUIRED", "WIRLEX.ENCRYPTION_TYPES_SERVER = (TOYADD)"},
       NAE_NO_COMMON},
  };
  for (const auto &c : cases) {
    Pair pair;
    Outcome o = pair.negotiate(c.params);
    // The server's operation succeeded; its packet carries the status.
    EXPECT_EQ(o.server_status, c.status);
  }
}

// Follows the packet layout through both directions with both services on. The sender appends the
// checksum, encrypts, then adds the pad byte and the flag byte; the receiver takes them off in
// reverse.
TEST(CryptoToyDrivers, PacketsRoundTripWithChecksumEncryptionAndFlag) {
  Pair pair;
  expect_settled(pair.negotiate(kBoth));
  for (End *e : {&pair.client, &pair.server}) {
    EXPECT_EQ(e->enc()->algid_naescx, toy::XOR);
    EXPECT_EQ(e->ck()->algid_naescx, toy::SUM);
    EXPECT_EQ(e->ck()->cklen_naescx, 4u);
    // The services are marked in use on each end, which goes with a non-zero naedelt below.
    EXPECT_EQ(e->ctx.inuse_nactx, 1u);
    EXPECT_EQ(naedelt(&e->ctx), 4u + 1u + 1u);  // checksum, pad byte, flag byte
  }
  int32_t rc = -1;
  bytes wire;
  EXPECT_EQ(transfer(pair.client, pair.server, "hello, server", &rc, &wire),
            as_bytes("hello, server"));
  EXPECT_EQ(rc, 0);
  // Data and checksum encrypted, the pad byte, and the flag byte 0 (no key).
  ASSERT_EQ(wire.size(), 13u + 4u + 1u + 1u);
  // 13 data bytes and 4 checksum bytes fill positions 0 to 16, so the pad byte stands at 17 and
  // the flag byte at 18.
  EXPECT_EQ(wire[17], 0xA5);
  EXPECT_EQ(wire[18], 0);
  EXPECT_EQ(transfer(pair.server, pair.client, "hello, client", &rc), as_bytes("hello, client"));
  EXPECT_EQ(rc, 0);
  // Empty data is still a valid packet, made up of the trailer alone, and must come back empty.
  EXPECT_EQ(transfer(pair.client, pair.server, "", &rc), bytes{});
  EXPECT_EQ(rc, 0);
}

// Flips one bit and expects the checksum to notice. With 10 data bytes, positions 0, 2 and 9 are
// data and position 11 lies in the checksum, which covers positions 10 to 13; so damage to either
// part is refused, with and without encryption.
TEST(CryptoToyDrivers, CorruptedPacketIsRefused) {
  const struct {
    std::vector<const char *> params;
    size_t at;  // byte to flip
  } cases[] = {
      {{"WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUESTED", "WIRLEX.ENCRYPTION_CLIENT = REJECTED"}, 2},
      {{"WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUESTED", "WIRLEX.ENCRYPTION_CLIENT = REJECTED"}, 9},
      {kBoth, 0},
      {kBoth, 11},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.at);
    Pair pair;
    expect_settled(pair.negotiate(c.params));
    uint8_t buf[64] = "corrupt me";
    uint32_t count = 10;
    naeeaac(&pair.client.ctx, buf, 10, &count);
    // Saved because the receiving hook rewrites count.
    const uint32_t sent = count;
    buf[c.at] ^= 0x40;
    EXPECT_EQ(naedacc(&pair.server.ctx, buf, sent, &count), NAE_CHECKSUM_MISMATCH);
    // Flag byte, pad byte (when encrypting) and checksum are off the count.
    EXPECT_EQ(count, 10u);
  }
}

// Without encryption a packet needs at least 4 checksum bytes and 1 flag byte. Lengths below 5 are
// refused before the trailer is looked for, since subtracting it from the length would go below
// zero.
TEST(CryptoToyDrivers, PacketTooShortForFlagAndChecksumIsRefusedUnread) {
  Pair pair;
  expect_settled(pair.negotiate(
      {"WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUESTED", "WIRLEX.ENCRYPTION_CLIENT = REJECTED"}));
  for (uint32_t len : {0u, 1u, 4u}) {
    // Exactly len bytes of their own: any read outside them is caught.
    std::vector<uint8_t> heap(len == 0 ? 1 : len, 0x11);
    // The vector holds at least one byte, so the pointer is usable even when the length passed is
    // 0.
    uint8_t *buf = heap.data();
    uint32_t count = len;
    EXPECT_EQ(naedacc(&pair.server.ctx, buf, len, &count), NAE_CHECKSUM_MISMATCH);
    // Unlike a mismatch found after unpacking, this refusal leaves the count as it was.
    EXPECT_EQ(count, len);
  }
  // Five bytes carry flag and checksum of an empty packet.
  uint8_t buf[8] = {};
  uint32_t count = 0;
  naeeaac(&pair.client.ctx, buf, 0, &count);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(naedacc(&pair.server.ctx, buf, 5, &count), 0);
  EXPECT_EQ(count, 0u);
}

// The bad drivers negotiate like any other, so connect succeeds on the client. Only the completion
// step runs the known-answer test, and both ends then report NAE_SELF_TEST.
TEST(CryptoToyDrivers, WrongKnownAnswerFailsConnectComplete) {
  const std::vector<const char *> cases[] = {
      {"WIRLEX.ENCRYPTION_CLIENT = REQUIRED", "WIRLEX.ENCRYPTION_TYPES_CLIENT = (BADKAT)"},
      {"WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUIRED",
       "WIRLEX.CRYPTO_CHECKSUM_TYPES_CLIENT = (BADSUM)"},
  };
  for (const auto &params : cases) {
    Pair pair;
    // The counters are shared by all toy drivers, so they are cleared for each case. One scratch
    // driver on each end makes at least 2 terminations.
    toy::counters = {};
    Outcome o = pair.negotiate(params);
    EXPECT_EQ(o.client_connect, 0);
    EXPECT_EQ(o.client_complete, NAE_SELF_TEST);
    EXPECT_EQ(o.server_complete, NAE_SELF_TEST);
    // Each self-test terminated its scratch driver.
    EXPECT_GE(toy::counters.terms, 2);
  }
}

// The flag byte tells the peer whether the session key was folded in, which a release 1 peer does
// not know about. Towards such a peer the byte is left out and the key is not folded in.
TEST(CryptoToyDrivers, ReleaseOnePeerGetsNoFlagByteAndNoFoldIn) {
  Pair pair;
  // Each end sees the other's checksum service as release 1.x.
  expect_settled(pair.negotiate(kBoth, 0x01005000u, 0x01005000u));
  // Both ends get a key on purpose: without one, nothing would be folded in anyway and the test
  // would show nothing.
  const bytes key = {1, 2, 3, 4, 5, 6, 7, 8};
  pair.client.session_key(key);
  pair.server.session_key(key);
  int32_t rc = -1;
  bytes wire;
  EXPECT_EQ(transfer(pair.client, pair.server, "old peer", &rc, &wire), as_bytes("old peer"));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(wire.size(), 8u + 4u + 1u);  // checksum and pad, no flag byte
  EXPECT_EQ(wire.back(), 0xA5);
  EXPECT_EQ(transfer(pair.server, pair.client, "reply", &rc, &wire), as_bytes("reply"));
  EXPECT_EQ(rc, 0);
  // The shorter reply has the same trailer: 5 + 4 + 1 = 10 bytes.
  EXPECT_EQ(wire.size(), 5u + 4u + 1u);
  for (End *e : {&pair.client, &pair.server})
    EXPECT_EQ(static_cast<naeshared *>(e->ctx.crypto_nactx)->fold_naeshared, 0);
}

// The fold-in happens with the first packet, not when the key is handed over. The sender folds the
// key in and sets the flag byte to 1, and the receiver follows in the same transfer, so that both
// ends work with matching keys.
TEST(CryptoToyDrivers, SessionKeyIsFoldedInOnBothEnds) {
  Pair pair;
  expect_settled(pair.negotiate(kBoth));
  const bytes key = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
  pair.client.session_key(key);
  pair.server.session_key(key);
  // Cleared after the negotiation and the key hand-over, so only keys set while packets travel are
  // counted.
  toy::counters = {};
  int32_t rc = -1;
  bytes wire;
  EXPECT_EQ(transfer(pair.client, pair.server, "first", &rc, &wire), as_bytes("first"));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(wire.back(), 1);  // folded in
  for (End *e : {&pair.client, &pair.server}) {
    // The fold state and the key sit in one block per end, shared by the encryption and checksum
    // services.
    auto *sh = static_cast<naeshared *>(e->ctx.crypto_nactx);
    EXPECT_EQ(sh->fold_naeshared, NAE_FOLDED);
    EXPECT_EQ(bytes(sh->key_naeshared, sh->key_naeshared + 8), key);
  }
  EXPECT_EQ(toy::counters.setkeys, 4);  // both drivers on both ends, once
  // A packet the other way, then a third one, set no more keys, although the flag byte stays 1.
  EXPECT_EQ(transfer(pair.server, pair.client, "second", &rc), as_bytes("second"));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(transfer(pair.client, pair.server, "third", &rc, &wire), as_bytes("third"));
  EXPECT_EQ(wire.back(), 1);
  EXPECT_EQ(toy::counters.setkeys, 4);
}

// A rekey request is only noted by the control call and carried out with the next packet. Both
// ends have to be asked before that packet, or their drivers would no longer match.
TEST(CryptoToyDrivers, ControlRekeysWithTheNextPacketAndHandsOutContexts) {
  Pair pair;
  expect_settled(pair.negotiate(kBoth));
  toy::counters = {};
  for (End *e : {&pair.client, &pair.server}) {
    EXPECT_EQ(cryptotest::control(naeectl, &e->ctx, NAE_CTL_REKEY), 0);
    EXPECT_EQ(cryptotest::control(naecctl, &e->ctx, NAE_CTL_REKEY), 0);
  }
  EXPECT_EQ(toy::counters.rekeys, 0);
  int32_t rc = -1;
  EXPECT_EQ(transfer(pair.client, pair.server, "rekeyed", &rc), as_bytes("rekeyed"));
  EXPECT_EQ(rc, 0);
  // One packet rekeys two drivers on the sender and two on the receiver, 4 in all. The reply below
  // adds none, as the requests are used up.
  EXPECT_EQ(toy::counters.rekeys, 4);
  EXPECT_EQ(transfer(pair.server, pair.client, "still", &rc), as_bytes("still"));
  EXPECT_EQ(toy::counters.rekeys, 4);
  void *out = nullptr;
  EXPECT_EQ(cryptotest::control(naeectl, &pair.client.ctx, NAE_CTL_CONTEXT, &out), 0);
  // The control call hands out the service's own context, not a copy, so it still belongs to ctx.
  EXPECT_EQ(out, pair.client.ctx.encr_nactx);
  EXPECT_EQ(cryptotest::control(naecctl, &pair.client.ctx, NAE_CTL_CONTEXT, &out), 0);
  EXPECT_EQ(out, pair.client.ctx.cksum_nactx);
}

// Plays the server by hand to send a choice that a real negotiation would not produce. naeecn is
// called twice on the client: the first call writes the offer, the second reads the answer.
TEST(CryptoToyDrivers, ClientRefusesAChoiceItDidNotOffer) {
  Pair pair;
  End &c = pair.client;
  c.peer = &pair.server;
  c.open(0, {"WIRLEX.ENCRYPTION_TYPES_CLIENT = (TOYXOR)"});
  ASSERT_EQ(c.init(), 0);
  uint32_t done = 0;
  ASSERT_EQ(naeecn(&c.ctx, &done), 0);
  // A server's answer naming TOYADD, which the client's list {0, 5} lacks.
  pair.server.peer = &c;
  // Opened but not initialised: only its packet context is needed, which the test fills itself.
  pair.server.open(1, {});
  nacomctx *nc = pair.server.ctx.nacom_nactx;
  // An answer consists of the version stamp followed by one byte with the algorithm's id. It has
  // to be queued in this order, then sent, before the client can receive it.
  ASSERT_EQ(nacomsu(nc, NA_SVC_ENCRYPTION, NACOM_VERSION_STAMP, NA_RELEASE), 0);
  ASSERT_EQ(nacomsu(nc, NA_SVC_ENCRYPTION, NACOM_UB1, toy::ADD), 0);
  ASSERT_EQ(nacomsn(nc), 0);
  ASSERT_EQ(nacomrc(c.ctx.nacom_nactx), 0);
  // The client reports the refusal as its own return value, and the exchange does not count as
  // done.
  EXPECT_EQ(naeecn(&c.ctx, &done), NAE_NOT_OFFERED);
  EXPECT_EQ(done, 0);
}

// Setting kx_naeshared asks for the key exchange, first on the server and then on the client. The
// server puts its failure into the outgoing packet, while the client returns it directly.
TEST(CryptoToyDrivers, KeyExchangeFailsWhenAsked) {
  Pair pair;
  pair.client.open(0, kBoth);
  pair.server.open(1, kBoth);
  ASSERT_EQ(pair.client.init(), 0);
  ASSERT_EQ(pair.server.init(), 0);
  pair.client.versions(NA_RELEASE);
  uint32_t done = 0;
  // Only the checksum service is driven here, so the packet holds its offer alone.
  ASSERT_EQ(naeccn(&pair.client.ctx, &done), 0);
  ASSERT_EQ(nacomsn(pair.client.ctx.nacom_nactx), 0);
  // A server asked for the exchange cannot generate its parameters.
  static_cast<naeshared *>(pair.server.ctx.crypto_nactx)->kx_naeshared = 1;
  pair.server.versions(NA_RELEASE);
  ASSERT_EQ(nacomrc(pair.server.ctx.nacom_nactx), 0);
  // The call itself succeeds; the error waits in the packet context, where nacomer reads it.
  EXPECT_EQ(naecsn(&pair.server.ctx, &done), 0);
  EXPECT_EQ(nacomer(pair.server.ctx.nacom_nactx, NACOM_OUTGOING), NAE_KEY_EXCHANGE);
  // The failed answer is still queued, so the packet context is replaced by a fresh one before the
  // test writes an answer of its own.
  nacomtm(pair.server.ctx.nacom_nactx);
  ASSERT_EQ(nacomin(&pair.server.ctx, &pair.server, End::send, End::receive,
                    &pair.server.ctx.nacom_nactx), 0);
  // A client asked for it finds no parameters behind the choice.
  static_cast<naeshared *>(pair.client.ctx.crypto_nactx)->kx_naeshared = 1;
  // Fetched only now, because a pointer taken before the replacement would refer to the context
  // that was torn down.
  nacomctx *nc = pair.server.ctx.nacom_nactx;
  ASSERT_EQ(nacomsu(nc, NA_SVC_CHECKSUM, NACOM_VERSION_STAMP, NA_RELEASE), 0);
  // The choice itself is valid and was offered, so the only thing the client can miss is the
  // exchange parameters after it.
  ASSERT_EQ(nacomsu(nc, NA_SVC_CHECKSUM, NACOM_UB1, toy::SUM), 0);
  ASSERT_EQ(nacomsn(nc), 0);
  ASSERT_EQ(nacomrc(pair.client.ctx.nacom_nactx), 0);
  EXPECT_EQ(naeccn(&pair.client.ctx, &done), NAE_KEY_EXCHANGE);
}

// Goes through the framework's own set-up rather than a Pair. One REQUIRED service is enough to
// raise both flags, with encryption left at its default.
TEST(CryptoToyDrivers, FrameworkSeesWantedAndRequiredServices) {
  expect_in_child([] {
    nactx *ctx = nullptr;
    CHILD_CHECK(cryptotest::setup({"WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUIRED"}, 0, &ctx) == 0);
    CHILD_CHECK(ctx != nullptr);
    naconinfo info;
    CHILD_CHECK(nagetctxinfo(ctx, &info) == 0);
    CHILD_CHECK(info.wanted_naconinfo == 1);
    CHILD_CHECK(info.required_naconinfo == 1);
    // Takes the address of the pointer so that it can clear it along with the context.
    CHILD_CHECK(nadisc(&ctx) == 0);
    CHILD_CHECK(ctx == nullptr);
  });
}

// Uses a checksum driver directly, with no negotiation and no packet. The caller supplies the
// output buffer, which needs at least naeucak_delt bytes, here 4.
TEST(CryptoToyDrivers, StandaloneChecksum) {
  naecctx *cx = nullptr;
  ASSERT_EQ(naeucaa_checksum_init(toy::SUM, &cx), 0);
  ASSERT_NE(cx, nullptr);
  EXPECT_EQ(naeucak_delt(cx), 4u);
  const uint8_t data[] = "standalone data";
  uint8_t sum[8] = {};
  uint32_t outlen = 0;
  // The length 15 leaves out the string's terminator.
  EXPECT_EQ(naeucae_compute_checksum(cx, data, 15, sum, &outlen, nullptr), 0);
  EXPECT_EQ(outlen, 4u);
  EXPECT_EQ(naeucaf_check_checksum(cx, data, 15, sum, nullptr, nullptr), 0);
  // Changes the last of the 4 checksum bytes, so the comparison has to cover them all.
  sum[3] ^= 1;
  EXPECT_EQ(naeucaf_check_checksum(cx, data, 15, sum, nullptr, nullptr), NAE_CHECKSUM_MISMATCH);
  naeucah_terminate_checksum(&cx);
  EXPECT_EQ(cx, nullptr);
}

// Uses an encryption driver directly, with a key given at init. The caller has to leave room for
// the growth that naeueai_delt reports, and keeps track of the plain length itself.
TEST(CryptoToyDrivers, StandaloneEncryption) {
  const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  naeectx *cx = nullptr;
  toy::counters = {};
  // Id 7 names the driver of id 2, whose init still sees 7.
  ASSERT_EQ(naeueab_encryption_init(7, &cx, key), 0);
  ASSERT_NE(cx, nullptr);
  EXPECT_EQ(toy::counters.standalone_id, 7);
  // The growth is the single pad byte, whatever the 100 bytes hold.
  EXPECT_EQ(naeueai_delt(cx, 100), 1u);
  const uint8_t plain[] = "remote call";
  uint8_t enc[32] = {}, dec[32] = {};
  uint32_t elen = 0, dlen = 0;
  EXPECT_EQ(naeueac_encrypt(cx, plain, 11, enc, &elen, nullptr), 0);
  EXPECT_EQ(elen, 12u);
  EXPECT_NE(memcmp(enc, plain, 11), 0);
  EXPECT_EQ(naeuead_decrypt(cx, enc, elen, dec, &dlen, nullptr), 0);
  // Decryption does not take the pad byte off: 12 bytes come back for 11 of text, so only the
  // first 11 are compared.
  EXPECT_EQ(dlen, 12u);
  EXPECT_EQ(memcmp(dec, plain, 11), 0);
  // A new key given with the call changes the output.
  const uint8_t other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  uint8_t enc2[32] = {};
  EXPECT_EQ(naeueac_encrypt(cx, plain, 11, enc2, &elen, other), 0);
  EXPECT_NE(memcmp(enc, enc2, 11), 0);
  int a = 0, b = 0, c = 0;
  // Hands its arguments straight to the driver and returns the driver's result unchanged, here 77.
  EXPECT_EQ(naeueaj_encrypt_chksum(cx, &a, &b, &c, nullptr), 77);
  EXPECT_EQ(toy::counters.passed[0], &a);
  EXPECT_EQ(toy::counters.passed[2], &c);
  naeueag_terminate_encryption(&cx);
  EXPECT_EQ(cx, nullptr);
  // Ending the context terminates its driver exactly once and clears the caller's pointer.
  EXPECT_EQ(toy::counters.terms, 1);
  // Id 3 has no toy driver, so init fails and leaves the pointer null, with nothing to terminate.
  expect_in_child([] {
    naeectx *none = nullptr;
    const uint8_t k[8] = {};
    CHILD_CHECK(naeueab_encryption_init(3, &none, k) == NAE_NO_DRIVER_SERVER);
    CHILD_CHECK(none == nullptr);
  });
}

}  // namespace
