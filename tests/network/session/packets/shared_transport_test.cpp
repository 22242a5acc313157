// Sessions sharing one transport tell their packets apart by the session
// identifier each packet carries: a packet for another session stays on
// the transport for its owner, and a CONNECT is left for the session whose
// handshake is pending.
#include "network/common/hash/hash_table.h"
#include "network/session/packets/packet_peer.h"

namespace {

class SharedTransport : public PacketPeer {
 protected:
  // A packet of a session: its data, then the 16-byte identifier.
  static std::string tagged(uint8_t type, const std::string &body, uint8_t idbyte) {
    std::string p(NSPHDLEN + body.size() + NSPSIDLEN + 1, static_cast<char>(idbyte));
    uint8_t *b = reinterpret_cast<uint8_t *>(p.data());
    memcpy(b + NSPHDLEN, body.data(), body.size());
    nsphdwr(b, static_cast<uint16_t>(p.size() - 1), type, NSPHFSID, 0, NSPHDLEN + body.size());
    memset(b + NSPHDLEN + body.size(), idbyte, NSPSIDLEN);
    p.pop_back();
    return p;
  }
  void share(nsctx *c, uint8_t idbyte) {
    *c = ctx;
    c->nsctxgbl[1] = NSOPT_MPLX;
    memset(c->session_identifier_nsctx, idbyte, NSPSIDLEN);
  }
};

TEST_F(SharedTransport, PacketForAnotherSessionStaysForItsOwner) {
  open_raw();
  nsctx a, b;
  share(&a, 0xA1);
  share(&b, 0xB2);
  const std::string for_b = tagged(NSPTDA, std::string("\0\0for b", 7), 0xB2);
  const pid_t pid = start({peer_write(for_b)});
  ASSERT_TRUE(input());
  nsbfs *buf = buffer();
  uint8_t type = 0;
  ASSERT_EQ(-1, nsprecv(&a, &type, buf));
  EXPECT_EQ(NSPE_SESSION, a.nsctxerr);
  a.nsctxres = &res;
  nsperr(&a, 0);
  EXPECT_EQ(NSE_SESSION_ID, res.nsresns);
  EXPECT_EQ(for_b.size(), ntx.receive_buffer_nsntx->nsbfsoln);
  // Its owner takes it from the leftover, with no transport read.
  const uint32_t reads = raw_reads();
  type = 0;
  ASSERT_EQ(0, nsprecv(&b, &type, buf));
  EXPECT_EQ(NSPTDA, type);
  EXPECT_EQ(for_b.size() - NSPSIDLEN, buf->nsbfsdln);
  EXPECT_EQ(0, memcmp(buf->nsbfsbpt + NSPDADAT, "for b", 5));
  EXPECT_EQ(reads, raw_reads());
  EXPECT_EQ(0, finish(pid));
}

TEST_F(SharedTransport, ConnectWaitsForThePendingHandshake) {
  open_raw();
  nsctx busy, pending;
  share(&busy, 0xA1);
  share(&pending, 0);
  busy.nsctxstate = 8;
  pending.nsctxstate = NSP_STATE_PENDING;
  const std::string connect = tagged(NSPTCN, std::string(50, '\0'), 0xC3);
  const pid_t pid = start({peer_write(connect)});
  ASSERT_TRUE(input());
  nsbfs *buf = buffer();
  uint8_t type = NSPTDA;
  // Reported as a CONNECT, but left unconsumed.
  ASSERT_EQ(0, nsprecv(&busy, &type, buf));
  EXPECT_EQ(NSPTCN, type);
  EXPECT_EQ(connect.size(), ntx.receive_buffer_nsntx->nsbfsoln);
  type = 0;
  ASSERT_EQ(0, nsprecv(&pending, &type, buf));
  EXPECT_EQ(NSPTCN, type);
  EXPECT_EQ(0xC3, pending.session_identifier_nsctx[0]);
  EXPECT_EQ(0xC3, pending.session_identifier_nsctx[15]);
  EXPECT_EQ(0u, ntx.receive_buffer_nsntx->nsbfsoln);
  // It is found under that identifier among the transport's sessions.
  uint8_t id[NSPSIDLEN];
  memset(id, 0xC3, sizeof id);
  EXPECT_EQ(&pending, nlhthget(ntx.session_hash_table_nsntx, id, sizeof id));
  EXPECT_EQ(1u, nlhthsize(ntx.session_hash_table_nsntx));
  EXPECT_EQ(0, finish(pid));
}

TEST_F(SharedTransport, AcceptGivesTheSessionItsIdentifier) {
  open_raw();
  nsctx caller;
  share(&caller, 0);
  const std::string accept = tagged(NSPTAC, std::string(24, '\0'), 0xD4);
  const pid_t pid = start({peer_write(accept)});
  ASSERT_TRUE(input());
  nsbfs *buf = buffer();
  uint8_t type = NSPTAC;
  ASSERT_EQ(0, nsprecv(&caller, &type, buf));
  EXPECT_EQ(1, nsphasid(&caller));
  EXPECT_EQ(0xD4, caller.session_identifier_nsctx[8]);
  EXPECT_EQ(&caller, nlhthget(ntx.session_hash_table_nsntx, caller.session_identifier_nsctx,
                              NSPSIDLEN));
  EXPECT_EQ(0, finish(pid));
}

}  // namespace
