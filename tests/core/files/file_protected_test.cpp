// Protected writes, and failures at every step of writing: a protected
// write replaces its file only when every step succeeded and otherwise
// keeps the old contents (a failed move, a failed write or close, a full
// disk, an abort); a short write is completed, and one the system stops is
// a failure.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/child_check.h"
#include "core/files/file_objects_fixture.h"

namespace {

using ProtectedWrites = FileObjectsTest;

using namespace lfiopts;

const std::string kOld = "old line one\nold line two\n";

TEST_F(ProtectedWrites, TheOldFileStaysUntilTheClose) {
  spit("p.txt", kOld);
  lfino *no = nullptr;
  lfil *fo = open("p.txt", OUT | PROT, SEQ, TXT, 0, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_STREQ(fo->tmpname_lfil->name_slfisn,
               (path("p.txt") + ".temp").c_str());
  EXPECT_EQ(wr(fo, "new line"), 8);
  EXPECT_EQ(flu(fo), 0);
  // Readers see the old contents; the new ones wait beside them.
  EXPECT_EQ(slurp("p.txt"), kOld);
  EXPECT_EQ(slurp("p.txt.temp"), "new line\n");
  EXPECT_EQ(done(fo, no), 0);
  EXPECT_EQ(slurp("p.txt"), "new line\n");
  EXPECT_FALSE(exists("p.txt.temp"));

  // An abort leaves the old file and removes the temporary one.
  fo = open("p.txt", OUT | PROT, SEQ, TXT, 0, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(wr(fo, "discarded"), 9);
  EXPECT_EQ(abt(fo), 0);
  EXPECT_EQ(no->flags_lfino, LFINO_BOUND | LFINO_CLOSED);
  EXPECT_EQ(fno(no), 0);
  EXPECT_EQ(slurp("p.txt"), "new line\n");
  EXPECT_FALSE(exists("p.txt.temp"));
  EXPECT_EQ(depth(), 0u);

  // An abort whose steps fail says which, and still keeps the old file.
  fo = open("p.txt", OUT | PROT, SEQ, TXT, 0, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(wr(fo, "discarded"), 9);
  slfifailnth(SLFISC_CLOSE, 1, EIO, 0);
  EXPECT_EQ(abt(fo), -2);
  EXPECT_EQ(errnums(), (std::vector<int32_t>{LFIERR_ABORTSTEP, LFIERR_CLOSE}));
  EXPECT_EQ(text(1, 1), "slficl()");
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(fno(no), 0);
  EXPECT_EQ(slurp("p.txt"), "new line\n");
  EXPECT_FALSE(exists("p.txt.temp"));
  clear();

  // A target removed while the write was going on is made by the close.
  fo = open("p.txt", OUT | PROT, SEQ, TXT, 0, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(wr(fo, "again"), 5);
  ASSERT_EQ(unlink(path("p.txt").c_str()), 0);
  EXPECT_EQ(done(fo, no), 0);
  EXPECT_EQ(slurp("p.txt"), "again\n");
}

TEST_F(ProtectedWrites, TheNewFileKeepsThePermissionsOfTheOld) {
  spit("secret.txt", kOld);
  ASSERT_EQ(chmod(path("secret.txt").c_str(), 0600), 0);
  lfino *no = nullptr;
  lfil *fo = open("secret.txt", OUT | PROT, SEQ, TXT, 0, &no);
  ASSERT_NE(fo, nullptr);
  struct stat st {};
  ASSERT_EQ(stat(path("secret.txt.temp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(wr(fo, "new"), 3);
  EXPECT_EQ(done(fo, no), 0);
  ASSERT_EQ(stat(path("secret.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp("secret.txt"), "new\n");
  // When the bits cannot be given, the open fails and leaves nothing.
  slfifailnth(SLFISC_STAT, 1, EPERM, 0);
  EXPECT_EQ(open("secret.txt", OUT | PROT, SEQ, TXT, 0, &no), nullptr);
  EXPECT_EQ(errnum(), LFIERR_OPEN);
  EXPECT_EQ(num(1, 1), EPERM);
  EXPECT_FALSE(exists("secret.txt.temp"));
  EXPECT_EQ(slurp("secret.txt"), "new\n");
}

TEST_F(ProtectedWrites, AnAbortOfAnyOtherFileIsAClose) {
  lfino *no = nullptr;
  lfil *fo = open("plain.txt", OUT, SEQ, TXT | WRA, 0, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(wr(fo, "kept"), 4);
  EXPECT_EQ(abt(fo), 0);
  EXPECT_EQ(slurp("plain.txt"), "kept\n");
  EXPECT_EQ(fno(no), 0);
  // A close that fails makes the abort fail under its own number.
  fo = open("plain.txt", OUT | OVER, SEQ, TXT | WRA, 0, &no);
  ASSERT_NE(fo, nullptr);
  EXPECT_EQ(wr(fo, "x"), 1);
  slfifailnth(SLFISC_WRITE, 1, EIO, 0);
  EXPECT_EQ(abt(fo), -2);
  EXPECT_EQ(errnum(), LFIERR_ABORTCLS);
  EXPECT_EQ(marks(), 1);
  EXPECT_EQ(fno(no), 0);
}

// Every step of a protected write that can fail, for each kind of buffer:
// the old file stays whole, and no temporary file is left.
TEST_F(ProtectedWrites, AFailedStepKeepsTheOldFile) {
  const struct {
    const char *label;
    uint16_t rf;
    uint32_t kind;  // the system call made to fail
    int32_t err;
    bool at_write;  // it fails in a write call, not in the close
  } cases[] = {
      {"line write", TXT | WRA, SLFISC_WRITE, ENOSPC, false},
      {"record write", BIN, SLFISC_WRITE, ENOSPC, false},
      {"text write", TXT, SLFISC_WRITE, ENOSPC, true},
      {"stream write", STM, SLFISC_WRITE, ENOSPC, true},
      {"record flush", BIN, SLFISC_SYNC, EIO, true},
      {"sync before the move", TXT | WRA, SLFISC_SYNC, EIO, false},
      {"descriptor close", TXT | WRA, SLFISC_CLOSE, EIO, false},
      {"stream close", STM, SLFISC_CLOSE, EIO, false},
      {"move", TXT | WRA, SLFISC_RENAME, EXDEV, false},
  };
  for (const auto &c : cases) {
    spit("f.dat", kOld);
    clear();
    lfino *no = nullptr;
    lfil *fo = open("f.dat", OUT | PROT, SEQ, c.rf, 20, &no);
    ASSERT_NE(fo, nullptr) << c.label;
    if (c.at_write) slfifailnth(c.kind, 1, c.err, 0);
    // A text line or two records, held in the buffer until the close.
    const std::string data = c.rf == BIN || c.rf == STM
                                 ? "0123456789abcdefghijABCDEFGHIJ0123456789"
                                 : "new data\n";
    const int32_t rc = c.kind == SLFISC_SYNC ? flu(fo) : wr(fo, data);
    EXPECT_EQ(rc == -2, c.at_write) << c.label;
    if (!c.at_write) slfifailnth(c.kind, 1, c.err, c.kind == SLFISC_RENAME);
    EXPECT_EQ(cls(fo), -2) << c.label;
    slfifailnth(0, 0, 0, 0);
    EXPECT_EQ(slurp("f.dat"), kOld) << c.label;
    EXPECT_FALSE(exists("f.dat.temp")) << c.label;
    EXPECT_EQ(no->flags_lfino, LFINO_BOUND | LFINO_CLOSED) << c.label;
    EXPECT_EQ(fno(no), 0);
  }
}

TEST_F(ProtectedWrites, ShortWritesAreCompleted) {
  const std::string lines = "first line\nsecond line\nthird\n";
  for (uint16_t rf : {static_cast<uint16_t>(TXT | WRA), BIN, STM, TXT}) {
    lfino *no = nullptr;
    lfil *fo = open("s.dat", OUT | OVER, SEQ, rf, rf == BIN ? 10 : 100, &no);
    ASSERT_NE(fo, nullptr) << rf;
    // The system takes three bytes of the first write, then the rest.
    slfishortnth(1, 3);
    const std::string data = rf == TXT ? "one line" : lines;
    EXPECT_EQ(wr(fo, data), static_cast<int32_t>(rf == BIN ? 20 : data.size()));
    EXPECT_EQ(done(fo, no), 0) << rf;
    const std::string want = rf == TXT   ? "one line\n"
                             : rf == BIN ? lines.substr(0, 20)
                                         : lines;
    EXPECT_EQ(slurp("s.dat"), want) << rf;
    EXPECT_EQ(depth(), 0u);
  }
}

TEST_F(ProtectedWrites, AStoppedRecordWriteStaysToBeWritten) {
  lfino *no = nullptr;
  lfil *fo = open("r.dat", OUT, SEQ, BIN, 100, &no);
  ASSERT_NE(fo, nullptr);
  std::string data;
  for (int i = 0; i < 5; i++)
    data += std::string(100, static_cast<char>('a' + i));
  EXPECT_EQ(wr(fo, data), 500);
  // 30 bytes reach the file, then the disk is full.
  slfishortnth(1, 30);
  slfifailnth(SLFISC_WRITE, 2, ENOSPC, 0);
  EXPECT_EQ(flu(fo), -2);
  EXPECT_EQ(errnums(), (std::vector<int32_t>{LFIERR_SHORTWR, LFIERR_WRITE}));
  EXPECT_EQ(num(1, 1), 500);
  EXPECT_EQ(num(2, 1), ENOSPC);
  EXPECT_EQ(slurp("r.dat"), data.substr(0, 30));
  // Room again: the rest is written once, after what did reach the file.
  EXPECT_EQ(flu(fo), 0);
  EXPECT_EQ(slurp("r.dat"), data);
  EXPECT_EQ(done(fo, no), 0);
  EXPECT_EQ(slurp("r.dat"), data);
}

// A file size limit smaller than the new contents fills the disk in a
// child process: the protected write fails and the old file survives.
TEST(ProtectedWritesDiskFull, TheOldFileSurvivesAFullDisk) {
  char tmpl[] = "/tmp/morvex-full-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  for (uint16_t rf : {static_cast<uint16_t>(TXT | WRA), BIN, STM}) {
    expect_in_child([&] {
      const std::string target = dir + "/full.dat";
      {
        FILE *f = fopen(target.c_str(), "w");
        CHILD_CHECK(f != nullptr && fputs(kOld.c_str(), f) >= 0);
        fclose(f);
      }
      // Writes past the limit fail with EFBIG instead of a signal.
      signal(SIGXFSZ, SIG_IGN);
      rlimit lim{4096, 4096};
      CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &lim) == 0);
      lslmc *meta = lpminit();
      CHILD_CHECK(meta != nullptr);
      meta->excrec_lslmc = 1;
      auto *ctx =
          static_cast<lfictx *>(meta->basic_lslmc[LSLMC_SLOT_FIL]->ctx_lslpd);
      lfino *no = lfipmknam(ctx, nullptr, target.c_str(), 0, LFIMKM_ROOT);
      lfil *fo =
          lfiplini(ctx, OUT | PROT, SEQ, rf, 100, LFILSZ_UNKNOWN, nullptr);
      CHILD_CHECK(no != nullptr && fo != nullptr && lfipopn(ctx, fo, no) == 0);
      const std::string line(99, 'n');
      bool failed = false;
      for (int i = 0; i < 100 && !failed; i++)
        failed = lfipwr(ctx, fo, (line + "\n").data(), 100) < 0;
      failed = lfipcls(ctx, fo) != 0 || failed;
      CHILD_CHECK(failed);
      FILE *f = fopen(target.c_str(), "r");
      char buf[256] = {};
      CHILD_CHECK(f != nullptr && fread(buf, 1, sizeof buf, f) == kOld.size());
      fclose(f);
      CHILD_CHECK(kOld == buf);
      CHILD_CHECK(access((target + ".temp").c_str(), F_OK) != 0);
      CHILD_CHECK(lfipfno(ctx, no) == 0);
      meta->excrec_lslmc = 0;
      CHILD_CHECK(lpmterm(meta) == 0);
    });
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
