// The object calls on objects of the objects' fake data manager, pinned
// by REF through a service context's connection: pinning and its argument
// checks, marking and unmarking, the flag questions, and the refusal of an
// environment kept to the first connection.
#include <stdint.h>

#include "callif/objects/cached_objects_fixture.h"
#include "morvex/cache_calls.h"
#include "objects/heap/object_heap.h"

namespace callif {
namespace {

// Adds nothing to the base; the derived name only gives these tests a suite of their own, while
// pinned, dirty, store and con are inherited.
class CachedObjectCalls : public CachedObjects {};

TEST_F(CachedObjectCalls, PinMarkAndUnmark) {
  void* object = pinned(5, 55);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(*static_cast<int32_t*>(object), 55);
  // Starts at a value that none of the questions is expected to answer, so a call that succeeds
  // without storing its answer fails the comparison.
  int32_t word = -1;
  EXPECT_EQ(JQVObjectExists(e.env, e.err, object, &word), 0);
  EXPECT_EQ(word, 1);
  EXPECT_EQ(JQVObjectIsLocked(e.env, e.err, object, &word), 0);
  EXPECT_EQ(word, 0);
  EXPECT_EQ(dirty(object), 0);
  ASSERT_EQ(JQVObjectMarkUpdate(e.env, e.err, object), 0) << e.error();
  EXPECT_EQ(dirty(object), 1);
  // The variable still holds 0 from the lock question, so the 1 expected next can only come from
  // this call.
  EXPECT_EQ(JQVObjectIsDirtied(e.env, e.err, object, &word), 0);
  EXPECT_EQ(word, 1);
  ASSERT_EQ(JQVObjectUnmark(e.env, e.err, object), 0) << e.error();
  EXPECT_EQ(dirty(object), 0);
  // This gives back the one pin that pinned() took, so the reset after it has no pin of this test
  // left to drop and must still succeed.
  EXPECT_EQ(JQVObjectUnpin(e.env, e.err, object), 0) << e.error();
  EXPECT_EQ(JQVObjectPinCountReset(e.env, e.err, object), 0) << e.error();
  EXPECT_EQ(e.error(), -77) << "nothing recorded";
}

TEST_F(CachedObjectCalls, UnmarkingWhatIsNotCachedChangesNothing) {
  void* plain = nullptr;
  ASSERT_EQ(protect(ctx, [&] { plain = kohalm(ctx, 16, KOHD_SESSION, "not cached", nullptr, nullptr); }), 0);
  // A marker in the first byte shows whether unmarking wrote to memory that never went through a
  // pin.
  static_cast<uint8_t*>(plain)[0] = 0x5a;
  EXPECT_EQ(JQVObjectUnmark(e.env, e.err, plain), 0);
  EXPECT_EQ(static_cast<uint8_t*>(plain)[0], 0x5a);
  EXPECT_EQ(e.error(), -77);
  EXPECT_EQ(protect(ctx, [&] { kohfrm(ctx, plain, "not cached", nullptr, nullptr); }), 0);
}

TEST_F(CachedObjectCalls, PinChecksItsArguments) {
  store.objects[objtest::object_ref(5)].value = 55;
  objtest::Ref ref(5, con);
  // Zero-filled, the record exists but its body pointer is null, which must be refused at the same
  // position as a missing record.
  korfc null_ref = {};
  // Each row spoils one argument and keeps the others acceptable. Positions count from 1 with the
  // environment first, so the REF is 3, the duration 6, the lock 7 and the output pointer 8.
  const struct {
    JQVRef* ref;
    JQVDuration pindur;
    uint32_t lock;
    bool out;
    int32_t position;
  } bad[] = {{nullptr, 10, 1, true, 3},  {&null_ref, 10, 1, true, 3}, {&ref.rec, 7, 1, true, 6},
             {&ref.rec, 10, 3, true, 7}, {&ref.rec, 10, 0, true, 7},   {&ref.rec, 10, 1, false, 8}};
  for (const auto& b : bad) {
    // Cleared for each row, so a pointer stored by a refused call shows up in that row. The last
    // row passes no output pointer at all.
    void* object = nullptr;
    EXPECT_EQ(JQVObjectPin(e.env, e.err, b.ref, nullptr, JQV_PIN_ANY, b.pindur, b.lock, b.out ? &object : nullptr),
              KOOF_ERROR);
    EXPECT_EQ(e.position(), b.position) << "duration " << b.pindur << " lock " << b.lock;
    EXPECT_EQ(object, nullptr);
  }
  int32_t word = 0;
  EXPECT_EQ(JQVObjectUnpin(e.env, e.err, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  EXPECT_EQ(JQVObjectIsDirty(e.env, e.err, nullptr, &word), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  // The address of word is no object; it only has to be non-null, so that the missing output
  // pointer is the argument refused.
  EXPECT_EQ(JQVObjectIsLoaded(e.env, e.err, &word, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  EXPECT_EQ(JQVObjectUnpin(e.env, nullptr, &word), KOOF_INVALID);
}

TEST_F(CachedObjectCalls, AnEnvironmentKeptToTheFirstConnectionChangesNothing) {
  void* object = pinned(6, 66);
  ASSERT_NE(object, nullptr);
  kpdGH* g = gh(e.env);
  g->Flags_kpdGH |= 0x4;
  EXPECT_EQ(JQVObjectMarkUpdate(e.env, e.err, object), KOOF_ERROR);
  EXPECT_EQ(e.error(), 24350);
  // The flag is cleared before dirty() asks, so that the question itself is put in the ordinary
  // environment and shows the refused mark left no trace.
  g->Flags_kpdGH &= ~0x4u;
  EXPECT_EQ(dirty(object), 0);
}

}  // namespace
}  // namespace callif
