// Block files: the header and the size of created files, identification,
// opening with descriptors kept high, single and vector transfers with their
// checks, injected errors, resize, refresh, deletion, and the completion and
// mirror calls that find nothing to do.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/child_check.h"
#include "kernel/blockfile/blockfile.h"
#include "kernel/file_layers_support.h"

namespace {

using filetest::read_bytes;
using filetest::temp_dir;

// Buffers for transfers: 512-byte aligned, freed at the end of the scope.
struct aligned_buffer {
  // The fill covers the SKGFR_ALIGN bytes of slack behind the requested size too, but n leaves
  // them out, so bytes() compares just the size asked for.
  uint8_t* p = nullptr;
  size_t n = 0;
  explicit aligned_buffer(size_t size, uint8_t fill = 0) : n(size) {
    // A test that needs a bad address takes p plus a few bytes, which works because p itself is
    // known to be aligned.
    p = static_cast<uint8_t*>(aligned_alloc(SKGFR_ALIGN, size + SKGFR_ALIGN));
    memset(p, fill, size + SKGFR_ALIGN);
  }
  ~aligned_buffer() { free(p); }
  // The destructor frees p, so a copy would free the same memory twice.
  aligned_buffer(const aligned_buffer&) = delete;
  aligned_buffer& operator=(const aligned_buffer&) = delete;
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(p, p + n); }
};

// The state each test starts from: a context set up by skgfrpini, a wait context, and a temporary
// directory for its files. The calls share the one error record err, so a test has to read it
// before the next call replaces it.
struct Layer {
  skgfrctx ctx;
  skgfrwctx wctx;
  slerc err;
  temp_dir dir;

  Layer() {
    skgfrpini(&err, &ctx, &wctx, nullptr, nullptr);
    EXPECT_EQ(err.slercoer, 0);
  }

  // The outcome is left in err alone. nblocks counts data blocks, and the header comes on top as
  // one more block, except for type 7: 100 blocks of 2048 bytes make a file of 101 * 2048 = 206848
  // bytes.
  void create(const std::string& name, uint32_t type, uint32_t blksize, int32_t nblocks) {
    skgfrcre(&err, &ctx, name.c_str(), name.size(), type, blksize, nblocks);
  }
  // Block size and type are inputs carried in the record, so they are set after the memset and
  // before the call. A blksize of 0 asks for the size to be learned from the file's header. The
  // memset also drops an injection count and the validity mark left by an earlier use of the
  // record.
  int32_t identify(skgfrfib* fib, const std::string& name, uint32_t blksize, uint32_t type = 1) {
    memset(fib, 0, sizeof *fib);
    fib->skgfrfibbsz = blksize;
    fib->skgfrfibtype = type;
    return skgfifi(&err, &ctx, fib, name.c_str(), name.size());
  }
  // Success or failure shows in err alone. Mode 0 opens the file for reading.
  void open(skgfrfib* fib, skgfriov* iov, uint32_t mode = SKGFR_MODE_RDWR) {
    memset(iov, 0, sizeof *iov);
    skgfofi(&err, &ctx, fib, iov, 0, mode);
  }
  // Creates a file of n data blocks, identifies it and opens it for reading
  // and writing; false when a step failed.
  bool open_new(const std::string& name, uint32_t blksize, int32_t n, skgfrfib* fib, skgfriov* iov,
                uint32_t type = 1) {
    // Each step needs the one before it, and err still describes the step that failed. When
    // creation fails, fib and iov have not been touched and hold nothing usable.
    create(name, type, blksize, n);
    if (err.slercoer != 0 || identify(fib, name, blksize, type) != SKGFR_OK) return false;
    open(fib, iov);
    return err.slercoer == 0;
  }
};

// One request with its own status block and error record.
struct Request {
  // The error of the transfer itself, apart from the error record of the Layer that is passed to
  // the call. The status block, the request and the list head all point into this object, so a
  // copy would still refer to the original.
  slerc err;
  // Starts at 0xdead, 57005, so that a small value afterwards proves that the call stored a time
  // here.
  uint32_t elapsed = 0xdead;
  skgfrsb sb;
  skgfrrq rq;
  skgfrlnk head;

  // For a plain transfer len is a number of bytes. For a vector transfer the caller passes a null
  // buf and the number of pairs as len, then stores the array in skgfrrqvec before issuing.
  Request(skgfriov* iov, uint32_t first, void* buf, uint32_t len) {
    memset(&sb, 0, sizeof sb);
    memset(&rq, 0, sizeof rq);
    sb.skgfrsberr = &err;
    sb.skgfrsbelap = &elapsed;
    rq.skgfrrqiov = iov;
    rq.skgfrrqsb = &sb;
    rq.skgfrrqblk = first;
    rq.skgfrrqdata.skgfrrqbuf = buf;
    rq.skgfrrqlen = len;
    // The call takes a circular doubly linked list by its head. With one request the ring has two
    // nodes, and both links of each node point to the other.
    head.skgfrlnknxt = head.skgfrlnkprv = &rq.skgfrrqlnk;
    rq.skgfrrqlnk.skgfrlnknxt = rq.skgfrrqlnk.skgfrlnkprv = &head;
  }
  // The tests see 0 when the request was carried out and 1 when it was refused or failed. The
  // reason is then in this request's own err and sb, not in l.err.
  int32_t issue(Layer& l, uint32_t op) { return skgfqio(&l.err, &l.ctx, &head, op); }
};

// Runs in a child process because the umask belongs to the whole process and would leak into the
// other tests.
TEST(BlockFile, CreatedFileHasItsHeaderAndSize) {
  expect_in_child([] {
    // This mask would cut 0660 down to 0600, so the permission check below shows that creation
    // does not leave the mode to the umask.
    umask(077);
    Layer l;
    const std::string name = l.dir / "data1.dbf";
    l.create(name, 1, 2048, 100);
    CHILD_CHECK(l.err.slercoer == 0);
    const std::vector<uint8_t> file = read_bytes(name);
    CHILD_CHECK(file.size() == 206848);
    // Block size 2048, 100 data blocks, the magic word and the mode of a
    // regular file with permissions 0660, in the host's (little-endian) order.
    const uint8_t golden[20] = {0,    0,    0, 0, 0x00, 0x08, 0, 0, 0x64, 0, 0, 0,
                                0x5d, 0x5c, 0x5b, 0x5a, 0xb0, 0x81, 0, 0};
    CHILD_CHECK(memcmp(file.data(), golden, sizeof golden) == 0);
    // The rest of the header block and all 100 data blocks must read as zero.
    for (size_t i = sizeof golden; i < file.size(); ++i) CHILD_CHECK(file[i] == 0);
    CHILD_CHECK(filetest::permissions(name) == 0660);

    skgfrfib fib;
    CHILD_CHECK(l.identify(&fib, name, 2048) == SKGFR_OK);
    // skgfrfibsize counts the data blocks, while skgfrfibtot includes the header block. The total
    // is therefore the first block number past the end: blocks 1 to 100 are valid here.
    CHILD_CHECK(fib.skgfrfibsize == 100 && fib.skgfrfibpart.skgfrfibtot == 101);
    CHILD_CHECK(fib.skgfrfibpart.skgfrfibhdr == 2048 && fib.skgfrfibosbs == 512);
    // skgfrfibchk holding SKGFR_CHECK marks a record that was identified successfully. The failure
    // tests check that the mark is absent.
    CHILD_CHECK(fib.skgfrfibvmax == 16 && fib.skgfrfibpart.skgfrfibchk == SKGFR_CHECK);
    CHILD_CHECK(fib.skgfrfibnlen == name.size() && name == fib.skgfrfibname);
  });
}

// With a block size of 0 the header supplies its own length, 4096, but the record stays without a
// block size. The data size is then 0 and the total is 2, which leaves block 1 as the one block in
// range.
TEST(BlockFile, IdentifyingWithoutABlockSizeReadsTheHeader) {
  Layer l;
  const std::string name = l.dir / "h.dbf";
  l.create(name, 1, 4096, 3);
  skgfrfib fib;
  ASSERT_EQ(l.identify(&fib, name, 0), SKGFR_OK);
  EXPECT_EQ(fib.skgfrfibpart.skgfrfibhdr, 4096u);
  EXPECT_EQ(fib.skgfrfibsize, 0);
  EXPECT_EQ(fib.skgfrfibpart.skgfrfibtot, 2);

  // Only block 1 is known, at the header's end, whatever its length.
  const std::vector<uint8_t> raw = read_bytes(name);
  std::vector<uint8_t> patched = raw;
  // The data blocks were created as zeros, so a counting pattern, 0 to 255 twice over, proves that
  // the read began at byte 4096.
  for (size_t i = 4096; i < 4096 + 512; ++i) patched[i] = static_cast<uint8_t>(i);
  filetest::write_bytes(name, patched);
  skgfriov iov;
  l.open(&fib, &iov, 0);
  ASSERT_EQ(l.err.slercoer, 0);
  aligned_buffer buf(512);
  Request first(&iov, 1, buf.p, 512);
  EXPECT_EQ(first.issue(l, SKGFR_OP_READ), 0);
  EXPECT_EQ(buf.bytes(), std::vector<uint8_t>(patched.begin() + 4096, patched.begin() + 4096 + 512));
  Request second(&iov, 2, buf.p, 512);
  // The buffer is aligned, so ALIGN with word 3 is about the block, not the memory. Without a
  // block size there is no way to place block 2. A bad buffer gives the same code with word 2.
  EXPECT_EQ(second.issue(l, SKGFR_OP_READ), 1);
  EXPECT_EQ(second.err.slercoer, SKGFR_ERR_ALIGN);
  EXPECT_EQ(second.err.slercose[0], 3u);
  skgfcfi(&l.err, &l.ctx, &iov);
}

// With no data blocks the file is a single 1024-byte header, and both counts come back as -1
// rather than 0 and 1.
TEST(BlockFile, AFileOfItsHeaderAloneHasAnUnknownSize) {
  Layer l;
  const std::string name = l.dir / "one.dbf";
  l.create(name, 1, 1024, 0);
  ASSERT_EQ(read_bytes(name).size(), 1024u);
  skgfrfib fib;
  ASSERT_EQ(l.identify(&fib, name, 1024), SKGFR_OK);
  EXPECT_EQ(fib.skgfrfibsize, -1);
  EXPECT_EQ(fib.skgfrfibpart.skgfrfibtot, -1);
}

TEST(BlockFile, IdentificationFailures) {
  Layer l;
  // 1000 bytes are not a multiple of 512, so the file cannot consist of whole blocks of the size
  // asked for.
  filetest::write_bytes(l.dir / "odd", std::vector<uint8_t>(1000));
  filetest::write_bytes(l.dir / "zeros", std::vector<uint8_t>(1024));
  filetest::write_bytes(l.dir / "tiny", std::vector<uint8_t>(100));
  std::vector<uint8_t> big_block(1024);
  // The magic word is right and the block size is not: 32768 is refused from a header as it is
  // when a caller passes it. This separates the size check from the magic check, which the file of
  // zeros fails.
  const uint32_t magic = SKGFR_MAGIC, wrong = 32768;
  memcpy(big_block.data() + 12, &magic, 4);
  memcpy(big_block.data() + 4, &wrong, 4);
  filetest::write_bytes(l.dir / "badsize", big_block);
  filetest::fs::create_directory(l.dir / "dir");
  ASSERT_EQ(mkfifo((l.dir / "fifo").c_str(), 0600), 0);
  // One failing identification. w0 is the expected first word of the error record, which tells
  // apart causes that share an error code, or for SKGFR_ERR_BLKSIZE repeats the refused size.
  struct Case {
    const char* name;
    uint32_t blksize;
    uint32_t type;
    int32_t result;
    int32_t error;
    uint32_t w0;
  };
  const Case cases[] = {
      {"missing", 512, 1, SKGFR_MISSING, SKGFR_ERR_STAT, 3},
      {"dir", 512, 1, SKGFR_FAILED, SKGFR_ERR_STAT, 4},
      {"fifo", 512, 1, SKGFR_FAILED, SKGFR_ERR_STAT, 4},
      {"odd", 512, 1, SKGFR_FAILED, SKGFR_ERR_SIZE, 1},
      {"zeros", 1000, 1, SKGFR_FAILED, SKGFR_ERR_BLKSIZE, 1000},
      {"zeros", 32768, 1, SKGFR_FAILED, SKGFR_ERR_BLKSIZE, 32768},
      {"zeros", 0, 1, SKGFR_FAILED, SKGFR_ERR_HEADER, 2},
      {"badsize", 0, 1, SKGFR_FAILED, SKGFR_ERR_HEADER, 2},
      {"tiny", 0, 1, SKGFR_FAILED, SKGFR_ERR_HEADER, 1},
      {"zeros", 0, 7, SKGFR_FAILED, SKGFR_ERR_BLKSIZE, 0},  // no header to learn it from
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.blksize));
    skgfrfib fib;
    EXPECT_EQ(l.identify(&fib, l.dir / c.name, c.blksize, c.type), c.result);
    EXPECT_EQ(l.err.slercoer, c.error);
    EXPECT_EQ(l.err.slercose[0], c.w0);
    // A failed record must not carry the mark that would let it be opened.
    EXPECT_NE(fib.skgfrfibpart.skgfrfibchk, SKGFR_CHECK);
  }
}

// A record that was valid once must lose its validity mark when a later identification fails, or
// an open would go ahead on stale facts.
TEST(BlockFile, AFailedIdentificationInvalidatesTheIdentity) {
  Layer l;
  const std::string good = l.dir / "good.dbf";
  l.create(good, 1, 512, 4);
  skgfrfib fib;
  ASSERT_EQ(l.identify(&fib, good, 512), SKGFR_OK);
  // The same record, identified again under a name that does not exist,
  // can no longer be opened under the old facts.
  const std::string missing = l.dir / "missing";
  // Calls skgfifi directly, because Layer::identify zeroes the record first and would wipe the old
  // mark itself, leaving nothing to test.
  EXPECT_EQ(skgfifi(&l.err, &l.ctx, &fib, missing.c_str(), missing.size()), SKGFR_MISSING);
  skgfriov iov;
  l.open(&fib, &iov);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_BAD_RECORD);
  EXPECT_EQ(l.err.slercose[0], 1u);
}

TEST(BlockFile, TransfersCheckTheirBlocksLengthsAndBuffers) {
  Layer l;
  const std::string name = l.dir / "t.dbf";
  skgfrfib fib;
  skgfriov iov;
  // 300 data blocks and the header give a total of 301, so valid block numbers run from 1 to 300.
  ASSERT_TRUE(l.open_new(name, 2048, 300, &fib, &iov));
  // One block larger than the largest transfer, so that even the overlong request describes memory
  // the test owns.
  aligned_buffer buf(SKGFR_MAX_TRANSFER + 2048);
  struct Case {
    const char* what;
    uint32_t first;
    size_t offset;  // into the aligned buffer
    uint32_t len;
    int32_t error;
    uint32_t w0, w1, w2;
  };
  // For an unaligned buffer the error record reports the low 32 bits of its address, hence the
  // cast to uint32_t in the table.
  const uintptr_t odd = reinterpret_cast<uintptr_t>(buf.p + 8);
  // Each case breaks one rule. Range errors report the first block, the number of blocks and the
  // total: 4096 bytes at block 300 are 2 blocks and would end at 302, past 301. Length errors
  // report the length in the second word, here for a fragment of a 2048-byte block, for zero and
  // for more than the maximum.
  const Case cases[] = {
      {"block 0", 0, 0, 2048, SKGFR_ERR_RANGE, 0, 1, 301},
      {"block total", 301, 0, 2048, SKGFR_ERR_RANGE, 301, 1, 301},
      {"running past the end", 300, 0, 4096, SKGFR_ERR_RANGE, 300, 2, 301},
      {"unaligned buffer", 1, 8, 512 * 4, SKGFR_ERR_ALIGN, 2, static_cast<uint32_t>(odd), 0},
      {"part of a block", 1, 0, 512, SKGFR_ERR_LENGTH, 2, 512, 0},
      {"nothing", 1, 0, 0, SKGFR_ERR_LENGTH, 2, 0, 0},
      {"too long", 1, 0, SKGFR_MAX_TRANSFER + 2048, SKGFR_ERR_LENGTH, 2, SKGFR_MAX_TRANSFER + 2048, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request r(&iov, c.first, buf.p + c.offset, c.len);
    EXPECT_EQ(r.issue(l, SKGFR_OP_WRITE), 1);
    // REJECTED stands for a request that failed the checks. One that passes them and then fails in
    // the transfer ends as FAILED.
    EXPECT_EQ(r.sb.skgfrsbstat, SKGFR_ST_REJECTED);
    EXPECT_EQ(r.err.slercoer, c.error);
    EXPECT_EQ(r.err.slercose[0], c.w0);
    EXPECT_EQ(r.err.slercose[1], c.w1);
    EXPECT_EQ(r.err.slercose[2], c.w2);
  }
  // The last block, and the largest transfer.
  Request last(&iov, 300, buf.p, 2048);
  EXPECT_EQ(last.issue(l, SKGFR_OP_WRITE), 0);
  EXPECT_EQ(last.sb.skgfrsbstat, SKGFR_ST_DONE);
  EXPECT_LT(last.elapsed, 1000u);
  // Fits from block 1 because the file holds 300 * 2048 = 614400 bytes of data. A larger
  // SKGFR_MAX_TRANSFER would need a longer file here.
  Request largest(&iov, 1, buf.p, SKGFR_MAX_TRANSFER);
  EXPECT_EQ(largest.issue(l, SKGFR_OP_READ), 0);
  // Asynchronous codes and unknown ones are refused.
  for (uint32_t op : {SKGFR_OP_ASYNC | SKGFR_OP_READ, SKGFR_OP_ASYNC | SKGFR_OP_WRITE, 0u,
                      SKGFR_OP_READ | SKGFR_OP_WRITE}) {
    Request r(&iov, 1, buf.p, 2048);
    EXPECT_EQ(r.issue(l, op), 1);
    EXPECT_EQ(r.sb.skgfrsbstat, SKGFR_ST_REJECTED);
    // An asynchronous bit gives its own error. No direction at all and both directions at once are
    // treated alike, as an unknown operation.
    EXPECT_EQ(r.err.slercoer, (op & SKGFR_OP_ASYNC) ? SKGFR_ERR_ASYNC : SKGFR_ERR_QUERY);
  }
  skgfcfi(&l.err, &l.ctx, &iov);
  EXPECT_EQ(l.err.slercoer, 0);
  // A closed file takes no transfers.
  Request closed(&iov, 1, buf.p, 2048);
  EXPECT_EQ(closed.issue(l, SKGFR_OP_READ), 1);
  EXPECT_EQ(closed.err.slercoer, SKGFR_ERR_BAD_RECORD);
  // The first word of SKGFR_ERR_BAD_RECORD names the call that met the bad record: 1 for open, 2
  // for close, 3 for sync, 6 for skgfask and 10 for a transfer.
  EXPECT_EQ(closed.err.slercose[0], 10u);
}

// A transfer of one whole 512-byte block is refused for its buffer alone.
TEST(BlockFile, AnUnalignedSmallBlockIsRefused) {
  Layer l;
  const std::string name = l.dir / "small.dbf";
  skgfrfib fib;
  skgfriov iov;
  ASSERT_TRUE(l.open_new(name, 512, 4, &fib, &iov));
  aligned_buffer buf(1024);
  Request r(&iov, 1, buf.p + 4, 512);
  EXPECT_EQ(r.issue(l, SKGFR_OP_READ), 1);
  EXPECT_EQ(r.sb.skgfrsbstat, SKGFR_ST_REJECTED);
  EXPECT_EQ(r.err.slercoer, SKGFR_ERR_ALIGN);
  EXPECT_EQ(r.err.slercose[0], 2u);
  EXPECT_EQ(r.err.slercose[1], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf.p + 4)));
  // The same block and length from the aligned address go through, which rules out every other
  // cause for the refusal.
  Request aligned(&iov, 1, buf.p, 512);
  EXPECT_EQ(aligned.issue(l, SKGFR_OP_READ), 0);
  EXPECT_EQ(aligned.sb.skgfrsbstat, SKGFR_ST_DONE);
  skgfcfi(&l.err, &l.ctx, &iov);
}

TEST(BlockFile, BlocksLandAfterTheHeaderAndComeBack) {
  Layer l;
  const std::string name = l.dir / "rw.dbf";
  skgfrfib fib;
  skgfriov iov;
  ASSERT_TRUE(l.open_new(name, 1024, 8, &fib, &iov));
  // Three different fills show which buffer ended up in which block. The second buffer is larger
  // than the 1024 bytes its pair hands over.
  aligned_buffer one(1024, 0x11), two(2048, 0x22), three(1024, 0x33);
  // Blocks 3 and 4 as one vector of two buffers, then block 5 right after
  // (no seek needed) and block 1.
  skgfrbd pairs[2] = {{one.p, 1024}, {two.p, 1024}};
  Request vec(&iov, 3, nullptr, 2);
  vec.rq.skgfrrqdata.skgfrrqvec = pairs;
  EXPECT_EQ(vec.issue(l, SKGFR_OP_WRITE | SKGFR_OP_VECTOR), 0);
  // The file record keeps the number of the block after the last one transferred: 3 + 2 = 5. The
  // next request starts there.
  EXPECT_EQ(iov.skgfriovpart.skgfriovpos, 5u);
  Request next(&iov, 5, three.p, 1024);
  EXPECT_EQ(next.issue(l, SKGFR_OP_WRITE), 0);
  EXPECT_EQ(iov.skgfriovpart.skgfriovpos, 6u);
  skgfcfi(&l.err, &l.ctx, &iov);

  const std::vector<uint8_t> file = read_bytes(name);
  ASSERT_EQ(file.size(), 9u * 1024);
  for (size_t i = 0; i < 1024; ++i) {
    EXPECT_EQ(file[1024 * 3 + i], 0x11);  // block 3 at header + 2 blocks
    EXPECT_EQ(file[1024 * 4 + i], 0x22);
    EXPECT_EQ(file[1024 * 5 + i], 0x33);
    // Block 2 was not written, so it must still be zero. A vector placed one block too low would
    // show up here.
    EXPECT_EQ(file[1024 * 2 + i], 0x00);
  }
  // Read back in one scatter read over three buffers.
  l.open(&fib, &iov, 0);
  aligned_buffer a(1024), b(1024), c(1024);
  skgfrbd back[3] = {{a.p, 1024}, {b.p, 1024}, {c.p, 1024}};
  Request rd(&iov, 3, nullptr, 3);
  rd.rq.skgfrrqdata.skgfrrqvec = back;
  EXPECT_EQ(rd.issue(l, SKGFR_OP_READ | SKGFR_OP_VECTOR), 0);
  EXPECT_EQ(a.bytes(), std::vector<uint8_t>(1024, 0x11));
  EXPECT_EQ(b.bytes(), std::vector<uint8_t>(1024, 0x22));
  EXPECT_EQ(c.bytes(), std::vector<uint8_t>(1024, 0x33));
  // A read-only file refuses a write with a short transfer.
  Request w(&iov, 1, a.p, 1024);
  EXPECT_EQ(w.issue(l, SKGFR_OP_WRITE), 1);
  // The request passes the checks and the system turns it down, since the descriptor is not open
  // for writing. That makes it FAILED with an errno, not REJECTED.
  EXPECT_EQ(w.sb.skgfrsbstat, SKGFR_ST_FAILED);
  EXPECT_EQ(w.err.slercoer, SKGFR_ERR_SHORT);
  EXPECT_EQ(w.err.slercerrno, EBADF);
  // The read of blocks 3 to 5 had left the position at 6. A failed transfer resets it to 0, a
  // number that no request can use in a file with a header, so a stale position cannot be mistaken
  // for the right one.
  EXPECT_EQ(iov.skgfriovpart.skgfriovpos, 0u);
  skgfcfi(&l.err, &l.ctx, &iov);
}

TEST(BlockFile, VectorLimits) {
  Layer l;
  const std::string name = l.dir / "v.dbf";
  skgfrfib fib;
  skgfriov iov;
  ASSERT_TRUE(l.open_new(name, 512, 40, &fib, &iov));
  aligned_buffer buf(17 * 512);
  skgfrbd pairs[17];
  // All 17 pairs are whole aligned blocks, and blocks 1 to 17 lie within the 40 of the file. The
  // count is the one thing wrong, and the error reports it next to the limit of 16.
  for (int i = 0; i < 17; ++i) pairs[i] = {buf.p + i * 512, 512};
  Request many(&iov, 1, nullptr, 17);
  many.rq.skgfrrqdata.skgfrrqvec = pairs;
  EXPECT_EQ(many.issue(l, SKGFR_OP_WRITE | SKGFR_OP_VECTOR), 1);
  EXPECT_EQ(many.err.slercoer, SKGFR_ERR_VECTOR_COUNT);
  EXPECT_EQ(many.err.slercose[0], 17u);
  EXPECT_EQ(many.err.slercose[1], 16u);
  // Now the count is legal and the second pair is not: 100 bytes are no whole block, and the
  // second error word gives that length.
  pairs[1].skgfrbdlen = 100;
  Request bad(&iov, 1, nullptr, 2);
  bad.rq.skgfrrqdata.skgfrrqvec = pairs;
  EXPECT_EQ(bad.issue(l, SKGFR_OP_WRITE | SKGFR_OP_VECTOR), 1);
  EXPECT_EQ(bad.err.slercoer, SKGFR_ERR_LENGTH);
  EXPECT_EQ(bad.err.slercose[0], 1u);
  EXPECT_EQ(bad.err.slercose[1], 100u);
  skgfcfi(&l.err, &l.ctx, &iov);
}

// Without a header the file is exactly 10 * 512 = 5120 bytes and data block 1 starts at byte 0.
// The total stays at -1 although the size is known, and a write to block 1 is still accepted.
TEST(BlockFile, TypeSevenHasNoHeader) {
  Layer l;
  const std::string name = l.dir / "raw.dat";
  l.create(name, SKGFR_TYPE_NOHEADER, 512, 10);
  ASSERT_EQ(l.err.slercoer, 0);
  ASSERT_EQ(read_bytes(name), std::vector<uint8_t>(5120, 0));
  skgfrfib fib;
  ASSERT_EQ(l.identify(&fib, name, 512, SKGFR_TYPE_NOHEADER), SKGFR_OK);
  EXPECT_EQ(fib.skgfrfibsize, 10);
  EXPECT_EQ(fib.skgfrfibpart.skgfrfibhdr, 0u);
  EXPECT_EQ(fib.skgfrfibpart.skgfrfibtot, -1);
  skgfriov iov;
  l.open(&fib, &iov);
  aligned_buffer buf(512, 0x5a);
  Request w(&iov, 1, buf.p, 512);
  EXPECT_EQ(w.issue(l, SKGFR_OP_WRITE), 0);
  skgfcfi(&l.err, &l.ctx, &iov);
  const std::vector<uint8_t> file = read_bytes(name);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 512), std::vector<uint8_t>(512, 0x5a));
}

TEST(BlockFile, InjectedErrorsFailOpensAndTransfers) {
  Layer l;
  const std::string name = l.dir / "inj.dbf";
  l.create(name, 1, 512, 4);
  skgfrfib fib;
  ASSERT_EQ(l.identify(&fib, name, 512), SKGFR_OK);
  // 0x10002 keeps 2 after the cut to 16 bits, so two opens fail and the next one works.
  skgfrser(&l.err, &l.ctx, &fib, 0x10002);  // only the low 16 bits count
  ASSERT_EQ(l.err.slercoer, 0);
  skgfriov iov;
  l.open(&fib, &iov);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_INJECTED);
  EXPECT_EQ(l.err.slercose[0], 1u);
  l.open(&fib, &iov);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_INJECTED);
  l.open(&fib, &iov);
  ASSERT_EQ(l.err.slercoer, 0);  // the third succeeds
  aligned_buffer buf(512);
  // The count is set on the identity after the open, and transfers through iov still use it up. An
  // open file and its identity therefore share one count, and fib has to stay in place while the
  // file is in use.
  skgfrser(&l.err, &l.ctx, &fib, 2);
  Request first(&iov, 1, buf.p, 512);
  EXPECT_EQ(first.issue(l, SKGFR_OP_READ), 1);
  EXPECT_EQ(first.err.slercoer, SKGFR_ERR_INJECTED);
  // Word 2 marks an injected transfer error. An injected open error carries 1.
  EXPECT_EQ(first.err.slercose[0], 2u);
  EXPECT_EQ(first.sb.skgfrsbstat, SKGFR_ST_FAILED);
  Request second(&iov, 1, buf.p, 512);
  EXPECT_EQ(second.issue(l, SKGFR_OP_READ), 1);
  Request third(&iov, 1, buf.p, 512);
  EXPECT_EQ(third.issue(l, SKGFR_OP_READ), 0);
  // The endless count never runs out.
  skgfrser(&l.err, &l.ctx, &fib, SKGFR_INJECT_FOREVER);
  for (int i = 0; i < 3; ++i) {
    Request r(&iov, 1, buf.p, 512);
    EXPECT_EQ(r.issue(l, SKGFR_OP_READ), 1);
  }
  // An ordinary count goes down with each failure, but this value must stay as it is.
  EXPECT_EQ(fib.skgfrfibinj, SKGFR_INJECT_FOREVER);
  skgfcfi(&l.err, &l.ctx, &iov);
}

TEST(BlockFile, OpenFilesKeepHighCloseOnExecDescriptors) {
  Layer l;
  const std::string name = l.dir / "fd.dbf";
  l.create(name, 1, 512, 2);
  skgfrfib fib;
  ASSERT_EQ(l.identify(&fib, name, 512), SKGFR_OK);
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  // POSIX hands out the lowest free descriptor, so opening and closing once tells which number
  // comes next. The probe further down compares against it.
  const int lowest = ::open("/dev/null", O_RDONLY);
  close(lowest);
  skgfriov a, b;
  l.open(&fib, &a);
  l.open(&fib, &b);
  ASSERT_EQ(l.err.slercoer, 0);
  EXPECT_EQ(l.ctx.skgfrnopen, 2);
  // Descriptors above 256 can be expected only if the soft limit leaves room for them, so a
  // smaller limit skips these two checks.
  if (rl.rlim_cur >= 256 * 3) {
    EXPECT_GT(a.skgfriovpart.skgfriovfd, 256);
    EXPECT_GT(b.skgfriovpart.skgfriovfd, 256);
  }
  EXPECT_NE(a.skgfriovpart.skgfriovfd, b.skgfriovpart.skgfriovfd);
  EXPECT_EQ(fcntl(a.skgfriovpart.skgfriovfd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  // The descriptors the files were opened on were given back: the lowest
  // free one is the same as before.
  const int probe = ::open("/dev/null", O_RDONLY);
  EXPECT_EQ(probe, lowest);
  close(probe);
  skgfcfi(&l.err, &l.ctx, &a);
  skgfcfi(&l.err, &l.ctx, &b);
  EXPECT_EQ(l.ctx.skgfrnopen, 0);
  EXPECT_EQ(fcntl(a.skgfriovpart.skgfriovfd, F_GETFD), -1);
  // Closing twice must be refused through the record's own check. Relying on the descriptor would
  // risk closing one that had been given out again.
  skgfcfi(&l.err, &l.ctx, &a);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_BAD_RECORD);
  EXPECT_EQ(l.err.slercose[0], 2u);
  skgfsync(&l.err, &l.ctx, &a);
  EXPECT_EQ(l.err.slercose[0], 3u);
}

TEST(BlockFile, SynchronisedFilesAreFlushedOnClose) {
  Layer l;
  const std::string name = l.dir / "s.dbf";
  l.create(name, 1, 512, 2);
  skgfrfib fib;
  ASSERT_EQ(l.identify(&fib, name, 512), SKGFR_OK);
  skgfriov iov;
  l.open(&fib, &iov, SKGFR_MODE_RDWR | SKGFR_MODE_SYNC);
  EXPECT_EQ(iov.skgfriovpart.skgfriovsync, 1u);
  skgfsync(&l.err, &l.ctx, &iov);
  EXPECT_EQ(l.err.slercoer, 0);
  // Outstanding requests keep a file open.
  iov.skgfriovpart.skgfriovout = 2;
  // The count is set by hand because asynchronous requests are refused and nothing else in the
  // test could raise it. The error reports the count, 2, and the file stays open.
  skgfcfi(&l.err, &l.ctx, &iov);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_OUTSTANDING);
  EXPECT_EQ(l.err.slercose[0], 2u);
  // The count has to return to 0, or the real close below would be refused as well.
  iov.skgfriovpart.skgfriovout = 0;
  skgfcfi(&l.err, &l.ctx, &iov);
  EXPECT_EQ(l.err.slercoer, 0);
}

// Runs in a child process because it lowers the hard descriptor limit, which an ordinary process
// cannot raise again.
TEST(BlockFile, TheOpenFileLimit) {
  expect_in_child([] {
    Layer l;
    struct rlimit rl;
    CHILD_CHECK(getrlimit(RLIMIT_NOFILE, &rl) == 0);
    // Asking for far more than is possible returns the cap: half of what remains of the hard limit
    // after 32 descriptors are set aside. A hard limit of 1048576 gives (1048576 - 32) / 2 =
    // 524272 files and a floor of 419430.
    const int32_t full = skgfrofl(&l.err, &l.ctx, INT32_MAX);
    CHILD_CHECK(l.err.slercoer == 0);
    CHILD_CHECK(full == static_cast<int32_t>((rl.rlim_max - 32) / 2));
    CHILD_CHECK(l.ctx.skgfrfloor == static_cast<int32_t>(rl.rlim_max * 2 / 5));
    // With the limit down to 1, the first open uses it up and the second must fail.
    CHILD_CHECK(skgfrofl(&l.err, &l.ctx, 1) == 1);
    const std::string name = l.dir / "lim.dbf";
    l.create(name, 1, 512, 2);
    skgfrfib fib;
    CHILD_CHECK(l.identify(&fib, name, 512) == SKGFR_OK);
    skgfriov a, b;
    l.open(&fib, &a);
    CHILD_CHECK(l.err.slercoer == 0);
    l.open(&fib, &b);
    CHILD_CHECK(l.err.slercoer == SKGFR_ERR_TOO_MANY_OPEN);
    // A hard limit below 33 leaves no room.
    rl.rlim_cur = rl.rlim_max = 32;
    CHILD_CHECK(setrlimit(RLIMIT_NOFILE, &rl) == 0);
    CHILD_CHECK(skgfrofl(&l.err, &l.ctx, 10) == 0);
    CHILD_CHECK(l.err.slercoer == SKGFR_ERR_NOFILE_LOW);
  });
}

TEST(BlockFile, TheFileSizeLimitIsKept) {
  expect_in_child([] {
    // Set before the Layer is built, because the context takes its size limit from the process
    // when it is initialised. The limit is 1048576 bytes.
    struct rlimit rl = {1 << 20, 1 << 20};
    CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &rl) == 0);
    Layer l;
    CHILD_CHECK(l.ctx.skgfrfsz == 1 << 20);
    const std::string name = l.dir / "big.dbf";
    l.create(name, 1, 2048, 512);  // 513 blocks of 2 KB: above 1 MB
    CHILD_CHECK(l.err.slercoer == SKGFR_ERR_TOO_BIG && l.err.slercose[0] == 1);
    // The size is checked before anything is created. Writing past the limit would otherwise raise
    // SIGXFSZ, which ends the process by default.
    CHILD_CHECK(!filetest::fs::exists(name));
    // 511 data blocks and the header are 512 * 2048 = 1048576 bytes, exactly the limit, which is
    // still allowed.
    l.create(name, 1, 2048, 511);
    CHILD_CHECK(l.err.slercoer == 0);
    skgfrfib fib;
    CHILD_CHECK(l.identify(&fib, name, 2048) == SKGFR_OK);
    // One more block would cross the limit. The first error word is 2 for a resize and 1 for a
    // creation, and the file keeps its old length.
    skgfrsz(&l.err, &l.ctx, &fib, 512);
    CHILD_CHECK(l.err.slercoer == SKGFR_ERR_TOO_BIG && l.err.slercose[0] == 2);
    CHILD_CHECK(read_bytes(name).size() == 512u * 2048);
  });
}

TEST(BlockFile, CreationFailures) {
  Layer l;
  const std::string existing = l.dir / "existing";
  filetest::write_bytes(existing, {1, 2, 3});
  l.create(existing, 1, 512, 4);
  // An existing regular file is not overwritten: its three bytes must survive the attempt.
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_NOT_DEVICE);
  EXPECT_EQ(read_bytes(existing), (std::vector<uint8_t>{1, 2, 3}));
  l.create(l.dir / "b", 1, 1000, 4);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_BLKSIZE);
  EXPECT_EQ(l.err.slercose[0], 1000u);
  EXPECT_EQ(l.err.slercose[1], 1u);
  l.create(l.dir / "no/such/dir", 1, 512, 4);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_CREATE);
  EXPECT_EQ(l.err.slercerrno, ENOENT);
  // A name that climbs to the parent directory is refused by the name check, before the system
  // sees it.
  l.create("../up", 1, 512, 4);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_NAME);
  EXPECT_EQ(l.err.slercose[0], static_cast<uint32_t>(SLERC_NAME_PARENT));
  EXPECT_EQ(l.err.slercose[1], 1u);
}

TEST(BlockFile, CharacterDevicesAreUsedInPlace) {
  Layer l;
  const std::string null_dev = l.dir / "null";
  const std::string full_dev = l.dir / "full";
  // The links give the devices names inside the temporary directory, so the calls must follow a
  // link to find the device behind it. /dev/null accepts every write, and /dev/full fails each one
  // with ENOSPC.
  ASSERT_EQ(symlink("/dev/null", null_dev.c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", full_dev.c_str()), 0);
  // A device with room takes its header; one without room is reported.
  l.create(null_dev, 1, 512, 100);
  EXPECT_EQ(l.err.slercoer, 0);
  l.create(full_dev, SKGFR_TYPE_NOHEADER, 512, 100);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_DEVICE_SMALL);
  EXPECT_EQ(l.err.slercerrno, ENOSPC);

  skgfrfib fib;
  ASSERT_EQ(l.identify(&fib, null_dev, 512), SKGFR_OK);
  EXPECT_EQ(fib.skgfrfibsize, -1);  // a raw device's size is not known
  EXPECT_EQ(fib.skgfrfibpart.skgfrfibtot, -1);
  ASSERT_EQ(l.identify(&fib, null_dev, 512, SKGFR_TYPE_NOHEADER), SKGFR_OK);
  // The same device identified as type 7 reports a size of 1, not -1.
  EXPECT_EQ(fib.skgfrfibsize, 1);
  skgfriov iov;
  l.open(&fib, &iov);
  EXPECT_EQ(skgfask(&l.err, &l.ctx, &iov, 1), 3);  // coalesce for raw devices
  EXPECT_EQ(skgfask(&l.err, &l.ctx, &iov, 3), 3);
  skgfcfi(&l.err, &l.ctx, &iov);

  // Deleting a device leaves it (and the link to it) in place.
  EXPECT_EQ(skgfrdel(&l.err, &l.ctx, null_dev.c_str(), null_dev.size()), SKGFR_OK);
  struct stat st;
  // lstat looks at the link itself and stat at the device, so the two checks cover both.
  EXPECT_EQ(lstat(null_dev.c_str(), &st), 0);
  EXPECT_EQ(stat("/dev/null", &st), 0);
}

TEST(BlockFile, AResizedDeviceWithoutRoomIsReported) {
  Layer l;
  const std::string full_dev = l.dir / "full";
  ASSERT_EQ(symlink("/dev/full", full_dev.c_str()), 0);
  skgfrfib fib;
  ASSERT_EQ(l.identify(&fib, full_dev, 512, SKGFR_TYPE_NOHEADER), SKGFR_OK);
  skgfrsz(&l.err, &l.ctx, &fib, 100);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_DEVICE_SMALL);
  // A resize that fails for lack of room leaves both counts at 0 in the identity, not at their
  // earlier values or at the 100 asked for.
  EXPECT_EQ(fib.skgfrfibsize, 0);
  EXPECT_EQ(fib.skgfrfibpart.skgfrfibtot, 0);
  const std::string null_dev = l.dir / "null";
  ASSERT_EQ(symlink("/dev/null", null_dev.c_str()), 0);
  ASSERT_EQ(l.identify(&fib, null_dev, 512, SKGFR_TYPE_NOHEADER), SKGFR_OK);
  skgfrsz(&l.err, &l.ctx, &fib, 100);
  EXPECT_EQ(l.err.slercoer, 0);
  EXPECT_EQ(fib.skgfrfibsize, 100);
  // Without a header the total equals the size. With one it would be 101.
  EXPECT_EQ(fib.skgfrfibpart.skgfrfibtot, 100);
}

TEST(BlockFile, ResizeRewritesTheHeaderAndTheSize) {
  Layer l;
  const std::string name = l.dir / "rs.dbf";
  l.create(name, 1, 2048, 100);
  skgfrfib fib;
  ASSERT_EQ(l.identify(&fib, name, 2048), SKGFR_OK);
  skgfrsz(&l.err, &l.ctx, &fib, 50);
  ASSERT_EQ(l.err.slercoer, 0);
  EXPECT_EQ(fib.skgfrfibsize, 50);
  // 50 data blocks and the header make 51 blocks, or 51 * 2048 = 104448 bytes on disk.
  EXPECT_EQ(fib.skgfrfibpart.skgfrfibtot, 51);
  const std::vector<uint8_t> file = read_bytes(name);
  ASSERT_EQ(file.size(), 51u * 2048);
  const uint8_t golden[20] = {0, 0, 0, 0, 0x00, 0x08, 0, 0, 50, 0, 0, 0, 0x5d, 0x5c, 0x5b, 0x5a,
                              0, 0, 0, 0};
  // Differs from a newly created header in two places: the block count is now 50, and the mode
  // word at offset 16 is zero.
  EXPECT_EQ(memcmp(file.data(), golden, sizeof golden), 0);

  // Grown behind the identity's back, the size is read again.
  ASSERT_EQ(truncate(name.c_str(), 201 * 2048), 0);
  skgfrfb(&l.err, &l.ctx, &fib);
  EXPECT_EQ(l.err.slercoer, 0);
  EXPECT_EQ(fib.skgfrfibpart.skgfrfibtot, 201);
  EXPECT_EQ(fib.skgfrfibsize, 200);
  // One byte too many, so the file no longer divides into 2048-byte blocks. Refresh reports this
  // with word 3 and resize with word 2, while identification uses 1.
  ASSERT_EQ(truncate(name.c_str(), 201 * 2048 + 1), 0);
  skgfrfb(&l.err, &l.ctx, &fib);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_SIZE);
  EXPECT_EQ(l.err.slercose[0], 3u);
  skgfrsz(&l.err, &l.ctx, &fib, 10);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_SIZE);
  EXPECT_EQ(l.err.slercose[0], 2u);

  // An identity without a block size cannot be resized or refreshed.
  ASSERT_EQ(truncate(name.c_str(), 201 * 2048), 0);
  // The file was cut back to whole blocks first, so the missing block size is the one thing left
  // to object to. The second error word is 3 from the resize and 4 from the refresh.
  ASSERT_EQ(l.identify(&fib, name, 0), SKGFR_OK);
  skgfrsz(&l.err, &l.ctx, &fib, 10);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_BLKSIZE);
  EXPECT_EQ(l.err.slercose[1], 3u);
  skgfrfb(&l.err, &l.ctx, &fib);
  EXPECT_EQ(l.err.slercose[1], 4u);
}

TEST(BlockFile, Deletion) {
  Layer l;
  const std::string name = l.dir / "del.dbf";
  l.create(name, 1, 512, 1);
  EXPECT_EQ(skgfrdel(&l.err, &l.ctx, name.c_str(), name.size()), SKGFR_OK);
  EXPECT_FALSE(filetest::fs::exists(name));
  // A missing file has its own result, apart from SKGFR_FAILED, so a caller can tell that there
  // was nothing to delete.
  EXPECT_EQ(skgfrdel(&l.err, &l.ctx, name.c_str(), name.size()), SKGFR_MISSING);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_STAT);
  EXPECT_EQ(l.err.slercose[0], 4u);
  EXPECT_EQ(l.err.slercerrno, ENOENT);
  const std::string dir = l.dir / "sub";
  filetest::fs::create_directory(dir);
  EXPECT_EQ(skgfrdel(&l.err, &l.ctx, dir.c_str(), dir.size()), SKGFR_FAILED);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_REMOVE);
  EXPECT_TRUE(filetest::fs::exists(dir));
}

TEST(BlockFile, QueriesAndSizes) {
  Layer l;
  EXPECT_EQ(skgfrgsz(1), sizeof(skgfriov));
  EXPECT_EQ(skgfrgsz(2), 560u);
  EXPECT_EQ(skgfrgsz(3), sizeof(skgfrsb));
  // An unknown code gives a size of 0 rather than an error.
  EXPECT_EQ(skgfrgsz(4), 0u);
  EXPECT_EQ(skgfrqib(1), 1u);
  EXPECT_EQ(skgfrqib(2), 0u);
  const std::string name = l.dir / "q.dbf";
  skgfrfib fib;
  skgfriov iov;
  ASSERT_TRUE(l.open_new(name, 512, 2, &fib, &iov));
  // On a regular file, queries 1 and 3 are answered with 1. Queries 2 and 4 give 2 together with
  // an error, and an unknown query gives 3 with another.
  const struct {
    uint32_t query;
    int32_t answer;
    int32_t error;
  } cases[] = {{1, 1, 0}, {3, 1, 0}, {2, 2, SKGFR_ERR_ASYNC_QUERY}, {4, 2, SKGFR_ERR_ASYNC_QUERY},
               {9, 3, SKGFR_ERR_QUERY}};
  for (const auto& c : cases) {
    EXPECT_EQ(skgfask(&l.err, &l.ctx, &iov, c.query), c.answer) << c.query;
    EXPECT_EQ(l.err.slercoer, c.error) << c.query;
  }
  skgfcfi(&l.err, &l.ctx, &iov);
  // A closed file answers 3, the same number that a raw device gives without an error, so the
  // error record has to be read to tell them apart.
  EXPECT_EQ(skgfask(&l.err, &l.ctx, &iov, 1), 3);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_BAD_RECORD);
  EXPECT_EQ(l.err.slercose[0], 6u);
}

// Runs in a child process because the wait installs a signal handler for the whole process.
TEST(BlockFile, NothingIsEverInFlight) {
  expect_in_child([] {
    Layer l;
    CHILD_CHECK(skgfgiod(&l.ctx) == nullptr);
    // A made-up pointer that is not dereferenced. It proves that the call stores null itself
    // rather than leaving the variable alone.
    skgfrsb* sb = reinterpret_cast<skgfrsb*>(1);
    CHILD_CHECK(skgfnxtio(&l.err, &l.ctx, &sb) == 2 && sb == nullptr);
    // Waiting with a wait word installs the SIGIO handler, answers at once
    // with nothing, and clears the word again.
    int32_t word = 7;
    CHILD_CHECK(skgfrwat(&l.err, &l.ctx, 4, &sb, &word) == 2);
    CHILD_CHECK(sb == nullptr && word == 0 && l.ctx.skgfrsigio >= 0);
    CHILD_CHECK(skgfrwat(&l.err, &l.ctx, 4, &sb, &word) == 2);
    // The wait word is optional, and the answer is the same without it.
    CHILD_CHECK(skgfrwat(&l.err, &l.ctx, 4, &sb, nullptr) == 2);
    skgfrpst(&l.err, &l.ctx, &word);  // nobody waits: no signal
    CHILD_CHECK(l.wctx.skgfrwpid == getpid());
  });
}

TEST(BlockFile, MirrorCallsAnswerZero) {
  Layer l;
  const std::string name = l.dir / "m.dbf";
  skgfrfib fib;
  skgfriov iov;
  ASSERT_TRUE(l.open_new(name, 2048, 4, &fib, &iov));
  // The call leaves the caller's state untouched, which a start value other than 0 makes visible.
  uint32_t state = 9;
  EXPECT_EQ(skgfgmrs(&l.err, &l.ctx, &iov, &state), 0);
  EXPECT_EQ(state, 9u);
  EXPECT_EQ(skgfcmrs(&l.err, &l.ctx, &iov, 1), 0);
  EXPECT_EQ(skgfghrf(&l.err, &l.ctx, &iov), 0);
  EXPECT_EQ(skgfchrf(&l.err, &l.ctx, &iov), 0);
  EXPECT_EQ(skgfrmms(&l.err, &l.ctx, &iov), 0);
  skgfrmss mss;
  EXPECT_EQ(skgfrfms(&l.err, &l.ctx, &mss, &iov, 3, 10), 0);
  EXPECT_EQ(l.err.slercoer, 0);
  EXPECT_EQ(mss.skgfrmssiov, &iov);
  EXPECT_EQ(mss.skgfrmsscnt, 10u);
  // Counts in 512-byte sectors: a 2048-byte block has 4 of them, so 10 blocks make 40.
  EXPECT_EQ(mss.skgfrmsssect, 40u);
  EXPECT_EQ(mss.skgfrmssbps, 4u);
  EXPECT_EQ(mss.skgfrmssblk, 3u);
  // Goes on with the same mirror record from a new block, so it depends on skgfrfms having filled
  // mss first.
  EXPECT_EQ(skgfrnms(&l.err, &l.ctx, &mss, 5), 0);
  EXPECT_EQ(mss.skgfrmssblk, 5u);
  size_t len = 99;
  skgfgmsn(&l.err, &l.ctx, &mss, &len);
  EXPECT_EQ(len, 0u);
  skgfcfi(&l.err, &l.ctx, &iov);
  // The return value is 0 even for a closed file, so failure shows in the error record alone. The
  // second call fails too, through the closed file that mss refers to.
  EXPECT_EQ(skgfrfms(&l.err, &l.ctx, &mss, &iov, 3, 10), 0);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_MIRROR_START);
  EXPECT_EQ(skgfrnms(&l.err, &l.ctx, &mss, 5), 0);
  EXPECT_EQ(l.err.slercoer, SKGFR_ERR_MIRROR_NEXT);
}

}  // namespace
