/*
 * Checks the byte layout of REFs, the length-prefixed records that name an object by id or by key,
 * then object ids, type-code mappings and snapshot layouts. A REF starts with a big-endian length
 * that leaves out its own two bytes, then a flag byte and a content byte, with the id or key after
 * them. REF cases build a body with korfpini or kokrfpini or spell out its bytes, then check what
 * the readers, validators and converters make of it. The tests share only the constants and
 * body(); the last two run on ObjectEnv because their calls need its ctx.
 */
#include <string.h>

#include <string>
#include <vector>

#include "network/common/startup/standard_start.h"
#include "objects/object_env_fixture.h"
#include "objects/refs/object_refs.h"

namespace {

using objtest::ObjectEnv;
using Bytes = std::vector<uint8_t>;

// The id and table id use separate byte ranges, so a part written at the wrong offset shows up in
// a comparison.
const uint8_t kId[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                         0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
const uint8_t kTable[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                            0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
// Ten bytes serve both hint sizes: a normal row hint takes the first six, a long one all ten.
const uint8_t kHint[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// The length 2 covers just the two zero flag bytes, so the null REF is 4 bytes in all.
const Bytes kNull = {0, 2, 0, 0};

// korfplen counts the length field too, so this copies the whole REF. The length bytes must
// already be set, since they decide how much is read.
Bytes body(const uint8_t* ref) { return Bytes(ref, ref + korfplen(ref)); }

TEST(ObjectRefs, BuildObjectIdAndKeyRefs) {
  uint8_t ref[KORFP_BUFFER] = {};
  korfpini(ref, 0, kId, 0, 0, nullptr, 0);
  // 18 is the 2 flag bytes plus the 16 id bytes; the whole REF is 20 bytes.
  Bytes want = {0, 18, 0x02, 0};
  want.insert(want.end(), kId, kId + 16);
  EXPECT_EQ(body(ref), want);
  const uint8_t* id = nullptr;
  EXPECT_EQ(korfpoid(ref, &id), 16);
  EXPECT_EQ(id, ref + 4);

  // A short REF keeps 8 id bytes, so 4 + 8 gives 12. The buffer is reused, and the new length
  // field makes the older bytes past it irrelevant.
  korfpini(ref, KORFP_SHORT, kId, 0, 0, nullptr, 0);
  EXPECT_EQ(korfplen(ref), 12u);
  EXPECT_EQ(ref[2], 0x06);
  EXPECT_EQ(korfpoid(ref, &id), 8);

  const uint8_t key[3] = {'a', 'b', 'c'};
  const uint8_t extra[2] = {0xee, 0xff};
  korfpini(ref, 0, key, 3, 0x10, extra, 2);
  // A key REF puts a 2-byte key length before the key, so the key starts at offset 6 rather than
  // 4. The length 9 is 2 flag bytes, 2 for the key length, 3 of key and 2 extra bytes.
  EXPECT_EQ(body(ref), (Bytes{0, 9, 0x03, 0x10, 0, 3, 'a', 'b', 'c', 0xee, 0xff}));
  EXPECT_EQ(korfpoid(ref, &id), 3);
  EXPECT_EQ(id, ref + 6);
}

TEST(ObjectRefs, NullRefHasNoIdAndNeverEqualsAnother) {
  uint8_t a[4] = {0, 2, 0, 0}, b[4] = {0, 2, 0, 0};
  // Starts out non-null so that the nullptr expected below proves korfpoid writes the pointer even
  // when it returns 0.
  const uint8_t* id = a;
  EXPECT_EQ(korfpoid(a, &id), 0);
  EXPECT_EQ(id, nullptr);
  EXPECT_EQ(korfpequ(a, b), 0);
  EXPECT_EQ(korfpequ(a, a), 1) << "the same pointer is equal";
  EXPECT_EQ(korfpequ(nullptr, b), 0);
}

TEST(ObjectRefs, Equality) {
  uint8_t l1[KORFP_BUFFER], l2[KORFP_BUFFER], s1[KORFP_BUFFER], p1[KORFP_BUFFER], p2[KORFP_BUFFER];
  korfpini(l1, 0, kId, 0, 0, nullptr, 0);
  korfpini(l2, 0, kId, 0, 0, nullptr, 0);
  kokrfpedi(l2, kTable);  // table ids and hints take no part
  korfpini(s1, KORFP_SHORT, kId, 0, 0, nullptr, 0);
  korfpini(p1, 0, kId, 8, 0, nullptr, 0);
  korfpini(p2, 0, kId, 8, 0, nullptr, 0);
  EXPECT_EQ(korfpequ(l1, l2), 1);
  EXPECT_EQ(korfpequ(l1, s1), 0) << "a long and a short REF differ";
  EXPECT_EQ(korfpequ(p1, p2), 1);
  EXPECT_EQ(korfpequ(p1, s1), 0) << "a key REF never equals an object-id REF";
  // The key starts at offset 6, so this changes its second byte and leaves flags and lengths
  // equal.
  p2[7] ^= 1;
  EXPECT_EQ(korfpequ(p1, p2), 0);
}

// Runs the same bodies through both validators. korfpval checks the header and that the id or key
// fits; kokrfpval also demands that the bytes after the id agree with the content byte. A 7-byte
// tail therefore passes the first and fails the second.
TEST(ObjectRefs, Validity) {
  struct Case {
    Bytes ref;
    // Passed as the buffer size independently of ref.size(), so a row can claim less room than the
    // body needs, as 19 for a 20-byte REF.
    uint32_t buflen;
    int korfpval, kokrfpval;
    const char* why;
  };
  // Makes a REF whose length field always agrees with its contents: id 16 and tail 22 give 40, or
  // 42 bytes in all. A tail of 22 is a 16-byte table id and a 6-byte hint; 26 holds the 10-byte
  // hint instead.
  auto oid = [](uint8_t rflags, uint8_t cflags, size_t idlen, size_t tail) {
    Bytes r = {0, static_cast<uint8_t>(2 + idlen + tail), rflags, cflags};
    r.insert(r.end(), idlen + tail, 0x5a);
    return r;
  };
  const std::vector<Case> cases = {
      {kNull, 4, 1, 1, "the null REF"},
      {{0, 2, 0, 1}, 4, 0, 0, "unset but not the null REF"},
      {{0, 2, 0x01, 0}, 4, 0, 0, "a key flag without the set flag"},
      {kNull, 3, 0, 0, "buffer shorter than 4"},
      {oid(0x02, 0, 16, 0), 19, 0, 0, "length past the buffer"},
      {oid(0x02, 0, 16, 0), 20, 1, 1, "a long object-id REF"},
      {oid(0x06, 0, 8, 0), 12, 1, 1, "a short object-id REF"},
      {oid(0x07, 0, 8, 0), 12, 0, 0, "primary key and short id"},
      {oid(0x0A, 0, 16, 0), 20, 0, 0, "a flag bit of 0xF8"},
      {oid(0x02, 0, 15, 0), 19, 0, 0, "id cut short"},
      {oid(0x02, 0, 16, 7), 27, 1, 0, "7 bytes left after the id"},
      {oid(0x02, 0x08, 16, 16), 36, 1, 1, "with its table id"},
      {oid(0x02, 0x09, 16, 22), 42, 1, 1, "table id and row hint"},
      {oid(0x02, 0x0D, 16, 26), 46, 1, 1, "table id and long row hint"},
      {oid(0x02, 0x01, 16, 6), 26, 1, 0, "row hint without table id"},
      {oid(0x02, 0x09, 16, 16), 36, 1, 0, "row hint flag without the hint"},
      {oid(0x02, 0x48, 16, 16), 36, 1, 0, "a content bit of 0xC0"},
      {{0, 5, 0x03, 0x08, 0, 1, 'k'}, 7, 1, 1, "a key REF"},
      {{0, 5, 0x03, 0x08, 0, 2, 'k'}, 7, 0, 0, "key longer than the REF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(korfpval(c.ref.data(), c.buflen, 0), c.korfpval) << c.why;
    EXPECT_EQ(kokrfpval(c.ref.data(), c.buflen, 0), c.kokrfpval) << c.why;
  }
  EXPECT_EQ(korfpval(kNull.data(), 4, 1), 0) << "a non-zero flag byte";
}

TEST(ObjectRefs, TableIdAndRowHints) {
  uint8_t ref[KORFP_BUFFER] = {};
  kokrfpini(ref, kId, 0, 0, kTable, kHint, 0);
  EXPECT_EQ(korfplen(ref), 4u + 16 + 16 + 6);
  EXPECT_EQ(ref[3], KORFP_TABLEID | KORFP_ROWHINT);
  // The table id follows the 16-byte id directly: 4 + 16 = 20. The row hint comes after it.
  EXPECT_EQ(memcmp(ref + 20, kTable, 16), 0);
  EXPECT_EQ(kokrfpval(ref, sizeof ref, 0), 1);
  uint8_t h6[6] = {}, h10[10] = {};
  // The return value is the hint's size and tells which of the two buffers was filled: h6 for 6,
  // h10 for 10, neither for 0.
  EXPECT_EQ(kokrfprid(ref, h6, h10), 6u);
  EXPECT_EQ(memcmp(h6, kHint, 6), 0);

  kokrfpini(ref, kId, 0, 0, kTable, kHint, KORFP_LONGHINT);
  EXPECT_EQ(korfplen(ref), 4u + 16 + 16 + 10);
  EXPECT_EQ(kokrfprid(ref, h6, h10), 10u);
  EXPECT_EQ(memcmp(h10, kHint, 10), 0);
  EXPECT_EQ(kokrfpval(ref, sizeof ref, 0), 1);

  // A key REF made here carries the table-id flag but no table id bytes.
  const uint8_t key[2] = {'x', 'y'};
  kokrfpini(ref, key, 2, 0, kTable, kHint, 0);
  // The length 12 is 2 flag bytes, 2 for the key length, 2 of key and 6 of hint.
  EXPECT_EQ(body(ref), (Bytes{0, 12, 0x03, 0x09, 0, 2, 'x', 'y', 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(kokrfpval(ref, sizeof ref, 0), 1);

  // Without a source an unset REF stays as it is; a set one gets its table id.
  uint8_t nul[KORFP_BUFFER] = {0, 2, 0, 0};
  kokrfpedi(nul, kTable);
  EXPECT_EQ(body(nul), kNull);
  korfpini(ref, 0, kId, 0, 0, nullptr, 0);
  kokrfpedi(ref, kTable);
  // Adding the table id also raises the length field, from 20 bytes in all to 36. No hint is
  // added, hence the 0 from kokrfprid below.
  EXPECT_EQ(korfplen(ref), 36u);
  EXPECT_EQ(kokrfprid(ref, h6, h10), 0u);

  uint8_t record[32] = {};
  // kokrfptch looks for the object id in the second half of the 32-byte record; changing its last
  // byte, record[31], is enough to break the match.
  memcpy(record + 16, kId, 16);
  EXPECT_EQ(kokrfptch(ref, record), 1);
  record[31] ^= 1;
  EXPECT_EQ(kokrfptch(ref, record), 0);
}

TEST(ObjectRefs, HexText) {
  char text[2 * KORFP_BUFFER + 2];
  const uint8_t nul[4] = {0, 2, 0, 0};
  // The text is a leading 00 byte and then the REF, two digits a byte: 2 * 4 + 2 = 10. Code that
  // sizes a text buffer must count those two extra digits.
  ASSERT_EQ(korfprth(nul, text), 10u);
  EXPECT_EQ(std::string(text, 10), "0000020000");
  uint8_t back[KORFP_BUFFER] = {};
  uint32_t len = 0;
  // Preset to a non-zero value so that the 0 checked after the call must have been stored by
  // korfphtr.
  uint8_t scratch = 0xff;
  ASSERT_EQ(korfphtr(text, 10, back, sizeof back, &len, &scratch), 1);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(scratch, 0);
  EXPECT_EQ(body(back), kNull);

  uint8_t ref[KORFP_BUFFER];
  kokrfpini(ref, kId, 0, 0, kTable, nullptr, 0);
  const uint32_t n = korfprth(ref, text);
  EXPECT_EQ(n, 2 * 36u + 2);
  // Reads as the leading 00, length 0022 (34), flag byte 02, content byte 08 for the table id, and
  // 10, the first id byte.
  EXPECT_EQ(std::string(text, 12), "000022020810");
  ASSERT_EQ(korfphtr(text, n, back, sizeof back, &len, &scratch), 1);
  EXPECT_EQ(body(back), body(ref));
  ASSERT_EQ(korfphtr(std::string(text, n).c_str(), n, back, sizeof back, &len, &scratch), 1);

  const struct {
    std::string text;
    uint32_t bufsize;
    const char* why;
  } bad[] = {
      {"000002000G", 50, "not a hexadecimal digit"},
      {"00000200000", 50, "odd length"},
      {"00000200", 50, "shorter than the null REF"},
      {"0000020000", 3, "the buffer cannot hold it"},
      {"0000030000", 50, "its length field disagrees with the text"},
      {"0000020001", 50, "not a valid REF"},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(korfphtr(b.text.data(), static_cast<uint32_t>(b.text.size()), back, b.bufsize, &len, &scratch), 0)
        << b.why;
  }
}

// Both increments carry from the last byte towards the first, as 01 ff becoming 02 00. A full
// 16-byte id wraps to zeros without reporting anything, unlike kokidinc below.
TEST(ObjectIds, IncrementsWrap) {
  uint8_t id[16];
  memset(id, 0xff, sizeof id);
  koidficr(id);
  EXPECT_EQ(Bytes(id, id + 16), Bytes(16, 0));
  uint8_t s[8] = {0, 0, 0, 0, 0, 0, 0x01, 0xff};
  koidsicr(s);
  EXPECT_EQ(Bytes(s, s + 8), (Bytes{0, 0, 0, 0, 0, 0, 0x02, 0}));
}

// Only the last six bytes count, and the leading 9, 9 stay put. When those six are all 0xff the
// call returns 0 and leaves the value as it was, so a caller has to check the result before using
// the id.
TEST(ObjectIds, Counter) {
  const struct {
    Bytes in, out;
    int ok;
  } cases[] = {
      {{9, 9, 0, 0, 0, 0, 0, 1}, {9, 9, 0, 0, 0, 0, 0, 2}, 1},
      {{9, 9, 0, 1, 0xff, 0xff, 0xff, 0xff}, {9, 9, 0, 2, 0, 0, 0, 0}, 1},
      {{9, 9, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, {9, 9, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0},
  };
  for (const auto& c : cases) {
    Bytes v = c.in;
    EXPECT_EQ(kokidinc(v.data()), c.ok);
    EXPECT_EQ(v, c.out);
  }
}

TEST(ObjectIds, GeneratedIdsDifferAndAvoidTheReservedPrefix) {
  // The first kokidgen call sets up the generator state in gd and the second reuses it. nlstdstp
  // releases it at the end.
  nlstdgd* gd = nullptr;
  uint8_t a[16], b[16];
  ASSERT_EQ(kokidgen(&gd, a), 1);
  ASSERT_NE(gd, nullptr);
  ASSERT_EQ(kokidgen(&gd, b), 1);
  EXPECT_NE(memcmp(a, b, 16), 0);
  EXPECT_NE(memcmp(a, koidfrsv, KOIDFRSV_SIZE), 0);
  nlstdstp(gd);
}

// Code 122 is resolved by the collection code: 247 and 257 give 123, 248 gives 122, anything else
// here gives 0. For code 4 the precision is in binary digits and the decimal one is rounded up: 24
// * 0.30103 = 7.2 gives 8. With code 2, scale -127 survives only at precision 0; precision 10
// turns it into 0.
TEST(TypeCodes, ExternalDatatypes) {
  const struct {
    uint16_t tc, coll;
    uint8_t prec;
    int8_t scale;
    uint16_t dty;
    uint8_t dprec, bprec;
    int8_t dscale;
  } cases[] = {
      {1, 0, 0, 0, 1, 0, 0, -127},       {247, 0, 0, 0, 247, 0, 0, -127},
      {2, 0, 0, 5, 2, 0, 0, 5},           {2, 0, 0, -127, 2, 0, 0, -127},
      {2, 0, 10, -127, 2, 10, 0, 0},      {2, 0, 10, 3, 2, 10, 0, 3},
      {7, 0, 0, -127, 2, 0, 0, 0},        {3, 0, 9, 9, 2, 0, 0, 0},
      {246, 0, 0, 0, 2, 0, 0, 0},         {4, 0, 0, 0, 2, 38, 126, -127},
      {4, 0, 24, 0, 2, 8, 24, -127},      {9, 0, 0, 0, 1, 0, 0, -127},
      {21, 0, 0, 0, 2, 19, 63, -127},     {22, 0, 0, 0, 2, 38, 126, -127},
      {95, 0, 0, 0, 23, 0, 0, -127},      {108, 0, 0, 0, 121, 0, 0, -127},
      {110, 0, 0, 0, 111, 0, 0, -127},    {122, 247, 0, 0, 123, 0, 0, -127},
      {122, 257, 0, 0, 123, 0, 0, -127},  {122, 248, 0, 0, 122, 0, 0, -127},
      {122, 0, 0, 0, 0, 0, 0, -127},      {200, 0, 0, 0, 0, 0, 0, -127},
  };
  for (const auto& c : cases) {
    // The presets of 99 match no expected value, so each output must be written, even for a code
    // that maps to 0.
    uint8_t d = 99, b = 99;
    int8_t s = 99;
    EXPECT_EQ(koktc2dty(nullptr, c.tc, c.coll, c.prec, c.scale, &d, &b, &s), c.dty) << c.tc;
    EXPECT_EQ(d, c.dprec) << c.tc;
    EXPECT_EQ(b, c.bprec) << c.tc;
    EXPECT_EQ(s, c.dscale) << c.tc;
  }
}

// The numeric codes (2, 3, 4, 7 and 21) all become 2 with length 22, whatever length came in; the
// rest keep theirs. Code 3 takes precision 38 even when 12 is given, but keeps its scale. Unlike
// koktc2dty, an unknown code such as 200 passes through unchanged.
TEST(TypeCodes, SqlDatatypes) {
  const struct {
    uint16_t tc;
    uint8_t prec;
    int8_t scale;
    uint16_t len, sqlt;
    uint8_t oprec;
    int8_t oscale;
    uint16_t olen;
  } cases[] = {
      {3, 0, 4, 7, 2, 38, 4, 22},     {3, 12, 4, 7, 2, 38, 4, 22}, {2, 10, 2, 7, 2, 10, 2, 22},
      {7, 5, 1, 0, 2, 5, 1, 22},      {4, 0, 0, 0, 2, 126, 0, 22}, {21, 0, 0, 0, 2, 63, 0, 22},
      {122, 0, 0, 9, 108, 0, 0, 9},   {108, 0, 0, 9, 108, 0, 0, 9}, {110, 0, 0, 9, 110, 0, 0, 9},
      {200, 0, 0, 9, 200, 0, 0, 9},   {1, 0, 0, 30, 1, 0, 0, 30},
  };
  for (const auto& c : cases) {
    uint8_t p = 99;
    int8_t s = 99;
    uint16_t l = 99;
    EXPECT_EQ(koktc2sqlt(nullptr, c.tc, c.prec, c.scale, c.len, &p, &s, &l), c.sqlt) << c.tc;
    EXPECT_EQ(p, c.oprec) << c.tc;
    EXPECT_EQ(s, c.oscale) << c.tc;
    EXPECT_EQ(l, c.olen) << c.tc;
  }
}

TEST(Snapshots, BothLayouts) {
  uint8_t client[KOSNP_CLIENT];
  const uint32_t a = 0x01020304, e = 0x11121314, f = 0x21222324;
  const uint16_t b = 0x0506, c = 0x0708, d = 0x090a, g = 0x3132;
  // The client layout is packed and in the host's byte order, so a 4-byte field sits at offset 10.
  // Copying with memcpy avoids unaligned access.
  memcpy(client, &a, 4);
  memcpy(client + 4, &b, 2);
  memcpy(client + 6, &c, 2);
  memcpy(client + 8, &d, 2);
  memcpy(client + 10, &e, 4);
  memcpy(client + 14, &f, 4);
  memcpy(client + 18, &g, 2);
  client[20] = 0x41;
  memset(client + 21, 0x77, 3);
  uint8_t kernel[KOSNP_KERNEL];
  // The fill shows which bytes the conversion leaves alone: kernel offsets 6 and 7 are a gap and
  // must still hold 0xcc. The fields around it are big-endian on any host.
  memset(kernel, 0xcc, sizeof kernel);
  koksnptokenv(client, kernel);
  EXPECT_EQ(Bytes(kernel, kernel + 23), (Bytes{1, 2, 3, 4, 5, 6, 0xcc, 0xcc, 7, 8, 9, 10, 0x11, 0x12, 0x13,
                                              0x14, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x41}));
  uint8_t back[KOSNP_CLIENT];
  memset(back, 0x55, sizeof back);
  koksnpfromkenv(back, kernel);
  // The three bytes after client[20] are not carried through the kernel layout. Converting back
  // writes zeros there, over the 0x55 fill, so the expected value is cleared to match.
  memset(client + 21, 0, 3);
  EXPECT_EQ(Bytes(back, back + 24), Bytes(client, client + 24));
}

TEST_F(ObjectEnv, RefBuffersAndRecords) {
  kghds* heap = static_cast<kghds*>(ctx->kgsmup->kgsmug);
  korfp* a = korfpfal(ctx, heap, KORFP_BUFFER);
  korfp* b = korfppal(ctx, heap, KORFP_BUFFER);
  EXPECT_EQ(body(a), kNull);
  EXPECT_EQ(body(b), kNull);
  korfpini(a, 0, kId, 0, 0, nullptr, 0);
  int handle = 0;
  korfc src = {&handle, 7, 3, KORFC_SURROGATE, a};
  korfc dst = {nullptr, 0, 0, 0, b};
  // The bytes of the REF are copied into the target's buffer and the pointer is not shared, so
  // each record can be released by itself.
  korfccpy(&dst, &src);
  EXPECT_EQ(dst.korfchdl, &handle);
  EXPECT_EQ(dst.korfcinc, 7u);
  EXPECT_EQ(dst.korfccon, 3);
  EXPECT_EQ(dst.korfcflg, KORFC_SURROGATE);
  EXPECT_EQ(dst.korfcrfp, b) << "the target keeps its own buffer";
  EXPECT_EQ(body(b), body(a));
  // A source without a body turns the target into the null REF while the target's buffer stays in
  // place.
  src.korfcrfp = nullptr;
  korfccpy(&dst, &src);
  EXPECT_EQ(body(b), kNull);
  korfpfre(ctx, heap, &a);
  EXPECT_EQ(a, nullptr);
}

TEST_F(ObjectEnv, RefPrinting) {
  uint8_t ref[KORFP_BUFFER];
  kokrfpini(ref, kId, 0, 0, kTable, nullptr, 0);
  const uint8_t key[2] = {0xab, 0xcd};
  uint8_t pk[KORFP_BUFFER];
  korfpini(pk, 0, key, 2, 0, nullptr, 0);
  ::testing::internal::CaptureStdout();
  korfpwrf(ctx, ref, 1);
  korfpwrf(ctx, ref, 0);
  korfpwrf(ctx, pk, 0);
  const uint8_t nul[4] = {0, 2, 0, 0};
  korfpwrf(ctx, nul, 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Each REF prints as decimal length, the two flag bytes in hex and the id, with no line end, so
  // the four outputs run together. The last argument adds the table id; without it the length
  // still reads 34. A key is preceded by its own length, and the null REF stops after its flags.
  EXPECT_EQ(out,
            "34.0208.101112131415161718191a1b1c1d1e1f.a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
            "34.0208.101112131415161718191a1b1c1d1e1f"
            "6.0300.2.abcd"
            "2.0000");
}

}  // namespace
