// The operating-system file layer: the open mode table, whole writes and
// reads, positioning in steps, copying, the move that ends a protected
// write, and the failures each records. System calls are made to fail or
// fall short through the layer's fault hook.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/child_check.h"
#include "core/files/file_objects_fixture.h"

namespace {

using OsFiles = FileObjectsTest;

// A system name holder over its own copy of a text.
struct sysname {
  // The holder points into text's own buffer, so text must be built before sn. Members are
  // initialised in the order they are declared below, which is why text stands first.
  explicit sysname(std::string t) : text(std::move(t)), sn{text.data()} {}
  // A copied holder would carry an sn that still points into the source's text, so copying is
  // ruled out.
  sysname(const sysname &) = delete;
  sysname &operator=(const sysname &) = delete;

  std::string text;
  slfisn sn;
};

using namespace lfiopts;

TEST_F(OsFiles, OpenModesFollowTheOpenType) {
  const struct {
    uint16_t opty, acc, rf;
    const char *mode;
    int flags;
  } cases[] = {
      {IN | OUT, LFIACC_RANDOM, LFILRF_BIN, "r+b", O_RDWR},
      {IN, LFIACC_SEQUENTIAL, LFILRF_TXT, "r", O_RDONLY},
      {OUT, LFIACC_SEQUENTIAL, LFILRF_TXT, "w", 0x241},
      {OUT, LFIACC_RANDOM, LFILRF_BIN, "w+b", 0x242},
      {APP, LFIACC_SEQUENTIAL, LFILRF_TXT, "a", 0x401},
  };
  uint8_t mark = 0;
  for (const auto &c : cases) {
    for (int32_t stream : {0, 1}) {
      // Written anew each round because an OUT open empties the file; the size check below relies
      // on these ten bytes.
      spit("m", "0123456789");
      sysname sn(path("m"));
      slfihr *hr =
          slfiop(ctx_, &sn.sn, c.opty, c.acc, c.rf, 100, stream, &mark);
      ASSERT_NE(hr, nullptr) << c.mode;
      EXPECT_STREQ(hr->mode_slfihr, c.mode);
      // The flags are compared whole, so an extra flag fails the case just as a missing one does.
      EXPECT_EQ(hr->oflags_slfihr, c.flags) << c.mode;
      EXPECT_EQ(hr->kind_slfihr, stream ? SLFIH_STREAM : SLFIH_DESCRIPTOR);
      EXPECT_EQ(hr->name_slfihr, &sn.sn);
      EXPECT_EQ(hr->stream_slfihr != nullptr, stream == 1);
      // slficl comes first, and slfiff then takes the same handle, so the handle must outlast the
      // close.
      EXPECT_EQ(slficl(ctx_, hr, &mark), 0);
      EXPECT_EQ(slfiff(ctx_, hr, &mark), 0);
      // Output truncates; the others keep the contents.
      EXPECT_EQ(slurp("m").size(), (c.opty == OUT ? 0u : 10u)) << c.mode;
    }
  }
  EXPECT_EQ(mark, 0);
  // Append does not create: a missing file fails, as a stream or not.
  for (int32_t stream : {0, 1}) {
    // Entry 1 is the newest one. Clearing here means a round that recorded nothing cannot pass on
    // the entry of the round before.
    clear();
    sysname sn(path("missing"));
    EXPECT_EQ(slfiop(ctx_, &sn.sn, APP, LFIACC_SEQUENTIAL, LFILRF_TXT, 100,
                     stream, &mark),
              nullptr);
    // The two ways of opening have their own error numbers, but both put the system's errno in the
    // first parameter.
    EXPECT_EQ(errnum(), stream ? LFIERR_FOPEN : LFIERR_OPEN);
    EXPECT_EQ(num(1, 1), ENOENT);
    EXPECT_FALSE(exists("missing"));
  }
}

// t.temp is a link to victim. An open that followed it would empty victim, as OUT does in the mode
// test; ELOOP and the unchanged contents show that the link was refused instead.
TEST_F(OsFiles, ProtectedTemporaryFilesAreNotReachedThroughLinks) {
  spit("victim", "precious");
  ASSERT_EQ(symlink(path("victim").c_str(), path("t.temp").c_str()), 0);
  uint8_t mark = 0;
  sysname sn(path("t.temp"));
  for (int32_t stream : {0, 1}) {
    EXPECT_EQ(slfiop(ctx_, &sn.sn, OUT | LFIOPTY_PROT, LFIACC_SEQUENTIAL,
                     LFILRF_TXT, 100, stream, &mark),
              nullptr);
    EXPECT_EQ(num(1, 1), ELOOP);
  }
  EXPECT_EQ(slurp("victim"), "precious");
}

TEST_F(OsFiles, WritesAreCompletedOrReportedAsFailures) {
  uint8_t mark = 0;
  const std::string data(5000, 'w');
  for (int32_t stream : {0, 1}) {
    clear();
    sysname sn(path("w"));
    slfihr *hr = slfiop(ctx_, &sn.sn, OUT, LFIACC_SEQUENTIAL, LFILRF_BIN, 100,
                        stream, &mark);
    ASSERT_NE(hr, nullptr);
    // The system takes 7 bytes of the first write: the rest follows.
    slfishortnth(1, 7);
    if (stream) {
      EXPECT_EQ(slfiwrb(ctx_, hr, data.data(), 5000, &mark), 0);
      // The stream may still hold bytes in its buffer, so they are flushed before slurp reads the
      // file by name.
      ASSERT_EQ(slfifl(ctx_, hr, &mark), 0);
    } else {
      // slfiwb returns the bytes written, here 7 + 4993 = 5000, while slfiwl reports plain success
      // as 0.
      EXPECT_EQ(slfiwb(ctx_, hr, data.data(), 5000, &mark), 5000);
      EXPECT_EQ(slfiwl(ctx_, hr, "line\n", 5, &mark), 0);
    }
    EXPECT_EQ(slurp("w"), stream ? data : data + "line\n");
    // A short write that is then completed is no error, so it must leave nothing on the stack.
    EXPECT_EQ(depth(), 0u);
    // A write the system stops part way is a failure, never a success.
    slfishortnth(1, 7);
    // Faults count from the moment they are armed: the first write from here takes 7 bytes and the
    // second gets ENOSPC.
    slfifailnth(SLFISC_WRITE, 2, ENOSPC, 0);
    clear();
    if (stream) {
      // The stream call gives no partial count; whatever went out before the failure, the result
      // is -2.
      EXPECT_EQ(slfiwrb(ctx_, hr, data.data(), 5000, &mark), -2);
      EXPECT_EQ(errnum(), LFIERR_FWRITE);
      EXPECT_EQ(text(1, 2), "slfiwrb");
      slfifailnth(SLFISC_WRITE, 1, ENOSPC, 0);
      EXPECT_EQ(slfiws(ctx_, hr, "x", 1, &mark), -2);
      EXPECT_EQ(text(1, 2), "slfiws");
    } else {
      // The count of what did reach the file comes back with the failure.
      EXPECT_EQ(slfiwb(ctx_, hr, data.data(), 5000, &mark), 7);
      // The result 7 is not negative, so a caller of slfiwb has to compare the count with the size
      // it asked for. The entry is recorded all the same.
      EXPECT_EQ(errnum(), LFIERR_WRITE);
      EXPECT_EQ(text(1, 2), "slfiwb");
      slfifailnth(SLFISC_WRITE, 1, ENOSPC, 0);
      // When not one byte was written the result is -2, not a count of 0.
      EXPECT_EQ(slfiwb(ctx_, hr, data.data(), 5000, &mark), -2);
      slfishortnth(1, 3);
      slfifailnth(SLFISC_WRITE, 2, EIO, 0);
      // Three of the five bytes were taken before EIO, yet slfiwl returns -2 and not 3: a line
      // counts as written only when it is whole.
      EXPECT_EQ(slfiwl(ctx_, hr, "line\n", 5, &mark), -2);
      EXPECT_EQ(text(1, 2), "slfiwl");
      EXPECT_EQ(num(1, 1), EIO);
    }
    EXPECT_EQ(num(1, 1), stream ? ENOSPC : EIO);
    // Disarms the faults, so that the close below cannot run into one.
    slfifailnth(0, 0, 0, 0);
    EXPECT_EQ(slficl(ctx_, hr, &mark), 0);
    EXPECT_EQ(slfiff(ctx_, hr, &mark), 0);
  }
}

TEST_F(OsFiles, ReadsOfRecordsFillTheBuffer) {
  spit("r", std::string(3000, 'r'));
  uint8_t mark = 0;
  sysname sn(path("r"));
  slfihr *hr =
      slfiop(ctx_, &sn.sn, IN, LFIACC_SEQUENTIAL, LFILRF_BIN, 100, 0, &mark);
  ASSERT_NE(hr, nullptr);
  std::string buf(2048, '\0');
  // The 3000 bytes come as 2048 and then 952. A short count marks the last piece, and only the
  // call after it returns -1 for the end of the file.
  EXPECT_EQ(slfirb(ctx_, hr, buf.data(), 2048, &mark), 2048);
  EXPECT_EQ(slfirb(ctx_, hr, buf.data(), 2048, &mark), 952);
  EXPECT_EQ(slfirb(ctx_, hr, buf.data(), 2048, &mark), -1);
  slfifailnth(SLFISC_READ, 1, EIO, 0);
  // The file is already at its end, but the fault hits the read itself, so the result is -2 and
  // not -1. Callers can tell an error from the end by these two values.
  EXPECT_EQ(slfirb(ctx_, hr, buf.data(), 2048, &mark), -2);
  EXPECT_EQ(errnum(), LFIERR_READ);
  EXPECT_EQ(num(1, 1), EIO);
  EXPECT_EQ(text(1, 2), "slfirb");
  // A line chunk reports its kind and records nothing.
  clear();
  int32_t kind = 0;
  slfifailnth(SLFISC_READ, 1, EIO, 0);
  // Unlike slfirb, slfirl leaves the stack alone on an error, so reporting it is up to whoever
  // called it.
  EXPECT_EQ(slfirl(ctx_, nullptr, hr, buf.data(), 10, &kind, &mark), -2);
  EXPECT_EQ(kind, SLFICK_BLOCK);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(slficl(ctx_, hr, &mark), 0);
  EXPECT_EQ(slfiff(ctx_, hr, &mark), 0);
}

TEST_F(OsFiles, PositioningGoesInStepsTheSystemCanTake) {
  spit("s", "0123456789");
  uint8_t mark = 0;
  sysname sn(path("s"));
  slfihr *hr = slfiop(ctx_, &sn.sn, IN, LFIACC_RANDOM,
                      LFILRF_STREAM | LFILRF_BIN, 100, 1, &mark);
  ASSERT_NE(hr, nullptr);
  // slfiskb and slfipstl work on the C stream itself, not on the handle.
  FILE *fp = hr->stream_slfihr;
  uint64_t pos = 0;
  // 2147483647 + 10 bytes from the start: two steps.
  EXPECT_EQ(slfiskb(ctx_, fp, 0, 2147483657u, 1, &mark), 0);
  EXPECT_EQ(slfipstl(ctx_, fp, &pos, &mark), 0);
  // The position lies far beyond the ten bytes of the file. Seeking there is allowed, and nothing
  // is read or written.
  EXPECT_EQ(pos, 2147483657u);
  // The second step is its own call: failing it fails the positioning.
  slfifailnth(SLFISC_SEEK, 2, EINVAL, 0);
  EXPECT_EQ(slfiskb(ctx_, fp, 0, 2147483657u, 1, &mark), -2);
  EXPECT_EQ(errnum(), LFIERR_SKB);
  EXPECT_EQ(text(1, 2), "slfiskb");
  // Origin 2 counts back from the end here: 10 - 4 = 6.
  EXPECT_EQ(slfiskb(ctx_, fp, 2, 4, 0, &mark), 0);
  EXPECT_EQ(slfipstl(ctx_, fp, &pos, &mark), 0);
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(slficl(ctx_, hr, &mark), 0);
  EXPECT_EQ(slfiff(ctx_, hr, &mark), 0);

  // Records: the offset in 64 bits, refused when no file offset holds it.
  hr = slfiop(ctx_, &sn.sn, IN, LFIACC_RANDOM, LFILRF_BIN, 100, 0, &mark);
  ASSERT_NE(hr, nullptr);
  // The arguments are the low and high halves of a record number and the record size. Record 3 of
  // size 2 starts at byte 6, and the call returns the record number, not the byte offset.
  EXPECT_EQ(slfisk(ctx_, hr, 3, 0, 2, &mark), 3);
  char c = 0;
  // Reading through the descriptor directly shows where the system really stands, whatever the
  // layer returned.
  ASSERT_EQ(read(hr->fd_slfihr, &c, 1), 1);
  EXPECT_EQ(c, '6');
  // A high half of 1 makes record number 2^32, which would be lost if the halves were joined in 32
  // bits.
  EXPECT_EQ(slfisk(ctx_, hr, 0, 1, 2, &mark), static_cast<int64_t>(1) << 32);
  clear();
  // Record 2^63 times 57344 (7 * 2^13) is 0 in wrapped 64-bit arithmetic. An unchecked product
  // would quietly go to the start of the file, so the overflow has to be found before the seek.
  EXPECT_EQ(slfisk(ctx_, hr, 0, 0x80000000u, 57344, &mark), -2);
  EXPECT_EQ(errnum(), LFIERR_SEEKD);
  EXPECT_EQ(num(1, 1), EOVERFLOW);
  EXPECT_EQ(slficl(ctx_, hr, &mark), 0);
  EXPECT_EQ(slfiff(ctx_, hr, &mark), 0);
}

TEST_F(OsFiles, CopiesAreWholeOrGone) {
  // One byte more than 65536, so the copy needs more than one write, which the failure of the
  // second write below depends on.
  std::string data(65537, '\0');
  // The pattern runs through all 256 byte values, NUL included, so a copy that is cut at a NUL or
  // shifted by a few bytes compares unequal.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  spit("src", data);
  ASSERT_EQ(chmod(path("src").c_str(), 0640), 0);
  uint8_t mark = 0;
  sysname src(path("src"));
  sysname dst(path("dst"));
  EXPECT_EQ(slfifcp(ctx_, &src.sn, &dst.sn, &mark), 0);
  EXPECT_EQ(slurp("dst"), data);
  struct stat st {};
  ASSERT_EQ(stat(path("dst").c_str(), &st), 0);
  // The copy takes the permissions of the source. A plain creation with 0666 under a umask of 022
  // would give 0644 instead.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A target that is there is never written into.
  spit("dst", "other");
  EXPECT_EQ(slfifcp(ctx_, &src.sn, &dst.sn, &mark), -2);
  EXPECT_EQ(errnum(), LFIERR_OPEN);
  EXPECT_EQ(num(1, 1), EEXIST);
  // Removing a failed copy must not reach a file the copy did not create, so the old target has to
  // survive the refusal.
  EXPECT_EQ(slurp("dst"), "other");
  // The target has to be gone, or the calls below would stop at EEXIST before they reach a write
  // or a read.
  ASSERT_EQ(unlink(path("dst").c_str()), 0);
  // The second write fails: the part copied goes again.
  clear();
  slfifailnth(SLFISC_WRITE, 2, ENOSPC, 0);
  EXPECT_EQ(slfifcp(ctx_, &src.sn, &dst.sn, &mark), -2);
  EXPECT_EQ(errnum(), LFIERR_WRITE);
  EXPECT_EQ(text(1, 2), "slfifcp");
  EXPECT_FALSE(exists("dst"));
  clear();
  slfifailnth(SLFISC_READ, 1, EIO, 0);
  EXPECT_EQ(slfifcp(ctx_, &src.sn, &dst.sn, &mark), -2);
  EXPECT_EQ(errnum(), LFIERR_READ);
  EXPECT_FALSE(exists("dst"));
  sysname none(path("none"));
  EXPECT_EQ(slfifcp(ctx_, &none.sn, &dst.sn, &mark), -2);
  // A source that cannot be opened gives the same error number as a target that already exists.
  EXPECT_EQ(errnum(), LFIERR_OPEN);
}

TEST_F(OsFiles, AFailedMoveKeepsTheTarget) {
  spit("target", "old contents");
  spit("target.temp", "new contents");
  uint8_t mark = 0;
  sysname tmp(path("target.temp"));
  sysname target(path("target"));
  slfifailnth(SLFISC_RENAME, 1, EBUSY, 1);
  EXPECT_EQ(slfirn(ctx_, nullptr, &tmp.sn, &target.sn, &mark), -2);
  EXPECT_EQ(slurp("target"), "old contents");
  // The temporary file goes even though the move failed, so a caller has to write the new contents
  // again before another try.
  EXPECT_FALSE(exists("target.temp"));
  // The move's error, the refused copy, and the removed temporary file.
  EXPECT_EQ(errnums(), (std::vector<int32_t>{LFIERR_SYSTEM, LFIERR_SYSTEM,
                                             LFIERR_REMOVE}));
  EXPECT_EQ(text(1, 1), "sflirn");
  // Entry 3 is the oldest of the three, so it belongs to the first step, the rename that got
  // EBUSY.
  EXPECT_EQ(num(3, 1), EBUSY);
  EXPECT_EQ(text(3, 2), "slfirn");
  EXPECT_EQ(marks(), 1);
  // When even the temporary file cannot go, that is said.
  spit("target.temp", "new contents");
  slfifailnth(SLFISC_UNLINK, 1, EACCES, 0);
  clear();
  EXPECT_EQ(slfirn(ctx_, nullptr, &tmp.sn, &target.sn, &mark), -2);
  EXPECT_EQ(errnum(), LFIERR_REMOVE);
  EXPECT_EQ(num(1, 1), EACCES);
  // The last move has to succeed, so no fault may still be armed.
  slfifailnth(0, 0, 0, 0);
  // A target removed meanwhile is made by the move all the same.
  ASSERT_EQ(unlink(path("target").c_str()), 0);
  // target.temp is the file the failed unlink left in place; it is not written again in between.
  // The new contents read below therefore also show that it was still whole.
  EXPECT_EQ(slfirn(ctx_, nullptr, &tmp.sn, &target.sn, &mark), 0);
  EXPECT_EQ(slurp("target"), "new contents");
}

TEST_F(OsFiles, QueriesAndRemovalRecordTheirFailures) {
  uint8_t mark = 0;
  sysname none(path("none"));
  uint64_t n = 0;
  uint32_t bs = 0;
  // The calls run while the table is initialised, and an initialiser list is evaluated from left
  // to right, so the stack holds their entries in table order.
  const struct {
    const char *label;
    int32_t rc;
    int32_t err;
  } cases[] = {
      {"length", slfipsln(ctx_, &none.sn, &n, &mark), LFIERR_STAT},
      {"block size", slfipsbs(ctx_, &none.sn, &bs, &mark), LFIERR_STAT},
      {"owner", slfipfoc(ctx_, &none.sn, &mark), LFIERR_STAT},
      {"remove", slfirf(ctx_, &none.sn, &mark), LFIERR_REMOVE},
      {"truncate", slfitrim(ctx_, &none.sn, 0, &mark), LFIERR_TRUNC},
      {"copy fallback", slficf(ctx_, nullptr, &none.sn, &none.sn, &mark),
       LFIERR_SYSTEM},
  };
  // One entry per call is what makes the mapping from row to entry below valid, so a wrong depth
  // ends the test here.
  ASSERT_EQ(depth(), 6u);
  for (uint32_t i = 0; i < 6; i++) {
    EXPECT_EQ(cases[i].rc, -2) << cases[i].label;
    // Entry 1 is the newest: row 0 is entry 6 and row 5 is entry 1.
    EXPECT_EQ(errnum(6 - i), cases[i].err) << cases[i].label;
  }
  EXPECT_EQ(num(3, 1), ENOENT);  // remove
  EXPECT_EQ(text(3, 2), "slfirf");
  spit("mine", "x");
  sysname mine(path("mine"));
  EXPECT_EQ(slfipfoc(ctx_, &mine.sn, &mark), 0);
  // Trimming to a size above the length extends the file: one byte becomes five, and the added
  // ones read as zeros.
  EXPECT_EQ(slfitrim(ctx_, &mine.sn, 5, &mark), 0);
  // The length is given because the text holds NULs; without it the expected string would end
  // after the x.
  EXPECT_EQ(slurp("mine"), std::string("x\0\0\0\0", 5));
}

// A signal handler is a plain function pointer, so its lambda cannot capture anything and the
// counter needs static storage.
std::atomic<int> alarms{0};

// Runs in a child process because it replaces descriptor 0 and sets a signal handler and a timer,
// which would otherwise stay in force for the tests that follow.
TEST(OsFilesStdin, InterruptedLineReadsAreRetried) {
  expect_in_child([] {
    lslmc *meta = lpminit();
    CHILD_CHECK(meta != nullptr);
    auto *ctx =
        static_cast<lfictx *>(meta->basic_lslmc[LSLMC_SLOT_FIL]->ctx_lslpd);
    uint8_t mark = 0;
    // The handle is taken before descriptor 0 is replaced; the later read still gets the pipe, as
    // dup2 swaps what lies under the same number.
    slfihr *hr = slfigf(ctx, 1, &mark);
    int fds[2];
    CHILD_CHECK(pipe(fds) == 0);
    CHILD_CHECK(dup2(fds[0], 0) == 0);
    // A handler without SA_RESTART: the alarm interrupts the waiting read,
    // long before the line arrives.
    struct sigaction sa {};
    sa.sa_handler = [](int) { alarms++; };
    CHILD_CHECK(sigaction(SIGALRM, &sa, nullptr) == 0);
    itimerval it{};
    // 20 ms, and only once: the interval stays zero, so the count of 1 checked below is exact.
    it.it_value.tv_usec = 20000;
    CHILD_CHECK(setitimer(ITIMER_REAL, &it, nullptr) == 0);
    std::thread writer([w = fds[1]] {
      usleep(150000);
      CHILD_CHECK(write(w, "late line\n", 10) == 10);
    });
    char buf[64];
    int32_t kind = 0;
    // The result counts the newline too. Had the interrupted read been handed back as an error,
    // the call would have returned before the line was written at 150 ms.
    CHILD_CHECK(slfirs(ctx, nullptr, hr, buf, sizeof buf, &kind, &mark) == 10);
    CHILD_CHECK(alarms == 1);
    CHILD_CHECK(kind == SLFICK_LINE);
    CHILD_CHECK(std::memcmp(buf, "late line\n", 10) == 0);
    // A thread that is still joinable when it is destroyed ends the process, so the join has to
    // come before the end of the block.
    writer.join();
    CHILD_CHECK(slfiff(ctx, hr, &mark) == 0);
    CHILD_CHECK(lpmterm(meta) == 0);
  });
}

}  // namespace
