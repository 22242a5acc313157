// The network error stack: recording with parameters, the bounds of eight
// entries and 512 bytes, raising to handler frames, queries and texts.
#include <gtest/gtest.h>

#include <string>

#include "network/common/errors/error_stack.h"

namespace {

// A stack with no message context and no default stream, so a raise that finds no frame has no
// stream of its own to print to.
struct Stack {
  nlercx* cx = nullptr;
  Stack() { EXPECT_EQ(nlerinit(nullptr, &cx, nullptr, nullptr), 0); }
  ~Stack() { nlerdestroy(nullptr, &cx); }
};

// Parameters are a pointer and a length, so the length is used here and no terminator is relied
// on.
std::string arg(const nlerinf& inf, int i) {
  return std::string(inf.args_nlerinf[i], inf.argl_nlerinf[i]);
}

// Renders the top entry's parameters into text.
std::string substitute(nlercx* cx, const char* text, size_t size = 128) {
  // Size may be at most 256, the size of buf. The strlen check pins the result to what was
  // written, even when the output is cut.
  nlerinf inf;
  EXPECT_EQ(nlergmco(cx, 1, &inf), 0);
  char buf[256];
  int32_t n = nlersprintf(buf, size, text, inf.narg_nlerinf, inf.args_nlerinf,
                          inf.argl_nlerinf);
  EXPECT_EQ(static_cast<size_t>(n), strlen(buf));
  return std::string(buf, static_cast<size_t>(n));
}

TEST(ErrorStack, CreationAndDestruction) {
  nlepe pe{};
  // With nowhere to put the new context, the failure is both returned and pushed on the caller's
  // record.
  EXPECT_EQ(nlerinit(&pe, nullptr, nullptr, nullptr), 700);
  EXPECT_EQ(pe.nlepenerrs, 1);
  EXPECT_EQ(pe.nlepestk[0].nlertcode, 700);
  nlercx* cx = nullptr;
  EXPECT_EQ(nlerdestroy(&pe, &cx), 700);
  EXPECT_EQ(nlerinit(&pe, &cx, nullptr, nullptr), 0);
  EXPECT_EQ(cx->nlercxcd, 0);
  EXPECT_EQ(cx->nlercxtfr, nullptr);
  EXPECT_EQ(nlerdestroy(&pe, &cx), 0);
  EXPECT_EQ(cx, nullptr);
}

TEST(ErrorStack, ParametersAreStoredAndSubstituted) {
  Stack s;
  // Each parameter starts with a type tag: a text follows with its length and pointer, a number
  // with its value alone. Numbers are kept as decimal text, which is why 42 reads back as "42".
  nlerrec(s.cx, 4, 12531, 2, NLER_PTEXT, 3u, "abc", NLER_PNUM, 42u);
  EXPECT_EQ(nlergmfi(s.cx, 1), 4);
  EXPECT_EQ(nlergoc(s.cx, 1), 12531);
  EXPECT_EQ(s.cx->nlercxcs[0].nlerceflag, NLER_KIND_RECORD);
  nlerinf inf;
  ASSERT_EQ(nlergmco(s.cx, 1, &inf), 0);
  ASSERT_EQ(inf.narg_nlerinf, 2);
  EXPECT_EQ(arg(inf, 0), "abc");
  EXPECT_EQ(arg(inf, 1), "42");
  EXPECT_EQ(inf.serc_nlerinf, nullptr);
  // Each parameter costs its characters plus two bytes: 5 for "abc" and 4 for "42".
  EXPECT_EQ(s.cx->nlercxsl, 2 + 3 + 2 + 2);

  // A plain %s or %S takes the next parameter in order, while %1!s picks one by an index from
  // zero. Backslash t and n become a tab and a newline; an unknown escape or a lone final
  // backslash is copied.
  struct { const char* text; const char* want; } cases[] = {
      {"%s-%s", "abc-42"},
      {"%1!s%0!s", "42abc"},
      {"%S %S %s", "abc 42 "},      // past the count inserts nothing
      {"100%% %d %", "100% %d %"},  // other percent signs are copied
      {"a\\tb\\nc\\q\\", "a\tb\nc" "q\\"},
      {"%7!s|%1!S", "|42"},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute(s.cx, c.text), c.want) << c.text;
  // The output is cut to size - 1 and terminated.
  EXPECT_EQ(substitute(s.cx, "%s-%s", 5), "abc-");
  EXPECT_EQ(substitute(s.cx, "%s-%s", 1), "");
}

TEST(ErrorStack, EntriesAndStringSpaceAreBounded) {
  Stack s;
  for (int i = 1; i <= 9; i++) nlerrec(s.cx, 1, 100 + i, 1, NLER_PNUM, 7u);
  EXPECT_EQ(s.cx->nlercxcd, 8);
  // Queries count from the newest entry, so position 1 is 108 and position 8 is the first one
  // recorded, 101. Positions outside the held range give 0.
  EXPECT_EQ(nlergoc(s.cx, 1), 108);  // the ninth was dropped
  EXPECT_EQ(nlergoc(s.cx, 8), 101);
  EXPECT_EQ(nlergoc(s.cx, 9), 0);
  EXPECT_EQ(nlergmfi(s.cx, 0), 0);
  EXPECT_EQ(nlergmfi(nullptr, 1), 0);
  nlerinf inf;
  EXPECT_EQ(nlergmco(s.cx, 9, &inf), -1);

  // Parameters that would pass 512 bytes leave the entry without any.
  Stack t;
  std::string big(400, 'x');
  // This takes 402 bytes with its two extra, leaving 110.
  nlerrec(t.cx, 1, 1, 1, NLER_PTEXT, 400u, big.c_str());
  // The two parameters need 108 and 3 bytes. The first would fit alone, but the entry loses both,
  // and the space used stays at 402.
  nlerrec(t.cx, 1, 2, 2, NLER_PTEXT, 106u, big.c_str(), NLER_PNUM, 1u);  // 111 > 110 left
  EXPECT_EQ(t.cx->nlercxsl, 402);
  ASSERT_EQ(nlergmco(t.cx, 1, &inf), 0);
  EXPECT_EQ(inf.narg_nlerinf, 0);
  EXPECT_EQ(t.cx->nlercxcs[1].nlercenpr, 0);
  // The stated length of 108 counts, not the 400 characters behind the pointer: 108 + 2 fills the
  // last 110 bytes.
  nlerrec(t.cx, 1, 3, 1, NLER_PTEXT, 108u, big.c_str());  // exactly fills it
  EXPECT_EQ(t.cx->nlercxsl, 512);
  ASSERT_EQ(nlergmco(t.cx, 1, &inf), 0);
  EXPECT_EQ(inf.argl_nlerinf[0], 108u);
}

// The older entries all carry code 1, so resuming with 12 shows that the value comes from the
// raise and not from the top of the full stack.
TEST(ErrorStack, RaiseResumesAtTheTopFrameAndUnlinksIt) {
  Stack s;
  for (int i = 0; i < 8; i++) nlerrec(s.cx, 1, 1, 0);
  volatile int resumed = 0;
  nlerfc fr;
  // slgset returns 0 when it saves the place and the raised code when control comes back. It must
  // run before the frame is linked, or a raise could jump through a frame that was never filled
  // in.
  int rc = slgset(&fr.nlerfcofr);
  if (rc == 0) {
    fr.nlerfcprv = s.cx->nlercxtfr;
    s.cx->nlercxtfr = &fr;
    nlersec(s.cx, 4, 12, 0);  // a ninth entry: dropped, but still raises
    // Reached only if the raise returns. On the resume path nothing here unlinks the frame, so the
    // null check below proves that the raise did.
    s.cx->nlercxtfr = fr.nlerfcprv;
  } else {
    resumed = rc;
  }
  EXPECT_EQ(resumed, 12);
  EXPECT_EQ(s.cx->nlercxtfr, nullptr);
  EXPECT_EQ(s.cx->nlercxcd, 8);
}

// Runs call inside count nested frames; returns the depth (1 = outermost)
// at which control resumed and the value it resumed with.
struct Resume { int depth; int value; };
// Each frame lives in its own call and must leave the list before that call ends. A raise caught
// at depth 3 returns normally through depths 2 and 1, which unlink themselves. One caught at depth
// 1 skips the unlinking of depths 2 and 3, so the raise must drop those frames itself.
void nest(nlercx* cx, int depth, int count, void (*call)(nlercx*),
          volatile Resume* out) {
  nlerfc fr;
  int rc = slgset(&fr.nlerfcofr);
  if (rc == 0) {
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    if (depth < count) nest(cx, depth + 1, count, call, out);
    else call(cx);
    cx->nlercxtfr = fr.nlerfcprv;
  } else {
    out->depth = depth;
    out->value = rc;
  }
}

// With three frames, an ordinary raise resumes at depth 3, and a fatal one at depth 1 with 52. The
// fourth argument of nlerasi chooses: 4 raises an internal error to the innermost frame, while 8
// and 3 end as fatal. A row whose top_err is 0 skips the check of the top entry.
TEST(ErrorStack, RaisingCallsResumeWhereTheyShould) {
  struct Case {
    const char* name;
    void (*call)(nlercx*);
    Resume want;
    int top_fac, top_err;
  } cases[] = {
      {"nlersec", [](nlercx* cx) { nlersec(cx, 4, 12531, 0); }, {3, 12531}, 4, 12531},
      {"nlersic", [](nlercx* cx) { nlersic(cx, 9, 77, 1, NLER_PNUM, 5u); }, {3, 51}, 1, 51},
      {"nlerrse empty", [](nlercx* cx) { nlerrse(cx); }, {3, 51}, 1, 51},
      {"nlerrse", [](nlercx* cx) { nlerrec(cx, 6, 99, 0); nlerrse(cx); }, {3, 99}, 6, 99},
      {"nlerpop", [](nlercx* cx) { nlerpop(cx, 0, 5); }, {3, 5}, 0, 0},
      {"nlerfic", [](nlercx* cx) { nlerfic(cx, 8, 17); }, {1, 52}, 1, 52},
      {"nlerfec", [](nlercx* cx) { nlerfec(cx, 8, 17); }, {1, 52}, 1, 52},
      {"nlerasi 4", [](nlercx* cx) { nlerasi(cx, 8, 17, 4, 0); }, {3, 51}, 1, 51},
      {"nlerasi 8", [](nlercx* cx) { nlerasi(cx, 8, 17, 8, 0); }, {1, 52}, 1, 52},
      {"nlerasi 3", [](nlercx* cx) { nlerasi(cx, 8, 17, 3, 0); }, {1, 52}, 1, 52},
      {"nlercss", [](nlercx* cx) {
         slerc e{};
         e.slercoer = 7, e.slercerrno = 2;
         nlercss(cx, 4, &e);
       }, {3, 7}, 4, 7},
  };
  for (const auto& c : cases) {
    Stack s;
    // Stays at zero if the call returns without raising, which no row expects.
    volatile Resume got{0, 0};
    nest(s.cx, 1, 3, c.call, &got);
    EXPECT_EQ(got.depth, c.want.depth) << c.name;
    EXPECT_EQ(got.value, c.want.value) << c.name;
    EXPECT_EQ(s.cx->nlercxtfr, nullptr) << c.name;
    if (c.top_err != 0) {
      EXPECT_EQ(nlergmfi(s.cx, 1), c.top_fac) << c.name;
      EXPECT_EQ(nlergoc(s.cx, 1), c.top_err) << c.name;
    }
  }
}

TEST(ErrorStack, InternalErrorsCarryCodeAndFacilityFirst) {
  Stack s;
  // The caller passes one parameter but the entry holds three: the code and facility go in front,
  // so "hi" moves to index 2.
  nlerric(s.cx, 9, 77, 1, NLER_PTEXT, 2u, "hi");
  nlerinf inf;
  ASSERT_EQ(nlergmco(s.cx, 1, &inf), 0);
  EXPECT_EQ(inf.oer_nlerinf, 51);
  EXPECT_EQ(inf.emfi_nlerinf, 1);
  ASSERT_EQ(inf.narg_nlerinf, 3);
  EXPECT_EQ(arg(inf, 0), "77");
  EXPECT_EQ(arg(inf, 1), "9");
  EXPECT_EQ(arg(inf, 2), "hi");
  nlerasi(s.cx, 9, 78, 2, 0);  // records and returns
  EXPECT_EQ(s.cx->nlercxcd, 2);
}

TEST(ErrorStack, WithoutAFrameRaisingReturnsToTheCaller) {
  Stack s;
  nlersec(s.cx, 4, 12, 0);
  // The fatal call adds two entries, its own internal error and then 52 on top, which makes three
  // with the 12 before it.
  nlerfic(s.cx, 4, 13);
  EXPECT_EQ(s.cx->nlercxcd, 3);  // 12, internal 13, fatal 52
  EXPECT_EQ(nlergoc(s.cx, 1), 52);
}

TEST(ErrorStack, OperatingSystemEntries) {
  Stack s;
  slerc none{};
  // A record with nothing set adds no entry and gives 0.
  EXPECT_EQ(nlercrs(s.cx, 4, &none), 0);
  EXPECT_EQ(s.cx->nlercxcd, 0);
  slerc e{};
  e.slercoer = 505;
  e.slercerrno = 13;
  e.slercose[0] = 9;
  // One call adds two entries: the system error number goes in first under facility 3, then the
  // code 505 above it under the caller's facility.
  EXPECT_EQ(nlercrs(s.cx, 4, &e), 1);
  ASSERT_EQ(s.cx->nlercxcd, 2);
  EXPECT_EQ(nlergoc(s.cx, 1), 505);
  EXPECT_EQ(nlergmfi(s.cx, 2), 3);   // operating-system entry
  EXPECT_EQ(nlergoc(s.cx, 2), 13);   // reports errno
  nlerinf inf;
  ASSERT_EQ(nlergmco(s.cx, 2, &inf), 0);
  ASSERT_NE(inf.serc_nlerinf, nullptr);
  EXPECT_EQ(inf.serc_nlerinf->slercose[0], 9u);
  EXPECT_EQ(inf.narg_nlerinf, 0);
  // The recording function is passed in, and the code goes on top under facility 6.
  snlergoei(&e, s.cx, 6, nlerrec);
  EXPECT_EQ(nlergoc(s.cx, 1), 505);
  EXPECT_EQ(nlergmfi(s.cx, 1), 6);
}

TEST(ErrorStack, LoadsTheLightweightRecord) {
  Stack s;
  nlepe pe{};
  pe.nlepesrc.slercoer = 4001;
  pe.nlepesrc.slercerrno = 2;
  pe.nlepesemfi = 37;
  nlepepe(&pe, 1, 600, NLEPE_KIND_MSGINI);
  nlepepe(&pe, 4, 12531, NLEPE_KIND_PUSH);
  // The system error loads first, as 2 under facility 3 and then 4001 under facility 37, followed
  // by the pushed errors in their order with their kinds kept. Position 4 in the queries is index
  // 0 of the array, since one counts from the top and the other from the bottom.
  nlerlpe(s.cx, &pe);
  ASSERT_EQ(s.cx->nlercxcd, 4);
  EXPECT_EQ(nlergmfi(s.cx, 4), 3);
  EXPECT_EQ(nlergoc(s.cx, 4), 2);
  EXPECT_EQ(s.cx->nlercxcs[1].nlercemfi, 37);
  EXPECT_EQ(s.cx->nlercxcs[1].nlerceoer, 4001);
  EXPECT_EQ(s.cx->nlercxcs[2].nlerceoer, 600);
  EXPECT_EQ(s.cx->nlercxcs[2].nlerceflag, NLEPE_KIND_MSGINI);
  EXPECT_EQ(nlergoc(s.cx, 1), 12531);
  EXPECT_EQ(s.cx->nlercxcs[3].nlerceflag, NLEPE_KIND_PUSH);
  EXPECT_EQ(pe.nlepenerrs, 2);  // not cleared
}

TEST(ErrorStack, OperatingSystemText) {
  slerc e{};
  e.slercerrno = 2;
  e.slercose[1] = 5;
  char buf[256];
  std::string want = std::string(" Linux Error: 2: ") + strerror(2) +
                     "\nAdditional information: 5";
  // The last argument is the indent, one blank here. A nonzero slercose value adds its own line,
  // and the text ends without a newline.
  EXPECT_EQ(snlergem(&e, buf, sizeof buf, 1), static_cast<int32_t>(want.size()));
  EXPECT_EQ(std::string(buf), want);
  e.slercerrno = 99999;
  e.slercose[1] = 0;
  snlergem(&e, buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf), "Linux Error: 99999: Unknown system error");
  // Cut to the room, then the final character dropped.
  EXPECT_EQ(snlergem(&e, buf, 8, 0), 6);
  EXPECT_EQ(std::string(buf), "Linux ");
  slerc quiet{};
  // Without a system error number the text is empty, indent included, but still terminated.
  EXPECT_EQ(snlergem(&quiet, buf, sizeof buf, 3), 0);
  EXPECT_EQ(buf[0], '\0');
}

}  // namespace
