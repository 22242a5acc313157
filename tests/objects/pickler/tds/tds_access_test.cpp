// Reading a TDS: attributes by position, leaf counts, walks, collection and
// user-type metadata, the kind byte and patching template copies. The TDSs
// read are golden bytes written out from the format.
#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "kernel/kernel_fixture.h"
#include "kernel/errors/kernel_errors.h"
#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/tds/tds_goldens.h"
#include "objects/pickler/tds/type_descriptors.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tdsgolden::kEmbedded;
using tdsgolden::kNested;
using tdsgolden::kShared;

// CHAR(20) form 3 set 873, RAW(16), a collection of VARCHAR2(30) elements,
// a UPT of code 0 with a 2-byte segment, and an index-by table of UPT
// code-251 elements whose segment is the DATE template.
Bytes mixed() {
  Bytes t = {
      0, 0, 0, 102,                    // length
      38, 1, 0, 1, 0, 5, 0,            // one group, five entries
      41, 0, 0, 0, 0, 0, 83,           // P = 96 - 11 - 2
      1, 0, 20, 3, 3, 105,             // 18: CHAR(20), form 3, set 873
      19, 0, 16,                       // 24: RAW(16)
      28, 0, 0, 0, 54, 0, 0, 0, 9, 2,  // 27: collection of the VARCHAR2 at 54, at most 9, nested table
      27, 0, 0, 0, 60, 0,              // 37: UPT, segment at 60, code 0
      28, 0, 0, 0, 67, 0, 0, 0, 0, 1,  // 43: collection of the UPT at 67, index-by table
      42,                              // 53
      7, 0, 30, 1, 0, 0,               // 54: VARCHAR2(30)
      253, 0, 0, 0, 2, 0xab, 0xcd,     // 60: segment of 2 bytes
      27, 0, 0, 0, 73, 251,            // 67: UPT code 251 naming the segment at 73
      253,                             // 73: the DATE template follows
  };
  t.insert(t.end(), kopt_date, kopt_date + sizeof kopt_date);
  for (uint8_t e : {7, 13, 16, 26, 32}) {
    t.push_back(0);
    t.push_back(e);
  }
  return t;
}
const Bytes kMixed = mixed();

TEST(TdsAccess, LengthAndAttributeCount) {
  EXPECT_EQ(koptlen(kEmbedded.data()), kEmbedded.size());
  EXPECT_EQ(koptlen(kShared.data()), kShared.size());
  EXPECT_EQ(koptgna(kEmbedded.data()), 4);
  EXPECT_EQ(koptgna(kShared.data()), 2);
  // One group: the entry count is read, not walked for; with a second
  // group the root group is counted.
  Bytes one = kEmbedded;
  one[9] = 9;
  EXPECT_EQ(koptgna(one.data()), 9);
  Bytes two = kShared;
  two[9] = 9;
  EXPECT_EQ(koptgna(two.data()), 2);
  EXPECT_EQ(koptgadtattrs(kShared.data() + 29), 1);
}

TEST(TdsAccess, AttributesByPosition) {
  const uint8_t* t = kMixed.data();
  ASSERT_EQ(koptchk(t, kMixed.size()), KOPTCHK_OK);
  uint16_t len = 0;
  const uint8_t* seg = nullptr;
  EXPECT_EQ(koptgabp(t, 1, &len, &seg), KOPM_OTS_SQL_CHAR);
  EXPECT_EQ(len, 20);
  EXPECT_EQ(koptgabp(t, 2, &len, &seg), KOPM_OTS_RAW);
  EXPECT_EQ(len, 16);
  len = 77;
  EXPECT_EQ(koptgabp(t, 3, &len, &seg), KOPM_OTS_COLLECTION);
  EXPECT_EQ(len, 77);
  EXPECT_EQ(koptgabp(t, 4, &len, &seg), KOPM_OTS_UPT);
  EXPECT_EQ(seg, t + 61);
  EXPECT_EQ(koptgabp(kEmbedded.data(), 3, &len, &seg), KOPM_OTS_UINT32);
  EXPECT_EQ(koptgabp(kEmbedded.data(), 4, &len, &seg), KOPM_OTS_DATE);
}

TEST(TdsAccess, LeafCountsForNullStructures) {
  const uint8_t* t = kEmbedded.data();
  EXPECT_EQ(koptgnds(t, 1), 4);  // position 1: every leaf of the group
  EXPECT_EQ(koptgnds(t, 2), 2);  // the first attribute of the embedded object
  EXPECT_EQ(koptgnds(t, 3), 1);  // a scalar after a scalar
  EXPECT_EQ(koptgnds(t, 4), 1);  // a scalar after the embedded object
  // [[UINT8] SINT8]: the first leaf opens both embedded objects.
  EXPECT_EQ(koptgnds(kNested.data(), 1), 1);
  EXPECT_EQ(koptgnds(kNested.data(), 2), 1);
  EXPECT_EQ(koptgnds(kMixed.data(), 1), 5);
}

TEST(TdsAccess, WalkingTheRootGroupStopsAtItsEnd) {
  const uint8_t* t = kEmbedded.data();
  const uint8_t* cursor = nullptr;
  koptiinit(t, &cursor);
  EXPECT_EQ(cursor, t + 11);
  std::vector<int> seen;
  uint16_t len = 0;
  uint8_t code = 0;
  const uint8_t* seg = nullptr;
  for (int i = 0; i < 10; ++i) seen.push_back(koptinext(t, &cursor, &len, &code, &seg));
  EXPECT_EQ(seen, (std::vector<int>{41, 11, 39, 13, 14, 40, 2, 42, 42, 42}));
  EXPECT_EQ(cursor, t + 24);
  // Lengths and user types on the way.
  t = kMixed.data();
  koptiinit(t, &cursor);
  EXPECT_EQ(koptinext(t, &cursor, &len, &code, &seg), KOPT_OP_STARTADT);
  EXPECT_EQ(koptinext(t, &cursor, &len, &code, &seg), KOPM_OTS_SQL_CHAR);
  EXPECT_EQ(len, 20);
  EXPECT_EQ(koptinext(t, &cursor, &len, &code, &seg), KOPM_OTS_RAW);
  EXPECT_EQ(len, 16);
  EXPECT_EQ(koptinext(t, &cursor, &len, &code, &seg), KOPM_OTS_COLLECTION);
  code = 99;
  EXPECT_EQ(koptinext(t, &cursor, &len, &code, &seg), KOPM_OTS_UPT);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seg, t + 61);
}

TEST(TdsAccess, CollectionMetadata) {
  const uint8_t* t = kMixed.data();
  uint32_t elop = 0, maxcount = 0;
  uint16_t ellen = 0;
  uint8_t kind = 0, code = 7;
  const uint8_t* seg = nullptr;
  EXPECT_EQ(koptgcmd(t, 3, &elop, &ellen, &maxcount, &kind, &code, &seg), 0);
  EXPECT_EQ(elop, uint32_t{KOPM_OTS_SQL_VARCHAR2});
  EXPECT_EQ(ellen, 30);
  EXPECT_EQ(maxcount, 9u);
  EXPECT_EQ(kind, KOLCTNTBL);
  EXPECT_EQ(code, 7);  // not a user type: untouched
  EXPECT_EQ(koptgcmd(t, 5, &elop, &ellen, &maxcount, &kind, &code, &seg), 0);
  EXPECT_EQ(elop, uint32_t{KOPM_OTS_UPT});
  EXPECT_EQ(code, KOPT_UPT_COLLECTION);
  EXPECT_EQ(seg, t + 74);
  EXPECT_EQ(kind, KOLCTITBL);
  EXPECT_EQ(maxcount, 0u);
  // Not a collection: 3, every output untouched.
  elop = 1111;
  ellen = 2222;
  maxcount = 3333;
  kind = 44;
  code = 55;
  seg = t;
  EXPECT_EQ(koptgcmd(t, 1, &elop, &ellen, &maxcount, &kind, &code, &seg), 3);
  EXPECT_EQ(elop, 1111u);
  EXPECT_EQ(ellen, 2222);
  EXPECT_EQ(maxcount, 3333u);
  EXPECT_EQ(kind, 44);
  EXPECT_EQ(code, 55);
  EXPECT_EQ(seg, t);
}

TEST(TdsAccess, UserTypes) {
  const uint8_t* t = kMixed.data();
  uint8_t status = 9;
  EXPECT_EQ(koptguc(t, 4, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(koptgut(t, 4, &status), t + 61);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(koptguc(t, 2, &status), 0);
  EXPECT_EQ(status, 4);
  status = 0;
  EXPECT_EQ(koptgut(t, 1, &status), nullptr);
  EXPECT_EQ(status, 4);
  // References by cursor.
  EXPECT_EQ(koptogvo(t, t + 27), t + 54);
  EXPECT_EQ(koptogudata(t, t + 37), t + 61);
  Bytes copy = kMixed;
  EXPECT_EQ(koptopvo(copy.data(), copy.data() + 43), copy.data() + 67);
  EXPECT_EQ(koptogvo(kShared.data(), kShared.data() + 18), kShared.data() + 29);
  EXPECT_EQ(koptogvo(kShared.data(), kShared.data() + 23), kShared.data() + 29);
}

TEST(TdsAccess, TheKindByte) {
  Bytes coll(kopt_collupt, kopt_collupt + sizeof kopt_collupt);
  koptsudsc(coll.data(), 5);
  EXPECT_EQ(koptgudsc(coll.data()), 255);  // a collection stays one
  Bytes obj(kopt_date, kopt_date + sizeof kopt_date);
  EXPECT_EQ(koptgudsc(obj.data()), 0);
  koptsudsc(obj.data(), 5);
  EXPECT_EQ(koptgudsc(obj.data()), 5);
  koptsudsc(obj.data(), 0);
  EXPECT_EQ(koptgudsc(obj.data()), 0);
}

TEST(TdsAccess, PatchingTemplateCopies) {
  Bytes coll(kopt_collupt, kopt_collupt + sizeof kopt_collupt);
  EXPECT_EQ(koptsetcollen(coll.data(), 0x01020304), 0);
  EXPECT_EQ(Bytes(coll.begin() + 23, coll.begin() + 27), (Bytes{1, 2, 3, 4}));
  Bytes date(kopt_date, kopt_date + sizeof kopt_date);
  EXPECT_EQ(koptsetcollen(date.data(), 5), 3);
  EXPECT_EQ(koptmsz(date.data(), 5), 2);
  EXPECT_EQ(date, Bytes(kopt_date, kopt_date + sizeof kopt_date));
  struct {
    const uint8_t* tmpl;
    size_t size;
  } lengths[] = {{kopt_vc2, sizeof kopt_vc2}, {kopt_raw, sizeof kopt_raw}};
  for (const auto& c : lengths) {
    Bytes t(c.tmpl, c.tmpl + c.size);
    EXPECT_EQ(koptmsz(t.data(), 4000), 0);
    EXPECT_EQ(t[19], 0x0f);
    EXPECT_EQ(t[20], 0xa0);
    uint16_t len = 0;
    const uint8_t* seg = nullptr;
    koptgabp(t.data(), 1, &len, &seg);
    EXPECT_EQ(len, 4000);
    EXPECT_EQ(koptchk(t.data(), t.size()), KOPTCHK_OK);
  }
}

class TdsAccessAssert : public kerneltest::KernelTest {};

TEST_F(TdsAccessAssert, AGroupCursorNotAtAGroupIsAssertion100) {
  vec.kgsfvslt[KGESF_INT].kgsfvnum = 700;
  vec.kgsfvslt[KGESF_FTL].kgsfvnum = 701;
  ctx->kgefac = nullptr;
  kgsmp* const before = koputilsetpg(ctx);
  const int rc = kerneltest::protect(ctx, [&] { koptgadtattrs(kEmbedded.data() + 18); });
  koputilsetpg(before);
  EXPECT_EQ(rc, 701);
  EXPECT_EQ(kgegec(ctx, 2), 700);
  EXPECT_EQ(num_item(1, 2), 100u);
}

}  // namespace
