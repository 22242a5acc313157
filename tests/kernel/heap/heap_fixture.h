// The heap tests' context: the kernel test context with a memory service
// vector whose process-extent pair records every request and can be told
// to refuse, a notification callback, and a checker that walks a heap's
// extents and free lists.
#ifndef MORVEX_TESTS_KERNEL_HEAP_FIXTURE_H
#define MORVEX_TESTS_KERNEL_HEAP_FIXTURE_H

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/os/os_alloc.h"
#include "kernel/heap/heap_internal.h"
#include "kernel/kernel_fixture.h"

namespace heaptest {

// The type of the recreatable chunks of the tests' type vectors.
inline constexpr uint16_t kType = KGSMV_KGLHDD;

// The sizes that follow from the records on this platform; the expected
// values below are written out from them.
static_assert(sizeof(kghfc) == 32 && sizeof(kghfm) == 32 && sizeof(kghpm) == 32);
static_assert(sizeof(kghrc) == 48 && sizeof(kghex) == 16 && KGH_MINCHUNK == 32);

// The extent source of the test memory vector.
struct Source {
  std::vector<size_t> asked;   // sizes asked, in order
  std::set<void*> live;        // extents handed out and not freed
  bool refuse = false;
  struct Note {
    void* area;
    int allocated;
    size_t size;
    uint32_t cls;
  };
  std::vector<Note> notes;     // allocation notifications
};
inline Source* source = nullptr;

inline void* source_alloc(kgsmp*, kghds*, size_t size, size_t, int32_t* outsz, void** outptr,
                          uint32_t, void*, const char*) {
  source->asked.push_back(size);
  if (source->refuse) {
    *outsz = 0;
    return nullptr;
  }
  void* p = aligned_alloc(KGH_GRAIN, (size + KGH_GRAIN - 1) / KGH_GRAIN * KGH_GRAIN);
  source->live.insert(p);
  *outptr = p;
  *outsz = static_cast<int32_t>(size);
  return p;
}

inline void source_free(kgsmp*, kghds*, void** cell, uint32_t, const char*) {
  EXPECT_EQ(source->live.erase(*cell), 1u) << "extent freed that was not handed out";
  free(*cell);
  *cell = nullptr;
}

inline void source_note(kgsmp*, kghds*, void* area, int allocated, size_t size, uint32_t cls,
                        const char*) {
  source->notes.push_back({area, allocated, size, cls});
}

// Memory-vector offset of the notification callback in the test vector.
constexpr int16_t kNoteOffset = 40;

class HeapTest : public kerneltest::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    source = &src;
    for (int i = 0; i < KPGMSFV_ENTRIES; i++) mv[i] = kpgmsfv[i];
    mv[KGSMV_INDEX(KGSMV_PGA)].kgsmvxal = source_alloc;
    mv[KGSMV_INDEX(KGSMV_PGA + KGSMV_UNIT)].kgsmvxfr = source_free;
    mv[KGSMV_INDEX(kNoteOffset)].kgsmvstt = source_note;
    cell = mv;
    vec.kgsfvslt[KGSF_MSFP].kgsfvmsp = &cell;
  }
  void TearDown() override {
    // Sub-heaps before their parents.
    for (auto it = heaps.rbegin(); it != heaps.rend(); ++it) kghfrh(ctx, (*it)->get());
    heaps.clear();
    EXPECT_TRUE(src.live.empty()) << "extents left behind";
    source = nullptr;
    KernelTest::TearDown();
  }

  // A heap of the given buckets, extents from the test source (or from a
  // parent heap), owned by the test.
  kghds* heap(std::vector<size_t> sizes, uint32_t cls = KGH_FREEABLE, size_t ext = 4096,
              kghds* parent = nullptr, const char* name = "test heap", uint32_t options = 0) {
    std::vector<uint32_t> classes(sizes.size(), cls);
    heaps.push_back(std::make_unique<kerneltest::HeapMem>(static_cast<int>(sizes.size())));
    kghds* h = heaps.back()->get();
    kghini(ctx, h, ext, parent, parent != nullptr ? KGSMV_NONE : KGSMV_PGA, KGSMV_NONE, KGSMV_NONE,
           static_cast<int>(sizes.size()), sizes.data(), classes.data(), options, name);
    return h;
  }

  static kghhd* chunk_of(void* area, size_t hdr = sizeof(kghfc)) { return kghhdof(area, hdr); }
  static size_t chunk_size(void* area, size_t hdr = sizeof(kghfc)) { return kghsize(chunk_of(area, hdr)); }

  // Free chunks on the lists.
  static std::vector<kghhd*> listed(kghds* h) {
    std::vector<kghhd*> out;
    kghbk* bk = kghbkts(h);
    for (int b = 0; b < h->kghdsfrn; b++) {
      for (kghlk* l = bk[b].kghbkfre.kghlknxt; l != &bk[b].kghbkfre; l = l->kghlknxt) {
        out.push_back(&kghfrof(l)->kghfrhdr);
      }
    }
    return out;
  }

  // Walks every extent: the chunks tile it, back links agree, no two free
  // chunks touch, every free chunk is listed once in the right bucket.
  void check(kghds* h) {
    ASSERT_EQ(h->kghdsopc, KGHOP_NONE) << "an operation did not finish";
    std::set<kghhd*> free_walked;
    for (kghex* e = h->kghdsfst; e != nullptr; e = e->kghexnxt) {
      ASSERT_EQ(e->kghexdsc, h);
      kghhd* prev = nullptr;
      for (kghhd* c = kghfirst(e);; c = kghnext(c)) {
        ASSERT_TRUE(kghvalid(c->kghhdszf)) << "bad header at " << c;
        ASSERT_EQ(c->kghhdprv, prev);
        ASSERT_EQ(kghsize(c) % KGH_GRAIN, 0u);
        ASSERT_GE(kghsize(c), static_cast<uint32_t>(KGH_MINCHUNK));
        if (kghisfree(c)) {
          ASSERT_FALSE(prev != nullptr && kghisfree(prev)) << "adjacent free chunks";
          free_walked.insert(c);
        }
        prev = c;
        if (kghislast(c)) break;
      }
    }
    std::vector<kghhd*> lists = listed(h);
    std::set<kghhd*> on_lists(lists.begin(), lists.end());
    ASSERT_EQ(on_lists.size(), lists.size()) << "a chunk is listed twice";
    ASSERT_EQ(on_lists, free_walked);
    kghbk* bk = kghbkts(h);
    for (int b = 0; b < h->kghdsfrn; b++) {
      for (kghlk* l = bk[b].kghbkfre.kghlknxt; l != &bk[b].kghbkfre; l = l->kghlknxt) {
        ASSERT_EQ(kghbkt(h, kghsize(&kghfrof(l)->kghfrhdr)), b);
      }
    }
  }

  Source src;
  kgsmve mv[KPGMSFV_ENTRIES]{};
  const kgsmve* cell = nullptr;
  std::vector<std::unique_ptr<kerneltest::HeapMem>> heaps;
};

}  // namespace heaptest

#endif  // MORVEX_TESTS_KERNEL_HEAP_FIXTURE_H
