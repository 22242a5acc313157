// File objects: the open options and their refusals, opening and closing
// on name objects, the state of the names, and every operation of the
// table called through it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/files/file_objects_fixture.h"

namespace {

using FileObjects = FileObjectsTest;

using namespace lfiopts;

// Every refused row must give no object and exactly one error; every accepted row must give an
// object and no error. Where a row breaks several rules, the expected error fixes which check
// comes first: input with output and delete is LFIERR_INOUT, although delete with input alone is
// LFIERR_INPUTOPT.
TEST_F(FileObjects, OptionsAreCheckedInOrder) {
  const struct {
    uint16_t opty, acc, rf, recl;
    int32_t err;       // 0: accepted
    const char *arg1;  // first text argument, or null
  } cases[] = {
      {IN, SEQ, BIN | TXT, 0, LFIERR_BINTXT, nullptr},
      {IN, SEQ, TXT | STD, 0, LFIERR_STDFLAG, nullptr},
      {IN, SEQ, BIN | FNL, 0, LFIERR_TXTBIN, nullptr},
      {IN, SEQ, STM | RDA, 0, LFIERR_TXTBIN, nullptr},
      {IN, SEQ, TXT | FNL | RDA, 0, LFIERR_CONFLICT, "LFILRF_RD_ASIS"},
      {OUT, SEQ, TXT | WRA | FNL, 0, LFIERR_CONFLICT, "LFILRF_WR_ASIS"},
      {IN, SEQ | RND, BIN, 0, LFIERR_BOTHACC, nullptr},
      {IN, RND, TXT, 0, LFIERR_RANDTXT, nullptr},
      {0, SEQ, BIN, 0, LFIERR_NODIR, nullptr},
      {APP | IN, SEQ, BIN, 0, LFIERR_APPEND, "LFIOPTY_INPUT or LFIOPTY_OUTPUT"},
      {IN | DEL, SEQ, BIN, 0, LFIERR_INPUTOPT, "LFIOPTY_DELETE"},
      {IN, SEQ, TXT | WRA, 0, LFIERR_INPUTOPT, "LFILRF_WR_ASIS"},
      {OUT | OVER | PROT, SEQ, BIN, 0, LFIERR_OVERPROT, nullptr},
      {OUT | PROT | DEL, SEQ, BIN, 0, LFIERR_CONFLICT, "LFIOPTY_PROT"},
      {OUT, SEQ, TXT | FNL, 0, LFIERR_OUTREAD, nullptr},
      {IN | OUT | PROT, RND, BIN, 0, LFIERR_IOPROT, nullptr},
      {IN | OUT, SEQ, BIN, 0, LFIERR_INOUT, "non - LFIOPTY_RANDOM"},
      {IN | OUT | DEL, RND, BIN, 0, LFIERR_INOUT, "LFIOPTY_DELETE"},
      {APP | PROT, SEQ, BIN, 0, LFIERR_APPEND, "LFILOPTY_PROT"},
      {APP | DEL, SEQ, BIN, 0, LFIERR_APPEND, "LFILOPTY_DELETE"},
      {APP, SEQ, TXT | RDA, 0, LFIERR_APPEND, "read flags"},
      {APP, RND, BIN, 0, LFIERR_APPEND, "random access mode"},
      {IN, SEQ, BIN, 57345, LFIERR_RECL, nullptr},
      // Accepted combinations.
      {IN, SEQ, BIN, 57344, 0, nullptr},
      {APP, RND, STM, 0, 0, nullptr},
      {IN | OUT | OVER, RND, BIN, 100, 0, nullptr},
      {OUT | PROT, SEQ, TXT | WRA, 0, 0, nullptr},
  };
  for (const auto &c : cases) {
    // The stack is emptied for each row, so the depth of 1 checked below counts the entry of this
    // row alone.
    clear();
    lfil *fo = ini(c.opty, c.acc, c.rf, c.recl);
    const std::string label = std::to_string(c.err) + "/" +
                              std::to_string(c.opty) + "/" +
                              std::to_string(c.rf);
    if (c.err == 0) {
      ASSERT_NE(fo, nullptr) << label;
      EXPECT_EQ(depth(), 0u) << label;
      // An accepted object is closed without ever having been opened. That is allowed, and it
      // takes the object off the list of files checked at the end.
      EXPECT_EQ(cls(fo), 0) << label;
      continue;
    }
    EXPECT_EQ(fo, nullptr) << label;
    ASSERT_EQ(depth(), 1u) << label;
    EXPECT_EQ(errnum(), c.err) << label;
    if (c.arg1 != nullptr) {
      EXPECT_EQ(text(1, 1), c.arg1) << label;
    }
  }
  // The length refused is named with the largest allowed.
  clear();
  // 57345 is one more than the largest record length; the table accepts 57344 itself.
  EXPECT_EQ(ini(IN, SEQ, BIN, 57345), nullptr);
  EXPECT_EQ(num(1, 1), 57345);
  EXPECT_EQ(num(1, 2), 57344);
  // The head linking straight to the tail means an empty list: the refused calls left no half-made
  // object behind, and the accepted ones were removed by their close.
  EXPECT_EQ(oprcx()->files_lfioprctx.head_lfill.next_lfille,
            &oprcx()->files_lfioprctx.tail_lfill);
}

// Options that have no meaning for the chosen direction are dropped instead of refused. Overwrite
// and protect vanish from an input file, which is why that pair passes here but is refused for
// output, and overwrite vanishes from append and from input with output. A missing access mode
// becomes sequential.
TEST_F(FileObjects, OptionsAreAdjustedWhereThePartsAllow) {
  const struct {
    uint16_t opty, acc, rf, recl;
    uint16_t want_opty, want_acc, want_rf, want_recl;
  } cases[] = {
      // A stream is binary; no record kind means text; 0 means 270.
      {IN, 0, STM | TXT, 0, IN, SEQ, STM | BIN, 270},
      {IN | OVER | PROT, SEQ, 0, 5, IN, SEQ, TXT, 5},
      {IN | OUT | OVER, RND, BIN, 9, IN | OUT, RND, BIN, 9},
      {APP | OVER, SEQ, TXT, 80, APP, SEQ, TXT, 80},
  };
  for (const auto &c : cases) {
    lfil *fo = ini(c.opty, c.acc, c.rf, c.recl, LFILSZ_LARGE,
                   "a-tag-longer-than-fifteen");
    ASSERT_NE(fo, nullptr);
    EXPECT_EQ(fo->opty_lfil, c.want_opty);
    EXPECT_EQ(fo->acc_lfil, c.want_acc);
    EXPECT_EQ(fo->rf_lfil, c.want_rf);
    EXPECT_EQ(fo->recl_lfil, c.want_recl);
    EXPECT_EQ(fo->state_lfil, 0u);
    EXPECT_EQ(fo->szcl_lfil, static_cast<uint32_t>(LFILSZ_LARGE));
    // The tag is cut to its first 15 characters and still ends with a zero byte, without which the
    // string comparison would run on.
    EXPECT_STREQ(fo->tag_lfil, "a-tag-longer-th");
    EXPECT_EQ(cls(fo), 0);
  }
  lfil *fo = ini(IN, SEQ, TXT, 0);
  ASSERT_NE(fo, nullptr);
  // Without a tag the whole field is zero, not just its first byte, so all LFIL_TAGSZ bytes are
  // compared.
  const char zeros[LFIL_TAGSZ] = {};
  EXPECT_EQ(std::memcmp(fo->tag_lfil, zeros, LFIL_TAGSZ), 0);
  EXPECT_EQ(cls(fo), 0);
}

// Plain output needs a file that does not exist yet. Input, protected output, append and input
// with output need one that does. The five rows cover both refusals.
TEST_F(FileObjects, OpenRefusalsFollowWhetherTheFileExists) {
  spit("old.txt", "old\n");
  const struct {
    const char *rel;
    uint16_t opty, acc;
    int32_t err;
  } cases[] = {
      {"old.txt", OUT, SEQ, LFIERR_EXISTS},
      {"new.txt", IN, SEQ, LFIERR_MISSING},
      {"new.txt", OUT | PROT, SEQ, LFIERR_MISSING},
      {"new.txt", APP, SEQ, LFIERR_MISSING},
      {"new.bin", IN | OUT, RND, LFIERR_MISSING},
  };
  for (const auto &c : cases) {
    clear();
    lfino *no = name(c.rel);
    // Random access to text would already be refused when the object is made, so the random row
    // has to be binary to get as far as the open.
    const uint16_t rf = c.acc == RND ? BIN : TXT;
    lfil *fo = ini(c.opty, c.acc, rf, 0);
    ASSERT_NE(fo, nullptr);
    EXPECT_EQ(opn(fo, no), -2) << c.rel;
    EXPECT_EQ(errnum(), c.err) << c.rel;
    EXPECT_EQ(text(1, 1), no->base_lfino);
    EXPECT_EQ(text(1, 2), no->extt_lfino);
    // A failed open leaves both objects as they were: reusable, unbound.
    EXPECT_EQ(fo->state_lfil, 0u);
    EXPECT_EQ(no->flags_lfino, 0u);
    EXPECT_EQ(cls(fo), 0);
    EXPECT_EQ(fno(no), 0);
  }
  // A refused open must not touch the disk: the existing file keeps its contents, and the missing
  // ones have not been created by the attempt.
  EXPECT_EQ(slurp("old.txt"), "old\n");
  EXPECT_FALSE(exists("new.txt"));
  EXPECT_FALSE(exists("new.bin"));
}

TEST_F(FileObjects, OpeningBindsTheNameAndClosingMarksItClosed) {
  // Both directories exist, but the file is only in the second, so the search has to pass over the
  // first one to find it.
  mkdir("a");
  mkdir("b");
  spit("b/f.txt", "x\n");
  lfipo *p = mkpth(nullptr, (path("a") + ":" + path("b")).c_str(), LFIPT_LIST);
  ASSERT_NE(p, nullptr);
  // Found in the second directory of the path: bound there.
  lfino *no = mknam(p, "f", LFIEXTXT, LFIMKM_EXT);
  lfil *fo = ini(IN, SEQ, TXT, 0);
  ASSERT_EQ(opn(fo, no), 0);
  EXPECT_EQ(fo->state_lfil, LFIL_OPEN);
  EXPECT_EQ(fo->name_lfil, no);
  EXPECT_NE(fo->buf_lfil, nullptr);
  EXPECT_EQ(no->flags_lfino, LFINO_BOUND | LFINO_OPEN);
  // Binding does not alter the caller's path, which still lists two directories. The name gets
  // another path object holding just the directory where the file was found, and that object is
  // entered in the path list.
  EXPECT_NE(no->path_lfino, p);
  EXPECT_EQ(entries(no->path_lfino), std::vector<std::string>{path("b") + "/"});
  EXPECT_TRUE(listed(no->path_lfino));
  EXPECT_EQ(std::string(no->sn_lfino->name_slfisn), path("b/f.txt"));
  // The question whether a name is open answers 0 for yes. After the close below, the same
  // question answers 1.
  EXPECT_EQ(onname(LFIISOP, no), 0);
  // Neither object opens twice.
  lfil *again = ini(IN, SEQ, TXT, 0);
  EXPECT_EQ(opn(again, no), -2);
  EXPECT_EQ(errnum(), LFIERR_OPENREF);
  EXPECT_EQ(text(1, 3), "Name object represent an opened file");
  EXPECT_EQ(opn(fo, no), -2);
  EXPECT_EQ(text(1, 3), "File object is already opened");
  EXPECT_EQ(cls(again), 0);
  // Both guards read 0 after the two refusals, so the failing paths have released what they
  // locked.
  EXPECT_EQ(fo->grd_lfil.mutex_sltsmx, 0u);
  EXPECT_EQ(no->grd_lfino.mutex_sltsmx, 0u);
  // The two refusals left entries on the stack. They are cleared here so that the depth of 0 at
  // the end speaks for the remaining calls.
  clear();
  EXPECT_EQ(cls(fo), 0);
  // Closing replaces the open flag with the closed flag but leaves the name bound to the file it
  // was opened on.
  EXPECT_EQ(no->flags_lfino, LFINO_BOUND | LFINO_CLOSED);
  EXPECT_EQ(onname(LFIISOP, no), 1);
  // A new file goes to the path's first directory.
  lfino *nw = mknam(p, "g", LFIEXLOG, LFIMKM_EXT);
  fo = ini(OUT, SEQ, TXT, 0);
  ASSERT_EQ(opn(fo, nw), 0);
  // The file exists in neither directory, so no search can decide the place, and the first
  // directory is taken.
  EXPECT_EQ(std::string(nw->sn_lfino->name_slfisn), path("a/g.log"));
  EXPECT_EQ(cls(fo), 0);
  EXPECT_TRUE(exists("a/g.log"));
  EXPECT_EQ(fno(nw), 0);
  EXPECT_EQ(fno(no), 0);
  EXPECT_EQ(fpo(p), 0);
  EXPECT_EQ(depth(), 0u);
}

TEST_F(FileObjects, OutputTruncatesOnlyWithOverwrite) {
  spit("t.txt", "a long old line\n");
  lfino *no = nullptr;
  // The helper frees both of its objects when the open fails and leaves the name pointer unset, so
  // there is nothing to clean up after this line.
  EXPECT_EQ(open("t.txt", OUT, SEQ, TXT, 0, &no), nullptr);
  lfil *fo = open("t.txt", OUT | OVER, SEQ, TXT, 0, &no);
  ASSERT_NE(fo, nullptr);
  // The file is already empty before anything has been written: the truncation happens at the
  // open.
  EXPECT_EQ(slurp("t.txt"), "");
  // The count returned covers the caller's 3 bytes. The line end added in this text mode is not
  // counted, though the file grows by 4 bytes.
  EXPECT_EQ(wr(fo, "new"), 3);
  EXPECT_EQ(done(fo, no), 0);
  EXPECT_EQ(slurp("t.txt"), "new\n");
  // Append adds at the end of the existing file.
  fo = open("t.txt", APP, SEQ, TXT, 0, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(wr(fo, "more"), 4);
  EXPECT_EQ(done(fo, no), 0);
  EXPECT_EQ(slurp("t.txt"), "new\nmore\n");
}

// Two objects serve all the rows: one open for sequential text input and one never opened. The
// calls run as the table is initialised, in row order, and their errors pile up on one stack that
// is examined afterwards.
TEST_F(FileObjects, OperationsRefuseObjectsInTheWrongState) {
  spit("r.txt", "line\n");
  lfino *no = nullptr;
  lfil *in = open("r.txt", IN, SEQ, TXT, 0, &no);
  ASSERT_NE(in, nullptr);
  lfil *closed = ini(OUT, SEQ, TXT, 0);
  char buf[16];
  uint64_t pos = 0;
  const struct {
    const char *label;
    int32_t rc;
    int32_t err;
    const char *arg1;
  } cases[] = {
      {"read null", rd(nullptr, buf, 4), LFIERR_BADARG, "lfird()"},
      {"read negative", rd(in, buf, -1), LFIERR_BADARG, "lfird()"},
      {"read closed", rd(closed, buf, 4), LFIERR_NOTOPEN, "lfird()"},
      {"write input", wr(in, "x"), LFIERR_NOTOUT, nullptr},
      {"write closed", wr(closed, "x"), LFIERR_NOTOPEN, "lfiwr()"},
      {"flush input", flu(in), LFIERR_STATE, "lfiflu()"},
      {"flush closed", flu(closed), LFIERR_STATE, "lfiflu()"},
      {"seek sequential", sek(in, 1), LFIERR_NOTRANDOM, nullptr},
      {"seek closed", sek(closed, 1), LFIERR_NOTOPEN, "lfisek()"},
      {"skb backward from start", skb(in, 0, 1, 0), LFIERR_BADARG, "lfiskb()."},
      {"skb bad origin", skb(in, 3, 1, 1), LFIERR_BADARG, "lfiskb()."},
      {"skb text", skb(in, 1, 1, 1), LFIERR_NOTSTREAM, "lfiskb()"},
      {"tell text", stel(in, &pos), LFIERR_NOTSTREAM, "lfitell()"},
      {"tell null", stel(in, nullptr), LFIERR_BADARG, "lfitell()."},
      {"close null", cls(nullptr), LFIERR_BADARG, "lficls()"},
      {"abort null", abt(nullptr), LFIERR_BADARG, "lfiabt()"},
      {"open null", opn(nullptr, no), LFIERR_BADARG, "lfipopn()"},
  };
  // The entries stand on the stack newest first.
  ASSERT_EQ(depth(), sizeof cases / sizeof cases[0]);
  for (uint32_t i = 0; i < depth(); i++) {
    const auto &c = cases[depth() - 1 - i];
    EXPECT_EQ(c.rc, -2) << c.label;
    EXPECT_EQ(errnum(i + 1), c.err) << c.label;
    if (c.arg1 != nullptr) {
      EXPECT_EQ(text(i + 1, 1), c.arg1) << c.label;
    }
  }
  // With 17 entries, entry n belongs to row 17 - n counted from 0. Entry 12 is therefore row 5,
  // the flush of the input file, and entry 11 is row 6, the flush of the closed one.
  EXPECT_EQ(text(12, 2), "not opened for writing");
  EXPECT_EQ(text(11, 2), "closed");
  // Each failing call left one marked group.
  EXPECT_EQ(marks(), static_cast<int>(depth()));
  // A length of 0 is valid, unlike the -1 in the table: the call answers 0 and records no error.
  EXPECT_EQ(rd(in, buf, 0), 0);
  EXPECT_EQ(cls(closed), 0);
  EXPECT_EQ(done(in, no), 0);
}

// The delete option alone does not permit a deletion. The open must also have created the file,
// which it notes in the name's flags; the two halves of the test differ in whether the file
// existed before.
TEST_F(FileObjects, DeleteRemovesOnlyWhatAnOpenCreated) {
  spit("had.txt", "kept\n");
  lfino *made = nullptr, *had = nullptr;
  lfil *fo = open("made.txt", OUT | DEL, SEQ, TXT, 0, &made);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(made->flags_lfino & LFINO_CREATED, LFINO_CREATED);
  EXPECT_EQ(onname(LFIDEL, made), -2);  // still open
  EXPECT_EQ(errnum(), LFIERR_STATE);
  EXPECT_EQ(text(1, 2), "opened");
  EXPECT_EQ(cls(fo), 0);
  EXPECT_EQ(onname(LFIDEL, made), 0);
  EXPECT_FALSE(exists("made.txt"));
  // The first deletion uses up the permission. The second is refused because the file no longer
  // counts as created by this name, not because it is missing.
  EXPECT_EQ(onname(LFIDEL, made), -2);
  EXPECT_EQ(errnum(), LFIERR_NOTMINE);
  EXPECT_EQ(fno(made), 0);

  // The file exists already, so the open has to overwrite it and creates nothing. That leaves it
  // empty, which is why only its existence is checked further down.
  fo = open("had.txt", OUT | OVER | DEL, SEQ, TXT, 0, &had);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(cls(fo), 0);
  EXPECT_EQ(onname(LFIDEL, had), -2);
  EXPECT_EQ(errnum(), LFIERR_NOTMINE);
  EXPECT_TRUE(exists("had.txt"));
  EXPECT_EQ(onname(LFIDEL, nullptr), -2);
  EXPECT_EQ(text(1, 1), "lfidel()");
  EXPECT_EQ(fno(had), 0);
}

TEST_F(FileObjects, NameOperationsOnFiles) {
  // 70000 bytes is more than 16 bits can count, so a length or copy size cut to 16 bits would show
  // up in the checks below.
  spit("src.dat", std::string(70000, 's'));
  lfino *src = name("src.dat");
  lfino *dst = name("dst.dat");
  lfino *none = name("none.dat");
  uint64_t n = 0;
  uint32_t bs = 0;
  EXPECT_EQ(onname(LFIFEX, src), 0);
  // A missing file is an ordinary answer to this question, given as 2. It leaves no entry on the
  // stack, as the depth check below confirms.
  EXPECT_EQ(onname(LFIFEX, none), 2);
  EXPECT_EQ(len(src, &n), 0);
  EXPECT_EQ(n, 70000u);
  EXPECT_EQ(gbs(src, &bs), 0);
  struct stat st {};
  ASSERT_EQ(stat(path("src.dat").c_str(), &st), 0);
  // The expected block size is whatever the system reports for this very file, because it differs
  // between file systems.
  EXPECT_EQ(bs, static_cast<uint32_t>(st.st_blksize));
  EXPECT_EQ(depth(), 0u);

  EXPECT_EQ(len(none, &n), -2);
  EXPECT_EQ(errnum(), LFIERR_NOFILE);
  EXPECT_EQ(gbs(none, &bs), -2);
  EXPECT_EQ(errnum(), LFIERR_NOFILE);
  EXPECT_EQ(trim(none, 1), -2);
  EXPECT_EQ(errnum(), LFIERR_NOFILE);
  EXPECT_EQ(fcp(none, dst), -2);
  EXPECT_EQ(errnum(), LFIERR_NOFILE);
  // The message names the source, not the target, with base name and extension as separate
  // arguments.
  EXPECT_EQ(text(1, 1), "none");
  EXPECT_EQ(text(1, 2), "dat");

  // Copy, then refuse to copy over the copy.
  clear();
  EXPECT_EQ(fcp(src, dst), 0);
  EXPECT_EQ(slurp("dst.dat"), slurp("src.dat"));
  // The target exists now because of the first copy, and a copy never replaces an existing file.
  EXPECT_EQ(fcp(src, dst), -2);
  EXPECT_EQ(errnum(), LFIERR_TARGET);
  // Truncate, delete by name.
  EXPECT_EQ(trim(dst, 10), 0);
  EXPECT_EQ(slurp("dst.dat"), std::string(10, 's'));
  EXPECT_EQ(onname(LFIDLB, dst), 0);
  EXPECT_FALSE(exists("dst.dat"));
  EXPECT_EQ(onname(LFIDLB, dst), -2);
  EXPECT_EQ(errnum(), LFIERR_NODELETE);

  // A file that is open may be neither truncated, copied nor deleted.
  lfil *fo = ini(IN, SEQ, BIN, 100);
  // From here until the close the source name is open, which is what makes the next three
  // operations fail with LFIERR_STATE.
  ASSERT_EQ(opn(fo, src), 0);
  clear();
  EXPECT_EQ(trim(src, 1), -2);
  EXPECT_EQ(text(1, 1), "lfitrim()");
  EXPECT_EQ(fcp(src, dst), -2);
  EXPECT_EQ(text(1, 1), "lfifcp()");
  EXPECT_EQ(onname(LFIDLB, src), -2);
  EXPECT_EQ(text(1, 1), "lfidlb()");
  EXPECT_EQ(errnums(),
            (std::vector<int32_t>{LFIERR_STATE, LFIERR_STATE, LFIERR_STATE}));
  EXPECT_EQ(cls(fo), 0);
  // The full size shows that the refused truncation and deletion left the file alone.
  EXPECT_EQ(slurp("src.dat").size(), 70000u);

  // Null arguments, and a null context answering without a record.
  clear();
  EXPECT_EQ(onname(LFIFEX, nullptr), -2);
  EXPECT_EQ(len(src, nullptr), -2);
  EXPECT_EQ(gbs(nullptr, &bs), -2);
  EXPECT_EQ(trim(nullptr, 0), -2);
  EXPECT_EQ(fcp(src, nullptr), -2);
  EXPECT_EQ(onname(LFIDLB, nullptr), -2);
  // The names stand in the reverse order of the calls because text(1, 1) reads the newest entry.
  const char *texts[] = {"lfidlb()",    "lfifcp().", "lfitrim().",
                         "lfigblsz().", "lfilen().", "lfifex()."};
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(text(i + 1, 1), texts[i]);
  clear();
  // These two functions are called directly, since the fixture's helpers pass its own context.
  // Without a context there is no stack to record on, so -2 is the whole answer.
  EXPECT_EQ(lfipsfex(nullptr, src), -2);
  EXPECT_EQ(lfipcr(nullptr, nullptr), -2);
  EXPECT_EQ(depth(), 0u);
  for (lfino *no : {src, dst, none}) EXPECT_EQ(fno(no), 0);
}

TEST_F(FileObjects, DeleteByNameNeedsTheOwner) {
  // A file of another user: one given away when the tests run as root,
  // else one of root's.
  std::string other = "/etc/passwd";
  // Giving a file away needs root, and for root /etc/passwd would be a file of its own. As root
  // the test therefore hands a scratch file to user 65534; otherwise root's file already has
  // another owner.
  if (geteuid() == 0) {
    spit("theirs.txt", "x");
    ASSERT_EQ(chown(path("theirs.txt").c_str(), 65534, 65534), 0);
    other = path("theirs.txt");
  }
  lfino *no = mknam(nullptr, other.c_str(), 0, LFIMKM_ROOT);
  EXPECT_EQ(onname(LFIDLB, no), -2);
  EXPECT_EQ(errnum(), LFIERR_NOTOWNER);
  // The refusal has to come before the removal, so the file must still be there.
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(fno(no), 0);
}

// The one call makes its own name and file objects, creates the file and closes it again. The
// caller supplies just the path and the parameter block and keeps the ownership of the path.
TEST_F(FileObjects, CreateMakesAnEmptyFileOnce) {
  lfipo *p = mkpth(nullptr, dir_.c_str(), LFIPT_SINGLE);
  // The fields start out as zero, so whatever is not set below counts as not given.
  lfifa fa{};
  fa.recl_lfifa = 0;
  fa.szflg_lfifa = LFILSZ_SMALL;
  fa.fc_lfifa = "tag";
  fa.patho_lfifa = p;
  fa.root_lfifa = "empty";
  fa.ext_lfifa = LFIEXDAT;
  fa.exmode_lfifa = LFIMKM_EXT;
  EXPECT_EQ(cr(&fa), 0);
  EXPECT_TRUE(exists("empty.dat"));
  EXPECT_EQ(slurp("empty.dat"), "");
  // Nothing of the create stays in the lists but the caller's path.
  EXPECT_EQ(oprcx()->names_lfioprctx.head_lfill.next_lfille,
            &oprcx()->names_lfioprctx.tail_lfill);
  EXPECT_EQ(oprcx()->files_lfioprctx.head_lfill.next_lfille,
            &oprcx()->files_lfioprctx.tail_lfill);
  spit("empty.dat", "kept");
  // A second create with the same parameters finds the file and must fail without truncating it;
  // the text written just before shows whether it did.
  EXPECT_EQ(cr(&fa), -2);
  EXPECT_EQ(errnum(), LFIERR_CREATE);
  EXPECT_EQ(text(1, 1), "empty");
  EXPECT_EQ(slurp("empty.dat"), "kept");
  fa.root_lfifa = "other";
  fa.recl_lfifa = 57345;
  EXPECT_EQ(cr(&fa), -2);
  EXPECT_EQ(errnum(), LFIERR_RECL);
  // The record length is refused before the disk is touched, so no empty file remains.
  EXPECT_FALSE(exists("other.dat"));
  fa.root_lfifa = nullptr;
  EXPECT_EQ(cr(&fa), -2);
  // The record length is still 57345 here, yet the error is LFIERR_CREATE and no longer
  // LFIERR_RECL, so the missing root is refused first. The message shows it as an empty name.
  EXPECT_EQ(errnum(), LFIERR_CREATE);
  EXPECT_EQ(text(1, 1), "");
  EXPECT_EQ(cr(nullptr), -2);
  EXPECT_EQ(text(1, 1), "lfipcr().");
  EXPECT_EQ(fpo(p), 0);
}

// One file is taken through its life with calls made through the table. The number behind a call
// is the slot it reaches, and together these numbers cover the slots, so a wrongly filled slot
// shows up as a wrong result or a failed call.
TEST_F(FileObjects, EveryOperationIsReachedThroughTheTable) {
  // Each slot holds its operation: the name and path slots and the file
  // slots alike, slot 32 repeating slot 10 and the obsolete pair
  // repeating read and write.
  const lslpdfn *f = pd_->hdr_lslpd.funcs_lslpdh;
  for (uint32_t i = 0; i < LFIFUN_SIZE; i++) EXPECT_NE(f[i], nullptr) << i;
  mkdir("t");
  lfipo *p = mkpth(nullptr, path("t").c_str(), LFIPT_SINGLE);  // 13
  ASSERT_EQ(op<int32_t (*)(lfictx *, lfipo *, const char *, size_t)>(LFIPTHAD)(
                ctx_, p, "u", 1),
            0);  // 2
  mkdir("t/u");
  lfino *no = mknam(p, "rec", LFIEXDAT, LFIMKM_EXT);  // 1
  // The name was made with the extension dat and is changed to dbf while still unopened, so the
  // open has to look for rec.dbf.
  ASSERT_EQ(
      op<int32_t (*)(lfictx *, lfino *, uint32_t)>(LFICHTY)(ctx_, no, LFIEXDBF),
      0);                                        // 3
  lfil *fo = ini(IN | OUT | OVER, RND, BIN, 4);  // 0
  // Input with output does not create a file, so an empty one must exist before the open.
  spit("t/u/rec.dbf", "");
  ASSERT_EQ(opn(fo, no), 0);  // 6
  EXPECT_STREQ(op<const char *(*)(lfictx *, lfino *)>(LFIGNAM)(ctx_, no),
               path("t/u/rec.dbf").c_str());        // 4
  EXPECT_EQ(wr(fo, "aaaabbbbcccc"), 12);            // 9
  EXPECT_EQ(wr(fo, "dddd", LFIOLDWR_OBSOLETE), 4);  // 23
  // The writes may still sit in the buffer. The flush brings them to the disk, where the separate
  // read of the file can see them.
  EXPECT_EQ(flu(fo), 0);                            // 11
  EXPECT_EQ(slurp("t/u/rec.dbf"), "aaaabbbbccccdddd");
  char buf[8] = {};
  // Positions count records of 4 bytes: record 1 starts at byte 4 and gives "bbbb", record 3
  // starts at byte 12 and gives "dddd".
  EXPECT_EQ(sek(fo, 1), 0);      // 10
  EXPECT_EQ(rd(fo, buf, 4), 4);  // 8
  EXPECT_EQ(std::string(buf, 4), "bbbb");
  EXPECT_EQ(sek(fo, 3, 0, LFILSEK), 0);             // 32
  EXPECT_EQ(rd(fo, buf, 4, LFIOLDRD_OBSOLETE), 4);  // 22
  EXPECT_EQ(std::string(buf, 4), "dddd");
  EXPECT_EQ(onname(LFIISOP, no), 0);  // 26
  // The path handed out here belongs to the caller, who frees it at the end. The two outputs not
  // wanted are passed as null.
  lfipo *bound = nullptr;
  EXPECT_EQ(
      op<int32_t (*)(lfictx *, lfino *, lfipo **, const char **, uint32_t *)>(
          LFIENO)(ctx_, no, &bound, nullptr, nullptr),
      0);  // 16
  EXPECT_EQ(entries(bound), std::vector<std::string>{path("t/u") + "/"});
  // The close has to come before the truncation and the copy, as both refuse a name that is open.
  EXPECT_EQ(cls(fo), 0);  // 7
  uint64_t n = 0;
  uint32_t bs = 0;
  EXPECT_EQ(onname(LFIFEX, no), 0);  // 20
  EXPECT_EQ(len(no, &n), 0);         // 21
  // Four records of 4 bytes make 16. The truncation to 8 then leaves the first two, and those are
  // what the copy holds.
  EXPECT_EQ(n, 16u);
  EXPECT_EQ(gbs(no, &bs), 0);  // 31
  EXPECT_EQ(trim(no, 8), 0);   // 25
  lfino *cp = mknam(nullptr, path("t/cp").c_str(), 0, LFIMKM_EXT);
  EXPECT_EQ(fcp(no, cp), 0);  // 27
  EXPECT_EQ(slurp("t/cp"), "aaaabbbb");
  char full[512];
  EXPECT_EQ(op<int32_t (*)(lfictx *, lfino *, char *, size_t)>(LFIGFN)(
                ctx_, cp, full, sizeof full),
            0);  // 28
  EXPECT_EQ(std::string(full), path("t/cp"));
  EXPECT_EQ(onname(LFIDLB, cp), 0);  // 19
  // A stream file: byte positioning and its position.
  lfino *sn = nullptr;
  // The file does not exist yet, so this open creates it. That is what later allows the deletion
  // through slot 15.
  lfil *sf = open("t/s.bin", OUT | DEL, RND, STM, 0, &sn);
  ASSERT_NE(sf, nullptr);
  EXPECT_EQ(wr(sf, "0123456789"), 10);
  // Origin 2 is the end of the file and direction 0 is backward: 10 bytes less 3 gives the
  // position 7 read back below.
  EXPECT_EQ(skb(sf, 2, 3, 0), 0);  // 17
  uint64_t pos = 0;
  EXPECT_EQ(stel(sf, &pos), 0);  // 24
  EXPECT_EQ(pos, 7u);
  // The abort ends the open state just as a close does; otherwise the deletion that follows would
  // be refused.
  EXPECT_EQ(abt(sf), 0);             // 12
  EXPECT_EQ(onname(LFIDEL, sn), 0);  // 15
  lfifa fa{};
  // The path had "u" added to it above, so the new file lands in t/u. No extension is set, and the
  // name stays plain "made".
  fa.patho_lfifa = p;
  fa.root_lfifa = "made";
  fa.exmode_lfifa = LFIMKM_EXT;
  EXPECT_EQ(cr(&fa), 0);  // 18
  EXPECT_TRUE(exists("t/u/made"));
  lfipo *cache = mkcache(path("t/u").c_str(), LFIPT_SINGLE, 0);  // 30
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(fcache(cache), 0);                         // 29
  for (lfino *x : {no, cp, sn}) EXPECT_EQ(fno(x), 0);  // 5
  EXPECT_EQ(fpo(bound), 0);                            // 14
  EXPECT_EQ(fpo(p), 0);
  // The stack was not cleared anywhere in this test, so a depth of 0 covers all the calls from the
  // first to the last.
  EXPECT_EQ(depth(), 0u);
}

}  // namespace
