// The work list builder over instances laid out in this machine's format:
// cells, patches and data lengths of objects, varrays, PTRs and
// collections, the write cache's flush marks, constraint stops and the
// types it refuses.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "nls/boot/nls_objects.h"
#include "objects/pickler/pickler_support.h"
#include "objects/pickler/walk/walk_support.h"

namespace {

using namespace picklertest;

class WorkList : public PicklerTest {
 protected:
  // A type over this machine's format on both sides.
  Type type(uint32_t root) {
    Type t;
    t.tds = generate(root);
    EXPECT_FALSE(t.tds.empty());
    koptreset(ctx);
    t.layout(fdo.data());
    return t;
  }
  // The collection is the root of this type, so build is given a TestColl where other tests pass
  // instance memory.
  Type collection(uint32_t element) {
    const uint32_t c = koptcollection(ctx, element, KOLCTNTBL, 0, &status);
    koptcattr(ctx, c);
    return type(c);
  }
  uint32_t vc2(uint16_t len) { return koptvc2_sql(ctx, len, 1, 0, &status); }

  // Runs the builder and keeps its lists.
  uint32_t build(const Type& t, void* obj, uint32_t cflags = 0) {
    // The status starts at a value the builder would not return, so a check for KOPE_ST_OK proves
    // that it was written. The two lists are not reset here: a test that builds twice must free
    // them in between, or the second run starts from the first one's lists.
    iter = nullptr;
    attrno = 0;
    st = 0xEE;
    // Object and image share one format and one layout, so no text is converted and the expected
    // sizes follow from the type alone. The result is the length of the image, or 0 when the build
    // stopped.
    const uint32_t r = kopetodo(ctx, t.tds.data(), fdo.data(), t.lds.data(), obj, fdo.data(), t.lds.data(), &todo,
                                &pdar, &cbs, cflags, &attrno, 0, nullptr, &iter, &st);
    cells = cells_of(todo);
    patches = patches_of(pdar);
    return r;
  }
  // The builder leaves its lists to the caller even when it stops early, so they are released here
  // for failed builds too. pdar may still be null, since it stays so when no slot needs a patch.
  void TearDown() override {
    kopd_free(todo);
    kopd_free(pdar);
    PicklerTest::TearDown();
  }

  const Fdo fdo = native_fdo();
  uint8_t status = 0;
  Blocks mem;
  TestCollLayer layer;
  kopefcs cbs = test_callbacks(&layer);
  kopdar* todo = nullptr;
  kopdar* pdar = nullptr;
  void* iter = nullptr;
  uint32_t attrno = 0;
  uint8_t st = 0;
  std::vector<kopec> cells;
  std::vector<kopep> patches;
};

TEST_F(WorkList, NullOutOfLineAttributeAloneGivesTheRootOnly) {
  const Type t = type(object({kopt32sint(ctx), vc2(20)}));
  uint8_t* obj = mem.zeroed(t.size());
  EXPECT_EQ(build(t, obj), t.size());
  EXPECT_EQ(st, KOPE_ST_OK);
  ASSERT_EQ(cells.size(), 1u);
  // The root's location is a marker and not offset 0. A pointer back to the root is patched with
  // the same marker.
  EXPECT_EQ(cells[0].kopeciloc, KOPE_ILOC_ROOT);
  EXPECT_EQ(cells[0].kopecflgs, KOPEC_OBJ);
  EXPECT_EQ(cells[0].kopecbadr, obj);
  EXPECT_EQ(pdar, nullptr) << "no slot needs a patch";
}

TEST_F(WorkList, VarrayOfTextSkipsItsNullElement) {
  const Type t = type(object({koptvarray(ctx, vc2(10), 5)}));
  uint8_t* obj = mem.zeroed(t.size());
  const uint32_t pfx = KOPE_VPFX;
  EXPECT_EQ(kopevpfx(t.tds.data(), t.tds.data() + KOPT_ROOT_AT + KOPT_STARTADT_SIZE, fdo.data()), pfx);
  uint8_t* arr = mem.varray(pfx, 3, sizeof(void*));
  put_ptr(arr, mem.text("ab"));
  put_ptr(arr + 2 * sizeof(void*), mem.text("wxyz"));
  put_ptr(obj + t.offset(1), arr);
  const uint32_t root = t.size();
  const uint32_t slot = sizeof(void*);  // an out-of-line element's slot in the image
  // The varray: count, three slots; then the two texts with their words.
  const uint32_t v = 4 + 3 * slot;
  // With 8-byte slots the varray takes 4 + 3 * 8 = 28 bytes and the texts 6 and 8, so the image is
  // 42 bytes longer than the root.
  EXPECT_EQ(build(t, obj), root + v + (4 + 2) + (4 + 4));
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(*cells[1].kopecopcd, KOPM_OTS_VARRAY);
  // The count includes the null element, which keeps its slot in the image but gets neither a cell
  // nor a patch.
  EXPECT_EQ(cells[1].kopecnlts, 3u);
  EXPECT_EQ(cells[1].kopeciloc, root);
  // kopecclen holds the text bytes alone. The 4-byte length word shows up only in the total and in
  // the locations.
  EXPECT_EQ(cells[2].kopecclen, 2u);
  EXPECT_EQ(cells[3].kopecclen, 4u);
  ASSERT_EQ(patches.size(), 3u);
  EXPECT_EQ(patches[0].kopeppval, root);
  EXPECT_EQ(patches[0].kopepploc, t.offset(1));
  // The elements' slots: 0 and 2; slot 1 keeps its 0.
  EXPECT_EQ(patches[1].kopepploc, root + 4 + 0 * slot);
  EXPECT_EQ(patches[1].kopeppval, root + v);
  EXPECT_EQ(patches[2].kopepploc, root + 4 + 2 * slot);
  // The second text starts after the first one's 4 + 2 bytes.
  EXPECT_EQ(patches[2].kopeppval, root + v + 6);
}

TEST_F(WorkList, TwoPointersToOneObjectShareItsCell) {
  const uint32_t target = object({kopt32sint(ctx), kopt32sint(ctx)});
  const Type t = type(object({koptptr(ctx, target), koptptr(ctx, target)}));
  uint8_t* obj = mem.zeroed(t.size());
  uint8_t* other = mem.zeroed(16);
  put_ptr(obj + t.offset(1), other);
  put_ptr(obj + t.offset(2), other);
  // The target has two 4-byte integers, so it adds 8 bytes, and adds them once. Each pointer still
  // gets its own patch, and both patches carry the same location.
  EXPECT_EQ(build(t, obj), t.size() + 8);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[1].kopecflgs & KOPEC_OBJ, KOPEC_OBJ);
  EXPECT_EQ(cells[1].kopecbadr, other);
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0].kopeppval, t.size());
  EXPECT_EQ(patches[1].kopeppval, t.size());
  EXPECT_EQ(patches[0].kopepploc, t.offset(1));
  EXPECT_EQ(patches[1].kopepploc, t.offset(2));
}

TEST_F(WorkList, PointerBackToTheRootIsPatchedWithAllOnes) {
  const uint32_t root = koptcadt(ctx);
  koptadelt(ctx, root, kopt32sint(ctx));
  koptadelt(ctx, root, koptptr(ctx, root));
  const Type t = type(root);
  uint8_t* obj = mem.zeroed(t.size());
  put_ptr(obj + t.offset(2), obj);
  // The length stays that of the root alone: an object already on the list is not added again,
  // which also keeps a cycle from running on forever.
  EXPECT_EQ(build(t, obj), t.size());
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].kopeppval, KOPE_ILOC_ROOT);
}

TEST_F(WorkList, CollectionsCountTheirHeaderAndElements) {
  uint8_t number[22] = {2, 0xC1, 0x02};
  struct Case {
    const char* what;
    // The header takes 5 bytes. An element is preceded by 1 byte, or by 5 when indexes are
    // present, so two elements give 5 + 2 * 27 = 59 bytes with indexes and 5 + 2 * 23 = 51
    // without.
    size_t n;
    bool indexed;
    uint32_t expect;
  } cases[] = {
      {"empty", 0, false, 5},
      {"indexed, two 22-byte elements", 2, true, 5 + 2 * (5 + 22)},
      {"two 22-byte elements without indexes", 2, false, 5 + 2 * (1 + 22)},
  };
  const Type t = collection(koptnumber(ctx, 10, 0, &status));
  for (const Case& c : cases) {
    TestColl coll;
    coll.indexed = c.indexed;
    for (size_t i = 0; i < c.n; ++i) {
      coll.elems.emplace_back(number, number + sizeof number);
      // Indexes are filled in for both kinds of collection. Whether they count is decided by the
      // flag tc_open reports, so the case without indexes also checks that they are ignored.
      coll.idx.push_back(static_cast<int32_t>(10 * i));
    }
    // Each case needs fresh lists, as the cell count is checked exactly.
    kopd_free(todo);
    kopd_free(pdar);
    EXPECT_EQ(build(t, &coll), c.expect) << c.what;
    EXPECT_EQ(st, KOPE_ST_OK);
    ASSERT_EQ(cells.size(), 1 + c.n) << c.what;
    EXPECT_EQ(cells[0].kopecnlts, c.n);
    EXPECT_NE(iter, nullptr) << "the iterator is the caller's to close";
    EXPECT_EQ((cells[0].kopecflgs & KOPEC_INDEX) != 0, c.indexed);
    for (size_t i = 1; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].kopecatno, i);
      EXPECT_EQ(cells[i].kopecclen, 22u);
      // Locations point at the element's data, past the bytes before it. With indexes the elements
      // lie at 10 and 37, without them at 6 and 29.
      EXPECT_EQ(cells[i].kopeciloc, 5 + i * (c.indexed ? 5 : 1) + (i - 1) * 22);
      // inds is empty, so tc_next answers 0 for every element, and the indicator flag is expected
      // all the same.
      EXPECT_EQ(cells[i].kopecflgs & (KOPEC_IND | KOPEC_LEAF), KOPEC_IND | KOPEC_LEAF);
      if (c.indexed) {
        EXPECT_EQ(cells[i].kopeccidx, static_cast<int32_t>(10 * (i - 1)));
      }
    }
  }
  // An iterator that cannot be opened stops the build.
  TestColl bad;
  // tc_open then returns 1 before it creates an iterator, and the builder must turn that into a
  // status of its own.
  bad.fail_open = true;
  kopd_free(todo);
  kopd_free(pdar);
  EXPECT_EQ(build(t, &bad), 0u);
  EXPECT_EQ(st, KOPE_ST_CALLBACK);
}

TEST_F(WorkList, LongValuesMarkTheWriteCacheFlush) {
  const Type t = type(object({vc2(1000), vc2(1000), vc2(1000)}));
  uint8_t* obj = mem.zeroed(t.size());
  // The long text comes first so that its effect on the cells behind it shows: with its length
  // word it takes 605 bytes, the two after it 5 each. The mark is expected on the long value and
  // on its successor, and is gone on the last one.
  put_ptr(obj + t.offset(1), mem.text(std::string(601, 'x')));
  put_ptr(obj + t.offset(2), mem.text("a"));
  put_ptr(obj + t.offset(3), mem.text("b"));
  EXPECT_EQ(build(t, obj), t.size() + 605 + 5 + 5);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].kopecflgs & KOPEC_FLUSH, 0) << "the root fits the cache";
  EXPECT_NE(cells[1].kopecflgs & KOPEC_FLUSH, 0) << "605 bytes are flushed alone";
  EXPECT_NE(cells[2].kopecflgs & KOPEC_FLUSH, 0) << "the cache was left full";
  EXPECT_EQ(cells[3].kopecflgs & KOPEC_FLUSH, 0);
}

TEST_F(WorkList, ConstraintStopsAtTheAttributeNumber) {
  const Type t = type(object({kopt32sint(ctx), vc2(10), vc2(10)}));
  uint8_t* obj = mem.zeroed(t.size());
  put_ptr(obj + t.offset(2), mem.text("0123456789"));
  put_ptr(obj + t.offset(3), mem.text("0123456789A"));
  // The first text has exactly the 10 bytes allowed and passes, while the second has 11. The
  // status remains KOPE_ST_OK, so a caller tells this stop from a failure by the attribute number.
  EXPECT_EQ(build(t, obj, 0x04), 0u);
  EXPECT_EQ(attrno, 3u);
  EXPECT_EQ(st, KOPE_ST_OK);
  // Without the VARCHAR2 flag nothing is checked.
  kopd_free(todo);
  kopd_free(pdar);
  // The same values now go through whole, with 4 + 10 and 4 + 11 bytes.
  EXPECT_EQ(build(t, obj, 0x02), t.size() + 14 + 15);
  EXPECT_EQ(attrno, 0u);
}

TEST_F(WorkList, RefusesPointersNoImageCarries) {
  // A PTR in an object of a varray of objects: the later objects' targets
  // would not be followed.
  const uint32_t target = object({kopt32sint(ctx)});
  const uint32_t elem = object({kopt32sint(ctx), koptptr(ctx, target)});
  const Type t = type(object({koptvarray(ctx, elem, 4)}));
  uint8_t* obj = mem.zeroed(t.size());
  const uint32_t esize = 16;
  // The elements are zeroed, so both PTRs are null. The build is refused all the same, which shows
  // that the type decides and not a target met on the way.
  uint8_t* arr = mem.varray(KOPE_VPFX, 2, esize);
  put_ptr(obj + t.offset(1), arr);
  EXPECT_EQ(build(t, obj), 0u);
  EXPECT_EQ(st, KOPE_ST_UNFOLLOWED);

  // A PTR to a collection.
  kopd_free(todo);
  kopd_free(pdar);
  const uint32_t coll = koptcollection(ctx, kopt32sint(ctx), KOLCTNTBL, 0, &status);
  koptcattr(ctx, coll);
  const Type u = type(object({koptptr(ctx, coll)}));
  uint8_t* o2 = mem.zeroed(u.size());
  TestColl c;
  // Here the pointer does have a target, and the status is the same.
  put_ptr(o2 + u.offset(1), &c);
  EXPECT_EQ(build(u, o2), 0u);
  EXPECT_EQ(st, KOPE_ST_UNFOLLOWED);
}

TEST_F(WorkList, VarrayOfObjectsExpandsEachObjectsText) {
  const uint32_t elem = object({kopt32sint(ctx), vc2(8)});
  const Type t = type(object({koptvarray(ctx, elem, 4)}));
  uint8_t* obj = mem.zeroed(t.size());
  // Element objects: a 4-byte integer, then a pointer: 16 bytes here.
  const uint32_t esize = 16;
  uint8_t* arr = mem.varray(KOPE_VPFX, 2, esize);
  put_ptr(arr + 8, mem.text("one"));
  put_ptr(arr + esize + 8, mem.text("three"));
  put_ptr(obj + t.offset(1), arr);
  const uint32_t root = t.size();
  const uint32_t v = 4 + 2 * esize;
  // The varray takes 4 + 2 * 16 = 36 bytes, and the texts 4 + 3 and 4 + 5.
  EXPECT_EQ(build(t, obj), root + v + 7 + 9);
  // One cell covers both element objects. The others are the root and the two texts.
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[1].kopeciloc, root + 4) << "past the count";
  EXPECT_NE(cells[1].kopecflgs & KOPEC_OBJ, 0);
  ASSERT_EQ(patches.size(), 3u);
  // The text's slot is at offset 8 in its object, after the integer and its padding, so the
  // patches lie 12 and 28 bytes past the root.
  EXPECT_EQ(patches[1].kopepploc, root + 4 + 8);
  EXPECT_EQ(patches[2].kopepploc, root + 4 + esize + 8);
  // The attribute number is the one within the element's type, where the text is second.
  EXPECT_EQ(cells[2].kopecatno, 2u);
}

// This calls the measuring step directly, one kind at a time. The result is what the value adds to
// the image and clen its content: a RAW of 3 bytes gives 7 and 3, while for a REF or a canonical
// value both include the length bytes. The locators are all zeros, so their 86 and 530 bytes do
// not come from a length stored in them. A collection and a NUMBER add nothing here.
TEST_F(WorkList, MeasuresEveryOutOfLineKind) {
  Blocks m;
  const uint8_t canonical[] = {0, 0, 0, 3, 'a', 'b', 'c'};
  struct Case {
    uint8_t op[10];
    void* value;
    uint32_t result;
    uint32_t clen;
    bool leaf;
  } cases[] = {
      {{KOPM_OTS_REF}, m.ref({1, 2, 3, 4, 5}), 7, 7, true},
      {{KOPM_OTS_BLOB}, m.zeroed(86), 86, 86, true},
      {{KOPM_OTS_BFILE}, m.zeroed(530), 530, 530, true},
      {{KOPM_OTS_CANONICAL}, const_cast<uint8_t*>(canonical), 7, 7, true},
      {{KOPM_OTS_RAW, 0, 9}, m.text("xyz"), 7, 3, true},
      {{KOPM_OTS_SQL_CHAR, 0, 9, 1}, m.text("xyz"), 7, 3, false},
      {{KOPM_OTS_COLLECTION}, m.zeroed(8), 0, 0, false},
      {{KOPM_OTS_NUMBER}, m.zeroed(22), 0, 0, true},
  };
  // Zeroed conversion data asks for no conversion, so text is measured as it stands.
  kopel none{};
  for (const Case& c : cases) {
    kopec cell{};
    cell.kopecbadr = c.value;
    uint8_t s = 0;
    EXPECT_EQ(kopeptr(&cell, &cbs, nullptr, c.op, fdo.data(), fdo.data(), nullptr, &none, &s), c.result)
        << int{c.op[0]};
    EXPECT_EQ(cell.kopecclen, c.clen) << int{c.op[0]};
    EXPECT_EQ((cell.kopecflgs & KOPEC_LEAF) != 0, c.leaf) << int{c.op[0]};
    EXPECT_EQ(s, 0);
  }
}

TEST_F(WorkList, ConvertedTextLengths) {
  // The object's text in a single-byte set, the image's in a multi-byte
  // one: an accented letter takes two bytes there.
  const uint16_t we8 = 31;
  const uint16_t utf8 = 870;
  ASSERT_NE(lxhci2h(we8, &glo), nullptr);
  ASSERT_NE(lxhci2h(utf8, &glo), nullptr);
  const Fdo obj = make_fdo(native_rep(), we8, 2000);
  const Fdo img = make_fdo(native_rep(), utf8, 2000);
  kopel ci{};
  kopeikopel(img.data(), obj.data(), &ci, &glo);
  // Only the database character sets differ between the two formats, so only that conversion is
  // switched on.
  EXPECT_EQ(ci.cz_kopel, 1);
  EXPECT_EQ(ci.nz_kopel, 0) << "the national sets are equal";
  uint8_t s = 0;
  std::string text(250, 'a');
  text += "\xe9\xe9";
  // The 250 plain letters keep one byte each and the two accented ones take two, so 252 bytes
  // become 254.
  EXPECT_EQ(kopeccstrlen(mem.text(text), 1, &ci, &s), 254u);
  EXPECT_EQ(s, 0);
  // A conversion that cannot run stops with status 5.
  kopel broken = ci;
  // The copy still asks for a conversion but has nothing to run it with. Falling back to the
  // unconverted length would put a wrong length in the image.
  broken.ci_kopel = nullptr;
  EXPECT_EQ(kopeccstrlen(mem.text("abc"), 1, &broken, &s), 0u);
  EXPECT_EQ(s, KOPE_ST_CHARCNV);
}

TEST_F(WorkList, TextThatCannotBeMeasuredStopsTheBuild) {
  // Multi-byte text in the object, the fixed two-byte interchange set in
  // the image: no conversion between them, so no length to put in the
  // image.
  ASSERT_NE(lxhci2h(870, &glo), nullptr);
  ASSERT_NE(lxhci2h(799, &glo), nullptr);
  const Fdo obj = make_fdo(native_rep(), 870, 2000);
  const Fdo img = make_fdo(native_rep(), 799, 2000);
  // One layout serves both sides because the formats differ in character set and not in the sizes
  // of the slots. build cannot be used, as it passes the same format twice.
  const Type t = type(object({kopt32sint(ctx), vc2(20)}));
  uint8_t* o = mem.zeroed(t.size());
  put_ptr(o + t.offset(2), mem.text("abc"));
  const uint32_t r = kopetodo(ctx, t.tds.data(), obj.data(), t.lds.data(), o, img.data(), t.lds.data(), &todo, &pdar,
                              &cbs, 0, &attrno, 1, nullptr, &iter, &st);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(st, KOPE_ST_CHARCNV);
  // The root's cell was added before the text failed, so the list holds one cell and still has to
  // be freed, which TearDown does.
  EXPECT_EQ(kopd_count(todo), 1u) << "the lists built so far are the caller's";
}

}  // namespace
