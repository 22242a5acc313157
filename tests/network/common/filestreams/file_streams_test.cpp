/*
 * Covers the two kinds of stream that nlfiini can hand out and the printf-like formatter nlfifpf
 * that writes to both. Read-only streams support line reads, tell and seek; the others write
 * through the diagnostic layer and refuse positioning. Operations report in two ways, by return
 * code and by an entry on the nlepe record, and the tests often compare both. Output has to be
 * flushed before a test reads the file back, and each test works in its own temporary directory.
 */
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "network/common/diag/file_stream.h"
#include "network/common/filestreams/file_streams.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using testsupport::FileStream;
using testsupport::slurp;
using testsupport::spit;
using testsupport::temp_dir;

// The newest entry sits at index nlepenerrs - 1. An empty record gives 0, so index -1 is never
// read.
int32_t top(const nlepe &pe) { return pe.nlepenerrs ? pe.nlepestk[pe.nlepenerrs - 1].nlertcode : 0; }

// A read-only file stream over a file, closed at the end of the scope.
struct ReadOnly {
  // The name given to nlfiini points into this copy, so it stays valid as long as the stream does,
  // even when the constructor was passed a temporary.
  std::string path;
  nldsh *h = nullptr;
  int32_t rc = -1;
  nlepe pe = {};
  explicit ReadOnly(const std::string &p) : path(p) {
    nlfn fn = {};
    fn.nlfnsname = path.c_str();
    fn.nlfnssize = static_cast<uint32_t>(path.size());
    rc = nlfiini(nullptr, &pe, &h, nullptr, NLDS_KIND_FILE, NLFI_ATTR_READONLY, &fn);
  }
  ~ReadOnly() {
    // The handle is null after a failed open, and also after a test has closed the stream itself,
    // because nlfidst clears it. The check prevents a second close.
    if (h != nullptr) nlfidst(nullptr, &pe, &h);
  }
};

TEST(FileStreams, ReadOnlyStreamReadsLinesAndPositions) {
  temp_dir dir;
  spit(dir / "in.txt", "first line\nsecond\n");
  ReadOnly ro(dir / "in.txt");
  ASSERT_EQ(0, ro.rc);
  ASSERT_NE(nullptr, ro.h);
  char buf[64];
  size_t len = 0;
  nlepe pe = {};
  ASSERT_EQ(0, nlfird(nullptr, &pe, ro.h, buf, sizeof buf, &len));
  EXPECT_EQ("first line\n", std::string(buf, len));
  long pos = -1;
  ASSERT_EQ(0, nlfitel(ro.h, &pos));
  // Ten characters of "first line" plus the newline: the position is the start of the next line.
  EXPECT_EQ(11, pos);
  ASSERT_EQ(0, nlfird(nullptr, &pe, ro.h, buf, sizeof buf, &len));
  EXPECT_EQ("second\n", std::string(buf, len));
  // End of file comes back as a read error with an entry on the record, not as success with length
  // 0.
  EXPECT_EQ(NLDS_ERR_FREAD, nlfird(nullptr, &pe, ro.h, buf, sizeof buf, &len));
  EXPECT_EQ(NLDS_ERR_FREAD, top(pe));
  // Offset 6 skips "first ", so the read returns just the rest of that line. It also shows that a
  // stream which has hit the end can be used again after a seek.
  ASSERT_EQ(0, nlfisek(ro.h, SEEK_SET, 6));
  ASSERT_EQ(0, nlfird(nullptr, &pe, ro.h, buf, sizeof buf, &len));
  EXPECT_EQ("line\n", std::string(buf, len));
  // Nothing can be written to it.
  pe = {};
  EXPECT_EQ(NLDS_ERR_FWRITE, nlfiwr(nullptr, &pe, ro.h, "x", 1));
  EXPECT_EQ(NLDS_ERR_FWRITE, top(pe));
  EXPECT_EQ("first line\nsecond\n", slurp(dir / "in.txt"));
  ASSERT_EQ(0, nlfidst(nullptr, &pe, &ro.h));
  EXPECT_EQ(nullptr, ro.h);
}

TEST(FileStreams, OpenFailureLeavesNoStream) {
  temp_dir dir;
  ReadOnly ro(dir / "missing.txt");
  EXPECT_EQ(NLDS_ERR_FOPEN, ro.rc);
  EXPECT_EQ(nullptr, ro.h);
  // A failed open also records the operating system's error, not just the stream code.
  EXPECT_NE(0, ro.pe.nlepesrc.slercoer);
}

TEST(FileStreams, OtherStreamsGoToTheDiagnosticStreams) {
  temp_dir dir;
  nlfn fn = {};
  const std::string d = dir.path().string();
  fn.nlfndname = d.c_str();
  fn.nlfndsize = static_cast<uint32_t>(d.size());
  fn.nlfnsname = "out.txt";
  fn.nlfnssize = 7;
  nlepe pe = {};
  nldsh *h = nullptr;
  // Same kind as in ReadOnly, but with attribute 0, which is what sends the stream to the
  // diagnostic layer. Directory and file name are passed separately here.
  ASSERT_EQ(0, nlfiini(nullptr, &pe, &h, nullptr, NLDS_KIND_FILE, 0, &fn));
  ASSERT_EQ(0, nlfiwr(nullptr, &pe, h, "abc", 3));
  // Without the flush, the text might not have reached the file when slurp reads it.
  ASSERT_EQ(0, nlfifl(nullptr, &pe, h));
  EXPECT_EQ("abc", slurp(dir / "out.txt"));
  long pos = 0;
  // Tell and seek work on read-only streams; a diagnostic stream answers both with
  // NLDS_ERR_NOKIND.
  EXPECT_EQ(NLDS_ERR_NOKIND, nlfitel(h, &pos));
  EXPECT_EQ(NLDS_ERR_NOKIND, nlfisek(h, SEEK_SET, 0));
  ASSERT_EQ(0, nlfidst(nullptr, &pe, &h));
  EXPECT_EQ(nullptr, h);
  // A diagnostic file stream given the read-only attribute by the
  // diagnostic layer itself is still a diagnostic stream.
  FileStream own(d, "own.txt", NLFI_ATTR_READONLY);
  ASSERT_NE(nullptr, own.h);
  // The write succeeds although the attribute says read-only, so the attribute alone does not
  // decide how a stream is treated.
  EXPECT_EQ(0, nlfiwr(nullptr, &pe, own.h, "z", 1));
  EXPECT_EQ(NLDS_ERR_NOKIND, nlfitel(own.h, &pos));
}

TEST(FileStreams, AccessTest) {
  temp_dir dir;
  spit(dir / "here", "x");
  const std::string here = dir / "here", gone = dir / "gone";
  EXPECT_EQ(0, nlfiacc(R_OK, here.c_str(), here.size()));
  EXPECT_EQ(NLFI_ERR_ACCESS, nlfiacc(R_OK, gone.c_str(), gone.size()));
  // A null name of length 0 gives the same error as a missing file.
  EXPECT_EQ(NLFI_ERR_ACCESS, nlfiacc(R_OK, nullptr, 0));
}

// The formatter's output, written to a file stream.
struct Formatted {
  // Must stay ahead of s: members are built in order and destroyed in reverse, so the directory
  // exists before the stream opens and outlasts it.
  temp_dir dir;
  FileStream s{dir.path().string(), "fmt.txt"};
  std::string text() {
    nlepe pe = {};
    nldsflush(&pe, s.h);
    return slurp(s.path());
  }
};

TEST(FileStreams, FormatterConversions) {
  struct Case {
    std::string got;
    std::string want;
  };
  // Each call gets a fresh directory and stream, so the text holds one conversion's output and the
  // returned count can be compared with its full length.
  auto fmt = [](auto... args) {
    Formatted f;
    nlepe pe = {};
    // The formats are the formatter's input under test, some of them ones
    // printf's checker rejects on purpose ("%y", "end%"); clang's
    // -Wformat-security flags those that come with no argument.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    const int32_t n = nlfifpf(nullptr, &pe, f.s.h, args...);
#pragma GCC diagnostic pop
    std::string t = f.text();
    EXPECT_EQ(static_cast<int32_t>(t.size()), n) << t;
    return t;
  };
  // Hidden from the compiler, which knows a null text is no text for printf.
  const char *volatile none = nullptr;
  // Some results differ from C's printf: plain %g keeps 1234.5678 where printf rounds to six
  // digits, and %p prints bare upper-case digits. An unknown conversion prints its letter and a
  // lone final percent sign vanishes. With %hd, 70000 is cut to 16 bits: 70000 - 65536 = 4464. The
  // sign counts towards a zero-padded width, so %06d of -42 is -00042.
  const Case cases[] = {
      {fmt("%5.2f", 3.14159), " 3.14"},
      {fmt("%#x", 255u), "0xff"},
      {fmt("%#X", 255u), "0XFF"},
      {fmt("%#o", 8u), "010"},
      {fmt("%#p", reinterpret_cast<void *>(0xab)), "0pAB"},  // "0" and the letter
      {fmt("%s", none), "(null)"},
      {fmt("%g", 1234.5678), "1234.5678"},
      {fmt("%g", 0.5), "0.5"},
      {fmt("%g", 100.0), "100"},
      {fmt("%#g", 2.5), "2.500000"},
      {fmt("%g", 1e20), "1e+20"},
      {fmt("%G", 1.5e-7), "1.5E-07"},
      {fmt("%e", 12345.678), "1.234568e+04"},
      {fmt("%.0e", 5.0), "5e+00"},
      {fmt("%E", -0.001), "-1.000000E-03"},
      {fmt("%f", -2.5), "-2.500000"},
      {fmt("%.0f", 2.0), "2"},
      {fmt("%.3f", 0.0005), "0.001"},
      {fmt("%+d|% d|%d", 5, 5, -5), "+5| 5|-5"},
      {fmt("%-6d|%06d|%6d", 42, -42, 42), "42    |-00042|    42"},
      {fmt("%.3d", 7), "007"},
      {fmt("%*d|%-*d|", 4, 1, 3, 2), "   1|2  |"},
      {fmt("%hd %hu", 70000, 70000), "4464 4464"},
      {fmt("%u", 4294967295u), "4294967295"},
      {fmt("%ld", static_cast<long>(INT64_MIN)), "-9223372036854775808"},
      {fmt("%lx", 0xfedcba9876543210UL), "fedcba9876543210"},
      {fmt("%lu", 18446744073709551615UL), "18446744073709551615"},
      {fmt("%c%c", 'o', 'k'), "ok"},
      {fmt("%.3s|%5s|%-5s|", "abcdef", "ab", "ab"), "abc|   ab|ab   |"},
      {fmt("100%%"), "100%"},
      {fmt("%y"), "y"},
      {fmt("end%"), "end"},
      {fmt("%.40f", 1.0), "1." + std::string(32, '0')},  // at most 32 digits
  };
  for (const auto &c : cases) EXPECT_EQ(c.want, c.got);
}

// The whole pointer, in upper-case hexadecimal.
TEST(FileStreams, FormatterPrintsWholePointers) {
  Formatted f;
  nlepe pe = {};
  // The value uses each hexadecimal digit once, so a lost half or swapped digits would show.
  void *p = reinterpret_cast<void *>(static_cast<uintptr_t>(0x123456789ABCDEF0ULL));
  ASSERT_EQ(16, nlfifpf(nullptr, &pe, f.s.h, "%p", p));
  EXPECT_EQ("123456789ABCDEF0", f.text());
}

TEST(FileStreams, FormatterStoresTheCountSoFar) {
  Formatted f;
  nlepe pe = {};
  int n = -1;
  // Three characters precede %n, which stores 3 and adds nothing to the returned total of 6.
  ASSERT_EQ(6, nlfifpf(nullptr, &pe, f.s.h, "abc%ndef", &n));
  EXPECT_EQ(3, n);
}

// Long output goes out in 255-character pieces, whole and in order.
TEST(FileStreams, FormatterOutputPastTheBufferArrivesWhole) {
  Formatted f;
  nlepe pe = {};
  std::string big;
  // Gives 370 characters: 10 numbers of two with the comma, 90 of three and 20 of four. Three
  // rounds of big, a bar and a digit make 3 * 372 = 1116, which is more than four pieces of 255.
  for (int i = 0; i < 120; i++) big += std::to_string(i) + ",";
  std::string want;
  for (int i = 0; i < 3; i++) want += big + "|" + std::to_string(i);
  const int32_t n = nlfifpf(nullptr, &pe, f.s.h, "%s|%d%s|%d%s|%d", big.c_str(), 0, big.c_str(),
                            1, big.c_str(), 2);
  EXPECT_EQ(static_cast<int32_t>(want.size()), n);
  EXPECT_GT(want.size(), 1000u);
  EXPECT_EQ(want, f.text());
}

TEST(FileStreams, FormatterOnReadOnlyStreamWritesNothingAndCounts) {
  temp_dir dir;
  spit(dir / "ro.txt", "kept\n");
  ReadOnly ro(dir / "ro.txt");
  ASSERT_EQ(0, ro.rc);
  nlepe pe = {};
  const std::string big(600, 'x');
  // The count is what would have been written, 600 + 4 digits. Unlike a direct nlfiwr on such a
  // stream, this leaves no error on the record.
  EXPECT_EQ(604, nlfifpf(nullptr, &pe, ro.h, "%s%d", big.c_str(), 1234));
  EXPECT_EQ(0, pe.nlepenerrs);
  EXPECT_EQ("kept\n", slurp(dir / "ro.txt"));
}

TEST(FileStreams, FormatterReturnsAFailedWriteNegated) {
  nlepe pe = {};
  // The minus sign tells an error from a character count; the record keeps the code positive.
  EXPECT_EQ(-NLDS_ERR_NOSTREAM, nlfifpf(nullptr, &pe, nullptr, "%s", "text"));
  EXPECT_EQ(NLDS_ERR_NOSTREAM, top(pe));
}

}  // namespace
