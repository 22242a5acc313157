// Packet bytes derived by hand from the packet tables: the header and its
// checksums, every layout the builders write, and the parsers' refusal of
// packets too short for what they claim.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "network/session/packets/packet_layout.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const uint8_t *p, size_t n) { return Bytes(p, p + n); }

TEST(PacketChecksum, SumsLittleEndianWordsWithEndAroundCarry) {
  struct Case {
    Bytes data;
    uint16_t sum;
  } cases[] = {
      {{0x00, 0x08, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00}, 0xF7F4},  // RESEND header
      {{0x01, 0x02, 0x03}, 0xFDFB},       // 0x0201 + 0x0003, odd: zero high half
      {{0xFF, 0xFF, 0x01, 0x00}, 0xFFFE},  // 0xFFFF + 1 carries back in
      {{}, 0xFFFF},
  };
  for (const Case &c : cases) {
    Bytes buf = c.data;
    buf.push_back(0xAA);  // the spare byte
    EXPECT_EQ(c.sum, nsck16(buf.data(), c.data.size()));
    // An odd length stores a zero just past the data; an even one leaves it.
    EXPECT_EQ((c.data.size() & 1) != 0 ? 0x00 : 0xAA, buf[c.data.size()]);
  }
}

TEST(PacketHeader, ResendWithHeaderChecksum) {
  uint8_t p[9] = {};
  nsphdwr(p, 8, NSPTRS, 0, NSPCKHDR, 8);
  EXPECT_EQ((Bytes{0x00, 0x08, 0x00, 0x00, 0x0B, 0x00, 0xF7, 0xF4}), bytes_of(p, 8));
  EXPECT_EQ(0, nsphdck(p, 0));
  EXPECT_EQ(0, nsphdck(p, NSPCKHDR));
  EXPECT_EQ((Bytes{0x00, 0x08, 0x00, 0x00, 0x0B, 0x00, 0xF7, 0xF4}), bytes_of(p, 8));
}

TEST(PacketHeader, ChecksumSentIsCheckedEvenWhenNotNegotiated) {
  uint8_t p[9] = {0x00, 0x08, 0x00, 0x00, 0x0B, 0x00, 0xF7, 0xF5};
  EXPECT_EQ(-1, nsphdck(p, 0));  // non-zero and wrong
  p[7] = 0xF4;
  EXPECT_EQ(0, nsphdck(p, 0));
  // A zero field is not checked unless header checksums were negotiated.
  uint8_t q[9] = {0x00, 0x08, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, nsphdck(q, 0));
  EXPECT_EQ(-1, nsphdck(q, NSPCKHDR));
}

TEST(PacketHeader, PacketChecksumThenHeaderChecksum) {
  // A DATA packet of 11 bytes (odd) with both checksums.
  uint8_t p[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x40, 0x5A, 0xEE};
  nsphdwr(p, 11, NSPTDA, 0, NSPCKHDR | NSPCKPKT, 11);
  // Packet sum over 00 0B 00 00 06 00 00 00 00 40 5A(00):
  // 0x0B00 + 0x0006 + 0x4000 + 0x005A = 0x4B60, complemented 0xB49F.
  EXPECT_EQ(0xB4, p[2]);
  EXPECT_EQ(0x9F, p[3]);
  // Header sum over 00 0B B4 9F 06 00 00 00: 0x0B00 + 0x9FB4 + 0x0006 =
  // 0xAABA, complemented 0x5545.
  EXPECT_EQ(0x55, p[6]);
  EXPECT_EQ(0x45, p[7]);
  EXPECT_EQ(0, nsphdck(p, NSPCKHDR));
  EXPECT_EQ(0, nsppkck(p, 11));
  p[10] ^= 1;
  EXPECT_EQ(-1, nsppkck(p, 11));
}

// The receiver's span excludes the appended identifier, like the sender's:
// the zero its odd sum stores just past the span is put back, so the
// identifier after it survives the check.
TEST(PacketHeader, PacketChecksumSpanLeavesTheIdentifierIntact) {
  uint8_t p[11 + NSPSIDLEN + 1] = {};
  p[9] = 0x40;
  p[10] = 0x33;
  nsphdwr(p, 11 + NSPSIDLEN, NSPTDA, NSPHFSID, NSPCKPKT, 11);
  for (int i = 0; i < NSPSIDLEN; ++i) p[11 + i] = static_cast<uint8_t>(0xC0 + i);
  EXPECT_EQ(0, nsppkck(p, 11));
  for (int i = 0; i < NSPSIDLEN; ++i) EXPECT_EQ(0xC0 + i, p[11 + i]);
}

TEST(PacketLayout, Connect310With230BytesCarriesThemInline) {
  nspcn cn{};
  cn.vsn = 310;
  cn.lov = 300;
  cn.gbl = 0x0C01;
  cn.sdu = 2048;
  cn.tdu = 32767;
  cn.cha = 0x7F08;
  cn.tar = 0;
  cn.cdl = 230;
  cn.mxc = 0x00007FFF;
  cn.inf[0] = 0x41;
  cn.inf[1] = 0x01;
  cn.cfi[0] = 0x01020304;
  cn.cfi[1] = 0x0A0B0C0D;
  const uint8_t cid[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11, 0x22, 0x33};
  memcpy(cn.cid, cid, 8);
  Bytes data(230, 'd');
  ASSERT_TRUE(nspcninl(230, 0));
  Bytes p(400, 0xEE);
  ASSERT_EQ(288u, nspcnbld(p.data(), p.size(), &cn, data.data(), 1));
  nsphdwr(p.data(), 288, NSPTCN, 0, 0, 288);
  const Bytes head = {
      0x01, 0x20, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 288, CONNECT
      0x01, 0x36, 0x01, 0x2C, 0x0C, 0x01, 0x08, 0x00,  // 310, 300, options, SDU
      0x7F, 0xFF, 0x7F, 0x08, 0x00, 0x00, 0x01, 0x00,  // TDU, characteristics, turnaround, "1"
      0x00, 0xE6, 0x00, 0x3A, 0x00, 0x00, 0x7F, 0xFF,  // 230 bytes at 58, largest answer
      0x41, 0x01, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B,  // flags, item 0, item 1
      0x0C, 0x0D, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11,  // connection identifier as stored
      0x22, 0x33, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // pool time-out, tick
      0x00, 0x00,                                      // no address
  };
  EXPECT_EQ(head, bytes_of(p.data(), 58));
  EXPECT_EQ(Bytes(230, 'd'), bytes_of(p.data() + 58, 230));
  nspcn back{};
  ASSERT_EQ(0, nspcnprs(p.data(), 288, 310, &back));
  EXPECT_EQ(58, back.cdo);
  EXPECT_EQ(230, back.cdl);
  ASSERT_NE(nullptr, back.cdp);
  EXPECT_EQ(0x0A0B0C0Du, back.cfi[1]);
  EXPECT_EQ(0, memcmp(back.cid, cid, 8));
}

TEST(PacketLayout, Connect310With231BytesSendsThemAfterAsData) {
  nspcn cn{};
  cn.vsn = 310;
  cn.cdl = 231;
  ASSERT_FALSE(nspcninl(231, 0));
  EXPECT_TRUE(nspcninl(231, 1));  // a shared transport keeps them inline
  Bytes p(100, 0xEE);
  ASSERT_EQ(58u, nspcnbld(p.data(), p.size(), &cn, nullptr, 0));
  EXPECT_EQ(0x00, p[24]);
  EXPECT_EQ(0xE7, p[25]);  // the length still says 231
  EXPECT_EQ(0x3A, p[27]);
  nspcn back{};
  ASSERT_EQ(0, nspcnprs(p.data(), 58, 310, &back));
  EXPECT_EQ(231, back.cdl);
  EXPECT_EQ(nullptr, back.cdp);  // follows as DATA
}

TEST(PacketLayout, ConnectDataOffsetByVersion) {
  struct Case {
    uint16_t vsn;
    uint16_t off;
  } cases[] = {{299, 26}, {300, 28}, {305, 28}, {306, 50}, {309, 50}, {310, 58}};
  for (const Case &c : cases) {
    nspcn cn{};
    cn.vsn = c.vsn;
    cn.cdl = 3;
    Bytes p(80, 0xEE);
    ASSERT_EQ(c.off + 3u, nspcnbld(p.data(), p.size(), &cn, reinterpret_cast<const uint8_t *>("abc"), 1));
    EXPECT_EQ('a', p[c.off]) << c.vsn;
    if (c.vsn >= 300) {
      EXPECT_EQ(c.off, nspget16(p.data() + 26)) << c.vsn;
    }
  }
  // An address (pooled) moves the data behind it.
  nspcn cn{};
  cn.vsn = 310;
  cn.lto = 100;
  cn.adl = 4;
  cn.adr = reinterpret_cast<const uint8_t *>("ADDR");
  Bytes p(80, 0xEE);
  ASSERT_EQ(62u, nspcnbld(p.data(), p.size(), &cn, nullptr, 1));
  EXPECT_EQ(4, nspget16(p.data() + 54));
  EXPECT_EQ(58, nspget16(p.data() + 56));
  EXPECT_EQ(62, nspget16(p.data() + 26));
  EXPECT_EQ(0, memcmp(p.data() + 58, "ADDR", 4));
}

TEST(PacketLayout, MarkerByteAt9AndAt10UpTo304) {
  uint8_t p[NSPMKLEN] = {};
  ASSERT_EQ(11u, nspmkbld(p, 304, NSPMKDT1, 'X'));
  EXPECT_EQ((Bytes{NSPMKDT1, 'X', 'X'}), bytes_of(p + 8, 3));
  ASSERT_EQ(11u, nspmkbld(p, 305, NSPMKDT1, 'Y'));
  EXPECT_EQ((Bytes{NSPMKDT1, 0x00, 'Y'}), bytes_of(p + 8, 3));
  uint8_t type = 0, byte = 0;
  const uint8_t old[11] = {0, 11, 0, 0, 12, 0, 0, 0, 1, 'o', 'n'};
  ASSERT_EQ(0, nspmkprs(old, 11, 304, &type, &byte));
  EXPECT_EQ('o', byte);
  ASSERT_EQ(0, nspmkprs(old, 11, 305, &type, &byte));
  EXPECT_EQ('n', byte);
  EXPECT_EQ(-1, nspmkprs(old, 10, 305, &type, &byte));
}

TEST(PacketLayout, ControlCommandOneIs18Bytes) {
  uint8_t p[18 + 1] = {};
  ASSERT_EQ(18u, nspclcfi(p, 0x11223344, 0xA0B0C0D0));
  nsphdwr(p, 18, NSPTCNL, 0, 0, 18);
  EXPECT_EQ((Bytes{0x00, 0x12, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x01, 0x11, 0x22, 0x33,
                   0x44, 0xA0, 0xB0, 0xC0, 0xD0}),
            bytes_of(p, 18));
  nspcl cl{};
  ASSERT_EQ(0, nspclprs(p, 18, &cl));
  EXPECT_EQ(1, cl.cmd);
  EXPECT_EQ(0xA0B0C0D0u, cl.cfi[1]);
  ASSERT_EQ(12u, nspclpto(p, 0x0102));
  EXPECT_EQ((Bytes{0x00, 0x02, 0x01, 0x02}), bytes_of(p + 8, 4));
}

TEST(PacketLayout, RefuseRedirectAndAccept) {
  uint8_t p[64] = {};
  ASSERT_EQ(15u, nsprfbld(p, sizeof p, NSPRFAPP, nsprfsys(12564),
                          reinterpret_cast<const uint8_t *>("abc"), 3));
  EXPECT_EQ((Bytes{34, 34, 0x00, 0x03, 'a', 'b', 'c'}), bytes_of(p + 8, 7));
  EXPECT_EQ(12564, nsprferr(34));
  EXPECT_EQ(0, nsprferr(0));
  ASSERT_EQ(12u, nsprdbld(p, sizeof p, reinterpret_cast<const uint8_t *>("xy"), 2));
  EXPECT_EQ((Bytes{0x00, 0x02, 'x', 'y'}), bytes_of(p + 8, 4));
  nspac ac{};
  ac.vsn = 310;
  ac.sdu = 2048;
  ac.adl_data = 2;
  ASSERT_EQ(34u, nspacbld(p, sizeof p, &ac, reinterpret_cast<const uint8_t *>("ok"), 1));
  EXPECT_EQ(32, nspget16(p + 20));
  EXPECT_EQ(0x01, p[16]);
  nspac back{};
  ASSERT_EQ(0, nspacprs(p, 34, &back));
  ASSERT_NE(nullptr, back.dat);
  EXPECT_EQ('o', back.dat[0]);
  ac.vsn = 300;
  ASSERT_EQ(26u, nspacbld(p, sizeof p, &ac, reinterpret_cast<const uint8_t *>("ok"), 1));
  EXPECT_EQ(24, nspget16(p + 20));
}

// Lengths and offsets from the peer never lead a parser outside the packet.
TEST(PacketLayout, ParsersRefuseWhatDoesNotFit) {
  uint8_t p[64] = {};
  nspcn cn{};
  EXPECT_EQ(-1, nspcnprs(p, 25, 299, &cn));
  EXPECT_EQ(-1, nspcnprs(p, 49, 310, &cn));
  nspput16(p + 24, 10);  // 10 bytes of data
  nspput16(p + 26, 58);  // at 58, but the packet ends at 62
  EXPECT_EQ(-1, nspcnprs(p, 62, 310, &cn));
  nspput16(p + 26, 200);  // offset past the end
  EXPECT_EQ(-1, nspcnprs(p, 64, 310, &cn));
  nspput16(p + 26, 58);
  nspput16(p + 54, 30);  // an address of 30 bytes at 58
  nspput16(p + 56, 58);
  EXPECT_EQ(-1, nspcnprs(p, 64, 310, &cn));
  uint8_t user = 0, sys = 0;
  const uint8_t *data = nullptr;
  uint16_t len = 0;
  uint8_t rf[14] = {0, 14, 0, 0, 4, 0, 0, 0, 1, 2, 0x00, 0x05, 'a', 'b'};
  EXPECT_EQ(-1, nsprfprs(rf, 14, &user, &sys, &data, &len));
  EXPECT_EQ(nullptr, data);
  uint8_t cl[14] = {0, 14, 0, 0, 14, 0, 0, 0, 0x00, 0x04, 0x00, 0x09, 'a', 'b'};
  nspcl ctl{};
  EXPECT_EQ(-1, nspclprs(cl, 14, &ctl));
  cl[9] = 1;
  EXPECT_EQ(-1, nspclprs(cl, 14, &ctl));  // command 1 needs 18 bytes
  cl[9] = 9;
  EXPECT_EQ(0, nspclprs(cl, 14, &ctl));  // unknown commands are left to the receiver
}

}  // namespace
