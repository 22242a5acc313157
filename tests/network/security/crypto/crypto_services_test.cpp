// The crypto services over the library's own driver tables, which hold no
// algorithm: every negotiation ends with none, a REQUIRED level cannot be
// met, and the packet hooks leave packets alone.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/child_check.h"
#include "network/security/crypto/crypto_internal.h"
#include "network/security/crypto/crypto_fixture.h"

namespace {

using cryptotest::bytes;
using cryptotest::End;
using cryptotest::list_of;
using cryptotest::Pair;

// Runs the sixteen pairings of the four level spellings. The lowercase "accepted" shows that a
// level is read without regard to case. Each pairing is checked twice: once after init alone, for
// the lists and flags each end built, and once through a full negotiation.
TEST(CryptoEmptyTables, EveryLevelWithoutRequiredSettlesOnNone) {
  const char *levels[] = {"ACCEPTED", "REQUESTED", "REJECTED", "accepted"};
  for (const char *cl : levels) {
    for (const char *sv : levels) {
      SCOPED_TRACE(std::string(cl) + " / " + sv);
      const std::string p[] = {
          std::string("WIRLEX.ENCRYPTION_CLIENT = ") + cl,
          std::string("WIRLEX.ENCRYPTION_SERVER = ") + sv,
          std::string("WIRLEX.CRYPTO_CHECKSUM_CLIENT = ") + cl,
          std::string("WIRLEX.CRYPTO_CHECKSUM_SERVER = ") + sv,
      };
      // The vector holds pointers into the strings of p, so p has to outlive both uses below.
      const std::vector<const char *> params = {p[0].c_str(), p[1].c_str(), p[2].c_str(),
                                                p[3].c_str()};
      // Both lists are {0}, and neither service is wanted or required.
      {
        // This pair is opened and initialised but never negotiated, so its lists and flags are
        // seen as init left them.
        Pair lists;
        lists.client.open(0, params);
        lists.server.open(1, params);
        ASSERT_EQ(lists.client.init(), 0);
        ASSERT_EQ(lists.server.init(), 0);
        for (End *e : {&lists.client, &lists.server}) {
          EXPECT_EQ(list_of(e->enc()), bytes{0});
          EXPECT_EQ(list_of(e->ck()), bytes{0});
          EXPECT_EQ(e->wanted[0] + e->wanted[1] + e->required[0] + e->required[1], 0);
        }
      }
      // A fresh pair, because the one above has already been through open and init.
      Pair pair;
      cryptotest::Outcome o = pair.negotiate(params);
      EXPECT_EQ(o.server_status, 0);
      EXPECT_EQ(o.client_connect, 0);
      EXPECT_EQ(o.client_complete, 0);
      EXPECT_EQ(o.server_complete, 0);
      for (End *e : {&pair.client, &pair.server}) {
        EXPECT_EQ(e->enc()->algid_naescx, 0);
        EXPECT_EQ(e->enc()->active_naescx, 0);
        EXPECT_EQ(e->ck()->active_naescx, 0);
        EXPECT_EQ(e->ctx.inuse_nactx, 0u);
        EXPECT_EQ(naedelt(&e->ctx), 0u);
        // The hooks leave a packet as it is.
        uint8_t buf[16] = "data packet";
        // 11 is the length of "data packet" without its terminator. The zero bytes that fill the
        // rest of the 16-byte buffer let the string comparison below also notice a byte appended
        // after the text.
        uint32_t count = 11;
        naeeaac(&e->ctx, buf, 11, &count);
        EXPECT_EQ(count, 11u);
        EXPECT_EQ(naedacc(&e->ctx, buf, 11, &count), 0);
        EXPECT_EQ(count, 11u);
        EXPECT_STREQ(reinterpret_cast<char *>(buf), "data packet");
      }
    }
  }
}

// Each row puts REQUIRED on one service at one end, role 0 being the client and 1 the server. With
// no algorithm to offer, init itself fails, before any packet is exchanged.
TEST(CryptoEmptyTables, RequiredCannotBeMet) {
  const struct {
    uint32_t role;
    const char *param;
  } cases[] = {
      {0, "WIRLEX.ENCRYPTION_CLIENT = REQUIRED"},
      {1, "WIRLEX.ENCRYPTION_SERVER = required"},
      {0, "WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUIRED"},
      {1, "WIRLEX.CRYPTO_CHECKSUM_SERVER = REQUIRED"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.param);
    Pair pair;
    End &e = c.role == 0 ? pair.client : pair.server;
    e.open(c.role, {c.param});
    EXPECT_EQ(e.init(), NAE_NONE_AVAILABLE);
    // The failure also travels in the service's block of the packet.
    EXPECT_EQ(nacomer(e.ctx.nacom_nactx, NACOM_OUTGOING), NAE_NONE_AVAILABLE);
    // The other role reads other names: it is not affected.
    End &other = c.role == 0 ? pair.server : pair.client;
    // The other end gets the same parameter line, which names the opposite role. Its own levels
    // therefore stay at their defaults and init succeeds.
    other.open(1 - c.role, {c.param});
    EXPECT_EQ(other.init(), 0);
  }
}

// Each row sets a single parameter, so everything else stays at its default. A list of types is
// read under the default level, which is why one unknown name in it is enough to fail init. In the
// last row only the first value, REQUIRED, counts, so it fails as a plain REQUIRED does.
TEST(CryptoEmptyTables, ParameterFaults) {
  const struct {
    const char *param;
    int32_t rc;
  } cases[] = {
      {"WIRLEX.ENCRYPTION_TYPES_CLIENT = (DES40)", NAE_UNKNOWN_ALGORITHM},
      {"WIRLEX.ENCRYPTION_TYPES_CLIENT = padding", NAE_UNKNOWN_ALGORITHM},
      {"WIRLEX.CRYPTO_CHECKSUM_TYPES_CLIENT = (MD5, SHA1)", NAE_UNKNOWN_ALGORITHM},
      {"WIRLEX.ENCRYPTION_CLIENT = MAYBE", NAE_PARAM_LOOKUP},
      {"WIRLEX.CRYPTO_CHECKSUM_CLIENT = (REQUIRED, ACCEPTED)", NAE_NONE_AVAILABLE},  // the first
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.param);
    Pair pair;
    pair.client.open(0, {c.param});
    EXPECT_EQ(pair.client.init(), c.rc);
  }
  // REJECTED reads no list: an unknown name there is never looked at.
  Pair pair;
  // The same DES40 list failed init in the first row above. Here the level alone makes the
  // difference, and the list ends as {0}.
  pair.client.open(0, {"WIRLEX.ENCRYPTION_CLIENT = REJECTED",
                       "WIRLEX.ENCRYPTION_TYPES_CLIENT = (DES40)"});
  EXPECT_EQ(pair.client.init(), 0);
  EXPECT_EQ(list_of(pair.client.enc()), bytes{0});
}

TEST(CryptoEmptyTables, DefaultsLeaveTheErrorStackAsItWas) {
  Pair pair;
  pair.client.open(0, {"unrelated = 1"});
  // 111 is a marker put on the error stack before init. Reading parameters that are not set must
  // neither add a record to it nor clear it, so afterwards the stack holds exactly {111}.
  nlepepe(&pair.client.pe, 1, 111, 2);
  ASSERT_EQ(pair.client.init(), 0);
  EXPECT_EQ(patest::codes(pair.client.pe), std::vector<int>{111});
  EXPECT_EQ(pair.client.pe.nlepesie, 0);
}

// Covers the query and control calls of both services after a negotiation that chose nothing. The
// outputs start with values other than the expected ones, such as {1, 1} for the version and 9 for
// the length, so that a call that writes nothing is noticed.
TEST(CryptoEmptyTables, InfoAdapterAndControl) {
  Pair pair;
  Pair &p = pair;
  p.negotiate({});
  nactx *ctx = &p.client.ctx;
  naversion v{1, 1};
  EXPECT_EQ(naeeinf(ctx, &v), 0);
  // 0x08005000 is the value of NA_RELEASE, which the version text prints as 8.0.5.0.0.
  EXPECT_EQ(v.release_naversion, 0x08005000u);
  EXPECT_EQ(v.status_naversion, 0u);
  EXPECT_EQ(naecinf(ctx, &v), 0);
  EXPECT_EQ(v.release_naversion, 0x08005000u);
  const char *name = "x";
  uint32_t len = 9;
  EXPECT_EQ(naeeain(ctx, &name, &len, &v), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(naecain(ctx, &name, &len, &v), 0);
  EXPECT_EQ(len, 0u);
  void *out = &v;
  EXPECT_EQ(cryptotest::control(naeectl, ctx, NAE_CTL_CONTEXT, &out), 0);
  EXPECT_EQ(out, nullptr);
  // Set again to a non-null pointer, so that the null checked next must come from naecctl and not
  // from the call before.
  out = &v;
  EXPECT_EQ(cryptotest::control(naecctl, ctx, NAE_CTL_CONTEXT, &out), 0);
  EXPECT_EQ(out, nullptr);
  // A rekey request succeeds even with no algorithm running, but it leaves no rekey mark on the
  // encryption context.
  EXPECT_EQ(cryptotest::control(naeectl, ctx, NAE_CTL_REKEY), 0);
  EXPECT_EQ(cryptotest::control(naecctl, ctx, NAE_CTL_REKEY), 0);
  EXPECT_EQ(p.client.enc()->rekey_naescx, 0u);  // nothing in use
  // Requests other than the two used above are refused with a number of their own instead of being
  // ignored.
  for (int32_t req : {1, 2, 4, 6}) {
    EXPECT_EQ(cryptotest::control(naeectl, ctx, req), NAE_NO_CONTROL);
    EXPECT_EQ(cryptotest::control(naecctl, ctx, req), NAE_NO_CONTROL);
  }
  EXPECT_EQ(naemdel(), 1u);
  EXPECT_EQ(naedelt(nullptr), 0u);
}

// init creates the shared record, session_key then supplies a key, and naeakfi copies it into the
// record's buffer and notes the result in the fold state. The key {9, 8, 7} gives {9, 8, 7, 0, 0,
// 0, 0, 0}. The order matters: naeakfi needs both the record and the key.
TEST(CryptoEmptyTables, FoldInWritesIntoTheRecordsOwnKeyBuffer) {
  const struct {
    bytes key;
    bytes folded;
    uint8_t state;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, NAE_FOLDED},
      // A short key sits inline: only its own bytes are folded in.
      {{9, 8, 7}, {9, 8, 7, 0, 0, 0, 0, 0}, NAE_FOLDED},
      // A key whose first byte is 0 is not folded in.
      {{0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const auto &c : cases) {
    Pair pair;
    End &e = pair.client;
    e.open(0, {});
    ASSERT_EQ(e.init(), 0);
    auto *sh = static_cast<naeshared *>(e.ctx.crypto_nactx);
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh->eye_naeshared, NAE_EYE);
    EXPECT_EQ(sh->release_naeshared, NA_RELEASE);
    EXPECT_EQ(sh->ctx_naeshared, &e.ctx);
    ASSERT_NE(sh->key_naeshared, nullptr);
    e.session_key(c.key);
    naeakfi(&e.ctx);
    // The whole buffer is compared, not just the length of the key, so stray bytes after a short
    // key would fail the test.
    EXPECT_EQ(bytes(sh->key_naeshared, sh->key_naeshared + NAE_KEY_LEN), c.folded);
    EXPECT_EQ(sh->fold_naeshared, c.state);
  }
  // Without a shared record or a key nothing happens.
  nactx bare{};
  // The zeroed context has no shared record, and the next call has no context at all. Both calls
  // only have to return.
  naeakfi(&bare);
  naeakfi(nullptr);
}

// Encryption and checksumming share one record through crypto_nactx. Order 0 ends encryption
// first, order 1 checksumming. The first call must keep the record for the service still up; the
// second frees it and clears the pointer.
TEST(CryptoEmptyTables, DisconnectInEitherOrderFreesTheSharedRecordOnce) {
  for (int order = 0; order < 2; order++) {
    Pair pair;
    End &e = pair.server;
    e.open(1, {});
    ASSERT_EQ(e.init(), 0);
    ASSERT_NE(e.ctx.crypto_nactx, nullptr);
    EXPECT_EQ(order == 0 ? naeetrm(&e.ctx) : naectrm(&e.ctx), 0);
    EXPECT_NE(e.ctx.crypto_nactx, nullptr);
    EXPECT_EQ(order == 0 ? naectrm(&e.ctx) : naeetrm(&e.ctx), 0);
    EXPECT_EQ(e.ctx.crypto_nactx, nullptr);
    EXPECT_EQ(e.ctx.encr_nactx, nullptr);
    EXPECT_EQ(e.ctx.cksum_nactx, nullptr);
  }
}

// The three calls give the same number, so a caller sees one error whichever step it tries first.
TEST(CryptoEmptyTables, KeyExchangeIsNotAvailable) {
  naeshared sh{};
  EXPECT_EQ(naedhp(&sh), NAE_KEY_EXCHANGE);
  EXPECT_EQ(naedhpk(&sh), NAE_KEY_EXCHANGE);
  const uint8_t peer[4] = {1, 2, 3, 4};
  EXPECT_EQ(naedhsk(&sh, peer, sizeof peer), NAE_KEY_EXCHANGE);
}

TEST(CryptoEmptyTables, StandaloneInitsFindNoDriver) {
  // The failures are traced through the process's network global context.
  expect_in_child([] {
    // 8 is just a non-null marker. Finding null afterwards proves that the failing call cleared
    // the caller's pointer, which leaves no stale handle to be terminated later.
    naecctx *ck = reinterpret_cast<naecctx *>(8);
    CHILD_CHECK(naeucaa_checksum_init(1, &ck) == NAE_NO_DRIVER_SERVER);
    CHILD_CHECK(ck == nullptr);
    for (uint8_t id : {2, 3, 7, 9}) {
      naeectx *enc = reinterpret_cast<naeectx *>(8);
      const uint8_t key[8] = {};
      CHILD_CHECK(naeueab_encryption_init(id, &enc, key) == NAE_NO_DRIVER_SERVER);
      CHILD_CHECK(enc == nullptr);
    }
    // Cleaning up after a failed init must work too: the two delta calls return 0 for a null
    // handle, and the terminate calls accept the address of one.
    CHILD_CHECK(naeueai_delt(nullptr, 10) == 0);
    CHILD_CHECK(naeucak_delt(nullptr) == 0);
    naeectx *none = nullptr;
    naeueag_terminate_encryption(&none);
    naecctx *nock = nullptr;
    naeucah_terminate_checksum(&nock);
  });
}

// The choice follows the server's order: own {6, 5, 0} against {5, 6, 0} gives 6, though the
// client lists 5 first. 0 stands for no algorithm. NAE_ONLY_NONE results when one list is just {0}
// and the other has no 0; otherwise, lists with nothing in common give NAE_NO_COMMON. An empty
// client list does not fall back to 0.
TEST(CryptoChoice, ServerPicksItsFirstAlgorithmTheClientOffers) {
  const struct {
    bytes own, peer;
    int32_t rc;
    uint8_t id;
  } cases[] = {
      {{0, 6}, {5, 6, 0}, 0, 6},        // client REQUESTED, server ACCEPTED: 0 moves back
      {{0, 6}, {0, 5, 6}, 0, 0},        // both ACCEPTED: none is preferred
      {{6, 5, 0}, {5, 6, 0}, 0, 6},     // the server's order decides
      {{0, 5}, {5, 0}, 0, 5},
      {{0}, {5, 6, 0}, 0, 0},           // server REJECTED, client not REQUIRED
      {{0}, {5, 6}, NAE_ONLY_NONE, 0},  // server REJECTED, client REQUIRED
      {{5}, {0}, NAE_ONLY_NONE, 0},     // client REJECTED, server REQUIRED
      {{5}, {6}, NAE_NO_COMMON, 0},
      {{5, 0}, {}, NAE_NO_COMMON, 0},   // an empty list from the client
  };
  for (const auto &c : cases) {
    // naechoose gets a writable copy, since the row is const and a leading 0 may be moved back.
    bytes own = c.own;
    // 99 is in none of the lists, so a success that leaves the id unwritten is caught.
    uint8_t id = 99;
    SCOPED_TRACE(::testing::PrintToString(c.own) + " / " + ::testing::PrintToString(c.peer));
    EXPECT_EQ(naechoose(own.data(), static_cast<uint32_t>(own.size()), c.peer.data(),
                        static_cast<uint32_t>(c.peer.size()), &id),
              c.rc);
    // The id is compared only on success; for a refused choice the test sets no rule about it.
    if (c.rc == 0) {
      EXPECT_EQ(id, c.id);
    }
  }
}

}  // namespace
