// The product registry: component contexts, exit handlers, instances and
// the error discipline on the shared stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/errors/error_manager.h"
#include "core/files/file_manager.h"
#include "core/registry/packages.h"
#include "core/registry/product_registry.h"
#include "core/core_meta.h"

namespace {

// Exercises the operation table, named component contexts, membership-checked lists and
// per-instance copies of the meta context, then reads the outcome back from the one error stack
// behind stk(). Position 1 on that stack is the newest entry, so an older entry's position grows
// with each push. The flag byte passed from call to call records whether the chain has already
// marked an entry, so tests reuse one flag to model one chain and reset it to start another.
// Entries stay on the stack between steps, so a test that needs an exact depth or a fresh error
// number clears it with lwemces first.
class ProductRegistry : public CoreTest {
 protected:
  // Pushes an unmarked entry of the product manager's facility.
  void push(int32_t msgno) {
    // ASSERT_EQ returns from push() alone, so after a failed push the calling test still runs on.
    ASSERT_EQ(lwemrec(stk(), pm()->fac_lpmpcx, msgno, nullptr, 0, LWEMSVRCD,
                      0),
              0);
  }
};

TEST_F(ProductRegistry, RegistrationFillsSlotTwo) {
  lslpd *pd = meta_->basic_lslmc[LSLMC_SLOT_PRD];
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(meta_->pd_lslmc, pd);
  EXPECT_EQ(pd->cnt_lslpd, static_cast<uint32_t>(LPMARRSZ));
  for (uint32_t i = 0; i < LPMARRSZ; i++)
    EXPECT_EQ(pd->hdr_lslpd.funcs_lslpdh[i], lpmpfun[i]) << i;
  // ctx_lslpd is untyped. In the process-wide meta context it holds the instance flagged
  // LPMPINS_PROCESS, whose links must lead back to the same meta_.
  auto *priv = static_cast<lpmpins *>(pd->ctx_lslpd);
  EXPECT_EQ(priv->flags_lpmpins, LPMPINS_PROCESS);
  EXPECT_EQ(priv->meta_lpmpins, meta_);
  EXPECT_EQ(priv->pmctx_lpmpins->meta_lpmpcx, meta_);
  EXPECT_EQ(lwemgie(stk(), pm()->fac_lpmpcx), 3);
  EXPECT_EQ(lwemgfe(stk(), pm()->fac_lpmpcx), 4);
}

TEST_F(ProductRegistry, ComponentContextNamesUpToSixteen) {
  int a = 0;
  int b = 0;
  EXPECT_EQ(lpmpsavecompctx(meta_, "abcdefghijklmnop", &a, 0), 0);
  EXPECT_EQ(lpmpgetcompctx(meta_, "abcdefghijklmnop"), &a);
  EXPECT_EQ(depth(), 0u);

  // Seventeen characters is one over the limit. The refusal carries the name as argument 1 and the
  // limit, 16, as argument 2.
  EXPECT_EQ(lpmpsavecompctx(meta_, "abcdefghijklmnopq", &b, 0), -1);
  EXPECT_EQ(errnum(), LPMERR_COMPSAVELONG);
  EXPECT_EQ(text(1, 1), "abcdefghijklmnopq");
  void *val = nullptr;
  // lwemgnp returns the argument's type and hands out a pointer to its value. The type is asserted
  // because the next line reads the value as a uint32_t.
  ASSERT_EQ(lwemgnp(stk(), 1, 2, &val), lwsftub4);
  EXPECT_EQ(*static_cast<uint32_t *>(val), 16u);

  // Lookup applies the same limit but has its own error number, distinct from that for an unknown
  // name.
  EXPECT_EQ(lpmpgetcompctx(meta_, "abcdefghijklmnopq"), nullptr);
  EXPECT_EQ(errnum(), LPMERR_COMPGETLONG);
}

TEST_F(ProductRegistry, ComponentContextSaveReplaceAndRemove) {
  int a = 0;
  int b = 0;
  ASSERT_EQ(lpmpsavecompctx(meta_, "ctx", &a, 0), 0);
  // With a last argument of 0 a name in use is refused and keeps its old value; with 1 the value
  // is replaced.
  EXPECT_EQ(lpmpsavecompctx(meta_, "ctx", &b, 0), -1);
  EXPECT_EQ(errnum(), LPMERR_COMPSAVED);
  EXPECT_EQ(text(1, 1), "ctx");
  EXPECT_EQ(marks(depth()), 1);
  EXPECT_EQ(lpmpgetcompctx(meta_, "ctx"), &a);
  EXPECT_EQ(lpmpsavecompctx(meta_, "ctx", &b, 1), 0);
  EXPECT_EQ(lpmpgetcompctx(meta_, "ctx"), &b);
  // Names compare by length and exact bytes.
  lwemces(stk());
  EXPECT_EQ(lpmpgetcompctx(meta_, "CTX"), nullptr);
  EXPECT_EQ(lpmpgetcompctx(meta_, "ct"), nullptr);
  // errnum() reads the newest entry, so this speaks for the "ct" lookup.
  EXPECT_EQ(errnum(), LPMERR_COMPUNKNOWN);

  // Saving a null pointer removes the name, and does so even with the replace argument at 0.
  EXPECT_EQ(lpmpsavecompctx(meta_, "ctx", nullptr, 0), 0);
  // The "ct" lookup left the same error number, so without clearing, a lookup that reported
  // nothing would still pass below.
  lwemces(stk());
  EXPECT_EQ(lpmpgetcompctx(meta_, "ctx"), nullptr);
  EXPECT_EQ(errnum(), LPMERR_COMPUNKNOWN);
  EXPECT_EQ(text(1, 1), "ctx");
  EXPECT_EQ(facility(), "LPM");
  EXPECT_EQ(product(), "DADOZID");
}

TEST_F(ProductRegistry, RecordPushesOnlyWhenRecording) {
  uint8_t flag = 0;
  meta_->excrec_lslmc = 0;
  // With recording off, neither the stack nor the flag may change.
  lpmprec(meta_, pm()->fac_lpmpcx, &flag, LPMERR_NULLARG, 0,
          static_cast<int>(lwsfttxp), "x", 0);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(flag, 0);
  meta_->excrec_lslmc = 1;
  lpmprec(meta_, pm()->fac_lpmpcx, &flag, LPMERR_NULLARG, 0,
          static_cast<int>(lwsfttxp), "x", 0);
  // The flag is already 1 here, so this entry is pushed without a mark. The first entry has moved
  // down to position 2 by now.
  lpmprec(meta_, pm()->fac_lpmpcx, &flag, LPMERR_STEP, 0,
          static_cast<int>(lwsfttxp), "y", 0);
  EXPECT_EQ(depth(), 2u);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(lwemimk(stk(), 2), 1);  // only the first is marked
  EXPECT_EQ(lwemimk(stk(), 1), 0);
}

TEST_F(ProductRegistry, DiscardTakesOnlyTheCallsEntries) {
  push(50);  // an older entry of someone else, unmarked
  // The depth taken at the start of a call is the boundary: 1 here, so entries 51 and 52 belong to
  // the call and 50 does not.
  const uint32_t before = depth();
  push(51);
  lwemmrk(stk());
  push(52);
  meta_->excrec_lslmc = 1;
  lpmpce(meta_, before);  // recording: nothing goes
  EXPECT_EQ(depth(), 3u);
  meta_->excrec_lslmc = 0;
  // The depth falls from 3 to 1. The mark on the way does not stop the discard, and entry 50
  // survives.
  lpmpce(meta_, before);
  EXPECT_EQ(depth(), 1u);
  EXPECT_EQ(errnum(), 50);
  lpmpce(meta_, depth());  // nothing pushed by this call: nothing goes
  EXPECT_EQ(depth(), 1u);
}

TEST_F(ProductRegistry, CollapseLeavesOneMarkOnTheOldestNewEntry) {
  const struct {
    uint8_t flag_before;
    // A flag of 0 means the chain has no mark yet, so one goes on the oldest new entry. A flag of
    // 1 means it has one already, so the new entries end with none.
    int marks_after;
  } cases[] = {{0, 1}, {1, 0}};
  for (const auto &c : cases) {
    lwemces(stk());
    const uint32_t before = depth();
    push(60);
    push(61);
    lwemmrk(stk());  // a lower layer's own mark
    push(62);
    uint8_t flag = c.flag_before;
    lpmpchex(meta_, before, &flag);
    EXPECT_EQ(flag, 1);
    // Entry 62 is at position 1, 61 at 2 and 60 at 3. The lower layer's mark must be gone in both
    // cases.
    EXPECT_EQ(marks(3), c.marks_after) << int(c.flag_before);
    if (c.marks_after == 1) {
      EXPECT_EQ(lwemimk(stk(), 3), 1);
    }
  }
  // Nothing new: nothing changes.
  uint8_t flag = 0;
  lpmpchex(meta_, depth(), &flag);
  EXPECT_EQ(flag, 0);
}

TEST_F(ProductRegistry, ListsCheckMembershipAndArguments) {
  lpmll list;
  uint8_t flag = 0;
  ASSERT_EQ(lpmllil(meta_, &list, &flag), 0);
  lpmlle a{}, b{}, stranger{};
  ASSERT_EQ(lpmllae(meta_, &list, &a, &flag), 0);
  ASSERT_EQ(lpmllae(meta_, &list, &b, &flag), 0);
  lpmlle *e = nullptr;
  // A null current element asks for the first one; a null result means the end of the list.
  ASSERT_EQ(lpmllne(meta_, &list, nullptr, &e, &flag), 0);
  EXPECT_EQ(e, &a);  // appended at the end
  ASSERT_EQ(lpmllne(meta_, &list, e, &e, &flag), 0);
  EXPECT_EQ(e, &b);
  ASSERT_EQ(lpmllne(meta_, &list, e, &e, &flag), 0);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(lpmllmem(meta_, &list, &b, &flag), 1);
  // Asking about a stranger answers 2 and pushes nothing, whereas removing one is an error.
  EXPECT_EQ(lpmllmem(meta_, &list, &stranger, &flag), 2);
  EXPECT_EQ(depth(), 0u);

  EXPECT_EQ(lpmllre(meta_, &list, &stranger, &flag), -1);
  EXPECT_EQ(errnum(), LPMERR_INTERNAL);
  EXPECT_EQ(icode(), LPMIC_NOTMEMBER);
  EXPECT_EQ(text(1, 2), "List element not found.");
  EXPECT_EQ(lpmllmem(meta_, &list, &b, &flag), 1);  // list unchanged

  EXPECT_EQ(lpmllil(meta_, nullptr, &flag), -1);
  EXPECT_EQ(errnum(), LPMERR_NULLARG);
  EXPECT_EQ(text(1, 1), "lpmllil().");
  // The elements are locals of this test. Unlinking both also shows that the refused removal left
  // the links usable.
  EXPECT_EQ(lpmllre(meta_, &list, &a, &flag), 0);
  EXPECT_EQ(lpmllre(meta_, &list, &b, &flag), 0);
  ASSERT_EQ(lpmllne(meta_, &list, nullptr, &e, &flag), 0);
  EXPECT_EQ(e, nullptr);
}

TEST_F(ProductRegistry, InstanceHasItsOwnCopyAndClientInstances) {
  // The second round also shows that lpmpfin left nothing behind to disturb a new instance.
  for (int extended : {0, 1}) {
    uint8_t flag = 0;
    lpmpins *inst = nullptr;
    ASSERT_EQ(lpmpali(meta_, pm(), &inst, nullptr, nullptr, 0, &flag,
                      extended),
              0);
    ASSERT_NE(inst, nullptr);
    lslmc *copy = inst->meta_lpmpins;
    EXPECT_EQ(copy->excrec_lslmc, 0);
    EXPECT_EQ(lpmpgins(copy), inst);
    EXPECT_EQ(copy->basic_lslmc[LSLMC_SLOT_PRD], copy->pd_lslmc);
    EXPECT_EQ(copy->pd_lslmc->cnt_lslpd, static_cast<uint32_t>(LPMARRSZ));
    EXPECT_EQ(inst->pmctx_lpmpins, pm());
    EXPECT_EQ(lmmgctx(copy), inst->lmm_lpmpins);
    EXPECT_EQ(copy->basic_lslmc[LSLMC_SLOT_FIL]->ctx_lslpd, inst->lfi_lpmpins);
    // The instance has its own file context but shares this pointer with the process's one.
    EXPECT_EQ(inst->lfi_lpmpins->prcxp_lfictx, lfi()->prcxp_lfictx);
    // The error descriptor is a separate one, yet the context under it is the same lem().
    EXPECT_NE(copy->basic_lslmc[LSLMC_SLOT_ERR],
              meta_->basic_lslmc[LSLMC_SLOT_ERR]);
    EXPECT_EQ(copy->basic_lslmc[LSLMC_SLOT_ERR]->ctx_lslpd, lem());
    // Only the extended form is read as an lpmpxmc, which holds a pointer back to the caller's
    // meta context.
    if (extended != 0) {
      EXPECT_EQ(reinterpret_cast<lpmpxmc *>(copy)->caller_lpmpxmc, meta_);
    }
    // The instance stands on the system list.
    EXPECT_EQ(lpmllmem(meta_, &pm()->sys_lpmpcx.list_slpmpcx,
                       &inst->sys_lpmpins.lnk_slpmpins, &flag),
              1);
    EXPECT_EQ(lpmpfin(meta_, pm(), inst, &flag), 0);
    lpmlle *e = nullptr;
    ASSERT_EQ(lpmllne(meta_, &pm()->sys_lpmpcx.list_slpmpcx, nullptr, &e,
                      &flag),
              0);
    // The list is asked for its first element, not for membership, so inst is not touched after
    // lpmpfin.
    EXPECT_EQ(e, nullptr);
  }
  EXPECT_EQ(depth(), 0u);
}

TEST_F(ProductRegistry, NullInstanceArgumentsAreRefused) {
  uint8_t flag = 0;
  EXPECT_EQ(lpmpali(meta_, pm(), nullptr, nullptr, nullptr, 0, &flag, 0), -1);
  EXPECT_EQ(text(1, 1), "lpmpali().");
  // The flag is still set from the refusal above, so this second entry gets no mark of its own.
  EXPECT_EQ(lpmpfin(meta_, pm(), nullptr, &flag), -1);
  EXPECT_EQ(text(1, 1), "lpmpfin().");
  EXPECT_EQ(marks(depth()), 1);  // one call chain, one mark
}

// Each slot of the operation table holds the operation its number names;
// the two that do nothing leave the registry as it was.
TEST_F(ProductRegistry, EachSlotHoldsTheOperationItNames) {
  const struct {
    uint32_t slot;
    lslpdfn op;
  } table[] = {
      {LPMMKPRI, reinterpret_cast<lslpdfn>(lpmpmkpri)},
      {LPMARRFUNCS, reinterpret_cast<lslpdfn>(lpmparrfuncs)},
      {LPMCALL, reinterpret_cast<lslpdfn>(lpmpcall)},
      {LPMDELETE, reinterpret_cast<lslpdfn>(lpmpdelete)},
      {LPMGETCOMPCTX, reinterpret_cast<lslpdfn>(lpmpgetcompctx)},
      {LPMLDPKG, reinterpret_cast<lslpdfn>(lpmploadpkg)},
      {LPMEXITPROG, reinterpret_cast<lslpdfn>(lpmpexitprog)},
      {LPMSAVECOMPCTX, reinterpret_cast<lslpdfn>(lpmpsavecompctx)},
      {LPMSTOREMETA, reinterpret_cast<lslpdfn>(lpmpstoremeta)},
      {LPMDONE, reinterpret_cast<lslpdfn>(lpmpdone)},
      {LPMATTERM, reinterpret_cast<lslpdfn>(lpmpatterm)},
  };
  // A new operation that raises LPMARRSZ stops the build until it has a row here.
  static_assert(sizeof table / sizeof table[0] == LPMARRSZ, "every slot");
  lslpd *pd = meta_->basic_lslmc[LSLMC_SLOT_PRD];
  for (const auto &t : table) EXPECT_EQ(lslpdop(pd, t.slot), t.op) << t.slot;

  int kept = 0;
  ASSERT_EQ(lpmpsavecompctx(meta_, "kept", &kept, 0), 0);
  const uint8_t handlers = pm()->nexit_lpmpcx;
  // The table stores one generic function type, so each entry must be cast back to its real type
  // before the call; calling through another type is undefined.
  reinterpret_cast<lpmpstoremetafn>(lslpdop(pd, LPMSTOREMETA))();
  reinterpret_cast<lpmpdonefn>(lslpdop(pd, LPMDONE))();
  EXPECT_EQ(lpmpgetcompctx(meta_, "kept"), &kept);
  EXPECT_EQ(pm()->nexit_lpmpcx, handlers);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(slslgetmeta(), nullptr);
  // The saved value points to a local, so the name is removed before that goes out of scope.
  EXPECT_EQ(lpmpsavecompctx(meta_, "kept", nullptr, 0), 0);
}

}  // namespace
