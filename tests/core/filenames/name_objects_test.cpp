// Name objects: splitting name texts, choosing the extension by type and
// make mode, composing and resolving system names, changing extensions, and
// the refusals each operation records.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/filenames/file_names_fixture.h"

namespace {

using FileNames = FileNamesTest;

// Each row goes through mknam with no path, has its fields read, and is freed. The modes differ in
// who wins when both the text and the type argument give an extension. With the EXT modes the
// argument wins, so log/alert.trc with LFIEXTXT ends in txt. With the ROOT modes the text wins and
// the argument only fills a gap, so the same call keeps trc while plain with LFIEXSQL gets sql.
TEST_F(FileNames, NameTextsSplitIntoDirectoryBaseAndExtension) {
  // The split is at the last dot after the last slash: archive.tar.gz gives archive.tar and gz,
  // while the dot in a.b/c belongs to the directory and leaves no extension. An extension taken
  // from the text has type LFIEXUNK, even when the table has a type for it.
  const struct {
    const char *text;
    uint32_t ext, mkm;
    const char *base;
    uint32_t type;
    const char *exttext;  // null: none
    const char *dir;      // null: no path of its own
  } cases[] = {
      {"log/alert.trc", LFIEXTXT, LFIMKM_EXT, "alert", LFIEXTXT, "txt", "log/"},
      {"log/alert.trc", LFIEXTXT, LFIMKM_ROOT, "alert", LFIEXUNK, "trc", "log/"},
      {"archive.tar.gz", 0, LFIMKM_EXT, "archive.tar", LFIEXUNK, "gz", nullptr},
      {"a.b/c", 0, LFIMKM_EXT, "c", LFIEXNONE, nullptr, "a.b/"},
      {"plain", 0, LFIMKM_EXT, "plain", LFIEXNONE, nullptr, nullptr},
      {"plain", LFIEXSQL, LFIMKM_ROOT, "plain", LFIEXSQL, "sql", nullptr},
      {"x.dat", LFIEXLOG, LFIMKM_EXT_RAW, "x", LFIEXLOG, "log", nullptr},
      {"/abs/dir/f.c", LFIEXH, LFIMKM_ROOT_RAW, "f", LFIEXUNK, "c", "/abs/dir/"},
      {"f.zel", LFIEXNONE, LFIMKM_EXT, "f", LFIEXNONE, nullptr, nullptr},
      // Plain bytes: an empty base name without a directory, and an empty
      // extension.
      {".profile", 0, LFIMKM_EXT, "", LFIEXUNK, "profile", nullptr},
      {"a.", 0, LFIMKM_EXT, "a", LFIEXUNK, "", nullptr},
  };
  for (const auto &c : cases) {
    lfino *no = mknam(nullptr, c.text, c.ext, c.mkm);
    ASSERT_NE(no, nullptr) << c.text;
    EXPECT_STREQ(no->base_lfino, c.base) << c.text;
    EXPECT_EQ(no->ext_lfino, c.type) << c.text;
    if (c.exttext == nullptr)
      EXPECT_EQ(no->extt_lfino, nullptr) << c.text;
    else
      EXPECT_STREQ(no->extt_lfino, c.exttext) << c.text;
    if (c.dir == nullptr) {
      EXPECT_EQ(no->path_lfino, nullptr) << c.text;
    } else {
      ASSERT_NE(no->path_lfino, nullptr) << c.text;
      EXPECT_EQ(no->path_lfino->kind_lfipo, LFIPO_NAME);
      EXPECT_EQ(entries(no->path_lfino), std::vector<std::string>{c.dir});
      // A path made from the name's own text belongs to the name, so it stays out of the file
      // manager's path list. Only the name itself is listed.
      EXPECT_FALSE(listed(no->path_lfino));
    }
    EXPECT_EQ(no->mkm_lfino, c.mkm);
    EXPECT_EQ(no->flags_lfino, 0u);
    // Making a name composes no system name yet; that waits until the name is resolved or bound.
    EXPECT_EQ(no->sn_lfino, nullptr);
    EXPECT_TRUE(listed(no));
    EXPECT_EQ(fno(no), 0);
    EXPECT_FALSE(listed(no));
  }
  EXPECT_EQ(depth(), 0u);
}

// An empty base name is refused once a directory precedes it, while .profile alone passes in the
// table above. The cases cover a directory alone, a directory with only an extension, and the bare
// root.
TEST_F(FileNames, EmptyBaseNamesAfterADirectoryAreRefused) {
  for (const char *name : {"dir/", "dir/.x", "/"}) {
    clear();
    EXPECT_EQ(mknam(nullptr, name, 0, LFIMKM_EXT), nullptr) << name;
    // Frame 1 is the newest. The cause lies beneath it in frame 2, and the single mark sits on
    // that older frame, so a failure reported at two levels still counts as one.
    ASSERT_EQ(depth(), 2u) << name;
    EXPECT_EQ(errnum(2), LFIERR_EMPTYBASE);
    EXPECT_EQ(errnum(1), LFIERR_SPLIT);
    EXPECT_EQ(text(1, 1), name);
    EXPECT_EQ(marks(), 1);
    EXPECT_EQ(lwemimk(stk(), 2), 1);
  }
  clear();
  EXPECT_EQ(mknam(nullptr, nullptr, 0, LFIMKM_EXT), nullptr);
  EXPECT_EQ(errnum(), LFIERR_BADARG);
  EXPECT_EQ(text(1, 1), "lfimknam()");
  clear();
  // Valid types run from 0 to LFIEXCOUNT - 1, so the count itself is the first value out of range.
  EXPECT_EQ(mknam(nullptr, "f", LFIEXCOUNT, LFIMKM_EXT), nullptr);
  EXPECT_EQ(errnum(), LFIERR_INTERNAL);
  EXPECT_EQ(icode(), LFIIC_NOEXT);
  EXPECT_EQ(text(1, 2), "Extension not in list");
}

TEST_F(FileNames, ExtensionTableNamesEveryType) {
  EXPECT_EQ(LFIEXCOUNT, 229);
  // The table is indexed by type, so entry i must carry type i. An entry inserted or dropped out
  // of step would give the types after it the wrong text.
  for (uint32_t i = 0; i < LFIEXCOUNT; ++i) EXPECT_EQ(lfiexts[i].ex_lfiexent, i);
  const struct {
    uint32_t ext;
    const char *text;
  } cases[] = {{LFIEXA, "a"},       {LFIEXMSB, "msb"}, {LFIEXZEL, "zel"},
               {LFIEXSQL, "sql"},   {LFIEXTXT, "txt"}, {LFIEXM4, "m4"},
               {LFIEXHML, "html"},  {LFIEXJVA, "java"}, {LFIEXJAV, "jav"},
               {LFIEXTSO, "tso"},   {LFIEXKS2, "ks2"}};
  uint8_t mark = 0;
  for (const auto &c : cases) {
    char *t = lfiextt(ctx_, c.ext, &mark);
    ASSERT_NE(t, nullptr) << c.text;
    EXPECT_STREQ(t, c.text);
    // The text from lfiextt belongs to the caller and goes back through lfipnfr.
    lfipnfr(ctx_, t);
  }
  // Both types lack a text, yet asking for them is no error: the result is null and the stack
  // stays empty. An out-of-range type also gives null but records a frame, so callers can't tell
  // the two apart by the result alone.
  EXPECT_EQ(lfiextt(ctx_, LFIEXUNK, &mark), nullptr);
  EXPECT_EQ(lfiextt(ctx_, LFIEXNONE, &mark), nullptr);
  EXPECT_EQ(depth(), 0u);
  // The table ends at 228, which makes 229 the nearest bad value.
  for (uint32_t bad : {229u, 1000u}) {
    EXPECT_EQ(lfiextt(ctx_, bad, &mark), nullptr);
    EXPECT_EQ(errnum(), LFIERR_INTERNAL);
    EXPECT_EQ(icode(), LFIIC_NOEXT);
  }
}

TEST_F(FileNames, ComposedNamesHoldAtMost256Bytes) {
  // "d/" + base + ".txt": 2 + 250 + 4 = 256 bytes.
  const std::string base250(250, 'b');
  lfino *fits = mknam(nullptr, ("d/" + base250 + ".txt").c_str(), 0, LFIMKM_EXT);
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(gfn(fits), "d/" + base250 + ".txt");
  // One more byte makes 257. The name object is still made, because the limit applies when the
  // system name is composed, not when the text is split.
  lfino *over = mknam(nullptr, ("d/" + base250 + "x.txt").c_str(), 0, LFIMKM_EXT);
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(gfn(over), "failed");
  // The frames read from cause to caller: the length error in 3, the failed slfign in 2, and
  // lfiff() in 1 as the call that gfn saw fail.
  ASSERT_EQ(depth(), 3u);
  EXPECT_EQ(errnum(3), LFIERR_TOOLONG);
  EXPECT_EQ(errnum(2), LFIERR_SYSTEM);
  EXPECT_EQ(text(2, 1), "slfign");
  EXPECT_EQ(errnum(1), LFIERR_CALLEE);
  EXPECT_EQ(text(1, 1), "lfiff()");
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(fno(fits), 0);
  EXPECT_EQ(fno(over), 0);
}

TEST_F(FileNames, FullNameNeedsRoomForItsNul) {
  lfino *no = mknam(nullptr, "abc.txt", 0, LFIMKM_EXT);
  ASSERT_NE(no, nullptr);
  // The seven characters and their NUL fill 8 bytes exactly; with 7 there is room for the text but
  // not for the NUL.
  EXPECT_EQ(gfn(no, 8), "abc.txt");
  EXPECT_EQ(gfn(no, 7), "failed");
  EXPECT_EQ(errnum(), LFIERR_SMALLBUF);
  // The fixture's reader turns a failure into a word and always passes a buffer, so the raw
  // operation is called here to see the -2 and to pass null.
  auto gfnop = op<int32_t (*)(lfictx *, lfino *, char *, size_t)>(LFIGFN);
  char buf[8];
  EXPECT_EQ(gfnop(ctx_, nullptr, buf, sizeof buf), -2);
  EXPECT_EQ(text(1, 1), "lfigfn().");
  EXPECT_EQ(gfnop(ctx_, no, nullptr, 8), -2);
  EXPECT_EQ(fno(no), 0);
}

TEST_F(FileNames, NamesResolveInTheFirstDirectoryHoldingThem) {
  mkdir("a");
  mkdir("b");
  touch("b/x.txt");
  lfipo *p = mkpth(nullptr, (path("a") + ":" + path("b")).c_str(), LFIPT_LIST);
  ASSERT_NE(p, nullptr);
  lfino *x = mknam(p, "ignored/x", LFIEXTXT, LFIMKM_EXT);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->path_lfino, p);  // the text's directory gives way
  uint8_t mark = 0;
  // lfiff answers 1 when the file exists and 2 when no directory has it. It tries the entries in
  // order: a lacks x.txt, b has it, and cur_lfino is left at the entry that matched.
  EXPECT_EQ(lfiff(ctx_, x, &mark), 1);
  EXPECT_STREQ(x->sn_lfino->name_slfisn, (path("b") + "/x.txt").c_str());
  EXPECT_EQ(x->cur_lfino, p->last_lfipo);
  EXPECT_EQ(gfn(x), path("b") + "/x.txt");
  // Absent everywhere: resolution leaves the last directory, the full name
  // takes the first.
  lfino *y = mknam(p, "y.txt", 0, LFIMKM_EXT);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(lfiff(ctx_, y, &mark), 2);
  EXPECT_STREQ(y->sn_lfino->name_slfisn, (path("b") + "/y.txt").c_str());
  EXPECT_EQ(gfn(y), path("a") + "/y.txt");
  // Without a path the name is taken as it stands.
  lfino *z = mknam(nullptr, path("b/x.txt").c_str(), 0, LFIMKM_EXT);
  EXPECT_EQ(lfiff(ctx_, z, &mark), 1);
  EXPECT_EQ(mark, 0);
  // A file that is absent everywhere is an ordinary answer, so the miss on y recorded nothing.
  EXPECT_EQ(depth(), 0u);
  for (lfino *no : {x, y, z}) EXPECT_EQ(fno(no), 0);
  // The caller's path outlives the names made on it.
  EXPECT_TRUE(listed(p));
  EXPECT_EQ(fpo(p), 0);
}

TEST_F(FileNames, RawModesAcceptADeviceNamedWithoutItsExtension) {
  // The file exists under its bare name, so in the last case below only the device test can keep
  // it from being accepted without its extension.
  touch("plain");
  lfipo *dev = mkpth(nullptr, "/dev", LFIPT_SINGLE);
  lfipo *here = mkpth(nullptr, dir_.c_str(), LFIPT_SINGLE);
  ASSERT_NE(dev, nullptr);
  ASSERT_NE(here, nullptr);
  uint8_t mark = 0;
  // null.log is absent; /dev/null is a character device.
  lfino *raw = mknam(dev, "null", LFIEXLOG, LFIMKM_EXT_RAW);
  EXPECT_EQ(lfiff(ctx_, raw, &mark), 1);
  EXPECT_STREQ(raw->sn_lfino->name_slfisn, "/dev/null");
  // Accepting the device changes the name object itself: its type and extension text are dropped,
  // not just left out of the composed system name.
  EXPECT_EQ(raw->ext_lfino, LFIEXNONE);
  EXPECT_EQ(raw->extt_lfino, nullptr);
  // Not in a raw mode: the extension stays and nothing exists.
  lfino *cooked = mknam(dev, "null", LFIEXLOG, LFIMKM_EXT);
  EXPECT_EQ(lfiff(ctx_, cooked, &mark), 2);
  EXPECT_STREQ(cooked->sn_lfino->name_slfisn, "/dev/null.log");
  // An ordinary file is no device: the extension comes back.
  lfino *file = mknam(here, "plain", LFIEXLOG, LFIMKM_ROOT_RAW);
  EXPECT_EQ(lfiff(ctx_, file, &mark), 2);
  EXPECT_STREQ(file->extt_lfino, "log");
  EXPECT_EQ(file->ext_lfino, LFIEXLOG);
  EXPECT_EQ(std::string(file->sn_lfino->name_slfisn), path("plain.log"));
  for (lfino *no : {raw, cooked, file}) EXPECT_EQ(fno(no), 0);
  // The paths are freed after the names made on them, since those names still refer to them.
  EXPECT_EQ(fpo(dev), 0);
  EXPECT_EQ(fpo(here), 0);
}

// What an open does to a name, for the operations that need a bound name.
void bind(lfictx *ctx, lfino *no) {
  // The result of lfiff is ignored because an absent file, answer 2, gets a system name too. No
  // file is opened; the flag alone makes the name count as bound.
  uint8_t mark = 0;
  lfiff(ctx, no, &mark);
  no->flags_lfino |= LFINO_BOUND;
}

TEST_F(FileNames, ChangingTheExtension) {
  auto chty = op<int32_t (*)(lfictx *, lfino *, uint32_t)>(LFICHTY);
  lfino *no = mknam(nullptr, path("f.trc").c_str(), 0, LFIMKM_EXT);
  ASSERT_NE(no, nullptr);
  // For an unbound name only the type and its text change; sn_lfino stays null because there is no
  // system name to renew.
  EXPECT_EQ(chty(ctx_, no, LFIEXSQL), 0);
  EXPECT_EQ(no->ext_lfino, LFIEXSQL);
  EXPECT_STREQ(no->extt_lfino, "sql");
  EXPECT_EQ(no->sn_lfino, nullptr);
  EXPECT_EQ(chty(ctx_, no, LFIEXNONE), 0);
  EXPECT_EQ(no->extt_lfino, nullptr);
  EXPECT_EQ(depth(), 0u);
  // A bound name gets a new system name at once.
  bind(ctx_, no);
  // The closed flag is set by hand to show that a successful change clears it.
  no->flags_lfino |= LFINO_CLOSED;
  EXPECT_EQ(chty(ctx_, no, LFIEXLOG), 0);
  EXPECT_EQ(std::string(no->sn_lfino->name_slfisn), path("f.log"));
  EXPECT_EQ(no->flags_lfino & LFINO_CLOSED, 0u);
  // Refusals leave the name as it was.
  EXPECT_EQ(chty(ctx_, no, LFIEXUNK), -2);
  EXPECT_EQ(errnum(), LFIERR_NOEXT);
  EXPECT_EQ(chty(ctx_, no, 500), -2);
  EXPECT_EQ(errnum(), LFIERR_INTERNAL);
  no->flags_lfino |= LFINO_OPEN;
  EXPECT_EQ(chty(ctx_, no, LFIEXTXT), -2);
  EXPECT_EQ(errnum(), LFIERR_EXTOPEN);
  EXPECT_EQ(chty(ctx_, nullptr, LFIEXTXT), -2);
  EXPECT_EQ(text(1, 1), "lfichty()");
  EXPECT_STREQ(no->extt_lfino, "log");
  // Takes away the open flag that was set by hand, so the name is no longer marked open when it is
  // freed below.
  no->flags_lfino = LFINO_BOUND;
  // A new system name too long to compose keeps the old name whole.
  const std::string base250(250, 'b');
  // With .t the name takes 2 + 250 + 2 = 254 bytes and can be bound. The change must compose the
  // longer name before it gives up the old one, or the refusal would leave text, type and system
  // name out of step.
  lfino *big = mknam(nullptr, ("d/" + base250 + ".t").c_str(), 0, LFIMKM_EXT);
  ASSERT_NE(big, nullptr);
  bind(ctx_, big);
  clear();
  EXPECT_EQ(chty(ctx_, big, LFIEXJVA), -2);  // 2 + 250 + ".java" = 257
  EXPECT_EQ(errnum(2), LFIERR_TOOLONG);
  EXPECT_STREQ(big->extt_lfino, "t");
  EXPECT_EQ(big->ext_lfino, LFIEXUNK);
  EXPECT_EQ(std::string(big->sn_lfino->name_slfisn), "d/" + base250 + ".t");
  EXPECT_EQ(fno(big), 0);
  EXPECT_EQ(fno(no), 0);
}

TEST_F(FileNames, BoundNamesGiveTheirSystemNameAndParts) {
  auto gnam = op<const char *(*)(lfictx *, lfino *)>(LFIGNAM);
  auto eno = op<int32_t (*)(lfictx *, lfino *, lfipo **, const char **,
                            uint32_t *)>(LFIENO);
  auto siso = op<int32_t (*)(lfictx *, lfino *)>(LFIISOP);
  touch("g.txt");
  lfino *no = mknam(nullptr, path("g.txt").c_str(), 0, LFIMKM_EXT);
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(gnam(ctx_, no), nullptr);
  EXPECT_EQ(errnum(), LFIERR_UNBOUND);
  EXPECT_EQ(text(1, 1), "lfignam()");
  EXPECT_EQ(text(1, 2), "not bound to a file");
  lfipo *p = nullptr;
  // An unbound name is refused here even though the base and type pointers are null as well.
  EXPECT_EQ(eno(ctx_, no, &p, nullptr, nullptr), -2);
  EXPECT_EQ(text(1, 1), "lfipeno()");
  // LFIISOP answers 0 for an open name and 1 for one that is not open, so success means open. It
  // does not need the name to be bound.
  EXPECT_EQ(siso(ctx_, no), 1);
  clear();
  bind(ctx_, no);
  EXPECT_EQ(std::string(gnam(ctx_, no)), path("g.txt"));
  const char *base = nullptr;
  uint32_t ext = 0;
  EXPECT_EQ(eno(ctx_, no, &p, &base, &ext), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(entries(p), std::vector<std::string>{dir_ + "/"});
  // The path handed out is listed, unlike the one the name owns, so it is a separate object that
  // the caller must free.
  EXPECT_TRUE(listed(p));
  EXPECT_STREQ(base, "g");
  EXPECT_EQ(ext, LFIEXUNK);
  no->flags_lfino |= LFINO_OPEN;
  EXPECT_EQ(siso(ctx_, no), 0);
  EXPECT_EQ(siso(ctx_, nullptr), -2);
  EXPECT_EQ(text(1, 1), "lfiiso().");
  no->flags_lfino &= static_cast<uint16_t>(~LFINO_OPEN);
  EXPECT_EQ(fpo(p), 0);
  EXPECT_EQ(fno(no), 0);
}

TEST_F(FileNames, FreeingANameTakesOnlyThePathItOwns) {
  lfipo *callers = mkpth(nullptr, "/c", LFIPT_SINGLE);
  lfino *a = mknam(callers, "a", 0, LFIMKM_EXT);
  lfino *b = mknam(nullptr, "own/b", 0, LFIMKM_EXT);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Name a only borrows the caller's path, while b made its own from own/. After both are freed
  // the caller's path must still be listed with its entry intact.
  EXPECT_EQ(fno(a), 0);
  EXPECT_EQ(fno(b), 0);
  EXPECT_TRUE(listed(callers));
  EXPECT_EQ(entries(callers), std::vector<std::string>{"/c/"});
  EXPECT_EQ(fno(nullptr), -2);
  EXPECT_EQ(text(1, 1), "lfifno()");
  EXPECT_EQ(fpo(callers), 0);
}

TEST_F(FileNames, ErrorsVanishWhenTheMetaContextDoesNotRecord) {
  meta_->excrec_lslmc = 0;
  // Only the recording is off: the operations still fail and return null, but the stack stays
  // empty.
  EXPECT_EQ(mknam(nullptr, "dir/", 0, LFIMKM_EXT), nullptr);
  EXPECT_EQ(mkpth(nullptr, "", LFIPT_SINGLE), nullptr);
  EXPECT_EQ(depth(), 0u);
  meta_->excrec_lslmc = 1;
}

// The check is in TearDown, where lpmterm must still return 0. The leftovers cover a name with its
// own path, a name sharing a listed path, a bound name with a system name, and a cached path.
TEST_F(FileNames, LeftoversGoWithTheFileManager) {
  // Objects a caller never freed, made through the instance's own file
  // manager: they go when the instance ends, before its memory does.
  mkdir("c");
  touch("c/k");
  ASSERT_NE(mknam(nullptr, "left/over.txt", 0, LFIMKM_EXT), nullptr);
  lfipo *p = mkpth(nullptr, "/left:/over", LFIPT_LIST);
  ASSERT_NE(mknam(p, "x", LFIEXLOG, LFIMKM_EXT), nullptr);
  lfino *bound = mknam(nullptr, path("c/k").c_str(), 0, LFIMKM_EXT);
  bind(ctx_, bound);
  ASSERT_NE(mkcache(path("c").c_str(), LFIPT_SINGLE, 0), nullptr);
}

}  // namespace

namespace {

TEST_F(FileNames, TemporaryNameOfAProtectedWrite) {
  lfino *no = mknam(nullptr, "d/x.txt", 0, LFIMKM_EXT);
  ASSERT_NE(no, nullptr);
  uint8_t mark = 0;
  lfipli *li = lfilic(ctx_, &mark);
  ASSERT_NE(li, nullptr);
  // The temporary name is the file name with .temp after its extension, placed in the directory
  // cur_lfino points to. The name has not been resolved, so that pointer gives no directory yet.
  slfisn *tmp = slfitn(ctx_, li, no, &mark);
  ASSERT_NE(tmp, nullptr);
  EXPECT_STREQ(tmp->name_slfisn, "x.txt.temp");  // no directory entry yet
  EXPECT_EQ(slfifn(ctx_, tmp, &mark), 0);
  // Set by hand to stand in for resolution, which would leave cur_lfino at an entry. The first
  // temporary name was freed just above, before its pointer is reused.
  no->cur_lfino = no->path_lfino->first_lfipo;
  tmp = slfitn(ctx_, li, no, &mark);
  ASSERT_NE(tmp, nullptr);
  EXPECT_STREQ(tmp->name_slfisn, "d/x.txt.temp");
  EXPECT_EQ(slfifn(ctx_, tmp, &mark), 0);
  EXPECT_EQ(lfilif(ctx_, li, &mark), 0);
  EXPECT_EQ(mark, 0);
  EXPECT_EQ(fno(no), 0);
}

}  // namespace
