// The toolkit's small services: memory through callbacks or the system
// allocator, counted texts, messages, multi-byte cursors, buffer blocks,
// the method-context list and the seed material of the login-record file.
#include <gtest/gtest.h>

#include <string>

#include "network/toolkit/data/method_contexts.h"
#include "network/toolkit/data/seed_material.h"
#include "network/toolkit/interface/buffer_blocks.h"
#include "network/toolkit/toolkit_support.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using nztest::Bytes;
using nztest::Context;
using nztest::Tracker;

TEST(ToolkitMemory, ZeroBytesAreRefusedWithoutAskingTheCallback) {
  Tracker t;
  // A zeroed context with just the memory callbacks set is enough here; no creation takes place.
  nzctx ctx{};
  ctx.malloc_nzctx = Tracker::alloc;
  ctx.realloc_nzctx = Tracker::grow;
  ctx.free_nzctx = Tracker::release;
  ctx.memctx_nzctx = &t;
  nzerror st = 0;
  EXPECT_EQ(nzumalloc(&ctx, 0, &st), nullptr);
  EXPECT_EQ(st, NZERROR_MEMORY_ALLOC_0_BYTES);
  // The count shows that the zero size was turned down before the callback was reached.
  EXPECT_EQ(t.allocs, 0);
  // A refusing callback gives 28756; the system allocator's failure 28751.
  t.refuse = true;
  EXPECT_EQ(nzumalloc(&ctx, 8, &st), nullptr);
  EXPECT_EQ(st, NZERROR_MEMORY_ALLOC_FAILED);
  // Allocated outside the tracker. A refused resize leaves the old block with its owner, so the
  // test frees it itself afterwards.
  void *p = malloc(4);
  EXPECT_EQ(nzumrealloc(&ctx, p, 8, &st), nullptr);
  EXPECT_EQ(st, NZERROR_MEMORY_ALLOC_FAILED);
  free(p);
  t.refuse = false;
  // Blocks of a callback are the callback's: the toolkit frees through it.
  void *b = nzumalloc(&ctx, 16, &st);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(t.live.size(), 1u);
  // A nonzero reason makes the release callback report a failure. nzumfree passes that on as a
  // status but clears the caller's pointer anyway, so a second attempt through b is not possible.
  t.free_reason = 5;
  EXPECT_EQ(nzumfree(&ctx, &b), NZERROR_MEMORY_FREE_FAILED);
  EXPECT_EQ(b, nullptr);
  t.free_reason = 0;
  // b no longer leads to the block, so whatever the tracker still lists is released directly.
  for (auto &kv : t.live) free(kv.first);
  // A null address is an error, whereas the address of a null pointer is a normal call with
  // nothing to do.
  EXPECT_EQ(nzumfree(&ctx, nullptr), NZERROR_NO_MEMORY);
  void *none = nullptr;
  EXPECT_EQ(nzumfree(&ctx, &none), NZERROR_OK);
}

TEST(ToolkitMemory, SystemBlocksAreZeroFilled) {
  // Starts at a value other than NZERROR_OK, so the check below proves that the status is written
  // on success too.
  nzerror st = -1;
  auto *p = static_cast<uint8_t *>(nzumalloc(nullptr, 64, &st));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(st, NZERROR_OK);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
  void *v = p;
  EXPECT_EQ(nzumfree(nullptr, &v), NZERROR_OK);
}

TEST(ToolkitMemory, CountedTexts) {
  nzctx ctx{};
  // The invented pointer and length show that copying an empty text overwrites both fields. The
  // address is not to be dereferenced.
  nzstring out{reinterpret_cast<char *>(1), 9};
  const nzstring empty{nullptr, 0};
  EXPECT_EQ(nzstr_copy(&ctx, &out, &empty), NZERROR_OK);
  EXPECT_EQ(out.text_nzstring, nullptr);
  EXPECT_EQ(out.len_nzstring, 0u);
  // Unlike nzstr_copy, which accepts an empty text, nzstr_alloc turns a length of 0 down.
  EXPECT_EQ(nzstr_alloc(&ctx, &out, "x", 0), NZERROR_INVALID_INPUT);
  ASSERT_EQ(nzstr_alloc(&ctx, &out, "abc", 3), NZERROR_OK);
  // Compared by length, since only nzustralloc is expected to add a terminator.
  EXPECT_EQ(std::string(out.text_nzstring, 3), "abc");
  EXPECT_EQ(nzstrfc_free_content(&ctx, &out), NZERROR_OK);
  EXPECT_EQ(out.text_nzstring, nullptr);
  // nzustralloc terminates; a length whose + 4 wraps is refused.
  const nzstring in{const_cast<char *>("hello"), 5};
  ASSERT_EQ(nzustralloc(&ctx, &in, &out), NZERROR_OK);
  EXPECT_STREQ(out.text_nzstring, "hello");
  EXPECT_EQ(out.len_nzstring, 5u);
  nzstrfc_free_content(&ctx, &out);
  // 0xFFFFFFFD + 4 is 0x100000001, which leaves 1 in 32 bits: a one-byte block for a text of some
  // four thousand million characters. The refusal carries the status of a zero-byte request.
  const nzstring huge{const_cast<char *>("x"), 0xFFFFFFFDu};
  EXPECT_EQ(nzustralloc(&ctx, &huge, &out), NZERROR_MEMORY_ALLOC_0_BYTES);
}

TEST(ToolkitMemory, SaveNullTerminateUsesTheBufferOnlyWhenTheTextIsShorter) {
  nzctx ctx{};
  // Five bytes take four characters and the terminator, so "abcd" stays in the buffer while
  // "abcde", exactly as long as the buffer, already needs a block.
  char local[5];
  const struct {
    const char *text;
    uint32_t allocated;
  } cases[] = {{"abcd", 0}, {"abcde", 1}, {"abcdefgh", 1}, {"", 0}};
  for (const auto &c : cases) {
    // Passed in pointing at the local buffer; the call redirects it when it allocates, and
    // allocated tells the caller which of the two it holds.
    char *buf = local;
    uint32_t allocated = 9;
    const uint32_t len = static_cast<uint32_t>(strlen(c.text));
    ASSERT_EQ(nzusnt_save_null_terminate(&ctx, c.text, len, &buf, sizeof local, &allocated),
              NZERROR_OK);
    EXPECT_EQ(allocated, c.allocated) << c.text;
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(buf == local, c.allocated == 0) << c.text;
    // Only an allocated block may be freed; in the other rows buf is the array on the stack.
    if (allocated == 1) {
      void *v = buf;
      nzumfree(&ctx, &v);
    }
  }
}

TEST(ToolkitMessages, AMissingMessageGetsTheStandInText) {
  Context c;
  ASSERT_EQ(c.status, NZERROR_OK);
  char buf[64];
  nzstring out{};
  // The status is NZERROR_OK even for a number without a message, so a caller can recognise the
  // case only by the text.
  EXPECT_EQ(nzulmsg_getmsg(c.ctx, NZ_FACILITY, 9999, buf, sizeof buf, &out), NZERROR_OK);
  EXPECT_EQ(std::string(out.text_nzstring, out.len_nzstring), "NZ MESSAGE NOT FOUND: 9999");
  EXPECT_EQ(nzulmsg_getmsg(c.ctx, NZ_FACILITY, 9170, buf, sizeof buf, &out), NZERROR_OK);
  EXPECT_STREQ(buf, "nzustralloc");
  // A message's text as a format over arguments, cut to the buffer.
  char line[16];
  // Sixteen bytes keep fifteen characters and the terminator, so the cut falls inside "status" and
  // the number is lost. Cutting is not reported as an error.
  EXPECT_EQ(nzulmss_sprintf(c.ctx, NZ_FACILITY, line, sizeof line, 5024, 28750), NZERROR_OK);
  EXPECT_STREQ(line, "failed with sta");
  // A null stream is accepted and the call still succeeds.
  EXPECT_EQ(nzulmsf_fprintf(c.ctx, NZ_FACILITY, nullptr, 5024, 1), NZERROR_OK);
}

TEST(ToolkitMessages, CursorsOverTextsInTheMessageLanguage) {
  Context c;
  ASSERT_EQ(c.status, NZERROR_OK);
  lxstp cur{};
  ASSERT_EQ(nzuons_open_nls_string(c.ctx, "role", 4, &cur), NZERROR_OK);
  EXPECT_EQ(cur.lxstpsiz, 4u);
  EXPECT_EQ(reinterpret_cast<const char *>(cur.lxstpbeg.lxstpcon), std::string("role"));
  // The same text opened with the created context, so the failure here comes from what a zeroed
  // context lacks.
  nzctx bare{};
  EXPECT_EQ(nzuons_open_nls_string(&bare, "role", 4, &cur), NZERROR_NLS_STRING_OPEN_FAILED);
}

TEST(ToolkitBufferBlocks, SizingGrowingAndSetting) {
  nzctx ctx{};
  nzttBufferBlock b{};
  EXPECT_EQ(nztbbInitBlock(nullptr, &b), NZERROR_NO_MEMORY);
  // With no buffer given and no bytes in use, the call allocates the 64 bytes itself.
  ASSERT_EQ(nztbbSetBlock(&ctx, 0, 64, 0, nullptr, &b), NZERROR_OK);
  ASSERT_NE(b.buffer_nzttBufferBlock, nullptr);
  EXPECT_EQ(b.buflen_nzttBufferBlock, 64u);
  memset(b.buffer_nzttBufferBlock, 'k', 64);
  b.usedlen_nzttBufferBlock = 54;  // 10 free
  // The ten free bytes are exactly enough, so the block keeps its size. Asking for 25 lacks 15,
  // and 64 + 15 gives the 79 checked below.
  ASSERT_EQ(nztbbSizeBlock(&ctx, 10, &b), NZERROR_OK);
  EXPECT_EQ(b.buflen_nzttBufferBlock, 64u);
  ASSERT_EQ(nztbbSizeBlock(&ctx, 25, &b), NZERROR_OK);
  EXPECT_EQ(b.buflen_nzttBufferBlock, 79u);  // grown by the 15 missing
  // Index 53 is the last byte in use, the one a copy that is too short would lose.
  EXPECT_EQ(b.buffer_nzttBufferBlock[53], 'k');  // content kept
  ASSERT_EQ(nztbbReuseBlock(&ctx, &b), NZERROR_OK);
  EXPECT_EQ(b.usedlen_nzttBufferBlock, 0u);
  EXPECT_EQ(nztbbPurgeBlock(&ctx, &b), NZERROR_OK);
  EXPECT_EQ(b.buffer_nzttBufferBlock, nullptr);
  EXPECT_EQ(b.buflen_nzttBufferBlock, 0u);
  // A block that may not grow stays as it is.
  uint8_t fixed[8];
  // The buffer is an array on the stack, so this block is not purged before it is set again.
  ASSERT_EQ(nztbbSetBlock(&ctx, NZT_NO_MORE, 8, 0, fixed, &b), NZERROR_OK);
  EXPECT_EQ(nztbbGrowBlock(&ctx, 4, &b), NZERROR_TK_CANNOT_GROW);
  EXPECT_EQ(b.buffer_nzttBufferBlock, fixed);
  EXPECT_EQ(b.buflen_nzttBufferBlock, 8u);
  // usedlen 5 with no buffer stores a null buffer.
  ASSERT_EQ(nztbbSetBlock(&ctx, 0, 64, 5, nullptr, &b), NZERROR_OK);
  // The same size with 0 bytes in use did get a buffer above. Nothing was allocated here, so b can
  // be set again without a purge.
  EXPECT_EQ(b.buffer_nzttBufferBlock, nullptr);
  // Growing past 32 bits is refused.
  ASSERT_EQ(nztbbSetBlock(&ctx, 0, 16, 0, nullptr, &b), NZERROR_OK);
  // 16 + 0xFFFFFFF0 is 0x100000000, which would wrap to a length of 0. The block still owns its 16
  // bytes afterwards and is purged.
  EXPECT_EQ(nztbbGrowBlock(&ctx, 0xFFFFFFF0u, &b), NZERROR_TK_CANNOT_GROW);
  nztbbPurgeBlock(&ctx, &b);
}

// Borrows the characters without copying them, and the length leaves out the terminator. The
// argument has to outlive the result, as the literals used here do.
nzstring text(const char *s) { return nzstring{const_cast<char *>(s), static_cast<uint32_t>(strlen(s))}; }

TEST(ToolkitMethodContexts, SameDataSharesAnElementOtherDataMakesAnother) {
  Context c;
  ASSERT_EQ(c.status, NZERROR_OK);
  // The address of the head pointer, not the first element: adding to an empty list or removing
  // the first element has to change the head itself.
  nzdpmctx **head = c.ctx->ds_nzctx->mclist_nzdsctx;
  ASSERT_NE(head, nullptr);
  // A method's data is always passed as three texts. For a file only the first, the directory, is
  // filled and the others stay empty.
  const nzstring dir1[3] = {text("/w/one")}, dir2[3] = {text("/w/two")};
  nzdpmctx *a = nullptr, *b = nullptr, *d = nullptr;
  ASSERT_EQ(nzdpgmc_get_method_ctx(c.ctx, NZ_METHOD_FILE, dir1, &a), NZERROR_OK);
  ASSERT_EQ(nzdpgmc_get_method_ctx(c.ctx, NZ_METHOD_FILE, dir1, &b), NZERROR_OK);
  EXPECT_EQ(a, b);
  // Each successful request counts as one use, so two requests for the same directory leave one
  // element with a count of 2.
  EXPECT_EQ(a->usecnt_nzdpmctx, 2u);
  ASSERT_EQ(nzdpgmc_get_method_ctx(c.ctx, NZ_METHOD_FILE, dir2, &d), NZERROR_OK);
  EXPECT_NE(d, a);
  // Database data differing only in the third text makes two elements.
  const nzstring db1[3] = {text("u"), text("p"), text("addr1")};
  const nzstring db2[3] = {text("u"), text("p"), text("addr2")};
  nzdpmctx *e = nullptr, *f = nullptr;
  ASSERT_EQ(nzdpgmc_get_method_ctx(c.ctx, NZ_METHOD_DATABASE, db1, &e), NZERROR_OK);
  ASSERT_EQ(nzdpgmc_get_method_ctx(c.ctx, NZ_METHOD_DATABASE, db2, &f), NZERROR_OK);
  EXPECT_NE(e, f);
  // Saved because the failing request below sets f to null, and the element is needed again for
  // the order check.
  nzdpmctx *g = f;
  EXPECT_EQ(nzdpgmc_get_method_ctx(c.ctx, 23, db1, &f), NZERROR_METHOD_NOT_FOUND);
  EXPECT_EQ(f, nullptr);
  // Appended in order.
  std::vector<nzdpmctx *> order;
  for (nzdpmctx *el = *head; el != nullptr; el = el->next_nzdpmctx) order.push_back(el);
  // Four elements for five successful requests, since b is the same element as a.
  EXPECT_EQ(order, (std::vector<nzdpmctx *>{a, d, e, g}));
  // An element that is not in the list changes nothing.
  nzdpmctx stray{};
  stray.method_nzdpmctx = NZ_METHOD_FILE;
  nzdpmctx *sp = &stray;
  EXPECT_EQ(nzdpldl_element(c.ctx, head, &sp), NZERROR_NO_ELEMENT);
  EXPECT_EQ(sp, &stray);
  EXPECT_EQ(nzdpldl_element(c.ctx, nullptr, &sp), NZERROR_NO_LIST);
  // d sits between a and e, so its removal has to join those two. The search for db2 below
  // confirms it, as that element is the last of the list.
  ASSERT_EQ(nzdpldl_element(c.ctx, head, &d), NZERROR_OK);
  EXPECT_EQ(d, nullptr);
  nzdpmctx *found = nullptr;
  EXPECT_EQ(nzdplfind_element(c.ctx, head, &found, NZ_METHOD_FILE, dir2), NZERROR_NO_ELEMENT);
  EXPECT_EQ(nzdplfind_element(c.ctx, head, &found, NZ_METHOD_DATABASE, db2), NZERROR_OK);
  // The rest goes with the context.
}

TEST(ToolkitSeedMaterial, TheTailOfTheFileAndTheWholeOfASmallOne) {
  testsupport::temp_dir dir;
  std::string content(1000, '\0');
  // The pattern repeats only every 251 bytes, so a window that starts one byte off gives a
  // different content and is noticed.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  const std::string path = dir / "utmp";
  testsupport::spit(path, content);
  // While the buffer is smaller than the file, reading starts at 1000 - room - 1 and so leaves out
  // the last byte: room 100 gives 899, room 999 gives 0.
  const struct {
    uint32_t room;
    uint32_t got;
    size_t from;
  } cases[] = {
      {100, 100, 899},   // bytes 899 to 998
      {999, 999, 0},     // one short of the file: from its start
      {1000, 1000, 0},   // the whole file
      {4096, 1000, 0},   // a buffer larger than the file takes it whole
      {0, 0, 0},
  };
  for (const auto &c : cases) {
    // Sixteen bytes beyond the room carry a known value, and a write past the room would change
    // them. They also keep the buffer from being empty when the room is 0.
    std::vector<uint8_t> buf(c.room + 16, 0xEE);
    // Goes in as the room and comes back as the number of bytes read.
    uint32_t len = c.room;
    snzurn01_from(path.c_str(), buf.data(), &len);
    EXPECT_EQ(len, c.got) << c.room;
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + len), content.substr(c.from, len)) << c.room;
    for (size_t i = c.room; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << c.room;
  }
  uint8_t untouched[4] = {1, 2, 3, 4};
  uint32_t len = 4;
  // A file that cannot be opened leaves buffer and length as they were, so a length of 4 does not
  // tell the caller that four bytes were read.
  snzurn01_from((dir / "missing").c_str(), untouched, &len);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(untouched[0], 1);
}

}  // namespace
