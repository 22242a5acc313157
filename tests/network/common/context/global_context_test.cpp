/*
 * Checks the reference count on the static record nlstdgbl, then two text helpers. nlstdini points
 * the caller at the record and adds a reference, and nlstdtrm takes one away. The record and
 * nlthreadsafe are shared by the whole process, so those tests run in child processes and start
 * from untouched values. The version line and string return tests work on local buffers and need
 * no child.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/child_check.h"
#include "network/common/context/global_context.h"

namespace {

TEST(GlobalContext, ReferencesAreCountedOnTheOneRecord) {
  expect_in_child([] {
    nlstdgd *a = nullptr;
    nlstdgd *b = nullptr;
    nlstdini(&a);
    CHILD_CHECK(a == &nlstdgbl);
    CHILD_CHECK(nlstdgbl.nlsgdctl == 1);
    nlstdini(&b);
    CHILD_CHECK(b == a);
    CHILD_CHECK(nlstdgbl.nlsgdctl == 2);
    nlstdini(&a);  // a pointer already set counts on the record it points to
    CHILD_CHECK(nlstdgbl.nlsgdctl == 3);
    nlstdtrm(&a);
    // The caller's pointer is cleared only with the last reference. It stays set here because two
    // others remain, which lets the next line release through a again.
    CHILD_CHECK(a == &nlstdgbl);
    nlstdtrm(&a);
    CHILD_CHECK(nlstdgbl.nlsgdctl == 1);
    nlstdtrm(&b);  // the last reference
    CHILD_CHECK(b == nullptr);
    CHILD_CHECK(nlstdgbl.nlsgdctl == 0);
    nlstdgd *none = nullptr;
    // A null pointer, or a pointer to one, is ignored and must not push the count below zero.
    nlstdtrm(&none);
    nlstdtrm(nullptr);
    CHILD_CHECK(nlstdgbl.nlsgdctl == 0);
  });
}

TEST(GlobalContext, UnusedRecordStartsAfresh) {
  expect_in_child([] {
    nlstdgd *g = nullptr;
    nlstdini(&g);
    static int marker;
    g->nlsgdnt = &marker;  // a layer's slot
    g->nlmutex_nlstdgd.mutex_sltsmx = 1;
    nlstdgd *other = nullptr;
    nlstdini(&other);
    CHILD_CHECK(other->nlsgdnt == &marker);  // still in use: kept
    nlstdtrm(&other);
    nlstdtrm(&g);
    CHILD_CHECK(nlstdgbl.nlsgdnt == &marker);  // the static record is never freed
    nlstdini(&g);
    // The slot is cleared by the nlstdini that finds the count at 0, not by the last nlstdtrm,
    // which left the marker in place above.
    CHILD_CHECK(g->nlsgdnt == nullptr);
    CHILD_CHECK(g->nlmutex_nlstdgd.mutex_sltsmx == 0);
    CHILD_CHECK(g->nlctx_nlstdgd == nullptr);
    CHILD_CHECK(g->nlsgdctl == 1);
  });
}

TEST(GlobalContext, ThreadSafeStartMakesThreadContextAndClearsMutexes) {
  expect_in_child([] {
    static int chk;
    // Leftover values set before the start, to show that it clears them.
    nlstdgbl.nsgimutex_nlstdgd.mutex_sltsmx = 1;
    nlstdgbl.nsgimutex_nlstdgd.ivArg_sltsmx = &chk;
    nlstdgbl.nzmutex_nlstdgd.mutex_sltsmx = 1;
    // Must be set before nlstdini, which reads it to decide whether to create a thread context.
    nlthreadsafe = 1;
    nlstdgd *g = nullptr;
    nlstdini(&g);
    CHILD_CHECK(g->nlctx_nlstdgd != nullptr);
    CHILD_CHECK(g->nsgimutex_nlstdgd.mutex_sltsmx == 0);
    CHILD_CHECK(g->nsgimutex_nlstdgd.ivChk_sltsmx == nullptr);
    CHILD_CHECK(g->nlsgdctl == 1);
    // Acquiring a mutex record of the global only sets its word.
    sltsmda(g->nlctx_nlstdgd, &g->nrmutex_nlstdgd);
    CHILD_CHECK(g->nrmutex_nlstdgd.mutex_sltsmx == 1);
    sltsmdr(g->nlctx_nlstdgd, &g->nrmutex_nlstdgd);
    CHILD_CHECK(g->nrmutex_nlstdgd.mutex_sltsmx == 0);
    nlstdtrm(&g);
    CHILD_CHECK(g == nullptr);
  });
}

TEST(VersionLine, NeedsRoomForNamePlusSixty) {
  const char *name = "NetService";  // 10 characters
  char buf[128];
  size_t len = 99;
  memset(buf, '#', sizeof buf);
  // The name's 10 characters plus 60 make 70, and a buffer of exactly 70 is still refused. The
  // buffer is left alone but the length is set to 0. One byte more is enough, although the
  // finished text has only 52 characters.
  nlbamsg(name, 10, 0x08005000u, NLBAMSG_PRODUCTION, buf, 70, &len);
  EXPECT_EQ(0u, len);
  EXPECT_EQ('#', buf[0]);
  nlbamsg(name, 10, 0x08005000u, NLBAMSG_PRODUCTION, buf, 71, &len);
  EXPECT_STREQ("NetService for Linux: Version 8.0.5.0.0 - Production", buf);
  EXPECT_EQ(strlen(buf), len);
}

TEST(VersionLine, StatusTextsAndVersionFields) {
  struct Case {
    uint32_t version;
    uint32_t status;
    const char *want;
  } cases[] = {
      {0x08005000u, 0, "X for Linux: Version 8.0.5.0.0 - Production"},
      {0x08005000u, 1, "X for Linux: Version 8.0.5.0.0 - Developer's Release"},
      {0x08005000u, 2, "X for Linux: Version 8.0.5.0.0 - Beta"},
      {0x08005000u, 3, "X for Linux: Version 8.0.5.0.0 - Alpha"},
      {0x08005000u, 4, "X for Linux: Version 8.0.5.0.0 - Development"},
      {0x08005000u, 5, "X for Linux: Version 8.0.5.0.0 - UNKNOWN"},
      {0x08005000u, 9, "X for Linux: Version 8.0.5.0.0 - UNKNOWN"},
      {0xfffffffeu, 0, "X for Linux: Version 255.15.255.15.254 - Production"},
      {0x07312a05u, 0, "X for Linux: Version 7.3.18.10.5 - Production"},
  };
  // The version splits into fields of 8, 4, 8, 4 and 8 bits: 0x07312a05 is 07, 3, 12, a, 05 in hex
  // and prints as 7.3.18.10.5.
  for (const Case &c : cases) {
    char buf[128];
    size_t len = 0;
    nlbamsg("X", 1, c.version, c.status, buf, sizeof buf, &len);
    EXPECT_STREQ(c.want, buf);
    EXPECT_EQ(strlen(c.want), len);
  }
}

TEST(StringReturn, CopiesCutsAndNeverTerminates) {
  char area[12];
  memset(area, '#', sizeof area);
  // Room for 8 bytes; 77 and 5 are stale results that the call has to overwrite.
  nlstrret r = {area, 8, 77, 5};
  nlstreturn("0123456789", 10, &r);
  EXPECT_EQ(8u, r.strlen_nlstrret);
  EXPECT_EQ(1, r.truncated_nlstrret);
  // Comparing ten bytes takes in the two after the limit: still '#', so neither text nor a
  // terminator was written there.
  EXPECT_EQ(0, memcmp(area, "01234567##", 10));
  memset(area, '#', sizeof area);
  nlstreturn("abc", 3, &r);
  EXPECT_EQ(3u, r.strlen_nlstrret);
  EXPECT_EQ(0, r.truncated_nlstrret);
  EXPECT_EQ(0, memcmp(area, "abc#", 4));
  EXPECT_EQ(0, isncrsystem());
}

}  // namespace
