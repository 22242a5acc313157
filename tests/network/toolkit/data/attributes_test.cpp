// Attribute records, the toolkit's clock and its file names.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/time.h>

#include <string>

#include "network/toolkit/data/attributes.h"
#include "network/toolkit/system/toolkit_system.h"
#include "network/toolkit/toolkit_support.h"

namespace {

using nztest::Context;
using nztest::Tracker;

// A block of the context's memory holding text.
void *block_of(nzctx *ctx, const char *text) {
  nzerror st = NZERROR_OK;
  // Counts the terminator, so the block holds a complete C string.
  const size_t n = strlen(text) + 1;
  void *b = nzumalloc(ctx, n, &st);
  // A failed allocation is handed back as null; the count of live blocks in the test would then
  // fall short.
  if (b != nullptr) memcpy(b, text, n);
  return b;
}

TEST(ToolkitAttributes, FreeingARecordFreesWhatItsEntriesOwn) {
  nztest::TrackedContext k;
  ASSERT_EQ(k.c.status, NZERROR_OK);
  Tracker &t = k.t;
  Context &c = k.c;
  const size_t before = k.before;
  nzerror st = NZERROR_OK;
  nzattrec rec{};
  rec.nentries_nzattrec = 2;
  rec.entries_nzattrec =
      static_cast<nzattent *>(nzumalloc(c.ctx, 2 * sizeof(nzattent), &st));
  ASSERT_NE(rec.entries_nzattrec, nullptr);
  // Memory from a callback is not assumed to be zeroed. The pointers left unset below, and the
  // whole second entry, have to be null, because the release goes by them.
  memset(rec.entries_nzattrec, 0, 2 * sizeof(nzattent));
  nzattdesc &d = rec.entries_nzattrec[0].desc_nzattent;
  d.block_nzattdesc = block_of(c.ctx, "role");
  d.nsubs_nzattdesc = 2;
  d.subs_nzattdesc = static_cast<nzattsub *>(nzumalloc(c.ctx, 2 * sizeof(nzattsub), &st));
  ASSERT_NE(d.subs_nzattdesc, nullptr);
  memset(d.subs_nzattdesc, 0, 2 * sizeof(nzattsub));
  d.subs_nzattdesc[0].first_nzattsub = block_of(c.ctx, "a");
  d.subs_nzattdesc[0].second_nzattsub = block_of(c.ctx, "b");
  // The second text of this pair stays null. The six blocks are the entry array, "role", the array
  // of pairs, and "a", "b" and "c".
  d.subs_nzattdesc[1].first_nzattsub = block_of(c.ctx, "c");
  // The second entry owns nothing: nothing of it is freed.
  EXPECT_EQ(t.live.size(), before + 6);
  // The texts can be reached only through the two arrays, so the release has to work from the
  // inside outwards.
  EXPECT_EQ(nzdafat_free_att(c.ctx, &rec), NZERROR_OK);
  EXPECT_EQ(t.live.size(), before);
  EXPECT_EQ(rec.entries_nzattrec, nullptr);
  // Pointer and count are both cleared, which is what lets the repeated call below end without
  // touching freed memory.
  EXPECT_EQ(rec.nentries_nzattrec, 0u);
  // Freeing again finds nothing to free.
  EXPECT_EQ(nzdafat_free_att(c.ctx, &rec), NZERROR_OK);
  EXPECT_EQ(nzdafat_free_att(c.ctx, nullptr), NZERROR_MEMORY_FREE_FAILED);
  EXPECT_EQ(nzdafat_free_att(nullptr, &rec), NZERROR_MEMORY_FREE_FAILED);
}

TEST(ToolkitClock, SecondsAndMicrosecondsOfNow) {
  Context c;
  ASSERT_EQ(c.status, NZERROR_OK);
  struct timeval before{}, after{};
  gettimeofday(&before, nullptr);
  // The microseconds start one above their highest value, so the range check fails unless the call
  // writes them.
  uint32_t s = 0, us = 1000000;
  ASSERT_EQ(snzdgmt_time(c.ctx, &s, &us), NZERROR_OK);
  gettimeofday(&after, nullptr);
  // The two readings of the system clock enclose the call. Only whole seconds are compared, so all
  // three may be equal.
  EXPECT_GE(s, static_cast<uint32_t>(before.tv_sec));
  EXPECT_LE(s, static_cast<uint32_t>(after.tv_sec));
  EXPECT_LT(us, 1000000u);
  // The microseconds are optional.
  EXPECT_EQ(snzdgmt_time(c.ctx, &s, nullptr), NZERROR_OK);
}

TEST(ToolkitFileNames, DirectoryAndNameAreJoinedInABlockFiveBytesLonger) {
  nztest::TrackedContext k;
  ASSERT_EQ(k.c.status, NZERROR_OK);
  Tracker &t = k.t;
  Context &c = k.c;
  // The separator is put in even when one side is empty. For "abc" and "d" the block has 3 + 1 + 5
  // = 9 bytes: five characters of text and four zero bytes.
  const struct {
    const char *dir, *name, *joined;
  } cases[] = {{"abc", "d", "abc/d"}, {"", "f.vkf", "/f.vkf"}, {"/srv/w", "", "/srv/w/"}};
  // This k hides the tracked context of the same name; inside the loop the context and the tracker
  // are reached through c and t.
  for (const auto &k : cases) {
    const nzstring dir = {const_cast<char *>(k.dir), static_cast<uint32_t>(strlen(k.dir))};
    const nzstring name = {const_cast<char *>(k.name), static_cast<uint32_t>(strlen(k.name))};
    nzstring out{};
    ASSERT_EQ(snzdafn_assemble_filename(c.ctx, &dir, &name, &out), NZERROR_OK);
    EXPECT_STREQ(out.text_nzstring, k.joined);
    // The reported length is the block's: the lengths and 5.
    EXPECT_EQ(out.len_nzstring, dir.len_nzstring + name.len_nzstring + 5);
    // The tracker's list maps each block to its requested size, so the reported length is compared
    // with what was really allocated.
    EXPECT_EQ(t.live[out.text_nzstring], out.len_nzstring);
    // Every byte past the text is defined.
    for (uint32_t i = static_cast<uint32_t>(strlen(k.joined)); i < out.len_nzstring; ++i)
      EXPECT_EQ(out.text_nzstring[i], '\0');
    nzumfree(c.ctx, reinterpret_cast<void **>(&out.text_nzstring));
  }
  const nzstring d = {const_cast<char *>("x"), 1};
  EXPECT_EQ(snzdafn_assemble_filename(c.ctx, &d, nullptr, nullptr), NZERROR_INVALID_INPUT);
  t.refuse = true;
  // A fresh, empty result shows that a refused allocation leaves no pointer behind.
  nzstring out{};
  EXPECT_EQ(snzdafn_assemble_filename(c.ctx, &d, &d, &out), NZERROR_MEMORY_ALLOC_FAILED);
  EXPECT_EQ(out.text_nzstring, nullptr);
  // The context still uses this tracker when it ends, so the refusal is lifted first.
  t.refuse = false;
}

}  // namespace
