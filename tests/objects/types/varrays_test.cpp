// Varrays of native instances, whose element types are type descriptors
// served by the fake data manager (so the tests sit with the type
// manager's): resizing with the number zero in new elements, the errors of
// null and non-empty varrays, deletion, assignment and append with a limit,
// and REF elements copied into records of their own.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datatypes/datatypes.h"
#include "objects/datatypes/varrays.h"
#include "objects/fake_data_manager.h"
#include "objects/heap/object_heap.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_store.h"

namespace {

using objtest::object_ref;
using objtest::protect;

constexpr uint16_t kNumberIndex = 15;   // NUMBER, type code 2
constexpr uint32_t kNumberSize = 22;

class Varrays : public objtest::ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    kohugp(ctx)->kohugcbk.kohcbdes = objtest::destroy_instance;
    int_tds = objtest::int_type(ctx);
    store.tds = int_tds.data();
    kodopgi(ctx, objtest::type_table);
    kodmcon(ctx, &store, "FAKE", 5, &con);
    types.con = con;
    kopectx* p = kopugp(ctx)->ctx_kopug;
    uint8_t st = 0;
    number_tds = segment(koptnumber(p, 38, 0, &st));
    ref_tds = segment(koptref(p));
    // The number and REF types; the REF type carries no flags, yet its
    // elements are copied one by one.
    number = types.predefined(kNumberIndex);
    kottd n = types.type("NUMBER", 2, 0);
    n.kottdtds = number_tds.data();
    types.put_at(bytes(number), n);
    ref = types.predefined(KOTPRE_REFARRAY);
    kottd r = types.type("REF", 110, 0);
    r.kottdtds = ref_tds.data();
    types.put_at(bytes(ref), r);
    // An object that is no type.
    store.objects[object_ref(40)].value = 3;
  }
  std::vector<uint8_t> segment(uint32_t attr) {
    kopectx* p = kopugp(ctx)->ctx_kopug;
    const uint32_t o = koptcadt(p);
    koptadelt(p, o, attr);
    std::vector<uint8_t> tds(koptsize(p, o));
    koptinit(p, tds.data());
    koptreset(p);
    return tds;
  }
  static objtest::RefBytes bytes(const korfc* r) { return objtest::bytes_of(r->korfcrfp, korfplen(r->korfcrfp)); }
  void* empty() {
    void* v = nullptr;
    kolaini(ctx, &v);
    return v;
  }
  // A varray of numbers whose element i starts with the byte 0xA0 + i.
  void* numbers(uint32_t n) {
    void* v = empty();
    if (n == 0) return v;
    EXPECT_EQ(protect(ctx, [&] { v = kolarst(ctx, number, n, v, kNumberSize); }), 0);
    for (uint32_t i = 0; i < n; ++i) elem(v, i)[0] = static_cast<uint8_t>(0xA0 + i);
    return v;
  }
  static uint8_t* elem(void* v, uint32_t i) { return static_cast<uint8_t*>(v) + i * kNumberSize; }
  // A varray of REF records naming objects ns.
  void* refs(std::initializer_list<uint32_t> ns) {
    void* v = empty();
    EXPECT_EQ(protect(ctx, [&] { v = kolarst(ctx, ref, static_cast<uint32_t>(ns.size()), v, sizeof(korfc*)); }), 0);
    uint32_t i = 0;
    for (uint32_t n : ns) {
      korfc* rec = kolrcpy(ctx, types.ref(n), nullptr);
      static_cast<korfc**>(v)[i++] = rec;
    }
    return v;
  }

  objtest::FakeStore store;
  objtest::TypeStore types{&store};
  std::vector<uint8_t> int_tds, number_tds, ref_tds;
  korfc* number = nullptr;
  korfc* ref = nullptr;
  uint8_t con = 0;
};

TEST_F(Varrays, EmptyVarraysAndResizingToZero) {
  void* v = empty();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(kolasiz(ctx, v), 0u);
  EXPECT_EQ(kohlnm(ctx, static_cast<uint8_t*>(v) - KOLA_PREFIX, nullptr, nullptr), KOLA_PREFIX)
      << "the prefix alone";
  void* out = nullptr;
  ASSERT_EQ(protect(ctx, [&] { out = kolarst(ctx, number, 0, v, kNumberSize); }), 0);
  EXPECT_EQ(out, v) << "unchanged";
  void* one = numbers(1);
  EXPECT_EQ(protect(ctx, [&] { kolarst(ctx, number, 0, one, kNumberSize); }), KOLA_E_ZERO);
  EXPECT_EQ(kolasiz(ctx, one), 1u);
}

TEST_F(Varrays, NullAndMisusedVarraysAreRefused) {
  void* none = nullptr;
  void* one = numbers(1);
  struct Case {
    const char* what;
    int32_t error;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"size", KOLA_E_NULL, [&] { kolasiz(ctx, nullptr); }},
      {"resize", KOLA_E_NULL, [&] { kolarst(ctx, number, 2, nullptr, kNumberSize); }},
      {"delete", KOLA_E_NULL, [&] { koladel(ctx, number, &none); }},
      {"first elements of a non-empty varray", KOLA_E_NULL, [&] { kolalloc(ctx, number, 2, one); }},
      {"first elements of none", KOLA_E_NULL, [&] { kolalloc(ctx, number, 2, nullptr); }},
      {"assign into none", KOLA_E_NOTARGET, [&] { kolasg(ctx, number, one, nullptr); }},
      {"assign from none", KOLA_E_NOSOURCE, [&] { kolasg(ctx, number, nullptr, one); }},
      {"append into none", KOLA_E_NOTARGET, [&] { kolapp(ctx, 1, number, one, nullptr); }},
      {"append from none", KOLA_E_NOSOURCE, [&] { kolapp(ctx, 1, number, nullptr, one); }},
  };
  for (const Case& c : cases) EXPECT_EQ(protect(ctx, c.call), c.error) << c.what;
  // A REF that names no type changes nothing.
  korfc* object = types.ref(40);
  void* out = one;
  ASSERT_EQ(protect(ctx, [&] { out = kolarst(ctx, object, 3, one, kNumberSize); }), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(kolasiz(ctx, one), 1u);
  ASSERT_EQ(protect(ctx, [&] { koladel(ctx, object, &one); }), 0);
  EXPECT_EQ(kolasiz(ctx, one), 1u);
}

TEST_F(Varrays, GrowingNumbersKeepsElementsAndAddsZeros) {
  void* v = numbers(1);
  const std::vector<uint8_t> first = objtest::bytes_of(elem(v, 0), kNumberSize);
  ASSERT_EQ(protect(ctx, [&] { v = kolarsz(ctx, number, 3, v); }), 0) << "the size from the type";
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(kolasiz(ctx, v), 3u);
  EXPECT_EQ(objtest::bytes_of(elem(v, 0), kNumberSize), first);
  for (uint32_t i = 1; i < 3; ++i) {
    EXPECT_EQ(elem(v, i)[0], 0x01) << i;
    EXPECT_EQ(elem(v, i)[1], 0x80) << i;
  }
  // kolalloc gives an empty varray its first elements.
  void* w = empty();
  ASSERT_EQ(protect(ctx, [&] { w = kolalloc(ctx, number, 2, w); }), 0);
  EXPECT_EQ(kolasiz(ctx, w), 2u);
  void* z = empty();
  EXPECT_EQ(kolalloc(ctx, number, 0, z), z);
}

TEST_F(Varrays, AppendTakesAtMostTheLimit) {
  struct Case {
    uint32_t limit;
    uint32_t added;
  };
  for (const Case c : {Case{2, 2}, Case{10, 5}, Case{0, 0}}) {
    void* src = numbers(5);
    void* tgt = numbers(1);
    ASSERT_EQ(protect(ctx, [&] { tgt = kolapp(ctx, c.limit, number, src, tgt); }), 0);
    ASSERT_EQ(kolasiz(ctx, tgt), 1 + c.added) << c.limit;
    EXPECT_EQ(elem(tgt, 0)[0], 0xA0);
    for (uint32_t i = 0; i < c.added; ++i) EXPECT_EQ(elem(tgt, 1 + i)[0], 0xA0 + i) << c.limit;
  }
  // An empty source leaves the target as it is.
  void* tgt = numbers(2);
  EXPECT_EQ(kolapp(ctx, 3, number, empty(), tgt), tgt);
  // A varray appended to itself reads its elements from where they moved.
  void* self = numbers(2);
  ASSERT_EQ(protect(ctx, [&] { self = kolapp(ctx, 5, number, self, self); }), 0);
  ASSERT_EQ(kolasiz(ctx, self), 4u);
  const uint8_t want[] = {0xA0, 0xA1, 0xA0, 0xA1};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(elem(self, i)[0], want[i]);
}

TEST_F(Varrays, AssignAndDelete) {
  void* tgt = numbers(4);
  ASSERT_EQ(protect(ctx, [&] { tgt = kolasg(ctx, number, empty(), tgt); }), 0);
  EXPECT_EQ(kolasiz(ctx, tgt), 0u);
  EXPECT_EQ(kohlnm(ctx, static_cast<uint8_t*>(tgt) - KOLA_PREFIX, nullptr, nullptr), KOLA_PREFIX);

  void* src = numbers(3);
  ASSERT_EQ(protect(ctx, [&] { tgt = kolasg(ctx, number, src, tgt); }), 0);
  ASSERT_EQ(kolasiz(ctx, tgt), 3u);
  EXPECT_EQ(memcmp(tgt, src, 3 * kNumberSize), 0);
  ASSERT_EQ(protect(ctx, [&] { koladel(ctx, number, &src); }), 0);
  EXPECT_EQ(kolasiz(ctx, src), 0u);
}

TEST_F(Varrays, RefElementsGetRecordsOfTheirOwn) {
  void* src = refs({1, 2, 3});
  void* tgt = refs({7});
  ASSERT_EQ(protect(ctx, [&] { tgt = kolasg(ctx, ref, src, tgt); }), 0);
  ASSERT_EQ(kolasiz(ctx, tgt), 3u);
  void* more = refs({4});
  ASSERT_EQ(protect(ctx, [&] { tgt = kolapp(ctx, 1, ref, more, tgt); }), 0);
  ASSERT_EQ(kolasiz(ctx, tgt), 4u);
  // The sources go first: the copies must not lean on them.
  ASSERT_EQ(protect(ctx, [&] { koladel(ctx, ref, &src); }), 0);
  ASSERT_EQ(protect(ctx, [&] { koladel(ctx, ref, &more); }), 0);
  const uint32_t want[] = {1, 2, 3, 4};
  for (uint32_t i = 0; i < 4; ++i) {
    const korfc* rec = static_cast<korfc**>(tgt)[i];
    ASSERT_NE(rec, nullptr) << i;
    EXPECT_EQ(objtest::bytes_of(rec->korfcrfp, korfplen(rec->korfcrfp)), object_ref(want[i])) << i;
  }
  // Shrinking frees the dropped records.
  ASSERT_EQ(protect(ctx, [&] { tgt = kolarst(ctx, ref, 1, tgt, sizeof(korfc*)); }), 0);
  EXPECT_EQ(kolasiz(ctx, tgt), 1u);
}

}  // namespace
