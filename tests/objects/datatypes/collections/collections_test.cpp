/*
 * Exercises the collection layer against a live object environment: nested tables, varrays and
 * index-by tables, of scalars first and of objects at the end. A fixture builds each collection
 * from a metadata record, hands it to the test and frees it at teardown, so a test that alters a
 * collection's record must put it back before it ends. Tests fill collections by append, assign or
 * insert, then read them back by index, by first/next walks or through an iterator. Refusals are
 * caught through wrappers that turn a raised error into a code to compare. The object tests add
 * type descriptions generated at run time, which decide whether an element lies in its slot or
 * behind a pointer.
 */
#include <string.h>

#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "objects/datamgr/local_format.h"
#include "objects/datatypes/collections/collections.h"
#include "objects/datatypes/datatypes.h"
#include "objects/instances/instances_by_type.h"
#include "objects/instances/object_instances.h"
#include "objects/kernel_services/object_kernel_services.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"

namespace {

using objtest::internal_code;
using objtest::ObjectEnv;
using objtest::protect;

// A 22-byte database number whose first byte tells them apart.
struct Number {
  uint8_t b[22];
};
// The value goes into byte 1, which is where number_at reads it back. Byte 0 is always 1 and the
// other twenty bytes are zero.
Number number(uint8_t v) {
  Number n = {};
  n.b[0] = 1;
  n.b[1] = v;
  return n;
}

// The environment's start-up installs the instance callbacks that
// collections of objects reach through the object heap.
class Collections : public ObjectEnv {
 protected:
  // Goes through kolcalc, which may change the record it is given: type code 96 comes back as the
  // varying string code. The default bound of -1 means no bound, and len matters only to types
  // with a maximum element length.
  kolcol* make(kolctyp kind, uint16_t tc, int32_t bound = -1, uint8_t flags = KOLCMD_INDICATORS, uint16_t len = 0) {
    kolcmd md = {};
    md.max_kolcmd = bound;
    md.tc_kolcmd = tc;
    md.elmmd_kolcmd.maxelmsiz_kolcmd = len;
    md.coltyp_kolcmd = kind;
    md.duration_kolcmd = KOHD_SESSION;
    md.flag_kolcmd = flags;
    kolcol* c = kolcalc(ctx, &md);
    made.push_back(c);
    return c;
  }
  // The collections go first because kolcfre needs ctx, which the base teardown ends. The loop
  // takes each pointer by reference since kolcfre is given its address.
  void TearDown() override {
    for (kolcol*& c : made) kolcfre(ctx, &c);
    ObjectEnv::TearDown();
  }
  // A collection of numbers holding n elements 0..n-1.
  kolcol* numbers(kolctyp kind, int32_t n, int32_t bound = -1) {
    // Type code 2 makes the slots hold database numbers. Each index equals the value stored there,
    // so a test can tell from the value which element survived a deletion or a copy. The index is
    // cut to one byte, so n should stay below 256.
    kolcol* c = make(kind, 2, bound);
    for (int32_t i = 0; i < n; ++i) {
      const Number v = number(static_cast<uint8_t>(i));
      kolcapp(ctx, &v, nullptr, c);
    }
    return c;
  }
  // Returns 0xFF when kolcget finds no element, so a test must not store 0xFF as a value and
  // expect to tell the two apart.
  uint8_t number_at(kolcol* c, int32_t idx) {
    void* elem = nullptr;
    if (kolcget(ctx, c, idx, &elem, nullptr) == 0) return 0xFF;
    return static_cast<const uint8_t*>(elem)[1];
  }
  std::vector<int32_t> indexes(kolcol* c) {
    std::vector<int32_t> out;
    int32_t i = 0;
    for (int32_t ok = kolcfst(ctx, c, &i); ok != 0 && out.size() < 1000; ok = kolcnxt(ctx, i, c, &i)) out.push_back(i);
    return out;
  }
  // Collections owned by the test and freed in TearDown. One that is made by calling kolcalc
  // directly has to be added here by hand.
  std::vector<kolcol*> made;
};

// ---------------------------------------------------------------------------
// Slot layouts.

TEST_F(Collections, SlotLayoutsByTypeCode) {
  struct Case {
    uint16_t tc;
    uint8_t flags;
    uint16_t value;     // value part
    uint8_t ind;        // indicator part
    uint16_t slot;      // slot size given to the storage
    bool callbacks;     // destruct and copy set
  };
  const Case cases[] = {
      {2, KOLCMD_INDICATORS, 24, 2, 28, false},  // 22 + 2 rounded to 4
      {7, 0, 24, 0, 24, false},
      {23, KOLCMD_INDICATORS, 4, 2, 8, false},   // 1 + 2 rounded to 4
      {12, KOLCMD_INDICATORS, 8, 2, 12, false},
      {22, 0, 8, 0, 8, false},
      {25, KOLCMD_INDICATORS, 4, 2, 8, false},
      {29, 0, 4, 0, 4, false},
      // Pointer-held values take a pointer, sized and aligned to 8.
      {9, KOLCMD_INDICATORS, 8, 2, 16, true},
      {95, 0, 8, 0, 8, true},
      {110, KOLCMD_INDICATORS, 8, 2, 16, true},
      {113, KOLCMD_INDICATORS, 8, 2, 16, true},
  };
  // The slot is the value part plus the indicator part, rounded up to the alignment. Type 2 gives
  // 24 + 2 = 26, so 28; type 23 gives 4 + 2 = 6, so 8. Types 12 and 9 both have parts of 8 and 2,
  // but 12 rounds to 4 and gives 12, while 9 holds a pointer, rounds to 8 and gives 16.
  for (const Case& c : cases) {
    kolcol* coll = make(KOLCTNTBL, c.tc, -1, c.flags);
    EXPECT_EQ(coll->elemsiz_kolcol, c.value) << c.tc;
    EXPECT_EQ(coll->indsiz_kolcol, c.ind) << c.tc;
    const kolsmd* md = &coll->scoll_kolcol->scollmd_kolsdes;
    EXPECT_EQ(md->umd_kolsmd.elemsiz_kolsumd, c.slot) << c.tc;
    EXPECT_EQ(md->umd_kolsmd.destruct_kolsumd != nullptr, c.callbacks) << c.tc;
    EXPECT_EQ(md->umd_kolsmd.copy_kolsumd != nullptr, c.callbacks) << c.tc;
    EXPECT_EQ(md->umd_kolsmd.max_kolsumd, -1);
    EXPECT_EQ(coll->imgflg_kolcol, KOLCOL_IMG_CLIENT);
    EXPECT_EQ(md->umd_kolsmd.flag_kolsumd, KOLSUMD_FLAGS);
    // Slots whose size is a multiple of 8 all stay aligned to 8 only if the first one starts on
    // such an offset.
    if (c.slot % 8 == 0) {
      EXPECT_EQ(md->elemsofst_kolsmd % 8, 0u) << c.tc;
    }
  }
  // Fixed character, for a record that keeps type code 96: inline up to 50
  // bytes, by pointer with all three callbacks above.
  for (const auto& [len, value, pointer] : {std::tuple<uint16_t, uint16_t, bool>{20, 20, false},
                                            {50, 52, false}, {51, 8, true}}) {
    // The record is filled by hand and given to kolcismd directly, because kolcalc would turn code
    // 96 into the varying string code before the layout is worked out.
    kolcol rec = {};
    rec.collmd_kolcol.tc_kolcmd = KOLC_TC_CHAR;
    rec.collmd_kolcol.elmmd_kolcmd.maxelmsiz_kolcmd = len;
    rec.collmd_kolcol.coltyp_kolcmd = KOLCTNTBL;
    rec.collmd_kolcol.flag_kolcmd = KOLCMD_POINTER;  // recomputed
    kolsumd umd;
    // Starts at a value that is not expected, so the check for 0 proves that kolcismd wrote it.
    // The record asks for no indicators, hence 0.
    uint8_t ind = 9;
    // Inline lengths round up to 4, so 20 stays 20 and 50 becomes 52. At 51 the value part drops
    // to the 8 bytes of a pointer.
    EXPECT_EQ(kolcismd(ctx, &rec, &umd, &ind), value) << len;
    EXPECT_EQ(ind, 0);
    EXPECT_EQ((rec.collmd_kolcol.flag_kolcmd & KOLCMD_POINTER) != 0, pointer) << len;
    EXPECT_EQ(umd.construct_kolsumd != nullptr, pointer) << len;
  }
  // A varray's bound reaches the storage; other kinds have none.
  EXPECT_EQ(make(KOLCTVARY, 2, 5)->scoll_kolcol->scollmd_kolsdes.umd_kolsmd.max_kolsumd, 5);
  // The bound of 5 is passed in here as well, and is expected to be dropped.
  EXPECT_EQ(make(KOLCTITBL, 2, 5)->scoll_kolcol->scollmd_kolsdes.umd_kolsmd.max_kolsumd, -1);
  // Unknown type codes are refused.
  for (uint16_t tc : {0, 1, 3, 122, 251}) {
    // Calls kolcalc without make, since the error leaves no collection to record for teardown.
    kolcmd md = {};
    md.tc_kolcmd = tc;
    md.coltyp_kolcmd = KOLCTNTBL;
    md.duration_kolcmd = KOHD_SESSION;
    EXPECT_EQ(protect(ctx, [&] { kolcalc(ctx, &md); }), KOLC_E_TYPE) << tc;
  }
}

TEST_F(Collections, PicklerTypesMapToElementCodes) {
  // Each pair is a pickler type and the element code it becomes. The mapping cannot be turned
  // round, as 15 and 29 both give 112.
  const std::pair<uint32_t, uint16_t> ok[] = {{6, 2},   {5, 4},   {3, 7},   {2, 12},  {21, 21}, {4, 22},
                                              {11, 23}, {12, 27}, {18, 245}, {13, 25}, {26, 28}, {14, 26},
                                              {8, 29},  {7, 9},   {19, 95}, {1, 96},  {16, 105}, {27, 108},
                                              {9, 110}, {15, 112}, {29, 112}, {30, 113}, {31, 114}};
  for (const auto& [p, tc] : ok) EXPECT_EQ(kolcp2o(ctx, p), tc) << p;
  for (uint32_t p : {10u, 17u, 20u, 23u, 24u, 25u, 28u, 0u, 40u}) {
    EXPECT_EQ(protect(ctx, [&] { kolcp2o(ctx, p); }), KOLC_E_TYPE) << p;
  }
}

TEST_F(Collections, FixedCharacterElementsAreHeldAsVaryingStrings) {
  // The change of type code happens inside kolcalc. Everything after it relies on that: the slot
  // holds a pointer to a string, not ten inline characters.
  kolcol* c = make(KOLCTNTBL, KOLC_TC_CHAR, -1, KOLCMD_INDICATORS, 10);
  EXPECT_EQ(c->collmd_kolcol.tc_kolcmd, KOLC_TC_VARCHAR);
  kolvstr* s = nullptr;
  kolvats(ctx, "abc", 3, KOHD_SESSION, &s);
  const int16_t null_ind = 0;
  kolcapp(ctx, s, &null_ind, c);
  void* elem = nullptr;
  void* ind = nullptr;
  ASSERT_EQ(kolcoget(ctx, c, 0, &elem, &ind), 1);
  const auto* got = static_cast<const kolvstr*>(elem);
  ASSERT_NE(got, s) << "the element holds its own copy";
  EXPECT_EQ(std::string(got->data_kolvstr, got->len_kolvstr), "abc");
  EXPECT_EQ(*static_cast<int16_t*>(ind), 0);
  // kolcget gives the slot word that holds the string.
  ASSERT_EQ(kolcget(ctx, c, 0, &elem, nullptr), 1);
  EXPECT_EQ(*static_cast<kolvstr**>(elem), got);
  kolvrsz(ctx, 0, KOHD_SESSION, s);
  // A record that kept type code 96 inline would read text as a pointer:
  // kolcoget refuses it.
  c->collmd_kolcol.tc_kolcmd = KOLC_TC_CHAR;
  EXPECT_EQ(internal_code(ctx, [&] { kolcoget(ctx, c, 0, &elem, &ind); }), KOLC_I_KIND);
  // The code is put back because teardown frees the elements according to it, and this element is
  // held by pointer.
  c->collmd_kolcol.tc_kolcmd = KOLC_TC_VARCHAR;
}

TEST_F(Collections, AssignmentNeedsTheSameCollectionType) {
  kolcol* src = numbers(KOLCTNTBL, 3);
  kolcol* seven = make(KOLCTNTBL, 7);
  // Number codes 2 and 7 are accepted as the same element type although the codes differ. The
  // refusals below change one thing each: the kind, the element type, then the flags.
  kolcasg(ctx, src, seven);
  EXPECT_EQ(seven->siz_kolcol, 3);
  EXPECT_EQ(number_at(seven, 2), 2);
  // A bound of 10 leaves ample room for three elements, so the refusal can only come from the
  // kind.
  kolcol* varray = make(KOLCTVARY, 2, 10);
  EXPECT_EQ(protect(ctx, [&] { kolcasg(ctx, src, varray); }), KOLC_E_MISMATCH);
  kolcol* dates = make(KOLCTNTBL, 12);
  EXPECT_EQ(protect(ctx, [&] { kolcasg(ctx, src, dates); }), KOLC_E_MISMATCH);
  kolcol* plain = make(KOLCTNTBL, 2, -1, 0);
  EXPECT_EQ(protect(ctx, [&] { kolcasg(ctx, src, plain); }), KOLC_E_MISMATCH) << "flags differ";
}

TEST_F(Collections, StringsAndRawsAreCopiedDeeply) {
  // A raw is a 4-byte length followed by its bytes, which is why the buffers are sized 4 + 6 and 4
  // + 300.
  kolcol* c = make(KOLCTNTBL, KOLC_TC_RAW);
  std::vector<uint8_t> buf(4 + 6);
  auto* raw = reinterpret_cast<kolraw*>(buf.data());
  raw->len_kolraw = 6;
  memcpy(raw->data_kolraw, "abcdef", 6);
  kolcapp(ctx, raw, nullptr, c);
  void* elem = nullptr;
  ASSERT_EQ(kolcoget(ctx, c, 0, &elem, nullptr), 1);
  auto* held = static_cast<kolraw*>(elem);
  EXPECT_EQ(held->len_kolraw, 6u);
  EXPECT_EQ(memcmp(held->data_kolraw, "abcdef", 6), 0);
  // An empty raw keeps the old buffer with length 0.
  raw->len_kolraw = 0;
  // Assigning over an existing element reuses what the slot already holds. The pointer fetched
  // afterwards is the same as before, and only the length changes.
  kolcase(ctx, 0, raw, nullptr, c);
  ASSERT_EQ(kolcoget(ctx, c, 0, &elem, nullptr), 1);
  EXPECT_EQ(elem, held);
  EXPECT_EQ(held->len_kolraw, 0u);
  // A longer raw grows it.
  std::vector<uint8_t> big(4 + 300, 0x77);
  auto* long_raw = reinterpret_cast<kolraw*>(big.data());
  long_raw->len_kolraw = 300;
  kolcase(ctx, 0, long_raw, nullptr, c);
  // The element is fetched again because growing it may move it, after which the earlier pointer
  // must not be used.
  ASSERT_EQ(kolcoget(ctx, c, 0, &elem, nullptr), 1);
  EXPECT_EQ(static_cast<kolraw*>(elem)->len_kolraw, 300u);
  EXPECT_EQ(static_cast<kolraw*>(elem)->data_kolraw[299], 0x77);
  // Assignment copies the values, not the pointers.
  kolcol* copy = make(KOLCTNTBL, KOLC_TC_RAW);
  kolcasg(ctx, c, copy);
  void* other = nullptr;
  ASSERT_EQ(kolcoget(ctx, copy, 0, &other, nullptr), 1);
  EXPECT_NE(other, elem);
  EXPECT_EQ(static_cast<kolraw*>(other)->len_kolraw, 300u);
  // Trimming the only element of the source releases its value. Had the assignment shared the
  // pointer, the read through the copy would touch freed memory.
  kolctrm(ctx, 1, c);
  EXPECT_EQ(kolcsiz(ctx, c), 0);
  EXPECT_EQ(static_cast<kolraw*>(other)->data_kolraw[0], 0x77) << "the copy outlives the source's element";
}

TEST_F(Collections, ReferencesAndLocators) {
  kolcol* refs = make(KOLCTNTBL, KOLC_TC_REF);
  uint8_t id[KOIDF_SIZE] = {0x42, 7};
  uint8_t ref_body[KORFP_BUFFER] = {};
  // Builds the reference body in a local buffer that the handle merely points to. The element is
  // therefore compared by the bytes of its body, over the length the body itself reports.
  korfpini(ref_body, 0, id, 0, 0, nullptr, 0);
  korfc ref = {};
  ref.korfcrfp = ref_body;
  korfc* r = &ref;
  kolcapp(ctx, r, nullptr, refs);
  void* elem = nullptr;
  ASSERT_EQ(kolcoget(ctx, refs, 0, &elem, nullptr), 1);
  EXPECT_NE(elem, r);
  const korfp* body = static_cast<korfc*>(elem)->korfcrfp;
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(korfplen(body), korfplen(r->korfcrfp));
  EXPECT_EQ(memcmp(body, r->korfcrfp, korfplen(body)), 0);
  kolcdel(ctx, 0, refs);

  kolcol* lobs = make(KOLCTNTBL, 113);
  kollloc* loc = kollalo(ctx, KOLL_LOB_SIZE, KOHD_SESSION);
  loc[4] = KOLL_F1_BLOB;
  kolcapp(ctx, loc, nullptr, lobs);
  ASSERT_EQ(kolcoget(ctx, lobs, 0, &elem, nullptr), 1);
  // Compared before the next line changes a flag in the caller's locator, since after that the two
  // would differ.
  EXPECT_EQ(kollequ(static_cast<kollloc*>(elem), loc), 1);
  // With buffered writes flagged in byte 6, the same locator that was accepted above is refused on
  // append.
  loc[6] |= KOLL_F3_BUFWRITES;
  EXPECT_EQ(protect(ctx, [&] { kolcapp(ctx, loc, nullptr, lobs); }), KOLC_E_LOBBUF);
  // Appending does not hand the locator over, so the test still has to free it.
  kollfre(ctx, loc);
}

TEST_F(Collections, NeitherStorageNorRefIsAnInternalError) {
  kolcol* c = numbers(KOLCTNTBL, 1);
  kolsdes* keep = c->scoll_kolcol;
  c->scoll_kolcol = nullptr;
  // Total size, table size, first index and iterator start each reach for the storage, and each
  // must report its absence instead of following the null pointer.
  for (int op = 0; op < 4; ++op) {
    EXPECT_EQ(internal_code(ctx,
                            [&] {
                              int32_t i = 0;
                              kolcitr it;
                              switch (op) {
                                case 0: kolcsiz(ctx, c); break;
                                case 1: kolctsz(ctx, c); break;
                                case 2: kolcfst(ctx, c, &i); break;
                                default: kolciit(ctx, c, &it, 0, 0); break;
                              }
                            }),
              KOLC_I_NOSTORE)
        << op;
  }
  // Restored so that teardown can free the collection together with its storage.
  c->scoll_kolcol = keep;
}

// ---------------------------------------------------------------------------
// Element operations under the rules of each kind.

TEST_F(Collections, NestedTableInsertAssignAndDelete) {
  kolcol* c = numbers(KOLCTNTBL, 3);
  const Number v = number(9);
  EXPECT_EQ(protect(ctx, [&] { kolcase(ctx, 3, &v, nullptr, c); }), KOLC_E_INDEX);
  EXPECT_EQ(objtest::last_argument(), 3u);
  void* elem = nullptr;
  // An index equal to the size extends the table by one, from 3 to 4. Index 5 would then leave a
  // gap at 4, so it is refused below, as is a negative index.
  EXPECT_EQ(kolcins(ctx, 3, c, &elem, nullptr), 1);
  EXPECT_EQ(c->siz_kolcol, 4);
  EXPECT_EQ(protect(ctx, [&] { kolcins(ctx, 5, c, &elem, nullptr); }), KOLC_E_INDEX);
  EXPECT_EQ(protect(ctx, [&] { kolcins(ctx, -1, c, &elem, nullptr); }), KOLC_E_INDEX);
  EXPECT_EQ(kolcins(ctx, 1, c, &elem, nullptr), 0) << "an existing element";
  EXPECT_EQ(c->siz_kolcol, 4);

  kolcol* t = numbers(KOLCTNTBL, 3);
  // A deletion leaves a hole: the size stays 3 and no element moves, so the walk goes from 0
  // straight to 2. Deleting the hole again and deleting past the end are told apart by different
  // error codes.
  kolcdel(ctx, 1, t);
  EXPECT_EQ(t->siz_kolcol, 3);
  EXPECT_EQ(kolcexi(ctx, t, 1), 0);
  int32_t next = 0;
  ASSERT_EQ(kolcnxt(ctx, 0, t, &next), 1);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(kolcget(ctx, t, 1, &elem, nullptr), 0);
  EXPECT_EQ(protect(ctx, [&] { kolcdel(ctx, 1, t); }), KOLS_E_DELETED);
  EXPECT_EQ(protect(ctx, [&] { kolcdel(ctx, 7, t); }), KOLS_E_NOELEM);
  kolcase(ctx, 1, &v, nullptr, t);
  EXPECT_EQ(number_at(t, 1), 9) << "assign brings a deleted element back";
}

TEST_F(Collections, VarrayBoundAndNoDeletion) {
  // Two elements under a bound of 2 leave the varray full, so the next append fails.
  kolcol* c = numbers(KOLCTVARY, 2, 2);
  const Number v = number(5);
  EXPECT_EQ(protect(ctx, [&] { kolcapp(ctx, &v, nullptr, c); }), KOLS_E_NOELEM);
  EXPECT_EQ(protect(ctx, [&] { kolcdel(ctx, 0, c); }), KOLC_E_VARRAYDEL);
  void* elem = nullptr;
  // Reading outside the range, below or above, returns 0 and raises no error, unlike append and
  // delete.
  EXPECT_EQ(kolcget(ctx, c, -1, &elem, nullptr), 0);
  EXPECT_EQ(kolcget(ctx, c, 2, &elem, nullptr), 0);
  EXPECT_EQ(kolcget(ctx, c, 1, &elem, nullptr), 1);
}

TEST_F(Collections, Trims) {
  kolcol* c = numbers(KOLCTNTBL, 5);
  kolcdel(ctx, 3, c);
  // A trim counts positions, holes included. Taking 2 off a size of 5 removes index 4 and the hole
  // at 3, leaving 0 to 2 with 2 as the last.
  kolctrm(ctx, 2, c);
  EXPECT_EQ(c->siz_kolcol, 3);
  int32_t last = 0;
  ASSERT_EQ(kolclst(ctx, c, &last), 1);
  EXPECT_EQ(last, 2);
  // Asking for more than the size raises an error and removes nothing: the size is still 3
  // afterwards.
  EXPECT_EQ(protect(ctx, [&] { kolctrm(ctx, 4, c); }), KOLC_E_TRIM);
  kolctrm(ctx, 0, c);
  EXPECT_EQ(c->siz_kolcol, 3);
  kolctrm(ctx, 3, c);
  EXPECT_EQ(c->siz_kolcol, 0);
  EXPECT_EQ(kolcsiz(ctx, c), 0);
  // A null collection is accepted and nothing happens.
  kolctrm(ctx, 1, nullptr);

  kolcol* t = make(KOLCTITBL, 2);
  const Number v = number(1);
  // Uses the indexes -7, -4 and so on up to 20, ten in all. A trim of an index-by table empties it
  // whatever the count, so trimming 1 leaves none.
  for (int32_t i = 0; i < 10; ++i) kolcase(ctx, i * 3 - 7, &v, nullptr, t);
  EXPECT_EQ(kolcsiz(ctx, t), 10);
  kolctrm(ctx, 1, t);
  EXPECT_EQ(kolcsiz(ctx, t), 0);
  EXPECT_EQ(t->siz_kolcol, 0);
}

TEST_F(Collections, IndexByTablesTakeAnyIndex) {
  kolcol* t = make(KOLCTITBL, 2);
  const Number a = number(1);
  const Number b = number(2);
  // Inserted out of order on purpose: the walks below must follow the index order -2, 4 and not
  // the order of insertion.
  kolcase(ctx, 4, &b, nullptr, t);
  kolcase(ctx, -2, &a, nullptr, t);
  kolcase(ctx, -7, &a, nullptr, t);
  EXPECT_EQ(kolcexi(ctx, t, -7), 1);
  kolcdel(ctx, -7, t);
  int32_t i = 0;
  ASSERT_EQ(kolcfst(ctx, t, &i), 1);
  EXPECT_EQ(i, -2);
  ASSERT_EQ(kolcnxt(ctx, -2, t, &i), 1);
  EXPECT_EQ(i, 4);
  ASSERT_EQ(kolcprv(ctx, 4, t, &i), 1);
  EXPECT_EQ(i, -2);
  ASSERT_EQ(kolclst(ctx, t, &i), 1);
  EXPECT_EQ(i, 4);
  EXPECT_EQ(kolcnxt(ctx, 4, t, &i), 0);
  EXPECT_EQ(number_at(t, -2), 1);
  kolcfsec(ctx, t);
  EXPECT_EQ(kolcsiz(ctx, t), 0);
  kolcol* n = numbers(KOLCTNTBL, 2);
  kolcfsec(ctx, n);
  EXPECT_EQ(kolcsiz(ctx, n), 2) << "only index-by tables are emptied";
}

TEST_F(Collections, IndicatorsTravelWithValues) {
  kolcol* c = make(KOLCTNTBL, 29);
  const int32_t v = 42;
  const int16_t null_ind = -1;
  // Covers the three ways to append: value with indicator, value alone, which gets indicator 0,
  // and indicator alone, which leaves the value zeroed.
  kolcapp(ctx, &v, &null_ind, c);
  kolcapp(ctx, &v, nullptr, c);
  kolcapp(ctx, nullptr, &null_ind, c);
  void* elem = nullptr;
  void* ind = nullptr;
  const std::pair<int16_t, int32_t> expect[] = {{-1, 42}, {0, 42}, {-1, 0}};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(kolcget(ctx, c, i, &elem, &ind), 1);
    EXPECT_EQ(*static_cast<int16_t*>(ind), expect[i].first) << i;
    EXPECT_EQ(*static_cast<int32_t*>(elem), expect[i].second) << i;
  }
  kolcol* plain = make(KOLCTNTBL, 29, -1, 0);
  kolcapp(ctx, &v, &null_ind, plain);
  // Set to a non-null pointer first, so that finding null proves kolcget cleared it.
  ind = &elem;
  ASSERT_EQ(kolcget(ctx, plain, 0, &elem, &ind), 1);
  EXPECT_EQ(ind, nullptr) << "no indicators kept";
}

TEST_F(Collections, RangeCopyAddsToTheTargetSize) {
  kolcol* src = numbers(KOLCTNTBL, 8);
  kolcdel(ctx, 3, src);
  kolcdel(ctx, 4, src);
  kolcol* tgt = numbers(KOLCTNTBL, 1);
  // Copies indexes 2 to 6 while passing over the holes at 3 and 4. The three live elements 2, 5
  // and 6 land side by side at 1, 2 and 3, so the size becomes 1 + 3 = 4.
  kolccpy(ctx, 2, 6, 1, src, tgt);
  EXPECT_EQ(tgt->siz_kolcol, 4);
  EXPECT_EQ(number_at(tgt, 1), 2);
  EXPECT_EQ(number_at(tgt, 2), 5);
  EXPECT_EQ(number_at(tgt, 3), 6);
}

TEST_F(Collections, PrintShowsEachElement) {
  kolcol* c = make(KOLCTNTBL, 29);
  const int32_t v = -5;
  const int16_t ind = -1;
  kolcapp(ctx, &v, &ind, c);
  kolcapp(ctx, &v, nullptr, c);
  // Deletes the element with the null indicator, so only element 1 is left to print.
  kolcdel(ctx, 0, c);
  kolcol* empty = make(KOLCTNTBL, 2);
  kolcol* strings = make(KOLCTNTBL, KOLC_TC_VARCHAR);
  kolvstr* s = nullptr;
  kolvats(ctx, "hi", 2, KOHD_SESSION, &s);
  kolcapp(ctx, s, nullptr, strings);
  ::testing::internal::CaptureStdout();
  kolcprt(ctx, c, -1, -1);
  kolcprt(ctx, empty, -1, -1);
  // The range runs past the single element, and the missing ones print nothing.
  kolcprt(ctx, strings, 0, 3);
  // Output is flushed before the capture ends, otherwise text still held in a buffer would be
  // missing from the comparison.
  kogfls(ctx);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "elem[1] ::  sb4  = -5 elemind = 0\n"
            "*** Collection is empty ***\n"
            "elem[0] ::  String = hi, elemind = 0\n");
  kolcmd md = {};
  md.tc_kolcmd = 251;
  // Printing an element chooses its format from the type code alone, so a record without storage
  // is enough to reach the refusal of an unknown code.
  kolcol odd = {};
  odd.collmd_kolcol = md;
  EXPECT_EQ(protect(ctx, [&] { kolceprt(ctx, &odd, &v, nullptr); }), KOLC_E_TYPE);
}

// ---------------------------------------------------------------------------
// Iterators.

TEST_F(Collections, IteratorOverAnEmptyCollection) {
  kolcol* c = make(KOLCTNTBL, 2);
  kolcitr it;
  kolciit(ctx, c, &it, 0, 0);
  void* elem = nullptr;
  // The iterator returns 0 for an element and 1 at a boundary. A further next beyond the end
  // returns 2, while previous keeps answering 1.
  EXPECT_EQ(kolcicur(ctx, &it, &elem, nullptr), 1);
  EXPECT_EQ(kolcinxt(ctx, &it, &elem, nullptr), 1);
  EXPECT_EQ(kolcinxt(ctx, &it, &elem, nullptr), 2);
  EXPECT_EQ(kolciprv(ctx, &it, &elem, nullptr), 1);
}

TEST_F(Collections, IteratorWalksBothWays) {
  kolcol* t = make(KOLCTITBL, 2);
  for (int32_t i : {7, -2, 0}) {
    // Adding 10 keeps the stored byte positive for index -2. Indexes -2, 0 and 7 are stored as 8,
    // 10 and 17, and the checks undo or expect this shift.
    const Number v = number(static_cast<uint8_t>(i + 10));
    kolcase(ctx, i, &v, nullptr, t);
  }
  kolcitr it;
  kolciit(ctx, t, &it, 0, 0);
  void* elem = nullptr;
  ASSERT_EQ(kolcicur(ctx, &it, &elem, nullptr), 0);
  EXPECT_EQ(static_cast<uint8_t*>(elem)[1], 8) << "current right after the start is the first";
  std::vector<int> seen;
  for (int step = 0; step < 3; ++step) {
    ASSERT_EQ(kolcinxt(ctx, &it, &elem, nullptr), 0);
    seen.push_back(static_cast<uint8_t*>(elem)[1] - 10);
  }
  EXPECT_EQ(seen, (std::vector<int>{-2, 0, 7})) << "the first next repeats the current";
  EXPECT_EQ(kolcinxt(ctx, &it, &elem, nullptr), 1);
  EXPECT_EQ(kolcinxt(ctx, &it, &elem, nullptr), 2);
  // Running off the end leaves the position at the last element, 7, so previous yields index 0 and
  // not 7, even after two failed steps.
  ASSERT_EQ(kolciprv(ctx, &it, &elem, nullptr), 0);
  EXPECT_EQ(static_cast<uint8_t*>(elem)[1], 10) << "previous after the end gives 0";
  ASSERT_EQ(kolciprv(ctx, &it, &elem, nullptr), 0);
  EXPECT_EQ(static_cast<uint8_t*>(elem)[1], 8);
  EXPECT_EQ(kolciprv(ctx, &it, &elem, nullptr), 1);
  EXPECT_EQ(kolciprv(ctx, &it, &elem, nullptr), 1);
  ASSERT_EQ(kolcinxt(ctx, &it, &elem, nullptr), 0);
  EXPECT_EQ(static_cast<uint8_t*>(elem)[1], 8) << "back at the start, next gives the first";
}

TEST_F(Collections, IteratorPassesHolesAndFillModeEmpties) {
  kolcol* c = numbers(KOLCTNTBL, 3);
  kolcdel(ctx, 1, c);
  kolcitr it;
  kolciit(ctx, c, &it, 0, 0);
  void* elem = nullptr;
  std::vector<int> seen;
  while (kolcinxt(ctx, &it, &elem, nullptr) == 0) seen.push_back(static_cast<uint8_t*>(elem)[1]);
  EXPECT_EQ(seen, (std::vector<int>{0, 2}));

  kolcol* n = numbers(KOLCTNTBL, 4);
  // Fill mode hands the element count over: the iterator takes the 4 and the collection's own size
  // drops to 0.
  kolciit(ctx, n, &it, 1, 1);
  EXPECT_EQ(it.siz_kolcitr, 4);
  EXPECT_EQ(n->siz_kolcol, 0);
  EXPECT_EQ(it.flg_kolcitr, KOLCITR_FILL | KOLCITR_START | KOLCITR_INDEXED);
  kolcol* t = make(KOLCTITBL, 2);
  const Number v = number(1);
  kolcase(ctx, 3, &v, nullptr, t);
  kolciit(ctx, t, &it, 1, 0);
  EXPECT_EQ(kolcsiz(ctx, t), 0) << "fill mode empties an index-by table";
}

// ---------------------------------------------------------------------------
// Collections of objects.

class ObjectCollections : public Collections {
 protected:
  // An object type of n 4-byte integers and its null structure (one
  // indicator for the object and one per attribute).
  void type_of(size_t n) {
    // Both descriptions come from one generator, so the order matters: add the attributes, ask for
    // the size, make the buffer that large, write into it, then reset before the next description
    // begins.
    kopectx* p = kopugp(ctx)->ctx_kopug;
    uint32_t o = koptcadt(p);
    for (size_t i = 0; i < n; ++i) koptadelt(p, o, kopt32sint(p));
    tds.assign(koptsize(p, o), 0);
    koptinit(p, tds.data());
    koptreset(p);
    o = koptcadt(p);
    // Runs one step further than the loop above, for the indicator of the object itself.
    for (size_t i = 0; i <= n; ++i) koptadelt(p, o, kopt16sint(p));
    ntds.assign(koptsize(p, o), 0);
    koptinit(p, ntds.data());
    koptreset(p);
  }
  // Overwrites tds and ntds, which earlier calls also pointed at. Earlier collections survive this
  // because kolcalc copies the type, as the first object test checks.
  kolcol* objects(size_t n, kolctyp kind = KOLCTNTBL) {
    type_of(n);
    kolcmd md = {};
    md.max_kolcmd = -1;
    md.tc_kolcmd = KOLC_TC_OBJECT;
    md.elmmd_kolcmd.adtmd_kolcmd = kolcamd{tds.data(), ntds.data(), nullptr, nullptr};
    md.coltyp_kolcmd = kind;
    md.duration_kolcmd = KOHD_SESSION;
    md.flag_kolcmd = KOLCMD_INDICATORS;
    kolcol* c = kolcalc(ctx, &md);
    made.push_back(c);
    return c;
  }
  std::vector<uint8_t> tds, ntds;
};

TEST_F(ObjectCollections, SmallObjectsInlineLargeOnesByPointer) {
  // 64 bytes of attributes is the largest size kept inline. One more integer makes 68, and the
  // slot then holds two pointers, one to the instance and one to its null structure.
  kolcol* small = objects(16);  // 64 bytes
  EXPECT_EQ(small->collmd_kolcol.flag_kolcmd & KOLCMD_POINTER, 0);
  EXPECT_EQ(small->elemsiz_kolcol, KOLC_OBJECT_HEADER + 64);
  // Sixteen attributes plus the object itself give 17 indicators of 2 bytes.
  EXPECT_EQ(small->indsiz_kolcol, 17 * 2);
  EXPECT_NE(small->collmd_kolcol.elmmd_kolcmd.adtmd_kolcmd.dtds_kolcamd, tds.data()) << "the type is copied";
  kolcol* large = objects(17);  // 68 bytes
  EXPECT_NE(large->collmd_kolcol.flag_kolcmd & KOLCMD_POINTER, 0);
  EXPECT_EQ(large->elemsiz_kolcol, sizeof(void*));
  EXPECT_EQ(large->indsiz_kolcol, sizeof(void*));
  EXPECT_EQ(large->scoll_kolcol->scollmd_kolsdes.umd_kolsmd.elemsiz_kolsumd, 2 * sizeof(void*));
  kolcmd md = small->collmd_kolcol;
  md.elmmd_kolcmd.adtmd_kolcmd.itds_kolcamd = nullptr;
  EXPECT_EQ(internal_code(ctx, [&] { kolcalc(ctx, &md); }), KOLC_I_NOTDS);
}

TEST_F(ObjectCollections, ElementsAreMadeCopiedAndDestroyed) {
  // Three integers (12 bytes) are held inline and twenty (80 bytes) by pointer, so the same checks
  // run over both ways of storing an element.
  for (size_t n : {3u, 20u}) {
    kolcol* c = objects(n);
    std::vector<int32_t> value(n);
    std::vector<int16_t> nulls(n + 1, 0);
    for (size_t i = 0; i < n; ++i) value[i] = static_cast<int32_t>(100 + i);
    // Entry 0 belongs to the object, so entry 2 marks the second attribute as null.
    nulls[2] = -1;
    kolcapp(ctx, value.data(), nulls.data(), c);
    void* elem = nullptr;
    void* ind = nullptr;
    EXPECT_EQ(kolcins(ctx, 1, c, &elem, &ind), 1);
    EXPECT_EQ(static_cast<int32_t*>(elem)[0], 0) << n << ": a new element is made empty";
    ASSERT_EQ(kolcget(ctx, c, 0, &elem, &ind), 1);
    EXPECT_EQ(memcmp(elem, value.data(), n * 4), 0) << n;
    ASSERT_NE(ind, nullptr);
    EXPECT_EQ(static_cast<int16_t*>(ind)[2], -1) << n << ": the null structure is copied";
    if (n <= 16) {
      EXPECT_EQ(kohohof(elem)->kohohnul, ind) << "the inline header points at the indicator part";
      EXPECT_EQ(reinterpret_cast<uintptr_t>(elem) % alignof(kohoh), 0u);
    }
    kolcol* copy = objects(n);
    kolcasg(ctx, c, copy);
    void* other = nullptr;
    ASSERT_EQ(kolcget(ctx, copy, 0, &other, &ind), 1);
    EXPECT_NE(other, elem);
    EXPECT_EQ(memcmp(other, value.data(), n * 4), 0) << n;
    EXPECT_EQ(static_cast<int16_t*>(ind)[2], -1) << n;
    // The source element is destroyed before the copy is read, which would expose an instance
    // shared between the two.
    kolcdel(ctx, 0, c);
    EXPECT_EQ(static_cast<int32_t*>(other)[0], 100) << n << ": the copy keeps its own instance";
  }
}

// Element objects with a string attribute: made empty, assigned a copy of
// the caller's string, copied into another collection with strings of
// their own, and freed with their strings.
TEST_F(ObjectCollections, AttributesHeldByPointerAreMadeCopiedAndFreed) {
  // The type has a single VARCHAR2(10) attribute, and its null structure holds two indicators, one
  // for the object and one for the string.
  kopectx* p = kopugp(ctx)->ctx_kopug;
  uint32_t o = koptcadt(p);
  uint8_t status = 0;
  koptadelt(p, o, koptvc2_sql(p, 10, 1, 0, &status));
  std::vector<uint8_t> with_string(koptsize(p, o));
  koptinit(p, with_string.data());
  koptreset(p);
  o = koptcadt(p);
  koptadelt(p, o, kopt16sint(p));
  koptadelt(p, o, kopt16sint(p));
  std::vector<uint8_t> nulls(koptsize(p, o));
  koptinit(p, nulls.data());
  koptreset(p);
  kolcmd md = {};
  md.max_kolcmd = -1;
  md.tc_kolcmd = KOLC_TC_OBJECT;
  md.elmmd_kolcmd.adtmd_kolcmd = kolcamd{with_string.data(), nulls.data(), nullptr, nullptr};
  md.coltyp_kolcmd = KOLCTNTBL;
  md.duration_kolcmd = KOHD_SESSION;
  md.flag_kolcmd = KOLCMD_INDICATORS;
  kolcol* c = kolcalc(ctx, &md);
  made.push_back(c);
  void* elem = nullptr;
  ASSERT_EQ(protect(ctx, [&] { kolcins(ctx, 0, c, &elem, nullptr); }), 0);
  void* text = nullptr;
  // The attribute is a pointer stored in the instance, so it is copied out of the element's bytes
  // before being tested.
  memcpy(&text, elem, sizeof text);
  EXPECT_EQ(text, nullptr) << "a new element's string is empty";
  // The source instance: its one attribute points at the string.
  alignas(8) uint8_t value[8] = {3, 0, 0, 0, 'a', 'b', 'c', 0};
  void* instance[1] = {value};
  const int16_t ind[2] = {0, 0};
  ASSERT_EQ(protect(ctx, [&] { kolcase(ctx, 0, instance, ind, c); }), 0);
  ASSERT_EQ(kolcget(ctx, c, 0, &elem, nullptr), 1);
  memcpy(&text, elem, sizeof text);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text, static_cast<void*>(value)) << "the element has its own string";
  // Seven bytes are the 4-byte length, 3, and the three characters. The padding byte after them is
  // not compared.
  EXPECT_EQ(memcmp(text, value, 7), 0);
  kolcol* copy = kolcalc(ctx, &md);
  made.push_back(copy);
  ASSERT_EQ(protect(ctx, [&] { kolcasg(ctx, c, copy); }), 0);
  // Deleting the source element frees its string, so the comparison below succeeds only if the
  // assignment gave the copy a string of its own.
  ASSERT_EQ(protect(ctx, [&] { kolcdel(ctx, 0, c); }), 0);
  void* other = nullptr;
  ASSERT_EQ(kolcget(ctx, copy, 0, &other, nullptr), 1);
  void* copied = nullptr;
  memcpy(&copied, other, sizeof copied);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, text);
  EXPECT_EQ(memcmp(copied, value, 7), 0) << "the copy keeps its string after the source's is freed";
}

}  // namespace
