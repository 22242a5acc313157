// The object calls' environment over objects of the objects' fake data
// manager: objects stored with a value and pinned by REF through a service
// context's connection, and their dirty flag read back.
#ifndef MORVEX_TESTS_CALLIF_OBJECTS_CACHED_OBJECTS_FIXTURE_H
#define MORVEX_TESTS_CALLIF_OBJECTS_CACHED_OBJECTS_FIXTURE_H

#include <stdint.h>

#include "callif/objects/type_calls_fixture.h"
#include "morvex/cache_calls.h"

namespace callif {

class CachedObjects : public TypeCalls {
 protected:
  // Object n, stored with the value, pinned in the session.
  void* pinned(uint32_t n, int32_t value) {
    store.objects[objtest::object_ref(n)].value = value;
    objtest::Ref ref(n, con);
    void* object = nullptr;
    EXPECT_EQ(JQVObjectPin(e.env, e.err, &ref.rec, nullptr, JQV_PIN_ANY, JQV_DURATION_SESSION, JQV_LOCK_NONE,
                           &object),
              0)
        << e.error();
    return object;
  }
  int32_t dirty(void* object) {
    int32_t word = -1;
    EXPECT_EQ(JQVObjectIsDirty(e.env, e.err, object, &word), 0) << e.error();
    return word;
  }
};

}  // namespace callif

#endif  // MORVEX_TESTS_CALLIF_OBJECTS_CACHED_OBJECTS_FIXTURE_H
