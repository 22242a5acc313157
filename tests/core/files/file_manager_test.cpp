// The file manager's context: registration, the standard-stream objects,
// the object lists, its memory and error convention, and the file managers
// of product instances.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/file_manager.h"
#include "core/files/file_objects.h"
#include "core/files/os_files.h"
#include "core/registry/product_registry.h"
#include "core/core_meta.h"

namespace {

using FileManager = CoreTest;

// Starts at the registered descriptor and follows its context pointers downwards, checking that
// the file context and the operating context both refer back to the same meta context and that
// memory comes from that context's top heap.
TEST_F(FileManager, RegistrationFillsSlotThree) {
  lslpd *pd = meta_->basic_lslmc[LSLMC_SLOT_FIL];
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->cnt_lslpd, 33u);
  lfictx *ctx = lfi();
  EXPECT_EQ(ctx->meta_lfictx, meta_);
  lfioprctx *o = ctx->prcxp_lfictx->oprcxp_lfiprctx;
  EXPECT_EQ(o->meta_lfioprctx, meta_);
  EXPECT_EQ(o->lxobj_lfioprctx, nullptr);
  EXPECT_EQ(lwemgie(stk(), o->fac_lfioprctx), 3);
  EXPECT_EQ(lwemgfe(stk(), o->fac_lfioprctx), 4);
  EXPECT_EQ(ctx->ocxp_lfictx->mm_lfioctx, lmmgctx(meta_));
  EXPECT_EQ(ctx->ocxp_lfictx->heap_lfioctx, lmmgtophp(lmmgctx(meta_)));
  // A null current element asks lfillnx for the first element, so a null answer means the list is
  // empty. With no file opened yet, the name, path and file lists must all answer null.
  uint8_t mark = 0;
  for (lfill *l : {&o->names_lfioprctx, &o->paths_lfioprctx,
                   &o->files_lfioprctx})
    EXPECT_EQ(lfillnx(ctx, l, nullptr, &mark), nullptr);
}

// The descriptor pointer is saved first and compared afterwards, because a refused phase must not
// replace the registered file manager. The refusal is told by the return value -1 alone; the error
// stack stays empty.
TEST_F(FileManager, OtherPhasesChangeNothing) {
  lslpd *pd = meta_->basic_lslmc[LSLMC_SLOT_FIL];
  EXPECT_EQ(lfirist(meta_, nullptr, 2), -1);
  EXPECT_EQ(lfirist(meta_, nullptr, -1), -1);
  EXPECT_EQ(meta_->basic_lslmc[LSLMC_SLOT_FIL], pd);
  EXPECT_EQ(depth(), 0u);
}

// Input and output differ in their flags: the two output objects also carry LFILRF_WR_ASIS. The
// tag is used as the failure label because the three rows run through the same checks.
TEST_F(FileManager, StandardStreamsAreOpenAtStart) {
  lfiprctx *p = lfi()->prcxp_lfictx;
  const struct {
    lfil *obj;
    FILE *stream;
    uint16_t opty;
    uint16_t rf;
    const char *tag;
  } cases[] = {
      {p->stdin_lfiprctx, stdin, LFIOPTY_INPUT, LFILRF_STD, "LFISTDIN"},
      {p->stdout_lfiprctx, stdout, LFIOPTY_OUTPUT,
       LFILRF_STD | LFILRF_WR_ASIS, "LFISTDOUT"},
      {p->stderr_lfiprctx, stderr, LFIOPTY_OUTPUT,
       LFILRF_STD | LFILRF_WR_ASIS, "LFISTDERR"},
  };
  for (const auto &c : cases) {
    ASSERT_NE(c.obj, nullptr) << c.tag;
    EXPECT_EQ(c.obj->state_lfil, LFIL_OPEN | LFIL_STD) << c.tag;
    EXPECT_EQ(c.obj->opty_lfil, c.opty) << c.tag;
    EXPECT_EQ(c.obj->rf_lfil, c.rf) << c.tag;
    EXPECT_EQ(c.obj->acc_lfil, LFIACC_SEQUENTIAL) << c.tag;
    EXPECT_EQ(c.obj->recl_lfil, 1024u) << c.tag;
    EXPECT_EQ(c.obj->szcl_lfil, static_cast<uint32_t>(LFILSZ_UNKNOWN));
    EXPECT_STREQ(c.obj->tag_lfil, c.tag);
    // A standard object has neither a buffer nor a name object. Its handle refers directly to the
    // C library's stream, so there is no open mode to keep either.
    EXPECT_EQ(c.obj->buf_lfil, nullptr) << c.tag;
    EXPECT_EQ(c.obj->name_lfil, nullptr) << c.tag;
    ASSERT_NE(c.obj->hr_lfil, nullptr) << c.tag;
    EXPECT_EQ(c.obj->hr_lfil->stream_slfihr, c.stream) << c.tag;
    EXPECT_EQ(c.obj->hr_lfil->kind_slfihr, SLFIH_STREAM) << c.tag;
    EXPECT_EQ(c.obj->hr_lfil->mode_slfihr, nullptr) << c.tag;
  }
}

// Stream numbers run from 1 to 3, so 0, 4 and -1 are the nearest values outside the range. The
// entry is read straight after slfigf, which makes it the newest on the stack.
TEST_F(FileManager, OnlyStreamsOneToThreeExist) {
  uint8_t mark = 0;
  for (int32_t n : {0, 4, -1}) EXPECT_EQ(lfiostd(lfi(), n, &mark), nullptr);
  EXPECT_EQ(slfigf(lfi(), 4, &mark), nullptr);
  EXPECT_EQ(errnum(), LFIERR_INTERNAL);
  EXPECT_EQ(icode(), LFIIC_BADKIND);
  EXPECT_EQ(text(1, 2), "slfigf");
  EXPECT_EQ(mark, 1);
  // A stream object made and released again.
  lfil *obj = lfiostd(lfi(), 2, &mark);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(lficstd(lfi(), obj, &mark), 0);
}

// The list links the caller's own elements instead of copying them: lfillnx hands back the very
// addresses that were added. The elements must therefore stay alive while they are linked.
TEST_F(FileManager, ListsInsertAtTheFrontAndCheckMembers) {
  lfictx *ctx = lfi();
  uint8_t mark = 0;
  lfill list;
  ASSERT_EQ(lfillil(ctx, &list, &mark), 0);
  lfille a{}, b{}, c{}, stranger{};
  for (lfille *e : {&a, &b, &c}) ASSERT_EQ(lfillae(ctx, &list, e, &mark), 0);
  lfille *want[] = {&c, &b, &a};
  lfille *e = nullptr;
  // Each element returned is passed back as the position for the next step. Adding a, b, c at the
  // front gives c, b, a, and the step after a yields null.
  for (lfille *w : want) {
    e = lfillnx(ctx, &list, e, &mark);
    EXPECT_EQ(e, w);
  }
  EXPECT_EQ(lfillnx(ctx, &list, e, &mark), nullptr);
  // Membership has two ordinary answers, 1 for a member and 2 for a stranger. Neither is an error,
  // so nothing is recorded for them; -2 is left for bad arguments.
  EXPECT_EQ(lfillmem(ctx, &list, &b, &mark), 1);
  EXPECT_EQ(lfillmem(ctx, &list, &stranger, &mark), 2);
  EXPECT_EQ(list.grd_lfill.mutex_sltsmx, 0u);  // released after each step
  EXPECT_EQ(depth(), 0u);

  // Removing a stranger is an internal error and changes nothing.
  EXPECT_EQ(lfillre(ctx, &list, &stranger, &mark), -2);
  EXPECT_EQ(errnum(), LFIERR_INTERNAL);
  EXPECT_EQ(icode(), LFIIC_NOTMEMBER);
  EXPECT_EQ(text(1, 2), "List element not found");
  EXPECT_EQ(facility(), "LFI");
  // The front is still c after the refused removal. Taking out b then clears its own link and
  // joins c to a.
  EXPECT_EQ(lfillnx(ctx, &list, nullptr, &mark), &c);
  EXPECT_EQ(lfillre(ctx, &list, &b, &mark), 0);
  EXPECT_EQ(b.next_lfille, nullptr);
  EXPECT_EQ(lfillnx(ctx, &list, &c, &mark), &a);
}

TEST_F(FileManager, NullListArgumentsNameTheOperation) {
  lfictx *ctx = lfi();
  lfill list;
  lfille a{};
  uint8_t mark = 0;
  ASSERT_EQ(lfillil(ctx, &list, &mark), 0);
  // The calls run while the table is being initialised, in the order of its rows, because a braced
  // list is evaluated from left to right. The entries therefore stand on the stack in table order.
  const struct {
    const char *name;
    bool failed;
  } cases[] = {
      {"lfillil()", lfillil(ctx, nullptr, &mark) == -2},
      {"lfillae()", lfillae(ctx, &list, nullptr, &mark) == -2},
      {"lfillre()", lfillre(ctx, nullptr, &a, &mark) == -2},
      {"lfillnx()", lfillnx(ctx, nullptr, nullptr, &mark) == nullptr},
      {"lfillmem()", lfillmem(ctx, &list, nullptr, &mark) == -2},
  };
  ASSERT_EQ(depth(), 5u);
  // Entries are numbered from 1 for the newest, so entry i + 1 belongs to row 4 - i: entry 1 is
  // lfillmem() and entry 5 is lfillil().
  for (uint32_t i = 0; i < 5; i++) {
    const auto &c = cases[4 - i];
    EXPECT_TRUE(c.failed) << c.name;
    EXPECT_EQ(errnum(i + 1), LFIERR_BADARG) << c.name;
    EXPECT_EQ(text(i + 1, 1), c.name);
  }
  // One call chain with one mark flag: only its first entry is marked.
  EXPECT_EQ(marks(5), 1);
  // Entry 5 is the oldest, left by lfillil() while the mark flag was still 0. The later calls
  // share that flag and add no mark of their own.
  EXPECT_EQ(lwemimk(stk(), 5), 1);
}

// With recording switched off the failures still reach the caller as -2 or null. What is missing
// is the stack entry, and the mark flag stays 0 because there is no entry to mark.
TEST_F(FileManager, NothingIsRecordedWhenNotRecording) {
  meta_->excrec_lslmc = 0;
  lfill list;
  lfille stranger{};
  uint8_t mark = 0;
  ASSERT_EQ(lfillil(lfi(), &list, &mark), 0);
  EXPECT_EQ(lfillre(lfi(), &list, &stranger, &mark), -2);
  EXPECT_EQ(lfillil(lfi(), nullptr, &mark), -2);
  EXPECT_EQ(slfigf(lfi(), 9, &mark), nullptr);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(mark, 0);
}

// Three ways to release a block are tried, each on a block of its own, since a released block may
// not be released again. Mark flag and stack must be untouched after all three.
TEST_F(FileManager, MemoryComesFromTheAllocationContext) {
  uint8_t mark = 0;
  void *p = lfipmalloc(lfi(), 100, &mark);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xab, 100);
  EXPECT_EQ(lfipfree(lfi(), p, &mark), 0);
  void *q = lfipmalloc(lfi(), 10, &mark);
  EXPECT_EQ(lfipnfr(lfi(), q), 0);
  void *r = lfipmalloc(lfi(), 10, &mark);
  EXPECT_EQ(lfipdest(lfi(), r, nullptr), 0);
  EXPECT_EQ(mark, 0);
  EXPECT_EQ(depth(), 0u);
  // Under flag 0x10000 the memory manager records nothing.
  EXPECT_EQ(lfipnfr(lfi(), nullptr), -2);
  EXPECT_EQ(depth(), 0u);
  // A release the memory manager refuses sets the mark flag.
  EXPECT_EQ(lfipfree(lfi(), nullptr, &mark), -2);
  // The flag was still 0 after the successful releases, so the 1 comes from this refused release.
  EXPECT_EQ(mark, 1);
}

// An instance has its own copy of the meta context with its own descriptor in the slot. The
// process context behind it is shared with the main file manager, while the operating context,
// which decides where memory comes from, is separate.
TEST_F(FileManager, InstanceFileManagerSharesTheProcessContext) {
  uint8_t flag = 0;
  lpmpins *inst = nullptr;
  ASSERT_EQ(lpmpali(meta_, pm(), &inst, nullptr, nullptr, 0, &flag, 0), 0);
  lslmc *copy = inst->meta_lpmpins;
  lslpd *pd = copy->basic_lslmc[LSLMC_SLOT_FIL];
  ASSERT_NE(pd, meta_->basic_lslmc[LSLMC_SLOT_FIL]);
  auto *ctx = static_cast<lfictx *>(pd->ctx_lslpd);
  EXPECT_EQ(ctx, inst->lfi_lpmpins);
  EXPECT_EQ(pd->cnt_lslpd, 33u);
  EXPECT_EQ(ctx->meta_lfictx, copy);
  EXPECT_EQ(ctx->prcxp_lfictx, lfi()->prcxp_lfictx);
  EXPECT_NE(ctx->ocxp_lfictx, lfi()->ocxp_lfictx);
  // It allocates in the instance's own top heap.
  EXPECT_EQ(ctx->ocxp_lfictx->mm_lfioctx, inst->lmm_lpmpins);
  EXPECT_EQ(ctx->ocxp_lfictx->heap_lfioctx, lmmgtophp(inst->lmm_lpmpins));
  uint8_t mark = 0;
  void *p = lfipmalloc(ctx, 64, &mark);
  ASSERT_NE(p, nullptr);
  // The block comes from the instance's heap, so it is given back before lpmpfin ends the
  // instance.
  EXPECT_EQ(lfipfree(ctx, p, &mark), 0);
  EXPECT_EQ(lpmpfin(meta_, pm(), inst, &flag), 0);
  EXPECT_EQ(depth(), 0u);
}

TEST_F(FileManager, ComponentEntriesRefuseWhatTheyCannotServe) {
  // A component meta context without a memory manager cannot get an
  // allocation context: it ends without a file descriptor.
  lslmc cmeta = *meta_;
  cmeta.basic_lslmc[LSLMC_SLOT_MEM] = nullptr;
  lfictx *out = nullptr;
  // The copied meta context still holds the registered descriptor in its file slot at this point.
  // Finding null there afterwards shows that the failed call cleared it, while the registered
  // context keeps its own.
  EXPECT_EQ(lficis(meta_, &out, &cmeta), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(cmeta.basic_lslmc[LSLMC_SLOT_FIL], nullptr);
  EXPECT_EQ(lficis(meta_, nullptr, &cmeta), -1);
  // The registered file manager is never released as a component's.
  EXPECT_EQ(lficit(meta_, lfi(), meta_), -2);
  EXPECT_NE(meta_->basic_lslmc[LSLMC_SLOT_FIL], nullptr);
}

}  // namespace
