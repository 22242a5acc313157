#include <errno.h>
#include <string.h>

#include <string>

#include "kernel/kernel_fixture.h"

namespace {

using kerneltest::KernelTest;
using kerneltest::protect;

class ErrorArea : public KernelTest {
 protected:
  kgepg* area() { return &ctx->kgepga; }
  // The raw items of the newest entry.
  std::string raw_items() {
    const kgeern& r = area()->kgepgerr[area()->kgepgter - 1].kgeeruni.kgeerer_;
    return std::string(reinterpret_cast<const char*>(r.kgeerpa_), static_cast<size_t>(r.kgeerle_));
  }
  // Uses up the argument buffer so that exactly `left` bytes remain.
  void leave_room(size_t left) {
    const size_t fill = KGEPG_PARSZ - left - KGE_ITEM_HDR;
    std::string big(fill, 'z');
    kgerec1(ctx, nullptr, 1, KGETXT(big.data(), big.size()));
    ASSERT_EQ(static_cast<size_t>(area()->kgepgepa - area()->kgepgbpa), left);
  }
  kgefa fac_{};
};

// One item as the buffer holds it: kind, 4-byte host-order length, bytes.
std::string item(uint8_t kind, const std::string& bytes) {
  std::string s(1, static_cast<char>(kind));
  const uint32_t len = static_cast<uint32_t>(bytes.size());
  s.append(reinterpret_cast<const char*>(&len), sizeof len);
  return s + bytes;
}

TEST_F(ErrorArea, InternalCodeAndNumbersAreDigitItems) {
  kgeric2(ctx, nullptr, 17099, KGENUM(3), KGENUM(45));
  EXPECT_EQ(kgegen(ctx, 1), 3);
  EXPECT_EQ(raw_items(), item(1, "17099") + item(1, "3") + item(1, "45"));
  EXPECT_EQ(num_item(1), 17099u);
  EXPECT_EQ(num_item(2), 3u);
  EXPECT_EQ(num_item(3), 45u);
  int kind;
  uintptr_t value;
  EXPECT_EQ(kgegep(ctx, 1, 4, &kind, &value, nullptr), 0);
  // Without a facility the number comes from the service vector (0 here).
  EXPECT_EQ(kgegec(ctx, 1), 0);
  EXPECT_EQ(kgegef(ctx, 1), nullptr);

  // A facility numbers its own internal errors; addresses pass whole.
  fac_.kgefaint = 600;
  const uintptr_t addr = reinterpret_cast<uintptr_t>(this);
  kgeric1(ctx, &fac_, 17112, KGENUM(addr));
  EXPECT_EQ(kgegec(ctx, 1), 600);
  EXPECT_EQ(kgegef(ctx, 1), &fac_);
  EXPECT_EQ(num_item(2), addr);
  EXPECT_EQ(seen.dumps, 0);  // the call interface's vector has no dump slot
}

TEST_F(ErrorArea, NamedInternalErrorKeepsSixteenBytes) {
  const int rc = protect(ctx, [&] { kgesin(ctx, nullptr, "ABCDEFGHIJKLMNOPQRST", 1, KGENUM(9)); });
  EXPECT_EQ(rc, 1);  // internal number 0 arrives as 1
  EXPECT_EQ(text_item(1), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(num_item(2), 9u);
}

TEST_F(ErrorArea, FullBufferCutsOrDropsItems) {
  struct Case {
    size_t room;
    bool text;              // a 10-byte text, else the number 12345
    int32_t items;          // items the entry keeps
    const char* kept;       // the one item's bytes
  } cases[] = {
      {6, true, 1, "a"},        // cut to the room less the header
      {5, true, 0, nullptr},    // no room beyond a header: no items at all
      {7, false, 1, "45"},      // a number keeps its low-order digits
      {15, true, 1, "abcdefghij"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    kgeces(ctx);
    leave_room(c.room);
    uint8_t* before = area()->kgepgbpa;
    if (c.text) {
      kgerec1(ctx, nullptr, 2, KGETXT("abcdefghij", 10));
    } else {
      kgerec1(ctx, nullptr, 2, KGENUM(12345));
    }
    EXPECT_EQ(kgegec(ctx, 1), 2);  // the error itself is always recorded
    ASSERT_EQ(kgegen(ctx, 1), c.items);
    if (c.items == 0) {
      EXPECT_EQ(area()->kgepgbpa, before);
      continue;
    }
    EXPECT_EQ(c.text ? text_item(1) : std::to_string(num_item(1)), c.kept);
  }

  // A later item that finds the room exhausted drops the entry's items.
  kgeces(ctx);
  leave_room(8);
  kgerec2(ctx, nullptr, 3, KGETXT("abcdef", 6), KGETXT("x", 1));
  EXPECT_EQ(kgegen(ctx, 1), 0);
}

TEST_F(ErrorArea, ThirtyThirdErrorIsDropped) {
  for (int32_t i = 1; i <= KGEPG_MAXERR; i++) kgerec1(ctx, nullptr, i, KGENUM(i));
  uint8_t* bpa = area()->kgepgbpa;
  kgerec1(ctx, nullptr, 33, KGENUM(33));
  EXPECT_EQ(area()->kgepgter, KGEPG_MAXERR);
  EXPECT_EQ(kgegec(ctx, 1), 32);
  EXPECT_EQ(area()->kgepgbpa, bpa);
  // A signalling operation still signals.
  EXPECT_EQ(protect(ctx, [&] { kgesec0(ctx, nullptr, 33); }), 33);
  EXPECT_EQ(kgegec(ctx, 1), 32);
}

TEST_F(ErrorArea, HandlerBarrierKeepsTheErrorItHandles) {
  kgeba ba;
  const int rc = protect(ctx, [&] { kgesec1(ctx, nullptr, 1001, KGENUM(7)); });
  ASSERT_EQ(rc, 1001);
  EXPECT_EQ(area()->kgepgtfd, 0);
  kgebapsh(ctx, &ba);
  EXPECT_EQ(kgegec(ctx, 1), 1001);  // still seen behind the handler's barrier
  EXPECT_EQ(kgegbc(ctx), 0);        // nothing above the barrier yet
  kgerec1(ctx, nullptr, 2002, KGETXT("cleanup", 7));
  EXPECT_EQ(kgegec(ctx, 1), 2002);
  EXPECT_EQ(kgegec(ctx, 2), 1001);
  EXPECT_EQ(kgegbc(ctx), 2002);
  EXPECT_EQ(kgebav(ctx, &ba), 1);
  kgeres(ctx);  // removes only what was recorded after the barrier
  EXPECT_EQ(kgegec(ctx, 1), 1001);
  EXPECT_EQ(kgegen(ctx, 1), 1);
  EXPECT_EQ(area()->kgepgter, 1);
  kgebapop(ctx, &ba);
  EXPECT_EQ(kgebav(ctx, &ba), 0);
  kgeres(ctx);
  EXPECT_EQ(area()->kgepgter, 0);
  EXPECT_EQ(area()->kgepgbpa, area()->kgepgpar);
}

TEST_F(ErrorArea, SignalInHandlerClosesItsBarriers) {
  vec.kgsfvslt[KGESF_POP].kgsfvpop = kerneltest::host_pop;
  kgeba ba;
  const int rc = protect(ctx, [&] {
    const int inner = protect(ctx, [&] { kgesec0(ctx, nullptr, 1); });
    if (inner != 1) return;
    kgebapsh(ctx, &ba);
    kgesec0(ctx, nullptr, 2);
  });
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(area()->kgepgtba, nullptr);
  EXPECT_EQ(area()->kgepgtfr, nullptr);
  EXPECT_EQ(area()->kgepgtfd, 0);
  EXPECT_EQ(seen.pops, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(kgegec(ctx, 1), 2);
  EXPECT_EQ(kgegec(ctx, 2), 1);
}

TEST_F(ErrorArea, FramesClosedOutOfOrderRaise17099) {
  kgefr a, b;
  volatile int caught = 0;
  if (slgset(&a.kgefrjbf) == 0) {
    kgefrpsh(ctx, &a);
    kgefrpsh(ctx, &b);
    kgefrpop(ctx, &a);  // b is on top: it is closed, then the mismatch raised
    ADD_FAILURE() << "no signal";
  } else {
    caught = 1;
  }
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(code(), KGE_E_FRAME);
  EXPECT_EQ(area()->kgepgtfr, nullptr);
  EXPECT_EQ(area()->kgepgtfd, 0);
}

TEST_F(ErrorArea, FrameFlagsAndFacilityOfTheSignal) {
  fac_.kgefaint = 17;
  const int rc = protect(ctx, [&] {
    EXPECT_EQ(kgefrp(ctx), 0);
    kgespo(ctx);
    EXPECT_EQ(kgefrp(ctx), 1);
    kgesec0(ctx, &fac_, 4321);
  });
  EXPECT_EQ(rc, 4321);
  EXPECT_EQ(kgegef(ctx, 1), &fac_);
}

// With no frame open the error is reported and the process ends; the exit
// of the call interface's vector does not return.
int stderr_wrf(kgsmp*, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = vfprintf(stderr, format, ap);
  va_end(ap);
  return n;
}

TEST_F(ErrorArea, SignalWithNoFrameEndsTheProcess) {
  vec.kgsfvslt[KGSF_WRF].kgsfvwrf = stderr_wrf;
  EXPECT_EXIT(kgesec0(ctx, nullptr, 1234), ::testing::ExitedWithCode(SKGU_CRASH_STATUS),
              "kgepop: no error frame to pop to for error 1234");
  // A vector without a fatal exit cannot make it go on either.
  vec.kgsfvslt[KGSF_FATAL].kgsfvfat = nullptr;
  EXPECT_DEATH(kgesec0(ctx, nullptr, 1234), "kgepop: no error frame");
}

TEST_F(ErrorArea, RecordBelowTheTopBarrier) {
  kgerec1(ctx, nullptr, 10, KGETXT("aa", 2));
  kgeba ba;
  kgebapsh(ctx, &ba);
  kgerec1(ctx, nullptr, 20, KGETXT("bbb", 3));
  kgerec0(ctx, nullptr, 25);
  kgerbc1(ctx, nullptr, 15, KGETXT("cccc", 4));  // below 20 and 25, above 10
  kgebapop(ctx, &ba);
  ASSERT_EQ(area()->kgepgter, 4);
  EXPECT_EQ(kgegec(ctx, 4), 10);
  EXPECT_EQ(kgegec(ctx, 3), 15);
  EXPECT_EQ(kgegec(ctx, 2), 20);
  EXPECT_EQ(kgegec(ctx, 1), 25);
  EXPECT_EQ(text_item(1, 4), "aa");
  EXPECT_EQ(text_item(1, 3), "cccc");
  EXPECT_EQ(text_item(1, 2), "bbb");
  EXPECT_EQ(area()->kgepgbpa - area()->kgepgpar, 3 * KGE_ITEM_HDR + 2 + 3 + 4);

  // Without a barrier the entry goes to the bottom.
  kgerbm(ctx, nullptr, 5, "msg", 3);
  EXPECT_EQ(kgegec(ctx, 5), 5);
  EXPECT_EQ(text_item(1, 5), "msg");
  EXPECT_EQ(text_item(1, 4), "aa");
  EXPECT_EQ(text_item(1, 2), "bbb");
}

TEST_F(ErrorArea, DeletingCutsItemsOut) {
  kgerec1(ctx, nullptr, 1, KGETXT("one", 3));
  kgerec1(ctx, nullptr, 2, KGETXT("two!", 4));
  kgerec0(ctx, nullptr, 3);
  kgerec1(ctx, nullptr, 4, KGETXT("four", 4));
  kgedec(ctx, 3);  // the entry numbered 2
  ASSERT_EQ(area()->kgepgter, 3);
  EXPECT_EQ(kgegec(ctx, 3), 1);
  EXPECT_EQ(kgegec(ctx, 2), 3);
  EXPECT_EQ(text_item(1, 1), "four");
  EXPECT_EQ(text_item(1, 3), "one");
  EXPECT_EQ(area()->kgepgbpa - area()->kgepgpar, 2 * KGE_ITEM_HDR + 3 + 4);
  kgedec(ctx, 0);
  kgedec(ctx, 4);
  EXPECT_EQ(area()->kgepgter, 3);

  // Deleting below the top barrier's count moves the barrier down with it.
  kgeba ba;
  kgebapsh(ctx, &ba);
  uint8_t* saved = ba.kgebabpa;
  kgedec(ctx, 3);  // "one"
  EXPECT_EQ(ba.kgebater, 2);
  EXPECT_EQ(ba.kgebabpa, saved - (KGE_ITEM_HDR + 3));
  EXPECT_EQ(text_item(1, 1), "four");
  kgedbc(ctx);  // nothing lies above the barrier
  EXPECT_EQ(area()->kgepgter, 2);
  kgerec0(ctx, nullptr, 9);
  EXPECT_EQ(kgegbc(ctx), 9);
  kgedbc(ctx);
  EXPECT_EQ(area()->kgepgter, 2);
  EXPECT_EQ(kgegbc(ctx), 0);
  kgebapop(ctx, &ba);
}

TEST_F(ErrorArea, OperatingSystemRecords) {
  slerc rec{};
  EXPECT_EQ(kgecrs(ctx, &fac_, &rec), 0);
  EXPECT_EQ(area()->kgepgter, 0);
  rec.slercoer = 7201;
  rec.slercerrno = ENOENT;
  EXPECT_EQ(kgecrs(ctx, &fac_, &rec), 1);
  ASSERT_EQ(area()->kgepgter, 2);
  EXPECT_EQ(area()->kgepgerr[0].kgeertyp, KGEER_OSERR);
  EXPECT_EQ(area()->kgepgerr[0].kgeeruni.kgeerse_.slercerrno, ENOENT);
  EXPECT_EQ(kgegec(ctx, 2), 7201);
  EXPECT_EQ(kgegen(ctx, 2), 0);
  EXPECT_EQ(kgegef(ctx, 1), &fac_);
  EXPECT_EQ(kgegec(ctx, 1), 7201);
  EXPECT_EQ(protect(ctx, [&] { kgecss(ctx, &fac_, &rec); }), 7201);

  kgeces(ctx);
  slos os{};
  os.category_slos = -1;
  snprintf(os.location_slos, sizeof os.location_slos, "skgfqio");
  kgerecoserr(ctx, nullptr, &os);
  ASSERT_EQ(area()->kgepgter, 1);
  EXPECT_EQ(kgegec(ctx, 1), KGE_E_OSLOCATION);
  EXPECT_EQ(text_item(1), "skgfqio");

  kgeces(ctx);
  os.category_slos = 1;
  os.depinfo_slos = ENOENT;
  snprintf(os.opname_slos, sizeof os.opname_slos, "open");
  snprintf(os.otherinfo_slos, sizeof os.otherinfo_slos, "more");
  kgerecoserr(ctx, nullptr, &os);
  ASSERT_EQ(area()->kgepgter, 4);
  EXPECT_EQ(kgegec(ctx, 4), KGE_E_OSINFO);
  EXPECT_EQ(kgegec(ctx, 3), KGE_E_OSLOCATION);
  EXPECT_EQ(kgegec(ctx, 2), KGE_E_OSMESSAGE);
  EXPECT_EQ(text_item(1, 2), "No such file or directory");
  EXPECT_EQ(kgegec(ctx, 1), KGE_E_OSSTATUS);
  EXPECT_EQ(text_item(1), "open");
  EXPECT_EQ(text_item(2), std::to_string(ENOENT));
}

TEST_F(ErrorArea, AssertionLevels) {
  vec.kgsfvslt[KGESF_INT].kgsfvnum = 700;
  // 3 records and returns; 2 signals; 4 only asks the event.
  kgeasi(ctx, nullptr, 55, KGEASI_RECORD, 1, KGENUM(1));
  EXPECT_EQ(kgegec(ctx, 1), 700);
  EXPECT_EQ(code(), 55);
  EXPECT_EQ(protect(ctx, [&] { kgeasi(ctx, nullptr, 56, KGEASI_SIGNAL, 0); }), 700);
  EXPECT_EQ(code(), 56);
  seen.asked.clear();
  kgeasi(ctx, nullptr, 57, KGEASI_EVENT, 0);
  EXPECT_EQ(area()->kgepgter, 2);
  EXPECT_EQ(seen.asked, (std::vector<int32_t>{700}));
  // Level 1 and an unknown level take the fatal path.
  vec.kgsfvslt[KGESF_FTL].kgsfvnum = 701;
  EXPECT_EQ(protect(ctx, [&] { kgeasi(ctx, nullptr, 58, KGEASI_FATAL, 0); }), 701);
  EXPECT_EQ(kgegec(ctx, 1), 701);
  EXPECT_EQ(kgegec(ctx, 2), 700);
  EXPECT_EQ(num_item(1, 2), 58u);
  EXPECT_EQ(protect(ctx, [&] { kgeasi(ctx, nullptr, 58, 9, 0); }), 701);
  EXPECT_EQ(num_item(1, 2), static_cast<uintptr_t>(KGE_E_LEVEL));
}

TEST_F(ErrorArea, FatalErrorsStopAtTheFlaggedFrame) {
  fac_.kgefaftl = 99;
  volatile int where = 0;
  const int rc = protect(ctx, [&] {
    area()->kgepgtfr->kgefrflg |= KGEFR_STOPFATAL;
    const int inner = protect(ctx, [&] {
      protect(ctx, [&] { kgefec(ctx, &fac_, 1234); });
      where = 1;  // never: the fatal error passes the inner frames
    });
    where = inner == 0 ? 2 : 3;
  });
  EXPECT_EQ(rc, 99);
  EXPECT_EQ(where, 0);
  EXPECT_EQ(area()->kgepgtfd, 0);
  EXPECT_EQ(kgegec(ctx, 1), 99);
  EXPECT_EQ(kgegec(ctx, 2), 1234);
  EXPECT_NE(seen.out.find("kgefec: fatal error 1234\n"), std::string::npos);
}

TEST_F(ErrorArea, EventsHookAndSilenceInternalErrors) {
  seen.asked.clear();
  kgerec0(ctx, nullptr, 1555);
  EXPECT_EQ(seen.asked, (std::vector<int32_t>{1555}));
  // Level 999 of event code + 30000 silences a signalled internal error.
  seen.levels[30000 + 17123] = 999;
  seen.asked.clear();
  EXPECT_EQ(protect(ctx, [&] { kgesic1(ctx, nullptr, 17123, KGENUM(1)); }), 0);
  EXPECT_EQ(area()->kgepgter, 1);
  EXPECT_EQ(seen.asked, (std::vector<int32_t>{30000 + 17123}));
  // With the switch word clear no event is asked.
  sw = 0;
  seen.asked.clear();
  EXPECT_NE(protect(ctx, [&] { kgesic1(ctx, nullptr, 17123, KGENUM(1)); }), 0);
  EXPECT_TRUE(seen.asked.empty());
}

TEST_F(ErrorArea, FirmInternalErrorsUnwindEvenWhenSilenced) {
  // Recorded and signalled like kgesic when no event silences it.
  EXPECT_NE(protect(ctx, [&] { kgesicu(ctx, nullptr, 17300, 1, KGENUM(9)); }), 0);
  EXPECT_EQ(code(), 17300);
  EXPECT_EQ(num_item(2), 9u);
  kgeres(ctx);
  // A silencing event keeps it off the stack, yet the caller does not go on.
  seen.levels[30000 + 17300] = 999;
  bool went_on = false;
  EXPECT_NE(protect(ctx, [&] {
    kgesicu(ctx, nullptr, 17300, 0);
    went_on = true;
  }), 0);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(area()->kgepgter, 0);
}

TEST_F(ErrorArea, DumpGuard) {
  vec.kgsfvslt[KGSF_DUMP].kgsfvdmp = kerneltest::host_dmp;
  kgeric0(ctx, nullptr, 5);
  EXPECT_EQ(seen.dumps, 1);
  // The external families never dump.
  kgerec0(ctx, nullptr, 6);
  EXPECT_EQ(seen.dumps, 1);
  // A ninth nested dump prints instead.
  area()->kgepgdmc = KGE_MAXDUMP;
  kgerin(ctx, nullptr, "named", 0);
  EXPECT_EQ(seen.dumps, 1);
  EXPECT_EQ(seen.out, "\nkgerniv: reach the maximum nested dump count\n\n");
  EXPECT_EQ(area()->kgepgdmc, 0);
}

TEST_F(ErrorArea, ProtectedEntryRefusesReset) {
  ctx->kgeemsg = -1;
  kgerec0(ctx, nullptr, 5);
  EXPECT_EQ(ctx->kgeemsg, 0);
  EXPECT_EQ(protect(ctx, [&] { kgeres(ctx); }), 1);
  EXPECT_EQ(code(), KGE_E_PROTECTED);
  EXPECT_EQ(num_item(2), 5u);
  kgermsg(ctx);  // no protection check
  EXPECT_EQ(area()->kgepgter, 0);
}

TEST_F(ErrorArea, ResignalAndMessages) {
  EXPECT_EQ(protect(ctx, [&] { kgerse(ctx); }), 1);
  EXPECT_EQ(code(), KGE_E_NOTHING);
  kgeces(ctx);
  fac_.kgefaint = 3;
  kgerem(ctx, &fac_, 42, "whole text", 10);
  EXPECT_EQ(area()->kgepgerr[0].kgeeruni.kgeerer_.kgeerfl_, KGEER_MESSAGE);
  EXPECT_EQ(text_item(1), "whole text");
  EXPECT_EQ(protect(ctx, [&] { kgerse(ctx); }), 42);
  EXPECT_EQ(area()->kgepgter, 1);  // re-signalling records nothing
  EXPECT_EQ(protect(ctx, [&] { kgesem(ctx, nullptr, 43, "m", 1); }), 43);
  EXPECT_EQ(text_item(1), "m");
}

}  // namespace
