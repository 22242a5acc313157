/*
 * Exercises a layer over stdio streams that opens, reads, writes, seeks, renames and dates files,
 * names temporary ones and converts numbers to digits. The calls return a code, and the checks
 * also read the error record for the system's errno or for the value that was refused. Files are
 * made in a temp_dir and read back with slurp after a close or flush, since buffered text may not
 * have reached the file before that. The temporary-file tests share one serial counter in the
 * process, so they learn its position through next_serial and count on from there.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>

#include "core/child_check.h"
#include "network/common/files/os_files.h"
#include "core/os/os_alloc.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using testsupport::slurp;
using testsupport::spit;

// gtest's ASSERT macros need a function returning void, so a failed open is recorded here without
// stopping the test. A caller that cannot go on without the stream checks it for null itself.
FILE *open_or_fail(uint32_t mode, const std::string &path) {
  slerc err;
  snlfohr out = {};
  EXPECT_EQ(0, snlfohd(&err, mode, path.data(), path.size(), &out)) << path;
  return out.snlfohrhdl;
}

TEST(OsFiles, OpenModesAsTheBitsSay) {
  testsupport::temp_dir dir;
  std::string f = dir / "f.txt";
  struct Case {
    uint32_t mode;
    const char *before;
    const char *write;  // written after opening (null: nothing)
    const char *after;
  } cases[] = {
      {SNLF_WRITE, "old", "new", "new"},                                    // "w"
      {SNLF_WRITE | SNLF_APPEND, "old", "+", "old+"},                       // "a"
      {SNLF_READ | SNLF_WRITE, "old", "N", "Nld"},                          // "r+"
      {SNLF_READ | SNLF_WRITE | SNLF_CREATE, "old", "x", "x"},              // "w+"
      {SNLF_READ | SNLF_WRITE | SNLF_APPEND, "old", "+", "old+"},           // "a+"
      {SNLF_WRITE | SNLF_CREATE, "old", "y", "y"},                          // create alone: "w"
      {SNLF_READ | SNLF_BINARY, "old", nullptr, "old"},                     // "rb"
  };
  for (const auto &c : cases) {
    // The file is rewritten for each mode, so that "old" shows whether the open truncated,
    // appended or overwrote in place. With "r+" the N replaces just the first letter, giving
    // "Nld".
    spit(f, c.before);
    FILE *fp = open_or_fail(c.mode, f);
    ASSERT_NE(nullptr, fp);
    slerc err;
    if (c.write) {
      EXPECT_EQ(0, snlfwrt(&err, fp, c.write, strlen(c.write)));
    }
    // Closing comes before the comparison because it writes out what stdio still holds.
    EXPECT_EQ(0, snlfchd(&err, fp));
    EXPECT_EQ(c.after, slurp(f)) << "mode " << c.mode;
  }
}

TEST(OsFiles, OpenFailuresAndCloseOnExec) {
  testsupport::temp_dir dir;
  slerc err;
  snlfohr out = {};
  std::string longname(257, 'a');
  // An overlong name has a code of its own, recorded without any need for such a file to exist.
  EXPECT_EQ(SNLF_ERR_OHDNAME, snlfohd(&err, SNLF_READ, longname.data(), longname.size(), &out));
  EXPECT_EQ(SNLF_ERR_OHDNAME, err.slercoer);
  std::string f = dir / "g";
  // Neither the read nor the write bit is set in this mode or the next, and append or create alone
  // does not make a mode.
  EXPECT_EQ(SNLF_ERR_OHDMODE, snlfohd(&err, 0, f.data(), f.size(), &out));
  EXPECT_EQ(SNLF_ERR_OHDMODE, snlfohd(&err, SNLF_APPEND | SNLF_CREATE, f.data(), f.size(), &out));
  EXPECT_EQ(SNLF_ERR_OHDOUT, snlfohd(&err, SNLF_READ, f.data(), f.size(), nullptr));
  EXPECT_EQ(SNLF_ERR_OHD, snlfohd(&err, SNLF_READ, f.data(), f.size(), &out));
  EXPECT_EQ(ENOENT, err.slercerrno);
  EXPECT_NE(0, access(f.c_str(), F_OK));  // nothing was created by the failed modes
  // The name is counted: bytes after it are not part of it.
  std::string padded = f + "IGNORED";
  // The length passed is that of f, so the file created must be "g" and not "gIGNORED".
  ASSERT_EQ(0, snlfohd(&err, SNLF_WRITE, padded.data(), f.size(), &out));
  EXPECT_EQ(0, err.slercoer);
  // The close-on-exec flag keeps the descriptor from passing to a program started with exec.
  EXPECT_NE(0, fcntl(fileno(out.snlfohrhdl), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(0, snlfchd(&err, out.snlfohrhdl));
  EXPECT_EQ(0, access(f.c_str(), F_OK));
}

// An exclusive open makes a new file, and refuses (leaving it whole) a file
// that exists, or a link of that name even when it points nowhere.
TEST(OsFiles, ExclusiveOpenNeverTruncates) {
  testsupport::temp_dir dir;
  // Write with create truncates an existing file, as the modes test shows; the exclusive bit turns
  // that into a refusal.
  const uint32_t mode = SNLF_WRITE | SNLF_CREATE | SNLF_EXCLUSIVE;
  std::string fresh = dir / "fresh";
  FILE *fp = open_or_fail(mode, fresh);
  ASSERT_NE(nullptr, fp);
  slerc err;
  EXPECT_EQ(0, snlfwrt(&err, fp, "new", 3));
  EXPECT_EQ(0, snlfchd(&err, fp));
  EXPECT_EQ("new", slurp(fresh));

  std::string dangling = dir / "dangling";
  ASSERT_EQ(0, symlink((dir / "nowhere").c_str(), dangling.c_str()));
  // The dangling link matters because a check that followed it would find no file and let the open
  // create the target.
  for (const std::string &path : {fresh, dangling}) {
    snlfohr out = {};
    EXPECT_EQ(SNLF_ERR_OHD, snlfohd(&err, mode, path.data(), path.size(), &out)) << path;
    EXPECT_EQ(EEXIST, err.slercerrno) << path;
  }
  EXPECT_EQ("new", slurp(fresh));
  EXPECT_NE(0, access((dir / "nowhere").c_str(), F_OK));
}

TEST(OsFiles, StandardStreamsAndClosing) {
  slerc err;
  snlfohr out = {};
  // The null in front lets the stream number index the array directly: 1 is standard input, 2
  // output and 3 error.
  const FILE *want[] = {nullptr, stdin, stdout, stderr};
  for (uint32_t t = 1; t <= 3; ++t) {
    EXPECT_EQ(0, snlfoty(&err, t, &out));
    EXPECT_EQ(want[t], out.snlfohrhdl);
  }
  EXPECT_EQ(SNLF_ERR_OTY, snlfoty(&err, 4, &out));
  // The record keeps the number that was refused.
  EXPECT_EQ(4u, err.slercose[0]);
  // Closing a standard stream reports success but leaves it open, which the fcntl call confirms.
  EXPECT_EQ(0, snlfchd(&err, stdout));
  EXPECT_NE(-1, fcntl(fileno(stdout), F_GETFD));  // still open
  EXPECT_EQ(SNLF_ERR_CHDNONE, snlfchd(&err, nullptr));
}

TEST(OsFiles, ReadingCharactersLinesAndBlocks) {
  testsupport::temp_dir dir;
  std::string f = dir / "r";
  spit(f, "ab\nline two\n");
  FILE *fp = open_or_fail(SNLF_READ, f);
  slerc err;
  char c = 0;
  EXPECT_EQ(0, snlfgch(&err, fp, &c));
  EXPECT_EQ('a', c);
  // The pushed-back character need not be the one that was read: 'A' replaces 'a', so the next
  // line reads "Ab" although the file is unchanged.
  EXPECT_EQ(0, snlfuch(&err, fp, 'A'));
  char line[6];
  size_t len = 0;
  EXPECT_EQ(0, snlfglh(&err, fp, line, sizeof line, &len));
  EXPECT_STREQ("Ab\n", line);
  EXPECT_EQ(3u, len);
  EXPECT_EQ(0, snlfglh(&err, fp, line, sizeof line, &len));  // at most size-1 characters
  EXPECT_STREQ("line ", line);
  long pos = 0;
  EXPECT_EQ(0, snlftel(&err, fp, &pos));
  // The first line takes 3 bytes and "line " another 5, which makes 8.
  EXPECT_EQ(8, pos);
  char block[16];
  size_t n = 0;
  // Four bytes, "two" and the newline, are left for a 16-byte block. A short read is a success;
  // the next read gets nothing and reports the end.
  EXPECT_EQ(0, snlfrd(&err, fp, block, sizeof block, &n));
  EXPECT_EQ(4u, n);
  EXPECT_EQ(SNLF_ERR_RD, snlfrd(&err, fp, block, sizeof block, &n));  // end of file
  EXPECT_EQ(0u, n);
  EXPECT_EQ(SNLF_ERR_GLHEOF, snlfglh(&err, fp, line, sizeof line, &len));
  EXPECT_EQ(SNLF_ERR_GCHEOF, snlfgch(&err, fp, &c));
  // Seeking back also ends the end-of-file state, so reading works again at offset 3, the start of
  // the second line.
  EXPECT_EQ(0, snlfsek(&err, fp, SEEK_SET, 3));
  EXPECT_EQ(0, snlfgch(&err, fp, &c));
  EXPECT_EQ('l', c);
  EXPECT_EQ(SNLF_ERR_SEK, snlfsek(&err, fp, SEEK_SET, -5));
  EXPECT_EQ(EINVAL, err.slercerrno);
  EXPECT_EQ(0, snlfchd(&err, fp));

  // The calls run while the table is being filled and share one error record, so just their return
  // codes can be compared afterwards. A null stream gives a different constant for each function.
  struct {
    int32_t got, want;
  } none[] = {
      {snlfgch(&err, nullptr, &c), SNLF_ERR_GCHNONE},
      {snlfuch(&err, nullptr, 'x'), SNLF_ERR_UCHNONE},
      {snlfglh(&err, nullptr, line, sizeof line, &len), SNLF_ERR_GLHNONE},
      {snlfrd(&err, nullptr, block, 1, &n), SNLF_ERR_RDNONE},
      {snlfwrt(&err, nullptr, "x", 1), SNLF_ERR_WRTNONE},
      {snlffls(&err, nullptr), SNLF_ERR_FLSNONE},
      {snlfsek(&err, nullptr, SEEK_SET, 0), SNLF_ERR_SEKNONE},
      {snlftel(&err, nullptr, &pos), SNLF_ERR_TELNONE},
      {snlfprh(&err, nullptr, "%d", 1), SNLF_ERR_PRHNONE},
  };
  for (const auto &x : none) EXPECT_EQ(x.want, x.got);
}

TEST(OsFiles, WritingAndFormattedOutput) {
  testsupport::temp_dir dir;
  std::string f = dir / "w";
  FILE *fp = open_or_fail(SNLF_WRITE, f);
  slerc err;
  // A zero length succeeds and writes nothing, even though the text is not empty.
  EXPECT_EQ(0, snlfwrt(&err, fp, "ignored", 0));
  // The stream stays open, so without a flush the text could still sit in its buffer when slurp
  // reads the file.
  EXPECT_EQ(0, snlffls(&err, fp));
  EXPECT_EQ("", slurp(f));
  EXPECT_EQ(0, snlfwrt(&err, fp, "abc", 3));
  EXPECT_EQ(0, snlfprh(&err, fp, "<%d:%s>", 7, "x"));
  EXPECT_EQ(0, snlffls(&err, fp));
  EXPECT_EQ("abc<7:x>", slurp(f));
  EXPECT_EQ(0, snlfchd(&err, fp));
  // A write to a read-only file fails with the system's error kept.
  FILE *ro = open_or_fail(SNLF_READ, f);
  // The stream was opened for reading, so the write itself fails with EBADF.
  EXPECT_EQ(SNLF_ERR_WRT, snlfwrt(&err, ro, "zz", 2));
  EXPECT_EQ(EBADF, err.slercerrno);
  EXPECT_EQ(0, snlfchd(&err, ro));
}

TEST(OsFiles, FormattedWriteToStandardOutputFlushes) {
  testsupport::temp_dir dir;
  std::string f = dir / "out";
  // Descriptor 1 is redirected for the whole process, which is why this runs in a child.
  expect_in_child([&] {
    FILE *redirect = fopen(f.c_str(), "w");
    CHILD_CHECK(redirect != nullptr);
    CHILD_CHECK(dup2(fileno(redirect), 1) == 1);
    slerc err;
    CHILD_CHECK(snlfprt(&err, "value %d\n", 12) == 0);
    // Output to a regular file is normally held until the buffer fills or the stream closes.
    // Finding the text while the stream is open shows that the call flushed it.
    CHILD_CHECK(slurp(f) == "value 12\n");  // already flushed
  });
}

TEST(OsFiles, AccessRenameAndModificationTime) {
  testsupport::temp_dir dir;
  std::string f = dir / "a";
  std::string g = dir / "b";
  slerc err;
  // A missing file has its own code, while other failures, such as the path leading through a
  // regular file below, share a general one.
  EXPECT_EQ(SNLF_ERR_ACCNOENT, snlfacc(&err, F_OK, f.data(), f.size()));
  EXPECT_EQ(ENOENT, err.slercerrno);
  spit(f, "x");
  std::string padded = f + "zzz";
  EXPECT_EQ(0, snlfacc(&err, F_OK, padded.data(), f.size()));
  EXPECT_EQ(0, err.slercoer);
  std::string notdir = f + "/inside";
  EXPECT_EQ(SNLF_ERR_OTHER, snlfacc(&err, F_OK, notdir.data(), notdir.size()));
  EXPECT_EQ(ENOTDIR, err.slercerrno);
  // The counted name is not terminated at its length, and the check allocates memory while
  // handling it; this makes that allocation fail.
  slallocfailnth(1);
  EXPECT_EQ(SNLF_ERR_NOMEM, snlfacc(&err, F_OK, f.data(), f.size()));
  slallocfailnth(0);

  std::string longname(256, 'n');
  // The old and new names are checked separately with different codes, and the record keeps the
  // refused length of 256.
  EXPECT_EQ(SNLF_ERR_RNMOLD, snlfrnm(&err, longname.data(), longname.size(), g.data(), g.size()));
  EXPECT_EQ(256u, err.slercose[0]);
  EXPECT_EQ(SNLF_ERR_RNMNEW, snlfrnm(&err, f.data(), f.size(), longname.data(), longname.size()));
  EXPECT_EQ(0, snlfrnm(&err, f.data(), f.size(), g.data(), g.size()));
  EXPECT_EQ("x", slurp(g));
  // The first rename moved the file away, so repeating it finds no source.
  EXPECT_EQ(SNLF_ERR_RNM, snlfrnm(&err, f.data(), f.size(), g.data(), g.size()));
  EXPECT_EQ(ENOENT, err.slercerrno);

  // The second field is the modification time. The stamp counts hundredths of a second, so
  // 1234567890 seconds become 123456789000.
  struct utimbuf times = {1000000000, 1234567890};
  ASSERT_EQ(0, utime(g.c_str(), &times));
  uint64_t stamp = 1;
  EXPECT_EQ(0, snlflch(&err, g.c_str(), nullptr, &stamp));
  EXPECT_EQ(123456789000ull, stamp);
  EXPECT_EQ(SNLF_ERR_LCH, snlflch(&err, f.c_str(), nullptr, &stamp));
  // A failure sets the stamp to 0 instead of leaving the earlier value in place.
  EXPECT_EQ(0u, stamp);
  EXPECT_EQ(ENOENT, err.slercerrno);
}

// The serial number the next snlftmp call will use, learnt from a call that
// cannot create anything.
unsigned next_serial(const std::string &missing_dir) {
  char buf[256];
  size_t len = 0;
  slerc err;
  std::string prefix = missing_dir + "/t";
  EXPECT_EQ(SNLF_ERR_TMPCREATE, snlftmp(&err, prefix.data(), prefix.size(), buf, sizeof buf, &len, nullptr));
  // The last dot is the right one, as the directory part may contain dots of its own.
  const char *dot = strrchr(buf, '.');
  return static_cast<unsigned>(strtoul(dot + 1, nullptr, 10)) + 1;
}

TEST(OsFiles, TemporaryFilesAreNamedByPrefixProcessAndSerial) {
  testsupport::temp_dir dir;
  std::string prefix = dir / "tmp";
  unsigned serial = next_serial(dir / "missing");
  char buf[256];
  size_t len = 0;
  slerc err;
  snlfohr out = {};
  ASSERT_EQ(0, snlftmp(&err, prefix.data(), prefix.size(), buf, sizeof buf, &len, &out));
  std::string want = prefix + std::to_string(getpid()) + "." + std::to_string(serial);
  EXPECT_EQ(want, std::string(buf));
  EXPECT_EQ(want.size(), len);
  ASSERT_NE(nullptr, out.snlfohrhdl);
  EXPECT_EQ(0, snlfwrt(&err, out.snlfohrhdl, "tmp", 3));
  EXPECT_EQ(0, snlfchd(&err, out.snlfohrhdl));
  EXPECT_EQ("tmp", slurp(want));

  // One byte less than the smallest size that works, which is the 22 used further down.
  char tiny[21];
  EXPECT_EQ(SNLF_ERR_OTHER, snlftmp(&err, "p", 1, tiny, sizeof tiny, &len, &out));
  EXPECT_EQ(SNLF_ERR_OTHER, err.slercoer);
  // The failed call still used a serial number.
  ASSERT_EQ(0, snlftmp(&err, prefix.data(), prefix.size(), buf, sizeof buf, &len, &out));
  // The first file took serial and the refused call serial + 1, which leaves serial + 2 for this
  // one.
  EXPECT_EQ(prefix + std::to_string(getpid()) + "." + std::to_string(serial + 2), std::string(buf));
  EXPECT_EQ(0, snlfchd(&err, out.snlfohrhdl));

  // A 22-byte buffer keeps no prefix character: the name is relative, so
  // this runs in a child that can change its directory.
  expect_in_child([&] {
    CHILD_CHECK(chdir(dir.path().c_str()) == 0);
    char small[22];
    size_t n = 0;
    slerc e;
    snlfohr o = {};
    CHILD_CHECK(snlftmp(&e, "averylongprefix", 15, small, sizeof small, &n, &o) == 0);
    // getpid runs in the child, so the name carries the child's own process number, while the
    // serial continues from the parent's count.
    std::string want = std::to_string(getpid()) + "." + std::to_string(serial + 3);
    CHILD_CHECK(want == small);
    CHILD_CHECK(n == want.size());
    CHILD_CHECK(snlfchd(&e, o.snlfohrhdl) == 0);
    CHILD_CHECK(access((dir / want).c_str(), F_OK) == 0);
  });
}

// The name is predictable, so whatever already has it is never opened: a
// file keeps its contents, and a link is not followed to its target.
TEST(OsFiles, TemporaryFileNeverOpensAnExistingNameOrLink) {
  testsupport::temp_dir dir;
  std::string prefix = dir / "tmp";
  std::string pid = std::to_string(getpid());
  // The number has to be learnt before the names are laid out, because the file and both links
  // must sit exactly on the next three names.
  unsigned serial = next_serial(dir / "missing");
  std::string taken = prefix + pid + "." + std::to_string(serial);
  spit(taken, "precious");
  std::string target = dir / "target";
  spit(target, "victim");
  std::string link = prefix + pid + "." + std::to_string(serial + 1);
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  std::string dangling = prefix + pid + "." + std::to_string(serial + 2);
  std::string nowhere = dir / "created-through-link";
  ASSERT_EQ(0, symlink(nowhere.c_str(), dangling.c_str()));

  char buf[256];
  size_t len = 0;
  slerc err;
  snlfohr out = {};
  // Every failed call moves the serial on by one, so the three attempts meet the file, the link to
  // a real target and the dangling link in that order.
  EXPECT_EQ(SNLF_ERR_TMPCREATE, snlftmp(&err, prefix.data(), prefix.size(), buf, sizeof buf, &len, &out));
  EXPECT_EQ(EEXIST, err.slercerrno);
  EXPECT_EQ("precious", slurp(taken));
  EXPECT_EQ(SNLF_ERR_TMPCREATE, snlftmp(&err, prefix.data(), prefix.size(), buf, sizeof buf, &len, &out));
  EXPECT_EQ("victim", slurp(target));
  EXPECT_EQ(SNLF_ERR_TMPCREATE, snlftmp(&err, prefix.data(), prefix.size(), buf, sizeof buf, &len, &out));
  // Had the dangling link been followed, this target would now exist.
  EXPECT_NE(0, access(nowhere.c_str(), F_OK));
  // The next serial number is free again.
  ASSERT_EQ(0, snlftmp(&err, prefix.data(), prefix.size(), buf, sizeof buf, &len, &out));
  EXPECT_EQ(prefix + pid + "." + std::to_string(serial + 3), std::string(buf));
  EXPECT_EQ(0, snlfchd(&err, out.snlfohrhdl));
}

TEST(OsFiles, NumberConversionsGiveDigitTexts) {
  int decpt = 0, sign = 0;
  // Five significant digits round 123.456 to 123.46. The text holds the digits alone; decpt says
  // that the point follows the third, and the minus is reported through sign.
  EXPECT_STREQ("12346", snlfiecv(-123.456, 5, &decpt, &sign));
  EXPECT_EQ(3, decpt);
  EXPECT_NE(0, sign);
  // Here the count means digits after the point, so 2 gives the same text as 5 did above.
  EXPECT_STREQ("12346", snlfifcv(123.456, 2, &decpt, &sign));
  EXPECT_EQ(3, decpt);
  EXPECT_EQ(0, sign);
}

}  // namespace
