// The segmented-array tests' context: the heap test context with a heap for
// the arrays, an extent source that can be told to refuse after a number
// of extents, and counts of the heap's chunks by kind.
#ifndef MORVEX_TESTS_KERNEL_SEGARRAY_FIXTURE_H
#define MORVEX_TESTS_KERNEL_SEGARRAY_FIXTURE_H

#include <map>
#include <string>

#include "kernel/heap/heap_fixture.h"
#include "kernel/segarray/segmented_array.h"

namespace segtest {

// Extents left before the source refuses; negative: never.
inline int extents_left = -1;

inline void* counting_alloc(kgsmp* ctx, kghds* h, size_t size, size_t minsz, int32_t* outsz, void** outptr,
                            uint32_t flags, void* data, const char* name) {
  if (extents_left == 0) {
    *outsz = 0;
    return nullptr;
  }
  if (extents_left > 0) extents_left--;
  return heaptest::source_alloc(ctx, h, size, minsz, outsz, outptr, flags, data, name);
}

class SegTest : public heaptest::HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    extents_left = -1;
    mv[KGSMV_INDEX(KGSMV_PGA)].kgsmvxal = counting_alloc;
    h = heap({64, 1024, 8192}, KGH_FREEABLE, 65536, nullptr, "arrays");
  }
  static void count_chunk(kgsmp*, kghds*, void* arg, kghhd*, size_t, const char* kind, const char*, uint32_t,
                          kghds*) {
    (*static_cast<std::map<std::string, int>*>(arg))[kind]++;
  }
  std::map<std::string, int> chunks() {
    std::map<std::string, int> m;
    kghscn(ctx, h, count_chunk, &m);
    return m;
  }
  kghds* h = nullptr;
};

}  // namespace segtest

#endif  // MORVEX_TESTS_KERNEL_SEGARRAY_FIXTURE_H
