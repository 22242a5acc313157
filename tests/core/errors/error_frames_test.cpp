// Protected frames of the error manager: a raise lands in the newest frame,
// a fatal error unwinds to the outermost, a raise without a frame records
// internal error 4 and returns; ending frames, actions by severity,
// operating-system records and re-raising; and every operation of the
// error manager's table called through the table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core_meta.h"
#include "core/errors/error_manager.h"
#include "core/errors/errors_fixture.h"

namespace {

using errtest::T;

// What the bodies below report back; plain data, since control leaves them
// by a jump.
struct probe {
  int reached = 0;          // how far a body got
  int32_t inner = 0;        // what an inner frame caught
  // Starts at 99, a depth these tests never produce, so the check on it fails if the body did not
  // get as far as storing the real one.
  uint32_t depth_after = 99;
  int notified = 0;
  uint32_t notified_depth = 0;
};
// The bodies are lambdas without captures, as they must convert to body_fn, so these globals are
// their only way to the results, the context and the facility.
probe g;
lemctx *g_ctx = nullptr;
lwemfa *g_fac = nullptr;

using body_fn = void (*)();

// Runs body under a new frame of the context: 0 when it returned, else the
// number raised to the frame.
int32_t guarded(body_fn body) {
  lemfr fr{};
  // Like setjmp, slgset returns 0 when called and returns a second time, with the raised number,
  // when a raise jumps to this frame. The buffer has to be filled before lempfrs makes the frame a
  // target.
  const int32_t rc = slgset(&fr.jumpbuf_lemfr);
  // There is no lempfrr on this path, because the raise has already taken the frame off the list.
  if (rc != 0) return rc;
  lempfrs(g_ctx, &fr);
  body();
  // Reached only when body returned normally. The frame must come off before fr goes out of scope,
  // or the list would point at a dead stack object.
  lempfrr(g_ctx, &fr);
  return 0;
}

class Frames : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // g outlives each test, so the results of an earlier one have to be wiped.
    g = probe{};
    g_ctx = lem();
    // The last two arguments are the facility's internal-error number, 3, and its fatal-error
    // number, 4. Checks below that expect errnum() to be 3 or guarded to return 4 depend on them.
    g_fac = lempfaa(lem(), nullptr, "PRODX", "TST", 3, 4);
    ASSERT_NE(g_fac, nullptr);
  }
  void TearDown() override {
    // The facility is released through the context, so this has to come before the base class's
    // TearDown.
    lempfaf(lem(), g_fac);
    CoreTest::TearDown();
  }
  // Number of frames now pushed. Checking it for 0 after a raise shows that the jump left no frame
  // behind.
  uint32_t frames() { return lem()->fdsc_lemctx->topfrdepth_lemfrd; }
};

TEST_F(Frames, ARaiseLandsInTheNewestFrame) {
  const int32_t outer = guarded([] {
    g.inner = guarded([] {
      g.reached = 1;
      // After the severity come pairs of type and value, ended by 0. The jump makes the inner
      // guarded return 42, while the outer body carries on and its guarded returns 0.
      lempsec(g_ctx, g_fac, 42, LWEMSVSGN, T(lwsfttxp), "why", 0);
      g.reached = 2;  // not reached
    });
    g.depth_after = g_ctx->fdsc_lemctx->topfrdepth_lemfrd;
  });
  EXPECT_EQ(outer, 0);
  EXPECT_EQ(g.inner, 42);
  EXPECT_EQ(g.reached, 1);
  EXPECT_EQ(g.depth_after, 1u);  // the outer frame only
  EXPECT_EQ(frames(), 0u);
  // Catching a raise removes the frame, not the error: the entry is still on the stack with its
  // text.
  EXPECT_EQ(errnum(), 42);
  EXPECT_EQ(text(1, 1), "why");
}

TEST_F(Frames, AFatalErrorUnwindsToTheOutermost) {
  const int32_t outer = guarded([] {
    g.inner = guarded([] {
      // The result of this innermost call is not looked at, since the fatal raise jumps past it
      // and past the middle guarded to the outermost one.
      guarded([] {
        g.reached = 1;
        lempfec(g_ctx, g_fac, 77);
      });
      g.reached = 2;  // not reached
    });
    g.reached = 3;  // not reached
  });
  EXPECT_EQ(outer, 4);  // the facility's fatal-error number
  EXPECT_EQ(g.reached, 1);
  EXPECT_EQ(frames(), 0u);
  // Two entries are left: 77 was recorded first, and the facility's fatal error 4 lies above it.
  EXPECT_EQ(errnum(1), 4);
  EXPECT_EQ(errnum(2), 77);
  EXPECT_EQ(lwemgsv(stk(), 1), LWEMSVFTL);
}

TEST_F(Frames, ARaiseWithoutAFrameReturns) {
  // With no frame to jump to, the call comes back here. The error itself is still recorded, at
  // position 2, beneath the manager's LEMIC_NOFRAME entry.
  lempsec(lem(), g_fac, 5, LWEMSVSGN, 0);
  EXPECT_EQ(errnum(1), LEMERR_INTERNAL);
  EXPECT_EQ(icode(1), LEMIC_NOFRAME);
  EXPECT_EQ(lwemgsv(stk(), 1), LWEMSVSGN);
  EXPECT_EQ(errnum(2), 5);
  // This form takes the frame descriptor instead of the context and has to behave the same way
  // without a frame.
  lempmec(lem()->fdsc_lemctx, g_fac, 6);
  EXPECT_EQ(icode(1), LEMIC_NOFRAME);
}

TEST_F(Frames, EndingFrames) {
  // Ended after it was removed normally: nothing happens.
  lemfr a{};
  lempfrs(lem(), &a);
  lempfrr(lem(), &a);
  lemptef(lem()->fdsc_lemctx, &a);
  EXPECT_EQ(depth(), 0u);
  // Ended while it is still the newest, and while a nested frame is still
  // pushed: both pop down to its older frame and raise 666 there.
  for (int nested = 0; nested < 2; nested++) {
    g = probe{};
    // Static, so that the lambda can read it without a capture.
    static int s_nested;
    s_nested = nested;
    const int32_t outer = guarded([] {
      // slgset was never run on either record, so a jump to them would be undefined; the raise
      // must land in the frame of guarded instead. Static storage keeps both valid after the jump
      // has left the body.
      static lemfr b, c;
      lempfrs(g_ctx, &b);
      if (s_nested != 0) lempfrs(g_ctx, &c);
      g.reached = 1;
      lemptef(g_ctx->fdsc_lemctx, &b);
      g.reached = 2;  // not reached
    });
    EXPECT_EQ(outer, LEMIC_FRAMEEND) << nested;
    EXPECT_EQ(g.reached, 1);
    EXPECT_EQ(frames(), 0u);
    EXPECT_EQ(icode(1), LEMIC_FRAMEEND);
    EXPECT_EQ(lwemgsv(stk(), 1), LWEMSVSGN);
  }
  lempfrs(lem(), nullptr);
  EXPECT_EQ(icode(1), LEMIC_ARG);
  // Argument 1 of an internal error is its code, so the name of the refused parameter is argument
  // 2.
  EXPECT_EQ(text(1, 2), "fr");
}

TEST_F(Frames, ActionBySeverity) {
  const uint32_t d0 = depth();
  // These two severities push no entry and return, although no frame is there to catch a raise.
  lempasi(lem(), g_fac, 12, LWEMSVPST, 0);
  lempasi(lem(), g_fac, 12, LWEMSVNOP, 0);
  EXPECT_EQ(depth(), d0);
  // LWEMSVRCD records and returns. The 12 is an internal code, so the entry bears the facility's
  // number 3 and holds 12 as its first argument.
  lempasi(lem(), g_fac, 12, LWEMSVRCD, T(lwsfttxp), "kept", 0);
  EXPECT_EQ(errnum(), 3);
  EXPECT_EQ(icode(), 12);
  // An internal raise hands the frame its code, here 13, and not the facility's number 3.
  EXPECT_EQ(guarded([] { lempasi(g_ctx, g_fac, 13, LWEMSVSGN, 0); }), 13);
  EXPECT_EQ(guarded([] { guarded([] { lempasi(g_ctx, g_fac, 14, LWEMSVFTL, 0); }); }), 4);
  // Severity 9 is not accepted and ends as a fatal error. The LEMIC_SEVERITY entry is recorded
  // first and so lies at position 2.
  EXPECT_EQ(guarded([] { lempasi(g_ctx, g_fac, 15, 9, 0); }), LEMERR_FATAL);
  EXPECT_EQ(errnum(2), LEMERR_INTERNAL);
  EXPECT_EQ(icode(2), LEMIC_SEVERITY);
  // A 0 internal code is refused.
  lempasi(lem(), g_fac, 0, LWEMSVSGN, 0);
  EXPECT_EQ(icode(), LEMIC_ARG);
  EXPECT_EQ(text(1, 2), "ec");
  // Severity 0 is refused before a raise is tried, so the newest entry names "sv" and does not
  // complain of a missing frame.
  lempsic(lem(), g_fac, 5, 0, 0);
  EXPECT_EQ(text(1, 2), "sv");
  EXPECT_EQ(frames(), 0u);
}

TEST_F(Frames, OperatingSystemRecordsAndReraising) {
  slerc ose{};
  // slercoer becomes the number of the entry. The all-zero record below holds no error, and
  // lempcrs answers it with -1.
  ose.slercoer = 7240;
  ose.slercerrno = 5;
  EXPECT_EQ(lempcrs(lem(), g_fac, &ose), 0);
  EXPECT_EQ(errnum(), 7240);
  EXPECT_EQ(lwemget(stk(), 1), LWEMETS);
  slerc clear{};
  EXPECT_EQ(lempcrs(lem(), g_fac, &clear), -1);
  EXPECT_EQ(lempcrs(lem(), g_fac, nullptr), -1);
  EXPECT_EQ(text(1, 2), "se");
  static slerc s_ose;
  s_ose = ose;
  EXPECT_EQ(guarded([] { lempcss(g_ctx, g_fac, &s_ose); }), 7240);
  // Re-raising the newest entry, or 900 on an empty stack.
  lemprec(lem(), g_fac, 61, LWEMSVRCD, 0);
  // The 61 was only recorded, not raised; lemprse takes the number from that newest entry and
  // raises it.
  EXPECT_EQ(guarded([] { lemprse(g_ctx); }), 61);
  lwemces(stk());
  EXPECT_EQ(guarded([] { lemprse(g_ctx); }), LEMIC_EMPTY);
  EXPECT_EQ(icode(), LEMIC_EMPTY);
}

void notify(uint32_t, uint32_t depth) {
  g.notified++;
  g.notified_depth = depth;
}

TEST_F(Frames, AParentIsToldOfARaise) {
  // The fourth pointer of the parent is the function that gets called on a raise.
  static void *parent[4] = {nullptr, nullptr, nullptr, reinterpret_cast<void *>(notify)};
  lwemfa *child = lempfaa(lem(), parent, "PRODX", "KID", 3, 4);
  ASSERT_NE(child, nullptr);
  static lwemfa *s_child;
  s_child = child;
  // The inner guarded catches the raise, so the outer one returns 0. Both frames are pushed when
  // the raise starts, which is the depth of 2 that notify reports.
  EXPECT_EQ(guarded([] { guarded([] { lempmic(g_ctx->fdsc_lemctx, s_child, 9); }); }), 0);
  EXPECT_EQ(g.notified, 1);
  EXPECT_EQ(g.notified_depth, 2u);
  // TearDown releases only g_fac, so the child has to go here.
  lempfaf(lem(), child);
}

// Every slot of the table holds its operation; each is called through it.
TEST_F(Frames, EverySlotAnswersThroughTheTable) {
  lslpd *pd = meta_->basic_lslmc[LSLMC_SLOT_ERR];
  for (uint32_t i = 0; i < LEMARRSZ; i++) {
    EXPECT_NE(lemfun[i], nullptr) << i;
    EXPECT_EQ(pd->hdr_lslpd.funcs_lslpdh[i], lemfun[i]) << i;
  }
  // Static for the same reason as s_nested above: the raising bodies further down use it without a
  // capture.
  static lslpdfn const *f;
  f = pd->hdr_lslpd.funcs_lslpdh;
  lemctx *c = lem();
  lemfrd *fd = c->fdsc_lemctx;
  slerc ose{};
  ose.slercoer = 7300;
  char buf[256];
  void *val = nullptr;
  // The second argument is a null pointer passed only for its type. It must match the real
  // signature of the slot's function, since a call through another type is undefined.
  auto as = [](uint32_t slot, auto sig) { return reinterpret_cast<decltype(sig)>(f[slot]); };

  // Recording, reading, marks and bases.
  as(LEMREC, (void (*)(lemctx *, lwemfa *, int32_t, int32_t, ...))nullptr)(c, g_fac, 21, 3, T(lwsfttxp), "t", 0);
  EXPECT_EQ(as(LEMGEC, (int32_t(*)(lemctx *, uint32_t))nullptr)(c, 1), 21);
  EXPECT_EQ(as(LEMGED, (uint32_t(*)(lemctx *))nullptr)(c), 1u);
  EXPECT_EQ(as(LEMGET, (int32_t(*)(lemctx *, uint32_t))nullptr)(c, 1), LWEMETF);
  EXPECT_EQ(as(LEMGSV, (int32_t(*)(lemctx *, uint32_t))nullptr)(c, 1), 3);
  EXPECT_NE(as(LEMGEP, (lwsfdsc * (*)(lemctx *, uint32_t)) nullptr)(c, 1), nullptr);
  EXPECT_EQ(as(LEMGNP, (lwsfty(*)(lemctx *, uint32_t, uint32_t, void **))nullptr)(c, 1, 1, &val),
            static_cast<lwsfty>(lwsfttxp));
  EXPECT_GT(as(LEMGEF, (int32_t(*)(lemctx *, uint32_t, char *, int32_t))nullptr)(c, 1, buf, 16), 0);
  EXPECT_STREQ(buf, "TST");
  EXPECT_GT(as(LEMGPD, (int32_t(*)(lemctx *, uint32_t, char *, int32_t))nullptr)(c, 1, buf, 16), 0);
  EXPECT_STREQ(buf, "PRODX");
  EXPECT_EQ(as(LEMCHK, (int32_t(*)(lemctx *, const char *, const char *, int32_t, uint32_t))nullptr)(
                c, "PRODX", "TST", 21, 1),
            1);
  as(LEMMRK, (void (*)(lemctx *))nullptr)(c);
  // Read from the stack directly, so the mark is checked independently of the table's own reading
  // slots.
  EXPECT_EQ(lwemimk(stk(), 1), 1);
  as(LEMCMK, (void (*)(lemctx *))nullptr)(c);
  EXPECT_EQ(lwemimk(stk(), 1), 0);
  as(LEMBAS, (void (*)(lemctx *))nullptr)(c);
  as(LEMBAR, (void (*)(lemctx *))nullptr)(c);
  as(LEMRIC, (void (*)(lemctx *, lwemfa *, int32_t, int32_t, ...))nullptr)(c, g_fac, 8, 3, 0);
  EXPECT_EQ(as(LEMGIA, (int32_t(*)(lemctx *, uint32_t))nullptr)(c, 1), 8);
  as(LEMRSC, (void (*)(lemctx *, lwemfa *, const slerc *))nullptr)(c, g_fac, &ose);
  EXPECT_EQ(as(LEMGSE, (slerc * (*)(lemctx *, uint32_t)) nullptr)(c, 1)->slercoer, 7300);
  EXPECT_EQ(as(LEMCRS, (int32_t(*)(lemctx *, lwemfa *, const slerc *))nullptr)(c, g_fac, &ose), 0);
  // Four entries exist here: 21, internal code 8 and two operating-system records. LEMDEC leaves
  // three, marking the newest and LEMDTM leave two, and LEMRES and LEMCES bring the depth to 0.
  as(LEMDEC, (void (*)(lemctx *, uint32_t))nullptr)(c, 1);
  as(LEMMRK, (void (*)(lemctx *))nullptr)(c);
  as(LEMDTM, (void (*)(lemctx *))nullptr)(c);
  as(LEMRES, (void (*)(lemctx *))nullptr)(c);
  as(LEMCES, (void (*)(lemctx *))nullptr)(c);
  EXPECT_EQ(depth(), 0u);

  // Texts, language and cache.
  EXPECT_GT(as(LEMBEM, (int32_t(*)(lemctx *, int32_t, char *, int32_t))nullptr)(c, 1, buf, 256), -1);
  lemprec(c, c->primary_lemctx->fac_lemprctx, 33, 3, T(lwsfttxp), "a", T(lwsfttxp), "b", 0);
  EXPECT_GT(as(LEMGEM, (int32_t(*)(lemctx *, uint32_t, char *, int32_t))nullptr)(c, 1, buf, 256), 0);
  EXPECT_STREQ(buf, "LEM-00033: a failed: b");
  as(LEMSLI, (void (*)(lemctx *, const lxhnd *))nullptr)(c, nullptr);
  as(LEMSMC, (void (*)(lemctx *, uint32_t, int32_t))nullptr)(c, 100, 0);
  EXPECT_EQ(c->octx_lemctx->cachesz_lempoctx, 100u);
  as(LEMSMC, (void (*)(lemctx *, uint32_t, int32_t))nullptr)(c, 0, 0);
  testing::internal::CaptureStdout();
  as(LEMPAN, (void (*)(void))nullptr)();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "lempanic: Function lempanic has not yet been implemented.\n");

  // Facilities and contexts.
  lwemfa *x = as(LEMFAA, (lwemfa * (*)(lemctx *, void *, const char *, const char *, int32_t, int32_t)) nullptr)(
      c, nullptr, "P", "X", 3, 4);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(as(LEMFAF, (int32_t(*)(lemctx *, lwemfa *))nullptr)(c, x), 0);
  // A context of its own, so that LEMFRE can end it while c stays usable for the rest of the test.
  lemctx other{};
  ASSERT_NE(as(LEMINI, (lemctx * (*)(lemctx *, lslmc *, lwemsf *, uint32_t, const char *)) nullptr)(
                &other, meta_, nullptr, 0, nullptr),
            nullptr);
  lemfrd ofd{};
  as(LEMFRI, (void (*)(lemctx *, lemfrd *))nullptr)(&other, &ofd);
  EXPECT_EQ(ofd.lemcx_lemfrd, &other);
  as(LEMFRE, (void (*)(lemctx *))nullptr)(&other);
  EXPECT_EQ(other.octx_lemctx, nullptr);

  // Frames and raising through the table, each under a frame.
  lemfr fr{};
  // LEMFRS takes the context and LEMTFS its frame descriptor, but both push onto the same list,
  // which is why the depth is 2.
  as(LEMFRS, (void (*)(lemctx *, lemfr *))nullptr)(c, &fr);
  as(LEMTFS, (void (*)(lemfrd *, lemfr *))nullptr)(fd, &fr);
  EXPECT_EQ(frames(), 2u);
  as(LEMTFR, (void (*)(lemfrd *, lemfr *))nullptr)(fd, &fr);
  as(LEMTEF, (void (*)(lemfrd *, lemfr *))nullptr)(fd, &fr);  // already ended: nothing
  as(LEMFRR, (void (*)(lemctx *, lemfr *))nullptr)(c, &fr);
  EXPECT_EQ(frames(), 0u);
  // Records and returns 0 without raising, so it can run with no frame pushed.
  EXPECT_EQ(as(LEMTCR, (int32_t(*)(lemfrd *, lwemfa *, const slerc *))nullptr)(fd, g_fac, &ose), 0);

  // One raising slot, a body that calls it, and the number its frame must receive.
  struct raising {
    uint32_t slot;
    body_fn body;
    int32_t caught;
  };
  using ctxv = void (*)(lemctx *, lwemfa *, int32_t, int32_t, ...);
  using fdv = void (*)(lemfrd *, lwemfa *, int32_t, int32_t, ...);
  using ctxvl = void (*)(lemctx *, lwemfa *, int32_t, int32_t, va_list);
  using fdvl = void (*)(lemfrd *, lwemfa *, int32_t, int32_t, va_list);
  static slerc s_ose;
  s_ose = ose;
  // The va_list forms are reached through a variadic helper.
  static auto vcall = [](void *fn, bool on_fd, int32_t a, int32_t sev, ...) {
    va_list ap;
    va_start(ap, sev);
    if (on_fd) {
      reinterpret_cast<fdvl>(fn)(g_ctx->fdsc_lemctx, g_fac, a, sev, ap);
    } else {
      reinterpret_cast<ctxvl>(fn)(g_ctx, g_fac, a, sev, ap);
    }
    va_end(ap);
  };
  // The order matters: LEMRSE and LEMTRS raise whatever entry is newest, so they must follow
  // LEMASI. LEMASI itself delivers its code 35, but its entry is numbered 3, and 3 is what the
  // re-raise delivers. Fatal forms deliver the facility's 4.
  const raising cases[] = {
      {LEMCSS, [] { reinterpret_cast<void (*)(lemctx *, lwemfa *, const slerc *)>(f[LEMCSS])(g_ctx, g_fac, &s_ose); }, 7300},
      {LEMFEC, [] { reinterpret_cast<void (*)(lemctx *, lwemfa *, int32_t)>(f[LEMFEC])(g_ctx, g_fac, 1); }, 4},
      {LEMFIC, [] { reinterpret_cast<void (*)(lemctx *, lwemfa *, int32_t)>(f[LEMFIC])(g_ctx, g_fac, 2); }, 4},
      {LEMSEC, [] { reinterpret_cast<ctxv>(f[LEMSEC])(g_ctx, g_fac, 31, 2, 0); }, 31},
      {LEMSEV, [] { vcall(reinterpret_cast<void *>(f[LEMSEV]), false, 32, 2, 0); }, 32},
      {LEMSIC, [] { reinterpret_cast<ctxv>(f[LEMSIC])(g_ctx, g_fac, 33, 2, 0); }, 33},
      {LEMSIV, [] { vcall(reinterpret_cast<void *>(f[LEMSIV]), false, 34, 2, 0); }, 34},
      {LEMASI, [] { reinterpret_cast<ctxv>(f[LEMASI])(g_ctx, g_fac, 35, 2, 0); }, 35},
      // The newest entry is the facility's internal error 3 (code 35).
      {LEMRSE, [] { reinterpret_cast<void (*)(lemctx *)>(f[LEMRSE])(g_ctx); }, 3},
      {LEMTRS, [] { reinterpret_cast<void (*)(lemfrd *)>(f[LEMTRS])(g_ctx->fdsc_lemctx); }, 3},
      {LEMTFE, [] { reinterpret_cast<void (*)(lemfrd *, lwemfa *, int32_t)>(f[LEMTFE])(g_ctx->fdsc_lemctx, g_fac, 1); }, 4},
      {LEMTFI, [] { reinterpret_cast<void (*)(lemfrd *, lwemfa *, int32_t)>(f[LEMTFI])(g_ctx->fdsc_lemctx, g_fac, 1); }, 4},
      {LEMTAS, [] { reinterpret_cast<fdv>(f[LEMTAS])(g_ctx->fdsc_lemctx, g_fac, 41, 2, 0); }, 41},
      {LEMTCS, [] { reinterpret_cast<void (*)(lemfrd *, lwemfa *, const slerc *)>(f[LEMTCS])(g_ctx->fdsc_lemctx, g_fac, &s_ose); }, 7300},
      {LEMTEC, [] { reinterpret_cast<fdv>(f[LEMTEC])(g_ctx->fdsc_lemctx, g_fac, 42, 2, 0); }, 42},
      {LEMTEV, [] { vcall(reinterpret_cast<void *>(f[LEMTEV]), true, 43, 2, 0); }, 43},
      {LEMTIC, [] { reinterpret_cast<fdv>(f[LEMTIC])(g_ctx->fdsc_lemctx, g_fac, 44, 2, 0); }, 44},
      {LEMTIV, [] { vcall(reinterpret_cast<void *>(f[LEMTIV]), true, 45, 2, 0); }, 45},
      {LEMTAV, [] { vcall(reinterpret_cast<void *>(f[LEMTAV]), true, 46, 2, 0); }, 46},
      {LEMMEC, [] { reinterpret_cast<void (*)(lemfrd *, lwemfa *, int32_t)>(f[LEMMEC])(g_ctx->fdsc_lemctx, g_fac, 47); }, 47},
      {LEMMIC, [] { reinterpret_cast<void (*)(lemfrd *, lwemfa *, int32_t)>(f[LEMMIC])(g_ctx->fdsc_lemctx, g_fac, 48); }, 48},
      {LEMMFE, [] { reinterpret_cast<void (*)(lemfrd *, lwemfa *)>(f[LEMMFE])(g_ctx->fdsc_lemctx, g_fac); }, 4},
  };
  for (const raising &r : cases) {
    EXPECT_EQ(guarded(r.body), r.caught) << "slot " << r.slot;
    EXPECT_EQ(frames(), 0u) << "slot " << r.slot;
  }
}

}  // namespace
