// Copies, comparisons and visits of instances in this machine's format.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "objects/pickler/pickler_support.h"
#include "objects/pickler/walk/instance_walks.h"
#include "objects/pickler/walk/walk_support.h"

namespace {

using namespace picklertest;

// Object memory for kopecpy: every call counted, blocks freed at the end.
struct ObjectMemory {
  Allocs a;
  std::vector<void*> olds;  // the previous block of each call
};
// A null old block means a fresh request and goes to pair_alloc, while a block already held is
// resized. The old pointer is noted before that choice, so fresh requests leave a null in olds and
// an index into it is the number of the call.
void* object_resize(void* c, void* old, size_t size) {
  auto* m = static_cast<ObjectMemory*>(c);
  m->olds.push_back(old);
  return old != nullptr ? pair_realloc(&m->a, old, size) : pair_alloc(&m->a, size);
}

// kopecmp hands its report function just the context and a code, so there is no argument through
// which to pass a result list. The list is reached through this pointer, which must be set before
// a comparison runs.
std::vector<uint32_t>* g_codes = nullptr;
void record(kopectx*, uint32_t code) { g_codes->push_back(code); }

class InstanceWalks : public PicklerTest {
 protected:
  void SetUp() override {
    PicklerTest::SetUp();
    g_codes = &codes;
    cbs.omemctx_kopefcs = &om;
    cbs.orsz_kopefcs = object_resize;
  }
  // Blocks that kopecpy obtained through object_resize belong to the test, so they are freed here.
  // Source values live in mem and must not be in this list.
  void TearDown() override {
    for (auto& [p, n] : om.a.live) free(p);
    om.a.live.clear();
    g_codes = nullptr;
    PicklerTest::TearDown();
  }
  // The layout is computed from the TDS bytes, so generate has to come first. Once the bytes are
  // copied out, koptreset lets a test build a further type in the same context.
  Type type(uint32_t root) {
    Type t;
    t.tds = generate(root);
    EXPECT_FALSE(t.tds.empty());
    koptreset(ctx);
    t.layout(fdo.data());
    return t;
  }
  uint32_t vc2(uint16_t len) { return koptvc2_sql(ctx, len, 1, 0, &status); }
  // Differences arrive through record and not through the return value, which is expected to be 0
  // even when the instances differ. Clearing codes first keeps one comparison's reports out of the
  // next.
  std::vector<uint32_t> compare(const Type& t, void* a, void* b) {
    codes.clear();
    EXPECT_EQ(kopecmp(ctx, t.tds.data(), fdo.data(), nullptr, a, b, &cbs, record, nullptr), 0);
    return codes;
  }

  const Fdo fdo = native_fdo();
  uint8_t status = 0;
  Blocks mem;
  TestCollLayer layer;
  kopefcs cbs = test_callbacks(&layer);
  ObjectMemory om;
  std::vector<uint32_t> codes;
};

// The target starts out null, so kopecpy has to obtain the instance as well. Requests come in
// attribute order: instance, text, REF record, REF body, which is why sizes[2] and sizes[3] are
// the two REF blocks.
TEST_F(InstanceWalks, CopyGivesTheTargetItsOwnValues) {
  const Type t = type(object({kopt32sint(ctx), vc2(20), koptref(ctx), koptblob(ctx), koptraw(ctx, 8, &status)}));
  uint8_t* src = mem.zeroed(t.size());
  const int32_t n = 42;
  memcpy(src + t.offset(1), &n, 4);
  uint8_t* text = mem.text("hello");
  korfc* ref = mem.ref({0, 0, 1, 2, 3});
  uint8_t* lob = mem.zeroed(86);
  lob[1] = 4;  // a locator of 4 + 2 bytes
  lob[2] = 0xAA;
  put_ptr(src + t.offset(2), text);
  put_ptr(src + t.offset(3), ref);
  put_ptr(src + t.offset(4), lob);
  void* target = nullptr;
  uint32_t attrno = 0;
  ASSERT_EQ(kopecpy(ctx, t.tds.data(), t.lds.data(), &cbs, src, &target, 0, &attrno), KOPECPY_OK);
  auto* dst = static_cast<uint8_t*>(target);
  EXPECT_EQ(memcmp(dst + t.offset(1), &n, 4), 0);
  auto* t2 = static_cast<uint8_t*>(get_ptr(dst + t.offset(2)));
  ASSERT_NE(t2, text);
  EXPECT_EQ(memcmp(t2, text, 4 + 5 + 1), 0) << "length word, text and 0 byte";
  auto* r2 = static_cast<korfc*>(get_ptr(dst + t.offset(3)));
  ASSERT_NE(r2, ref);
  ASSERT_NE(r2->korfcrfp, ref->korfcrfp);
  // The body is the 2-byte length followed by the five bytes given to mem.ref, 7 in total,
  // although the block requested for it is larger.
  EXPECT_EQ(memcmp(r2->korfcrfp, ref->korfcrfp, 7), 0);
  EXPECT_EQ(om.a.sizes[2], sizeof(korfc));
  EXPECT_EQ(om.a.sizes[3], size_t{KORFP_BUFFER}) << "a REF body takes at least 50 bytes";
  auto* l2 = static_cast<uint8_t*>(get_ptr(dst + t.offset(4)));
  ASSERT_NE(l2, lob);
  EXPECT_EQ(l2[2], 0xAA);
  // The RAW attribute was left null in the zeroed source, so its slot in the copy must be null
  // too.
  EXPECT_EQ(get_ptr(dst + t.offset(5)), nullptr);
  // A second copy into the same target reuses its blocks.
  const size_t before = om.olds.size();
  // The target is no longer null, so the first request of this run hands back the text block and
  // not the instance.
  ASSERT_EQ(kopecpy(ctx, t.tds.data(), t.lds.data(), &cbs, src, &target, 0, &attrno), KOPECPY_OK);
  EXPECT_EQ(om.olds[before], t2);
}

// The caller supplies the instance here, so a request for memory could come only from the text,
// and a null text must cause none.
TEST_F(InstanceWalks, CopyOfANullTextAllocatesNothing) {
  const Type t = type(object({kopt32sint(ctx), vc2(20)}));
  uint8_t* src = mem.zeroed(t.size());
  uint8_t* dst = mem.zeroed(t.size());
  void* target = dst;
  uint32_t attrno = 0;
  EXPECT_EQ(kopecpy(ctx, t.tds.data(), t.lds.data(), &cbs, src, &target, 0, &attrno), KOPECPY_OK);
  EXPECT_EQ(om.a.taken(), 0u);
  EXPECT_EQ(get_ptr(dst + t.offset(2)), nullptr);
}

TEST_F(InstanceWalks, CopyRefusesLinkedTypesAndStopsAtLongValues) {
  const Type v = type(object({kopt32sint(ctx), koptvarray(ctx, kopt32sint(ctx), 3)}));
  uint8_t* src = mem.zeroed(v.size());
  uint8_t* dst = mem.zeroed(v.size());
  // The fill makes a stray copy visible: the target is all zeros, so a first byte of 0x11 would
  // show that the copy began before the type was refused.
  memset(src, 0x11, v.size());
  void* target = dst;
  uint32_t attrno = 0;
  EXPECT_EQ(kopecpy(ctx, v.tds.data(), v.lds.data(), &cbs, src, &target, 0, &attrno), KOPECPY_LINKED);
  EXPECT_EQ(dst[0], 0) << "the target is untouched";

  // The second text is too long: the first is copied, the third slot keeps
  // the target's own block instead of the source's.
  const Type t = type(object({vc2(4), vc2(4), vc2(4)}));
  uint8_t* s2 = mem.zeroed(t.size());
  uint8_t* d2 = mem.zeroed(t.size());
  put_ptr(s2 + t.offset(1), mem.text("ab"));
  put_ptr(s2 + t.offset(2), mem.text("abcde"));
  put_ptr(s2 + t.offset(3), mem.text("xy"));
  uint8_t* own = mem.text("zz");
  put_ptr(d2 + t.offset(3), own);
  target = d2;
  // The flag turns on the length check. "abcde" has 5 bytes against a limit of 4, so the copy
  // stops at attribute 2, counting from 1.
  EXPECT_EQ(kopecpy(ctx, t.tds.data(), t.lds.data(), &cbs, s2, &target, KOPE_CF_VARCHAR2, &attrno), KOPECPY_TOOLONG);
  EXPECT_EQ(attrno, 2u);
  EXPECT_NE(get_ptr(d2 + t.offset(1)), get_ptr(s2 + t.offset(1)));
  EXPECT_EQ(get_ptr(d2 + t.offset(2)), nullptr) << "the target had no block there";
  // Had the source's pointer been left in this slot, both instances would refer to one block and a
  // later release would hit it twice.
  EXPECT_EQ(get_ptr(d2 + t.offset(3)), own);
}

TEST_F(InstanceWalks, CompareReportsEachDifference) {
  const Type t = type(object({kopt32sint(ctx), vc2(10), koptref(ctx)}));
  // Each call builds its values in new blocks, so two equal instances still hold different
  // pointers. A comparison of slot contents in place of values would fail the first check below.
  auto make = [&](int32_t n, const char* text, uint8_t last) {
    uint8_t* o = mem.zeroed(t.size());
    memcpy(o + t.offset(1), &n, 4);
    if (text != nullptr) put_ptr(o + t.offset(2), mem.text(text));
    put_ptr(o + t.offset(3), mem.ref({0, 0, 7, 8, last}));
    return o;
  };
  EXPECT_EQ(compare(t, make(1, "abc", 9), make(1, "abc", 9)), std::vector<uint32_t>{});
  EXPECT_EQ(compare(t, make(1, "abc", 9), make(1, "abc", 10)), std::vector<uint32_t>{KOPECMP_REFBYTES});
  // Both codes are expected, in attribute order, so the walk goes on after the first difference.
  EXPECT_EQ(compare(t, make(1, "abc", 9), make(2, "abd", 9)),
            (std::vector<uint32_t>{KOPECMP_FIXED, KOPECMP_BYTES}));
  // Texts of unequal length give the length code alone; their bytes are not reported as well.
  EXPECT_EQ(compare(t, make(1, "abc", 9), make(1, "ab", 9)), std::vector<uint32_t>{KOPECMP_LEN});
  // A text present on one side only gives the count code, and the equal REFs after it add nothing.
  EXPECT_EQ(compare(t, make(1, nullptr, 9), make(1, "abc", 9)), std::vector<uint32_t>{KOPECMP_COUNT});
  uint8_t* shortref = make(1, "abc", 9);
  // This replaces the REF with one whose body holds 3 bytes in place of 5, so the lengths differ
  // before any byte matters.
  put_ptr(shortref + t.offset(3), mem.ref({0, 0, 7}));
  EXPECT_EQ(compare(t, make(1, "abc", 9), shortref), std::vector<uint32_t>{KOPECMP_REFLEN});
}

TEST_F(InstanceWalks, UserTypeWithoutCopyCallbackKeepsTheTargetsOwn) {
  const std::vector<uint8_t> segment(kopt_date, kopt_date + sizeof kopt_date);
  const Type t = type(object({kopt32sint(ctx), koptupt(ctx, KOPT_UPT_COLLECTION, segment.data())}));
  uint8_t* src = mem.zeroed(t.size());
  uint8_t* dst = mem.zeroed(t.size());
  uint8_t* theirs = mem.zeroed(8);
  uint8_t* ours = mem.zeroed(8);
  put_ptr(src + t.offset(2), theirs);
  put_ptr(dst + t.offset(2), ours);
  void* target = dst;
  uint32_t attrno = 0;
  // The case depends on this entry being empty. test_callbacks zeroes the vector and fills in the
  // collection entries, and SetUp adds only the memory ones.
  ASSERT_EQ(cbs.uptcopy_kopefcs, nullptr);
  EXPECT_EQ(kopecpy(ctx, t.tds.data(), t.lds.data(), &cbs, src, &target, 0, &attrno), KOPECPY_OK);
  EXPECT_EQ(get_ptr(dst + t.offset(2)), ours) << "never the source's value";
}

TEST_F(InstanceWalks, CompareVarraysByCountAndBytes) {
  const Type t = type(object({koptvarray(ctx, kopt32sint(ctx), 5)}));
  // mem.varray returns the first element, with the count stored in the prefix before it. The slot
  // therefore points past the start of the block.
  auto make = [&](std::vector<int32_t> v) {
    uint8_t* o = mem.zeroed(t.size());
    uint8_t* arr = mem.varray(KOPE_VPFX, static_cast<uint32_t>(v.size()), 4);
    if (!v.empty()) memcpy(arr, v.data(), 4 * v.size());
    put_ptr(o + t.offset(1), arr);
    return o;
  };
  EXPECT_EQ(compare(t, make({1, 2}), make({1, 2})), std::vector<uint32_t>{});
  EXPECT_EQ(compare(t, make({1, 2}), make({1, 3})), std::vector<uint32_t>{KOPECMP_VBYTES});
  // Unequal counts give one code, and the third element is not reported as a byte difference.
  EXPECT_EQ(compare(t, make({1, 2}), make({1, 2, 3})), std::vector<uint32_t>{KOPECMP_VCOUNT});
}

TEST_F(InstanceWalks, ValueVisitGoesDeepestFirst) {
  const Type t = type(object({vc2(10), vc2(10), koptref(ctx), koptvarray(ctx, kopt32sint(ctx), 3)}));
  uint8_t* o = mem.zeroed(t.size());
  uint8_t* first = mem.text("first");
  uint8_t* second = mem.text("second");
  korfc* ref = mem.ref({0, 0, 1});
  uint8_t* arr = mem.varray(KOPE_VPFX, 1, 4);
  put_ptr(o + t.offset(1), first);
  put_ptr(o + t.offset(2), second);
  put_ptr(o + t.offset(3), ref);
  put_ptr(o + t.offset(4), arr);
  std::vector<void*> seen;
  auto cb = [](void* c, void* at) { static_cast<std::vector<void*>*>(c)->push_back(at); };
  EXPECT_EQ(kopeptv(ctx, t.tds.data(), fdo.data(), nullptr, o, &seen, cb), 0);
  // The order is the reverse of the attributes. A varray is reported by the start of its block,
  // prefix included, and a REF by its body, not by its record.
  EXPECT_EQ(seen, (std::vector<void*>{arr - KOPE_VPFX, ref->korfcrfp, second, first}));
}

TEST_F(InstanceWalks, RefVisitReachesVarraysAndPointedObjects) {
  // The type is assembled by hand because its last attribute points to the type itself, so the
  // root's number is needed before its attributes are added.
  const uint32_t root = koptcadt(ctx);
  koptadelt(ctx, root, koptref(ctx));
  koptadelt(ctx, root, koptvarray(ctx, koptref(ctx), 5));
  koptadelt(ctx, root, koptptr(ctx, root));
  const Type t = type(root);
  uint8_t* o = mem.zeroed(t.size());
  uint8_t* arr = mem.varray(KOPE_VPFX, 3, sizeof(void*));
  put_ptr(o + t.offset(2), arr);
  put_ptr(o + t.offset(3), o);  // back to itself: visited once
  std::vector<void*> seen;
  auto cb = [](void* c, void* at) { static_cast<std::vector<void*>*>(c)->push_back(at); };
  kopertv(ctx, t.tds.data(), fdo.data(), nullptr, o, &seen, cb);
  const size_t ref = kopfgsize(KOPM_OTS_REF, fdo.data());
  EXPECT_EQ(ref, sizeof(void*));
  // The visitor gets the address of the slot and not its content, so the REF slots are reported
  // although they are all null here. With 8-byte slots the elements lie at arr, arr + 8 and arr +
  // 16.
  EXPECT_EQ(seen, (std::vector<void*>{o + t.offset(1), arr, arr + ref, arr + 2 * ref}));
}

TEST_F(InstanceWalks, NullCallbacksSeeNothing) {
  // The outputs start at values no call would produce, so the checks can tell an untouched output,
  // such as indexed, from one that was written, such as st.
  uint32_t indexed = 7;
  void* iter = nullptr;
  void* elem = nullptr;
  uint8_t ind = 0;
  int32_t index = 0;
  uint8_t st = 9;
  EXPECT_EQ(kopecsiz(nullptr, nullptr), 0u);
  EXPECT_EQ(kopecit(nullptr, nullptr, 0, &indexed, &iter), 0);
  EXPECT_EQ(indexed, 7u);
  EXPECT_EQ(iter, nullptr);
  // 2 is the same answer tc_next gives at the end of a collection, so a loop over the elements
  // ends at once.
  EXPECT_EQ(kopecgne(nullptr, nullptr, &elem, &ind, &index), 2);
  EXPECT_EQ(kopecdit(nullptr, nullptr), 0);
  EXPECT_EQ(kopecusz(nullptr, nullptr, 0, nullptr, nullptr, nullptr, &st), 0u);
  EXPECT_EQ(st, 0);
}

}  // namespace
