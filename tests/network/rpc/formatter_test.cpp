// The formatter family over memory streams: the bytes a value becomes for
// peers of other representations, the values read back from them, the
// bounds of strings and arrays, pointers and unions, and the floating-point
// conversion between the five kinds.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/character_code.h"
#include "network/rpc/rpc_fixture.h"

namespace {

using namespace rpctest;

class Formatters : public RpcTest {
 protected:
  void TearDown() override {
    for (auto &c : channels) {
      ncrf_free_context(&c.cx);
      ncrsctrm(&c.s);
      ncrsmtmem(&c.mem);
    }
    for (ncrfid &p : peers) ncrf_free_tables(gcx->mctx, &p);
    RpcTest::TearDown();
  }

  // A peer decoded from this machine's descriptor with some bytes changed.
  ncrfid *peer(std::initializer_list<std::pair<size_t, uint8_t>> changes) {
    bytes d = native_descriptor();
    for (const auto &c : changes) d[c.first] = c.second;
    peers.emplace_back();
    ncrfid *p = &peers.back();
    EXPECT_EQ(ncrfgnid(gcx, d.data(), static_cast<uint32_t>(d.size()), p, nullptr, nullptr), 0u);
    return p;
  }

  // A conversion context over a memory stream that writes (input empty) or
  // reads the given bytes, with the peer installed and smr set.
  struct Channel {
    ncrsmem *mem = nullptr;
    ncrsctx *s = nullptr;
    ncrfctx *cx = nullptr;
    uint8_t in[64] = {};
    uint8_t out[64] = {};
  };
  ncrfctx *writer(ncrfid *p, uint8_t smr) { return channel(NCRS_WRITE, {}, p, smr); }
  ncrfctx *reader(const bytes &input, ncrfid *p, uint8_t smr) {
    return channel(NCRS_READ, input, p, smr);
  }
  ncrfctx *channel(uint32_t mode, const bytes &input, ncrfid *p, uint8_t smr) {
    channels.emplace_back();
    Channel &c = channels.back();
    if (!input.empty()) memcpy(c.in, input.data(), input.size());
    EXPECT_EQ(ncrsmcmem(gcx, &c.mem, c.in, static_cast<uint32_t>(input.size()), c.out,
                        sizeof c.out),
              0u);
    EXPECT_EQ(ncrsmctx(gcx, &c.s, c.mem, mode), 0u);
    EXPECT_EQ(ncrfcctx(gcx, &c.cx, c.s, p), 0u);
    c.cx->smr = smr;
    return c.cx;
  }
  bytes written(const ncrfctx *cx) {
    for (const Channel &c : channels)
      if (c.cx == cx) return bytes(c.out, c.out + (c.s->outpos - c.out));
    return {};
  }

  std::deque<Channel> channels;
  std::deque<ncrfid> peers;
};

constexpr uint8_t kSends = NCRF_SMR_SENDER_CONVERTS;
constexpr uint8_t kPeerSends = NCRF_SMR_PEER_CONVERTS;

// Descriptor bytes of a big-endian peer: every integer and word order
// reversed.
const std::initializer_list<std::pair<size_t, uint8_t>> kBigEndian = {
    {13, 0x01}, {14, 0x23}, {15, 0x01}, {16, 0x23}, {17, 0x01}, {18, 0x23}, {19, 0x01}};

TEST_F(Formatters, FourByteIntegersForABigEndianPeer) {
  ncrfid *be = peer(kBigEndian);
  uint32_t v = 0x01020304;
  // This side converts: most significant byte first.
  ncrfctx *w = writer(be, kSends);
  ASSERT_EQ(ncrfub4(w, &v), 0u);
  EXPECT_EQ(written(w), (bytes{0x01, 0x02, 0x03, 0x04}));
  // A receiver to whom the peer sends in its own representation takes the
  // bytes as they are.
  alignas(4) uint8_t raw[4] = {};
  ncrfctx *same = reader({0x01, 0x02, 0x03, 0x04}, be, kPeerSends);
  ASSERT_EQ(ncrfub4(same, reinterpret_cast<uint32_t *>(raw)), 0u);
  EXPECT_EQ(bytes(raw, raw + 4), (bytes{0x01, 0x02, 0x03, 0x04}));
  // Without smr the sender writes its own order and the receiver reverses
  // what the big-endian peer sent.
  ncrfctx *plain = writer(be, 0);
  ASSERT_EQ(ncrfub4(plain, &v), 0u);
  EXPECT_EQ(written(plain), (bytes{0x04, 0x03, 0x02, 0x01}));
  uint32_t got = 0;
  ncrfctx *r = reader({0x01, 0x02, 0x03, 0x04}, be, 0);
  ASSERT_EQ(ncrfub4(r, &got), 0u);
  EXPECT_EQ(got, 0x01020304u);
  uint16_t two = 0;
  ncrfctx *r2 = reader({0xAB, 0xCD}, be, 0);
  ASSERT_EQ(ncrfub2(r2, &two), 0u);
  EXPECT_EQ(two, 0xABCDu);
}

TEST_F(Formatters, SignedIntegersForOtherComplementsAndWidths) {
  ncrfid *ones = peer({{4, 0x41}});
  ncrfid *wide = peer({{7, 0x38}});  // 4-byte integers 8 bytes wide
  const struct {
    const char *what;
    ncrfid *p;
    int kind;  // 2: sb2, 4: sb4, 5: swrd
    int32_t value;
    bytes wire;
  } cases[] = {
      {"sb2 -1, ones' complement", ones, 2, -1, {0xfe, 0xff}},
      {"sb2 -300, ones' complement", ones, 2, -300, {0xd3, 0xfe}},
      {"sb2 5, ones' complement", ones, 2, 5, {0x05, 0x00}},
      {"sb4 -5, 8 bytes wide", wide, 4, -5, {0xfb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"sb4 5, 8 bytes wide", wide, 4, 5, {0x05, 0, 0, 0, 0, 0, 0, 0}},
      {"swrd -2, ones' complement", ones, 5, -2, {0xfd, 0xff, 0xff, 0xff}},
  };
  for (const auto &c : cases) {
    ncrfctx *w = writer(c.p, kSends);
    ncrfctx *r = reader(c.wire, c.p, 0);
    int32_t back = 0;
    if (c.kind == 2) {
      int16_t v = static_cast<int16_t>(c.value), got = 0;
      ASSERT_EQ(ncrfsb2(w, &v), 0u) << c.what;
      ASSERT_EQ(ncrfsb2(r, &got), 0u) << c.what;
      back = got;
    } else if (c.kind == 4) {
      int32_t v = c.value;
      ASSERT_EQ(ncrfsb4(w, &v), 0u) << c.what;
      ASSERT_EQ(ncrfsb4(r, &back), 0u) << c.what;
    } else {
      int32_t v = c.value;
      ASSERT_EQ(ncrfswrd(w, &v), 0u) << c.what;
      ASSERT_EQ(ncrfswrd(r, &back), 0u) << c.what;
    }
    EXPECT_EQ(written(w), c.wire) << c.what;
    EXPECT_EQ(back, c.value) << c.what;
  }
}

TEST_F(Formatters, EightByteIntegers) {
  // A peer without an 8-byte byte order takes two 4-byte halves, high
  // first; one whose 8-byte order is reversed takes the bytes reversed.
  ncrfid *halves = peer({{26, 0x02}});
  ncrfid *reversed = peer({{28, 0x67}, {29, 0x45}, {30, 0x23}, {31, 0x01}});
  const uint64_t v = 0x0102030405060708ull;
  const struct {
    const char *what;
    ncrfid *p;
    bytes wire;
  } cases[] = {
      {"halves", halves, {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05}},
      {"reversed", reversed, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
  };
  for (const auto &c : cases) {
    uint64_t in = v, got = 0;
    ncrfctx *w = writer(c.p, kSends);
    ASSERT_EQ(ncrfub8(w, &in), 0u) << c.what;
    EXPECT_EQ(written(w), c.wire) << c.what;
    ncrfctx *r = reader(c.wire, c.p, 0);
    ASSERT_EQ(ncrfub8(r, &got), 0u) << c.what;
    EXPECT_EQ(got, v) << c.what;
  }
  int64_t minus = -2, back = 0;
  ncrfctx *w = writer(reversed, kSends);
  ASSERT_EQ(ncrfsb8(w, &minus), 0u);
  EXPECT_EQ(written(w), (bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}));
  ncrfctx *r = reader(written(w), reversed, 0);
  ASSERT_EQ(ncrfsb8(r, &back), 0u);
  EXPECT_EQ(back, -2);
}

// A representation of another floating-point kind: this machine's with the
// kind changed (its byte tables put bit 31 of the first word at the top).
ncrfid kind_of(const ncrfid *native, uint32_t kind) {
  ncrfid r = *native;
  r.flags = (r.flags & ~static_cast<uint32_t>(NCRF_FLOAT_KIND)) | kind;
  return r;
}

uint32_t float_bits(const ncrfid *from, const ncrfid *to, float v) {
  uint8_t out[4] = {};
  EXPECT_EQ(ncrf_convert_float(from, to, 0, reinterpret_cast<uint8_t *>(&v), out), 0u);
  uint32_t w;
  memcpy(&w, out, 4);
  return w;
}

TEST_F(Formatters, FloatsBecomeTheOtherKinds) {
  const ncrfid *ieee = native();
  const ncrfid vax = kind_of(ieee, NCRF_FLT_VAXD);
  const ncrfid ibm = kind_of(ieee, NCRF_FLT_IBM);
  const ncrfid x15 = kind_of(ieee, NCRF_FLT_EXP15);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char *what;
    const ncrfid *to;
    float value;
    uint32_t bits;
  } cases[] = {
      // VAX F: exponent 129 (bias 128, 0.1f form), fraction 0.
      {"1.0 to VAX F", &vax, 1.0f, 129u << 23},
      {"-2.0 to VAX F", &vax, -2.0f, 0x80000000u | 130u << 23},
      {"infinity to VAX F", &vax, inf, 0x7fffffffu},
      {"NaN to VAX F", &vax, nan, 0x80000000u},
      // Too small for VAX F: zero, and without the sign (that would be the
      // reserved operand).
      {"-1e-39 to VAX F", &vax, -1e-39f, 0},
      // IBM: exponent 65, a hexadecimal digit 1 at the top of the fraction.
      {"1.0 to IBM", &ibm, 1.0f, 65u << 24 | 0x100000u},
      {"0.5 to IBM", &ibm, 0.5f, 64u << 24 | 0x800000u},
      {"-16.0 to IBM", &ibm, -16.0f, 0x80000000u | 66u << 24 | 0x100000u},
      {"NaN to IBM", &ibm, nan, 0x7f000000u},
      // The 15-bit exponent kind: exponent 16385, fraction 0x8000.
      {"1.0 to kind 5", &x15, 1.0f, 16385u << 16 | 0x8000u},
      {"NaN to kind 5", &x15, nan, 0x00000060u},
  };
  for (const auto &c : cases) EXPECT_EQ(float_bits(ieee, c.to, c.value), c.bits) << c.what;
  ncrfid bad = kind_of(ieee, 7);
  uint8_t out[4];
  float one = 1.0f;
  EXPECT_EQ(ncrf_convert_float(ieee, &bad, 0, reinterpret_cast<uint8_t *>(&one), out),
            NCRF_E_FLOATKIND);
}

TEST_F(Formatters, DoublesGoThereAndBack) {
  const ncrfid *ieee = native();
  const ncrfid kinds[] = {kind_of(ieee, NCRF_FLT_VAXD), kind_of(ieee, NCRF_FLT_VAXG),
                          kind_of(ieee, NCRF_FLT_IBM), kind_of(ieee, NCRF_FLT_EXP15)};
  const double values[] = {1.0, -2.5, 1024.75, 3.0e-5, -123456.0, 0.0};
  for (const ncrfid &k : kinds) {
    for (double v : values) {
      uint8_t there[8] = {}, back[8] = {};
      ASSERT_EQ(ncrf_convert_float(ieee, &k, 1, reinterpret_cast<uint8_t *>(&v), there), 0u);
      ASSERT_EQ(ncrf_convert_float(&k, ieee, 1, there, back), 0u);
      double got;
      memcpy(&got, back, 8);
      const double tolerance = k.flags == NCRF_FLT_EXP15 ? fabs(v) * 1e-14 : 0.0;
      EXPECT_NEAR(got, v, tolerance) << "kind " << k.flags << " value " << v;
    }
  }
  // IEEE doubles beyond the VAX D range saturate; denormal floats keep
  // their value.
  const ncrfid vaxd = kind_of(ieee, NCRF_FLT_VAXD);
  double huge = 1e300;
  uint8_t out[8];
  ASSERT_EQ(ncrf_convert_float(ieee, &vaxd, 1, reinterpret_cast<uint8_t *>(&huge), out), 0u);
  uint64_t bits;
  memcpy(&bits, out, 8);
  EXPECT_EQ(bits, 0x7fffffffffffffffull);
  const ncrfid vax = kind_of(ieee, NCRF_FLT_VAXD);
  const float tiny = 1e-40f;  // an IEEE denormal
  EXPECT_EQ(float_bits(ieee, &vax, tiny), 0u);  // below VAX F's range
  uint32_t vax_small = 1u << 23 | 0x400000;     // 0.11b x 2^-127
  uint8_t denormal[4];
  ASSERT_EQ(ncrf_convert_float(&vax, ieee, 0, reinterpret_cast<uint8_t *>(&vax_small), denormal),
            0u);
  float f;
  memcpy(&f, denormal, 4);
  EXPECT_EQ(f, ldexpf(0.75f, -127));
}

TEST_F(Formatters, FloatFormattersConvertForAPeerOfAnotherKind) {
  ncrfid *vax = peer({{4, 0x02}});
  float one = 1.0f, got = 0;
  ncrfctx *w = writer(vax, kSends);
  ASSERT_EQ(ncrfflt(w, &one), 0u);
  EXPECT_EQ(written(w), (bytes{0x00, 0x00, 0x80, 0x40}));  // 129 << 23, little-endian
  ncrfctx *r = reader(written(w), vax, 0);
  ASSERT_EQ(ncrfflt(r, &got), 0u);
  EXPECT_EQ(got, 1.0f);
  double d = -0.25, dback = 0;
  ncrfctx *wd = writer(vax, kSends);
  ASSERT_EQ(ncrfdbl(wd, &d), 0u);
  ncrfctx *rd = reader(written(wd), vax, 0);
  ASSERT_EQ(ncrfdbl(rd, &dback), 0u);
  EXPECT_EQ(dback, -0.25);
}

TEST_F(Formatters, CharactersForAnEbcdicPeer) {
  ncrfid *ebcdic = peer({{4, 0x81}});
  char c = 'A';
  ncrfctx *w = writer(ebcdic, kSends);
  ASSERT_EQ(ncrftext(w, &c), 0u);
  EXPECT_EQ(written(w), (bytes{0xC1}));
  char got = 0;
  ncrfctx *r = reader({0xF0}, ebcdic, 0);
  ASSERT_EQ(ncrftext(r, &got), 0u);
  EXPECT_EQ(got, '0');
  // A text read from the peer is mapped; its length is not.
  char *text = nullptr;
  ncrfctx *rs = reader({2, 0, 0, 0, 0xC8, 0xC9}, ebcdic, 0);
  ASSERT_EQ(ncrfnstr(rs, &text), 0u);
  EXPECT_STREQ(text, "HI");
  ncrmfr(gcx->mctx, text, NCRM_CLASS_USER);
  // The two tables undo each other over every code.
  uint8_t all[256], there[256], back[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  ncrfea(back, ncrfae(there, all, 256), 256);
  EXPECT_EQ(memcmp(all, back, 256), 0);
}

uint32_t u4(ncrfctx *cx, void *v) { return ncrfub4(cx, static_cast<uint32_t *>(v)); }
uint32_t fail_arm(ncrfctx *, void *) { return 0xc0021234u; }

TEST_F(Formatters, StringBounds) {
  // ncrfdstr: a received length above the buffer length is refused.
  char buf[12];
  ncrfctx *r = reader({11, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 'w', 'o', 'r', 'l', 'd', 's'},
                      nullptr, 0);
  EXPECT_EQ(ncrfdstr(r, buf, 10), NCRF_E_SHORT);
  ncrfctx *ok = reader({10, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 'w', 'o', 'r', 'l', 'd'}, nullptr, 0);
  ASSERT_EQ(ncrfdstr(ok, buf, 10), 0u);
  EXPECT_STREQ(buf, "helloworld");
  // ncrflstr refuses a text above its maximum on both sides, after the
  // length.
  char *text = const_cast<char *>("toolong");
  ncrfctx *w = writer(nullptr, 0);
  EXPECT_EQ(ncrflstr(w, &text, 3), NCRF_E_SHORT);
  EXPECT_EQ(written(w), (bytes{7, 0, 0, 0}));
  char *got = nullptr;
  ncrfctx *rl = reader({2, 0, 0, 0, 'o', 'k'}, nullptr, 0);
  ASSERT_EQ(ncrflstr(rl, &got, 2), 0u);
  EXPECT_STREQ(got, "ok");
  ncrmfr(gcx->mctx, got, NCRM_CLASS_USER);
  // ncrffstr moves exactly its length.
  char fixed[3] = {'a', 'b', 'c'};
  ncrfctx *wf = writer(nullptr, 0);
  ASSERT_EQ(ncrffstr(wf, fixed, 3), 0u);
  EXPECT_EQ(written(wf), text_bytes("abc"));
}

TEST_F(Formatters, PointersArraysAndUnions) {
  // A null pointer is the single byte 1.
  void *none = nullptr;
  uint32_t size = 4;
  ncrfctx *w = writer(nullptr, 0);
  ASSERT_EQ(ncrfptr(w, &none, &size, u4), 0u);
  EXPECT_EQ(written(w), (bytes{1}));
  // A present one is 0 and its pointee; reading one allocates it.
  uint32_t value = 0x11223344;
  void *present = &value;
  ncrfctx *wp = writer(nullptr, 0);
  ASSERT_EQ(ncrfptr(wp, &present, &size, u4), 0u);
  EXPECT_EQ(written(wp), (bytes{0, 0x44, 0x33, 0x22, 0x11}));
  void *read = nullptr;
  ncrfctx *rp = reader(written(wp), nullptr, 0);
  ASSERT_EQ(ncrfptr(rp, &read, &size, u4), 0u);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(*static_cast<uint32_t *>(read), 0x11223344u);
  rp->channel->mode = NCRS_FREE;
  ASSERT_EQ(ncrfptr(rp, &read, &size, u4), 0u);
  EXPECT_EQ(read, nullptr);
  // A received null sets the size to 0 and leaves the pointer.
  void *kept = &value;
  ncrfctx *rn = reader({1}, nullptr, 0);
  ASSERT_EQ(ncrfptr(rn, &kept, &size, u4), 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(kept, &value);

  // A varying array of count 0 leaves a null array null; one above its
  // maximum is refused.
  void *arr = nullptr;
  uint32_t count = 7;
  ncrfctx *r0 = reader({0, 0, 0, 0}, nullptr, 0);
  ASSERT_EQ(ncrfvarr(r0, &arr, &count, 4, 4, u4), 0u);
  EXPECT_EQ(arr, nullptr);
  EXPECT_EQ(count, 0u);
  ncrfctx *r5 = reader({5, 0, 0, 0}, nullptr, 0);
  EXPECT_EQ(ncrfvarr(r5, &arr, &count, 4, 4, u4), NCRF_E_SHORT);
  EXPECT_EQ(arr, nullptr);
  ncrfctx *r2 = reader({2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, nullptr, 0);
  ASSERT_EQ(ncrfvarr(r2, &arr, &count, 4, 4, u4), 0u);
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(static_cast<uint32_t *>(arr)[1], 2u);
  ncrmfr(gcx->mctx, arr, NCRM_CLASS_USER);
  // A byte array above its maximum is refused after its count.
  uint8_t *bp = nullptr;
  uint32_t n = 0;
  ncrfctx *rb = reader({9, 0, 0, 0}, nullptr, 0);
  EXPECT_EQ(ncrfbarr(rb, &bp, &n, 8), NCRF_E_SHORT);
  EXPECT_EQ(bp, nullptr);

  // A union takes the arm of its discriminant, else the default, else
  // fails.
  const ncrfdscm arms[] = {{3, u4}, {4, fail_arm}};
  uint32_t disc = 3, payload = 9, got = 0;
  ncrfctx *wu = writer(nullptr, 0);
  ASSERT_EQ(ncrfunio(wu, &disc, &payload, 2, arms, nullptr), 0u);
  EXPECT_EQ(written(wu), (bytes{3, 0, 0, 0, 9, 0, 0, 0}));
  ncrfctx *ru = reader(written(wu), nullptr, 0);
  ASSERT_EQ(ncrfunio(ru, &disc, &got, 2, arms, nullptr), 0u);
  EXPECT_EQ(got, 9u);
  disc = 8;
  ncrfctx *wn = writer(nullptr, 0);
  EXPECT_EQ(ncrfunio(wn, &disc, &payload, 2, arms, nullptr), NCRF_E_SHORT);
  ncrfctx *wd = writer(nullptr, 0);
  EXPECT_EQ(ncrfunio(wd, &disc, &payload, 2, arms, u4), 0u);
}

}  // namespace
