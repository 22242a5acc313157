// The TDS generator: golden bytes built by hand from the format, the
// templates against what the generator makes of the same attribute,
// flattening, shared references, fixed arrays, collections, user-defined
// types, the 65535-byte bound, short memory and printing.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/pickler/pickler_support.h"
#include "objects/pickler/tds/tds_goldens.h"
#include "objects/pickler/tds/type_descriptors.h"

namespace {

using picklertest::Allocs;
using picklertest::bytes_of;
using picklertest::pair_alloc;
using picklertest::pair_free;
using picklertest::pair_realloc;
using Bytes = std::vector<uint8_t>;

// Adds a look into the cell table to the shared fixture. The tests build cells in ctx, link them
// with koptadelt, then size and write them through generate. Cell number 0 means that a step was
// refused, which is why results are compared with 0 or with the object's own number.
class TdsGenerator : public picklertest::PicklerTest {
 protected:
  // The attribute list of an object cell.
  void* cell_list(uint32_t n) {
    // Valid only for the number of an existing object cell; callers cast the result to kopdar to
    // count its entries.
    return static_cast<koptcell*>(kopd_elem(ctx->tdscells_kopectx, n))->ref_koptcell;
  }
};

// The smallest TDS is 19 bytes: 4 of length, 7 of header, 7 to open the group and 1 to close it.
// The table offset of 6 counts from byte 13 and so gives 19, the end of the TDS, because there are
// no entries.
TEST_F(TdsGenerator, AnObjectWithoutAttributes) {
  const Bytes tds = generate(koptcadt(ctx));
  EXPECT_EQ(tds, (Bytes{0x00, 0x00, 0x00, 0x0f, 0x26, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x29, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x06, 0x2a}));
  EXPECT_EQ(ctx->tdstmp_kopectx, nullptr);  // koptinit freed the work buffer
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
}

// The table offset of 7 leads from byte 13 to 20, and the single entry there, 7, leads from the
// group's opcode at 11 to the DATE opcode at 18.
TEST_F(TdsGenerator, TheDateTemplate) {
  EXPECT_EQ(bytes_of(kopt_date, sizeof kopt_date),
            (Bytes{0x00, 0x00, 0x00, 0x12, 0x26, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x29, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x07, 0x02, 0x2a, 0x00, 0x07}));
}

// Keeps the constant templates and the generator in step: a change to the bytes of either one
// alone fails here.
TEST_F(TdsGenerator, TemplatesAreWhatTheGeneratorMakesOfTheirAttribute) {
  struct Case {
    const uint8_t* tmpl;
    size_t size;
    uint32_t (*make)(kopectx*);
  } cases[] = {
      {kopt_date, sizeof kopt_date, koptdate},
      {kopt_decimal, sizeof kopt_decimal, [](kopectx* c) { return koptdecimal(c, 0, 0, nullptr); }},
      {kopt_double, sizeof kopt_double, koptdouble},
      {kopt_float, sizeof kopt_float, [](kopectx* c) { return koptfloat(c, 0, nullptr); }},
      {kopt_number, sizeof kopt_number, [](kopectx* c) { return koptnumber(c, 0, 0, nullptr); }},
      {kopt_32sint, sizeof kopt_32sint, kopt32sint},
      {kopt_ref, sizeof kopt_ref, koptref},
      {kopt_lob, sizeof kopt_lob, koptlob},
      {kopt_u8int, sizeof kopt_u8int, kopt8uint},
      {kopt_8sint, sizeof kopt_8sint, kopt8sint},
      {kopt_u16int, sizeof kopt_u16int, kopt16uint},
      {kopt_16sint, sizeof kopt_16sint, kopt16sint},
      {kopt_u32int, sizeof kopt_u32int, kopt32uint},
      {kopt_rowid, sizeof kopt_rowid, koptrowid},
      {kopt_raw, sizeof kopt_raw, [](kopectx* c) { return koptraw(c, 65535, nullptr); }},
      {kopt_vc2, sizeof kopt_vc2, [](kopectx* c) { return koptvc2_sql(c, 65535, 1, 0, nullptr); }},
  };
  for (const auto& c : cases) {
    // Starting from an empty cell table keeps the cases independent of each other.
    koptreset(ctx);
    const uint32_t obj = koptcadt(ctx);
    ASSERT_EQ(koptadelt(ctx, obj, c.make(ctx)), obj);
    const Bytes tds = generate(obj);
    // Byte 18 is the first one after the group's opening, so it holds the attribute's opcode and
    // names the failing template.
    EXPECT_EQ(tds, bytes_of(c.tmpl, c.size)) << koptopn(c.tmpl[18]);
    EXPECT_EQ(koptchk(c.tmpl, c.size), KOPTCHK_OK) << koptopn(c.tmpl[18]);
    EXPECT_EQ(koptlen(c.tmpl), c.size);
  }
  // The VARCHAR2 and RAW templates, byte by byte.
  EXPECT_EQ(bytes_of(kopt_vc2, sizeof kopt_vc2),
            (Bytes{0, 0, 0, 23, 38, 1, 0, 1, 0, 1, 0, 41, 0, 0, 0, 0, 0, 12, 7, 0xff, 0xff, 1, 0, 0, 42, 0, 7}));
  EXPECT_EQ(bytes_of(kopt_raw, sizeof kopt_raw),
            (Bytes{0, 0, 0, 20, 38, 1, 0, 1, 0, 1, 0, 41, 0, 0, 0, 0, 0, 9, 19, 0xff, 0xff, 42, 0, 7}));
}

// The two native records have zero length, zero entries and zero table offset, since they carry no
// position table; they are compared byte for byte and not checked as TDSs. The collection template
// is a complete TDS of kind 255: its collection at 18 names the UPT at 29, whose segment at 35 has
// length 0.
TEST_F(TdsGenerator, NativeRecordsAndTheCollectionTemplate) {
  EXPECT_EQ(bytes_of(koptorld, sizeof koptorld),
            (Bytes{0, 0, 0, 0, 38, 1, 0, 1, 0, 0, 0, 41, 0, 0, 0, 0, 0, 0, 13, 11, 11, 39, 11, 11, 11, 40, 42}));
  EXPECT_EQ(bytes_of(koptrid, sizeof koptrid),
            (Bytes{0, 0, 0, 0, 38, 1, 0, 1, 0, 0, 0, 41, 0, 0, 0, 0, 0, 0, 14, 13, 11, 14, 13, 42}));
  EXPECT_EQ(koptsz_collupt, 42u);
  EXPECT_EQ(bytes_of(kopt_collupt, sizeof kopt_collupt),
            (Bytes{0, 0, 0, 38, 38, 1, 0, 1, 0, 1, 255, 41, 0, 0, 0, 0, 0, 27, 28, 0, 0, 0, 29, 0, 0,
                   0, 0, 0, 42, 27, 0, 0, 0, 35, 0, 253, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(koptchk(kopt_collupt, sizeof kopt_collupt), KOPTCHK_OK);
}

// The inner object has no entry of its own. The four entries name the leaves at 18, 20, 21 and 23
// as 7, 9, 10 and 12, stepping over the brackets at 19 and 22, so the date is attribute 4.
TEST_F(TdsGenerator, AnEmbeddedObjectTakesPositionsThroughItsAttributes) {
  const uint32_t inner = koptcadt(ctx);
  koptadelt(ctx, inner, kopt16uint(ctx));
  koptadelt(ctx, inner, kopt32uint(ctx));
  const uint32_t outer = koptcadt(ctx);
  koptadelt(ctx, outer, kopt8uint(ctx));
  ASSERT_EQ(koptadelt(ctx, outer, inner), outer);
  koptadelt(ctx, outer, koptdate(ctx));
  const Bytes tds = generate(outer);
  EXPECT_EQ(tds, tdsgolden::kEmbedded);
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
}

// With two opening brackets at 18 and 19, the first leaf stands at 20 and the second at 22, after
// the inner bracket closes. Their entries are therefore 9 and 11.
TEST_F(TdsGenerator, NestedEmbeddedObjectsKeepTheirBrackets) {
  const uint32_t a = koptcadt(ctx);
  koptadelt(ctx, a, kopt8uint(ctx));
  const uint32_t b = koptcadt(ctx);
  koptadelt(ctx, b, a);
  koptadelt(ctx, b, kopt8sint(ctx));
  const uint32_t root = koptcadt(ctx);
  koptadelt(ctx, root, b);
  const Bytes tds = generate(root);
  // [[UINT8] SINT8]: brackets nest, two entries.
  EXPECT_EQ(tds, tdsgolden::kNested);
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
}

// Each koptptr call makes its own cell, but the target is written once, as group 1 at 29 behind
// the root's ENDADT. Both pointers at 18 and 23 carry that offset.
TEST_F(TdsGenerator, TwoPointersToOneObjectGiveOneGroupAndEqualOffsets) {
  const uint32_t target = koptcadt(ctx);
  koptadelt(ctx, target, kopt8uint(ctx));
  const uint32_t root = koptcadt(ctx);
  koptadelt(ctx, root, koptptr(ctx, target));
  koptadelt(ctx, root, koptptr(ctx, target));
  const Bytes tds = generate(root);
  EXPECT_EQ(tds, tdsgolden::kShared);
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
}

// The root group is already being written when the pointer to it is met, so the pointer must name
// it at 11 and not cause a second group, which would never end for a cell that refers to itself.
TEST_F(TdsGenerator, APointerToTheRootNamesOffset11) {
  const uint32_t root = koptcadt(ctx);
  koptadelt(ctx, root, koptptr(ctx, root));
  const Bytes tds = generate(root);
  EXPECT_EQ(tds, (Bytes{0, 0, 0, 22, 38, 1, 0, 1, 0, 1, 0, 41, 0, 0, 0, 0, 0, 11, 25, 0, 0, 0, 11, 42, 0, 7}));
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
}

// A fixed array has no opcode in the TDS: it becomes 16 separate leaves at 18 to 33, each with its
// own entry. ENDADT is then at 34 and the table at 35, which is 13 + 22.
TEST_F(TdsGenerator, SixteenUnsignedBytesFromAFixedArray) {
  const uint32_t root = koptcadt(ctx);
  ASSERT_EQ(koptadelt(ctx, root, koptfarray(ctx, kopt8uint(ctx), 16)), root);
  const Bytes tds = generate(root);
  Bytes want = {0, 0, 0, 63, 38, 1, 0, 1, 0, 16, 0, 41, 0, 0, 0, 0, 0, 22};
  for (int i = 0; i < 16; ++i) want.push_back(11);
  want.push_back(42);
  for (int i = 0; i < 16; ++i) {
    want.push_back(0);
    want.push_back(static_cast<uint8_t>(7 + i));
  }
  EXPECT_EQ(tds, want);
  EXPECT_EQ(koptgna(tds.data()), 16);
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
}

TEST_F(TdsGenerator, ACollectionTypeHasKind255AndItsElementAfterTheRootGroup) {
  // The start value 9 shows that success really writes 0 to the status.
  uint8_t status = 9;
  const uint32_t number = koptnumber(ctx, 10, 2, &status);
  EXPECT_EQ(status, 0);
  const uint32_t coll = koptcollection(ctx, number, KOLCTNTBL, 0, &status);
  ASSERT_NE(coll, 0u);
  EXPECT_EQ(status, 0);
  // A collection cell is accepted as a root only after this mark; koptsize returns 0 for an
  // unmarked one.
  EXPECT_EQ(koptcattr(ctx, coll), coll);
  const Bytes tds = generate(coll);
  EXPECT_EQ(tds, tdsgolden::kCollection);
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
}

// Collection elements may not be varrays, pointers, collections, objects or fixed arrays. Refusal
// returns 0 with a status that tells an empty cell table from an unfit element.
TEST_F(TdsGenerator, CollectionElementsAreRefused) {
  uint8_t status = 9;
  // No cells yet.
  EXPECT_EQ(koptcollection(ctx, 1, KOLCTVARY, 10, &status), 0u);
  EXPECT_EQ(status, KOPT_ST_NOCELLS);
  const uint32_t leaf = koptdate(ctx);
  const uint32_t varray = koptvarray(ctx, leaf, 5);
  const uint32_t obj = koptcadt(ctx);
  const uint32_t ptr = koptptr(ctx, obj);
  const uint32_t coll = koptcollection(ctx, leaf, KOLCTVARY, 5, &status);
  ASSERT_NE(coll, 0u);
  const uint32_t farray = koptfarray(ctx, leaf, 2);
  // This is the highest cell number in use, so cells + 1 in the list below names no cell. It is
  // compared again after the loop to show that refusals leave the table as it was.
  const uint32_t cells = ctx->tdscells_kopectx->curhi_kopdar - 1;
  for (uint32_t bad : {varray, ptr, coll, obj, farray, cells + 1}) {
    status = 9;
    EXPECT_EQ(koptcollection(ctx, bad, KOLCTVARY, 5, &status), 0u) << bad;
    EXPECT_EQ(status, KOPT_ST_ELEMENT) << bad;
  }
  EXPECT_EQ(ctx->tdscells_kopectx->curhi_kopdar - 1, cells);  // no cell made
  // Only a collection cell can be marked as a collection type's root.
  EXPECT_EQ(koptcattr(ctx, obj), 0u);
  EXPECT_EQ(koptcattr(ctx, leaf), 0u);
}

// Elements of varrays are written behind the root group, and the varray names their offset. An
// object element becomes a group with its own table, here one entry, while the bare date at 46
// belongs to no group and gets none. That makes three entries: two for the root's varrays, 7 and
// 16, and 7 for the leaf in group 1.
TEST_F(TdsGenerator, VarraysAndObjectElementsGoOutOfLine) {
  // An object with a varray of an object type and a varray of dates.
  const uint32_t elem = koptcadt(ctx);
  koptadelt(ctx, elem, kopt16sint(ctx));
  const uint32_t root = koptcadt(ctx);
  koptadelt(ctx, root, koptvarray(ctx, elem, 7));
  koptadelt(ctx, root, koptvarray(ctx, koptdate(ctx), 300));
  const Bytes tds = generate(root);
  EXPECT_EQ(tds, (Bytes{0, 0, 0, 49,                         // length
                        38, 1, 0, 2, 0, 3, 0,               // two groups, three entries
                        41, 0, 0, 0, 0, 0, 34,              // P = 47 - 11 - 2
                        10, 0, 0, 0, 37, 0, 0, 0, 7,        // VARRAY -> 37, at most 7
                        10, 0, 0, 0, 46, 0, 0, 1, 44,       // VARRAY -> 46, at most 300
                        42,
                        41, 0, 1, 0, 0, 0, 12,              // group 1 at 37: P = 51 - 37 - 2
                        26, 42,
                        2,                                  // the date at 46
                        0, 7, 0, 16, 0, 7}));
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
}

TEST_F(TdsGenerator, AReferenceToACellEmittedInAGroupNamesItThere) {
  // The date is an attribute and also the varray's element: emitted once,
  // inside the group, and the varray names it there.
  const uint32_t date = koptdate(ctx);
  // The date goes in ahead of the varray, so it is written at 18 before the varray at 19 refers to
  // it. Entries 7 and 8 name the two attributes, and nothing follows the root's ENDADT but the
  // table.
  const uint32_t root = koptcadt(ctx);
  koptadelt(ctx, root, date);
  koptadelt(ctx, root, koptvarray(ctx, date, 2));
  const Bytes tds = generate(root);
  EXPECT_EQ(tds, (Bytes{0, 0, 0, 29, 38, 1, 0, 1, 0, 2, 0, 41, 0, 0, 0, 0, 0, 16, 2, 10, 0, 0, 0, 18,
                        0, 0, 0, 2, 42, 0, 7, 0, 8}));
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
}

// The UPT at 18 names the segment opcode at 25, and the template's 22 bytes follow from 26 to 47.
// The table is at 48, or 13 + 35. The copied TDS keeps its own offsets, which count from its own
// start.
TEST_F(TdsGenerator, UserDefinedTypesCarryACopyOfTheirSegment) {
  const uint32_t upt = koptupt(ctx, KOPT_UPT_COLLECTION, kopt_date);
  ASSERT_NE(upt, 0u);
  const uint32_t root = koptcadt(ctx);
  koptadelt(ctx, root, upt);
  const Bytes tds = generate(root);
  Bytes want = {0, 0, 0, 46, 38, 1, 0, 1, 0, 1, 0, 41, 0, 0, 0, 0, 0, 35, 27, 0, 0, 0, 25, 251, 42, 253};
  want.insert(want.end(), kopt_date, kopt_date + sizeof kopt_date);
  want.push_back(0);
  want.push_back(7);
  EXPECT_EQ(tds, want);
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
}

TEST_F(TdsGenerator, SegmentsMustHaveTheShapeTheirCodeNames) {
  // Code 250: a length, then a value TDS and a null-structure TDS.
  Bytes pair = {0, 0, 0, sizeof kopt_date + sizeof kopt_number};
  // The length in front counts both TDSs but not itself.
  pair.insert(pair.end(), kopt_date, kopt_date + sizeof kopt_date);
  pair.insert(pair.end(), kopt_number, kopt_number + sizeof kopt_number);
  EXPECT_NE(koptupt(ctx, KOPT_UPT_ELEMENTS, pair.data()), 0u);
  // The same bytes are refused under the other code, since a block of two TDSs is not itself a
  // TDS. The reverse fails as well: read as a block, the date template's 18 bytes would begin with
  // an inner length of 0x26010001.
  EXPECT_EQ(koptupt(ctx, KOPT_UPT_COLLECTION, pair.data()), 0u);
  EXPECT_EQ(koptupt(ctx, KOPT_UPT_ELEMENTS, kopt_date), 0u);
  // A TDS-shaped segment that is no TDS, and bytes with no shape.
  Bytes broken(kopt_date, kopt_date + sizeof kopt_date);
  // Entry 9 leads from 11 to 20, which is the table itself, one byte past ENDADT at 19.
  broken[21] = 9;  // the position entry names no leaf
  EXPECT_EQ(koptupt(ctx, KOPT_UPT_COLLECTION, broken.data()), 0u);
  // Code 0 is not a way round the check: a segment shaped like a TDS must be a good one even
  // there, while the loose bytes below are accepted.
  EXPECT_EQ(koptupt(ctx, 0, broken.data()), 0u);
  const Bytes opaque = {0, 0, 0, 2, 0xaa, 0xbb};
  EXPECT_EQ(koptupt(ctx, KOPT_UPT_COLLECTION, opaque.data()), 0u);
  EXPECT_NE(koptupt(ctx, 0, opaque.data()), 0u);
}

// These cells can be made and added to an object; it is koptsize that refuses them, by returning 0
// and giving back its work buffer. The segment case relies on koptupt making the segment cell just
// before the UPT cell it returns, so the number minus 1 is the segment.
TEST_F(TdsGenerator, CellsThatMakeNoTdsAreRefused) {
  struct {
    const char* what;
    uint32_t (*attr)(kopectx*);
  } cases[] = {
      {"an opcode without a TDS form", [](kopectx* c) { return kopta0(c, 16); }},
      {"a stray ENDADT", [](kopectx* c) { return kopta0(c, KOPT_OP_ENDADT); }},
      {"a VERSION opcode", [](kopectx* c) { return kopta0(c, KOPT_OP_VERSION); }},
      {"an unopened ENDEMBADT", [](kopectx* c) { return kopta0(c, KOPT_OP_ENDEMBADT); }},
      {"an unclosed STARTEMBADT", [](kopectx* c) { return kopta0(c, KOPT_OP_STARTEMBADT); }},
      {"a segment in a group", [](kopectx* c) { return koptupt(c, 0, kopt_date) - 1; }},
      {"a PTR to a leaf", [](kopectx* c) { return koptptr(c, koptdate(c)); }},
      {"a UPT naming no segment", [](kopectx* c) { return kopta1_b4(c, KOPM_OTS_UPT, koptdate(c)); }},
      {"a varray of a fixed array",
       [](kopectx* c) { return koptvarray(c, koptfarray(c, koptdate(c), 2), 3); }},
  };
  for (const auto& c : cases) {
    koptreset(ctx);
    const uint32_t root = koptcadt(ctx);
    const uint32_t attr = c.attr(ctx);
    ASSERT_NE(attr, 0u) << c.what;
    ASSERT_EQ(koptadelt(ctx, root, attr), root) << c.what;
    EXPECT_EQ(koptsize(ctx, root), 0) << c.what;
    EXPECT_EQ(ctx->tdstmp_kopectx, nullptr) << c.what;
  }
  // Roots other than an object cell or a marked collection cell.
  koptreset(ctx);
  const uint32_t date = koptdate(ctx);
  uint8_t status = 0;
  EXPECT_EQ(koptsize(ctx, date), 0);
  EXPECT_EQ(koptsize(ctx, koptcollection(ctx, date, KOLCTVARY, 1, &status)), 0);
  EXPECT_EQ(koptsize(ctx, 999), 0);
  // References to cells that do not exist are refused when made.
  EXPECT_EQ(koptptr(ctx, 999), 0u);
  EXPECT_EQ(koptvarray(ctx, 0, 1), 0u);
  EXPECT_EQ(koptfarray(ctx, 999, 1), 0u);
  EXPECT_EQ(kopta1_b4(ctx, KOPM_OTS_COLLECTION, 999), 0u);
  // A segment cell comes only with its bytes (koptupt): the generic adders
  // refuse the segment opcode, so sizing never reads a segment that is not
  // there (the fuzzer's program: such a cell, then an object, then a size).
  EXPECT_EQ(kopta0(ctx, KOPT_OP_SEGMENT), 0u);
  EXPECT_EQ(kopta1b2(ctx, KOPT_OP_SEGMENT, 3), 0u);
  EXPECT_EQ(kopta1_b4(ctx, KOPT_OP_SEGMENT, date), 0u);
  EXPECT_EQ(kopta2b1(ctx, KOPT_OP_SEGMENT, 1, 2), 0u);
  // The refused calls above left nothing behind that disturbs sizing: an empty object still takes
  // 19 bytes.
  EXPECT_EQ(koptsize(ctx, koptcadt(ctx)), 19);
  // An attribute list takes attributes only into an object cell, and not
  // the object itself.
  const uint32_t obj = koptcadt(ctx);
  // The object has to be the first cell named; a leaf has no attribute list to add to.
  EXPECT_EQ(koptadelt(ctx, date, obj), 0u);
  EXPECT_EQ(koptadelt(ctx, obj, obj), 0u);
  // Containing itself through a fixed array is refused just like containing itself directly. A
  // pointer to itself is allowed, since that only stores an offset.
  EXPECT_EQ(koptadelt(ctx, obj, koptfarray(ctx, obj, 2)), 0u);
  EXPECT_EQ(koptadelt(ctx, obj, 999), 0u);
}

// Each unsigned byte costs 3 bytes, one for the opcode and two for its entry. koptsize returns 16
// bits, so 65536 could not be told from the 0 that means refusal.
TEST_F(TdsGenerator, A65535ByteTdsIsTheLargest) {
  // An object of n unsigned bytes takes 19 + 3n bytes: n = 21838 gives
  // 65533 bytes, n = 21839 would give 65536.
  const uint32_t fits = koptcadt(ctx);
  ASSERT_EQ(koptadelt(ctx, fits, koptfarray(ctx, kopt8uint(ctx), 21838)), fits);
  const Bytes tds = generate(fits);
  ASSERT_EQ(tds.size(), 65533u);
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
  EXPECT_EQ(koptgna(tds.data()), 21838);
  const uint32_t over = koptcadt(ctx);
  ASSERT_EQ(koptadelt(ctx, over, koptfarray(ctx, kopt8uint(ctx), 21839)), over);
  EXPECT_EQ(koptsize(ctx, over), 0);
  // A refused size must not leave the work buffer attached to the context.
  EXPECT_EQ(ctx->tdstmp_kopectx, nullptr);
}

TEST_F(TdsGenerator, ListsThatCouldNeverFitAreRefusedBeforeTheyGrow) {
  const uint32_t root = koptcadt(ctx);
  // Adding a fixed array puts one list entry per element into the object, so this single call
  // fills the list to 65535 entries. Such an object is too large to size, but the list itself is
  // still accepted.
  const uint32_t big = koptfarray(ctx, kopt8uint(ctx), 65535);
  ASSERT_EQ(koptadelt(ctx, root, big), root);
  EXPECT_EQ(kopd_count(static_cast<kopdar*>(cell_list(root))), 65535u);
  // 65535 x 65535 entries, and one more than a TDS has bytes.
  EXPECT_EQ(koptadelt(ctx, koptcadt(ctx), koptfarray(ctx, big, 65535)), 0u);
  EXPECT_EQ(koptadelt(ctx, root, kopt8uint(ctx)), 0u);
  // The refused attribute left the list at its old count.
  EXPECT_EQ(kopd_count(static_cast<kopdar*>(cell_list(root))), 65535u);
}

TEST_F(TdsGenerator, ABufferThatOutgrowsTheEstimateGrows) {
  // A fixed array of an embedded object repeats cells that the first
  // estimate counts once: 1000 x [10 unsigned bytes].
  const uint32_t elem = koptcadt(ctx);
  for (int i = 0; i < 10; ++i) koptadelt(ctx, elem, kopt8uint(ctx));
  const uint32_t root = koptcadt(ctx);
  ASSERT_EQ(koptadelt(ctx, root, koptfarray(ctx, elem, 1000)), root);
  const Bytes tds = generate(root);
  // Each of the 1000 elements takes 12 bytes, ten leaves and two brackets, plus ten 2-byte
  // entries. With the 19 bytes around them that makes 32019.
  ASSERT_EQ(tds.size(), 4u + 7 + 7 + 1000 * 12 + 1 + 2 * 10000);
  EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK);
  EXPECT_EQ(koptgna(tds.data()), 10000);
  // Position 1 is the first leaf of the first embedded object, so the count covers that object's
  // 10 leaves and not all 10000.
  EXPECT_EQ(koptgnds(tds.data(), 1), 10);
}

TEST_F(TdsGenerator, ResetWithoutCellsDoesNothing) {
  // The counts are taken first because setting up the context may already have used the scratch
  // pair.
  const size_t taken = st.taken();
  const size_t frees = st.frees;
  koptreset(ctx);
  EXPECT_EQ(ctx->tdscells_kopectx, nullptr);
  EXPECT_EQ(st.taken(), taken);
  EXPECT_EQ(st.frees, frees);
}

// The cell table, the object's attribute list and the copied segment all come from the scratch
// pair, so nothing may stay live there after the reset.
TEST_F(TdsGenerator, ResetFreesEveryCellListAndSegment) {
  const uint32_t root = koptcadt(ctx);
  koptadelt(ctx, root, koptupt(ctx, 0, kopt_date));
  koptadelt(ctx, root, koptdate(ctx));
  koptreset(ctx);
  EXPECT_EQ(ctx->tdscells_kopectx, nullptr);
  EXPECT_TRUE(st.live.empty());
}

// koptgen sizes, allocates and writes in one call. The TDS comes from the callback's allocator, in
// one block of exactly its size, and belongs to the caller, who frees it with the matching
// function.
TEST_F(TdsGenerator, GenAllocatesThroughTheCallbackVector) {
  Allocs tdsmem;
  kopefcs cbs{};
  cbs.tdsctx_kopefcs = &tdsmem;
  cbs.tdsalc_kopefcs = pair_alloc;
  const uint32_t root = koptcadt(ctx);
  uint8_t* tds = koptgen(ctx, &cbs, root);
  ASSERT_NE(tds, nullptr);
  EXPECT_EQ(tdsmem.sizes, (std::vector<size_t>{19}));
  // Generating again from the same cells gives the same bytes, so a generation does not use the
  // cells up.
  EXPECT_EQ(bytes_of(tds, 19), generate(root));
  EXPECT_EQ(ctx->tdstmp_kopectx, nullptr);
  // The cells stay for further generations.
  EXPECT_NE(ctx->tdscells_kopectx, nullptr);
  pair_free(&tdsmem, tds);
  // No allocator, or one that fails: nothing, and no work buffer left.
  EXPECT_EQ(koptgen(ctx, nullptr, root), nullptr);
  // The next allocation from this pair will be the failing one, whatever number were taken before.
  tdsmem.fail_at = tdsmem.taken() + 1;
  EXPECT_EQ(koptgen(ctx, &cbs, root), nullptr);
  EXPECT_EQ(ctx->tdstmp_kopectx, nullptr);
  EXPECT_TRUE(tdsmem.live.empty());
}

// Moves a single failure through the scratch allocations, one per round. Only the scratch pair can
// fail: the long-term pair is the fixture's, so kopeini must succeed in each round.
TEST_F(TdsGenerator, ShortScratchMemoryAtAnyAllocationLeavesNoBlockBehind) {
  // The embedded and pointer examples, with the n-th scratch allocation
  // failing: every step either works or reports it, and what it made is
  // a checked TDS.
  for (size_t n = 1; n < 40; ++n) {
    Allocs s;
    s.fail_at = n;
    kopectx* c = kopeini(&lt, pair_alloc, pair_realloc, pair_free, &s, pair_alloc, pair_realloc,
                         pair_free, nullptr);
    ASSERT_NE(c, nullptr);
    // The results are deliberately not checked here. A failed step gives 0, and later calls must
    // cope with 0 as an object, a target or an attribute.
    const uint32_t inner = koptcadt(c);
    koptadelt(c, inner, kopt16uint(c));
    const uint32_t root = koptcadt(c);
    koptadelt(c, root, inner);
    koptadelt(c, root, koptptr(c, inner));
    koptadelt(c, root, koptupt(c, 0, kopt_date));
    const uint16_t size = root != 0 ? koptsize(c, root) : 0;
    // An attribute lost to the failure can leave a smaller object that still sizes well. The
    // result is therefore checked for being well formed and not compared with fixed bytes.
    if (size != 0) {
      Bytes tds(size);
      koptinit(c, tds.data());
      EXPECT_EQ(koptchk(tds.data(), tds.size()), KOPTCHK_OK) << n;
    }
    EXPECT_EQ(c->tdstmp_kopectx, nullptr) << n;
    // Destroying the context must give back the cells, lists and segments of a half-built object
    // too, without freeing any block twice.
    kopedst(c);
    EXPECT_TRUE(s.live.empty()) << n;
    EXPECT_EQ(s.bad_frees, 0u) << n;
  }
}

// Byte numbers in the listing start after the 4 length bytes, so 0 is the VERSION opcode and the
// last of the 18 is 17. Opcodes are followed by their names; operands and position entries are
// bare numbers.
TEST_F(TdsGenerator, PrintingATds) {
  testing::internal::CaptureStdout();
  koptprtds(kopt_date);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Length: 18:\n"
            "0:\t38\tKOPT_OP_VERSION\n1:\t1\n2:\t0\n3:\t1\n4:\t0\n5:\t1\n6:\t0\n"
            "7:\t41\tKOPT_OP_STARTADT\n8:\t0\n9:\t0\n10:\t0\n11:\t0\n12:\t0\n13:\t7\n"
            "14:\t2\tKOPM_OTS_DATE\n"
            "15:\t42\tKOPT_OP_ENDADT\n"
            "16:\t0\n17:\t7\n");
  EXPECT_STREQ(koptopn(KOPM_OTS_COLLECTION), "KOPM_OTS_COLLECTION");
  // Codes without a name give an empty string and not a null pointer, which EXPECT_STREQ would
  // tell apart, so callers can print the result directly.
  EXPECT_STREQ(koptopn(16), "");
  EXPECT_STREQ(koptopn(200), "");
}

}  // namespace
