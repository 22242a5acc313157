// The naming adapters' answer cache: record types to syntaxes, storing
// answers as data buffers, handing them out, and the memory list.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/os/os_alloc.h"
#include "network/names/cache/answer_cache.h"
#include "network/names/names_fixture.h"

namespace {

using namestest::guarded;
using namestest::NamesTest;

// The context must be exactly as large as the memory list and the cache together. An extra field
// or padding between them stops the build here.
static_assert(sizeof(nnfcactx) == sizeof(nnfcmem) + sizeof(nnfcrcache), "adapter context");

// Each test gets an empty memory list and an empty cache with first room for eight entries, the
// number the growth tests below go beyond. Both are released before the base fixture, since their
// release needs gd.
class AnswerCache : public NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    params("other = 1\n");
    // These calls raise their errors instead of returning them, so they run inside guarded, which
    // turns a raised error into a number the test can compare.
    ASSERT_EQ(0, guarded(cx_, [&] {
      nnfcmmin(&gd, &mem, 8);
      nnfcrin(&gd, &cache, 8);
    }));
  }
  void TearDown() override {
    nnfcmmde(&gd, &mem);
    nnfcrde(&gd, &cache);
    NamesTest::TearDown();
  }
  // Stores one answer inside a frame: the raised number or 0.
  int store(const char *type, nncistx stx, const char *text) {
    // Both lengths leave out the terminating NUL; the cache is told the sizes and adds its own
    // terminator to address text.
    return guarded(cx_, [&] { nnfcraa(&gd, &cache, type, strlen(type), stx, text, strlen(text)); });
  }
  nnfcmem mem{};
  nnfcrcache cache{};
};

TEST_F(AnswerCache, RecordTypeToSyntax) {
  struct {
    const char *type;
    int raised;
    nncistx stx;
  } cases[] = {
      {"A.SMD", 0, NNCI_STX_ADDR},   {"a.smd", 0, NNCI_STX_ADDR}, {"V1ADDR.NPD.JFW", 0, NNCI_STX_ADDR},
      {"dn.smd", 0, NNCI_STX_DOMAIN}, {"meta.smd", 0, NNCI_STX_META},
      // The eighth row is not searched.
      {"ctxt.smd", NNCE_UNKNOWNTYPE, 0}, {"a.sm", NNCE_UNKNOWNTYPE, 0},
  };
  for (const auto &c : cases) {
    nncistx stx = 0;
    // The length 0 lets the call take the name up to its NUL. Letter case does not matter, but the
    // whole name must match: "a.sm" is not accepted as the start of "a.smd".
    EXPECT_EQ(c.raised, guarded(cx_, [&] { nnfcagmd(&gd, c.type, 0, &stx, &mem, nullptr); })) << c.type;
    if (c.raised == 0) { EXPECT_EQ(c.stx, stx) << c.type; }
    else EXPECT_EQ(namestest::E(NNC_FACILITY, NNCE_UNKNOWNTYPE), err());
  }
  // A fallback decides for unknown types.
  nncistx stx = 0;
  // Without captures the lambda converts to the function pointer that nnfcagmd expects. It sets
  // the syntax itself and returns 0 for success, so the name that raised an error in the table
  // above now passes.
  auto fallback = [](nlstdgd *, nnfcmem *, const char *, size_t, nncistx *s) -> int32_t {
    *s = NNCI_STX_CTEXT;
    return 0;
  };
  EXPECT_EQ(0, nnfcagmd(&gd, "ctxt.smd", 0, &stx, &mem, fallback));
  EXPECT_EQ(NNCI_STX_CTEXT, stx);
}

TEST_F(AnswerCache, StoresAnswersAsDataBuffers) {
  const char *addr = "(DESCRIPTION=(ADDRESS=(HOST=h)))";
  ASSERT_EQ(0, store("a.smd", NNCI_STX_ADDR, addr));
  ASSERT_EQ(0, store("meta.smd", NNCI_STX_META, "5 3"));
  ASSERT_EQ(0, store("txt.smd", NNCI_STX_TEXT, "hello"));
  ASSERT_EQ(0, store("oct.smd", NNCI_STX_OCTET, "ab"));
  ASSERT_EQ(0, store("dn.smd", NNCI_STX_DOMAIN, "x.y"));
  ASSERT_EQ(5u, cache.count_nnfcrcache);
  const nncidbuf *a = cache.entries_nnfcrcache[0].data_nncirr;
  EXPECT_EQ(NNCI_STX_ADDR, a->stx_nncidbuf);
  EXPECT_STREQ(addr, a->un_nncidbuf.ad_nncidbuf.buf_nnciadr);
  EXPECT_EQ(strlen(addr), a->un_nncidbuf.ad_nncidbuf.size_nnciadr);
  EXPECT_EQ(0u, a->un_nncidbuf.ad_nncidbuf.rsptime_nnciadr);
  // The used size counts the terminating NUL, while size_nnciadr does not. This address has 32
  // characters, so 33 bytes come on top of the two heads.
  EXPECT_EQ(NNCIDBUF_HEAD + NNCIADR_HEAD + strlen(addr) + 1, a->unused_nncidbuf);
  const nncidbuf *m = cache.entries_nnfcrcache[1].data_nncirr;
  EXPECT_EQ(NNCI_STX_META, m->stx_nncidbuf);
  // The text "5 3" is split at the blank into the syntax number and the flags.
  EXPECT_EQ(5, m->un_nncidbuf.mt_nncidbuf.stx_nncimeta);
  EXPECT_EQ(3, m->un_nncidbuf.mt_nncidbuf.flags_nncimeta);
  EXPECT_EQ(NNCI_STX_OCTET, cache.entries_nnfcrcache[3].data_nncirr->stx_nncidbuf);
  EXPECT_EQ(NNCI_STX_DOMAIN, cache.entries_nnfcrcache[4].data_nncirr->stx_nncidbuf);
  EXPECT_EQ(std::string("txt.smd"),
            std::string(cache.entries_nnfcrcache[2].type_nncirr, cache.entries_nnfcrcache[2].typesize_nncirr));
}

TEST_F(AnswerCache, AFailedAnswerLeavesTheCacheAsItWas) {
  // One good answer goes in first, so that the rows can show it is still the only one counted
  // after a failure.
  ASSERT_EQ(0, store("a.smd", NNCI_STX_ADDR, "(ADDRESS=(HOST=h))"));
  struct {
    const char *type;
    nncistx stx;
    const char *text;
    int number;
  } cases[] = {
      {"meta.smd", NNCI_STX_META, "53", NNCE_BADMETA},
      {"meta.smd", NNCI_STX_META, "9 3", NNCE_BADMETA},
      {"dn.smd", NNCI_STX_DOMAIN, "a..b", NNCE_BADNAME},
      {"nv.smd", NNCI_STX_NVSTR, "(A=", NNCE_BADNVSTR},
      {"x", NNCI_STX_UNUSED1, "x", NNCE_NOFORM},
      {"x", 9, "x", NNCE_NOFORM},
  };
  for (const auto &c : cases) {
    // Emptied for each row, so that err() cannot show the error of the row before.
    clear_errors();
    EXPECT_EQ(c.number, store(c.type, c.stx, c.text)) << c.text;
    EXPECT_EQ(1u, cache.count_nnfcrcache) << c.text;
    EXPECT_EQ(namestest::E(NNC_FACILITY, c.number), err()) << c.text;
  }
}

TEST_F(AnswerCache, HandsOutAnswersFromTheCursor) {
  ASSERT_EQ(0, store("a.smd", NNCI_STX_ADDR, "(ADDRESS=(HOST=h))"));
  nncirr out[10] = {};
  // A value the call cannot produce here, which proves that the count is written.
  uint32_t n = 99;
  nnfcran(&gd, &cache, out, 10, &n);
  EXPECT_EQ(1u, n);
  // The record handed out points at the cache's own buffer. It is not a copy, so the receiver must
  // not free it.
  EXPECT_EQ(cache.entries_nnfcrcache[0].data_nncirr, out[0].data_nncirr);
  EXPECT_EQ(1u, cache.cursor_nnfcrcache);
  nnfcran(&gd, &cache, out, 10, &n);
  EXPECT_EQ(0u, n);
  // Clearing keeps the slots and their buffers for the next answers.
  nncidbuf *kept = cache.entries_nnfcrcache[0].data_nncirr;
  nnfcrcl(&gd, &cache);
  EXPECT_EQ(0u, cache.count_nnfcrcache);
  ASSERT_EQ(0, store("a.smd", NNCI_STX_ADDR, "(ADDRESS=(HOST=i))"));
  // The new answer is written into the old buffer, so records handed out before the clear now show
  // the new content.
  EXPECT_EQ(kept, cache.entries_nnfcrcache[0].data_nncirr);
  // The cache grows one slot at a time beyond its first room.
  for (int i = 0; i < 9; i++) ASSERT_EQ(0, store("txt.smd", NNCI_STX_TEXT, "t"));
  EXPECT_EQ(10u, cache.count_nnfcrcache);
  // One answer and nine more make ten. With room for eight at first, growth by single slots ends
  // at exactly ten.
  EXPECT_EQ(10u, cache.cap_nnfcrcache);
  EXPECT_EQ(9u, nnfcrab(&gd, &cache));
}

TEST_F(AnswerCache, MemoryListOwnsItsBlocks) {
  for (int i = 0; i < 10; i++) ASSERT_NE(nullptr, nnfcmmal(&gd, &mem, 16));
  EXPECT_EQ(10u, mem.count_nnfcmem);
  EXPECT_EQ(10u, mem.cap_nnfcmem);
  // The pointer is saved before the pop because the pop drops the block from the list without
  // freeing it. Freeing it here is then right, and the clear below handles the nine that remain.
  void *last = mem.blocks_nnfcmem[9];
  EXPECT_EQ(9u, nnfcmmpo(&gd, &mem));
  free(last);  // the caller took it over
  nnfcmmcl(&gd, &mem);
  EXPECT_EQ(0u, mem.count_nnfcmem);
  // Popping an empty list is harmless and gives 0 rather than wrapping below zero.
  EXPECT_EQ(0u, nnfcmmpo(&gd, &mem));
  // Makes the next allocation fail, so the block cannot be had and the error is raised.
  slallocfailnth(1);
  EXPECT_EQ(NNCE_NOMEM, guarded(cx_, [&] { nnfcmmal(&gd, &mem, 16); }));
  EXPECT_EQ(namestest::E(NNC_FACILITY, NNCE_NOMEM), err());
}

// The callback reports through the adapter: it stores the new context in adctx_nnfgsvc and returns
// 0, and nnfciauto hands it on from there.
int32_t make_context(nlstdgd *gbl, nnfgsvc *adapter) {
  adapter->adctx_nnfgsvc = nnfcmcal(gbl, 1, sizeof(nnfcactx));
  return 0;
}

TEST_F(AnswerCache, ContextMadeOnFirstUse) {
  nnfgsvc svc{};
  nnfcactx *a = nullptr, *b = nullptr;
  ASSERT_EQ(0, nnfciauto(&gd, &svc, &a, make_context));
  // The adapter already has a context, so the second call returns that one. As a and b are the
  // same block, it is freed once.
  ASSERT_EQ(0, nnfciauto(&gd, &svc, &b, make_context));
  EXPECT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  free(a);
  EXPECT_EQ(2, nnfciauto(&gd, nullptr, &a, make_context));
  EXPECT_EQ(namestest::E(NNF_FACILITY, 2), err());
  // Without a global there is nowhere to record an error, so the return code is all that is
  // checked.
  EXPECT_EQ(2, nnfciauto(nullptr, &svc, &a, make_context));
}

}  // namespace
