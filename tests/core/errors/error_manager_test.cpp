// The error manager: registration, contexts sharing the private context,
// recording with severities and typed arguments, finding entries, and the
// client-instance copies of its descriptor.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "core/errors/error_manager.h"
#include "core/core_meta.h"
#include "nls/boot/nls_objects.h"
#include "nls/handles/handle_items.h"

namespace {

// Fixture that keeps the facilities a test registers and releases them at the end, while the
// context they were registered with still exists.
class ErrorManager : public CoreTest {
 protected:
  // The manager's own facility, kept in the private context that all contexts share; its internal
  // and fatal numbers are 900 and 901.
  lwemfa *own() { return lem()->primary_lemctx->fac_lemprctx; }
  // Registers a facility whose fatal number is one above its internal number, so the default gives
  // 3 and 4, and fac("ABC", 40) gives 40 and 41.
  lwemfa *fac(const char *name, int32_t interr = 3) {
    lwemfa *f = lempfaa(lem(), nullptr, "PRODX", name, interr, interr + 1);
    facs_[nfacs_++] = f;
    return f;
  }
  void TearDown() override {
    // Has to run before the base class's TearDown, because lempfaf needs the context.
    for (int i = 0; i < nfacs_; i++) lempfaf(lem(), facs_[i]);
    CoreTest::TearDown();
  }
  // Room for eight facilities; the index is not checked, so a test must not register more.
  lwemfa *facs_[8] = {};
  int nfacs_ = 0;
};

// Turns a plain argument list into the va_list that lemprev takes.
void record_v(lemctx *ctx, lwemfa *f, int32_t number, int32_t sev, ...) {
  va_list ap;
  va_start(ap, sev);
  lemprev(ctx, f, number, sev, ap);
  va_end(ap);
}

TEST_F(ErrorManager, RegistrationFillsSlotOne) {
  lslpd *pd = meta_->basic_lslmc[LSLMC_SLOT_ERR];
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->cnt_lslpd, 63u);
  for (uint32_t i = 0; i < LEMARRSZ; i++)
    EXPECT_EQ(pd->hdr_lslpd.funcs_lslpdh[i], lemfun[i]) << i;
  // The loop above would also pass if the table were filled in the wrong order, so two slots are
  // compared with the functions they must hold.
  EXPECT_EQ(lemfun[LEMREC], reinterpret_cast<lslpdfn>(lemprec));
  EXPECT_EQ(lemfun[LEMCHK], reinterpret_cast<lslpdfn>(lempchk));
  lemctx *ctx = lem();
  EXPECT_EQ(ctx->prdsc_lemctx, pd);
  EXPECT_EQ(ctx->primary_lemctx->pd_lemprctx, pd);
  EXPECT_EQ(ctx->primary_lemctx->meta_lemprctx, meta_);
  // The registered context records on the common stack of meta_ and does not own it, which is why
  // the flags lack LEMPO_OWNSTK.
  EXPECT_EQ(ctx->octx_lemctx->stk_lempoctx, meta_->comstk_lslmc);
  EXPECT_EQ(ctx->octx_lemctx->flags_lempoctx, LEMPO_OWNCB | LEMPO_OWNPR);
  EXPECT_EQ(ctx->fdsc_lemctx->lemcx_lemfrd, ctx);
  EXPECT_EQ(ctx->fdsc_lemctx->topfr_lemfrd, nullptr);
  EXPECT_EQ(lwemgie(stk(), own()), 900);
  EXPECT_EQ(lwemgfe(stk(), own()), 901);
}

TEST_F(ErrorManager, OtherPhasesChangeNothing) {
  lslpd *pd = meta_->basic_lslmc[LSLMC_SLOT_ERR];
  // Phase 2 is answered with -1, and the descriptor made by registration stays in its slot.
  EXPECT_EQ(lemrist(meta_, nullptr, 2), -1);
  EXPECT_EQ(meta_->basic_lslmc[LSLMC_SLOT_ERR], pd);
  EXPECT_EQ(depth(), 0u);
}

TEST_F(ErrorManager, SecondContextSharesThePrimaryAndFreesOnlyItsOwn) {
  lemctx second;
  ASSERT_EQ(lempini(&second, meta_, nullptr, 7, "AMERICAN_AMERICA.US7ASCII"),
            &second);
  // The private context is shared, while the error stack is separate. The flags therefore hold
  // LEMPO_OWNSTK but not LEMPO_OWNPR, so ending this context must leave the private one alone.
  EXPECT_EQ(second.primary_lemctx, lem()->primary_lemctx);
  EXPECT_NE(second.octx_lemctx->stk_lempoctx, stk());
  EXPECT_EQ(second.octx_lemctx->flags_lempoctx, LEMPO_OWNCB | LEMPO_OWNSTK);
  EXPECT_EQ(second.octx_lemctx->client_lempoctx, 7u);
  lwemfa *f = fac("ABC");
  // The facility was registered through the other context and is still usable here.
  lemprec(&second, f, 12, LWEMSVRCD, 0);
  EXPECT_EQ(lempged(&second), 1u);
  EXPECT_EQ(depth(), 0u);  // its own stack
  lempfre(&second);
  EXPECT_EQ(second.octx_lemctx, nullptr);
  // The registered context still records.
  lemprec(lem(), f, 13, LWEMSVRCD, 0);
  // Would fail if ending the second context had taken the shared private context with it.
  EXPECT_EQ(errnum(), 13);
  EXPECT_EQ(lempini(nullptr, meta_, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(lempini(&second, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST_F(ErrorManager, GivenCallbacksAreNotOwned) {
  lwemsf cb{};
  lemctx c;
  ASSERT_NE(lempini(&c, meta_, &cb, 0, nullptr), nullptr);
  EXPECT_EQ(c.callbacks_lemctx, &cb);
  // Without this flag lempfre leaves the callbacks alone; here they are a local variable that must
  // not be freed.
  EXPECT_EQ(c.octx_lemctx->flags_lempoctx & LEMPO_OWNCB, 0u);
  lempfre(&c);
}

TEST_F(ErrorManager, RecordsNumberSeverityAndArguments) {
  lwemfa *f = fac("ABC");
  int32_t n = -5;
  // Text is passed as the pointer itself, while an lwsftsb4 value is passed by address. The
  // closing 0 ends the pairs.
  lemprec(lem(), f, 77, LWEMSVSGN, static_cast<int>(lwsfttxp), "word",
          static_cast<int>(lwsftsb4), &n, 0);
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(lempgec(lem(), 1), 77);
  EXPECT_EQ(lempgsv(lem(), 1), LWEMSVSGN);
  EXPECT_EQ(lempget(lem(), 1), LWEMETF);
  EXPECT_EQ(facility(), "ABC");
  EXPECT_EQ(product(), "PRODX");
  EXPECT_EQ(text(1, 1), "word");
  void *val = nullptr;
  ASSERT_EQ(lempgnp(lem(), 1, 2, &val), lwsftsb4);
  // lempgnp yields a pointer to the stored value, so it has to be dereferenced to get -5.
  EXPECT_EQ(*static_cast<int32_t *>(val), -5);

  record_v(lem(), f, 78, LWEMSVRCD, static_cast<int>(lwsfttxp), "v", 0);
  // Position 1 is always the newest entry, so 78 is read here and 77 has moved to position 2.
  EXPECT_EQ(lempgec(lem(), 1), 78);
  EXPECT_EQ(text(1, 1), "v");
  EXPECT_EQ(marks(2), 0);  // explicit recording sets no mark
}

TEST_F(ErrorManager, InternalErrorsUseTheFacilitysNumber) {
  lwemfa *f = fac("ABC", 40);
  lempric(lem(), f, 304, LWEMSVRCD, static_cast<int>(lwsfttxp), "t", 0);
  ASSERT_EQ(depth(), 1u);
  // The entry carries the facility's internal number 40; the 304 is stored as argument 1, which
  // moves the caller's text "t" to argument 2.
  EXPECT_EQ(errnum(), 40);
  EXPECT_EQ(lempgia(lem(), 1), 304);
  EXPECT_EQ(text(1, 2), "t");
}

TEST_F(ErrorManager, OperatingSystemRecord) {
  lwemfa *f = fac("ABC");
  slerc ose{};
  ose.slercoer = 7201;
  ose.slercerrno = 2;
  lemprsc(lem(), f, &ose);
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(lempget(lem(), 1), LWEMETS);
  EXPECT_EQ(lempgec(lem(), 1), 7201);
  EXPECT_EQ(lempgse(lem(), 1)->slercerrno, 2);
  // An operating-system entry has no severity, and its number comes from slercoer.
  EXPECT_EQ(lempgsv(lem(), 1), 0);
  lemprsc(lem(), f, nullptr);
  // A null record adds nothing, so the depth stays at the one entry recorded before.
  EXPECT_EQ(depth(), 1u);
}

TEST_F(ErrorManager, RecordsThatCannotBeMadePushNothing) {
  lwemfa *f = fac("ABC", 40);
  float x = 1.0f;
  const struct {
    const char *what;
    int32_t number;
    bool internal;
    int type;
    void *value;
  } cases[] = {
      {"argument type not accepted", 5, false, static_cast<int>(lwsftcfp), &x},
      {"number 0", 0, false, 0, nullptr},
      {"internal code 0", 0, true, 0, nullptr},
  };
  // In the two rows with type 0 that type already ends the argument list, so the refusal comes
  // from the zero number or code alone.
  for (const auto &c : cases) {
    if (c.internal)
      lempric(lem(), f, c.number, LWEMSVRCD, c.type, c.value, 0);
    else
      lemprec(lem(), f, c.number, LWEMSVRCD, c.type, c.value, 0);
    EXPECT_EQ(depth(), 0u) << c.what;
  }
  lemprec(lem(), nullptr, 5, LWEMSVRCD, 0);
  lemprec(nullptr, f, 5, LWEMSVRCD, 0);
  EXPECT_EQ(depth(), 0u);
}

TEST_F(ErrorManager, FindsAnEntryByProductFacilityAndNumber) {
  lwemfa *abc = fac("ABC");
  lwemfa *longname = lempfaa(lem(), nullptr, "PRODX", "ABCDEFGHIJ", 3, 4);
  facs_[nfacs_++] = longname;
  lemprec(lem(), abc, 11, LWEMSVRCD, 0);       // depth 4
  lemprec(lem(), longname, 11, LWEMSVRCD, 0);  // depth 3
  lemprec(lem(), abc, 12, LWEMSVRCD, 0);       // depth 2
  lemprec(lem(), abc, 11, LWEMSVRCD, 0);       // depth 1
  // The answer is a position counted from the newest entry, not from start. Searching for ABC 11
  // from 1 gives 1; from 2 it passes number 12 and the long name and gives 4.
  const struct {
    const char *prod;
    const char *facname;
    int32_t number;
    uint32_t start;
    int32_t want;
  } cases[] = {
      {"PRODX", "ABC", 11, 1, 1},
      {"PRODX", "ABC", 11, 2, 4},
      {"PRODX", "ABC", 12, 1, 2},
      {"PRODX", "ABCDEFGHIJ", 11, 1, -1},  // 10 characters never match
      {"OTHER", "ABC", 11, 1, -1},
      {"PRODX", "ABC", 99, 1, -1},
      {"PRODX", "ABC", 11, 5, -1},  // beyond the oldest entry
      {"PRODX", "ABC", 11, 0, -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(lempchk(lem(), c.prod, c.facname, c.number, c.start), c.want)
        << c.facname << " " << c.number << " from " << c.start;
  // A search neither removes entries nor records a miss.
  EXPECT_EQ(depth(), 4u);
}

TEST_F(ErrorManager, MissingSearchArgumentsAreInternalErrors) {
  const struct {
    const char *prod;
    const char *facname;
    int32_t number;
    const char *arg;
  } cases[] = {
      {nullptr, "ABC", 1, "prod"},
      {"PRODX", nullptr, 1, "fac"},
      {"PRODX", "ABC", 0, "ec"},
  };
  for (const auto &c : cases) {
    // Emptied for each row, so that the depth of 1 and position 1 belong to this call alone.
    lwemces(stk());
    EXPECT_EQ(lempchk(lem(), c.prod, c.facname, c.number, 1), -1);
    ASSERT_EQ(depth(), 1u) << c.arg;
    EXPECT_EQ(errnum(), LEMERR_INTERNAL);
    EXPECT_EQ(icode(), LEMIC_ARG);
    // The code is argument 1, the missing parameter's name argument 2 and the reporting function
    // argument 3.
    EXPECT_EQ(text(1, 2), c.arg);
    EXPECT_EQ(text(1, 3), "lempchk");
    EXPECT_EQ(facility(), "LEM");
    EXPECT_EQ(product(), "DADOZID");
    // Unlike explicit recording, an internal error the manager reports about itself marks its
    // entry.
    EXPECT_EQ(marks(1), 1);
  }
  // Not recording: nothing is pushed, the failure is still reported.
  lwemces(stk());
  meta_->excrec_lslmc = 0;
  EXPECT_EQ(lempchk(lem(), nullptr, "ABC", 1, 1), -1);
  lempfri(lem(), nullptr);
  EXPECT_EQ(depth(), 0u);
}

TEST_F(ErrorManager, NullContextGivesEachOperationsEmptyResult) {
  char buf[8] = "x";
  void *val = &buf;
  EXPECT_EQ(lempged(nullptr), 0u);
  EXPECT_EQ(lempgec(nullptr, 1), -1);
  EXPECT_EQ(lempgef(nullptr, 1, buf, 8), 0);
  EXPECT_EQ(lempgep(nullptr, 1), nullptr);
  EXPECT_EQ(lempget(nullptr, 1), LWEMETU);
  EXPECT_EQ(lempgse(nullptr, 1), nullptr);
  EXPECT_EQ(lempgsv(nullptr, 1), 0);
  EXPECT_EQ(lempgpd(nullptr, 1, buf, 8), 0);
  EXPECT_EQ(lempgia(nullptr, 1), -1);
  EXPECT_EQ(lempgnp(nullptr, 1, 1, &val), 0u);
  EXPECT_EQ(lempfaa(nullptr, nullptr, "P", "F", 1, 2), nullptr);
  EXPECT_EQ(lempfaf(nullptr, nullptr), 0);
  EXPECT_EQ(lempchk(nullptr, "P", "F", 1, 1), -1);
  // These return nothing, so the test only shows that they come back from a null context.
  lempdec(nullptr, 1);
  lempces(nullptr);
  lempres(nullptr);
  lempbas(nullptr);
  lempbar(nullptr);
  lempmrk(nullptr);
  lempcmk(nullptr);
  lempdtm(nullptr);
  lempfre(nullptr);
  // On a live context an empty stack answers the same way.
  EXPECT_EQ(lempget(lem(), 1), LWEMETU);
  // The stack's own lwemgef gives -1 for a missing position; this forwarder gives 0.
  EXPECT_EQ(lempgef(lem(), 1, buf, 8), 0);
  EXPECT_EQ(lempgpd(lem(), 1, buf, 0), 0);
  EXPECT_EQ(lempfaa(lem(), nullptr, "P", "F", 0, 2), nullptr);
  EXPECT_EQ(lempfaa(lem(), nullptr, nullptr, "F", 1, 2), nullptr);
}

TEST_F(ErrorManager, ForwardersReachTheStack) {
  lwemfa *f = fac("ABC");
  lemprec(lem(), f, 11, LWEMSVRCD, 0);
  lempmrk(lem());
  lemprec(lem(), f, 12, LWEMSVRCD, 0);
  lemprec(lem(), f, 13, LWEMSVRCD, 0);
  EXPECT_EQ(lempged(lem()), 3u);
  char buf[2];
  EXPECT_EQ(lempgef(lem(), 1, buf, 2), 2);  // cut, no terminator
  EXPECT_EQ(std::memcmp(buf, "AB", 2), 0);
  lempdec(lem(), 1);
  EXPECT_EQ(lempgec(lem(), 1), 12);
  // After 13 was removed the stack holds 12 above the marked 11. Both go, which leaves a depth of
  // 0.
  lempdtm(lem());  // back to the marked entry, which goes too
  EXPECT_EQ(lempged(lem()), 0u);
  lemprec(lem(), f, 4, LWEMSVRCD, 0);
  lempces(lem());
  EXPECT_EQ(lempged(lem()), 0u);
}

TEST_F(ErrorManager, ClientInstanceGetsItsOwnDescriptorCopy) {
  // A plain copy, so its error slot first points at the same descriptor as meta_. lempcis puts a
  // new descriptor there but keeps the registered context.
  lslmc copy = *meta_;
  lemctx *got = nullptr;
  ASSERT_EQ(lempcis(&copy, &got, nullptr), 0);
  EXPECT_EQ(got, lem());
  lslpd *mine = copy.basic_lslmc[LSLMC_SLOT_ERR];
  EXPECT_NE(mine, meta_->basic_lslmc[LSLMC_SLOT_ERR]);
  EXPECT_EQ(mine->ctx_lslpd, lem());
  EXPECT_EQ(mine->cnt_lslpd, 63u);
  EXPECT_EQ(mine->hdr_lslpd.funcs_lslpdh[LEMGED],
            reinterpret_cast<lslpdfn>(lempged));
  // Releases the copied descriptor and clears the slot, so the copy of meta_ no longer refers to
  // it.
  EXPECT_EQ(lempcit(&copy, got, nullptr), 0);
  EXPECT_EQ(copy.basic_lslmc[LSLMC_SLOT_ERR], nullptr);
  // The registered descriptor is never released as a copy.
  EXPECT_EQ(lempcit(meta_, lem(), nullptr), -1);
  EXPECT_EQ(lempcit(nullptr, lem(), nullptr), -1);
  EXPECT_EQ(lempcit(&copy, nullptr, nullptr), -1);
  EXPECT_EQ(lempcis(nullptr, &got, nullptr), -1);
}

// Preparing to record gives the context's own globalization context, over
// the stack's language data, and a language handle of the stack's language,
// in whose character set argument texts are then copied.
TEST_F(ErrorManager, ArgumentsAreBuiltInTheLanguageOfTheStack) {
  lemctx c;
  ASSERT_EQ(lempini(&c, meta_, nullptr, 0, "AMERICAN_AMERICA.UTF8"), &c);
  // This stack was made for c alone, with the UTF8 language name given above, so the checks do not
  // depend on the registered context's language.
  lwemictx *own = c.octx_lemctx->stk_lempoctx;
  lwsfdenv env{};
  int32_t marked = 0;
  ASSERT_EQ(lempsll(&c, &env, &marked), 0);
  EXPECT_EQ(env.glo_lwsfdenv, &c.octx_lemctx->glo_lempoctx);
  EXPECT_EQ(env.glo_lwsfdenv->lxgloobl, lwemglm(own));
  ASSERT_NE(env.hnd_lwsfdenv, nullptr);
  // The environment only borrows the handle; the context keeps it.
  EXPECT_EQ(env.hnd_lwsfdenv, c.octx_lemctx->hnd_lempoctx);
  char name[32] = {};
  lxhlinfo(env.hnd_lwsfdenv, LXCCHARSET, name, sizeof name, env.glo_lwsfdenv);
  EXPECT_STREQ(name, "UTF8");
  char code[4] = {};
  EXPECT_EQ(lwemgin(own, code, sizeof code), 2u);
  // Two bytes are the whole code, so the string is built with an explicit length.
  EXPECT_EQ(std::string(code, 2), "US");

  // "\xC3\xA9x" is two characters; a byte count would cut the e acute.
  lwemfa *f = lempfaa(&c, nullptr, "PRODX", "ABC", 3, 4);
  // The limit for lwsfttdp is passed by address, like other numbers, and counts characters.
  const uint32_t two = 2;
  lemprec(&c, f, 5, LWEMSVRCD, static_cast<int>(lwsfttdp), "\xC3\xA9xyz", &two, 0);
  ASSERT_EQ(lempged(&c), 1u);
  void *val = nullptr;
  ASSERT_EQ(lempgnp(&c, 1, 1, &val), lwsfttdp);
  EXPECT_STREQ(*static_cast<const char *const *>(val), "\xC3\xA9x");
  // The facility was registered with c, so it is released before c is ended.
  lempfaf(&c, f);
  lempfre(&c);
}

// Takes the place of the memory manager's allocation function and fails every request. Its
// parameters must match those callers pass through the slot.
void *RefuseMemory(lmmctx *, lmmhp *, size_t, uint32_t, const char *, int32_t) {
  return nullptr;
}

// A language handle that cannot be allocated leaves no text environment
// (no handle, the context's globalization context ended), and the failure
// is the error manager's internal error 900 with code 2.
TEST_F(ErrorManager, TextEnvironmentWithoutMemory) {
  lemctx c;
  ASSERT_EQ(lempini(&c, meta_, nullptr, 0, "AMERICAN_AMERICA.UTF8"), &c);
  // This is the live table that meta_ uses, so the replacement affects every allocation made
  // through it. The context is created beforehand, and the real function goes back straight after
  // the one call under test.
  lslpdfn *slot = &meta_->basic_lslmc[LSLMC_SLOT_MEM]->hdr_lslpd.funcs_lslpdh[LMMPMALLOC];
  const lslpdfn real = *slot;
  *slot = reinterpret_cast<lslpdfn>(RefuseMemory);
  lwsfdenv env{};
  int32_t marked = 0;
  // An EXPECT and not an ASSERT, since an early return here would leave the failing allocator in
  // the table.
  EXPECT_EQ(lempsll(&c, &env, &marked), -1);
  *slot = real;
  EXPECT_EQ(c.octx_lemctx->hnd_lempoctx, nullptr);
  EXPECT_EQ(c.octx_lemctx->glo_lempoctx.lxgloobl, nullptr);
  ASSERT_EQ(lempged(&c), 1u);
  EXPECT_EQ(lempgec(&c, 1), LEMERR_INTERNAL);
  EXPECT_EQ(lempgia(&c, 1), 2);
  // Tells the caller that the failure left a marked entry on the stack.
  EXPECT_EQ(marked, 1);
  // With memory the next call makes it.
  lempces(&c);
  marked = 0;
  // The failed attempt left no state that blocks a retry: the globalization context and the handle
  // are both built anew.
  EXPECT_EQ(lempsll(&c, &env, &marked), 0);
  EXPECT_NE(env.hnd_lwsfdenv, nullptr);
  lempfre(&c);
}

TEST_F(ErrorManager, PanicPrintsItsNotice) {
  testing::internal::CaptureStdout();
  // Prints and returns; the process is not ended, so the captured output can be compared.
  lempanic();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "lempanic: Function lempanic has not yet been implemented.\n");
}

}  // namespace
