// Layout descriptor segments: offsets and sizes under a 32-bit server's
// format descriptor and this machine's, the record templates against the
// descriptor's own entries, attribute access by position, and the visitor.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickler_formats.h"
#include "objects/pickler/pickler_support.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/pickler/tds/tds_goldens.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;
using picklertest::Fdo;

// Holds the two format descriptors that types are laid out under, and the status byte that
// generator calls with a declared length or precision report into.
class Layout : public picklertest::PicklerTest {
 protected:
  // Sizes the buffer from the type descriptor alone, since koplsize answers in bytes and takes no
  // format. The 0xEEEEEEEE fill makes a word that kopldsinit leaves unwritten fail the comparison.
  // The value kopldsinit returns, the alignment mask, is passed on only when the caller gives a
  // place for it.
  static Words layout(const Bytes& tds, const Fdo& f, uint32_t* mask = nullptr) {
    Words w(koplsize(tds.data()) / 4, 0xEEEEEEEEu);
    const uint32_t m = kopldsinit(tds.data(), f.data(), w.data());
    if (mask != nullptr) *mask = m;
    return w;
  }
  const Fdo i386 = picklertest::i386_fdo();
  const Fdo native = picklertest::native_fdo();
  uint8_t status = 0;
};

TEST_F(Layout, OffsetsAndSizesInBothFormats) {
  struct Case {
    const char* what;
    Bytes tds;
    Words i386, native;
  };
  const uint32_t inner = object({kopt8uint(ctx)});
  // An expected layout opens with the word index of each group; at that index stand the group's
  // size and then its attribute offsets. In {2, 5, 8, 0, 4, 1, 0} the root group starts at word 2
  // with size 8 and offsets 0 and 4, and the second group starts at word 5 with size 1 and offset
  // 0.
  const Case cases[] = {
      {"2-byte, 1-byte, 4-byte", generate(object({kopt16uint(ctx), kopt8uint(ctx), kopt32uint(ctx)})),
       {1, 8, 0, 2, 4}, {1, 8, 0, 2, 4}},
      {"an embedded 1-byte object between two 4-byte integers",
       generate(object({kopt32sint(ctx), inner, kopt32sint(ctx)})), {1, 12, 0, 4, 8}, {1, 12, 0, 4, 8}},
      {"a trailing byte pads to the 4-byte alignment", generate(object({kopt32sint(ctx), kopt8uint(ctx)})),
       {1, 8, 0, 4}, {1, 8, 0, 4}},
      {"a double after a byte", generate(object({kopt8uint(ctx), koptdouble(ctx)})), {1, 12, 0, 4},
       {1, 16, 0, 8}},
      {"an out-of-line slot takes the pointer size",
       generate(object({koptvc2_sql(ctx, 10, 1, 0, &status), kopt8uint(ctx)})), {1, 8, 0, 4}, {1, 16, 0, 8}},
      {"a number, a date and a row id",
       generate(object({koptnumber(ctx, 10, 2, &status), koptdate(ctx), koptrowid(ctx)})),
       {1, 48, 0, 22, 32}, {1, 48, 0, 22, 32}},
      {"two groups", tdsgolden::kShared, {2, 5, 8, 0, 4, 1, 0}, {2, 5, 16, 0, 8, 1, 0}},
      {"no attributes", generate(object({})), {1, 0}, {1, 0}},
  };
  // The number of words depends on the type and not on the format, so one size check serves both
  // expected lists. A type that failed to generate stops the test here, before its bytes are read.
  for (const Case& c : cases) {
    ASSERT_FALSE(c.tds.empty()) << c.what;
    EXPECT_EQ(koplsize(c.tds.data()), c.i386.size() * 4) << c.what;
    EXPECT_EQ(layout(c.tds, i386), c.i386) << c.what;
    EXPECT_EQ(layout(c.tds, native), c.native) << c.what;
  }
}

// A date and a row id are single entries in the format descriptor, but the templates spell them
// out as records of small fields. Laying the templates out must give the same size and alignment
// as those entries. The date's last field is a byte at 6, which ends at 7 and pads to 8.
TEST_F(Layout, TheRecordTemplatesGiveTheDescriptorsOwnEntries) {
  for (const Fdo* f : {&i386, &native}) {
    uint32_t date[KOPL_TEMPLATE_WORDS] = {};
    const uint32_t dmask = kopldsinit(koptorld, f->data(), date);
    EXPECT_EQ(Words(date, date + 8), (Words{1, 8, 0, 2, 3, 4, 5, 6}));
    EXPECT_EQ(kopesiz(date), kopfgsize(KOPM_OTS_DATE, f->data()));
    EXPECT_EQ(static_cast<int32_t>(dmask), kopfgalign(KOPM_OTS_DATE, f->data()));
    uint32_t rid[KOPL_TEMPLATE_WORDS] = {};
    const uint32_t rmask = kopldsinit(koptrid, f->data(), rid);
    EXPECT_EQ(Words(rid, rid + 7), (Words{1, 16, 0, 4, 6, 8, 12}));
    EXPECT_EQ(kopesiz(rid), kopfgsize(KOPM_OTS_ROWID, f->data()));
    EXPECT_EQ(static_cast<int32_t>(rmask), kopfgalign(KOPM_OTS_ROWID, f->data()));
  }
  // These layouts are ready-made and need neither a descriptor nor an allocation. The pointer one
  // follows this machine's pointer size.
  EXPECT_EQ(kopesiz(kopl_number), 22u);
  EXPECT_EQ(kopesiz(kopl_date), 8u);
  EXPECT_EQ(kopesiz(kopl_rowid), 16u);
  EXPECT_EQ(kopesiz(kopl_ptrtype), sizeof(void*));
  EXPECT_EQ(kopeaof(kopl_number, 1), 0u);
}

TEST_F(Layout, GeneratedLayoutsComeFromTheAllocatorsAndGoBack) {
  const Bytes tds = generate(object({kopt16uint(ctx), kopt32uint(ctx)}));
  // taken() counts allocations made so far and live holds those not yet given back, so the pair
  // shows both that a layout was allocated and that it was released.
  const size_t before = st.taken();
  const size_t live = st.live.size();  // the generator's cells
  koplds* lds = kopligen(ctx, tds.data(), native.data());
  ASSERT_NE(lds, nullptr);
  EXPECT_EQ(st.sizes.back(), koplsize(tds.data()));
  // The 2-byte integer sits at 0 and the 4-byte one is pushed from 2 to 4, which makes 8 bytes in
  // all.
  EXPECT_EQ(kopesiz(lds), 8u);
  EXPECT_EQ(kopeaof(lds, 2), 4u);
  koplidst(ctx, lds);
  // Without a layout the sizing calls make and drop one of their own.
  EXPECT_EQ(kopevsiz(ctx, tds.data(), native.data(), nullptr), 8u);
  EXPECT_EQ(kopevaof(ctx, tds.data(), native.data(), nullptr, 2), 4u);
  // One allocation for kopligen and one for each of the two sizing calls that were given no
  // layout.
  EXPECT_EQ(st.taken(), before + 3);
  EXPECT_EQ(st.live.size(), live);
  // An allocator that gives nothing: nothing is read or written.
  st.fail_at = st.taken() + 1;
  // The next allocation fails, so the size comes back as 0 instead of being computed from a
  // missing layout.
  EXPECT_EQ(kopevsiz(ctx, tds.data(), native.data(), nullptr), 0u);
  // kopldsgen takes its allocator directly and not from the context, so it gets a separate count
  // whose first allocation fails.
  picklertest::Allocs own;
  own.fail_at = 1;
  EXPECT_EQ(kopldsgen(&own, picklertest::pair_alloc, tds.data(), native.data()), nullptr);
}

// Positions count from 1. The byte is at 0, the 4-byte integer at 4 and the 2-byte one at 8, and
// padding brings the instance to 12 bytes.
TEST_F(Layout, AttributesByPosition) {
  const Bytes tds = generate(object({kopt8uint(ctx), kopt32uint(ctx), kopt16sint(ctx)}));
  const Words lds = layout(tds, native);
  alignas(8) uint8_t inst[12];
  memset(inst, 0, sizeof inst);
  const uint32_t v = 0x01020304;
  kopedsa(ctx, tds.data(), native.data(), lds.data(), inst, 2, &v);
  EXPECT_EQ(memcmp(inst + 4, &v, 4), 0);
  uint32_t got = 0;
  // The value was stored through a supplied layout and is read back without one, so both ways must
  // find the same offset.
  kopedga(ctx, tds.data(), native.data(), nullptr, inst, 2, &got);
  EXPECT_EQ(got, v);
  void* addr = nullptr;
  // kopedgp hands back the attribute's address inside the instance and copies no value.
  kopedgp(ctx, tds.data(), native.data(), lds.data(), inst, 3, &addr);
  EXPECT_EQ(addr, inst + 8);
  // One past the last attribute, and position 0: nothing moves.
  uint8_t untouched[8];
  memset(untouched, 0x5A, sizeof untouched);
  kopedga(ctx, tds.data(), native.data(), lds.data(), inst, 4, untouched);
  kopedga(ctx, tds.data(), native.data(), lds.data(), inst, 0, untouched);
  EXPECT_EQ(Bytes(untouched, untouched + 8), Bytes(8, 0x5A));
  addr = nullptr;
  kopedgp(ctx, tds.data(), native.data(), lds.data(), inst, 4, &addr);
  EXPECT_EQ(addr, nullptr);
  // A store that went through would leave 0x5A bytes at offset 8 or later, where the instance is
  // still zero.
  kopedsa(ctx, tds.data(), native.data(), lds.data(), inst, 4, untouched);
  EXPECT_EQ(Bytes(inst + 8, inst + 12), Bytes(4, 0));
}

TEST_F(Layout, DescribingAttributes) {
  // Under this machine's format the CHAR slot is at 0, the LOB slot at 8 and the 2-byte integer at
  // 16.
  const Bytes tds = generate(object({koptchar_sql(ctx, 10, 1, 0, &status), koptblob(ctx), kopt16uint(ctx)}));
  const Words lds = layout(tds, native);
  // The null structure's layout: the indicator position is word n of its
  // root group (word 0 being the size).
  const koplds nlds[] = {1, 8, 10, 12, 14, 16};
  alignas(8) uint8_t inst[24];
  memset(inst, 0, sizeof inst);
  // The first two bytes are a big-endian length, 0x0054, or 84. That is the length expected below,
  // and adding the two length bytes gives the maximum of 86.
  uint8_t locator[86] = {0x00, 0x54, 0x01};
  uint8_t* lp = locator;
  memcpy(inst + 8, &lp, sizeof lp);
  uint32_t map = 0, len = 0, maxlen = 0, nulloff = 0;
  void* addr = nullptr;
  struct {
    uint32_t n;
    uint32_t map;
    void* addr;
    uint32_t len, maxlen, nulloff;
  } cases[] = {
      {1, kopm_map_ptr, inst, 8, 8, 10},
      {2, kopm_map_ptr, locator, 84, 86, 12},
      {3, kopm_map_ub2, inst + 16, 2, 2, 14},
  };
  // For the CHAR the address is that of the slot itself and the length is a pointer's 8 bytes,
  // while for the LOB the slot is followed to the locator.
  for (const auto& c : cases) {
    EXPECT_EQ(kopescn(inst, tds.data(), native.data(), lds.data(), nlds, c.n, &map, &addr, &len,
                      &maxlen, &nulloff), 0);
    EXPECT_EQ(map, c.map) << c.n;
    EXPECT_EQ(addr, c.addr) << c.n;
    EXPECT_EQ(len, c.len) << c.n;
    EXPECT_EQ(maxlen, c.maxlen) << c.n;
    EXPECT_EQ(nulloff, c.nulloff) << c.n;
  }
  // A LOB attribute without a locator.
  memset(inst + 8, 0, 8);
  kopescn(inst, tds.data(), native.data(), lds.data(), nlds, 2, &map, &addr, &len, &maxlen, &nulloff);
  EXPECT_EQ(addr, nullptr);
  EXPECT_EQ(len, 0u);
}

// What the visitor's callbacks saw.
struct Visit {
  // Measured from the start of the instance, so expectations can be written as layout offsets.
  uintptr_t offset;
  uint32_t ucode;
  const void* meta;
  // The declared length, filled in for CHAR attributes only and 0 for the others.
  uint16_t declared;
};
struct Seen {
  uint8_t* inst;
  std::vector<Visit> visits;
  // The answer given at a CHAR attribute; anything but 0 ends the walk.
  int32_t stop_on_char = 0;
};

// Shared body of the callbacks below. The code tells it whether meta starts with a declared
// length; meta is read only for CHAR, because it can be null for other types, as it is for a
// VARCHAR2.
int32_t record(void* cctx, void* attr, uint32_t ucode, const void* meta, uint8_t code) {
  auto* s = static_cast<Seen*>(cctx);
  uint16_t declared = 0;
  if (code == KOPM_OTS_SQL_CHAR) memcpy(&declared, meta, 2);
  s->visits.push_back({static_cast<uintptr_t>(static_cast<uint8_t*>(attr) - s->inst), ucode, meta, declared});
  return code == KOPM_OTS_SQL_CHAR ? s->stop_on_char : 0;
}
int32_t on_char(void* c, void* a, uint32_t u, const void* m) { return record(c, a, u, m, KOPM_OTS_SQL_CHAR); }
int32_t on_pointer(void* c, void* a, uint32_t u, const void* m) { return record(c, a, u, m, 0); }
int32_t on_other(void* c, void* a, uint32_t u, const void* m) { return record(c, a, u, m, 1); }

TEST_F(Layout, CallbackTables) {
  EXPECT_EQ(kopetsize(native.data()), 32 * sizeof(void*));
  kopetcb table[KOPET_ENTRIES];
  const kopetcell cells[] = {{KOPM_OTS_SQL_CHAR, on_char}, {KOPM_OTS_UINT8, on_other}};
  kopetinit(2, cells, on_pointer, native.data(), table);
  // Goes through the whole table, so that types with neither a cell nor a pointer form are seen to
  // stay null, and a cell is seen to win over the pointer default.
  for (uint32_t t = 0; t < KOPET_ENTRIES; ++t) {
    kopetcb want = nullptr;
    if (t == KOPM_OTS_SQL_CHAR) {
      want = on_char;
    } else if (t == KOPM_OTS_UINT8) {
      want = on_other;
    } else if (kopfisptr(native.data(), t) != 0) {
      want = on_pointer;
    }
    EXPECT_EQ(table[t], want) << t;
  }
}

TEST_F(Layout, TheVisitorWalksTheRootGroupAndStopsWhenToldTo) {
  const Bytes tds = generate(object({koptchar_sql(ctx, 10, 1, 0, &status), kopt8uint(ctx),
                                     koptvc2_sql(ctx, 5, 1, 0, &status), koptblob(ctx)}));
  kopetcb table[KOPET_ENTRIES];
  const kopetcell cells[] = {{KOPM_OTS_SQL_CHAR, on_char}};
  kopetinit(1, cells, on_pointer, native.data(), table);
  alignas(8) uint8_t inst[32] = {};
  const size_t live = st.live.size();
  Seen seen{inst, {}, 0};
  // With no layout passed, the visitor has to make one itself. The slots in the instance are all
  // null and are still visited, since a callback gets the slot's address and not its value.
  EXPECT_EQ(kopetrv(ctx, tds.data(), native.data(), nullptr, &seen, table, inst), 0);
  // Four attributes but three visits: the 1-byte integer at 8 has no callback in the table and is
  // passed over.
  ASSERT_EQ(seen.visits.size(), 3u);
  EXPECT_EQ(seen.visits[0].offset, 0u);
  EXPECT_EQ(seen.visits[0].declared, 10);
  EXPECT_EQ(seen.visits[1].offset, 16u);
  EXPECT_EQ(seen.visits[1].meta, nullptr);
  EXPECT_EQ(seen.visits[2].offset, 24u);
  EXPECT_EQ(seen.visits[2].ucode, uint32_t{KOPM_OTS_BLOB});
  EXPECT_EQ(*static_cast<const uint8_t*>(seen.visits[2].meta), KOPM_OTS_BLOB);
  // A CHAR callback that answers 1 ends the walk at once.
  Seen stopping{inst, {}, 1};
  EXPECT_EQ(kopetrv(ctx, tds.data(), native.data(), nullptr, &stopping, table, inst), 1);
  EXPECT_EQ(stopping.visits.size(), 1u);
  // The layouts made for both walks are gone again, also after the one that was cut short.
  EXPECT_EQ(st.live.size(), live);
}

TEST_F(Layout, TheVisitorHandsUserTypesAndCollectionsTheirMetadata) {
  const Bytes upt = tdsgolden::wrap(Bytes(kopt_date, kopt_date + sizeof kopt_date), KOPT_UPT_COLLECTION);
  kopetcb table[KOPET_ENTRIES];
  // No cells at all, so only the pointer types get a callback.
  kopetinit(0, nullptr, on_pointer, native.data(), table);
  alignas(8) uint8_t inst[16] = {};
  Seen seen{inst, {}, 0};
  kopetrv(ctx, upt.data(), native.data(), nullptr, &seen, table, inst);
  ASSERT_EQ(seen.visits.size(), 1u);
  EXPECT_EQ(seen.visits[0].ucode, uint32_t{KOPT_UPT_COLLECTION});
  // A user type's metadata is its own data inside the descriptor, as koptogudata finds it from the
  // attribute's position.
  EXPECT_EQ(seen.visits[0].meta, koptogudata(upt.data(), upt.data() + 18));
  Seen coll{inst, {}, 0};
  kopetrv(ctx, tdsgolden::kCollection.data(), native.data(), nullptr, &coll, table, inst);
  ASSERT_EQ(coll.visits.size(), 1u);
  EXPECT_EQ(coll.visits[0].ucode, uint32_t{KOLCTNTBL});
  // For a collection the metadata is the start of the whole descriptor, not a place inside it.
  EXPECT_EQ(coll.visits[0].meta, tdsgolden::kCollection.data());
}

}  // namespace
