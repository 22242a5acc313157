// The file-backed tape interface: where pieces live, what one open piece
// allows, block transfers, removal, information, initialisation and the
// trace. Its state is process-wide, so every test runs in a child.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/child_check.h"
#include "kernel/file_layers_support.h"
#include "kernel/tape/tape_interface.h"
#include "kernel/tape/tape_internal.h"

namespace {

using filetest::read_bytes;
using filetest::read_text;
using filetest::temp_dir;

// Passed as the block size to each sbtopen here. sbtread and sbtwrite take no length, so a buffer
// given to them must hold at least this many bytes.
constexpr uint32_t kBlock = 512;

// Byte i is seed + 7 * i, cut to eight bits: seed 5 gives 5, 12, 19 and so on. Two different seeds
// differ at every index, so a block that comes back in the wrong place cannot compare equal.
std::vector<uint8_t> pattern(uint8_t seed, size_t n = kBlock) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// Initialises the interface with a trace file; answers its path.
std::string init_traced(const temp_dir& dir) {
  const std::string trace = dir / "sbt.trc";
  // The list has no count; the SBT_LIST_END entry is what stops sbtinit from reading on. The trace
  // path is lent as a bare pointer into the local string, which has to stay alive during the call.
  const sbtinitent input[] = {{SBT_INIT_TRACE, {.sbtinittrace = trace.c_str()}},
                              {SBT_LIST_END, {.sbtinittrace = nullptr}}};
  sbterr e = {0, 0};
  const sbtinitent* answer = nullptr;
  CHILD_CHECK(sbtinit(&e, input, &answer) == 0);
  return trace;
}

// Builds the expected trace line with the calling process's id: in process 4242 it starts with
// "(4242) JXB-sbt: ". It must therefore be called in the same child that produced the trace. The
// caller supplies the closing newline.
std::string line(const char* message) {
  return "(" + std::to_string(getpid()) + ") JXB-sbt: " + message;
}

// Writes the blocks as a new piece and closes it.
void write_piece(const char* name, const std::vector<std::vector<uint8_t>>& blocks) {
  // Each block must be kBlock bytes long, because sbtwrite is told no size. The close at the end
  // matters too: only one piece can be open at a time, so without it the next sbtopen in the test
  // would be refused.
  sbterr e = {0, 0};
  const int32_t h = sbtopen(&e, name, SBT_MODE_WRITE, kBlock, nullptr);
  CHILD_CHECK(h >= 0);
  for (const auto& b : blocks) CHILD_CHECK(sbtwrite(&e, h, b.data()) == 0);
  CHILD_CHECK(sbtclose(&e, h, 0) == 0);
}

TEST(TapeInterface, RelativePiecesLieInBackupDirAbsoluteOnesWhereTheyAre) {
  expect_in_child([] {
    temp_dir b, x;
    setenv("BACKUP_DIR", b.path().c_str(), 1);
    write_piece("p1", {pattern(1)});
    CHILD_CHECK(read_bytes(b / "p1") == pattern(1));
    const std::string p2 = x / "p2";
    write_piece(p2.c_str(), {pattern(2)});
    CHILD_CHECK(read_bytes(p2) == pattern(2));
    // Had the absolute name been put under BACKUP_DIR as well, the piece would lie at b followed
    // by x's path. relative_path() drops the leading slash; joining an absolute path with the /
    // operator would discard b and look in x itself.
    CHILD_CHECK(!filetest::fs::exists(b.path() / x.path().relative_path()));
  });
}

TEST(TapeInterface, BlocksComeBackInOrderAndThenTheEnd) {
  expect_in_child([] {
    temp_dir d;
    const std::string p = d / "piece";
    write_piece(p.c_str(), {pattern(1), pattern(2), pattern(3)});
    // Three blocks make exactly 1536 bytes, so the file holds the blocks alone, with no header or
    // trailer around them.
    CHILD_CHECK(read_bytes(p).size() == 3 * kBlock);
    sbterr e = {0, 0};
    const int32_t h = sbtopen(&e, p.c_str(), SBT_MODE_READ, kBlock, nullptr);
    CHILD_CHECK(h >= 0);
    std::vector<uint8_t> buf(kBlock);
    for (uint8_t seed = 1; seed <= 3; ++seed) {
      CHILD_CHECK(sbtread(&e, h, buf.data()) == 0);
      CHILD_CHECK(buf == pattern(seed));
    }
    // The end is not announced with the last block. It takes one more read, which fails with a
    // code of its own, so a caller must look at sbtercode to tell the end from a real error.
    CHILD_CHECK(sbtread(&e, h, buf.data()) == -1);
    CHILD_CHECK(e.sbtercode == SBT_ERR_END_OF_PIECE);
    CHILD_CHECK(sbtclose(&e, h, 0) == 0);
  });
}

TEST(TapeInterface, AShortLastBlockIsReadThenTheEnd) {
  expect_in_child([] {
    temp_dir d;
    const std::string p = d / "short";
    // 612 bytes: one full block of 512 and a rest of 100.
    std::vector<uint8_t> content = pattern(5, kBlock + 100);
    filetest::write_bytes(p, content);
    sbterr e = {0, 0};
    const int32_t h = sbtopen(&e, p.c_str(), SBT_MODE_READ, kBlock, nullptr);
    std::vector<uint8_t> buf(kBlock, 0);
    CHILD_CHECK(sbtread(&e, h, buf.data()) == 0);
    // The short block still answers 0, and the call has no way to say how many bytes arrived. That
    // is why only the first 100 bytes of the buffer are compared afterwards.
    CHILD_CHECK(sbtread(&e, h, buf.data()) == 0);
    CHILD_CHECK(std::equal(buf.begin(), buf.begin() + 100, content.begin() + kBlock));
    CHILD_CHECK(sbtread(&e, h, buf.data()) == -1 && e.sbtercode == SBT_ERR_END_OF_PIECE);
  });
}

TEST(TapeInterface, ASecondOpenFailsAndIsTraced) {
  expect_in_child([] {
    temp_dir d;
    const std::string trace = init_traced(d);
    sbterr e = {0, 0};
    const std::string p1 = d / "p1", p2 = d / "p2";
    const int32_t h = sbtopen(&e, p1.c_str(), SBT_MODE_WRITE, kBlock, nullptr);
    CHILD_CHECK(h >= 0);
    CHILD_CHECK(sbtopen(&e, p2.c_str(), SBT_MODE_WRITE, kBlock, nullptr) == -1);
    CHILD_CHECK(e.sbtercode == SBT_ERR_OPEN_STATE);
    // The refusal has to come before the file is created; otherwise a failed open would leave an
    // empty p2 behind, and the retry at the end would hit an existing piece.
    CHILD_CHECK(!filetest::fs::exists(p2));
    // The whole trace is compared, which also shows that the successful open of p1 wrote no line.
    CHILD_CHECK(read_text(trace) == line("sbtinit: initializing SBT API\n") +
                                        line("sbtopen: a file is already open\n"));
    // Closing p1 frees the single slot, after which the same open of p2 succeeds.
    CHILD_CHECK(sbtclose(&e, h, 0) == 0);
    CHILD_CHECK(sbtopen(&e, p2.c_str(), SBT_MODE_WRITE, kBlock, nullptr) >= 0);
  });
}

TEST(TapeInterface, AnExistingPieceIsNeverOverwritten) {
  expect_in_child([] {
    temp_dir d;
    const std::string p = d / "kept";
    write_piece(p.c_str(), {pattern(9)});
    sbterr e = {0, 0};
    CHILD_CHECK(sbtopen(&e, p.c_str(), SBT_MODE_WRITE, kBlock, nullptr) == -1);
    CHILD_CHECK(e.sbtercode == SBT_ERR_EXISTS);
    // The content is read back because a file truncated before the refusal would also have given
    // the right error code.
    CHILD_CHECK(read_bytes(p) == pattern(9));
  });
}

TEST(TapeInterface, OpenFailuresMapToTheirNumbers) {
  expect_in_child([] {
    temp_dir d;
    sbterr e = {0, 0};
    const std::string missing = d / "missing";
    CHILD_CHECK(sbtopen(&e, missing.c_str(), SBT_MODE_READ, kBlock, nullptr) == -1);
    CHILD_CHECK(e.sbtercode == SBT_ERR_NOTFOUND);
    // Created in a directory that does not exist.
    CHILD_CHECK(sbtopen(&e, (d / "no/such").c_str(), SBT_MODE_WRITE, kBlock, nullptr) == -1);
    // A missing parent directory gets the same number as a missing piece, although this open was
    // for writing.
    CHILD_CHECK(e.sbtercode == SBT_ERR_NOTFOUND);
    // Any other failure, with its errno.
    filetest::write_bytes(d / "plain", {1});
    // "plain" is a regular file used as a directory, so the system answers ENOTDIR. That is
    // neither "not found" nor "exists" and falls to the general number.
    CHILD_CHECK(sbtopen(&e, (d / "plain/x").c_str(), SBT_MODE_WRITE, kBlock, nullptr) == -1);
    CHILD_CHECK(e.sbtercode == SBT_ERR_OPEN && e.sbtererrno == ENOTDIR);
  });
}

TEST(TapeInterface, ARelativeNameNeedsBackupDir) {
  expect_in_child([] {
    temp_dir d;
    const std::string trace = init_traced(d);
    // Unset, and set but empty (which would put pieces at the root).
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
      if (value == nullptr) {
        unsetenv("BACKUP_DIR");
      } else {
        setenv("BACKUP_DIR", value, 1);
      }
      // Clears the lines of sbtinit or of the previous round, so that the comparison below sees
      // this round alone. It relies on the trace being opened again by its path after the removal;
      // a descriptor kept open would go on writing to the deleted file.
      filetest::fs::remove(trace);
      sbterr e = {0, 0};
      CHILD_CHECK(sbtopen(&e, "rel", SBT_MODE_WRITE, kBlock, nullptr) == -1);
      CHILD_CHECK(e.sbtercode == SBT_ERR_OPEN_STATE);
      // The same name failure has a different number in each call: open, remove and information
      // each report their own.
      CHILD_CHECK(sbtremove(&e, "rel", nullptr) == -1 && e.sbtercode == SBT_ERR_REMOVE_NAME);
      // A name that cannot be resolved gives a null list here, unlike a missing piece, which gives
      // a list with an empty string.
      CHILD_CHECK(sbtinfo(&e, "rel", nullptr) == nullptr && e.sbtercode == SBT_ERR_INFO_NAME);
      const std::string once = line("sbtpvt_tfn: BACKUP_DIR not set.\n");
      // Each of the three calls resolves the name once and so leaves one line.
      CHILD_CHECK(read_text(trace) == once + once + once);
    }
    CHILD_CHECK(!filetest::fs::exists("/rel"));
  });
}

TEST(TapeInterface, APathOf513CharactersIsTooLong) {
  expect_in_child([] {
    temp_dir d;
    const std::string trace = init_traced(d);
    const std::string dir = d.path().string();
    setenv("BACKUP_DIR", dir.c_str(), 1);
    // BACKUP_DIR "/" name: 512 characters fit, 513 do not.
    const std::string fits(512 - dir.size() - 1, 'n');
    const std::string too_long(513 - dir.size() - 1, 'n');
    char path[SBT_PATH_SIZE];
    CHILD_CHECK(sbtpvt_tfn(fits.c_str(), path, sizeof path) == 0);
    CHILD_CHECK(std::string(path) == dir + "/" + fits);
    CHILD_CHECK(sbtpvt_tfn(too_long.c_str(), path, sizeof path) == -1);
    // The slash and 512 letters make 513 characters. An absolute name does not use BACKUP_DIR but
    // is held to the same limit.
    const std::string absolute = "/" + std::string(512, 'a');
    CHILD_CHECK(sbtpvt_tfn(absolute.c_str(), path, sizeof path) == -1);
    CHILD_CHECK(read_text(trace) == line("sbtinit: initializing SBT API\n") +
                                        line("sbtpvt_tfn: backup file name too long.\n") +
                                        line("sbtpvt_tfn: backup file name too long.\n"));
  });
}

TEST(TapeInterface, AppendingWithinASize) {
  struct Case {
    const char* dst;
    const char* src;
    // The size of the whole destination, terminator included: "ab" and "cd" need 2 + 2 + 1 = 5.
    // With "cde" only two places are free before the terminator, so the e is dropped and the
    // answer is -1.
    size_t size;
    const char* result;
    int32_t answer;
  };
  const Case cases[] = {
      {"ab", "cd", 5, "abcd", 0},   // exactly fits
      {"ab", "cde", 5, "abcd", -1}, // cut, terminator in the last place
      {"abcd", "e", 5, "abcd", -1}, // already full
      {"", "", 1, "", -1},          // room for the terminator only: full
      {"", "x", 2, "x", 0},
  };
  for (const Case& c : cases) {
    // Larger than any size in the table, so the limit under test is the one passed in and not the
    // array's own end.
    char buf[8] = {};
    strcpy(buf, c.dst);
    EXPECT_EQ(sbtpvt_strscat(buf, c.src, c.size), c.answer) << c.dst << "+" << c.src;
    EXPECT_STREQ(buf, c.result);
  }
}

TEST(TapeInterface, CallsWithoutTheOpenPieceFailAndAreTraced) {
  expect_in_child([] {
    temp_dir d;
    const std::string trace = init_traced(d);
    std::vector<uint8_t> buf(kBlock);
    sbterr e = {0, 0};
    // Nothing open.
    CHILD_CHECK(sbtwrite(&e, 3, buf.data()) == -1 && e.sbtercode == SBT_ERR_WRITE_STATE);
    CHILD_CHECK(sbtread(&e, 3, buf.data()) == -1 && e.sbtercode == SBT_ERR_READ_STATE);
    CHILD_CHECK(sbtclose(&e, 3, 0) == -1 && e.sbtercode == SBT_ERR_CLOSE_STATE);
    // Open, but another handle.
    const int32_t h = sbtopen(&e, (d / "p").c_str(), SBT_MODE_WRITE, kBlock, nullptr);
    // h + 1 is certain to differ from the open handle, whatever number sbtopen chose.
    CHILD_CHECK(sbtwrite(&e, h + 1, buf.data()) == -1 && e.sbtercode == SBT_ERR_WRITE_STATE);
    CHILD_CHECK(sbtread(&e, h + 1, buf.data()) == -1 && e.sbtercode == SBT_ERR_READ_STATE);
    CHILD_CHECK(sbtclose(&e, h + 1, 0) == -1 && e.sbtercode == SBT_ERR_CLOSE_STATE);
    // The error code is the same whether nothing is open or the handle is wrong; only the trace
    // text tells the two apart. The lines stand in the order of the calls.
    CHILD_CHECK(read_text(trace) ==
                line("sbtinit: initializing SBT API\n") + line("sbtwrite: no file is open\n") +
                    line("sbtread: no file is open\n") + line("sbtclose: no file is open\n") +
                    line("sbtwrite: client handle does not match API handle\n") +
                    line("sbtread: client handle does not match API handle\n") +
                    line("sbtclose: client handle does not match API handle\n"));
    // The refused close must not have touched the open piece: its real handle still closes it.
    CHILD_CHECK(sbtclose(&e, h, 0) == 0);
  });
}

TEST(TapeInterface, ReadingAPieceOpenedForWritingFails) {
  expect_in_child([] {
    temp_dir d;
    sbterr e = {0, 0};
    const int32_t h = sbtopen(&e, (d / "w").c_str(), SBT_MODE_WRITE, kBlock, nullptr);
    std::vector<uint8_t> buf(kBlock);
    CHILD_CHECK(sbtread(&e, h, buf.data()) == -1);
    // The handle is the right one, so the state check passes and the system's read fails on a
    // descriptor opened for writing only. Hence SBT_ERR_READ with an errno, not
    // SBT_ERR_READ_STATE.
    CHILD_CHECK(e.sbtercode == SBT_ERR_READ && e.sbtererrno == EBADF);
  });
}

TEST(TapeInterface, RemovingPieces) {
  expect_in_child([] {
    temp_dir d;
    sbterr e = {0, 0};
    const std::string p = d / "gone";
    write_piece(p.c_str(), {pattern(1)});
    CHILD_CHECK(sbtremove(&e, p.c_str(), nullptr) == 0);
    CHILD_CHECK(!filetest::fs::exists(p));
    CHILD_CHECK(sbtremove(&e, p.c_str(), nullptr) == -1 && e.sbtercode == SBT_ERR_NO_PIECE);
    filetest::fs::create_directory(d / "dir");
    CHILD_CHECK(sbtremove(&e, (d / "dir").c_str(), nullptr) == -1);
    // EISDIR is what Linux answers when a directory is unlinked; other systems may use another
    // errno.
    CHILD_CHECK(e.sbtercode == SBT_ERR_REMOVE && e.sbtererrno == EISDIR);
  });
}

TEST(TapeInterface, InformationNamesTheDeviceNumber) {
  expect_in_child([] {
    temp_dir d;
    sbterr e = {0, 0};
    const std::string p = d / "described";
    write_piece(p.c_str(), {pattern(1)});
    struct stat st;
    CHILD_CHECK(stat(p.c_str(), &st) == 0);
    const char* const* info = sbtinfo(&e, p.c_str(), nullptr);
    // The answer is a list of strings ended by a null pointer, here with a single entry.
    CHILD_CHECK(info != nullptr && info[1] == nullptr);
    // The device number is cut to 32 bits and printed as signed: 0x80000001 would read
    // -2147483647. Printing st_dev directly would differ for such values.
    CHILD_CHECK(std::string(info[0]) ==
                std::to_string(static_cast<int32_t>(static_cast<uint32_t>(st.st_dev))));
  });
}

TEST(TapeInterface, AMissingPieceAnswersAnEmptyDeviceNumber) {
  expect_in_child([] {
    temp_dir d;
    sbterr e = {0, 0};
    const std::string p = d / "described";
    write_piece(p.c_str(), {pattern(1)});
    CHILD_CHECK(sbtinfo(&e, p.c_str(), nullptr) != nullptr);
    // The text of the piece asked before must not be handed out again.
    for (const std::string& name : {d / "missing", d / "described/below"}) {
      // The second name passes through a regular file as if it were a directory. That counts as a
      // missing piece too, not as an error of another kind.
      const char* const* info = sbtinfo(&e, name.c_str(), nullptr);
      CHILD_CHECK(info != nullptr && info[1] == nullptr);
      CHILD_CHECK(e.sbtercode == SBT_ERR_NO_PIECE);
      CHILD_CHECK(std::string(info[0]).empty());
    }
  });
}

TEST(TapeInterface, InitialisationAnswersTheVersions) {
  expect_in_child([] {
    sbterr e = {0, 0};
    // A list may consist of its end marker alone; initialisation without a trace is valid.
    const sbtinitent end[] = {{SBT_LIST_END, {.sbtinittrace = nullptr}}};
    const sbtinitent* answer = nullptr;
    CHILD_CHECK(sbtinit(&e, end, &answer) == 0);
    // The type says which member of sbtinitval holds the value, so it is checked before the
    // version is read.
    CHILD_CHECK(answer[0].sbtinittype == SBT_INIT_API_VERSION);
    CHILD_CHECK(answer[0].sbtinitval.sbtinitversion == 0x101);
    CHILD_CHECK(answer[1].sbtinittype == SBT_INIT_MMS_VERSION);
    CHILD_CHECK(answer[1].sbtinitval.sbtinitversion == 0x08000500);
    CHILD_CHECK(answer[2].sbtinittype == SBT_LIST_END);
  });
}

TEST(TapeInterface, EveryInitialisationSetsTheTraceAgain) {
  expect_in_child([] {
    temp_dir d;
    const std::string trace = init_traced(d);
    sbterr e = {0, 0};
    const sbtinitent end[] = {{SBT_LIST_END, {.sbtinittrace = nullptr}}};
    const sbtinitent* answer = nullptr;
    // This list names no trace, which switches off the one set before. Neither this initialisation
    // nor the failing write below adds a line to the old file.
    CHILD_CHECK(sbtinit(&e, end, &answer) == 0);
    std::vector<uint8_t> buf(kBlock);
    CHILD_CHECK(sbtwrite(&e, 3, buf.data()) == -1);
    CHILD_CHECK(read_text(trace) == line("sbtinit: initializing SBT API\n"));
    // A path longer than 512 characters is refused and leaves no trace.
    const std::string long_path = "/" + std::string(512, 't');
    const sbtinitent input[] = {{SBT_INIT_TRACE, {.sbtinittrace = long_path.c_str()}},
                                {SBT_LIST_END, {.sbtinittrace = nullptr}}};
    CHILD_CHECK(sbtinit(&e, input, &answer) == -1);
    // The successful call above had set answer, so the null shows that a failed initialisation
    // clears it.
    CHILD_CHECK(e.sbtercode == SBT_ERR_TRACE_NAME && answer == nullptr);
  });
}

TEST(TapeInterface, NewFilesGetTheirModesWhateverTheCreationMask) {
  expect_in_child([] {
    // Set before any file is made. Under this mask, plain creation with 0666 or 0664 would end as
    // 0600 in both cases.
    umask(077);
    temp_dir d;
    const std::string trace = init_traced(d);
    const std::string p = d / "moded";
    write_piece(p.c_str(), {pattern(1)});
    CHILD_CHECK(filetest::permissions(trace) == 0666);
    CHILD_CHECK(filetest::permissions(p) == 0664);
    // umask() can only be read by setting it; passing the same value returns the current mask and
    // leaves it unchanged.
    CHILD_CHECK(umask(077) == 077);  // the process's mask was left alone
  });
}

}  // namespace
