// Path objects: directory lists from texts and environment variables,
// appending to paths, subdirectories, and the name cache.
#include <string>

#include "core/filenames/file_names_fixture.h"

namespace {

using Paths = FileNamesTest;
using strings = std::vector<std::string>;

// Every entry ends in exactly one slash: it is added to /a and not doubled on /b/ or the root. The
// colon separates directories only for LFIPT_LIST, so /x:y stays one directory as a single text.
TEST_F(Paths, PathTextsGiveDirectoryEntries) {
  const struct {
    const char *text;
    uint32_t kind;
    strings expected;
  } cases[] = {
      {"/a:/b/:/c", LFIPT_LIST, {"/a/", "/b/", "/c/"}},
      // Plain bytes: an empty element ends the list.
      {"/a::/c", LFIPT_LIST, {"/a/"}},
      {"/a:", LFIPT_LIST, {"/a/"}},
      {"rel/dir", LFIPT_SINGLE, {"rel/dir/"}},
      {"/x:y", LFIPT_SINGLE, {"/x:y/"}},
      {"/", LFIPT_SINGLE, {"/"}},
  };
  for (const auto &c : cases) {
    lfipo *p = mkpth(nullptr, c.text, c.kind);
    ASSERT_NE(p, nullptr) << c.text;
    EXPECT_EQ(entries(p), c.expected) << c.text;
    EXPECT_EQ(p->kind_lfipo, LFIPO_PLAIN);
    EXPECT_TRUE(listed(p));
    // The tail must have no successor, because later directories are appended after last_lfipo.
    EXPECT_EQ(p->last_lfipo->next_lfipde, nullptr);
    EXPECT_EQ(fpo(p), 0);
    EXPECT_FALSE(listed(p));
  }
  EXPECT_EQ(depth(), 0u);
}

TEST_F(Paths, PathsFromEnvironmentVariables) {
  setenv("MORVEX_TEST_PATH", "/x:/y/", 1);
  // The text is the variable's name, and its value is split at colons like a list.
  lfipo *p = mkpth(nullptr, "MORVEX_TEST_PATH", LFIPT_VAR);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(entries(p), (strings{"/x/", "/y/"}));
  EXPECT_EQ(fpo(p), 0);
  // 511 bytes fit the value buffer with its NUL; 512 do not.
  const std::string v511 = "/" + std::string(510, 'v');
  setenv("MORVEX_TEST_PATH", v511.c_str(), 1);
  p = mkpth(nullptr, "MORVEX_TEST_PATH", LFIPT_VAR);
  ASSERT_NE(p, nullptr);
  // The entry gains a slash and so holds 512 characters, which shows that the limit applies to the
  // variable's value and not to the finished entry.
  EXPECT_EQ(entries(p), strings{v511 + "/"});
  EXPECT_EQ(fpo(p), 0);
  setenv("MORVEX_TEST_PATH", (v511 + "w").c_str(), 1);
  EXPECT_EQ(mkpth(nullptr, "MORVEX_TEST_PATH", LFIPT_VAR), nullptr);
  EXPECT_EQ(errnum(), LFIERR_INTERNAL);
  EXPECT_EQ(icode(), LFIIC_EXPAND);
  // From here the variable is missing, and it gives the same internal code as a value that is too
  // long.
  unsetenv("MORVEX_TEST_PATH");
  clear();
  EXPECT_EQ(mkpth(nullptr, "MORVEX_TEST_PATH", LFIPT_VAR), nullptr);
  EXPECT_EQ(icode(), LFIIC_EXPAND);
}

TEST_F(Paths, BadPathTextsAreRefused) {
  EXPECT_EQ(mkpth(nullptr, nullptr, LFIPT_SINGLE), nullptr);
  EXPECT_EQ(errnum(), LFIERR_BADARG);
  EXPECT_EQ(text(1, 1), "lfimkpth()");
  clear();
  EXPECT_EQ(mkpth(nullptr, "/a", 7), nullptr);
  EXPECT_EQ(errnum(), LFIERR_INTERNAL);
  EXPECT_EQ(icode(), LFIIC_BADKIND);
  EXPECT_EQ(text(1, 2), "slfimp");
  // No directory at all: an empty single text is not the root.
  for (auto [t, k] : {std::pair{"", LFIPT_SINGLE}, std::pair{":/a", LFIPT_LIST}}) {
    clear();
    EXPECT_EQ(mkpth(nullptr, t, k), nullptr) << t;
    EXPECT_EQ(errnum(), LFIERR_SYSTEM);
    EXPECT_EQ(text(1, 1), "slfimp");
  }
  // Head linked straight to tail means the list is empty: no refused path was left in it.
  EXPECT_EQ(oprcx()->paths_lfioprctx.head_lfill.next_lfille,
            &oprcx()->paths_lfioprctx.tail_lfill);
}

TEST_F(Paths, MoreDirectoriesGoAfterTheLast) {
  lfipo *p = mkpth(nullptr, "/a", LFIPT_SINGLE);
  ASSERT_NE(p, nullptr);
  // Extending returns the path that was passed in, not a new object.
  EXPECT_EQ(mkpth(p, "/b:/c", LFIPT_LIST), p);
  EXPECT_EQ(entries(p), (strings{"/a/", "/b/", "/c/"}));
  EXPECT_EQ(p->last_lfipo->text_lfipde, std::string("/c/"));
  // A path that lost its entries cannot be extended.
  lfipde *first = p->first_lfipo, *last = p->last_lfipo;
  p->last_lfipo = nullptr;
  EXPECT_EQ(mkpth(p, "/d", LFIPT_SINGLE), nullptr);
  EXPECT_EQ(icode(), LFIIC_NOTAIL);
  EXPECT_EQ(text(1, 2), "lfipmkp() pop's tail is NULL");
  // The ends are put back so that freeing the path finds its entries again.
  p->first_lfipo = first;
  p->last_lfipo = last;
  EXPECT_EQ(fpo(p), 0);
}

TEST_F(Paths, SubdirectoriesExtendOneDirectoryPaths) {
  auto pthad = op<int32_t (*)(lfictx *, lfipo *, const char *, size_t)>(LFIPTHAD);
  const struct {
    const char *dir, *sub;
    size_t len;
    const char *expected;
  } cases[] = {
      {"/a", "b", 1, "/a/b/"},
      {"/a/", "b/", 2, "/a/b/"},
      {"/a", "bcd", 2, "/a/bc/"},  // the length counts, not the NUL
  };
  for (const auto &c : cases) {
    lfipo *p = mkpth(nullptr, c.dir, LFIPT_SINGLE);
    EXPECT_EQ(pthad(ctx_, p, c.sub, c.len), 0);
    EXPECT_EQ(entries(p), strings{c.expected});
    EXPECT_EQ(fpo(p), 0);
  }
  // With two directories there is no single one to extend, so the call is refused.
  lfipo *two = mkpth(nullptr, "/a:/b", LFIPT_LIST);
  EXPECT_EQ(pthad(ctx_, two, "c", 1), -2);
  EXPECT_EQ(errnum(), LFIERR_PTHMANY);
  lfipo *one = mkpth(nullptr, "/a", LFIPT_SINGLE);
  // The refusal above left a frame, and the next check needs a depth of exactly 2: the null name
  // as the cause, and LFIERR_PTHAD over it.
  clear();
  EXPECT_EQ(pthad(ctx_, one, nullptr, 0), -2);
  ASSERT_EQ(depth(), 2u);
  EXPECT_EQ(errnum(2), LFIERR_INTERNAL);
  EXPECT_EQ(icode(2), LFIIC_NULLNAME);
  EXPECT_EQ(errnum(1), LFIERR_PTHAD);
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(fpo(two), 0);
  EXPECT_EQ(fpo(one), 0);
  EXPECT_EQ(fpo(nullptr), -2);
  EXPECT_EQ(text(1, 1), "lfifpo()");
}

TEST_F(Paths, NameCacheAnswersTheEarlierDirectory) {
  mkdir("a");
  mkdir("b");
  touch("a/x");
  touch("b/x");
  touch("b/only-b");
  // The missing directory in the middle is skipped without failing the cache.
  const std::string list = path("a") + ":" + path("missing") + ":" + path("b");
  lfipo *c = mkcache(list.c_str(), LFIPT_LIST, 5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind_lfipo, LFIPO_CACHED);
  EXPECT_TRUE(listed(c));
  ASSERT_NE(c->cache_lfipo, nullptr);
  // Three files give two keys: x is in both directories but is stored once, with the entry of the
  // earlier one, a, as its value.
  EXPECT_EQ(c->cache_lfipo->count_LhtStrTab, 2u);
  void *v = nullptr;
  ASSERT_EQ(LhtStrSearch(c->cache_lfipo, "x", &v), 1);
  EXPECT_EQ(static_cast<lfipde *>(v)->text_lfipde, path("a") + "/");
  ASSERT_EQ(LhtStrSearch(c->cache_lfipo, "only-b", &v), 1);
  EXPECT_EQ(static_cast<lfipde *>(v)->text_lfipde, path("b") + "/");
  // Names resolve through the cache.
  uint8_t mark = 0;
  lfino *x = mknam(c, "x", 0, LFIMKM_EXT);
  EXPECT_EQ(lfiff(ctx_, x, &mark), 1);
  EXPECT_EQ(std::string(x->sn_lfino->name_slfisn), path("a/x"));
  // A file that came after the cache was filled is still found, and the
  // miss leaves nothing on the error stack.
  touch("b/late");
  lfino *late = mknam(c, "late", 0, LFIMKM_EXT);
  EXPECT_EQ(lfiff(ctx_, late, &mark), 1);
  EXPECT_EQ(std::string(late->sn_lfino->name_slfisn), path("b/late"));
  lfino *none = mknam(c, "none", 0, LFIMKM_EXT);
  EXPECT_EQ(lfiff(ctx_, none, &mark), 2);
  EXPECT_EQ(mark, 0);
  EXPECT_EQ(depth(), 0u);
  for (lfino *no : {x, late, none}) EXPECT_EQ(fno(no), 0);
  EXPECT_EQ(fcache(c), 0);
  EXPECT_EQ(fcache(nullptr), -2);
}

TEST_F(Paths, DirectoryThatCannotBeReadFailsTheCache) {
  touch("not-a-directory");
  // A path that exists but is no directory fails the whole cache, unlike the missing directory
  // above, and the unfinished path must not stay in the list.
  EXPECT_EQ(mkcache(path("not-a-directory").c_str(), LFIPT_SINGLE, 0), nullptr);
  EXPECT_EQ(errnum(), LFIERR_OPENDIR);
  EXPECT_EQ(oprcx()->paths_lfioprctx.head_lfill.next_lfille,
            &oprcx()->paths_lfioprctx.tail_lfill);
}

TEST_F(Paths, CacheFailuresReleaseTheTable) {
  EXPECT_EQ(mkcache(nullptr, LFIPT_SINGLE, 0), nullptr);
  EXPECT_EQ(errnum(), LFIERR_BADARG);
  clear();
  // A hash table size the tables refuse.
  EXPECT_EQ(mkcache("/tmp", LFIPT_SINGLE, 33554468), nullptr);
  EXPECT_EQ(errnum(), LFIERR_CACHEMK);
  EXPECT_EQ(text(1, 1), "lfipmkcache()");
}

TEST_F(Paths, FreeingACachedPathAsAPlainOneTakesItsCache) {
  mkdir("d");
  touch("d/f");
  lfipo *c = mkcache(path("d").c_str(), LFIPT_SINGLE, 0);
  ASSERT_NE(c, nullptr);
  // LFIFPO must cope with a cached path as well as LFIFCACHE does, since a caller may not know
  // which kind it holds. TearDown then requires lpmterm to return 0.
  EXPECT_EQ(fpo(c), 0);  // no table, key or facility left behind
}

}  // namespace
