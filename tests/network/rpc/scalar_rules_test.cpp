// Scalar conversion on receipt: what one value from a peer of another
// representation becomes here, in place and read from the stream.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "network/rpc/interp/character_code.h"
#include "network/rpc/interp/scalar_rules.h"
#include "network/rpc/interp_fixture.h"

namespace {

using namespace rpctest;

// Each test starts from a peer identical to this machine, changes the one property it studies and
// sets the matching bit in cx->flags or cx->secf by hand. No step derives those bits from the peer
// record, so a test that changes the record without the bit, or the reverse, describes an
// inconsistent peer. Most values then go through both(), which demands that the in-place and the
// stream conversion agree before the caller checks the result.
class Scalar : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // A shallow copy: b2_order and b8_order are arrays inside the record and may be edited, but
    // word_order and the float tables are pointers still shared with the native record. Replace
    // such a pointer instead of writing through it.
    peer = *native();
    cx->remote = &peer;
  }
  void TearDown() override {
    // The context points into this fixture's own member, so it is detached, and the hand-set flags
    // cleared, before the base teardown runs.
    cx->remote = nullptr;
    cx->flags = 0;
    cx->secf = 0;
    InterpTest::TearDown();
  }
  // One value converted in place and the same bytes read from the stream:
  // both must give the same local bytes.
  bytes both(uint32_t type, const bytes &peer_bytes, uint32_t local_size) {
    bytes in_place(local_size, 0);
    // Copies the smaller of the two sizes, so a short wire value is zero-padded and a long one
    // cut.
    memcpy(in_place.data(), peer_bytes.data(), peer_bytes.size() < local_size ? peer_bytes.size() : local_size);
    EXPECT_EQ(ncrf_scalar_in_place(cx, type, in_place.data(), 1), 0u);
    reading(peer_bytes);
    bytes streamed(local_size, 0);
    EXPECT_EQ(ncrf_scalar_from_stream(cx, type, streamed.data(), 1), 0u);
    EXPECT_EQ(streamed, in_place);
    return in_place;
  }
  ncrfid peer{};
};

// Sizes 2 and 4 are sign-extended; any other size is read as 8 bytes, so the buffer must hold at
// least that many.
int64_t as_int(const bytes &b) {
  if (b.size() == 2) {
    int16_t v = 0;
    memcpy(&v, b.data(), 2);
    return v;
  }
  if (b.size() == 4) {
    int32_t v = 0;
    memcpy(&v, b.data(), 4);
    return v;
  }
  int64_t v = 0;
  memcpy(&v, b.data(), 8);
  return v;
}

TEST_F(Scalar, TwoByteIntegersFromAPeerOfTheOtherByteOrder) {
  peer.b2_order[0] = 1;
  peer.b2_order[1] = 0;
  cx->flags = NCRF_CV_B2ORDER;
  const struct {
    bytes wire;  // most significant byte first
    bool sgn;
    int64_t want;
  } cases[] = {
      {{0x80, 0x00}, true, 0},  // the most negative pattern
      {{0x12, 0x34}, true, 0x1234},
      {{0xff, 0xfe}, true, -2},
      {{0x80, 0x01}, true, -32767},
      {{0x80, 0x00}, false, 0x8000},
      {{0xff, 0xfe}, false, 0xfffe},
  };
  for (const auto &c : cases) {
    const bytes got = both(NCRF_K_B2 | (c.sgn ? NCRF_K_SIGNED : 0), c.wire, 2);
    // as_int sign-extends, so an unsigned 0xfffe would come back as -2; the cast restores 65534.
    const int64_t v = c.sgn ? as_int(got) : static_cast<uint16_t>(as_int(got));
    EXPECT_EQ(v, c.want) << int(c.wire[0]) << " " << int(c.wire[1]) << " signed " << c.sgn;
  }
}

TEST_F(Scalar, OnesComplementBothWays) {
  cx->flags = NCRF_CV_COMPLEMENT;
  const struct {
    bool peer_ones;
    uint32_t type;
    bytes wire;
    int64_t want;
  } cases[] = {
      // From a ones'-complement peer, -1 there (0xFFFE) is -1 here.
      {true, NCRF_K_B2 | NCRF_K_SIGNED, {0xfe, 0xff}, -1},
      {true, NCRF_K_B4 | NCRF_K_SIGNED, {0xfa, 0xff, 0xff, 0xff}, -5},
      {true, NCRF_K_B4 | NCRF_K_SIGNED, {0x05, 0x00, 0x00, 0x00}, 5},
      // To a ones'-complement receiver, -1 becomes the pattern 0xFFFE.
      {false, NCRF_K_B2 | NCRF_K_SIGNED, {0xff, 0xff}, static_cast<int16_t>(0xfffe)},
      // Unsigned values are never touched.
      {true, NCRF_K_B2, {0xfe, 0xff}, static_cast<int16_t>(0xfffe)},
  };
  for (const auto &c : cases) {
    // The context flag only says that the two sides differ; the peer's flag picks the direction.
    // From a ones'-complement peer, negative values gain one: 0xfffffffa becomes 0xfffffffb, which
    // is -5. The other way they lose one.
    peer.flags = c.peer_ones ? (peer.flags | NCRF_ONES) : (peer.flags & ~NCRF_ONES);
    const bytes got = both(c.type, c.wire, static_cast<uint32_t>(c.wire.size()));
    EXPECT_EQ(as_int(got), c.want);
  }
}

TEST_F(Scalar, AMachineWordFromAPeerWithTwoByteWords) {
  uint8_t order[2] = {0, 1};
  peer.word_size = 2;
  peer.word_order = order;
  cx->flags = 0x40;  // word sizes differ
  reading({0xff, 0xff});
  int32_t s = 0;
  ASSERT_EQ(ncrf_scalar_from_stream(cx, NCRF_K_WORD | NCRF_K_SIGNED, reinterpret_cast<uint8_t *>(&s), 1), 0u);
  EXPECT_EQ(s, -1);
  // The same two bytes without NCRF_K_SIGNED are widened with zeros instead of the sign.
  reading({0xff, 0xff});
  uint32_t u = 0;
  ASSERT_EQ(ncrf_scalar_from_stream(cx, NCRF_K_WORD, reinterpret_cast<uint8_t *>(&u), 1), 0u);
  EXPECT_EQ(u, 65535u);
  reading({0x34, 0x12});
  ASSERT_EQ(ncrf_scalar_from_stream(cx, NCRF_K_WORD | NCRF_K_SIGNED, reinterpret_cast<uint8_t *>(&s), 1), 0u);
  EXPECT_EQ(s, 0x1234);
}

TEST_F(Scalar, EightByteIntegersInThePairForm) {
  peer.flags |= NCRF_NO_B8ORDER;
  cx->secf = NCRF_SC_NOB8;
  // The high half comes first. Signed values carry an offset of 2^63: -2 travels as 0x7fffffff,
  // 0xfffffffe and 5 as 0x80000000, 0x00000005. Unsigned values have no offset, so the pair 1, 0
  // is 2^32.
  const struct {
    uint32_t hi, lo;
    bool sgn;
    int64_t want;
  } cases[] = {
      {0x7fffffff, 0xfffffffe, true, -2},
      {0x80000000, 0x00000005, true, 5},
      {0, 5, false, 5},
      {1, 0, false, int64_t{1} << 32},
  };
  for (const auto &c : cases) {
    bytes wire(8);
    memcpy(wire.data(), &c.hi, 4);
    memcpy(wire.data() + 4, &c.lo, 4);
    const bytes got = both(NCRF_K_B8 | (c.sgn ? NCRF_K_SIGNED : 0), wire, 8);
    EXPECT_EQ(as_int(got), c.want) << c.hi << " " << c.lo;
  }
}

TEST_F(Scalar, EightByteIntegersOfTheOtherByteOrder) {
  for (uint32_t i = 0; i < 8; ++i) peer.b8_order[i] = 7 - i;
  cx->secf = NCRF_SC_B8ORDER;
  const bytes got = both(NCRF_K_B8 | NCRF_K_SIGNED, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfd}, 8);
  EXPECT_EQ(as_int(got), -3);
  // The most negative pattern arrives as 0, as it does for signed 2-byte integers.
  const bytes most = both(NCRF_K_B8 | NCRF_K_SIGNED, {0x80, 0, 0, 0, 0, 0, 0, 0}, 8);
  EXPECT_EQ(as_int(most), 0);
}

TEST_F(Scalar, AFloatThatOverflowsTheLocalKind) {
  // The largest float of the hexadecimal kind, far beyond what an IEEE
  // float holds, arrives as infinity; its negative as minus infinity.
  peer.flags = (peer.flags & ~NCRF_FLOAT_KIND) | NCRF_FLT_IBM;
  cx->flags = NCRF_CV_FLOATKIND;
  // 0x41100000 has exponent 0x41 - 64 = 1 and fraction 1/16, so it is 16 * 1/16 = 1.0.
  const struct {
    uint32_t pattern;
    float want;
  } cases[] = {{0x7fffffff, INFINITY}, {0xffffffff, -INFINITY}, {0x41100000, 1.0f}};
  for (const auto &c : cases) {
    bytes wire(4);
    memcpy(wire.data(), &c.pattern, 4);
    const bytes got = both(NCRF_K_FLOAT, wire, 4);
    float f = 0;
    memcpy(&f, got.data(), 4);
    EXPECT_EQ(f, c.want) << c.pattern;
  }
  // A kind outside 1-5 stops the walk.
  peer.flags = (peer.flags & ~NCRF_FLOAT_KIND) | 7;
  float f = 1;
  // Called directly because both() expects success.
  EXPECT_EQ(ncrf_scalar_in_place(cx, NCRF_K_FLOAT, reinterpret_cast<uint8_t *>(&f), 1), NCRF_E_FLOATKIND);
}

TEST_F(Scalar, TextFromAnEbcdicPeer) {
  peer.flags |= NCRF_EBCDIC;
  cx->flags = NCRF_CV_CHARS;
  uint8_t text[3] = {0xc1, 0xc2, 0xf1};  // "AB1" in EBCDIC
  ASSERT_EQ(ncrf_scalar_in_place(cx, NCRF_K_TEXT, text, 3), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text), 3), "AB1");
  reading({0xc1, 0xc2, 0xf1});
  uint8_t streamed[3] = {};
  ASSERT_EQ(ncrf_scalar_from_stream(cx, NCRF_K_TEXT, streamed, 3), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(streamed), 3), "AB1");
  // ASCII to EBCDIC and back gives every code again.
  uint8_t all[256], there[256], back[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  // The round trip holds only if the two mappings are one-to-one over all 256 codes; two codes
  // sharing a target would lose one of them.
  ncrfae(there, all, 256);
  ncrfea(back, there, 256);
  EXPECT_EQ(memcmp(all, back, 256), 0);
}

TEST_F(Scalar, PeerPointersOfAnotherSizeAreKeysOfTheirBytes) {
  peer.ptr_size = 4;
  cx->flags = 0x80;
  // Two 4-byte pointers back to back: the first call takes the four zero bytes as null, and the
  // second continues with the next four.
  reading({0, 0, 0, 0, 0x10, 0x20, 0, 0});
  int null = 0;
  void *key = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(ncrf_peer_pointer(cx, &null, &key, &len), 0u);
  EXPECT_TRUE(null);
  EXPECT_EQ(key, nullptr);
  ASSERT_EQ(ncrf_peer_pointer(cx, &null, &key, &len), 0u);
  EXPECT_FALSE(null);
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(memcmp(key, "\x10\x20\0\0", 4), 0);
  // The key is allocated for the caller, who must free it under the same class; the counting hooks
  // compare the class on free.
  ncrmfr(gcx->mctx, key, NCRM_CLASS_OWN);
}

}  // namespace
