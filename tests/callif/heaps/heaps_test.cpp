// Handle heaps, process mode and memory, and the cursor layer's heap. The
// process mode and the recorded callbacks are process-wide: those tests
// run in a child process each.
#include <string.h>

#include <iterator>
#include <string>

#include "callif/callif_fixture.h"
#include "core/child_check.h"
#include "core/os/os_alloc.h"

namespace {

using callif::Counting;
using callif::Env;
using callif::gh;

TEST(HandleHeaps, SizeZeroGivesNullAndLeavesTheHeapAlone) {
  Env e;
  kghds *heap = &e.env->Gen_kpdEnv.Heap_kpdGHH->kpgmdsds;
  kpdGH *svc = nullptr;
  // The error handle already took the first extent; remember the heap.
  kghex *first = heap->kghdsfst;
  const uint32_t before = callif::env_heap_bytes(e.env, e.err);
  EXPECT_EQ(kpuhhalo(gh(e.env), 0, "nothing"), nullptr);
  EXPECT_EQ(kpuhhalouc(gh(e.env), 0, "nothing"), nullptr);
  EXPECT_EQ(kpuhhalp(gh(e.env), 0, "nothing"), nullptr);
  EXPECT_EQ(kpuhhalpuc(gh(e.env), 0, "nothing"), nullptr);
  EXPECT_EQ(kpuhhasa(gh(e.env), 0, "nothing"), nullptr);
  EXPECT_EQ(heap->kghdsfst, first);
  EXPECT_EQ(callif::env_heap_bytes(e.env, e.err), before);
  // A handle without a heap of its own allocates from its parent's.
  svc = e.alloc(KPU_HTYPE_SVCCTX);
  EXPECT_EQ(kpuhhheap(svc), heap);
  void *p = kpuhhalo(svc, 40, "in the parent");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(kpuhhrlo(svc, p, 0, "nothing"), nullptr);
  kpuhhfre(svc, p, "in the parent");
  EXPECT_EQ(kpufhndl(svc, KPU_HTYPE_SVCCTX), 0);
}

TEST(HandleHeaps, ClearedAndUnclearedGrowAndPermanent) {
  Env e;
  kpdGH *stm = e.alloc(KPU_HTYPE_STMT);
  auto *a = static_cast<uint8_t *>(kpuhhalo(stm, 300, "cleared"));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 300; i++) ASSERT_EQ(a[i], 0) << i;
  memset(a, 0x33, 300);
  auto *b = static_cast<uint8_t *>(kpuhhrlo(stm, a, 5000, "grown"));
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 300; i++) ASSERT_EQ(b[i], 0x33) << i;
  auto *c = static_cast<uint8_t *>(kpuhhalp(stm, 64, "permanent"));
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 64; i++) ASSERT_EQ(c[i], 0) << i;
  EXPECT_NE(kpuhhalouc(stm, 64, "uncleared"), nullptr);
  EXPECT_NE(kpuhhalpuc(stm, 64, "uncleared permanent"), nullptr);
  kpuhhfrp();
  kpuhhfre(stm, b, "grown");
  EXPECT_EQ(kpufhndl(stm, KPU_HTYPE_STMT), 0);
}

// Blocks tied to a mark go when the heap is released back to it.
TEST(HandleHeaps, MarksReleaseWhatIsTiedToThem) {
  Env e;
  kpdGH *dsc = e.alloc(KPU_HTYPE_DESCRIBE);
  kghds *heap = &reinterpret_cast<kpdGHH *>(dsc)->Heap_kpdGHH->kpgmdsds;
  kghmk *m = kpuhhmrk(dsc);
  ASSERT_NE(m, nullptr);
  // Bytes in freeable chunks of the heap.
  const size_t used_before = kghnsp(e.env->pga_kpdEnv, heap);
  for (int i = 0; i < 10; i++) {
    void *p = kpuhhalo(dsc, 200, "tied");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(kpuhhmkf(dsc, m, p), 0);
  }
  EXPECT_GE(kghnsp(e.env->pga_kpdEnv, heap), used_before + 2000);
  EXPECT_EQ(kpuhhrsm(dsc, m), 0);
  EXPECT_EQ(kghnsp(e.env->pga_kpdEnv, heap), used_before);
  EXPECT_EQ(heap->kghdsmrk, nullptr);
  // Back to the most recent mark, and with none there is nothing to do.
  kghmk *m2 = kpuhhmrk(dsc);
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(kpuhhrsp(dsc), 0);
  EXPECT_EQ(heap->kghdsmrk, nullptr);
  EXPECT_EQ(kpuhhrsp(dsc), 0);
  EXPECT_EQ(kpufhndl(dsc, KPU_HTYPE_DESCRIBE), 0);
}

TEST(HandleHeaps, SegmentedArrays) {
  Env e;
  kpdGH *srv = e.alloc(KPU_HTYPE_SERVER);
  kghsseg *a = kpuhhasa(srv, 100000, "image");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->nitems_kghsseg, 100000u);
  EXPECT_EQ(a->sgitems_kghsseg, 1024u);
  EXPECT_EQ(a->szitem_kghsseg, 1u);
  EXPECT_EQ(a->heap_kghsseg, kpuhhheap(srv));
  auto *item = static_cast<uint8_t *>(kghssgmm(e.env->pga_kpdEnv, a, 5000));
  ASSERT_NE(item, nullptr);
  *item = 9;
  EXPECT_EQ(kpuhhfsa(srv, a, "image"), 0);
  EXPECT_EQ(kpufhndl(srv, KPU_HTYPE_SERVER), 0);
}

TEST(HandleHeaps, HeapInitialisationNeedsAContextAndAParent) {
  Env e;
  kpdGH *stm = e.alloc(KPU_HTYPE_STMT);
  // A statement whose parent has no heap of its own has nowhere to live.
  kpdGH *saved = stm->Parent_kpdGH;
  stm->Parent_kpdGH = gh(e.err);
  stm->GenFlg_kpdGH &= static_cast<uint8_t>(~KPU_GEN_OWNHEAP);
  EXPECT_EQ(kpuhhini(stm), 24311);
  EXPECT_EQ(stm->GenFlg_kpdGH & KPU_GEN_OWNHEAP, 0);
  stm->Parent_kpdGH = saved;
  stm->GenFlg_kpdGH |= KPU_GEN_OWNHEAP;
  kgsmp *ctx = e.env->pga_kpdEnv;
  e.env->pga_kpdEnv = nullptr;
  EXPECT_EQ(kpuhhini(stm), 24311);
  e.env->pga_kpdEnv = ctx;
  EXPECT_EQ(kpufhndl(stm, KPU_HTYPE_STMT), 0);
}

// Running out of memory in any allocation of a statement's set-up gives
// 1019 in the environment and leaves nothing allocated: with the
// environment's heap filled to different points first, the failing
// allocation is the record's extent, or later the extent of the
// statement's own heap (after its record was carved).
TEST(HandleHeaps, EveryFailedAllocationOfAStatementIsClean) {
  expect_in_child([] {
    CHILD_CHECK(kpupin(0, Counting::context(), Counting::alloc, Counting::realloc_, Counting::release) == 0);
    for (size_t pad = 0; pad <= 4000; pad += 250) {
      bool succeeded = false;
      for (long n = 1; n < 10 && !succeeded; n++) {
        kpdEnv *env = nullptr;
        CHILD_CHECK(kpuinit(&env, 0, 0, nullptr, 1) == 0);
        if (pad != 0) CHILD_CHECK(kpuhhalo(gh(env), pad, "padding") != nullptr);
        kghds *heap = &env->Gen_kpdEnv.Heap_kpdGHH->kpgmdsds;
        const size_t used = kghnsp(env->pga_kpdEnv, heap);
        Counting::fail_at = Counting::calls + n;
        kpdGH *stm = reinterpret_cast<kpdGH *>(0x1);
        const int32_t rc = kpughndl(gh(env), &stm, KPU_HTYPE_STMT, 0, nullptr);
        Counting::fail_at = 0;
        if (rc == 0) {
          succeeded = true;
          CHILD_CHECK(kpufhndl(stm, KPU_HTYPE_STMT) == 0);
        } else {
          CHILD_CHECK(rc == KPU_ERROR);
          CHILD_CHECK(stm == nullptr || stm == reinterpret_cast<kpdGH *>(0x1));
          CHILD_CHECK(callif::env_error(env) == 1019);
          CHILD_CHECK(kghnsp(env->pga_kpdEnv, heap) == used);
        }
        CHILD_CHECK(kpufhndl(gh(env), KPU_HTYPE_ENV) == 0);
        CHILD_CHECK(Counting::live == 0);
      }
      CHILD_CHECK(succeeded);
    }
  });
}

TEST(ProcessMode, TheFirstModeStays) {
  expect_in_child([] {
    CHILD_CHECK(kpummtsf() == 0 && kpummobj() == 0);
    CHILD_CHECK(kpummModeInit(KPUMM_OBJECT) == 0);
    CHILD_CHECK(kpummModeInit(KPUMM_THREADED) == 0);
    CHILD_CHECK(kpummobj() == KPUMM_OBJECT);
    CHILD_CHECK(kpummtsf() == 0);
    CHILD_CHECK(kpummSltsCtx() == nullptr);
    kpummst *gl = nullptr;
    CHILD_CHECK(kpummgg(&gl) == 0 && gl != nullptr && gl->inited_kpumm == 1);
    // Initialisation with mode bits other than threaded and objects.
    CHILD_CHECK(kpupin(4, nullptr, nullptr, nullptr, nullptr) == KPU_ERROR);
  });
  expect_in_child([] {
    CHILD_CHECK(kpupin(KPUMM_THREADED, nullptr, nullptr, nullptr, nullptr) == 0);
    CHILD_CHECK(kpummtsf() == KPUMM_THREADED);
    CHILD_CHECK(kpummSltsCtx() != nullptr);
    CHILD_CHECK(strcmp(kpummglstr(), "kpumm heap") == 0);
  });
}

TEST(ProcessMode, CallbacksAreAllOrNone) {
  expect_in_child([] {
    CHILD_CHECK(kpummpin(Counting::context(), Counting::alloc, Counting::release, Counting::realloc_, "mine") == 0);
    const struct {
      kpummalocf a;
      kpummfreef f;
      kpummralocf r;
    } partial[] = {
        {Counting::alloc, nullptr, nullptr},
        {nullptr, Counting::release, nullptr},
        {nullptr, nullptr, Counting::realloc_},
        {Counting::alloc, Counting::release, nullptr},
    };
    for (const auto &p : partial) {
      CHILD_CHECK(kpummpin(nullptr, p.a, p.f, p.r, "other") == 24321);
    }
    // The first settings are still in force.
    CHILD_CHECK(strcmp(kpummglstr(), "mine") == 0);
    const long calls = Counting::calls;
    void *m = kpummealloc(32);
    CHILD_CHECK(m != nullptr && Counting::calls == calls + 1 && Counting::live == 1);
    kpummefree(m);
    CHILD_CHECK(Counting::live == 0);
    void *r = kpummralocfp(Counting::context(), nullptr, 16);
    CHILD_CHECK(r != nullptr && Counting::live == 1);
    kpummfreefp(Counting::context(), r);
    CHILD_CHECK(Counting::live == 0);
  });
}

TEST(ProcessMode, TheNameKeeps29Characters) {
  expect_in_child([] {
    const std::string forty(40, 'n');
    CHILD_CHECK(kpummpin(nullptr, nullptr, nullptr, nullptr, (forty + "").c_str()) == 0);
    CHILD_CHECK(std::string(kpummglstr()) == std::string(29, 'n'));
    CHILD_CHECK(kpummpin(nullptr, nullptr, nullptr, nullptr, "short") == 0);
    CHILD_CHECK(std::string(kpummglstr()) == "short");
  });
}

// The cursor layer's first allocation replaces the program's callbacks by
// none: later environments come from the system, but one made before goes
// back through the callback that allocated it, extents included.
TEST(ProcessMode, CursorHeapDropsTheCallbacksButNotTheirMemory) {
  expect_in_child([] {
    CHILD_CHECK(kpupin(0, Counting::context(), Counting::alloc, Counting::realloc_, Counting::release) == 0);
    Env before;
    kpdGH *stm = before.alloc(KPU_HTYPE_STMT);
    CHILD_CHECK(kpuhhalo(stm, 10000, "extents of the program's memory") != nullptr);
    CHILD_CHECK(Counting::live > 0);
    const long live = Counting::live;

    void *block = kpumgs(nullptr, 100, "cursor layer");
    CHILD_CHECK(block != nullptr);
    const uint8_t *bytes = static_cast<const uint8_t *>(block);
    for (int i = 0; i < 100; i++) CHILD_CHECK(bytes[i] == 0);
    CHILD_CHECK(strcmp(kpummglstr(), "initializing upi") == 0);
    CHILD_CHECK(Counting::live == live);
    kpumfs(nullptr, block, "cursor layer");
    CHILD_CHECK(kpumin() == 0);

    {
      Env after;
      after.alloc(KPU_HTYPE_STMT);
      CHILD_CHECK(Counting::live == live);
    }
    // Heap extents and the environment itself go back to the program.
    CHILD_CHECK(kpufhndl(stm, KPU_HTYPE_STMT) == 0);
    CHILD_CHECK(kpufhndl(gh(before.env), KPU_HTYPE_ENV) == 0);
    before.env = nullptr;
    CHILD_CHECK(Counting::live == 0);
  });
}

TEST(ProcessMode, CursorHeapBeforeUseFreesNothing) {
  expect_in_child([] {
    char outside[8];
    kpumfs(nullptr, outside, "not ours");
    CHILD_CHECK(kpumin() == 0);
    CHILD_CHECK(kpumin() == 0);
  });
}

// The usable length and the comment of a cursor-heap block, from the header
// of the freeable chunk in front of it.
const kghfc *cursor_chunk(const void *block) {
  return reinterpret_cast<const kghfc *>(static_cast<const char *>(block) - sizeof(kghfc));
}
size_t cursor_usable(const void *block) {
  return (cursor_chunk(block)->kghfchdr.kghhdszf & KGHHD_SIZEMASK) - sizeof(kghfc);
}
bool all_zero(const void *block, size_t n) {
  const auto *b = static_cast<const uint8_t *>(block);
  for (size_t i = 0; i < n; i++) {
    if (b[i] != 0) return false;
  }
  return true;
}

// Blocks released and asked for again, of the sizes a cursor's bind records
// and names take and of others, many at a time: each comes back cleared over
// its whole usable length, at least as long as asked, named by its latest
// request, and no block is handed out twice.
TEST(ProcessMode, CursorHeapBlocksReleasedComeBackClearedAndOnce) {
  expect_in_child([] {
    const size_t sizes[] = {1, 8, 16, 31, 32, 33, 100, 232, 1000, 1024, 1025, 4004};
    constexpr int kBlocks = 40;
    for (int round = 0; round < 3; round++) {
      void *blocks[std::size(sizes)][kBlocks] = {};
      for (size_t s = 0; s < std::size(sizes); s++) {
        for (int i = 0; i < kBlocks; i++) {
          void *p = kpumgs(nullptr, sizes[s], round % 2 == 0 ? "even round" : "odd round");
          CHILD_CHECK(p != nullptr);
          const size_t usable = cursor_usable(p);
          CHILD_CHECK(usable >= sizes[s]);
          CHILD_CHECK(all_zero(p, usable));
          CHILD_CHECK(strcmp(cursor_chunk(p)->kghfccom, round % 2 == 0 ? "even round" : "odd round") == 0);
          for (size_t t = 0; t <= s; t++) {
            for (int j = 0; j < (t == s ? i : kBlocks); j++) CHILD_CHECK(blocks[t][j] != p);
          }
          blocks[s][i] = p;
          memset(p, 0xa5, usable);
        }
      }
      // Released in an order that mixes the sizes.
      for (int i = 0; i < kBlocks; i++) {
        for (size_t s = 0; s < std::size(sizes); s++) kpumfs(nullptr, blocks[s][(i * 7) % kBlocks], "released");
      }
    }
  });
}

// A block released twice is refused by the heap, whether or not the first
// release kept it for reuse.
TEST(ProcessMode, CursorHeapBlockReleasedTwiceIsRefused) {
  for (const size_t size : {size_t{8}, size_t{232}, size_t{4004}}) {
    EXPECT_DEATH(
        {
          void *p = kpumgs(nullptr, size, "twice");
          void *other = kpumgs(nullptr, size, "other");
          kpumfs(nullptr, p, "twice");
          kpumfs(nullptr, other, "other");
          kpumfs(nullptr, p, "twice");
          fprintf(stderr, "second release taken\n");
          _exit(0);
        },
        "")
        << size;
  }
}

TEST(ProcessMode, CursorHeapBlockCannotBeHad) {
  expect_in_child([] {
    // The language object is loaded first, so that the armed failure meets
    // the heap's own block.
    CHILD_CHECK(kpummpin(nullptr, nullptr, nullptr, nullptr, "x") == 0);
    slallocfailnth(1);
    CHILD_CHECK(kpumin() == 1019);
    CHILD_CHECK(kpumgs(nullptr, 10, "x") != nullptr);
  });
}

// Extents come from process memory with a header in front that says how
// to free them; the heap sees memory aligned for any type, even from an
// allocator that keeps only 8-byte alignment.
TEST(ProcessMode, ExtentsThroughTheProgramsCallbacks) {
  expect_in_child([] {
    CHILD_CHECK(kpummpin(Counting::context(), Counting::alloc, Counting::release, Counting::realloc_, "x") == 0);
    void *p = nullptr;
    int32_t size = 5;
    CHILD_CHECK(kpummapg(nullptr, nullptr, 4000, 4000, &size, &p, 0, nullptr, "x") == p);
    CHILD_CHECK(p != nullptr && size == 4000 && Counting::live == 1);
    CHILD_CHECK(reinterpret_cast<uintptr_t>(p) % KGH_GRAIN == 0);
    memset(p, 1, 4000);
    // The callbacks change; the extent still goes back where it came from.
    CHILD_CHECK(kpummpin(nullptr, nullptr, nullptr, nullptr, "y") == 0);
    kpummfpg(nullptr, nullptr, &p, 0, "x");
    CHILD_CHECK(p == nullptr && Counting::live == 0);
    // A failing allocation gives size 0 and no memory.
    CHILD_CHECK(kpummpin(Counting::context(), Counting::alloc, Counting::release, Counting::realloc_, "x") == 0);
    Counting::fail_at = Counting::calls + 1;
    size = 5;
    CHILD_CHECK(kpummapg(nullptr, nullptr, 64, 64, &size, &p, 0, nullptr, "x") == nullptr);
    CHILD_CHECK(size == 0 && p == nullptr);
  });
}

TEST(ProcessMode, LanguageOfTheEnvironment) {
  Env e;
  lxglo *glo = nullptr;
  lx_langid lang = nullptr;
  kpummgnls(gh(e.env), &glo, &lang, 0);
  EXPECT_EQ(glo, &e.env->glo_kpdEnv);
  EXPECT_EQ(lang, e.env->lxd_kpdEnv);
  kpummgnls(gh(e.env), &glo, &lang, 1);
  EXPECT_EQ(lang, e.env->nlxd_kpdEnv);
  auto *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  kpummgnls(gh(usr), &glo, &lang, 0);
  EXPECT_EQ(lang, e.env->lxd_kpdEnv);
  lxhnd own;
  usr->lxd_kpdUsr = &own;
  kpummgnls(gh(usr), &glo, &lang, 0);
  EXPECT_EQ(lang, &own);
  usr->lxd_kpdUsr = nullptr;
}

}  // namespace
