// Format descriptors: the bytes built for a 32-bit server and for this
// machine, map-code changes and lookups, the character-set ids, and the
// check that keeps a damaged server descriptor from making readers read
// past its 100 bytes.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "kernel/errors/kernel_errors.h"
#include "kernel/kernel_fixture.h"
#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/pickler_formats.h"
#include "objects/pickler/pickler_support.h"
#include "objects/pickler/tds/type_descriptors.h"

namespace {

using Bytes = std::vector<uint8_t>;
using picklertest::Fdo;

// Both ends are inclusive, so span(f, 0, 6) copies seven bytes. There is no bounds check, and
// callers must keep to below 100.
Bytes span(const uint8_t* f, size_t from, size_t to) { return Bytes(f + from, f + to + 1); }

// Bytes 7-37 of every FDO: the default map code of type codes 1-31.
const Bytes kMaps = {0x05, 0x0B, 0x0C, 0x03, 0x0C, 0x0C, 0x05, 0x04, 0x05, 0x0D, 0x06,
                     0x09, 0x07, 0x08, 0x05, 0x0E, 0x05, 0x06, 0x05, 0x0F, 0x02, 0xEC,
                     0xEB, 0xED, 0x05, 0x0A, 0x05, 0x05, 0x05, 0x05, 0x05};
// Bytes 38-52: the size bytes of map codes 1-15.
const Bytes kI386Sizes = {0x08, 0x23, 0x43, 0x23, 0x23, 0x08, 0x11, 0x23,
                          0x08, 0x11, 0x41, 0xB0, 0x23, 0x00, 0x83};
// Differs from the 32-bit table only at map codes 3, 5 and 13.
const Bytes kNativeSizes = {0x08, 0x23, 0x47, 0x23, 0x47, 0x08, 0x11, 0x23,
                            0x08, 0x11, 0x41, 0xB0, 0x47, 0x00, 0x83};

// Checks a whole FDO: frame, map codes, size bytes, ids, flags, zeros.
void expect_fdo(const uint8_t* f, const Bytes& sizes, uint8_t flags) {
  // The length word does not count its own four bytes: 0x60 is 96, and 96 + 4 = 100. After the
  // 0x01 come the counts, T = 31 type codes and M = 15 map codes, which place everything behind
  // them.
  EXPECT_EQ(span(f, 0, 6), (Bytes{0x00, 0x00, 0x00, 0x60, 0x01, 0x1F, 0x0F}));
  EXPECT_EQ(span(f, 7, 37), kMaps);
  EXPECT_EQ(span(f, 38, 52), sizes);
  // The two character-set ids, high byte first: 0x001F is 31 and 0x07D0 is 2000.
  EXPECT_EQ(span(f, 53, 56), (Bytes{0x00, 0x1F, 0x07, 0xD0}));
  EXPECT_EQ(f[57], flags);
  // The six ranges meet without a gap, so a stray byte anywhere in the 100 fails one of them.
  EXPECT_EQ(span(f, 58, 99), Bytes(42, 0));
}

TEST(FormatDescriptor, BuiltOverA32BitServersRepresentation) {
  Fdo f{};
  // The result points just past the flags: 7 + 31 + 15 + 4 + 1 = 58.
  EXPECT_EQ(kopfinitrep(f.data(), picklertest::kI386Rep.data(), 31, 2000), f.data() + 58);
  expect_fdo(f.data(), kI386Sizes, 0x03);
  EXPECT_EQ(kopflen(), 100u);
  // A platform that stores 2-byte integers most significant byte first
  // says so in the flags.
  Bytes big = picklertest::kI386Rep;
  // Works on a copy, because kI386Rep is shared with other tests.
  big[13] = 0x01;
  kopfinitrep(f.data(), big.data(), 31, 2000);
  EXPECT_EQ(f[57], 0x13);
  // A descriptor too short to describe the platform builds nothing.
  Bytes shortrep = {13, 8, 0xff, 3, 1, 0, 0x12, 0x34, 0x34, 0x34, 0x34, 0x34, 0x38};
  // The first byte, 13, equals the number of bytes given, so this representation ends before byte
  // 13, the one changed above.
  EXPECT_EQ(kopfinitrep(f.data(), shortrep.data(), 31, 2000), nullptr);
}

TEST(FormatDescriptor, BuiltForThisMachineFromTheNetworkGlobalContext) {
  expect_in_child([] {
    Fdo f{};
    char msg[128];
    // Starts nonzero so that the check for 0 proves the call stored a result.
    int32_t err = -1;
    CHILD_CHECK(kopfinit(f.data(), 31, 2000, msg, sizeof msg, &err) == f.data() + 58);
    CHILD_CHECK(err == 0);
    CHILD_CHECK(span(f.data(), 38, 52) == kNativeSizes);
    // Ties the helper's descriptor, which other tests use as their native format, to what the real
    // build produces.
    CHILD_CHECK(f == picklertest::native_fdo());
    // The copy kopfcreate keeps comes from the holder's allocator.
    picklertest::Allocs a;
    kopfraw holder{&a, picklertest::pair_alloc, nullptr};
    CHILD_CHECK(kopfcreate(&holder, 31, 2000, msg, sizeof msg, &err) == holder.fdo_kopfraw);
    CHILD_CHECK(holder.fdo_kopfraw != nullptr && a.sizes == std::vector<size_t>{100});
    CHILD_CHECK(memcmp(holder.fdo_kopfraw, f.data(), 100) == 0);
    picklertest::pair_free(&a, holder.fdo_kopfraw);
    // The count runs over the life of the Allocs object: the copy above was allocation 1, so the
    // next one fails.
    a.fail_at = 2;
    CHILD_CHECK(kopfcreate(&holder, 31, 2000, msg, sizeof msg, &err) == nullptr);
    // The holder still had the address freed above. A failed create must clear it, or the owner
    // would be left with a dangling pointer.
    CHILD_CHECK(holder.fdo_kopfraw == nullptr);
  });
}

TEST(FormatDescriptor, ANetworkStartThatFailsLeavesZerosFromByte38) {
  expect_in_child([] {
    Fdo f;
    // A nonzero fill shows that the zeros from byte 38 on are written by the call and were not
    // there before.
    f.fill(0xAA);
    char msg[128];
    int32_t err = 0;
    slallocfailnth(1);
    uint8_t* end = kopfinit(f.data(), 31, 2000, msg, sizeof msg, &err);
    // Switched off before the checks, so that their own allocations cannot fail.
    slallocfailnth(0);
    CHILD_CHECK(err != 0);
    // Byte 38 is where the size bytes would begin. The frame and map codes before it are complete
    // even though the start failed.
    CHILD_CHECK(end == f.data() + 38);
    CHILD_CHECK(span(f.data(), 0, 6) == (Bytes{0x00, 0x00, 0x00, 0x60, 0x01, 0x1F, 0x0F}));
    CHILD_CHECK(span(f.data(), 7, 37) == kMaps);
    CHILD_CHECK(span(f.data(), 38, 99) == Bytes(62, 0));
  });
}

TEST(FormatDescriptor, MapCodesChangeOnlyToAllowedRows) {
  Fdo f = picklertest::i386_fdo();
  struct {
    uint32_t type, map;
    uint8_t result;
  } cases[] = {
      {4, 1001, 0}, {4, 12, 2}, {32, 5, 1}, {0, 5, 1}, {3, 1001, 0}, {3, 12, 0}, {2, 12, 2},
  };
  // The cases share one descriptor, so their order matters to the lookups below. Type 4 takes 1001
  // and then refuses 12, which leaves 1001 in place; type 3 takes 1001 and then goes back to 12.
  // Result 1 is a type code outside 1 to 31, result 2 a map code not allowed for that type. The
  // low byte of 1001 (0x3E9) is 0xE9, or 233.
  for (const auto& c : cases) EXPECT_EQ(kopfsmap(f.data(), c.type, c.map), c.result) << c.type << "/" << c.map;
  uint8_t err = 0;
  // Stored as its low byte, which has no size byte: the lookups fail
  // instead of reading past the table.
  EXPECT_EQ(kopfgmap(f.data(), 4, &err), 233u);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(kopfgsize(4, f.data()), 0u);
  EXPECT_EQ(kopfgalign(4, f.data()), -1);
  EXPECT_EQ(kopfgmap(f.data(), 3, &err), 12u);
  EXPECT_EQ(kopfgmap(f.data(), 32, &err), 0u);
  EXPECT_EQ(err, 1);
}

TEST(FormatDescriptor, SizesAlignmentsAndOutOfLineCodes) {
  const Fdo i386 = picklertest::i386_fdo();
  const Fdo native = picklertest::native_fdo();
  struct {
    uint8_t op;
    uint32_t size32, size64;
    int32_t mask32, mask64;
  } cases[] = {
      {KOPM_OTS_SQL_CHAR, 4, 8, 3, 7}, {KOPM_OTS_DATE, 8, 8, 1, 1},    {KOPM_OTS_NUMBER, 22, 22, 0, 0},
      {KOPM_OTS_DOUBLE, 8, 8, 3, 7},   {KOPM_OTS_UINT16, 2, 2, 1, 1},  {KOPM_OTS_SINT32, 4, 4, 3, 3},
      {KOPM_OTS_UINT8, 1, 1, 0, 0},    {KOPM_OTS_ROWID, 16, 16, 3, 3}, {KOPM_OTS_VARRAY, 4, 8, 3, 7},
      {16, 0, 0, 0, 0},                {22, 0, 0, -1, -1},             {0, 0, 0, -1, -1},
      {32, 0, 0, -1, -1},
  };
  // An alignment is a mask, one less than the boundary, so 7 means multiples of 8. Mask 0 means
  // any address will do, as for type 16, while -1 means there is no answer: type 22 has a map code
  // beyond M, and 0 and 32 are not type codes.
  for (const auto& c : cases) {
    EXPECT_EQ(kopfgsize(c.op, i386.data()), c.size32) << int{c.op};
    EXPECT_EQ(kopfgsize(c.op, native.data()), c.size64) << int{c.op};
    EXPECT_EQ(kopfgalign(c.op, i386.data()), c.mask32) << int{c.op};
    EXPECT_EQ(kopfgalign(c.op, native.data()), c.mask64) << int{c.op};
  }
  std::vector<uint32_t> out_of_line;
  // Runs past both ends of 1 to 31, where the two lookups must still agree.
  for (uint32_t t = 0; t <= 33; ++t) {
    EXPECT_EQ(kopfipt(static_cast<uint8_t>(t), native.data()), kopfisptr(native.data(), t));
    if (kopfisptr(native.data(), t) != 0) out_of_line.push_back(t);
  }
  // These are the type codes whose default map code in kMaps is 5 or 13.
  EXPECT_EQ(out_of_line, (std::vector<uint32_t>{1, 7, 9, 10, 15, 17, 19, 25, 27, 28, 29, 30, 31}));
}

TEST(FormatDescriptor, CharacterSetIdsAreSigned16BitNumbers) {
  Fdo f = picklertest::make_fdo(picklertest::kI386Rep, 31, 0xFFFF);
  EXPECT_EQ(kopfgcset(f.data()), 31);
  EXPECT_EQ(kopfgncset(f.data()), -1);
  // The ids are found through T and M.
  f[KOPF_MAPS_AT] = 14;
  // With M = 14 the ids are looked for at 7 + 31 + 14 = 52 instead of 53. That pairs the last size
  // byte, 0x83, with the first id byte, 0x00.
  EXPECT_EQ(kopfgcset(f.data()), static_cast<int16_t>(0x8300));
}

TEST(FormatDescriptor, TheCheckRefusesDamagedDescriptors) {
  const Fdo good = picklertest::i386_fdo();
  EXPECT_EQ(kopfchk(good.data()), KOPFCHK_OK);
  Fdo changed = good;
  // Map code 233 is a permitted alternative for type 6, so the check accepts it here, yet refuses
  // the same value for type 2 below.
  EXPECT_EQ(kopfsmap(changed.data(), 6, 1001), 0);
  EXPECT_EQ(kopfchk(changed.data()), KOPFCHK_OK);
  struct {
    const char* what;
    size_t at;
    uint8_t value;
    int result;
  } cases[] = {
      {"length field 95", 3, 95, KOPFCHK_LENGTH},
      {"length field 2^24 + 96", 0, 1, KOPFCHK_LENGTH},
      {"no type codes", KOPF_TYPES_AT, 0, KOPFCHK_COUNTS},
      {"no map codes", KOPF_MAPS_AT, 0, KOPFCHK_COUNTS},
      {"T past the descriptor", KOPF_TYPES_AT, 250, KOPFCHK_COUNTS},
      {"M past the descriptor", KOPF_MAPS_AT, 80, KOPFCHK_COUNTS},
      {"T and M leave no room for the flags", KOPF_MAPS_AT, 58, KOPFCHK_COUNTS},
      {"a map code beyond M", 6 + 2, 16, KOPFCHK_MAP},
      {"another type's alternative", 6 + 2, 233, KOPFCHK_MAP},
      {"map code 255", 6 + 31, 255, KOPFCHK_MAP},
  };
  // Each case damages one byte of a fresh copy. The tightest is M = 58: 7 + 31 + 58 = 96, so the
  // ids would fill bytes 96 to 99 and the flags would fall on byte 100, one past the end.
  for (const auto& c : cases) {
    Fdo f = good;
    f[c.at] = c.value;
    EXPECT_EQ(kopfchk(f.data()), c.result) << c.what;
    // Whatever the damage, lookups stay inside the 100 bytes (the sanitizer
    // is the judge) and a code past T has no size.
    for (uint32_t op = 0; op < 256; ++op) {
      (void)kopfgsize(static_cast<uint8_t>(op), f.data());
      (void)kopfgalign(static_cast<uint8_t>(op), f.data());
    }
    (void)kopfgcset(f.data());
    (void)kopfgncset(f.data());
    (void)kopfgflg(f.data());
  }
  Fdo wide = good;
  wide[KOPF_TYPES_AT] = 250;
  // With T = 250 the ids would start at 7 + 250 + 15 = 272, so the lookup answers 0. Type code 200
  // is within this T, but its map code would lie at byte 206.
  EXPECT_EQ(kopfgcset(wide.data()), 0);
  EXPECT_EQ(kopfgsize(200, wide.data()), 0u);
}

class FormatDescriptorAssert : public kerneltest::KernelTest {};

TEST_F(FormatDescriptorAssert, ARefusedDescriptorIsAssertion101) {
  // Distinct numbers for the two slots let the checks below tell the internal error from the fatal
  // one.
  vec.kgsfvslt[KGESF_INT].kgsfvnum = 700;
  vec.kgsfvslt[KGESF_FTL].kgsfvnum = 701;
  ctx->kgefac = nullptr;
  const Fdo good = picklertest::i386_fdo();
  Fdo bad = good;
  bad[KOPF_MAPS_AT] = 90;
  // Keeps the previous setting, which is put back before the results are checked.
  kgsmp* const before = koputilsetpg(ctx);
  EXPECT_EQ(kerneltest::protect(ctx, [&] { kopfbadfdo(good.data()); }), 0);
  const int rc = kerneltest::protect(ctx, [&] { kopfbadfdo(bad.data()); });
  koputilsetpg(before);
  // The fatal number comes back as the result, with the internal error as the second entry
  // carrying assertion number 101.
  EXPECT_EQ(rc, 701);
  EXPECT_EQ(kgegec(ctx, 2), 700);
  EXPECT_EQ(num_item(1, 2), 101u);
}

TEST(FormatDescriptor, RawCopiesTakeLengthPlusFourBytes) {
  picklertest::Allocs a;
  const Fdo f = picklertest::i386_fdo();
  void* copy = koputilcpyraw(&a, picklertest::pair_alloc, f.data());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(memcmp(copy, f.data(), 100), 0);
  void* tds = koputilcpyraw(&a, picklertest::pair_alloc, kopt_date);
  ASSERT_NE(tds, nullptr);
  EXPECT_EQ(memcmp(tds, kopt_date, sizeof kopt_date), 0);
  // One allocation per copy, each sized from the length word at the start of the source.
  EXPECT_EQ(a.sizes, (std::vector<size_t>{100, sizeof kopt_date}));
  picklertest::pair_free(&a, copy);
  picklertest::pair_free(&a, tds);
  // Two copies were made above, so the third allocation is the one that fails.
  a.fail_at = 3;
  EXPECT_EQ(koputilcpyraw(&a, picklertest::pair_alloc, f.data()), nullptr);
}

}  // namespace
