// Sending and receiving whole packets between a connection context and a
// peer in another process: the bytes on the wire, the checks of received
// headers, leftover bytes and resumable transfers.
#include <errno.h>
#include <time.h>

#include "network/session/control/session_control.h"
#include "network/session/options/session_options.h"
#include "network/session/packets/packet_peer.h"

namespace {

using Steps = std::vector<PeerStep>;

std::string str(const uint8_t *p, size_t n) { return std::string(reinterpret_cast<const char *>(p), n); }

// A packet as a peer writes it: header (with a header checksum when asked),
// then the body.
std::string wire(uint8_t type, const std::string &body, bool hdrsum = false) {
  std::string p(NSPHDLEN + body.size() + 1, '\0');
  uint8_t *b = reinterpret_cast<uint8_t *>(p.data());
  memcpy(b + NSPHDLEN, body.data(), body.size());
  nsphdwr(b, static_cast<uint16_t>(NSPHDLEN + body.size()), type, 0, hdrsum ? NSPCKHDR : 0,
          NSPHDLEN + body.size());
  p.pop_back();
  return p;
}

class PacketSend : public PacketPeer {};
class PacketReceive : public PacketPeer {};

TEST_F(PacketSend, GoldenPacketsOverLoopbackTcp) {
  Endpoint listener;
  open_tcp(&listener);
  const std::string data230(230, 'c');
  const std::string data231(231, 'C');
  std::string connect230 = bytes({0x01, 0x20, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x36,
                                  0x01, 0x2C, 0x00, 0x00, 0x08, 0x00, 0x7F, 0xFF, 0x00, 0x00,
                                  0x00, 0x00, 0x01, 0x00, 0x00, 0xE6, 0x00, 0x3A});
  connect230 += std::string(58 - 28, '\0') + data230;
  std::string connect231 = connect230.substr(0, 58);
  connect231[0] = 0;
  connect231[1] = 58;
  connect231[25] = static_cast<char>(0xE7);
  std::string data_packet = bytes({0x00, 0xF1, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00});
  data_packet += data231;
  const pid_t pid = start({
      peer_expect(bytes({0x00, 0x08, 0x00, 0x00, 0x0B, 0x00, 0xF7, 0xF4})),
      peer_expect(connect230),
      peer_expect(connect231 + data_packet),
      peer_expect(bytes({0x00, 0x0B, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 'x', 'x'})),
      peer_expect(bytes({0x00, 0x0B, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 'y'})),
      peer_expect(bytes({0x00, 0x12, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x01, 0x11, 0x22,
                         0x33, 0x44, static_cast<char>(0xA0), static_cast<char>(0xB0),
                         static_cast<char>(0xC0), static_cast<char>(0xD0)})),
  });
  ASSERT_GT(pid, 0);
  answer_tcp(&listener);
  nsbfs *b = buffer();
  // RESEND with a header checksum.
  ctx.nsctxgbl[1] = NSOPT_HDRCHK;
  b->nsbfsdln = NSPHDLEN;
  ASSERT_EQ(0, nspsend(&ctx, NSPTRS, b));
  ctx.nsctxgbl[1] = 0;
  // A version-310 CONNECT with 230 bytes inline, then with 231 after it.
  nspcn cn{};
  cn.vsn = 310;
  cn.lov = 300;
  cn.sdu = 2048;
  cn.tdu = 32767;
  cn.cdl = 230;
  b->nsbfsdln = static_cast<uint32_t>(nspcnbld(b->nsbfsbpt, b->nsbfsbln, &cn,
                                               reinterpret_cast<const uint8_t *>(data230.data()),
                                               nspcninl(230, 0)));
  ASSERT_EQ(288u, b->nsbfsdln);
  ASSERT_EQ(0, nspsend(&ctx, NSPTCN, b));
  cn.cdl = 231;
  b->nsbfsdln = static_cast<uint32_t>(nspcnbld(b->nsbfsbpt, b->nsbfsbln, &cn, nullptr,
                                               nspcninl(231, 0)));
  ASSERT_EQ(58u, b->nsbfsdln);
  ASSERT_EQ(0, nspsend(&ctx, NSPTCN, b));
  nspdaput(b->nsbfsbpt, 0);
  memcpy(b->nsbfsbpt + NSPDADAT, data231.data(), 231);
  b->nsbfsdln = NSPDADAT + 231;
  ASSERT_EQ(0, nspsend(&ctx, NSPTDA, b));
  // One-byte MARKERs at versions 304 and 305.
  b->nsbfsdln = static_cast<uint32_t>(nspmkbld(b->nsbfsbpt, 304, NSPMKDT1, 'x'));
  ASSERT_EQ(0, nspsend(&ctx, NSPTMK, b));
  b->nsbfsdln = static_cast<uint32_t>(nspmkbld(b->nsbfsbpt, 305, NSPMKDT1, 'y'));
  ASSERT_EQ(0, nspsend(&ctx, NSPTMK, b));
  // CONTROL command 1 with the context's two trace-collection items.
  ctx.nsctxcfi.nsctxcfi0 = 0x11223344;
  ctx.nsctxcfi.nsctxcfi1 = 0xA0B0C0D0;
  ASSERT_EQ(0, nsepcSndCFI(&ctx));
  EXPECT_EQ(0, finish(pid));
  close_all({&listener});
}

TEST_F(PacketReceive, BadLengthsGive12592) {
  const uint32_t sdu = 2048;
  for (uint32_t plen : {7u, sdu + 17}) {
    SCOPED_TRACE(plen);
    open_raw(sdu);
    std::string head = bytes({static_cast<int>(plen >> 8), static_cast<int>(plen & 0xFF), 0, 0,
                              NSPTDA, 0, 0, 0});
    const pid_t pid = start({peer_write(head + std::string(16, 'z'))});
    ASSERT_TRUE(input());
    nsbfs *b = buffer();
    uint8_t type = 0;
    ASSERT_EQ(-1, nsprecv(&ctx, &type, b));
    EXPECT_EQ(NSPE_HEADER, ctx.nsctxerr);
    EXPECT_EQ(-1, nsperr(&ctx, 0));
    EXPECT_EQ(NSE_BADPACKET, res.nsresns);
    EXPECT_EQ(NSOP_RECEIVE, res.nsresop);
    EXPECT_EQ(0, ctx.nsctxerr);
    EXPECT_EQ(0, finish(pid));
    TearDown();
    SetUp();
  }
}

TEST_F(PacketReceive, HeaderChecksumSentIsCheckedWhenNotNegotiated) {
  open_raw();
  std::string bad = bytes({0x00, 0x08, 0x00, 0x00, 0x0B, 0x00, 0xF7, 0xF5});
  const pid_t pid = start({peer_write(bad), peer_wait(), peer_write(wire(NSPTRS, "", true))});
  nsbfs *b = buffer();
  uint8_t type = 0;
  ASSERT_TRUE(input());
  ASSERT_EQ(-1, nsprecv(&ctx, &type, b));
  EXPECT_EQ(NSPE_CHECKSUM, ctx.nsctxerr);
  nsperr(&ctx, 0);
  EXPECT_EQ(NSE_CHECKSUM, res.nsresns);
  go();
  ASSERT_TRUE(input());
  type = 0;
  ASSERT_EQ(0, nsprecv(&ctx, &type, b));
  EXPECT_EQ(NSPTRS, type);
  EXPECT_EQ(8u, b->nsbfsdln);
  EXPECT_EQ(0, finish(pid));
}

TEST_F(PacketReceive, TwoPacketsInOneReadNeedNoSecondRead) {
  open_raw();
  const std::string first = wire(NSPTDA, bytes({0, 0}) + "first");
  const std::string second = wire(NSPTMK, bytes({1, 0, '!'}));
  const pid_t pid = start({peer_write(first + second)});
  ASSERT_TRUE(input());
  nsbfs *b = buffer();
  uint8_t type = 0;
  ASSERT_EQ(0, nsprecv(&ctx, &type, b));
  EXPECT_EQ(NSPTDA, type);
  EXPECT_EQ(first, str(b->nsbfsbpt, b->nsbfsdln));
  const uint32_t reads = raw_reads();
  type = 0;
  ASSERT_EQ(0, nsprecv(&ctx, &type, b));
  EXPECT_EQ(NSPTMK, type);
  EXPECT_EQ(second, str(b->nsbfsbpt, b->nsbfsdln));
  EXPECT_EQ(reads, raw_reads());
  EXPECT_EQ(0u, ctx.nsctxflg & NSCTX_READ_TRANSPORT);
  EXPECT_EQ(0, finish(pid));
}

TEST_F(PacketReceive, NonBlockingHalfHeaderCompletesOnTheNextCall) {
  open_raw();
  const std::string packet = wire(NSPTDA, bytes({0, 0}) + "resumed");
  const pid_t pid = start({peer_write(packet.substr(0, 4)), peer_wait(),
                           peer_write(packet.substr(4))});
  ASSERT_EQ(0, ntctls(ntx.ntvec_nsntx, &ntx.ntcxd_nsntx, NTOPT_NOBLOCK));
  ASSERT_TRUE(input());
  nsbfs *b = buffer();
  uint8_t type = 0;
  ASSERT_EQ(-1, nsprecv(&ctx, &type, b));
  EXPECT_EQ(4u, ntx.prd_nsntx);
  nsperr(&ctx, 0);
  EXPECT_EQ(NSE_WOULDBLOCK, res.nsresns);
  EXPECT_EQ(NSE_TRANSPORT, res.nsresns2);
  EXPECT_NE(NSP_STATE_BROKEN, ctx.nsctxstate);
  go();
  ASSERT_TRUE(input());
  // The peer's second write may still be on its way: repeat while it would block.
  int rc = -1;
  for (int i = 0; i < 100 && rc != 0; ++i) {
    type = 0;
    rc = nsprecv(&ctx, &type, b);
    if (rc != 0) {
      ASSERT_EQ(NSPE_TRANSPORT, ctx.nsctxerr);
      ASSERT_EQ(NTE_WOULDBLOCK, ntx.ntres_nsntx.ntresnt[0]);
      ctx.nsctxerr = 0;
      input();
    }
  }
  ASSERT_EQ(0, rc);
  EXPECT_EQ(packet, str(b->nsbfsbpt, b->nsbfsdln));
  EXPECT_EQ(0u, ntx.prd_nsntx);
  EXPECT_EQ(0, finish(pid));
}

// A context waiting for events takes what one read brings and does not
// wait for the rest of the packet, even on a blocking transport.
TEST_F(PacketReceive, EventWaiterDoesNotWaitForTheRest) {
  open_raw();
  const std::string packet = wire(NSPTDA, bytes({0, 0}) + "event");
  const pid_t pid = start({peer_write(packet.substr(0, 12)), peer_wait(),
                           peer_write(packet.substr(12))});
  ctx.nsctxevt[0] = 0x02;  // incoming send
  ASSERT_TRUE(input());
  nsbfs *b = buffer();
  uint8_t type = 0;
  ASSERT_EQ(-1, nsprecv(&ctx, &type, b));
  EXPECT_EQ(12u, ntx.prd_nsntx);
  nsperr(&ctx, 0);
  EXPECT_EQ(NSE_WOULDBLOCK, res.nsresns);
  go();
  ASSERT_TRUE(input());
  type = 0;
  ASSERT_EQ(0, nsprecv(&ctx, &type, b));
  EXPECT_EQ(packet, str(b->nsbfsbpt, b->nsbfsdln));
  EXPECT_EQ(0, finish(pid));
}

// A caller buffer too small to take the receive buffer's place gets an
// error and the packet stays for the next call.
TEST_F(PacketReceive, SmallCallerBufferLosesNothing) {
  open_raw();
  const std::string packet = wire(NSPTDA, bytes({0, 0}) + "kept");
  const pid_t pid = start({peer_write(packet)});
  ASSERT_TRUE(input());
  nsbfs *small = nspbfalc(&ctx.nsctxgbd, 64);
  ASSERT_NE(nullptr, small);
  uint8_t type = 0;
  EXPECT_EQ(-1, nsprecv(&ctx, &type, small));
  nspbffre(&ctx.nsctxgbd, small);
  nsperr(&ctx, 0);
  EXPECT_EQ(NSE_INVALID, res.nsresns);
  nsbfs *b = buffer();
  type = 0;
  ASSERT_EQ(0, nsprecv(&ctx, &type, b));
  EXPECT_EQ(packet, str(b->nsbfsbpt, b->nsbfsdln));
  EXPECT_EQ(0, finish(pid));
}

// Over a bequeathed connection (an adapter that spawns its peer) one read
// takes what has arrived up to NSP_READ_AHEAD bytes past a packet: the
// packets of a message written at once are read at once, copied out of the
// receive buffer one by one, and a packet that arrives cut in two is still
// put together. A caller's buffer too small for a packet still loses
// nothing, and a packet longer than the SDU is still refused.
TEST_F(PacketReceive, ABequeathedConnectionReadsThePacketsOfAMessageAtOnce) {
  open_raw();
  ntx.ntinfo_nsntx.ntinfcha = NTCHA_SPAWNER;
  std::vector<std::string> packets;
  std::string message;
  for (char fill : {'a', 'b', 'c', 'd'}) {
    packets.push_back(wire(NSPTDA, bytes({0, 0}) + std::string(fill == 'd' ? 300 : 2000, fill)));
    message += packets.back();
  }
  const std::string cut = wire(NSPTDA, bytes({0, 0}) + std::string(1500, 'e'));
  const std::string too_long = wire(NSPTDA, bytes({0, 0}) + std::string(2100, 'f'));
  const pid_t pid = start({peer_write(message + cut.substr(0, 700)), peer_wait(), peer_write(cut.substr(700)),
                           peer_wait(), peer_write(too_long)});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(input());
  usleep(100000);  // the whole first write has arrived
  nsbfs *b = buffer();
  const uint32_t reads = raw_reads();
  for (const std::string &p : packets) {
    uint8_t type = 0;
    ASSERT_EQ(0, nsprecv(&ctx, &type, b));
    EXPECT_EQ(p, str(b->nsbfsbpt, b->nsbfsdln));
  }
  EXPECT_EQ(reads + 1, raw_reads());
  // The caller's storage stays its own: the receive buffer keeps its room.
  EXPECT_EQ(ntx.nsntxsdu + NSPSIDLEN, b->nsbfsbln);
  EXPECT_EQ(ntx.nsntxsdu + NSPSIDLEN + NSP_READ_AHEAD, ntx.receive_buffer_nsntx->nsbfsbln);
  nsbfs *small = nspbfalc(&ctx.nsctxgbd, 64);
  ASSERT_NE(nullptr, small);
  uint8_t type = 0;
  go();
  EXPECT_EQ(-1, nsprecv(&ctx, &type, small));
  nspbffre(&ctx.nsctxgbd, small);
  nsperr(&ctx, 0);
  EXPECT_EQ(NSE_INVALID, res.nsresns);
  type = 0;
  ASSERT_EQ(0, nsprecv(&ctx, &type, b));
  EXPECT_EQ(cut, str(b->nsbfsbpt, b->nsbfsdln));
  go();
  type = 0;
  EXPECT_EQ(-1, nsprecv(&ctx, &type, b));
  EXPECT_EQ(NSPE_HEADER, ctx.nsctxerr);
  EXPECT_EQ(0, finish(pid));
}

// On a shared transport a packet cut short keeps the write side: another
// session's packet cannot land inside it.
TEST_F(PacketSend, PartialPacketKeepsTheSharedWriteSide) {
  open_raw();
  const std::string p = wire(NSPTDA, bytes({0, 0}) + "first session");
  const pid_t pid = start({peer_expect(p)});
  nsctx a = ctx, b = ctx;
  a.nsctxgbl[1] = b.nsctxgbl[1] = NSOPT_MPLX;
  nsbfs *buf = buffer();
  memcpy(buf->nsbfsbpt, p.data(), p.size());
  buf->nsbfsdln = static_cast<uint32_t>(p.size());
  ASSERT_EQ(0, raw_fault(NTR_ON_WRITE, NTR_FAULT_SHORT, 1, 5));
  ASSERT_EQ(0, raw_fault(NTR_ON_WRITE, NTR_FAULT_EAGAIN, 2));
  ASSERT_EQ(-1, nspsend(&a, NSPTDA, buf));
  EXPECT_EQ(&a, ntx.current_writer_nsntx);
  nsbfs *other = buffer();
  other->nsbfsdln = NSPHDLEN;
  EXPECT_EQ(-1, nspsend(&b, NSPTRS, other));
  EXPECT_EQ(NSPE_SESSION, b.nsctxerr);
  b.nsctxlcl[1] = NSOPT_NOBLOCK;  // a non-blocking session is told to try again
  EXPECT_EQ(-1, nspsend(&b, NSPTRS, other));
  EXPECT_EQ(NSPE_TRANSPORT, b.nsctxerr);
  EXPECT_EQ(NTE_WOULDBLOCK, ntx.ntres_nsntx.ntresnt[0]);
  ASSERT_EQ(0, nspsend(&a, NSPTDA, buf));
  EXPECT_EQ(nullptr, ntx.current_writer_nsntx);
  EXPECT_EQ(0, ntx.snsbit_nsntx);
  EXPECT_EQ(0, finish(pid));
}

// With an identifier appended, the packet checksum spans the packet without
// it on both sides; an odd packet that fills a whole buffer (SDU + 16 with
// an odd SDU) has its checksum's zero land on the spare byte, which the
// address sanitizer watches.
TEST_F(PacketReceive, ChecksumsWithSessionIdentifierAndFullOddPacket) {
  const uint32_t sdu = 2047;
  open_raw(sdu);
  uint8_t id[NSPSIDLEN];
  for (int i = 0; i < NSPSIDLEN; ++i) id[i] = static_cast<uint8_t>(0x30 + i);
  // The identified packet as it must appear on the wire: 31 bytes, then
  // the identifier; the sums cover the 31 bytes only.
  std::string small(NSPDADAT + 21 + NSPSIDLEN + 1, 'o');
  uint8_t *sp = reinterpret_cast<uint8_t *>(small.data());
  nspdaput(sp, 0);
  nsphdwr(sp, NSPDADAT + 21 + NSPSIDLEN, NSPTDA, NSPHFSID, NSPCKHDR | NSPCKPKT, NSPDADAT + 21);
  memcpy(sp + NSPDADAT + 21, id, NSPSIDLEN);
  small.pop_back();
  // A full packet of SDU + 16 = 2063 bytes without identifier.
  std::string full(sdu + NSPSIDLEN + 1, 'f');
  uint8_t *fp = reinterpret_cast<uint8_t *>(full.data());
  nspdaput(fp, 0);
  nsphdwr(fp, static_cast<uint16_t>(sdu + NSPSIDLEN), NSPTDA, 0, NSPCKHDR | NSPCKPKT,
          sdu + NSPSIDLEN);
  full.pop_back();
  const pid_t pid = start({peer_expect(small), peer_write(small), peer_expect(full),
                           peer_write(full)});
  ctx.nsctxgbl[1] = NSOPT_HDRCHK | NSOPT_PKTCHK;
  memcpy(ctx.session_identifier_nsctx, id, NSPSIDLEN);
  nsbfs *b = buffer();
  nspdaput(b->nsbfsbpt, 0);
  memset(b->nsbfsbpt + NSPDADAT, 'o', 21);
  b->nsbfsdln = NSPDADAT + 21;
  ASSERT_EQ(0, nspsend(&ctx, NSPTDA, b));
  ASSERT_TRUE(input());
  uint8_t type = NSPTDA;
  ASSERT_EQ(0, nsprecv(&ctx, &type, b)) << ctx.nsctxerr;
  EXPECT_EQ(NSPDADAT + 21u, b->nsbfsdln);
  EXPECT_EQ(0, memcmp(b->nsbfsbpt + NSPDADAT + 21, id, NSPSIDLEN));
  // The full odd packet, sent and received by a context without identifier.
  memset(ctx.session_identifier_nsctx, 0, NSPSIDLEN);
  nspdaput(b->nsbfsbpt, 0);
  memset(b->nsbfsbpt + NSPDADAT, 'f', sdu + NSPSIDLEN - NSPDADAT);
  b->nsbfsdln = sdu + NSPSIDLEN;
  ASSERT_EQ(0, nspsend(&ctx, NSPTDA, b));
  ASSERT_TRUE(input());
  type = 0;
  ASSERT_EQ(0, nsprecv(&ctx, &type, b)) << ctx.nsctxerr;
  EXPECT_EQ(full, str(b->nsbfsbpt, b->nsbfsdln));
  EXPECT_EQ(0, finish(pid));
}

// A checksum that does not match is caught on receipt.
TEST_F(PacketReceive, PacketChecksumMismatch) {
  open_raw();
  std::string p = wire(NSPTDA, bytes({0, 0}) + "abc") + '\0';
  nsphdwr(reinterpret_cast<uint8_t *>(p.data()), 13, NSPTDA, 0, NSPCKPKT, 13);
  p.pop_back();
  p[12] = 'X';
  const pid_t pid = start({peer_write(p)});
  ctx.nsctxgbl[1] = NSOPT_PKTCHK;
  ASSERT_TRUE(input());
  uint8_t type = 0;
  nsbfs *b = buffer();
  ASSERT_EQ(-1, nsprecv(&ctx, &type, b));
  nsperr(&ctx, 0);
  EXPECT_EQ(NSE_CHECKSUM, res.nsresns);
  EXPECT_EQ(0, finish(pid));
}

// nsprah shows the next packet without consuming it; the next receive
// takes it without reading the transport.
TEST_F(PacketReceive, ReadAheadLeavesThePacket) {
  open_raw();
  const std::string p = wire(NSPTDA, bytes({0, 0x40}) + "ahead");
  const pid_t pid = start({peer_write(p)});
  ASSERT_TRUE(input());
  nsbfs *peek = buffer();
  uint8_t type = 0, flags = 0xFF;
  ASSERT_EQ(0, nsprah(&ctx, &type, peek, &flags));
  EXPECT_EQ(NSPTDA, type);
  EXPECT_EQ(0, flags);
  EXPECT_EQ(p, str(peek->nsbfsbpt, peek->nsbfsdln));
  const uint32_t reads = raw_reads();
  nsbfs *b = buffer();
  type = 0;
  ASSERT_EQ(0, nsprecv(&ctx, &type, b));
  EXPECT_EQ(p, str(b->nsbfsbpt, b->nsbfsdln));
  EXPECT_EQ(reads, raw_reads());
  EXPECT_EQ(0, finish(pid));
}

// A timed receive on a silent peer gives up after its limit.
TEST_F(PacketReceive, TimedReceiveOnASilentPeer) {
  open_raw();
  const pid_t pid = start({});
  ctx.nsctxcto = 1;
  uint8_t type = 0;
  nsbfs *b = buffer();
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  ASSERT_EQ(-1, nsprcvs(&ctx, &type, b));
  clock_gettime(CLOCK_MONOTONIC, &t1);
  const double secs = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  EXPECT_GE(secs, 0.9);
  EXPECT_LT(secs, 5.0);
  nsperr(&ctx, 0);
  EXPECT_EQ(NSE_TIMEOUT, res.nsresns);
  EXPECT_EQ(0, finish(pid));
}

// A send cut short after part of the packet went out reports an incomplete
// packet and, repeated, sends the rest: the peer sees the packet once.
TEST_F(PacketSend, ShortWriteThenWouldBlockResumes) {
  open_raw();
  std::string p = wire(NSPTDA, bytes({0, 0}) + "partial packet");
  const pid_t pid = start({peer_expect(p)});
  nsbfs *b = buffer();
  memcpy(b->nsbfsbpt, p.data(), p.size());
  b->nsbfsdln = static_cast<uint32_t>(p.size());
  ASSERT_EQ(0, raw_fault(NTR_ON_WRITE, NTR_FAULT_SHORT, 1, 3));
  ASSERT_EQ(0, raw_fault(NTR_ON_WRITE, NTR_FAULT_EAGAIN, 2));
  ASSERT_EQ(-1, nspsend(&ctx, NSPTDA, b));
  EXPECT_EQ(3u, ntx.pwr_nsntx);
  nsperr(&ctx, 1);
  EXPECT_EQ(NSE_PARTIAL, res.nsresns);
  EXPECT_EQ(NSOP_SEND, res.nsresop);
  // The buffer may have been reused meanwhile: the resumed send takes the
  // packet as it was built.
  ASSERT_EQ(0, nspsend(&ctx, NSPTDA, b));
  EXPECT_EQ(0u, ntx.pwr_nsntx);
  EXPECT_EQ(0, finish(pid));
}

// Packets sent with NSCTX_HOLD over a bequeathed connection (an adapter
// that spawns its peer) are held back and go out in one write with the next
// packet sent without it, or before the next read; the peer receives the
// same bytes in the same order. A write that would block in the middle
// resumes with the rest, and nothing is held over another adapter, on a
// non-blocking connection, or beyond what one write takes (the TDU).
TEST_F(PacketSend, HeldPacketsGoOutInOneWriteWithTheLast) {
  open_raw();
  ntx.ntinfo_nsntx.ntinfcha = NTCHA_SPAWNER;
  auto packet = [](char fill, size_t n) { return wire(NSPTDA, bytes({0, 0}) + std::string(n, fill)); };
  const std::string a = packet('a', 2000), b = packet('b', 2000), c = packet('c', 300);
  const std::string d = packet('d', 2000), reply = packet('r', 10);
  const std::string e = packet('e', 2000), f = packet('f', 2000), g = packet('g', 50);
  const std::string h = packet('h', 100), i = packet('i', 100);
  std::string big;  // enough packets to pass the limit
  std::vector<std::string> many;
  for (int n = 0; n < 20; ++n) {
    many.push_back(packet(static_cast<char>('A' + n), 2000));
    big += many.back();
  }
  const pid_t pid = start({peer_expect(a + b + c), peer_expect(d), peer_write(reply), peer_expect(e + f + g),
                           peer_expect(h + i), peer_expect(big)});
  ASSERT_GT(pid, 0);
  nsbfs *buf = buffer();
  auto send = [&](const std::string &p, bool hold) {
    memcpy(buf->nsbfsbpt, p.data(), p.size());
    buf->nsbfsdln = static_cast<uint32_t>(p.size());
    if (hold) ctx.nsctxflg |= NSCTX_HOLD;
    const int rc = nspsend(&ctx, NSPTDA, buf);
    ctx.nsctxflg &= ~static_cast<uint32_t>(NSCTX_HOLD);
    return rc;
  };
  auto writes = [&] {
    ntrstats st{};
    ntctrl ctrl{};
    ctrl.ntctrctl = &st;
    ntctl(ntx.ntvec_nsntx, &ntx.ntcxd_nsntx, NTR_CTL_STATS, &ctrl);
    return st.ntrstatswr;
  };
  const uint32_t before = writes();
  ASSERT_EQ(0, send(a, true));
  ASSERT_EQ(0, send(b, true));
  EXPECT_EQ(before, writes());
  EXPECT_EQ(a.size() + b.size(), ntx.holdlen_nsntx);
  ASSERT_EQ(0, send(c, false));
  EXPECT_EQ(before + 1, writes());
  EXPECT_EQ(0u, ntx.holdlen_nsntx);
  // Held, then a read: the held packet goes out first.
  ASSERT_EQ(0, send(d, true));
  EXPECT_EQ(before + 1, writes());
  uint8_t type = 0;
  ASSERT_EQ(0, nsprecv(&ctx, &type, buf));
  EXPECT_EQ(reply, str(buf->nsbfsbpt, buf->nsbfsdln));
  EXPECT_EQ(before + 2, writes());
  // The write of the held packets would block after a short piece: the
  // repeated send goes on with the rest, and sends nothing twice.
  ASSERT_EQ(0, send(e, true));
  ASSERT_EQ(0, send(f, true));
  ASSERT_EQ(0, raw_fault(NTR_ON_WRITE, NTR_FAULT_SHORT, 1, 100));
  ASSERT_EQ(0, raw_fault(NTR_ON_WRITE, NTR_FAULT_EAGAIN, 2));
  ASSERT_EQ(-1, send(g, false));
  EXPECT_EQ(100u, ntx.holdoff_nsntx);
  ASSERT_EQ(0, nspsend(&ctx, NSPTDA, buf));
  EXPECT_EQ(0u, ntx.holdlen_nsntx);
  // Not held: a non-blocking connection, or another adapter.
  ctx.nsctxrdm = 1;
  ASSERT_EQ(0, send(h, true));
  ctx.nsctxrdm = 0;
  EXPECT_EQ(0u, ntx.holdlen_nsntx);
  ntx.ntinfo_nsntx.ntinfcha = 0;
  ASSERT_EQ(0, send(i, true));
  EXPECT_EQ(0u, ntx.holdlen_nsntx);
  ntx.ntinfo_nsntx.ntinfcha = NTCHA_SPAWNER;
  // The held packets go out alone when the next one would make them more
  // than one write takes; that one is held then.
  const uint32_t at = writes();
  size_t held = 0;
  for (const std::string &p : many) {
    ASSERT_EQ(0, send(p, true));
    held += p.size();
    if (held > ctx.nsctxtdu) held = p.size();
    EXPECT_EQ(held, ntx.holdlen_nsntx);
  }
  EXPECT_EQ(0, nspflush(&ctx));
  EXPECT_EQ(at + 2, writes());
  EXPECT_EQ(0, finish(pid));
}

// The packet-level codes and transport errors as session errors.
TEST_F(PacketReceive, ErrorMapping) {
  open_raw();
  struct Case {
    int32_t code, nterr;
    int sending;
    int32_t ns, ns2;
    bool broken;
  } cases[] = {
      {NSPE_TRANSPORT, NTE_TIMEOUT, 1, NSE_WRITE, NSE_TRANSPORT, false},
      {NSPE_TRANSPORT, NTE_TIMEOUT, 0, NSE_TIMEOUT, NSE_TRANSPORT, false},
      {NSPE_TRANSPORT, NTE_WOULDBLOCK, 1, NSE_WOULDBLOCK, NSE_TRANSPORT, false},
      {NSPE_TRANSPORT, NTE_EOF, 1, NSE_WRITE, NSE_TRANSPORT, false},
      {NSPE_TRANSPORT, NTE_EOF, 0, NSE_EOF, NSE_TRANSPORT, true},
      {NSPE_TRANSPORT, NTE_LOST, 0, NSE_LOST, NSE_TRANSPORT, true},
      {NSPE_TRANSPORT, NTE_INTR, 1, NSE_INTR, NSE_TRANSPORT, false},
      {NSPE_TRANSPORT, NTE_OS65, 0, NSE_INTR, NSE_TRANSPORT, false},
      {NSPE_TRANSPORT, NTE_INPROGRESS, 0, NSE_WOULDBLOCK, NSE_TRANSPORT, false},
      {NSPE_TRANSPORT, NTE_REFUSED, 1, NSE_WRITE, NSE_TRANSPORT, false},
      {NSPE_TRANSPORT, NTE_REFUSED, 0, NSE_READ, NSE_TRANSPORT, true},
      {NSPE_CHECKSUM, 0, 0, NSE_CHECKSUM, 0, false},
      {NSPE_HEADER, 0, 0, NSE_BADPACKET, 0, false},
      {NSPE_TYPE, 0, 0, NSE_PROTOCOL, 0, false},
      {NSPE_SESSION, 0, 1, NSE_SESSION_ID, 0, false},
      {NSPE_POOL, 0, 0, NSE_POOL, 0, false},
      {NSE_NOMEM, 0, 0, NSE_NOMEM, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << "/" << c.nterr << "/" << c.sending);
    ctx.nsctxstate = 8;
    ctx.nsctxerr = c.code;
    ntx.ntres_nsntx.ntresnt[0] = c.nterr;
    memset(&res, 0, sizeof res);
    EXPECT_EQ(-1, nsperr(&ctx, c.sending));
    EXPECT_EQ(c.ns, res.nsresns);
    EXPECT_EQ(c.ns2, res.nsresns2);
    EXPECT_EQ(c.sending ? NSOP_SEND : NSOP_RECEIVE, res.nsresop);
    EXPECT_EQ(c.broken ? NSP_STATE_BROKEN : 8, ctx.nsctxstate);
    EXPECT_EQ(0, ctx.nsctxerr);
  }
}

}  // namespace
