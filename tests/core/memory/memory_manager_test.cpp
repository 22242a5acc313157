// The memory manager's registration, generic operations, error recording,
// instance contexts and outsized-block list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory_check.h"
#include "core/memory_fixture.h"

namespace {

using MemoryManager = MemoryTest;

// Exercises the memory manager against a fixture that supplies the meta context, the process
// context, the root heap and child heaps on request. Requests go either through the registered
// function table or straight to the manager's operations, and each outcome is judged by the return
// value together with the error stack, where entry 1 is the newest. Out-of-memory cases are
// produced by arming a failure counter before the call and setting it to 0 afterwards. Heaps made
// in a test are destroyed there, and structure checks or segment counts then show what went back.
// The text lookup serves the registration failure test.
const char *lmmstext(uint32_t sub) {
  switch (sub) {
    case 700: return "In lmmrist: Cannot init product descriptor";
    case 701: return "In lmmrist: Cannot init lmm context";
    case 702: return "In lmmrist: Cannot init priv inst context";
    case 703: return "In lmmrist: Cannot init primary context";
    case 704: return "In lmmrist: Cannot init root top heap";
    default: return "In lmmrist: Cannot init standard context";
  }
}

TEST_F(MemoryManager, RegistrationFillsTheMemorySlot) {
  const lslpd *pd = meta_.basic_lslmc[LSLMC_SLOT_MEM];
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->ctx_lslpd, ctx_);
  ASSERT_EQ(pd->cnt_lslpd, uint32_t{LMMARRSZ});
  for (uint32_t i = 0; i < LMMARRSZ; i++)
    EXPECT_EQ(pd->hdr_lslpd.funcs_lslpdh[i], lmmfun[i]);
  // The array has one element more than the LMMARRSZ published entries, and that last one is a
  // null terminator.
  EXPECT_EQ(lmmfun[LMMARRSZ], nullptr);
  // Callers go through the table with the descriptor's context.
  auto top = reinterpret_cast<lmmgtophpfn>(pd->hdr_lslpd.funcs_lslpdh[LMMPTOPHP]);
  // The table stores its entries under one generic function type, so each must be cast back to its
  // real signature before the call.
  auto alloc = reinterpret_cast<lmmgmallocfn>(pd->hdr_lslpd.funcs_lslpdh[LMMPMALLOC]);
  auto release = reinterpret_cast<lmmgfreefn>(pd->hdr_lslpd.funcs_lslpdh[LMMPFREE]);
  auto hpsz = reinterpret_cast<lmmghpszfn>(pd->hdr_lslpd.funcs_lslpdh[LMMPHPSZ]);
  lmmhp *heap = top(ctx_);
  EXPECT_EQ(heap, root_);
  EXPECT_EQ(hpsz(), sizeof(lmmhp));
  void *p = alloc(ctx_, heap, 77, 0, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(release(ctx_, heap, p, 0), 0);
}

// Only 0 (set up) and 1 (take down) are accepted phases; a null meta context fails even with a
// valid phase.
TEST_F(MemoryManager, RegistrationRejectsOtherPhases) {
  EXPECT_EQ(lmmrist(&meta_, nullptr, 2), -1);
  EXPECT_EQ(lmmrist(&meta_, nullptr, -1), -1);
  EXPECT_EQ(lmmrist(nullptr, nullptr, 0), -1);
}

TEST_F(MemoryManager, RegistrationFailuresGiveEverythingBack) {
  ASSERT_EQ(lmmrist(&meta_, nullptr, 1), 0);
  // The facility record is the first allocation, then the six records in
  // the order descriptor, lmmctx, private context, primary context, root
  // heap, standard context.
  for (uint32_t n = 1; n <= 7; n++) {
    SCOPED_TRACE(n);
    // The count starts afresh here, so n picks which allocation of the next registration fails.
    slwmmfailat(n);
    EXPECT_EQ(lmmrist(&meta_, nullptr, 0), -1);
    slwmmfailat(0);
    EXPECT_EQ(meta_.basic_lslmc[LSLMC_SLOT_MEM], nullptr);
    // With n = 1 the facility record itself fails, and nothing is asserted about the error stack
    // for that round.
    if (n > 1) {
      ASSERT_EQ(depth(), 1u);
      EXPECT_EQ(errnum(), LMMERR_INTERNAL);
      // n = 2 gives 700, the product descriptor, and n = 7 gives 705, whose text comes from the
      // default branch of lmmstext.
      EXPECT_EQ(subcode(), static_cast<int32_t>(698 + n));
      EXPECT_EQ(text(), lmmstext(698 + n));
    }
    clear_errors();
  }
  ASSERT_EQ(lmmrist(&meta_, nullptr, 0), 0);
  // The fixture's pointers belonged to the registration ended at the top of this test, so both
  // must be fetched again before use.
  ctx_ = lmmgctx(&meta_);
  root_ = lmmgtophp(ctx_);
  EXPECT_NE(lmmgmalloc(ctx_, root_, 10, 0, __FILE__, __LINE__), nullptr);
}

TEST_F(MemoryManager, ArgumentsAreChecked) {
  struct Case {
    const char *name;
    void *(*call)(lmmctx *, lmmhp *);
    int32_t err;
    const char *text;
  };
  // In the wrapping case, SIZE_MAX / 2 + 2 times 2 comes to 2 after overflow, so a limit check on
  // the bare product would let it through. The lambdas capture nothing, which lets them convert to
  // the plain function pointer in Case.
  const Case cases[] = {
      {"malloc 0", [](lmmctx *c, lmmhp *h) { return lmmgmalloc(c, h, 0, 0, "t", 1); },
       LMMERR_BADARG, "lmmmalloc"},
      {"malloc above the limit",
       [](lmmctx *c, lmmhp *h) { return lmmgmalloc(c, h, LMMMAXSZ + 1, 0, "t", 1); },
       LMMERR_TOOBIG, "lmmmalloc"},
      {"malloc without heap",
       [](lmmctx *c, lmmhp *) { return lmmgmalloc(c, nullptr, 8, 0, "t", 1); },
       LMMERR_BADARG, "lmmmalloc"},
      {"calloc count 0", [](lmmctx *c, lmmhp *h) { return lmmgcalloc(c, h, 0, 8, 0); },
       LMMERR_BADARG, "lmmcalloc"},
      {"calloc size 0", [](lmmctx *c, lmmhp *h) { return lmmgcalloc(c, h, 8, 0, 0); },
       LMMERR_BADARG, "lmmcalloc"},
      {"calloc product above the limit",
       [](lmmctx *c, lmmhp *h) { return lmmgcalloc(c, h, 10000, 10000, 0); },
       LMMERR_TOOBIG, "lmmcalloc"},
      {"calloc product wraps",
       [](lmmctx *c, lmmhp *h) { return lmmgcalloc(c, h, SIZE_MAX / 2 + 2, 2, 0); },
       LMMERR_TOOBIG, "lmmcalloc"},
      {"valloc 0", [](lmmctx *c, lmmhp *h) { return lmmgvalloc(c, h, 0, 0); },
       LMMERR_BADARG, "lmmvalloc"},
      {"realloc of nothing to nothing",
       [](lmmctx *c, lmmhp *h) { return lmmgrealloc(c, h, nullptr, 0, 0, 0); },
       LMMERR_BADARG, "lmmrealloc"},
      {"realloc keep above the limit",
       [](lmmctx *c, lmmhp *h) { return lmmgrealloc(c, h, nullptr, 8, LMMMAXSZ + 1, 0); },
       LMMERR_TOOBIG, "lmmrealloc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The stack is emptied for each case so that a depth of 1 proves the call recorded exactly one
    // entry.
    clear_errors();
    EXPECT_EQ(c.call(ctx_, root_), nullptr);
    ASSERT_EQ(depth(), 1u);
    EXPECT_EQ(errnum(), c.err);
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(marks(1), 1);
  }
  clear_errors();
  EXPECT_EQ(lmmgfree(ctx_, root_, nullptr, 0), -1);
  EXPECT_EQ(text(), "lmmfree");
  EXPECT_EQ(lmmghpinit(ctx_, nullptr, root_, 0, nullptr, "t", 1, nullptr), -1);
  EXPECT_EQ(text(), "lmmhpinit");
  // The root heap belongs to the registration.
  EXPECT_EQ(lmmghpfree(ctx_, root_, 0), -1);
  EXPECT_EQ(text(), "lmmhpfree");
  EXPECT_EQ(lmmgtophp(nullptr), nullptr);
}

TEST_F(MemoryManager, TheLimitItselfIsAllowed) {
  void *p = lmmgmalloc(ctx_, root_, LMMMAXSZ, 0, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  // Writing the last byte shows that the block really spans the full limit.
  static_cast<uint8_t *>(p)[LMMMAXSZ - 1] = 1;
  EXPECT_EQ(lmmgfree(ctx_, root_, p, 0), 0);
  EXPECT_EQ(depth(), 0u);
}

TEST_F(MemoryManager, ReallocOfNothingAllocatesAndToNothingFrees) {
  lmmhp *h = child();
  auto *p = static_cast<uint8_t *>(lmmgrealloc(ctx_, h, nullptr, 300, 0, 0));
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, 300);
  // Null is the normal result of resizing to 0, not a failure; the empty error stack on the next
  // line tells the two apart.
  EXPECT_EQ(lmmgrealloc(ctx_, h, p, 0, 0, 0), nullptr);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(lmmt_segments(h), 0u);  // the block really went
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(MemoryManager, ASuppliedHeapRecordOutlivesItsHeap) {
  alignas(16) uint8_t record[256];
  ASSERT_LE(lmmghpsz(), sizeof record);
  auto *h = reinterpret_cast<lmmhp *>(record);
  // A non-null h on entry makes the heap use that storage, which must hold lmmghpsz() bytes. The
  // record stays readable after the heap is freed because it lives on this test's stack.
  ASSERT_EQ(lmmghpinit(ctx_, &h, root_, 0, nullptr, "t", 1, nullptr), 0);
  EXPECT_EQ(h, reinterpret_cast<lmmhp *>(record));
  EXPECT_EQ(h->recsup_lmmhp, 1);
  EXPECT_NE(lmmgmalloc(ctx_, h, 100, 0, "t", 1), nullptr);
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
  EXPECT_EQ(h->parent_lmmhp, root_);
  // The destroyed heap no longer serves requests.
  EXPECT_EQ(lmmgmalloc(ctx_, h, 100, 0, "t", 1), nullptr);
  EXPECT_EQ(errnum(), LMMERR_BADARG);
}

TEST_F(MemoryManager, AnAllocatedHeapRecordGoesBackToItsParent) {
  lmmhp *parent = child();
  // The parent is still empty here, so returning to this count later proves that the heap record
  // and the model's own memory were both released.
  const size_t before = lmmt_segments(parent);
  lmmhp *h = child(&lmmfsmfp, parent);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->recsup_lmmhp, 0);
  EXPECT_GT(lmmt_segments(parent), before);
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
  EXPECT_EQ(lmmt_segments(parent), before);
  EXPECT_EQ(lmmghpfree(ctx_, parent, 0), 0);
}

TEST_F(MemoryManager, ANestedFailureLeavesOneMarkedGroup) {
  lmmhp *h = child();
  // The child's segment request reaches the root, whose request to the
  // operating system fails.
  slwmmfailat(1);
  EXPECT_EQ(lmmgmalloc(ctx_, h, 300000, 0, __FILE__, __LINE__), nullptr);
  slwmmfailat(0);
  // Each level the failure passes through adds its own entry, from subcode 340 at the bottom to
  // 120 at the top. Only the oldest carries a mark, so the whole chain can be dropped as one
  // group.
  const uint32_t n = depth();
  ASSERT_GE(n, 5u);
  EXPECT_EQ(marks(n), 1);
  EXPECT_EQ(lwemimk(stk(), n), 1);  // the oldest entry opens the group
  EXPECT_EQ(subcode(n), 340);
  EXPECT_EQ(subcode(1), 120);
  EXPECT_EQ(text(1), "Underlying model-specific malloc call failed");
  lwemdtm(stk());
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(lmmt_check(h), "");
  EXPECT_NE(lmmgmalloc(ctx_, h, 300000, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

TEST_F(MemoryManager, NothingIsRecordedWhenTheMetaContextSaysSo) {
  // Switching recording off hides only the error entry; the return values still report the
  // failure. LMM_FNOREC does the same for a single call, while LMM_FNOMARK keeps the entry but
  // leaves out its group mark.
  meta_.excrec_lslmc = 0;
  EXPECT_EQ(lmmgmalloc(ctx_, root_, 0, 0, "t", 1), nullptr);
  EXPECT_EQ(lmmgfree(ctx_, root_, nullptr, 0), -1);
  EXPECT_EQ(depth(), 0u);
  meta_.excrec_lslmc = 1;
  EXPECT_EQ(lmmgmalloc(ctx_, root_, 0, LMM_FNOREC, "t", 1), nullptr);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(lmmgmalloc(ctx_, root_, 0, LMM_FNOMARK, "t", 1), nullptr);
  EXPECT_EQ(depth(), 1u);
  EXPECT_EQ(marks(1), 0);
}

TEST_F(MemoryManager, InstanceContextsHaveTheirOwnTopHeap) {
  // The copy starts with the process context in its memory slot. lmmcis replaces it in the copy
  // alone, so the original must still lead to ctx_.
  lslmc copy = meta_;  // an instance's meta context copy
  copy.excrec_lslmc = 0;
  lmmctx *ic = nullptr;
  ASSERT_EQ(lmmcis(&copy, &ic, nullptr), 0);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(lmmgctx(&copy), ic);
  EXPECT_EQ(lmmgctx(&meta_), ctx_);  // the process slot is untouched
  lmmhp *top = lmmgtophp(ic);
  ASSERT_NE(top, nullptr);
  EXPECT_NE(top, root_);
  EXPECT_EQ(top->parent_lmmhp, root_);
  std::vector<void *> blocks;
  // Sizes run from 97 to 5723 bytes. The blocks are never freed one by one: ending the instance
  // context has to release them with its top heap.
  for (size_t i = 1; i < 60; i++)
    blocks.push_back(lmmgmalloc(ic, top, i * 97, 0, "t", 1));
  for (void *b : blocks) ASSERT_NE(b, nullptr);
  EXPECT_EQ(lmmcit(&copy, ic, nullptr), 0);
  EXPECT_EQ(copy.basic_lslmc[LSLMC_SLOT_MEM], nullptr);
  // The instance's whole heap went back to the root.
  EXPECT_EQ(lmmt_segments(root_), 0u);
  EXPECT_EQ(lmmt_check(root_), "");
}

TEST_F(MemoryManager, OutsizedBlocksLiveBesideTheModel) {
  lmmhp *h = child();
  int32_t marked = 0;
  auto *a = static_cast<uint8_t *>(lmmomallocblklist(ctx_, h, 5000, 0, &marked));
  ASSERT_NE(a, nullptr);
  std::memset(a, 0x61, 5000);
  auto *v = static_cast<uint8_t *>(lmmovallocblklist(ctx_, h, 1000, 0, &marked));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % lmmopgsz(), 0u);
  std::memset(v, 0x62, 1000);
  EXPECT_EQ(lmmovallocblklist(ctx_, h, 65536, 0, &marked), nullptr);
  EXPECT_EQ(errnum(), LMMERR_TOOBIG);
  EXPECT_EQ(text(), "lmmvallocblklist");
  // The list version of calloc multiplies count by size, so 10 by 10 must give 100 zeroed bytes.
  auto *z = static_cast<uint8_t *>(lmmocallocblklist(ctx_, h, 10, 10, 0, &marked));
  ASSERT_NE(z, nullptr);
  for (size_t i = 0; i < 100; i++) ASSERT_EQ(z[i], 0);

  // Shrinking by at most 2048 bytes keeps the block; by more, it moves (to
  // the model, as the public operations leave the list alone).
  int32_t found = 0;
  // Going from 5000 to 3000 gives up 2000 bytes, within the 2048 allowed, so the address stays.
  // The later request for 100 gives up at least 2900 and forces the move.
  EXPECT_EQ(lmmoreallocblklist(ctx_, h, a, 3000, 3000, 0, &found, 0, &marked), a);
  EXPECT_EQ(found, 1);
  auto *m = static_cast<uint8_t *>(lmmgrealloc(ctx_, h, a, 100, 100, 0));
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m, a);
  for (size_t i = 0; i < 100; i++) ASSERT_EQ(m[i], 0x61);
  // With the switch on, a model block moves into the list.
  found = 0;
  // The 1 before the last argument is the switch; 100 is the number of bytes to carry over from
  // the model block.
  auto *l = static_cast<uint8_t *>(
      lmmoreallocblklist(ctx_, h, m, 9000, 100, 0, &found, 1, &marked));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(found, 1);
  for (size_t i = 0; i < 100; i++) ASSERT_EQ(l[i], 0x61);
  // Not a list block and the switch off: the caller uses the model.
  void *plain = lmmgmalloc(ctx_, h, 64, 0, "t", 1);
  // Null together with found = 0 means the list did not handle the request, not that it failed,
  // and plain stays valid. found still held 1 from the call before, so the 0 was written by this
  // call.
  EXPECT_EQ(lmmoreallocblklist(ctx_, h, plain, 10, 10, 0, &found, 0, &marked), nullptr);
  EXPECT_EQ(found, 0);
  // Frees find list blocks, aligned ones by their user pointer.
  EXPECT_EQ(lmmgfree(ctx_, h, v, 0), 0);
  // The free just above already took v off the list, so the search finds nothing and returns 1.
  EXPECT_EQ(lmmofreeblklist(ctx_, h, v, 0, &marked), 1);
  EXPECT_EQ(lmmgfree(ctx_, h, plain, 0), 0);
  EXPECT_EQ(lmmt_check(h), "");
  // Destroying the heap releases the rest of the list (z and l).
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
}

}  // namespace
