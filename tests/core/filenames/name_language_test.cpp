// The globalization record of name operations, and names handled as
// characters under a multi-byte language environment. The environment is
// process-wide, so the multi-byte cases run in a child process.
#include <cstring>
#include <string>

#include "core/child_check.h"
#include "core/filenames/file_names_fixture.h"

namespace {

using NameLanguage = FileNamesTest;

TEST_F(NameLanguage, DefaultEnvironmentHandlesNamesAsBytes) {
  uint8_t mark = 0;
  lfipli *li = lfilic(ctx_, &mark);
  ASSERT_NE(li, nullptr);
  EXPECT_NE(lfiplain(li), 0);
  EXPECT_EQ(li->hndp_lfipli, &li->hnd_lfipli);
  EXPECT_EQ(li->lxobj_lfipli, oprcx()->lxobj_lfioprctx);
  for (auto [buf, len] : {std::pair{li->tslfirs_lfipli, li->tslfirsl_lfipli},
                          std::pair{li->tslfirl_lfipli, li->tslfirll_lfipli},
                          std::pair{li->rtcsnl_lfipli, li->rtcsnll_lfipli}}) {
    ASSERT_EQ(len, 1u);
    EXPECT_EQ(buf[0], '\n');
  }
  EXPECT_EQ(lfilif(ctx_, li, &mark), 0);
  EXPECT_EQ(lfilif(ctx_, nullptr, &mark), 0);
  EXPECT_EQ(mark, 0);
}

// Runs the body with a file manager of a process whose language
// environment uses a multi-byte character set.
template <typename Body>
void under(const char *nls_lang, Body body) {
  expect_in_child([&] {
    setenv("NLS_LANG", nls_lang, 1);
    lslmc *meta = lpminit();
    CHILD_CHECK(meta != nullptr);
    meta->excrec_lslmc = 1;
    auto *ctx = static_cast<lfictx *>(meta->basic_lslmc[LSLMC_SLOT_FIL]->ctx_lslpd);
    body(ctx, meta->comstk_lslmc);
    meta->excrec_lslmc = 0;
    CHILD_CHECK(lpmterm(meta) == 0);
  });
}

TEST(NameLanguageMultiByte, NamesAreWalkedByCharacters) {
  under("AMERICAN_AMERICA.UTF8", [](lfictx *ctx, lwemictx *stk) {
    uint8_t mark = 0;
    lfipli *li = lfilic(ctx, &mark);
    CHILD_CHECK(li != nullptr && lfiplain(li) == 0);
    CHILD_CHECK(lfilif(ctx, li, &mark) == 0);

    // A name of multi-byte characters splits and composes whole.
    lfino *no = lfipmknam(ctx, nullptr, "d\xC3\xA9p/\xD1\x84.\xC3\xA9t\xC3\xA9", 0,
                          LFIMKM_EXT);
    CHILD_CHECK(no != nullptr);
    CHILD_CHECK(std::strcmp(no->base_lfino, "\xD1\x84") == 0);
    CHILD_CHECK(std::strcmp(no->extt_lfino, "\xC3\xA9t\xC3\xA9") == 0);
    char buf[64];
    CHILD_CHECK(lfipgfn(ctx, no, buf, sizeof buf) == 0);
    CHILD_CHECK(std::strcmp(buf, "d\xC3\xA9p/\xD1\x84.\xC3\xA9t\xC3\xA9") == 0);
    CHILD_CHECK(lfipfno(ctx, no) == 0);

    // An empty extension is none; an empty base name is refused even
    // without a directory.
    no = lfipmknam(ctx, nullptr, "a.", 0, LFIMKM_EXT);
    CHILD_CHECK(no != nullptr && no->extt_lfino == nullptr &&
                no->ext_lfino == LFIEXNONE);
    CHILD_CHECK(lfipfno(ctx, no) == 0);
    CHILD_CHECK(lfipmknam(ctx, nullptr, ".profile", 0, LFIMKM_EXT) == nullptr);
    CHILD_CHECK(lwemgec(stk, 2) == LFIERR_EMPTYBASE);
    CHILD_CHECK(lwemgec(stk, 1) == LFIERR_SPLIT);

    // An empty list element is the root.
    lfipo *p = lfipmkpth(ctx, nullptr, "/a::/c", LFIPT_LIST);
    CHILD_CHECK(p != nullptr);
    const lfipde *e = p->first_lfipo;
    CHILD_CHECK(e != nullptr && std::strcmp(e->text_lfipde, "/a/") == 0);
    e = e->next_lfipde;
    CHILD_CHECK(e != nullptr && std::strcmp(e->text_lfipde, "/") == 0);
    e = e->next_lfipde;
    CHILD_CHECK(e != nullptr && std::strcmp(e->text_lfipde, "/c/") == 0);
    CHILD_CHECK(e->next_lfipde == nullptr);
    CHILD_CHECK(lfipfpo(ctx, p) == 0);
  });
}

TEST(NameLanguageMultiByte, CacheKeysCloseAnOpenShiftState) {
  char tmpl[] = "/tmp/morvex-shift-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // A file name that leaves the shift-state set in multi-byte mode.
  const std::string name = "\x0E\x45\x41";
  std::ofstream(dir + "/" + name) << "x";
  under("AMERICAN_AMERICA.JA16DBCS", [&](lfictx *ctx, lwemictx *) {
    lfipo *c = lfipmkcache(ctx, dir.c_str(), LFIPT_SINGLE, 0);
    CHILD_CHECK(c != nullptr);
    void *v = nullptr;
    CHILD_CHECK(LhtStrSearch(c->cache_lfipo, (name + "\x0F").c_str(), &v) == 1);
    CHILD_CHECK(v == c->first_lfipo);
    CHILD_CHECK(lfipfcache(ctx, c) == 0);
  });
  std::filesystem::remove_all(dir);
}

}  // namespace
