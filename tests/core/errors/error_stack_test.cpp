// The lightweight error stack (single-threaded build): pushing, reading back
// by position, marks, bases and discarding.
#include <gtest/gtest.h>

#include <cstring>

#include "core/errors/error_stack.h"

namespace {

lwsfdsc *BuildList(lwsfdenv *env, int32_t *err, ...) {
  va_list ap;
  va_start(ap, err);
  lwsfdsc *list = lwsfdlv(env, err, ap);
  va_end(ap);
  return list;
}

class ErrorStack : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = lwemist(LWEM_DEFAULT_LANGUAGE);
    ASSERT_NE(h_, nullptr);
    fa_ = lwemfaa(h_, nullptr, "DADOZID", "LSF", 500, 501);
    ASSERT_NE(fa_, nullptr);
  }
  void TearDown() override {
    slwmmfailat(0);
    EXPECT_EQ(lwemfaf(h_, fa_), 0);
    EXPECT_EQ(lwemdst(h_), 0);
  }
  // Pushes message msgno with one int argument equal to it.
  int32_t Push(int32_t msgno) {
    return lwemrec(h_, fa_, msgno, nullptr, 0, LWEMSVRCD, lwsftiva, msgno, 0);
  }

  lwemictx *h_ = nullptr;
  lwemfa *fa_ = nullptr;
};

TEST_F(ErrorStack, PushesReadBackNewestFirst) {
  ASSERT_EQ(Push(1), 0);
  ASSERT_EQ(Push(2), 0);
  ASSERT_EQ(Push(3), 0);
  EXPECT_EQ(lwemged(h_), 3u);
  for (uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(lwemgec(h_, n), static_cast<int32_t>(4 - n));
    EXPECT_EQ(lwemget(h_, n), LWEMETF);
    EXPECT_EQ(lwemgsv(h_, n), LWEMSVRCD);
    EXPECT_EQ(lwemimk(h_, n), 0);
    uint32_t depth = 0;
    EXPECT_NE(lwemgne(h_, n, &depth), nullptr);
    EXPECT_EQ(depth, 3u);
    void *val = nullptr;
    EXPECT_EQ(lwemgnp(h_, n, 1, &val), static_cast<lwsfty>(lwsftiva));
    ASSERT_NE(val, nullptr);
    EXPECT_EQ(static_cast<lwsfdvu *>(val)->sb4, static_cast<int32_t>(4 - n));
    EXPECT_EQ(lwemgnp(h_, n, 2, &val), static_cast<lwsfty>(lwsftunk));
  }
  // Position 4 does not exist.
  uint32_t walked = 99;
  EXPECT_EQ(lwemgne(h_, 4, &walked), nullptr);
  EXPECT_EQ(walked, 0u);
  EXPECT_EQ(lwemget(h_, 4), LWEMETU);
  EXPECT_EQ(lwemgec(h_, 4), -1);
  EXPECT_EQ(lwemgsv(h_, 4), 0);
  EXPECT_EQ(lwemimk(h_, 4), -1);
  EXPECT_EQ(lwemvep(h_, 0), -1);
  EXPECT_EQ(lwemgnp(h_, 4, 1, nullptr), static_cast<lwsfty>(lwsftend));
}

TEST_F(ErrorStack, DiscardToMarkSequences) {
  struct Case {
    const char *name;
    bool mark_empty;      // lwemmrk before any push
    bool mark_a, mark_c;  // marks on the first and third push
    uint32_t depth_after; // lwemged after one lwemdtm
    int32_t newest_after; // message number at position 1 after, -1 none
  };
  const Case cases[] = {
      {"mark on an empty stack has no effect", true, false, false, 0, -1},
      {"A marked: C, B and A go", false, true, false, 0, -1},
      {"A and C marked: only C goes", false, true, true, 2, 2},
      {"only C marked", false, false, true, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mark_empty) lwemmrk(h_);
    ASSERT_EQ(Push(1), 0);
    if (c.mark_a) lwemmrk(h_);
    ASSERT_EQ(Push(2), 0);
    ASSERT_EQ(Push(3), 0);
    if (c.mark_c) lwemmrk(h_);
    EXPECT_EQ(lwemged(h_), 3u);
    lwemdtm(h_);
    EXPECT_EQ(lwemged(h_), c.depth_after);
    EXPECT_EQ(lwemgec(h_, 1), c.newest_after);
    lwemces(h_);
    EXPECT_EQ(lwemged(h_), 0u);
  }
}

TEST_F(ErrorStack, OneGroupPerCallPattern) {
  // An outer error stays; the callee's group is marked at once and one
  // lwemdtm removes exactly that group.
  ASSERT_EQ(Push(10), 0);
  lwemmrk(h_);
  const uint32_t before = lwemged(h_);
  ASSERT_EQ(Push(20), 0);
  lwemmrk(h_);
  ASSERT_EQ(Push(21), 0);
  ASSERT_EQ(Push(22), 0);
  EXPECT_GT(lwemged(h_), before);
  lwemdtm(h_);
  EXPECT_EQ(lwemged(h_), before);
  EXPECT_EQ(lwemgec(h_, 1), 10);
  EXPECT_EQ(lwemimk(h_, 1), 1);
}

TEST_F(ErrorStack, ClearMarkClearsTheNewestMark) {
  ASSERT_EQ(Push(1), 0);
  lwemmrk(h_);
  ASSERT_EQ(Push(2), 0);
  lwemmrk(h_);
  ASSERT_EQ(Push(3), 0);
  lwemcmk(h_);
  EXPECT_EQ(lwemimk(h_, 1), 0);
  EXPECT_EQ(lwemimk(h_, 2), 0);  // cleared
  EXPECT_EQ(lwemimk(h_, 3), 1);  // an older mark stays
  lwemnmk(h_, 3);
  EXPECT_EQ(lwemimk(h_, 3), 1);
}

TEST_F(ErrorStack, RefusedPushesLeaveTheStackAlone) {
  EXPECT_EQ(lwemrec(h_, fa_, 0, nullptr, 0, LWEMSVRCD, 0), -1);
  EXPECT_EQ(lwemrec(h_, fa_, 500, nullptr, 0, LWEMSVRCD, lwsfttxp, "x", 0), -1);
  EXPECT_EQ(lwemrec(h_, nullptr, 7, nullptr, 0, LWEMSVRCD, 0), -1);
  EXPECT_EQ(lwemrec(nullptr, fa_, 7, nullptr, 0, LWEMSVRCD, 0), -1);
  EXPECT_EQ(lwemrec(h_, fa_, 7, nullptr, 0, 0, 0), -1);  // no severity
  EXPECT_EQ(lwemrec(h_, fa_, 7, nullptr, 0, LWEMSVRCD, lwsftcfp, 1, 0), -1);
  EXPECT_EQ(lwemged(h_), 0u);
  // lwemade refusing a message releases the list it was given (the leak
  // check of the sanitizer build sees a list that was not released).
  lwsfdenv env{};
  ASSERT_EQ(lwemsll(h_, &env), 0);
  int32_t err = LWSFDE_NONE;
  lwsfdsc *list = BuildList(&env, &err, lwsfttxp, "released", 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(lwemade(h_, fa_, 0, nullptr, 0, LWEMSVRCD, list), -1);
  EXPECT_EQ(lwemged(h_), 0u);
  // A push refused for another reason leaves the list with the caller.
  list = BuildList(&env, &err, lwsfttxp, "kept", 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(lwemade(h_, fa_, 7, nullptr, 0, 0, list), -1);
  EXPECT_EQ(lwsfdrm(&env, list, &err), 0);
  // A pushed list belongs to its entry.
  list = BuildList(&env, &err, lwsfttxp, "owned", 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(lwemade(h_, fa_, 7, nullptr, 0, LWEMSVRCD, list), 0);
  EXPECT_EQ(lwemgep(h_, 1), list);
}

TEST_F(ErrorStack, InternalCodeIsTheFirstArgument) {
  ASSERT_EQ(lwemrec(h_, fa_, 500, nullptr, 304, LWEMSVRCD, lwsfttxp, "lsfdf", 0), 0);
  EXPECT_EQ(lwemgia(h_, 1), 304);
  void *val = nullptr;
  EXPECT_EQ(lwemgnp(h_, 1, 1, &val), static_cast<lwsfty>(lwsftsb4));
  EXPECT_EQ(static_cast<lwsfdvu *>(val)->sb4, 304);
  EXPECT_EQ(lwemgnp(h_, 1, 2, &val), static_cast<lwsfty>(lwsfttxp));
  EXPECT_STREQ(static_cast<lwsfdvu *>(val)->txt, "lsfdf");
  EXPECT_EQ(lwsfdcnt(lwemgep(h_, 1)), 2u);
  // Without an internal code the first argument is not one.
  ASSERT_EQ(Push(7), 0);
  EXPECT_EQ(lwemgia(h_, 1), -1);
  EXPECT_EQ(lwemgia(h_, 9), -1);
}

TEST_F(ErrorStack, OperatingSystemRecordEntries) {
  slerc se{};
  se.slercoer = 7201;
  se.slercerrno = 2;
  se.slercose[2] = 77;
  ASSERT_EQ(lwemrec(h_, fa_, 0, &se, 0, LWEMSVRCD, lwsfttxp, "dropped", 0), 0);
  EXPECT_EQ(lwemget(h_, 1), LWEMETS);
  EXPECT_EQ(lwemgec(h_, 1), 7201);
  EXPECT_EQ(lwemgsv(h_, 1), 0);
  void *val = &se;
  EXPECT_EQ(lwemgnp(h_, 1, 1, &val), static_cast<lwsfty>(lwsftend));
  EXPECT_EQ(lwemgep(h_, 1), nullptr);
  const slerc *copy = lwemgse(h_, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &se);
  EXPECT_EQ(copy->slercerrno, 2);
  EXPECT_EQ(copy->slercose[2], 77u);
  ASSERT_EQ(Push(5), 0);
  EXPECT_EQ(lwemgse(h_, 1), nullptr);  // a facility message has no record
}

TEST_F(ErrorStack, FacilityAndProductNames) {
  ASSERT_EQ(Push(1), 0);
  struct Case {
    int32_t size;
    int32_t result;
    const char *bytes;  // expected bytes (result of them when positive)
  };
  const Case fac[] = {{2, 2, "LS"}, {3, 3, "LSF"}, {4, 4, "LSF"}, {10, 4, "LSF"},
                      {0, -1, ""},  {-5, -1, ""}};
  for (const Case &c : fac) {
    SCOPED_TRACE(c.size);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(lwemgef(h_, 1, buf, c.size), c.result);
    if (c.result > 0) {
      EXPECT_EQ(std::memcmp(buf, c.bytes, static_cast<size_t>(c.result)), 0);
      EXPECT_EQ(buf[c.result], '#');  // nothing written past the result
    }
  }
  char buf[16];
  EXPECT_EQ(lwemgpd(h_, 1, buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "DADOZID");
  EXPECT_EQ(lwemgef(h_, 2, buf, sizeof buf), -1);
  // An entry keeps its own copies after its facility record is released.
  lwemfa *other = lwemfaa(h_, nullptr, "DADOZID", "LMM", 3, 4);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(lwemrec(h_, other, 3, nullptr, 35, LWEMSVRCD, 0), 0);
  EXPECT_EQ(lwemfaf(h_, other), 0);
  EXPECT_EQ(lwemgef(h_, 1, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "LMM");
}

TEST_F(ErrorStack, FacilityRecords) {
  EXPECT_EQ(lwemgie(h_, fa_), 500);
  EXPECT_EQ(lwemgfe(h_, fa_), 501);
  EXPECT_EQ(lwemgie(h_, nullptr), -1);
  EXPECT_EQ(lwemgfe(nullptr, fa_), -1);
  EXPECT_EQ(lwemfaf(h_, nullptr), -1);
  EXPECT_EQ(lwemfaa(h_, nullptr, "DADOZID", "LPM", 0, 4), nullptr);
  EXPECT_EQ(lwemfaa(h_, nullptr, "DADOZID", "LPM", 3, 0), nullptr);
  EXPECT_EQ(lwemfaa(h_, nullptr, nullptr, "LPM", 3, 4), nullptr);
  EXPECT_EQ(lwemfaa(h_, nullptr, "DADOZID", nullptr, 3, 4), nullptr);
  EXPECT_EQ(lwemfaa(nullptr, nullptr, "DADOZID", "LPM", 3, 4), nullptr);
}

TEST_F(ErrorStack, NestedBasesLimitWhatIsVisible) {
  ASSERT_EQ(Push(1), 0);
  lwembas(h_);  // at depth 1
  ASSERT_EQ(Push(2), 0);
  ASSERT_EQ(Push(3), 0);
  lwembas(h_);  // at depth 3
  EXPECT_EQ(lwemvep(h_, 1), 0);
  EXPECT_EQ(lwemvep(h_, 2), 0);
  EXPECT_EQ(lwemvep(h_, 3), -1);
  EXPECT_EQ(lwemgec(h_, 3), -1);
  EXPECT_EQ(lwemged(h_), 3u);
  // Closing the inner base makes every position visible again.
  lwembar(h_);
  EXPECT_EQ(lwemvep(h_, 3), 0);
  EXPECT_EQ(lwemgec(h_, 3), 1);
}

TEST_F(ErrorStack, ResetDiscardsTheCurrentBase) {
  ASSERT_EQ(Push(1), 0);
  lwembas(h_);
  ASSERT_EQ(Push(2), 0);
  ASSERT_EQ(Push(3), 0);
  lwembas(h_);
  ASSERT_EQ(Push(4), 0);
  lwemres(h_);
  EXPECT_EQ(lwemged(h_), 2u);
  EXPECT_EQ(lwemgec(h_, 1), 2);
  // Without a base a reset removes everything.
  lwemces(h_);
  ASSERT_EQ(Push(5), 0);
  ASSERT_EQ(Push(6), 0);
  lwemres(h_);
  EXPECT_EQ(lwemged(h_), 0u);
}

TEST_F(ErrorStack, RemoveOneEntry) {
  ASSERT_EQ(Push(1), 0);
  ASSERT_EQ(Push(2), 0);
  ASSERT_EQ(Push(3), 0);
  lwemdec(h_, 2);
  EXPECT_EQ(lwemged(h_), 2u);
  EXPECT_EQ(lwemgec(h_, 1), 3);
  EXPECT_EQ(lwemgec(h_, 2), 1);
  lwemdec(h_, 5);  // nothing there
  EXPECT_EQ(lwemged(h_), 2u);
  lwemdec(h_, 1);
  lwemdec(h_, 1);
  EXPECT_EQ(lwemged(h_), 0u);
  EXPECT_EQ(lwemget(h_, 1), LWEMETU);
}

TEST_F(ErrorStack, LanguageState) {
  char buf[32];
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(lwemglm(h_), nullptr);  // nothing before first need
  EXPECT_EQ(lwemgin(h_, buf, sizeof buf), 0u);
  ASSERT_EQ(Push(1), 0);
  EXPECT_NE(lwemglm(h_), nullptr);
  EXPECT_EQ(lwemgin(h_, buf, sizeof buf), 2u);
  EXPECT_STREQ(buf, "US");
  lwemcln(h_, "DE\0\0");
  EXPECT_EQ(lwemgin(h_, buf, 1), 1u);
  EXPECT_EQ(buf[0], 'D');
  lwemgfl(h_, buf, sizeof buf);
  EXPECT_STREQ(buf, "AMERICAN_AMERICA.US7ASCII");
  lwsfdenv env{};
  ASSERT_EQ(lwemsll(h_, &env), 0);
  EXPECT_NE(env.ctx_lwsfdenv, nullptr);
}

TEST_F(ErrorStack, NullHandleGivesEmptyResults) {
  EXPECT_EQ(lwemdst(nullptr), -1);
  EXPECT_EQ(lwemged(nullptr), 0u);
  EXPECT_EQ(lwemget(nullptr, 1), LWEMETU);
  EXPECT_EQ(lwemgec(nullptr, 1), -1);
  EXPECT_EQ(lwemimk(nullptr, 1), -1);
  EXPECT_EQ(lwemilx(nullptr), -1);
  EXPECT_EQ(lwemsll(nullptr, nullptr), -1);
  lwemmrk(nullptr);
  lwemdtm(nullptr);
  lwemces(nullptr);
  lwembas(nullptr);
  lwembar(nullptr);
  lwemres(nullptr);
  lwemcmk(nullptr);
  SUCCEED();
}

TEST_F(ErrorStack, MemoryFailureDuringAPushChangesNothing) {
  ASSERT_EQ(Push(1), 0);
  // Each allocation of a push with a copied text and an internal code
  // fails once in turn; the push that finally succeeds is the first with
  // no failure left to hit.
  uint32_t n = 1;
  for (; n < 20; ++n) {
    SCOPED_TRACE(n);
    slwmmfailat(n);
    const int32_t rc =
        lwemrec(h_, fa_, 500, nullptr, 304, LWEMSVRCD, lwsfttxp, "text", 0);
    slwmmfailat(0);
    if (rc == 0) break;
    EXPECT_EQ(lwemged(h_), 1u);
    EXPECT_EQ(lwemgec(h_, 1), 1);
  }
  EXPECT_GT(n, 5u);  // list copy, record, array, entry, names, insert
  EXPECT_EQ(lwemged(h_), 2u);
  EXPECT_EQ(lwemgia(h_, 1), 304);
}

TEST(ErrorStackLife, CreationSurvivesEveryAllocationFailure) {
  uint32_t n = 1;
  lwemictx *h = nullptr;
  for (; n < 20 && h == nullptr; ++n) {
    slwmmfailat(n);
    h = lwemist("AMERICAN_AMERICA.US7ASCII");
    slwmmfailat(0);
  }
  ASSERT_NE(h, nullptr);
  EXPECT_GT(n, 6u);  // handle, record, name, pair, two sentinels
  EXPECT_EQ(lwemdst(h), 0);
  // Without a language name the stack still builds its language on need.
  h = lwemist(nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(lwemilx(h), 0);
  char buf[8] = "x";
  lwemgfl(h, buf, sizeof buf);
  EXPECT_STREQ(buf, "x");  // no name, nothing copied
  EXPECT_EQ(lwemdst(h), 0);
}

}  // namespace
