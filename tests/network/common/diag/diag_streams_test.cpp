/*
 * Drives diagnostic streams through their whole life and compares the result with what reached the
 * disk, the process's standard streams or a buffer. nldsinit makes a handle for a kind (file,
 * standard output, standard error or a split over two others), writes and reads go through that
 * handle, and nldsdestroy flushes and frees it. Failing calls return a code and also push it onto
 * the caller's nlepe record, which keeps growing until a test clears it.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "core/child_check.h"
#include "network/common/diag/diag_streams.h"
#include "network/common/diag/file_stream.h"
#include "core/os/os_alloc.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using testsupport::slurp;
using testsupport::spit;

// The last code pushed onto the record, or 0.
int32_t top(const nlepe &pe) { return pe.nlepenerrs ? pe.nlepestk[pe.nlepenerrs - 1].nlertcode : 0; }

using testsupport::FileStream;

TEST(DiagStreams, FileStreamOpensOnFirstWriteAndTruncates) {
  testsupport::temp_dir t;
  spit(t / "log", "old contents");
  FileStream s(t.path().string(), "log");
  ASSERT_NE(nullptr, s.h);
  EXPECT_EQ("old contents", slurp(s.path()));  // nothing happens before the first write
  nlepe pe = {};
  // A flush does not open the file; only a write or an explicit open does.
  EXPECT_EQ(NLDS_ERR_NOTOPEN, nldsflush(&pe, s.h));
  // Drops the error just provoked, so that the count of 0 checked further down covers the calls
  // that should succeed.
  pe = {};
  EXPECT_EQ(0, nldswrite(&pe, s.h, "one ", 4));
  EXPECT_EQ(0, nldsfprintf(&pe, s.h, "%s=%d\n", "two", 2));
  EXPECT_EQ(0, nldsflush(&pe, s.h));
  EXPECT_EQ("one two=2\n", slurp(s.path()));
  // After a close, the next write appends instead of truncating.
  EXPECT_EQ(0, nldsclose(&pe, s.h));
  EXPECT_EQ(0, nldswrite(&pe, s.h, "three", 5));
  EXPECT_EQ(0, nldsclose(&pe, s.h));
  EXPECT_EQ("one two=2\nthree", slurp(s.path()));
  EXPECT_EQ(0, pe.nlepenerrs);
  uint16_t kind = 0;
  // A value the call would not return, so the 0 below proves that it was written.
  uint8_t attr = 9;
  nldsif info;
  EXPECT_EQ(0, nldsinfo(&pe, s.h, &kind, &attr, &info));
  EXPECT_EQ(NLDS_KIND_FILE, kind);
  EXPECT_EQ(0, attr);
  EXPECT_EQ(s.path(), std::string(info.nldsifname));
  EXPECT_EQ(s.path().size(), info.nldsiflen);
}

TEST(DiagStreams, AppendAttributeNeverTruncates) {
  testsupport::temp_dir t;
  spit(t / "log", "kept;");
  FileStream s(t.path().string(), "log", NLDS_ATTR_APPEND);
  nlepe pe = {};
  EXPECT_EQ(0, nldsfprintf(&pe, s.h, "%d;", 1));
  // The close makes the next write open the file again, the point at which a plain stream and an
  // appending one might differ.
  EXPECT_EQ(0, nldsclose(&pe, s.h));
  EXPECT_EQ(0, nldsfprintf(&pe, s.h, "%d;", 2));
  EXPECT_EQ(0, nldsflush(&pe, s.h));
  EXPECT_EQ("kept;1;2;", slurp(s.path()));
}

TEST(DiagStreams, ReadsKeepTheirOwnPositionBesideWrites) {
  testsupport::temp_dir t;
  FileStream s(t.path().string(), "rw");
  nlepe pe = {};
  ASSERT_EQ(0, nldswrite(&pe, s.h, "abcdef", 6));
  char buf[8] = {};
  size_t n = 0;
  // Reading begins at the start of the file although six bytes were just written, and it sees them
  // without a flush in between.
  ASSERT_EQ(0, nldsread(&pe, s.h, buf, 4, &n));
  EXPECT_EQ("abcd", std::string(buf, n));
  ASSERT_EQ(0, nldswrite(&pe, s.h, "GH", 2));  // still at the end
  ASSERT_EQ(0, nldsread(&pe, s.h, buf, sizeof buf, &n));
  // The read position stayed at 4, so the rest is "ef" followed by the new "GH". Getting 4 bytes
  // where 8 were asked for is a success.
  EXPECT_EQ("efGH", std::string(buf, n));
  // Nothing left to read.
  EXPECT_EQ(NLDS_ERR_FREAD, nldsread(&pe, s.h, buf, sizeof buf, &n));
  // The count is reset at the end of the file and does not keep the 4 of the previous read.
  EXPECT_EQ(0u, n);
  EXPECT_EQ(NLEPE_FAC_OS, pe.nlepesemfi);
  EXPECT_EQ(34, pe.nlepesrc.slercoer);
  // The failed read must not block later writes or move the place where they go.
  EXPECT_EQ(0, nldswrite(&pe, s.h, "!", 1));
  EXPECT_EQ(0, nldsflush(&pe, s.h));
  EXPECT_EQ("abcdefGH!", slurp(s.path()));
}

TEST(DiagStreams, FileStopsAtItsMaximumSize) {
  testsupport::temp_dir t;
  FileStream s(t.path().string(), "capped", 0, 5);
  nlepe pe = {};
  EXPECT_EQ(0, nldswrite(&pe, s.h, "1234", 4));
  // The limit is tested before a write, not during it: 4 is below 5, so both bytes go out and the
  // file ends at 6. A file can thus pass its maximum by the length of one write.
  EXPECT_EQ(0, nldswrite(&pe, s.h, "56", 2));  // starts below the limit
  EXPECT_EQ(NLDS_ERR_FMAX, nldswrite(&pe, s.h, "7", 1));
  // Formatted output is held to the same limit as plain writes.
  EXPECT_EQ(NLDS_ERR_FMAX, nldsfprintf(&pe, s.h, "%d", 8));
  EXPECT_EQ(NLDS_ERR_FMAX, top(pe));
  EXPECT_EQ(0, nldsflush(&pe, s.h));
  EXPECT_EQ("123456", slurp(s.path()));
}

TEST(DiagStreams, DestroyClosesAnOpenStreamAndNullsThePointer) {
  testsupport::temp_dir t;
  nlfn fn = {};
  std::string dir = t.path().string();
  // The description holds pointers with separate lengths. dir has to outlive the nldsinit call
  // that reads it.
  fn.nlfndname = dir.c_str();
  fn.nlfndsize = static_cast<uint32_t>(dir.size());
  fn.nlfnsname = "Trace";
  fn.nlfnssize = 5;
  fn.nlfnename = "trc";
  fn.nlfnesize = 3;
  nlepe pe = {};
  nldsh *h = nullptr;
  ASSERT_EQ(0, nldsinit(&pe, &h, nullptr, NLDS_KIND_FILE, 0, &fn));
  ASSERT_EQ(0, nldsfprintf(&pe, h, "buffered %d", 1));
  EXPECT_EQ(0, nldsdestroy(&pe, &h));
  EXPECT_EQ(nullptr, h);
  // "Trace" and "trc" become "trace.trc": the name is put in lower case and the dot is added. The
  // text was never flushed by the test, so it is the destroy that brought it to disk.
  EXPECT_EQ("buffered 1", slurp(t / "trace.trc"));
  // The first destroy set h to null, so a repeated one is reported and not carried out on freed
  // memory.
  EXPECT_EQ(NLDS_ERR_NOSTREAM, nldsdestroy(&pe, &h));
  EXPECT_EQ(NLDS_ERR_NOSTREAM, top(pe));
  EXPECT_EQ(NLDS_ERR_NOSTREAM, nldsdestroy(&pe, nullptr));
}

TEST(DiagStreams, CreationFailures) {
  nlepe pe = {};
  nldsh *h = nullptr;
  struct Case {
    const char *label;
    nldsh **out;
    uint32_t kinds;
    int32_t want;
  } cases[] = {
      {"no out pointer", nullptr, NLDS_KIND_STDOUT, NLDS_ERR_NOSTREAM},
      {"kind 0x08", &h, NLDS_KIND_REJECTED | NLDS_KIND_STDOUT, NLDS_ERR_BADKIND},
      {"no kind", &h, 0x20, NLDS_ERR_NOKIND},
      {"split without its pair", &h, NLDS_KIND_SPLIT, NLDS_ERR_SNOPAIR},
  };
  // The rejected kind fails even when joined with a valid one, and 0x20 matches no kind at all.
  // The record is cleared in each round so that top() shows that round's code.
  for (const Case &c : cases) {
    pe = {};
    EXPECT_EQ(c.want, nldsinit(&pe, c.out, nullptr, c.kinds, 0, nullptr)) << c.label;
    EXPECT_EQ(c.want, top(pe)) << c.label;
    EXPECT_EQ(nullptr, h) << c.label;
  }
  // Out of memory for the handle, the kind's record or the file's name.
  testsupport::temp_dir t;
  std::string dir = t.path().string();
  nlfn fn = {};
  fn.nlfndname = dir.c_str();
  fn.nlfndsize = static_cast<uint32_t>(dir.size());
  fn.nlfnsname = "f";
  fn.nlfnssize = 1;
  nldsh *pair[2] = {nullptr, nullptr};
  struct Mem {
    uint32_t kinds;
    const void *desc;
    // How many allocations nldsinit makes for the kind: the handle and the kind's record, plus the
    // name for a file. A new allocation there needs a higher number here, or its failure goes
    // untested.
    uint32_t allocations;
  } mems[] = {{NLDS_KIND_STDERR, nullptr, 2}, {NLDS_KIND_FILE, &fn, 3}, {NLDS_KIND_SPLIT, pair, 2}};
  for (const Mem &m : mems) {
    for (uint32_t n = 1; n <= m.allocations; ++n) {
      pe = {};
      // Makes the nth allocation from here on fail, so each step of the creation is broken once.
      // The out pointer must stay null every time.
      slallocfailnth(n);
      EXPECT_EQ(NLDS_ERR_NOMEM, nldsinit(&pe, &h, nullptr, m.kinds, 0, m.desc)) << m.kinds << "/" << n;
      EXPECT_EQ(nullptr, h);
    }
    // Switches the failure off again; otherwise it could strike an allocation in a later round or
    // test.
    slallocfailnth(0);
  }
}

TEST(DiagStreams, FileNameAndOpenFailuresKeepTheSystemError) {
  testsupport::temp_dir t;
  nlepe pe = {};
  nldsh *h = nullptr;
  std::string longname(300, 'n');
  nlfn fn = {};
  fn.nlfndname = "/tmp";
  fn.nlfndsize = 4;
  fn.nlfnsname = longname.c_str();
  fn.nlfnssize = static_cast<uint32_t>(longname.size());
  // An overlong name is refused when the stream is created, before any attempt to open the file.
  EXPECT_EQ(NLDS_ERR_FNAME, nldsinit(&pe, &h, nullptr, NLDS_KIND_FILE, 0, &fn));
  EXPECT_EQ(100, pe.nlepesrc.slercoer);
  EXPECT_EQ(NLEPE_FAC_OS, pe.nlepesemfi);

  pe = {};
  std::string missing = t / "no/such/dir";
  fn.nlfndname = missing.c_str();
  fn.nlfndsize = static_cast<uint32_t>(missing.size());
  fn.nlfnsname = "x";
  fn.nlfnssize = 1;
  // A missing directory goes unnoticed here, because creation only builds the name. The error
  // appears with the first write, which opens the file.
  ASSERT_EQ(0, nldsinit(&pe, &h, nullptr, NLDS_KIND_FILE, 0, &fn));
  EXPECT_EQ(NLDS_ERR_FOPEN, nldswrite(&pe, h, "x", 1));
  EXPECT_EQ(16, pe.nlepesrc.slercoer);
  EXPECT_EQ(ENOENT, pe.nlepesrc.slercerrno);
  EXPECT_EQ(NLEPE_FAC_OS, pe.nlepesemfi);
  // The failed open leaves the stream closed, so a close has nothing to do and says so, while the
  // destroy still succeeds.
  EXPECT_EQ(NLDS_ERR_NOTOPEN, nldsclose(&pe, h));
  EXPECT_EQ(0, nldsdestroy(&pe, &h));

  // Without a description the stream has no name and cannot open.
  pe = {};
  ASSERT_EQ(0, nldsinit(&pe, &h, nullptr, NLDS_KIND_FILE, 0, nullptr));
  EXPECT_EQ(NLDS_ERR_FOPEN, nldsopen(&pe, h));
  EXPECT_EQ(0, nldsdestroy(&pe, &h));
}

TEST(DiagStreams, UnregisteredStreamsAndEndOfStream) {
  nlepe pe = {};
  // A zeroed handle that never went through nldsinit. It is told apart from a null handle, which
  // has its own code.
  nldsh bare = {};
  char b[4];
  size_t n;
  EXPECT_EQ(NLDS_ERR_NOTREG, nldswrite(&pe, &bare, "x", 1));
  EXPECT_EQ(NLDS_ERR_NOTREG, nldsread(&pe, &bare, b, 4, &n));
  EXPECT_EQ(NLDS_ERR_NOSTREAM, nldsopen(&pe, nullptr));
  EXPECT_EQ(NLDS_ERR_NOSTREAM, nldsc1(&pe, nullptr, 0));
  EXPECT_EQ(NLDS_ERR_NOSTREAM, top(pe));
  // The four failing calls above each added one entry, the oldest at index 0.
  EXPECT_EQ(4, pe.nlepenerrs);
  EXPECT_EQ(NLDS_ERR_NOTREG, pe.nlepestk[0].nlertcode);
  nldsh *bareptr = &bare;
  // The handle lives on the stack, so it has to be rejected before anything tries to free it.
  EXPECT_EQ(NLDS_ERR_NOTREG, nldsdestroy(&pe, &bareptr));
  EXPECT_EQ(NLDS_ERR_NOTEND, nldsend(nullptr));

  nldsh *out = nullptr, *err = nullptr;
  ASSERT_EQ(0, nldsinit(&pe, &out, nullptr, NLDS_KIND_STDOUT | NLDS_KIND_FILE, 0, nullptr));
  ASSERT_EQ(0, nldsinit(&pe, &err, nullptr, NLDS_KIND_STDERR, 0, nullptr));
  // 0 means at the end. A stream that includes an unopened file counts as ended, as the plain file
  // stream below does before its first write.
  EXPECT_EQ(0, nldsend(out));
  EXPECT_EQ(NLDS_ERR_NOTEND, nldsend(err));
  EXPECT_EQ(NLDS_ERR_NOREAD, nldsread(&pe, err, b, sizeof b, &n));
  nldsdestroy(&pe, &out);
  nldsdestroy(&pe, &err);

  testsupport::temp_dir t;
  FileStream s(t.path().string(), "e");
  EXPECT_EQ(0, nldsend(s.h));  // not open yet
  ASSERT_EQ(0, nldswrite(&pe, s.h, "ab", 2));
  EXPECT_EQ(NLDS_ERR_NOTEND, nldsend(s.h));
}

TEST(DiagStreams, StandardOutputAndErrorWriteToTheProcessStreams) {
  testsupport::temp_dir t;
  std::string outf = t / "out", errf = t / "err";
  expect_in_child([&] {
    FILE *o = fopen(outf.c_str(), "w");
    FILE *e = fopen(errf.c_str(), "w");
    // Descriptors 1 and 2 now lead to the two files. Doing this in the child leaves the test
    // runner's own output alone.
    CHILD_CHECK(o && e && dup2(fileno(o), 1) == 1 && dup2(fileno(e), 2) == 2);
    nlepe pe = {};
    nldsh *so = nullptr, *se = nullptr;
    CHILD_CHECK(nldsinit(&pe, &so, nullptr, NLDS_KIND_STDOUT, 0, nullptr) == 0);
    CHILD_CHECK(nldsinit(&pe, &se, nullptr, NLDS_KIND_STDERR, 0, nullptr) == 0);
    CHILD_CHECK(nldswrite(&pe, so, "to out ", 7) == 0);
    CHILD_CHECK(nldsfprintf(&pe, so, "%d", 1) == 0);
    CHILD_CHECK(nldsfprintf(&pe, se, "to err %d", 2) == 0);
    CHILD_CHECK(nldsdestroy(&pe, &so) == 0);  // flushes, never closes the terminal
    CHILD_CHECK(nldsdestroy(&pe, &se) == 0);
    // Read only after the destroy: output to a regular file is buffered and may not be there
    // earlier.
    CHILD_CHECK(slurp(outf) == "to out 1");
    CHILD_CHECK(slurp(errf) == "to err 2");
    CHILD_CHECK(fcntl(1, F_GETFD) != -1);
    CHILD_CHECK(pe.nlepenerrs == 0);
  });
}

// A terminal stream told to format into the error record writes into its
// text buffer, never past the capacity the record gives for it.
TEST(DiagStreams, FormattedWriteIntoTheRecordBufferIsBounded) {
  char area[32];
  memset(area, '#', sizeof area);
  nlepe pe = {};
  pe.nlepe_buf = area;
  // Smaller than the area, so that an overrun lands in the '#' bytes and can be seen.
  pe.nlepe_bsize = 10;
  nldsh *h = nullptr;
  ASSERT_EQ(0, nldsinit(&pe, &h, nullptr, NLDS_KIND_STDERR, 0, nullptr));
  // Sends formatted output to the record's buffer from here on, not to standard error.
  h->nldshuseapi = NLDS_USEAPI_BUF;
  EXPECT_EQ(0, nldsfprintf(&pe, h, "error %d: %s", 12345, "a long explanation"));
  // Ten bytes leave room for nine characters and the terminator, so "error 12345: ..." stops after
  // the 3. The call still answers 0; the cut is not reported as an error.
  EXPECT_STREQ("error 123", area);
  EXPECT_EQ(9, pe.nlepe_blen);
  for (size_t i = 10; i < sizeof area; ++i) EXPECT_EQ('#', area[i]) << i;
  // Without a buffer the formatted write fails with the kind's code.
  nlepe none = {};
  EXPECT_EQ(NLDS_ERR_ERRVFP, nldsfprintf(&none, h, "%d", 1));
  EXPECT_EQ(NLDS_ERR_ERRVFP, top(none));
  EXPECT_EQ(0, nldsdestroy(&pe, &h));
  nldsh *o = nullptr;
  ASSERT_EQ(0, nldsinit(&pe, &o, nullptr, NLDS_KIND_STDOUT, 0, nullptr));
  o->nldshuseapi = NLDS_USEAPI_BUF;
  // The same missing buffer gives a different code here, because each kind has its own.
  EXPECT_EQ(NLDS_ERR_OUTVFP, nldsfprintf(&none, o, "%d", 1));
  EXPECT_EQ(0, nldsdestroy(&pe, &o));
}

TEST(DiagStreams, SplitStreamWritesBothMembersInOrder) {
  testsupport::temp_dir t;
  FileStream a(t.path().string(), "a"), b(t.path().string(), "b");
  nldsh *pair[2] = {a.h, b.h};
  nlepe pe = {};
  nldsh *s = nullptr;
  ASSERT_EQ(0, nldsinit(&pe, &s, nullptr, NLDS_KIND_SPLIT, 0, pair));
  // With both members still unopened the answer is the plain NOTOPEN, not the split stream's own
  // flush error.
  EXPECT_EQ(NLDS_ERR_NOTOPEN, nldsflush(&pe, s));  // nothing written yet
  EXPECT_EQ(0, nldswrite(&pe, s, "w;", 2));
  EXPECT_EQ(0, nldsfprintf(&pe, s, "%s-%d;", "f", 3));
  EXPECT_EQ(0, nldsflush(&pe, s));
  EXPECT_EQ("w;f-3;", slurp(a.path()));
  EXPECT_EQ("w;f-3;", slurp(b.path()));
  char buf[4];
  size_t n;
  // A split stream is for output only, even when both members are files that could be read.
  EXPECT_EQ(NLDS_ERR_NOREAD, nldsread(&pe, s, buf, sizeof buf, &n));
  nldsh *members[2] = {nullptr, nullptr};
  uint16_t kind = 0;
  EXPECT_EQ(0, nldsinfo(&pe, s, &kind, nullptr, members));
  EXPECT_EQ(NLDS_KIND_SPLIT, kind);
  EXPECT_EQ(a.h, members[0]);
  EXPECT_EQ(b.h, members[1]);
  // Destroying the split stream leaves its members to their owners.
  EXPECT_EQ(0, nldsdestroy(&pe, &s));
  // The member's handle still works, so the split stream only borrowed it. The owner must keep its
  // members alive for as long as the split stream uses them.
  EXPECT_EQ(0, nldswrite(&pe, a.h, "+", 1));
}

// Output lost on either side fails the split stream's call; the other
// member is still written.
TEST(DiagStreams, SplitStreamReportsAFailureOfEitherMember) {
  testsupport::temp_dir t;
  for (int broken = 0; broken < 2; ++broken) {
    FileStream good(t.path().string(), "good" + std::to_string(broken));
    nldsh unregistered = {};
    nldsh *pair[2] = {good.h, &unregistered};
    // Puts the bad member first in one round and second in the other. With the bad one first, the
    // good one is reached only if the split stream carries on after a failure.
    if (broken == 0) std::swap(pair[0], pair[1]);
    nlepe pe = {};
    nldsh *s = nullptr;
    ASSERT_EQ(0, nldsinit(&pe, &s, nullptr, NLDS_KIND_SPLIT, 0, pair));
    EXPECT_EQ(NLDS_ERR_SWRITE, nldswrite(&pe, s, "x", 1)) << broken;
    // The split stream's code is pushed last, above whatever the failing member left on the
    // record.
    EXPECT_EQ(NLDS_ERR_SWRITE, top(pe));
    EXPECT_EQ(NLDS_ERR_SVFP, nldsfprintf(&pe, s, "%d", 7)) << broken;
    EXPECT_EQ(NLDS_ERR_SFLUSH, nldsflush(&pe, s)) << broken;
    EXPECT_EQ(0, nldsflush(&pe, good.h));
    // Both the plain "x" and the formatted "7" arrived, although each call reported a failure.
    EXPECT_EQ("x7", slurp(good.path()));
    // Closing flushes, which fails again; the stream still goes.
    EXPECT_EQ(NLDS_ERR_SFLUSH, nldsdestroy(&pe, &s));
    EXPECT_EQ(nullptr, s);
  }
}

}  // namespace
