/*
 * Exercises the collection, table and iterator calls on small in-memory collections whose elements
 * carry their starting index as a tag, so that an element read back tells where it came from.
 * CollEnv builds the collections directly through the lower layer and frees them at the end, while
 * the tests act on them through the public calls. Results are checked by return code, by the
 * recorded error or argument position, and by output variables preset to values a correct call
 * would overwrite or must leave alone. Collections belong to the fixture, but an iterator must be
 * deleted by the test that creates it.
 */
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "callif/objects/object_calls_fixture.h"
#include "objects/datatypes/collections/collections.h"
#include "objects/heap/object_heap.h"

namespace callif {
namespace {

// A 22-byte database number whose second byte tells them apart.
struct Number {
  uint8_t b[22];
};
// Two numbers made here differ only in b[1], so comparing tags is enough to tell elements apart.
Number number(uint8_t v) {
  Number n = {};
  n.b[0] = 1;
  n.b[1] = v;
  return n;
}
// Reads the second byte without any check, so the pointer must be non-null and lead to a Number.
uint8_t tag(const void *elem) { return static_cast<const uint8_t *>(elem)[1]; }

// An object environment with collections of numbers made in its session
// duration and freed with the fixture.
struct CollEnv : ObjEnv {
  explicit CollEnv(int32_t threaded = 0) : ObjEnv(threaded) {}
  // This body runs before the base class is destroyed, so the context that kolcfre needs still
  // exists. The loop variable is a reference because kolcfre takes the address of the pointer.
  ~CollEnv() {
    for (kolcol *&c : made) kolcfre(ctx(), &c);
  }
  kgsmp *ctx() { return oenv->pga_vtuenv; }
  // A collection of the kind holding n numbers tagged 0..n-1.
  kolcol *numbers(kolctyp kind, int32_t n, int32_t bound = -1, uint8_t con = 0) {
    // Zeroed first, so that the fields not set below have a known value.
    kolcmd md = {};
    // The default of -1 is what the unbounded kinds are made with; the tests pass a real bound for
    // varrays only.
    md.max_kolcmd = bound;
    md.tc_kolcmd = 2;
    md.coltyp_kolcmd = kind;
    // The iterator tests measure this duration's heap, so a different duration here would make
    // DeleteGivesTheIteratorBack look at the wrong one.
    md.duration_kolcmd = KOHD_SESSION;
    md.con_kolcmd = con;
    // Element reads in the tests also ask for a null indicator, so the collections are made with
    // them.
    md.flag_kolcmd = KOLCMD_INDICATORS;
    kolcol *c = kolcalc(ctx(), &md);
    made.push_back(c);
    for (int32_t i = 0; i < n; ++i) {
      // The cast keeps the tag in one byte, so tags would repeat from element 256 on; the tests
      // stay far below that.
      const Number v = number(static_cast<uint8_t>(i));
      // No indicator is passed, and such an element later reads back with indicator 0, meaning not
      // null.
      kolcapp(ctx(), &v, nullptr, c);
    }
    return c;
  }
  // Each collection from numbers() is recorded here for the destructor, so a test must not free
  // one itself.
  std::vector<kolcol *> made;
};

// ---------------------------------------------------------------------------
// Collections and tables.

// A nested table of 5 with 2 deleted keeps its logical size 5 and holds 3
// elements; the index walk skips the holes and ends without an error.
TEST(ObjectCollectionCalls, SizesAndIndexWalkOfANestedTableWithHoles) {
  CollEnv e;
  kolcol *t = e.numbers(KOLCTNTBL, 5);
  // Deleting 1 and then 3 from the indexes 0 to 4 leaves 0, 2 and 4. Deletion does not renumber,
  // which is why the second call still names 3.
  EXPECT_EQ(JQVTableDelete(e.env, e.err, 1, t), 0);
  EXPECT_EQ(JQVTableDelete(e.env, e.err, 3, t), 0);
  int32_t size = -1;
  EXPECT_EQ(JQVCollSize(e.env, e.err, t, &size), 0);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(JQVTableSize(e.env, e.err, t, &size), 0);
  EXPECT_EQ(size, 3);

  struct ExistsCase {
    int32_t index;
    int32_t exists;
  };
  // The last two rows lie just past the end and below zero: a question about such an index is
  // answered with 0 and is not an error.
  for (const ExistsCase &c : {ExistsCase{0, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 0}, {-1, 0}}) {
    // 7 is neither answer, so both 0 and 1 have to be written by the call.
    int32_t exists = 7;
    EXPECT_EQ(JQVTableExists(e.env, e.err, t, c.index, &exists), 0) << c.index;
    EXPECT_EQ(exists, c.exists) << c.index;
  }

  int32_t idx = -1;
  EXPECT_EQ(JQVTableFirst(e.env, e.err, t, &idx), 0);
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(JQVTableLast(e.env, e.err, t, &idx), 0);
  EXPECT_EQ(idx, 4);
  std::vector<int32_t> forward;
  // exists starts at 1 to let the first pass run. The steps go 0 to 2, 2 to 4, and from 4 nothing
  // follows, which ends the loop; the limit of 10 stops a walk that would never end.
  for (int32_t i = 0, exists = 1; exists != 0 && forward.size() < 10;) {
    forward.push_back(i);
    // Set anew for each step, so the check below can tell an index left untouched from one stored
    // by an earlier step.
    int32_t next = -9;
    ASSERT_EQ(JQVTableNext(e.env, e.err, i, t, &next, &exists), 0);
    if (exists == 0) {
      EXPECT_EQ(next, -9) << "no index stored past the end";
    }
    i = next;
  }
  EXPECT_EQ(forward, (std::vector<int32_t>{0, 2, 4}));
  std::vector<int32_t> backward;
  for (int32_t i = 4, exists = 1; exists != 0 && backward.size() < 10;) {
    backward.push_back(i);
    // The index goes in by value and the result comes back into the same variable. At the
    // beginning nothing is stored, and the cleared exists flag ends the loop before i is pushed
    // again.
    ASSERT_EQ(JQVTablePrev(e.env, e.err, i, t, &i, &exists), 0);
  }
  EXPECT_EQ(backward, (std::vector<int32_t>{4, 2, 0}));
  // The exists argument may be left out.
  int32_t next = -1;
  EXPECT_EQ(JQVTableNext(e.env, e.err, 0, t, &next, nullptr), 0);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(JQVTablePrev(e.env, e.err, 4, t, &next, nullptr), 0);
  EXPECT_EQ(next, 2);
}

TEST(ObjectCollectionCalls, MaxIsTheBoundOfAVarrayOnly) {
  CollEnv e;
  // The bound of 10 is reported, not the 2 elements held; the kinds without a bound answer 0.
  EXPECT_EQ(JQVCollMax(e.env, e.numbers(KOLCTVARY, 2, 10)), 10);
  EXPECT_EQ(JQVCollMax(e.env, e.numbers(KOLCTNTBL, 2)), 0);
  EXPECT_EQ(JQVCollMax(e.env, e.numbers(KOLCTITBL, 2)), 0);
  // This call returns the bound itself, not a status, so null handles have no error code to come
  // back and simply give 0.
  EXPECT_EQ(JQVCollMax(nullptr, nullptr), 0) << "frame-less: no handle read";
  // A varray known only by its REF has no storage yet: its metadata's bound.
  kolcol byref = {};
  byref.collmd_kolcol.coltyp_kolcmd = KOLCTVARY;
  byref.collmd_kolcol.max_kolcmd = 7;
  EXPECT_EQ(JQVCollMax(e.env, &byref), 7);
}

TEST(ObjectCollectionCalls, GetAssignAppendAndTrim) {
  CollEnv e;
  // Three elements under a bound of 5 leave room for the append further down.
  kolcol *v = e.numbers(KOLCTVARY, 3, 5);
  int32_t exists = -1;
  void *elem = nullptr;
  void *ind = nullptr;
  EXPECT_EQ(JQVCollGetElem(e.env, e.err, v, 2, &exists, &elem, &ind), 0);
  EXPECT_EQ(exists, 1);
  ASSERT_NE(elem, nullptr);
  EXPECT_EQ(tag(elem), 2);
  ASSERT_NE(ind, nullptr);
  EXPECT_EQ(*static_cast<int16_t *>(ind), 0);
  // Without an indicator pointer only the element comes back.
  elem = nullptr;
  EXPECT_EQ(JQVCollGetElem(e.env, e.err, v, 1, &exists, &elem, nullptr), 0);
  EXPECT_EQ(exists, 1);
  ASSERT_NE(elem, nullptr);
  EXPECT_EQ(tag(elem), 1);
  // An index outside the collection: exists 0, the pointers untouched.
  void *before = &exists;
  // The address of a local variable can never be an element, so finding it unchanged proves that
  // nothing was stored.
  elem = before;
  EXPECT_EQ(JQVCollGetElem(e.env, e.err, v, 3, &exists, &elem, nullptr), 0);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(elem, before);

  // The assigned element is a copy, with its null indicator.
  Number n = number(42);
  // -1 marks the element as null, yet its value is stored too: the read below finds both the tag
  // 42 and the indicator -1.
  const int16_t null_ind = -1;
  EXPECT_EQ(JQVCollAssignElem(e.env, e.err, 0, &n, &null_ind, v), 0);
  // Changing the source after the call exposes an assignment that kept the pointer: the tag read
  // back would then be 0.
  n.b[1] = 0;
  EXPECT_EQ(JQVCollGetElem(e.env, e.err, v, 0, &exists, &elem, &ind), 0);
  EXPECT_EQ(tag(elem), 42);
  EXPECT_EQ(*static_cast<int16_t *>(ind), -1);

  const Number a = number(7);
  // The three elements occupy 0 to 2, so the appended one lands at index 3 and the size becomes 4.
  EXPECT_EQ(JQVCollAppend(e.env, e.err, &a, nullptr, v), 0);
  int32_t size = 0;
  EXPECT_EQ(JQVCollSize(e.env, e.err, v, &size), 0);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(JQVCollGetElem(e.env, e.err, v, 3, &exists, &elem, nullptr), 0);
  EXPECT_EQ(tag(elem), 7);
  // Trimming counts from the end: 4 less 2 leaves indexes 0 and 1, so index 2 no longer exists
  // below.
  EXPECT_EQ(JQVCollTrim(e.env, e.err, 2, v), 0);
  EXPECT_EQ(JQVCollSize(e.env, e.err, v, &size), 0);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(JQVCollGetElem(e.env, e.err, v, 2, &exists, &elem, nullptr), 0);
  EXPECT_EQ(exists, 0);
}

// Assignment copies the source's elements into the target; the source is
// left as it was.
TEST(ObjectCollectionCalls, AssignCopiesTheElements) {
  CollEnv e;
  kolcol *src = e.numbers(KOLCTNTBL, 4);
  kolcol *tgt = e.numbers(KOLCTNTBL, 1);
  // The hole in the source has to arrive in the target as well: its logical size becomes 4 with 3
  // elements, and its own single element is replaced.
  ASSERT_EQ(JQVTableDelete(e.env, e.err, 2, src), 0);
  ASSERT_EQ(JQVCollAssign(e.env, e.err, src, tgt), 0);
  int32_t size = 0;
  EXPECT_EQ(JQVCollSize(e.env, e.err, tgt, &size), 0);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(JQVTableSize(e.env, e.err, tgt, &size), 0);
  EXPECT_EQ(size, 3);
  // Index 2 is the copied hole and is left out. Each remaining element must still sit at the index
  // its tag names, so the copy did not close the gap.
  for (int32_t i : {0, 1, 3}) {
    int32_t exists = 0;
    void *elem = nullptr;
    EXPECT_EQ(JQVCollGetElem(e.env, e.err, tgt, i, &exists, &elem, nullptr), 0);
    ASSERT_EQ(exists, 1) << i;
    EXPECT_EQ(tag(elem), i);
    void *orig = nullptr;
    EXPECT_EQ(JQVCollGetElem(e.env, e.err, src, i, &exists, &orig, nullptr), 0);
    EXPECT_NE(orig, elem) << "a copy, not the source's element";
  }
  EXPECT_EQ(JQVTableSize(e.env, e.err, src, &size), 0);
  EXPECT_EQ(size, 3);
}

TEST(ObjectCollectionCalls, EmptyTableHasNoFirstOrLast) {
  CollEnv e;
  kolcol *t = e.numbers(KOLCTITBL, 0);
  // First and last share one signature, so a single loop can hold both to the same rule.
  for (const auto &call : {JQVTableFirst, JQVTableLast}) {
    int32_t idx = 77;
    EXPECT_EQ(call(e.env, e.err, t, &idx), KOOF_ERROR);
    EXPECT_EQ(e.error(), KOOF_E_NOELEMENT);
    EXPECT_EQ(idx, 77);
  }
  int32_t exists = 5;
  int32_t next = 77;
  // Unlike first and last, a step in an empty table succeeds and reports the missing neighbour
  // through exists alone.
  EXPECT_EQ(JQVTableNext(e.env, e.err, 0, t, &next, &exists), 0);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(next, 77);
}

// The errors of the element operations come through the frame with their
// numbers.
TEST(ObjectCollectionCalls, OperationErrors) {
  CollEnv e;
  // Filled to its bound at once, so one more append must fail.
  kolcol *full = e.numbers(KOLCTVARY, 2, 2);
  kolcol *nt = e.numbers(KOLCTNTBL, 3);
  kolcol *it = e.numbers(KOLCTITBL, 3);
  const Number n = number(1);
  struct Case {
    const char *what;
    std::function<int32_t()> call;
    int32_t error;
  };
  // Each row breaks one rule. In a collection of 3 the valid indexes are 0 to 2, so assigning at 3
  // does not extend it, and trimming 4 is refused outright instead of emptying it.
  const Case cases[] = {
      {"append beyond the bound", [&] { return JQVCollAppend(e.env, e.err, &n, nullptr, full); }, 22160},
      {"assign between kinds", [&] { return JQVCollAssign(e.env, e.err, nt, it); }, KOLC_E_MISMATCH},
      {"delete from a varray", [&] { return JQVTableDelete(e.env, e.err, 0, full); }, KOLC_E_VARRAYDEL},
      {"assign past the size", [&] { return JQVCollAssignElem(e.env, e.err, 3, &n, nullptr, nt); }, KOLC_E_INDEX},
      {"assign below 0", [&] { return JQVCollAssignElem(e.env, e.err, -1, &n, nullptr, full); }, KOLC_E_INDEX},
      {"trim more than the size", [&] { return JQVCollTrim(e.env, e.err, 4, nt); }, KOLC_E_TRIM},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.call(), KOOF_ERROR) << c.what;
    EXPECT_EQ(e.error(), c.error) << c.what;
  }
  // The failed trim and assignments must not have taken effect in part, so the sizes are still
  // those the collections were made with.
  int32_t size = 0;
  EXPECT_EQ(JQVCollSize(e.env, e.err, nt, &size), 0);
  EXPECT_EQ(size, 3) << "nothing lost";
  EXPECT_EQ(JQVCollSize(e.env, e.err, full, &size), 0);
  EXPECT_EQ(size, 2);
}

// Every checked argument, null, names its position; the first null in call
// order wins, and nothing is written.
TEST(ObjectCollectionCalls, ArgumentPositions) {
  CollEnv e;
  kolcol *c = e.numbers(KOLCTNTBL, 2);
  const Number n = number(1);
  int32_t i32 = 0;
  void *p = nullptr;
  JQVIter *itr = nullptr;
  // A real iterator is needed so that the rows testing a later argument get past the iterator
  // check.
  ASSERT_EQ(JQVIterCreate(e.env, e.err, c, &itr), 0);
  struct Case {
    const char *what;
    std::function<int32_t()> call;
    int32_t position;
  };
  // Positions count from 1 with the environment and error handle first, and unchecked arguments
  // such as an index still take up a number: the collection is 3 in CollSize but 6 in
  // CollAssignElem. Rows with several nulls, such as the first, expect the lowest position.
  const Case cases[] = {
      {"CollSize coll", [&] { return JQVCollSize(e.env, e.err, nullptr, nullptr); }, 3},
      {"CollSize size", [&] { return JQVCollSize(e.env, e.err, c, nullptr); }, 4},
      {"CollGetElem coll", [&] { return JQVCollGetElem(e.env, e.err, nullptr, 0, &i32, &p, &p); }, 3},
      {"CollGetElem exists", [&] { return JQVCollGetElem(e.env, e.err, c, 0, nullptr, &p, &p); }, 5},
      {"CollGetElem elem", [&] { return JQVCollGetElem(e.env, e.err, c, 0, &i32, nullptr, &p); }, 6},
      {"CollAssignElem elem", [&] { return JQVCollAssignElem(e.env, e.err, 0, nullptr, nullptr, nullptr); }, 4},
      {"CollAssignElem coll", [&] { return JQVCollAssignElem(e.env, e.err, 0, &n, nullptr, nullptr); }, 6},
      {"CollAssign src", [&] { return JQVCollAssign(e.env, e.err, nullptr, c); }, 3},
      {"CollAssign tgt", [&] { return JQVCollAssign(e.env, e.err, c, nullptr); }, 4},
      {"CollAppend elem", [&] { return JQVCollAppend(e.env, e.err, nullptr, nullptr, c); }, 3},
      {"CollAppend coll", [&] { return JQVCollAppend(e.env, e.err, &n, nullptr, nullptr); }, 5},
      {"CollTrim coll", [&] { return JQVCollTrim(e.env, e.err, 1, nullptr); }, 4},
      {"IterCreate coll", [&] { return JQVIterCreate(e.env, e.err, nullptr, nullptr); }, 3},
      {"IterCreate itr", [&] { return JQVIterCreate(e.env, e.err, c, nullptr); }, 4},
      {"IterDelete itr", [&] { return JQVIterDelete(e.env, e.err, nullptr); }, 3},
      {"IterInit coll", [&] { return JQVIterInit(e.env, e.err, nullptr, itr); }, 3},
      {"IterInit itr", [&] { return JQVIterInit(e.env, e.err, c, nullptr); }, 4},
      {"IterGetCurrent itr", [&] { return JQVIterGetCurrent(e.env, e.err, nullptr, &p, &p); }, 3},
      {"IterGetCurrent elem", [&] { return JQVIterGetCurrent(e.env, e.err, itr, nullptr, &p); }, 4},
      {"IterNext itr", [&] { return JQVIterNext(e.env, e.err, nullptr, &p, &p, &i32); }, 3},
      {"IterNext elem", [&] { return JQVIterNext(e.env, e.err, itr, nullptr, &p, &i32); }, 4},
      {"IterNext eoc", [&] { return JQVIterNext(e.env, e.err, itr, &p, &p, nullptr); }, 6},
      {"IterPrev itr", [&] { return JQVIterPrev(e.env, e.err, nullptr, &p, &p, &i32); }, 3},
      {"IterPrev elem", [&] { return JQVIterPrev(e.env, e.err, itr, nullptr, &p, &i32); }, 4},
      {"IterPrev boc", [&] { return JQVIterPrev(e.env, e.err, itr, &p, &p, nullptr); }, 6},
      {"TableSize tbl", [&] { return JQVTableSize(e.env, e.err, nullptr, &i32); }, 3},
      {"TableSize size", [&] { return JQVTableSize(e.env, e.err, c, nullptr); }, 4},
      {"TableExists tbl", [&] { return JQVTableExists(e.env, e.err, nullptr, 0, &i32); }, 3},
      {"TableExists exists", [&] { return JQVTableExists(e.env, e.err, c, 0, nullptr); }, 5},
      {"TableDelete tbl", [&] { return JQVTableDelete(e.env, e.err, 0, nullptr); }, 4},
      {"TableFirst tbl", [&] { return JQVTableFirst(e.env, e.err, nullptr, &i32); }, 3},
      {"TableFirst index", [&] { return JQVTableFirst(e.env, e.err, c, nullptr); }, 4},
      {"TableLast tbl", [&] { return JQVTableLast(e.env, e.err, nullptr, &i32); }, 3},
      {"TableLast index", [&] { return JQVTableLast(e.env, e.err, c, nullptr); }, 4},
      {"TableNext tbl", [&] { return JQVTableNext(e.env, e.err, 0, nullptr, &i32, &i32); }, 4},
      {"TableNext next", [&] { return JQVTableNext(e.env, e.err, 0, c, nullptr, &i32); }, 5},
      {"TablePrev tbl", [&] { return JQVTablePrev(e.env, e.err, 1, nullptr, &i32, &i32); }, 4},
      {"TablePrev prev", [&] { return JQVTablePrev(e.env, e.err, 1, c, nullptr, &i32); }, 5},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(k.call(), KOOF_ERROR) << k.what;
    EXPECT_EQ(e.position(), k.position) << k.what;
  }
  int32_t size = 0;
  EXPECT_EQ(JQVCollSize(e.env, e.err, c, &size), 0);
  EXPECT_EQ(size, 2) << "no call changed the collection";
  // The fixture frees collections only, so the iterator has to be given back here.
  EXPECT_EQ(JQVIterDelete(e.env, e.err, &itr), 0);
}

TEST(ObjectCollectionCalls, HandlesAndObjectEnvironmentFirst) {
  {
    CollEnv e;
    kolcol *c = e.numbers(KOLCTNTBL, 1);
    int32_t size = -5;
    JQVIter *itr = nullptr;
    // Without both handles there is nowhere to record an error, so the code alone reports it and
    // the outputs keep their starting values.
    EXPECT_EQ(JQVCollSize(nullptr, e.err, c, &size), KOOF_INVALID);
    EXPECT_EQ(JQVCollSize(e.env, nullptr, c, &size), KOOF_INVALID);
    EXPECT_EQ(JQVTableSize(e.env, nullptr, c, &size), KOOF_INVALID);
    EXPECT_EQ(JQVIterCreate(e.env, nullptr, c, &itr), KOOF_INVALID);
    EXPECT_EQ(size, -5);
    EXPECT_EQ(itr, nullptr);
    EXPECT_EQ(e.error(), -77) << "nothing recorded";
  }
  Env plain;  // no object environment
  int32_t size = -5;
  // The null collection would be refused at position 3, so getting the environment's error instead
  // shows which check comes first.
  EXPECT_EQ(JQVCollSize(plain.env, plain.err, nullptr, &size), KOOF_ERROR);
  EXPECT_EQ(plain.error(), KPU_E_NOOBJECTS) << "not the argument error";
  EXPECT_EQ(JQVIterDelete(plain.env, plain.err, nullptr), KOOF_ERROR);
  EXPECT_EQ(plain.error(), KPU_E_NOOBJECTS);
}

// ---------------------------------------------------------------------------
// Iterators.

TEST(ObjectIteratorCalls, WalkBothWaysWithEndAndBeginningFlags) {
  CollEnv e;
  kolcol *t = e.numbers(KOLCTNTBL, 4);
  // The hole at 1 must be skipped in both directions.
  ASSERT_EQ(JQVTableDelete(e.env, e.err, 1, t), 0);
  JQVIter *itr = nullptr;
  ASSERT_EQ(JQVIterCreate(e.env, e.err, t, &itr), 0);
  ASSERT_NE(itr, nullptr);
  void *elem = nullptr;
  void *ind = nullptr;
  // Before the first step the current element is the first one, and the
  // first step gives it again.
  ASSERT_EQ(JQVIterGetCurrent(e.env, e.err, itr, &elem, &ind), 0);
  EXPECT_EQ(tag(elem), 0);
  std::vector<int> seen;
  int32_t eoc = -1;
  // The guard bounds the walk, so an end flag that never comes fails the checks below and does not
  // hang the test.
  for (int guard = 0; guard < 10; guard++) {
    ASSERT_EQ(JQVIterNext(e.env, e.err, itr, &elem, &ind, &eoc), 0);
    // The flag is tested before the element is used, because the step that reports the end brings
    // no new element.
    if (eoc != 0) break;
    seen.push_back(tag(elem));
    ASSERT_NE(ind, nullptr);
    void *cur = nullptr;
    // After a step the current element is the one just returned, at the same address.
    EXPECT_EQ(JQVIterGetCurrent(e.env, e.err, itr, &cur, nullptr), 0);
    EXPECT_EQ(cur, elem);
  }
  EXPECT_EQ(eoc, 1);
  EXPECT_EQ(seen, (std::vector<int>{0, 2, 3}));
  // Past the end the flag stays set and the call still succeeds.
  EXPECT_EQ(JQVIterNext(e.env, e.err, itr, &elem, nullptr, &eoc), 0);
  EXPECT_EQ(eoc, 1);
  // Backwards from the last element.
  std::vector<int> back;
  int32_t boc = -1;
  for (int guard = 0; guard < 10; guard++) {
    ASSERT_EQ(JQVIterPrev(e.env, e.err, itr, &elem, nullptr, &boc), 0);
    if (boc != 0) break;
    back.push_back(tag(elem));
  }
  EXPECT_EQ(boc, 1);
  // Running past the end leaves the position on the last element, so the first step back from 3
  // gives 2 and the 3 itself is not returned again.
  EXPECT_EQ(back, (std::vector<int>{2, 0}));
  // Init starts over.
  ASSERT_EQ(JQVIterInit(e.env, e.err, t, itr), 0);
  EXPECT_EQ(JQVIterNext(e.env, e.err, itr, &elem, nullptr, &eoc), 0);
  EXPECT_EQ(eoc, 0);
  EXPECT_EQ(tag(elem), 0);

  EXPECT_EQ(JQVIterDelete(e.env, e.err, &itr), 0);
  // Delete clears the caller's pointer, which lets the same variable take the next iterator.
  EXPECT_EQ(itr, nullptr);
  // Over an empty collection there is no current element; next ends at
  // once and previous is at the beginning.
  kolcol *empty = e.numbers(KOLCTITBL, 0);
  ASSERT_EQ(JQVIterCreate(e.env, e.err, empty, &itr), 0);
  // Points at a local variable, so that the failing call can be shown to store nothing.
  elem = &eoc;
  EXPECT_EQ(JQVIterGetCurrent(e.env, e.err, itr, &elem, &ind), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOOF_E_NOELEMENT);
  EXPECT_EQ(elem, &eoc) << "nothing stored";
  EXPECT_EQ(JQVIterNext(e.env, e.err, itr, &elem, &ind, &eoc), 0);
  EXPECT_EQ(eoc, 1);
  EXPECT_EQ(JQVIterPrev(e.env, e.err, itr, &elem, &ind, &boc), 0);
  EXPECT_EQ(boc, 1);
  EXPECT_EQ(JQVIterDelete(e.env, e.err, &itr), 0);
  // A null iterator is accepted and stays null.
  EXPECT_EQ(JQVIterDelete(e.env, e.err, &itr), 0);
  EXPECT_EQ(itr, nullptr);
}

// The iterator lives in the collection's duration and goes back to it on
// delete: the duration's heap holds what it held before.
TEST(ObjectIteratorCalls, DeleteGivesTheIteratorBack) {
  CollEnv e;
  kolcol *t = e.numbers(KOLCTVARY, 2, 4);
  kghds *heap = kohghp(e.ctx(), KOHD_SESSION);
  // Measured after the collection is made, since that lives in the same heap and would otherwise
  // count as part of the iterator.
  const size_t before = kghnsp(e.ctx(), heap);
  JQVIter *itr = nullptr;
  ASSERT_EQ(JQVIterCreate(e.env, e.err, t, &itr), 0);
  // Only a lower bound, as the heap may use more than the record's own size; after the delete the
  // figure must match exactly.
  EXPECT_GE(kghnsp(e.ctx(), heap), before + sizeof(kolcitr));
  ASSERT_EQ(JQVIterDelete(e.env, e.err, &itr), 0);
  EXPECT_EQ(kghnsp(e.ctx(), heap), before);
}

// An iterator over a collection that changed under it finds its way by
// index: the element at its position deleted is no current element, and a
// collection emptied (its pages freed, their memory taken by another
// collection's elements) and filled again is walked from the position's
// index in the new elements.
TEST(ObjectIteratorCalls, IteratorSurvivesChangesToItsCollection) {
  CollEnv e;
  kolcol *t = e.numbers(KOLCTNTBL, 3);
  JQVIter *itr = nullptr;
  ASSERT_EQ(JQVIterCreate(e.env, e.err, t, &itr), 0);
  void *elem = nullptr;
  int32_t eoc = 0;
  // The first step returns element 0 and the second element 1, which puts the position on the
  // element about to be deleted.
  ASSERT_EQ(JQVIterNext(e.env, e.err, itr, &elem, nullptr, &eoc), 0);
  ASSERT_EQ(JQVIterNext(e.env, e.err, itr, &elem, nullptr, &eoc), 0);
  ASSERT_EQ(tag(elem), 1);
  ASSERT_EQ(JQVTableDelete(e.env, e.err, 1, t), 0);
  void *cur = &eoc;
  EXPECT_EQ(JQVIterGetCurrent(e.env, e.err, itr, &cur, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOOF_E_NOELEMENT);
  EXPECT_EQ(cur, &eoc);
  // The position survives the loss of its element, so the next step goes on from index 1 to index
  // 2.
  ASSERT_EQ(JQVIterNext(e.env, e.err, itr, &elem, nullptr, &eoc), 0);
  EXPECT_EQ(eoc, 0);
  EXPECT_EQ(tag(elem), 2);

  // Trim counts the hole: the logical size is still 3 although only two elements are left, so 3
  // empties the table. The iterator's position stays at index 2.
  ASSERT_EQ(JQVCollTrim(e.env, e.err, 3, t), 0);
  // Filled before the table is refilled, so that it can take the freed memory. Its tags start at
  // 100 and the table's at 10, so an iterator following a stale address would give itself away.
  kolcol *other = e.numbers(KOLCTNTBL, 0);
  for (uint8_t i = 0; i < 4; i++) {
    const Number v = number(static_cast<uint8_t>(100 + i));
    ASSERT_EQ(JQVCollAppend(e.env, e.err, &v, nullptr, other), 0);
  }
  for (uint8_t i = 0; i < 4; i++) {
    const Number v = number(static_cast<uint8_t>(10 + i));
    ASSERT_EQ(JQVCollAppend(e.env, e.err, &v, nullptr, t), 0);
  }
  // The refilled table holds tags 10 to 13 at indexes 0 to 3, so index 2 gives 12, the next step
  // 13 and the step back 12 again.
  ASSERT_EQ(JQVIterGetCurrent(e.env, e.err, itr, &cur, nullptr), 0);
  EXPECT_EQ(tag(cur), 12) << "the new element at the position's index";
  ASSERT_EQ(JQVIterNext(e.env, e.err, itr, &elem, nullptr, &eoc), 0);
  ASSERT_EQ(eoc, 0);
  EXPECT_EQ(tag(elem), 13);
  // The end flag variable is reused here for the beginning flag.
  ASSERT_EQ(JQVIterPrev(e.env, e.err, itr, &elem, nullptr, &eoc), 0);
  ASSERT_EQ(eoc, 0);
  EXPECT_EQ(tag(elem), 12);
  EXPECT_EQ(JQVIterDelete(e.env, e.err, &itr), 0);
}

TEST(ObjectIteratorCalls, CreateWithANullCollectionMakesNothing) {
  CollEnv e;
  JQVIter *itr = nullptr;
  // The output pointer is valid, so the refusal can only concern the collection.
  EXPECT_EQ(JQVIterCreate(e.env, e.err, nullptr, &itr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  EXPECT_EQ(itr, nullptr);
}

// A collection known only by a REF that cannot be loaded makes no
// iterator: the load's internal error, and nothing stored.
TEST(ObjectIteratorCalls, CreateOverACollectionWithoutStorageFails) {
  CollEnv e;
  // Only the kind and the duration are filled in; everything else stays zero, so the record has
  // neither storage nor a usable REF to load it from.
  kolcol rec = {};
  rec.collmd_kolcol.coltyp_kolcmd = KOLCTNTBL;
  rec.collmd_kolcol.duration_kolcmd = KOHD_SESSION;
  JQVIter *itr = nullptr;
  EXPECT_EQ(JQVIterCreate(e.env, e.err, &rec, &itr), KOOF_ERROR);
  std::string text;
  EXPECT_EQ(e.error(&text), 21500) << "internal error";
  // The outer code 21500 covers internal errors in general, so the text is searched for the number
  // that tells this one apart.
  EXPECT_NE(text.find("19708"), std::string::npos) << text;
  EXPECT_EQ(itr, nullptr);
}

}  // namespace
}  // namespace callif
